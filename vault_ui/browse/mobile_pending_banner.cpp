/*
 * Shows a strip with the number of remote requests awaiting approval and opens the first of them
 * from its button. Text and button both work from waiting(), which filters the shared pending list
 * by the clock provider's time. refresh() runs when that list or the language changes, and a
 * periodic timer calls prune() to take expired requests out of the list itself.
 */
#include "vault_ui/browse/mobile_pending_banner.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>

#include "app_core/models/remote_approval.h"
#include "app_core/services/providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/ai/remote_approval_sheet.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"

namespace tessaro::ui {

namespace {
// The time is read once, so all requests are judged at the same moment, and the list's order is
// kept, so first() is the same request for the text and for the button.
QList<RemoteApprovalRequest> waiting(state::ProviderContainer& ref) {
    const QDateTime now = ref.read(clockProvider)->now();
    QList<RemoteApprovalRequest> out;
    for (const RemoteApprovalRequest& r : ref.read(pendingRemoteRequestsProvider))
        if (!r.expired(now))
            out << r;
    return out;
}
}  // namespace

RemotePendingBanner::RemotePendingBanner(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("remotePendingBanner"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(10);
    auto* bell = new VeltoIcon(VeltoIcons::bell, 18);
    bell->setColorFn([](const VeltoColorScheme& c) { return c.accent; });
    row->addWidget(bell, 0, Qt::AlignVCenter);
    _text = new VeltoLabel(QString(), &VeltoText::rowTitle);
    _text->setObjectName(QStringLiteral("remotePendingText"));
    _text->setMaxLines(2);
    row->addWidget(_text, 1);
    _view = new VeltoButton(QString(), [this] { view(); }, {.size = VeltoButtonSize::sm});
    _view->setObjectName(QStringLiteral("remotePendingView"));
    row->addWidget(_view, 0, Qt::AlignVCenter);
    // A request expires without any change to the provider, so the listener alone would not
    // notice. With a tick each 15 seconds, a request expiring 1 second after a tick can stay on
    // the strip for about 14 more.
    _tick =
        _ref.read(clockProvider)->createTimer(platform::Timer::Kind::periodic, [this] { prune(); });
    _tick->start(std::chrono::seconds(15));
    _ref.listen(pendingRemoteRequestsProvider, this, [this](const auto&) { refresh(); });
    refresh();
}

RemotePendingBanner::~RemotePendingBanner() = default;

QString RemotePendingBanner::text() const {
    return _text->text();
}

void RemotePendingBanner::refresh() {
    const QList<RemoteApprovalRequest> left = waiting(_ref);
    // With nothing left the strip hides and keeps its last text, which text() still returns.
    setVisible(!left.isEmpty());
    if (left.isEmpty())
        return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (left.size() == 1) {
        const QString who = remoteWho(l10n, left.first());
        _text->setText(l10n.isChinese() ? who + QString::fromUtf8(" 有一条请求等你确认")
                                        : who + QStringLiteral(" is waiting for your approval"));
    } else {
        _text->setText(
            l10n.isChinese()
                ? QString::fromUtf8("%1 条请求等你确认").arg(left.size())
                : QStringLiteral("%1 requests waiting for your approval").arg(left.size()));
    }
    _view->setLabel(l10n.pick("View", "查看"));
    update();
}

// Comparing sizes is enough, because waiting() can drop requests but not add or alter them: 3
// pending with 1 expired gives 2, and the shorter list is written back for every reader of the
// provider.
void RemotePendingBanner::prune() {
    const QList<RemoteApprovalRequest> all = _ref.read(pendingRemoteRequestsProvider);
    const QList<RemoteApprovalRequest> left = waiting(_ref);
    if (left.size() != all.size())
        _ref.set(pendingRemoteRequestsProvider, left);  // redraws through the listener
    else
        refresh();
}

void RemotePendingBanner::view() {
    // Filtered again at the tap, since a request may have expired after the last tick.
    const QList<RemoteApprovalRequest> left = waiting(_ref);
    if (left.isEmpty())
        return;
    runDetached(showRemoteApprovalSheet(window(), _ref, left.first()));
}

void RemotePendingBanner::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        QTimer::singleShot(0, this, [this] { refresh(); });
}

void RemotePendingBanner::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(veltoWithAlpha(c.accent, 0.25), 1));
    p.setBrush(veltoWithAlpha(c.accent, 0.08));
    // The 1-wide pen is centred on the outline, so half a unit of inset keeps it inside: at width
    // 300 the outline runs from 0.5 to 299.5 and the stroke covers 0 to 300.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

}  // namespace tessaro::ui
