#pragma once

// Keeps the reminder notifications in step with the items of every vault. The list of the
// active vault brings its own items' reminders with each change, and only the rows a change
// replaced are looked at. The other vaults' items come from one read of the core: when the list
// first arrives (after an unlock), when it turns into another vault's list, and when an item
// with a reminder leaves it (moved to another vault or deleted for good). The notifications are
// synced only when the reminders, the language or the day changed.

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"
#include "app_core/services/item_rows.h"

namespace tessaro {

class ReminderResync {
public:
    // The items of every vault that carry a reminder (none: the list is not the core's, its own
    // items are all).
    using ReadAll = std::function<QCoro::Task<std::optional<QList<VaultItem>>>()>;
    // Schedules the notifications for these items in the language given.
    using Sync = std::function<QCoro::Task<void>(QList<VaultItem> items, bool english)>;

    ReminderResync(ReadAll readAll, Sync sync);
    ~ReminderResync();

    // The list as published. An empty list (the vault locked) forgets everything.
    void listChanged(const ItemRows& items, bool english, const QDate& today);

    // What the last sync was given (the items that carry a reminder, by id).
    const QList<VaultItem>& lastSynced() const { return _synced; }

private:
    struct Facts {
        QDateTime due;
        int leadDays = 30;
        bool inTrash = false;
        bool operator==(const Facts&) const = default;
    };
    static std::optional<Facts> factsOf(const VaultItem& item);
    static VaultItem entryOf(const QString& id, const Facts& facts);

    void reset();
    // Takes the changed rows into _active; true when one with a reminder left the list.
    bool takeChanges(const ItemRows& next);
    bool rescan(const ItemRows& next);
    void readOthers();
    QCoro::Task<void> runRead(std::shared_ptr<bool> alive, quint64 epoch);
    void push();

    ReadAll _readAll;
    Sync _sync;
    ItemRows _last;
    std::optional<QString> _listVault;
    QHash<QString, Facts> _active;  // the list's items that carry a reminder
    QList<VaultItem> _others;       // the other vaults' ones, as last read
    bool _othersKnown = false;
    bool _reading = false;
    bool _readAgain = false;
    quint64 _epoch = 0;
    bool _english = true;
    QDate _today;

    QList<VaultItem> _synced;
    bool _syncedEnglish = true;
    QDate _syncedDay;
    bool _everSynced = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tessaro
