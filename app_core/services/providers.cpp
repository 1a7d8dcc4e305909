#include "app_core/services/providers.h"

#include <QCoreApplication>
#include <algorithm>

#include "app_core/services/settings_providers.h"

namespace tessaro {

QList<VaultItem> dueReminders(const ItemRows& items, const QDateTime& now) {
    QList<VaultItem> due;
    for (const auto& i : items) {
        if (i.isLive() && i.reminderDueAt && i.reminderDue(now))
            due.push_back(i);
    }
    std::stable_sort(due.begin(), due.end(), [](const VaultItem& a, const VaultItem& b) {
        return *a.reminderDueAt < *b.reminderDueAt;
    });
    return due;
}

QCoro::Task<QString> packageVersion() {
    co_return QCoreApplication::applicationVersion();
}

}  // namespace tessaro
