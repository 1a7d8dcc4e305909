#include "vault_ui/quick_access/qa_panel_app.h"

#include <QEasingCurve>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/core_services.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/vault_service.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_providers.h"
#include "vault_ui/quick_access/qa_search.h"
#include "vault_ui/quick_access/quick_access_dialog.h"

namespace tessaro {
namespace {

const QString kChannel = QStringLiteral("local.tessaro.qa_panel");

// The opening of the panel: the view fades in and grows from 96 % to its size along an ease-out
// cubic curve, painted over the surface from a picture of the view taken on every frame (so
// that what the user already types shows), while the view itself takes the keys and clicks.
class QaOpenTransition final : public QWidget {
public:
    QaOpenTransition(QWidget* view, QWidget* window) : QWidget(window), _view(view) {
        setObjectName(QStringLiteral("qa.opening"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(window->rect());
        auto* animation = new QVariantAnimation(this);
        animation->setDuration(QaPanelApp::kOpenMs);
        animation->setStartValue(0.0);
        animation->setEndValue(1.0);
        animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _t = v.toReal();
            update();
        });
        connect(animation, &QVariantAnimation::finished, this, &QObject::deleteLater);
        raise();
        show();
        animation->start();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), velto(this).surface);
        // Fully transparent on the first frame: no picture needed.
        if (!_view || _t <= 0)
            return;
        const QPixmap picture = _view->grab();
        const qreal scale = 0.96 + 0.04 * _t;
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.setOpacity(_t);
        p.translate(width() / 2.0, height() / 2.0);
        p.scale(scale, scale);
        p.translate(-width() / 2.0, -height() / 2.0);
        p.drawPixmap(_view->geometry().topLeft(), picture);
    }

private:
    QPointer<QWidget> _view;
    qreal _t = 0;
};

QString text(const QVariantMap& m, const char* key) {
    const QVariant v = m.value(QLatin1String(key));
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

}  // namespace

QaPanelApp::QaPanelApp(state::ProviderContainer& ref, QaPanelOptions options)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      _ref(ref),
      _options(std::move(options)) {
    setObjectName(QStringLiteral("tessaro.quickAccessPanel"));
    setWindowTitle(QStringLiteral("Quick Access"));
    setAccessibleName(QStringLiteral("Quick Access"));
    setFixedSize(kWidth, kHeight);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    VeltoEnvironment* environment = VeltoEnvironment::install(this);
    const auto applyTheme = [environment](ThemeMode mode) {
        environment->setTheme(mode == ThemeMode::dark ? VeltoTheme::dark() : VeltoTheme::light());
    };
    applyTheme(_ref.read(themeModeProvider));
    ui::installAppLocalizations(this, _ref.read(localeProvider));
    _ref.listen(themeModeProvider, this,
                [applyTheme](ThemeMode, ThemeMode next) { applyTheme(next); });
    _ref.listen(localeProvider, this,
                [this](AppLocale, AppLocale next) { ui::installAppLocalizations(this, next); });
    _ref.listen(isUnlockedProvider, this, [this](bool previous, bool next) {
        if (previous != next)
            invoke(QStringLiteral("lockChanged"));
    });
    if (auto host = _ref.read(hostMessengerProvider)) {
        QPointer<QaPanelApp> self(this);
        platform::HostChannel(host, kChannel)
            .setMethodCallHandler([self](QString method, QVariant args) -> QCoro::Task<QVariant> {
                if (!self)
                    co_return QVariant();
                co_return co_await self->onCall(method, args);
            });
    }
    invoke(QStringLiteral("ready"));
}

QaPanelApp::~QaPanelApp() = default;

void QaPanelApp::invoke(const QString& method, QVariant args) {
    auto host = _ref.read(hostMessengerProvider);
    if (!host)
        return;
    [](std::shared_ptr<platform::HostMessenger> h, QString m, QVariant a) -> QCoro::Task<void> {
        try {
            // Named: a temporary in a co_await g++ 12 can destroy twice.
            const platform::HostChannel channel(h, kChannel);
            co_await channel.invokeMethod(m, a);
        } catch (const std::exception& e) {
            platform::debugLog(QStringLiteral("[Tessaro][qa] ") + m + QStringLiteral(" failed: ") +
                               platform::errorText(e));
        }
    }(host, method, std::move(args));
}

QCoro::Task<QVariant> QaPanelApp::onCall(QString method, QVariant args) {
    if (method == QLatin1String("shown")) {
        const QVariantMap m = args.toMap();
        _ref.set(qaFrontmostAppProvider, ForegroundApp::fromChannel(args));
        _ref.set(qaFillOriginProvider,
                 qa::acceptedFillOrigin(m.value(QStringLiteral("fillOrigin"))));
        const QString request = text(m, "wakeRequest");
        std::optional<QaWakeRequest> wake;
        if (!request.isEmpty()) {
            const QString client = text(m, "wakeClient");
            wake = QaWakeRequest{client.isEmpty() ? QStringLiteral("AI") : client, request};
        }
        _ref.set(qaWakeRequestProvider, wake);
        _ref.set(remoteApprovalStatusProvider, std::optional<RemoteApprovalStatus>());
        if (const QString remote = text(m, "wakeRemote"); !remote.isEmpty()) {
            auto approvals = _ref.read(remoteApprovalServiceProvider);
            [](std::shared_ptr<RemoteApprovalService> a, QString id) -> QCoro::Task<void> {
                try {
                    co_await a->handleWake(id);
                } catch (const std::exception& e) {
                    platform::debugLog(QStringLiteral("[Tessaro][qa] handleWake failed: ") +
                                       platform::errorText(e));
                }
            }(approvals, remote);
        }
        openQa();
        co_return QVariant();
    }
    if (method == QLatin1String("hidden")) {
        _ref.set(qaWakeRequestProvider, std::optional<QaWakeRequest>());
        if (_showing && _view)
            _view->dismiss();
        if (_lingering) {
            _lingering = false;
            ToastHost::of(this)->dismiss();
            VeltoOverlay::dismissAll(this);
            hideWindow();
        }
        co_return QVariant();
    }
    if (method == QLatin1String("syncLockState")) {
        co_await syncLockState();
        co_return QVariant();
    }
    co_return QVariant();
}

QCoro::Task<void> QaPanelApp::syncLockState() {
    QPointer<QaPanelApp> self(this);
    try {
        const bool unlocked = co_await _options.readUnlocked();
        if (self)
            self->_ref.set(isUnlockedProvider, unlocked);
    } catch (const std::exception& e) {
        platform::debugLog(QStringLiteral("[Tessaro][qa] syncLockState failed: ") +
                           platform::errorText(e));
    }
}

void QaPanelApp::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        _activeSinceShown = true;
    QWidget::changeEvent(event);
}

QCoro::Task<void> QaPanelApp::openQa() {
    if (_showing)
        co_return;
    _showing = true;
    // A new opening takes over the window from what the last one left on screen.
    _lingering = false;
    ToastHost::of(this)->dismiss();
    VeltoOverlay::dismissAll(this);
    QPointer<QaPanelApp> self(this);
    bool unlocked = false;
    try {
        unlocked = co_await _options.readUnlocked();
        if (!self)
            co_return;
        _ref.set(isUnlockedProvider, unlocked);
    } catch (const std::exception& e) {
        if (self)
            self->_showing = false;
        platform::debugLog(QStringLiteral("[Tessaro][qa] open failed: ") + platform::errorText(e));
        co_return;
    }
    _view = new QuickAccessDialog(_ref, this, !unlocked);
    layout()->addWidget(_view);
    connect(_view, &QuickAccessDialog::dismissed, this, &QaPanelApp::finish);
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - QPoint(kWidth / 2, kHeight / 2));
    }
    new QaOpenTransition(_view, this);
    _activeSinceShown = false;
    show();
    raise();
    activateWindow();
    // The window manager may map the window after this turn of the loop; ask again then,
    // unless the panel has had the keyboard since: a window the user went to meanwhile keeps it.
    QTimer::singleShot(50, this, [self] {
        if (self && self->_view && !self->_activeSinceShown) {
            self->raise();
            self->activateWindow();
        }
    });
    // The panel opens on the list it holds (kept up to date by its own writes and the lock
    // callback) and the full reload follows: waiting for it would hold the panel back for the
    // time of a list read of every vault. What the main window changed meanwhile shows a moment
    // later; the single-match fill waits for it.
    if (unlocked)
        refreshList(_view);
}

void QaPanelApp::refreshList(QPointer<QuickAccessDialog> view) {
    [](std::shared_ptr<VaultService> vault, QPointer<QuickAccessDialog> view) -> QCoro::Task<void> {
        try {
            co_await vault->refresh();
            if (view)
                view->setListCurrent(true);
        } catch (const std::exception& e) {
            platform::debugLog(QStringLiteral("[Tessaro][qa] list reload failed: ") +
                               platform::errorText(e));
        }
    }(_ref.notifier(vaultServiceProvider), std::move(view));
}

void QaPanelApp::finish() {
    const bool keepWindow = _view && _view->keepsWindow();
    if (_view) {
        _view->hide();
        _view->deleteLater();
        _view = nullptr;
    }
    for (QWidget* opening :
         findChildren<QWidget*>(QStringLiteral("qa.opening"), Qt::FindDirectChildrenOnly))
        opening->deleteLater();
    _showing = false;
    invoke(QStringLiteral("close"));
    emit closed();
    // Only an action that asked for it keeps the window: what it shows next (the Undo after a
    // move to the trash, the share dialog) is seen and used, and the window goes with it. Any
    // other ending (a copy, Esc) hides the panel at once, whatever toast it left.
    if (keepWindow) {
        _lingering = true;
        auto* wait = new QTimer(this);
        wait->setInterval(150);
        QPointer<QaPanelApp> self(this);
        connect(wait, &QTimer::timeout, this, [self, wait] {
            if (!self)
                return;
            if (!self->_lingering || !self->keepsOnScreen()) {
                wait->deleteLater();
                if (self->_lingering) {
                    self->_lingering = false;
                    self->hideWindow();
                }
            }
        });
        wait->start();
        return;
    }
    hideWindow();
}

bool QaPanelApp::keepsOnScreen() {
    if (!isVisible())
        return false;
    // A toast with an action (Undo) is there to be used; a plain one ("Copied") does not hold
    // the window over the application the user goes back to.
    const ToastBody* toast = ToastHost::of(this)->current();
    return (toast && toast->isVisible() && toast->hasAction()) ||
           !VeltoOverlay::openOverlays(this).isEmpty();
}

void QaPanelApp::hideWindow() {
    hide();
    // The native window goes too, and the next showing makes a new one. Qt keeps a hidden window
    // as its focus window until the window system's focus-out has settled (some 400 ms); a panel
    // shown again before that and given the keyboard would be taken for the window that already
    // had it, and Qt would never make it the active window. Not while this turn of the loop may
    // still be delivering the key that closed it.
    QPointer<QaPanelApp> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && !self->isVisible() && self->testAttribute(Qt::WA_WState_Created))
            self->destroy();
    });
}

}  // namespace tessaro
