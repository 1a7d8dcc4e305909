/*
 * Builds the dialog shown after unlocking that lists what AI queued while the vault was locked,
 * with successes and failures together. The title function counts the successes, the open function
 * assembles heading, intro, one row per entry and a Done button into an overlay card, and the
 * coroutine wraps that for callers who want to wait until the overlay delivers its result. Callers
 * that need the overlay itself can use the open function directly.
 */
#include "vault_ui/ai/ai_inbox_report.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

QString aiInboxReportTitle(const AppLocalizations& l10n, const QList<AiInboxNoticeEntry>& entries) {
    // Counts successes only, so the title can show fewer items than the dialog has rows: three
    // entries with one failure give "AI saved 2 items while locked", and a list of failures gives
    // 0.
    const qsizetype n =
        std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.ok; });
    const QString count = QString::number(n);
    return l10n.pick(QStringLiteral("AI saved ") + count + QStringLiteral(" items while locked"),
                     QStringLiteral("AI 在锁定期间存入了 ") + count + QStringLiteral(" 条"));
}

VeltoOverlay* openAiInboxReport(QWidget* context, const QList<AiInboxNoticeEntry>& entries) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // The int cast truncates: 255 * 0.38 is 96.9, so the black backdrop gets alpha 96.
    auto* overlay = new VeltoOverlay(context, QColor(0, 0, 0, int(255 * 0.38)));
    // Done can only reach the overlay through this guard, which turns null once the overlay is
    // destroyed, so a late click does nothing.
    QPointer<VeltoOverlay> guard(overlay);
    auto* body = new QWidget;
    body->setObjectName(QStringLiteral("aiInboxReport"));
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    const QString title = aiInboxReportTitle(l10n, entries);
    auto* heading = new VeltoLabel(title, [overlay](const VeltoColorScheme&) {
        return veltoTheme(overlay).dialog.titleStyle;
    });
    heading->setObjectName(QStringLiteral("dialogTitle"));
    heading->setWrap(true);
    col->addWidget(heading);
    auto* intro = new VeltoLabel(
        l10n.pick("These were queued by AI while Tessaro was locked and were added when you "
                  "unlocked. Please look them over.",
                  "这些是 Tessaro 锁着时 AI 排队的写入,解锁后已自动入库,请过目。"),
        [](const VeltoColorScheme& c) {
            return VeltoTextStyle{.size = 13, .color = c.textSecondary};
        });
    intro->setWrap(true);
    col->addWidget(intro);
    // Rows keep the order of the list; an empty list leaves just the heading, intro and button.
    for (const AiInboxNoticeEntry& e : entries) {
        auto* row = new QWidget;
        row->setObjectName(e.ok ? QStringLiteral("aiInboxApplied")
                                : QStringLiteral("aiInboxFailed"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(10);
        auto* icon = new VeltoIcon(e.ok ? VeltoIcons::check : VeltoIcons::alert, 16);
        icon->setObjectName(QStringLiteral("aiInboxIcon"));
        // Copied out of the entry because the colour and style callbacks outlive this loop, and a
        // captured reference to the entry could dangle.
        const bool ok = e.ok;
        icon->setColorFn([ok](const VeltoColorScheme& c) { return ok ? c.success : c.danger; });
        line->addWidget(icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* t = new VeltoLabel(e.title, [](const VeltoColorScheme& c) {
            return VeltoTextStyle{.size = 13, .color = c.textPrimary};
        });
        t->setWrap(true);
        texts->addWidget(t);
        auto* d = new VeltoLabel(e.detail, [ok](const VeltoColorScheme& c) {
            return VeltoTextStyle{.size = 12, .color = ok ? c.textSecondary : c.danger};
        });
        d->setWrap(true);
        texts->addWidget(d);
        line->addLayout(texts, 1);
        row->setAccessibleName(e.title + QLatin1Char(',') + e.detail);
        col->addWidget(row);
    }
    auto* done = new VeltoButton(l10n.pick("Done", "完成"), [guard] {
        if (guard)
            guard->dismiss();
    });
    done->setObjectName(QStringLiteral("aiInboxDone"));
    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar({done}), 320 + 48, 460 + 48);
    frame->setAccessibleName(title);
    overlay->setCard(frame);
    return overlay;
}

// The list is taken by value so the coroutine frame owns its copy, whatever the caller does with
// the original.
QCoro::Task<void> showAiInboxReport(QWidget* context, QList<AiInboxNoticeEntry> entries) {
    VeltoOverlay* overlay = openAiInboxReport(context, entries);
    auto pending = overlay->result();
    co_await pending;
}

}  // namespace tessaro::ui
