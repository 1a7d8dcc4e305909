#pragma once

// What AI clients saved while the vault was locked: the core queued those writes and applied
// them at the unlock, and this dialog tells the user what was saved and what failed, so the new
// items can be looked over. The title counts only the writes that were applied.
//
//   co_await showAiInboxReport(context, entries);

#include <QList>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

class VeltoOverlay;

namespace tessaro::ui {

struct AiInboxNoticeEntry {
    QString title;
    bool ok = false;
    QString detail;
    bool operator==(const AiInboxNoticeEntry&) const = default;
};

class AppLocalizations;

// "AI saved <n> items while locked", n counting the applied entries.
QString aiInboxReportTitle(const AppLocalizations& l10n, const QList<AiInboxNoticeEntry>& entries);

// Opens the dialog without waiting (tests and pictures use the overlay).
VeltoOverlay* openAiInboxReport(QWidget* context, const QList<AiInboxNoticeEntry>& entries);
QCoro::Task<void> showAiInboxReport(QWidget* context, QList<AiInboxNoticeEntry> entries);

}  // namespace tessaro::ui
