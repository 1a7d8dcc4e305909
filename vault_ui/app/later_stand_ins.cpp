// STAND-IN, to be replaced: see later_stand_ins.h.
#include "vault_ui/app/later_stand_ins.h"

#include "design_system/controls/confirm_dialog.h"
#include "design_system/theme/velto_environment.h"

namespace tessaro {

QCoro::Task<void> showAiInboxReport(QWidget* context, QList<AiInboxNoticeEntry> entries) {
    QStringList lines;
    for (const auto& e : entries)
        lines << (e.success ? QStringLiteral("✓ ") : QStringLiteral("✗ ")) + e.title +
                     (e.detail.isEmpty() ? QString() : QStringLiteral(" — ") + e.detail);
    ConfirmDialogOptions options;
    options.tone = HintToneSeed::info;
    options.cancelLabel = veltoText(context, QStringLiteral("Close"), QStringLiteral("关闭"));
    auto shown =
        ConfirmDialog::show(context, QStringLiteral("OK"), lines.join(QStringLiteral("\n\n")),
                            veltoText(context, QStringLiteral("AI writes while locked"),
                                      QStringLiteral("锁定期间的 AI 写入")),
                            options);
    co_await shown;
}

}  // namespace tessaro
