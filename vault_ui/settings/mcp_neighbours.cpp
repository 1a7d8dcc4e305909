/*
 * Builds the dialog that lists the remote approval records, one line for each, or a short text
 * when there are none. The records are read once from the history provider and filtered by
 * visibleRemoteRecords, so an open dialog keeps showing what was there when it opened. The
 * finished overlay goes back to the caller, who may wait for its result or ignore it.
 */
#include "vault_ui/settings/mcp_neighbours.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

class LogOverlay final : public VeltoOverlay {
public:
    // Black at alpha 0x8A, 138 of 255, so the page stays faintly visible behind the card.
    explicit LogOverlay(QWidget* context) : VeltoOverlay(context, QColor::fromRgba(0x8A000000)) {}
};

}  // namespace

VeltoOverlay* openRemoteApprovalLogDialog(QWidget* context, state::ProviderContainer& ref) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* overlay = new LogOverlay(context);
    // Guards the Close handler: once the overlay is deleted the pointer is null and the handler
    // does nothing.
    QPointer<VeltoOverlay> guard(overlay);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    const QString title = l10n.pick("Remote approvals", "远程确认");
    column->addWidget(
        new VeltoLabel(title, [](const VeltoColorScheme& c) { return VeltoText::cardTitle(c); }));
    column->addWidget(new VeltoLabel(
        l10n.pick("Requests sent to your phone while this computer was locked. Kept only on this "
                  "computer, encrypted.",
                  "电脑锁着时 AI 发到你手机上的请求,记录只存在这台电脑上(加密)。"),
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); }));
    // The history may have no value yet, for example while it loads; that is treated as an empty
    // list, so the dialog still opens and shows the empty text.
    const auto records = visibleRemoteRecords(
        ref.read(remoteApprovalHistoryProvider).value().value_or(QList<RemoteApprovalRecord>{}));
    if (records.isEmpty()) {
        auto* none =
            new VeltoLabel(l10n.pick("No remote approvals yet.", "还没有远程确认记录。"),
                           [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); });
        none->setObjectName(QStringLiteral("remoteLogEmpty"));
        column->addWidget(none);
    }
    // At most 1000 lines are made, since each is a widget of its own; a shorter list passes whole.
    // The first records are kept, in the order visibleRemoteRecords gives them.
    for (const RemoteApprovalRecord& r : records.mid(0, 1000)) {
        const QDateTime local = r.at.toLocalTime();
        // Month and day are not padded but the time is, and the year is left out: 5 March at seven
        // past nine reads "3/5 09:07".
        const QString when = QString::number(local.date().month()) + QLatin1Char('/') +
                             QString::number(local.date().day()) + QLatin1Char(' ') +
                             local.time().toString(QStringLiteral("HH:mm"));
        auto* line = new VeltoLabel(
            r.request.client + QStringLiteral(" · ") + r.outcome + QStringLiteral(" · ") + when,
            [](const VeltoColorScheme& c) { return VeltoText::rowTitle(c); });
        line->setObjectName(QStringLiteral("remoteLogRow"));
        column->addWidget(line);
    }
    auto* close =
        new VeltoButton(l10n.pick("Close", "关闭"),
                        [guard] {
                            if (guard)
                                guard->dismiss();
                        },
                        {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm});
    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar({close}), 300, 528);
    frame->setObjectName(QStringLiteral("remoteApprovalLogDialog"));
    frame->setAccessibleName(title);
    overlay->setCard(frame);
    return overlay;
}

}  // namespace tessaro::ui
