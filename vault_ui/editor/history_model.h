#pragma once

// An item's kept versions as the history screens show them: the timeline (newest first), the
// fields of one version, what one save changed, the values one field had over time, and the
// item that results from putting one old field back. Pure apart from loading the timeline.

#include <QDateTime>
#include <QList>
#include <QString>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"

namespace tessaro {
class VaultService;
}

namespace tessaro::ui {

class AppLocalizations;

struct HistoryNode {
    int version = 0;
    QDateTime time;
    VaultItem item;
    bool isCurrent = false;
    std::optional<QString> alt;  // an edit not applied at a sync
};

struct HistoryField {
    QString key;  // "title", "username", "password", "totp", "url", "notes", "extra:<k>",
                  // "custom:<label>"
    QString label;
    QString value;
    bool monospace = false;
    bool secret = false;
};

enum class HistoryChangeKind { added, changed, removed };

struct HistoryChange {
    HistoryChangeKind kind = HistoryChangeKind::changed;
    QString key;
    QString label;
    std::optional<QString> before;
    std::optional<QString> after;
    bool secret = false;
    bool monospace = false;
};

struct FieldHistoryRun {
    std::optional<QString> value;
    QDateTime since;
    VaultItem item;
    bool isCurrent = false;
};

QCoro::Task<QList<HistoryNode>> loadHistoryTimeline(std::shared_ptr<VaultService> service,
                                                    QString itemId);
QList<HistoryField> historyFields(const AppLocalizations& l10n, const VaultItem& item);
std::optional<HistoryNode> historyBaseOf(const QList<HistoryNode>& timeline,
                                         const HistoryNode& node);
QList<HistoryChange> diffHistory(const AppLocalizations& l10n, const VaultItem& from,
                                 const VaultItem& to);
QList<FieldHistoryRun> fieldHistory(const AppLocalizations& l10n,
                                    const QList<HistoryNode>& timeline, const QString& key);
VaultItem applyHistoryField(const VaultItem& current, const VaultItem& source, const QString& key);
// Orders a timeline: version descending, the main line before an alternative, later first.
void sortHistoryTimeline(QList<HistoryNode>& timeline);

}  // namespace tessaro::ui
