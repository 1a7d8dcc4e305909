/*
 * Merges the reminders of the list on screen with those last read from the other vaults, and
 * passes the result on when it differs from the last one. listChanged brings _active up to date,
 * then either starts a read of the other vaults, which pushes when it ends, or pushes at once.
 * Only one read runs at a time, and _epoch and _alive tell it after its wait whether its answer
 * still counts.
 */
#include "vault_ui/app/reminder_resync.h"

#include <QSet>
#include <algorithm>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "vault_ui/shell/detached.h"

namespace tessaro {

ReminderResync::ReminderResync(ReadAll readAll, Sync sync)
    : _readAll(std::move(readAll)), _sync(std::move(sync)) {}

// A read still waiting holds its own share of this flag and tests it before it touches a member.
ReminderResync::~ReminderResync() {
    *_alive = false;
}

std::optional<ReminderResync::Facts> ReminderResync::factsOf(const VaultItem& item) {
    if (!item.reminderDueAt)
        return std::nullopt;
    // An item with a due time but no lead of its own counts as 30 days.
    return Facts{*item.reminderDueAt, item.reminderLeadDays.value_or(30), item.isInTrash()};
}

VaultItem ReminderResync::entryOf(const QString& id, const Facts& facts) {
    VaultItem entry{.id = id};
    entry.reminderDueAt = facts.due;
    entry.reminderLeadDays = facts.leadDays;
    if (facts.inTrash)
        entry.deletedAt = facts.due;  // only "in the trash" matters here
    return entry;
}

void ReminderResync::reset() {
    // A read under way sees the new epoch and ends without a push. It leaves _reading alone, which
    // is why the flags are cleared here. _synced stays, so the same reminders arriving again on
    // the same day cause no second sync.
    ++_epoch;
    _last = {};
    _listVault.reset();
    _active.clear();
    _others.clear();
    _othersKnown = false;
    _reading = false;
    _readAgain = false;
}

void ReminderResync::listChanged(const ItemRows& items, bool english, const QDate& today) {
    _english = english;
    _today = today;
    if (items.isEmpty()) {
        reset();
        return;
    }
    const bool first = _last.isEmpty();
    // The first row's vault stands for the whole list.
    const std::optional<QString> vault = items.first().vaultId;
    bool read = first || vault != _listVault;
    if (first || vault != _listVault) {
        rescan(items);
    } else if (takeChanges(items)) {
        read = true;  // it may be in another vault now
    }
    _last = items;
    // Must be set before readOthers, because the read leaves out the items of _listVault.
    _listVault = vault;
    if (read) {
        readOthers();
        return;
    }
    // A running read pushes at its end with the _active of that moment, so a push now would only
    // pair it with older _others.
    if (!_reading)
        push();
}

bool ReminderResync::takeChanges(const ItemRows& next) {
    if (next.isSharedWith(_last))
        return false;
    // Most changes replace rows in place (an edit, a flag): only those rows are looked at.
    if (next.size() == _last.size()) {
        bool inPlace = true;
        for (qsizetype i = 0; i < next.size() && inPlace; ++i) {
            if (next.row(i) == _last.row(i))
                continue;
            // Another id at the same position means rows moved or were swapped. Rows already taken
            // into _active do no harm, since rescan builds it anew.
            if (next.at(i).id != _last.at(i).id) {
                inPlace = false;
                break;
            }
            if (const auto facts = factsOf(next.at(i)))
                _active.insert(next.at(i).id, *facts);
            else
                _active.remove(next.at(i).id);
        }
        if (inPlace)
            return false;
    }
    return rescan(next);
}

bool ReminderResync::rescan(const ItemRows& next) {
    const QHash<QString, Facts> before = std::move(_active);
    _active.clear();
    for (const VaultItem& item : next) {
        if (const auto facts = factsOf(item))
            _active.insert(item.id, *facts);
    }
    // Items that carried a reminder and are no longer in the list at all.
    QSet<QString> missing;
    // Example: a and b had reminders. If b is still listed without one, it is missing here but
    // found by the loop below, giving false; if b is gone from the list, the answer is true.
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!_active.contains(it.key()))
            missing.insert(it.key());
    }
    if (missing.isEmpty())
        return false;
    for (const VaultItem& item : next) {
        missing.remove(item.id);
        if (missing.isEmpty())
            return false;
    }
    return true;
}

void ReminderResync::readOthers() {
    if (_reading) {
        // However many requests come during a read, they add one more pass.
        _readAgain = true;
        return;
    }
    _reading = true;
    runDetached(runRead(_alive, _epoch));
}

QCoro::Task<void> ReminderResync::runRead(std::shared_ptr<bool> alive, quint64 epoch) {
    do {
        _readAgain = false;
        std::optional<QList<VaultItem>> all;
        try {
            auto read = _readAll();
            all = co_await read;
        } catch (...) {
            if (*alive && epoch == _epoch)
                platform::debugLog(QStringLiteral("[Tessaro] reminder resync skipped: ") +
                                   platform::errorText(std::current_exception()));
        }
        // _alive is tested first, since _epoch is a member and may be gone. After a reset,
        // _reading may already belong to a newer read, so it is not cleared here.
        if (!*alive || epoch != _epoch)
            co_return;
        if (all) {
            _others.clear();
            for (const VaultItem& item : *all) {
                // The list's own items are in _active, which is newer than this answer.
                if (item.vaultId == _listVault)
                    continue;
                if (const auto facts = factsOf(item))
                    _others.push_back(entryOf(item.id, *facts));
            }
            _othersKnown = true;
        } else if (!_othersKnown) {
            // Nothing beyond the list: its own items are all there is (or the read failed).
            _others.clear();
        }
    } while (_readAgain);
    _reading = false;
    push();
}

void ReminderResync::push() {
    QList<VaultItem> items;
    items.reserve(_active.size() + _others.size());
    for (auto it = _active.begin(); it != _active.end(); ++it)
        items.push_back(entryOf(it.key(), it.value()));
    // An item found in both sets, as after a move between vaults, is taken from the list.
    for (const VaultItem& other : _others) {
        if (!_active.contains(other.id))
            items.push_back(other);
    }
    // A QHash has no fixed order, and the comparison below goes position by position.
    std::sort(items.begin(), items.end(),
              [](const VaultItem& a, const VaultItem& b) { return a.id < b.id; });
    const auto same = [](const QList<VaultItem>& a, const QList<VaultItem>& b) {
        return std::equal(
            a.begin(), a.end(), b.begin(), b.end(), [](const VaultItem& x, const VaultItem& y) {
                return x.id == y.id && x.reminderDueAt == y.reminderDueAt &&
                       x.reminderLeadDays == y.reminderLeadDays && x.isInTrash() == y.isInTrash();
            });
    };
    // A new day or another language syncs again even with equal reminders; the first push always
    // syncs, even an empty set.
    if (_everSynced && _syncedEnglish == _english && _syncedDay == _today && same(items, _synced))
        return;
    _everSynced = true;
    _synced = items;
    _syncedEnglish = _english;
    _syncedDay = _today;
    runDetached(_sync(std::move(items), _english));
}

}  // namespace tessaro
