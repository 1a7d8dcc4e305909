/*
 * Builds the main window and ties it to the container's state. The constructor sets up clock,
 * theme and language before it creates the router's view, then the coordinator, the listeners and
 * the reminder resync. The first show starts the coordinator, later changes of theme or locale are
 * applied through the listeners, and input seen by the application-wide event filter postpones the
 * auto lock.
 */
#include "vault_ui/app/tessaro_app.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPalette>
#include <QTimer>
#include <QVariantAnimation>
#include <chrono>

#include <qcoro/qcorotimer.h>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "app_core/services/settings_providers.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/app/auto_lock_coordinator.h"
#include "vault_ui/app/main_window_platform.h"
#include "vault_ui/app/reminder_resync.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/provider_scope.h"

namespace tessaro {

namespace {

// The design system's clock, on the UI instance's clock (tests move both together).
class ClockAdapter final : public VeltoClock {
public:
    explicit ClockAdapter(std::shared_ptr<platform::Clock> clock) : _clock(std::move(clock)) {}
    qint64 nowMs() const override { return _clock->nowMs(); }
    // The callback runs only while `context` exists; with a null context it never runs, because
    // the guard is empty from the start. The returned box owns the platform timer.
    std::unique_ptr<VeltoTimer> singleShot(int ms, QObject* context,
                                           std::function<void()> fn) override {
        struct Box final : VeltoTimer {
            std::unique_ptr<platform::Timer> timer;
        };
        auto box = std::make_unique<Box>();
        QPointer<QObject> guard(context);
        box->timer = _clock->singleShot(std::chrono::milliseconds(ms), [guard, fn = std::move(fn)] {
            if (guard)
                fn();
        });
        return box;
    }

private:
    std::shared_ptr<platform::Clock> _clock;
};

// Runs detached, so a failure is logged here and goes no further. The notifier is taken by value
// and stays alive while the sync waits.
QCoro::Task<void> syncReminders(std::shared_ptr<ReminderNotifier> notifier,
                                QList<VaultItem> items) {
    try {
        co_await notifier->sync(std::move(items));
    } catch (...) {
        platform::debugLog(QStringLiteral("[Tessaro] reminder resync skipped: ") +
                           platform::errorText(std::current_exception()));
    }
}

// The reminders of every vault, read once the window has painted what the list's change
// showed: the read's answer (every vault's list, looked through for its reminders) would
// otherwise come in ahead of that paint, right after an unlock.
QCoro::Task<std::optional<QList<VaultItem>>> remindersAfterPaint(
    std::shared_ptr<MainWindowPlatform> platform) {
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    co_return co_await platform->allVaultReminders();
}

}  // namespace

bool themeModeIsDark(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::light:
            return false;
        case ThemeMode::dark:
            return true;
        case ThemeMode::system:
            break;
    }
    // In system mode the window colour decides, on a scale of 0 to 255: a grey of 30 is below 128
    // and counts as dark, a grey of 240 as light.
    return QGuiApplication::palette().color(QPalette::Window).lightness() < 128;
}

TessaroApp::TessaroApp(state::ProviderContainer& container, QWidget* parent)
    : QWidget(parent), _container(container) {
    setObjectName("tessaro.mainWindow");
    setWindowTitle(QStringLiteral("Tessaro"));
    setMinimumSize(360, 480);
    resize(1100, 720);
    setAutoFillBackground(true);
    ProviderScope::install(this, container);
    auto* env = VeltoEnvironment::install(this);
    // The environment gets a plain pointer; the window owns the adapter, and the destructor takes
    // the pointer back.
    _veltoClock = std::make_unique<ClockAdapter>(container.read(clockProvider));
    env->setClock(_veltoClock.get());
    // Set before the view is created, and without a fade, as there is no old look to fade from.
    applyTheme(false);
    applyLanguage();

    _router = container.read(appRouterProvider);
    _view = _router->view(this);
    _view->setGeometry(rect());
    _coordinator = new AutoLockCoordinator(container, this);

    container.listen(themeModeProvider, this, [this](ThemeMode) { applyTheme(true); });
    container.listen(localeProvider, this, [this](AppLocale) { applyLanguage(); });
    container.listen(skippedUpdateVersionProvider, this, [this](const QString& version) {
        auto write = _container.read(preferencesServiceProvider)->setSkippedUpdateVersion(version);
        (void)write;
    });
    // The read waits for the event loop, so its callback holds the platform itself and not the
    // window. The sync callback may use `this`: it is called directly from a push, and it fetches
    // the notifier before the coroutine starts.
    _reminders = std::make_unique<ReminderResync>(
        [platform = container.read(mainWindowPlatformProvider)] {
            return remindersAfterPaint(platform);
        },
        [this](QList<VaultItem> items, bool english) {
            return syncReminders(reminderNotifierWithTexts(english), std::move(items));
        });
    container.listen(vaultServiceProvider, this,
                     [this](const ItemRows& items) { resyncReminders(items); });
    // Mouse and key events go to the child widgets, so a filter on the application is needed to
    // see them all.
    qApp->installEventFilter(this);
}

TessaroApp::~TessaroApp() {
    *_alive = false;
    qApp->removeEventFilter(this);
    // Members are destroyed before the QWidget base deletes its children, so the environment must
    // let go of _veltoClock here.
    if (auto* env = VeltoEnvironment::ownedBy(this))
        env->setClock(nullptr);
}

void TessaroApp::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A window can be shown many times, after being hidden for instance; only the first show
    // schedules the start.
    if (!_firstFrame)
        return;
    _firstFrame = false;
    // The coordinator starts once the first frame is on screen.
    QTimer::singleShot(0, this, [this] { _coordinator->start(); });
}

void TessaroApp::resizeEvent(QResizeEvent*) {
    // No layout manages the view, so it follows the window's size here. A resize can come before
    // the view exists.
    if (_view)
        _view->setGeometry(rect());
}

void TessaroApp::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Light and dark modes do not look at the palette, so only system mode has to react.
    if (event->type() == QEvent::ApplicationPaletteChange &&
        _container.read(themeModeProvider) == ThemeMode::system)
        applyTheme(true);
}

bool TessaroApp::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // The filter sees the events of every object in the application, including ones that
            // are not widgets. Input in another top-level window does not count as activity here;
            // nor does moving the mouse without a click.
            auto* widget = qobject_cast<QWidget*>(watched);
            if (widget && widget->window() == this)
                pokeAutoLock();
            break;
        }
        default:
            break;
    }
    return false;  // the event goes on to the control as always
}

void TessaroApp::pokeAutoLock() {
    // While locked there is no countdown to put off.
    if (!_container.read(isUnlockedProvider))
        return;
    try {
        _container.read(autoLockServiceProvider)->poke();
    } catch (const state::ProviderNotBound&) {
        // A window without auto lock (tests of single screens).
    }
}

void TessaroApp::applyTheme(bool animate) {
    auto* env = VeltoEnvironment::install(this);
    const bool dark = themeModeIsDark(_container.read(themeModeProvider));
    const bool wasDark = env->theme() && env->theme()->brightness == VeltoBrightness::dark;
    // Without a theme yet, wasDark is false and would equal a light choice, so the first call must
    // go on and set one. Later calls that keep the brightness end here, which spares a needless
    // fade.
    if (env->theme() && dark == wasDark)
        return;
    if (animate && VeltoMotion::enabled() && isVisible()) {
        // The old look fades out over the new one: 200 ms, linear.
        auto* snapshot = new QLabel(this);
        // The picture has to be taken before setTheme below, or it would show the new look. The
        // label lets mouse events through, so the controls under it work during the fade.
        snapshot->setPixmap(grab());
        snapshot->setGeometry(rect());
        snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* effect = new QGraphicsOpacityEffect(snapshot);
        snapshot->setGraphicsEffect(effect);
        snapshot->show();
        snapshot->raise();
        auto* fade = new QVariantAnimation(snapshot);
        fade->setDuration(200);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QVariantAnimation::valueChanged, effect,
                [effect](const QVariant& v) { effect->setOpacity(v.toReal()); });
        // The snapshot owns both the effect and the animation, so removing it ends everything the
        // fade created.
        connect(fade, &QVariantAnimation::finished, snapshot, &QObject::deleteLater);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    env->setTheme(dark ? VeltoTheme::dark() : VeltoTheme::light());
}

void TessaroApp::applyLanguage() {
    ui::installAppLocalizations(this, _container.read(localeProvider));
}

void TessaroApp::resyncReminders(const ItemRows& items) {
    const bool unlocked = _container.read(isUnlockedProvider);
    // While locked the list is passed as empty whatever was published, which makes the resync
    // forget its state instead of reading the vaults. Every locale but zh gets the English texts.
    _reminders->listChanged(unlocked ? items : ItemRows(),
                            _container.read(localeProvider) != AppLocale::zh, QDate::currentDate());
}

std::shared_ptr<ReminderNotifier> TessaroApp::reminderNotifierWithTexts(bool english) {
    // The body callback is kept beyond this call, so it shares ownership of the texts.
    const std::shared_ptr<const ui::AppLocalizations> l10n =
        ui::lookupAppLocalizations(english ? AppLocale::en : AppLocale::zh);
    // The texts are process-wide and must be in place before the notifier is handed out for a
    // sync.
    _container.read(mainWindowPlatformProvider)
        ->setReminderTexts(
            english ? QStringLiteral("Tessaro") : QStringLiteral("泰萨罗"),
            [l10n](int count) { return l10n->reminderNotifBody(count); },
            english ? QStringLiteral("Item reminders") : QStringLiteral("条目提醒"));
    return _container.read(reminderNotifierProvider);
}

}  // namespace tessaro
