/*
 * Shows a running remote grant with its minutes left, and opens sheets for incoming approval
 * requests and summaries. RemoteApprovalPresence listens to three providers in the container: the
 * active grant creates, updates or removes a RemoteGrantBanner, while a request or a summary opens
 * its sheet. The banner never removes itself: when time is up it clears the grant provider, and
 * the presence reacts to that change. Its lock button asks the approval service to revoke the
 * grant and leaves the provider alone.
 */
#include "vault_ui/ai/remote_grant_banner.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/platform/app_lifecycle.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/ai/remote_approval_sheet.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

using namespace std::chrono_literals;

// 61 seconds give (61 + 59) / 60 = 2 and 60 seconds give 1. A grant that has run out also gives 1,
// so this number can't tell whether it still runs; refresh() asks active() for that.
int remoteGrantMinutesLeft(const RemoteGrant& grant, const QDateTime& now) {
    const qint64 seconds = now.msecsTo(grant.expiresAt) / 1000;
    return int(std::clamp<qint64>((seconds + 59) / 60, 1, 30));
}

RemoteGrantBanner::RemoteGrantBanner(state::ProviderContainer& ref, RemoteGrant grant,
                                     QWidget* parent)
    : QWidget(parent), _ref(ref), _grant(std::move(grant)) {
    setObjectName(QStringLiteral("remoteGrantBanner"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 12, 10);
    row->setSpacing(10);
    auto* shield = new VeltoIcon(VeltoIcons::shield, 18, {}, this);
    shield->setColorFn([](const VeltoColorScheme& c) { return c.accent; });
    row->addWidget(shield, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    _title = new VeltoLabel({}, &VeltoText::rowTitle, this);
    _title->setObjectName(QStringLiteral("remoteGrantTitle"));
    _title->setMaxLines(1);
    _title->setElide(true);
    _left = new VeltoLabel({}, &VeltoText::rowSubtitle, this);
    _left->setObjectName(QStringLiteral("remoteGrantLeft"));
    texts->addWidget(_title);
    texts->addWidget(_left);
    row->addLayout(texts, 1);
    _lock = new VeltoButton(
        l10n.pick("Lock now", "立即锁定"), [this] { runDetached(lockNow()); },
        {.variant = VeltoButtonVariant::secondary, .size = VeltoButtonSize::sm}, this);
    _lock->setObjectName(QStringLiteral("remoteGrantLock"));
    row->addWidget(_lock, 0, Qt::AlignVCenter);
    QPointer<RemoteGrantBanner> self(this);
    _tick = _ref.read(clockProvider)->periodic(15s, [self] {
        if (self)
            self->refresh();
    });
    // Without a lifecycle source the banner still counts by its tick. _lifecycleListener then
    // stays 0, which tells the destructor that there is nothing to remove.
    try {
        _lifecycleListener =
            _ref.read(appLifecycleProvider)->addListener([self](platform::AppLifecycleState s) {
                if (self && s == platform::AppLifecycleState::resumed)
                    self->refresh();
            });
    } catch (const std::exception&) {
    }
    _show();
    retranslateOnLanguageChange(this, [this] { _show(); });
}

RemoteGrantBanner::~RemoteGrantBanner() {
    if (_lifecycleListener) {
        // An exception that left a destructor would end the program, so a failing lookup is
        // swallowed here.
        try {
            _ref.read(appLifecycleProvider)->removeListener(_lifecycleListener);
        } catch (const std::exception&) {
        }
    }
}

void RemoteGrantBanner::setGrant(const RemoteGrant& grant) {
    _grant = grant;
    // A successful lockNow() leaves the banner busy; a new grant in the same banner needs a button
    // that works again.
    _busy = false;
    _show();
}

int RemoteGrantBanner::minutesLeft() const {
    return remoteGrantMinutesLeft(_grant, _ref.read(clockProvider)->now());
}

void RemoteGrantBanner::_show() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _title->setText(l10n.pick(_grant.client + QStringLiteral(" allowed"),
                              QStringLiteral("已放行 ") + _grant.client));
    const QString n = QString::number(minutesLeft());
    _left->setText(l10n.pick(n + QStringLiteral(" min left"),
                             QStringLiteral("剩 ") + n + QStringLiteral(" 分钟")));
    _lock->setLabel(l10n.pick("Lock now", "立即锁定"));
    _lock->setLoading(_busy);
    setAccessibleName(_title->text() + QLatin1Char(',') + _left->text());
}

void RemoteGrantBanner::refresh() {
    if (_grant.active(_ref.read(clockProvider)->now())) {
        _show();
        return;
    }
    // Only the shared state changes here. The presence hears of it and drops the banner.
    _ref.set(activeRemoteGrantProvider, std::optional<RemoteGrant>());
}

QCoro::Task<void> RemoteGrantBanner::lockNow() {
    if (_busy)
        co_return;
    QPointer<RemoteGrantBanner> self(this);
    _busy = true;
    _show();
    std::exception_ptr failure;
    try {
        auto service = _ref.read(remoteApprovalServiceProvider);
        // A copy in the coroutine's own frame: setGrant() may replace _grant, or the banner may be
        // deleted, while the revoke is under way.
        const QString id = _grant.requestId;
        auto revoke = service->revoke(id);
        co_await revoke;
    } catch (...) {
        failure = std::current_exception();
    }
    // The banner can be deleted during the wait, so both outcomes pass this check before a member
    // or the toast's parent is used.
    if (!self)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (!failure) {
        // Still busy: the banner goes when the service clears the grant.
        ToastManager::show(this, l10n.pick("Computer locked", "已锁定电脑"));
        co_return;
    }
    // The grant still runs after a failed revoke, so the button is freed for another try.
    _busy = false;
    _show();
    ToastManager::show(this,
                       friendlyError(failure, {.context = l10n.pick("Lock", "锁定"), .ctx = this}),
                       {.icon = VeltoIcons::alert, .tone = ToastTone::warning});
}

void RemoteGrantBanner::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = c.accent;
    fill.setAlphaF(0.10f);
    QColor border = c.accent;
    border.setAlphaF(0.25f);
    p.setPen(QPen(border, 1));
    p.setBrush(fill);
    // A pen one pixel wide is centred on its path. The inset of half a pixel keeps the whole
    // border inside the widget instead of cutting off its outer half.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

RemoteApprovalPresence::RemoteApprovalPresence(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("remoteApprovalPresence"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(16, 0, 16, 8);
    _ref.listen(activeRemoteGrantProvider, this,
                [this](const auto&, const auto&) { _grantChanged(); });
    _ref.listen(incomingRemoteRequestProvider, this,
                [this](const auto&, const auto&) { runDetached(_showIncoming()); });
    _ref.listen(incomingRemoteSummaryProvider, this,
                [this](const auto&, const auto&) { runDetached(_showSummary()); });
    _grantChanged();
    // Picks up a request or summary that was set before this widget existed, but only once the
    // event loop runs. The timer is bound to this widget and is dropped with it.
    QTimer::singleShot(0, this, [this] {
        runDetached(_showIncoming());
        runDetached(_showSummary());
    });
}

void RemoteApprovalPresence::_grantChanged() {
    const auto grant = _ref.read(activeRemoteGrantProvider);
    if (!grant) {
        if (_banner) {
            _banner->hide();
            // Deleted later, because the change may come from the banner's own refresh(), which is
            // still running. The pointer is cleared at once, so a grant that follows directly gets
            // a new banner.
            _banner->deleteLater();
            _banner = nullptr;
        }
        setVisible(false);
        return;
    }
    if (_banner)
        _banner->setGrant(*grant);
    else
        layout()->addWidget(_banner = new RemoteGrantBanner(_ref, *grant, this));
    setVisible(true);
}

QCoro::Task<void> RemoteApprovalPresence::_showIncoming() {
    const auto incoming = _ref.read(incomingRemoteRequestProvider);
    if (!incoming || !_sheetFor.isEmpty() || incoming->expired(_ref.read(clockProvider)->now()))
        co_return;
    QPointer<RemoteApprovalPresence> self(this);
    // Set before the wait: a listener or timer call that comes while the sheet is open finds it
    // filled and returns, so two sheets never stack.
    _sheetFor = incoming->id;
    auto sheet = showRemoteApprovalSheet(window(), _ref, *incoming);
    co_await sheet;
    if (!self)
        co_return;
    _sheetFor.clear();
}

QCoro::Task<void> RemoteApprovalPresence::_showSummary() {
    const auto summary = _ref.read(incomingRemoteSummaryProvider);
    if (!summary)
        co_return;
    // Taken out of the provider before the sheet opens, so each summary is shown once. The call
    // that this change triggers finds no value and returns; the local copy feeds the sheet.
    _ref.set(incomingRemoteSummaryProvider, std::optional<RemoteApprovalSummary>());
    auto sheet = showRemoteSummarySheet(window(), *summary);
    co_await sheet;
}

}  // namespace tessaro::ui
