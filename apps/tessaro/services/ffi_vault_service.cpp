#include "apps/tessaro/services/ffi_vault_service.h"

#include <QTimer>
#include <coroutine>
#include <utility>

#include "app_core/models/pinyin.h"
#include "app_core/platform/after_repaints.h"
#include "app_core/platform/debug_log.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/service_errors.h"
#include "apps/tessaro/bridge_generated/reminder_rows.h"
#include "apps/tessaro/services/ffi_core_services.h"
#include "apps/tessaro/services/service_support.h"

namespace tessaro {

using bridge::FfiError;
using bridge::ItemSummary;
using ffi_support::textOf;

namespace {

void logFailure(const QString& what, const std::exception_ptr& error) {
    platform::debugLog(QStringLiteral("[Tessaro] ") + what + textOf(error));
}

bool hasCjk(const VaultItem& i) {
    return containsCjkIdeograph(i.title) || (i.subtitle && containsCjkIdeograph(*i.subtitle));
}

}  // namespace

// A change shown before the core has answered. A confirmed change without an answer of its own
// (trash, restore, removal) stays shown until a load that started after the confirmation.
struct FfiVaultService::Pending {
    QString id;
    Change change;
    std::optional<quint64> shownUntilLoad;
};

// One write at a time per item, in the order they were asked for, and the version the next one
// of the item must send (the one the last confirmed write left).
struct FfiVaultService::WriteQueue {
    struct Slot {
        bool granted = false;
        std::coroutine_handle<> waiting;
    };
    struct Line {
        std::deque<std::shared_ptr<Slot>> turns;
        std::optional<uint32_t> nextVersion;
    };
    QHash<QString, Line> lines;

    std::shared_ptr<Slot> enter(const QString& id) {
        Line& line = lines[id];
        auto slot = std::make_shared<Slot>();
        slot->granted = line.turns.empty();
        line.turns.push_back(slot);
        return slot;
    }
    std::optional<uint32_t> nextVersion(const QString& id) const {
        const auto it = lines.constFind(id);
        return it == lines.constEnd() ? std::nullopt : it->nextVersion;
    }
    void leave(const QString& id, std::optional<uint32_t> versionAfter) {
        const auto it = lines.find(id);
        if (it == lines.end())
            return;
        it->turns.pop_front();
        if (versionAfter)
            it->nextVersion = versionAfter;
        if (it->turns.empty()) {
            lines.erase(it);
            return;
        }
        const auto next = it->turns.front();
        next->granted = true;
        // Resumed from the event loop, not from inside the write that just ended.
        if (next->waiting)
            QTimer::singleShot(0, [h = next->waiting] { h.resume(); });
    }
};

namespace {

// Suspends a write until it is its item's turn.
struct WriteTurn {
    std::shared_ptr<void> keep;
    bool* granted;
    std::coroutine_handle<>* waiting;
    bool await_ready() const noexcept { return *granted; }
    void await_suspend(std::coroutine_handle<> h) noexcept { *waiting = h; }
    void await_resume() const noexcept {}
};

}  // namespace

FfiVaultService::FfiVaultService(bridge::VeltoBridge& bridge, Callbacks callbacks,
                                 std::shared_ptr<platform::Clock> clock, bool allVaultsScope,
                                 std::shared_ptr<WatchtowerScans> scans)
    : VaultService(std::move(clock), allVaultsScope),
      _bridge(bridge),
      _callbacks(std::move(callbacks)),
      _queue(std::make_unique<WriteQueue>()),
      _scans(std::move(scans)) {
    startLoad();
}

FfiVaultService::~FfiVaultService() {
    *_alive = false;
}

// ---- the list

void FfiVaultService::startLoad() {
    ffi_support::detach(load(), QStringLiteral("FfiVaultService load failed: "));
}

QCoro::Task<void> FfiVaultService::refresh() {
    co_await load();
}

QCoro::Task<void> FfiVaultService::load() {
    const auto alive = _alive;
    const quint64 epoch = _lockEpoch;
    // A list read while a write was confirmed may hold the item as it was before: it is read
    // again (a few times at most, so that a stream of writes cannot hold the list back).
    for (int attempt = 0; attempt < 3; ++attempt) {
        const quint64 ticket = ++_loadsStarted;
        const quint64 confirmations = _confirmations;
        QList<ItemSummary> rows;
        try {
            auto call = allVaultsScope() ? api().vaultListItemsAll() : api().vaultListItems();
            rows = co_await call;
        } catch (const FfiError&) {
            const auto error = std::current_exception();
            if (!*alive)
                co_return;
            noteError(error, epoch);
            if (!ffi_support::isNotUnlocked(error))
                logFailure(QStringLiteral("FfiVaultService load failed: "), error);
            co_return;
        }
        if (!isActive(alive, epoch))
            co_return;
        // Overtaken by a newer list, which is the one to show.
        if (ticket <= _lastApplied)
            co_return;
        if (confirmations != _confirmations) {
            if (ticket != _loadsStarted)
                co_return;
            continue;
        }
        _lastApplied = ticket;
        applyRows(rows);
        co_return;
    }
}

void FfiVaultService::applyRows(const QList<ItemSummary>& rows) {
    QList<VaultItem> mapped;  // entries made anew, for the pinyin cache
    auto entryOf = [&](const ItemSummary& row) {
        VaultItem item = mapping::summaryToItem(row, _times);
        item.flags = flagsFor(row.id);
        if (hasCjk(item))
            mapped.push_back(item);
        return item;
    };
    bool changed = false;
    // Most reloads bring the same rows in the same order, one or two of them changed.
    bool sameOrder = rows.size() == _baseRows.size();
    QList<qsizetype> differing;
    for (qsizetype i = 0; sameOrder && i < rows.size(); ++i) {
        if (rows[i].id != _baseRows[i].id)
            sameOrder = false;
        else if (!(rows[i] == _baseRows[i]))
            differing.push_back(i);
    }
    if (sameOrder) {
        for (qsizetype i : differing)
            _base.replace(i, entryOf(rows[i]));
        changed = !differing.isEmpty();
    } else {
        ItemRows base;
        base.reserve(rows.size());
        // The first list after an unlock has nothing to take over.
        const QHash<QString, qsizetype>* known = _base.isEmpty() ? nullptr : &baseIndex();
        for (const ItemSummary& row : rows) {
            const auto it =
                known ? known->constFind(row.id) : QHash<QString, qsizetype>::const_iterator();
            if (known && it != known->constEnd() && _baseRows[*it] == row)
                base.append(_base.row(*it));
            else
                base.push_back(entryOf(row));
        }
        _base = std::move(base);
        // The table of places is made when it is first asked for, after the list is shown.
        _baseIndex.clear();
        _baseIndexBuilt = false;
        changed = true;
    }
    _baseRows = rows;
    // Confirmed changes without an answer of their own are in this load now.
    std::erase_if(_pending, [this](const std::shared_ptr<Pending>& p) {
        return p->shownUntilLoad && *p->shownUntilLoad <= _lastApplied;
    });
    // A scan that the list's listeners start covers this list.
    const std::optional<quint64> listIn =
        _scans ? std::optional<quint64>(_scans->mark()) : std::nullopt;
    publish();
    if (changed) {
        // The scan waits until the window has painted the list: its work on the core would
        // otherwise share the machine with that paint.
        const auto alive = _alive;
        const quint64 epoch = _lockEpoch;
        platform::afterPendingRepaints([this, alive, epoch, listIn] {
            if (isActive(alive, epoch))
                requestFacts(listIn);
        });
    }
    warmPinyin(mapped);
}

SecurityFlags FfiVaultService::flagsFor(const QString& id) const {
    // The first list after an unlock comes before any scan: nothing to look up for its rows.
    if (_facts == Facts{} && _pwned.isEmpty())
        return {};
    return SecurityFlags{.reused = _facts.reused.contains(id),
                         .weak = _facts.weak.contains(id),
                         .pwned = _pwned.contains(id),
                         .expiring = _facts.expiring.contains(id),
                         .expired = _facts.expired.contains(id),
                         .missingTotp = _facts.missingTotp.contains(id)};
}

void FfiVaultService::reflag() {
    for (qsizetype i = 0; i < _base.size(); ++i) {
        const SecurityFlags flags = flagsFor(_base.at(i).id);
        if (_base.at(i).flags == flags)
            continue;
        VaultItem flagged = _base.at(i);
        flagged.flags = flags;
        _base.replace(i, std::move(flagged));
    }
}

void FfiVaultService::publish() {
    ItemRows shown = _base;
    for (const auto& p : _pending)
        p->change(shown);
    setState(std::move(shown));
}

QHash<QString, qsizetype>& FfiVaultService::baseIndex() const {
    if (!_baseIndexBuilt) {
        _baseIndex.reserve(_base.size());
        // An id listed twice maps to its last place, as it always has.
        for (qsizetype i = 0; i < _base.size(); ++i)
            _baseIndex.insert(_base.at(i).id, i);
        _baseIndexBuilt = true;
    }
    return _baseIndex;
}

const VaultItem* FfiVaultService::baseEntry(const QString& id) const {
    const QHash<QString, qsizetype>& index = baseIndex();
    const auto it = index.constFind(id);
    return it == index.constEnd() ? nullptr : &_base.at(*it);
}

std::optional<VaultItem> FfiVaultService::stored(const QString& id) const {
    if (const VaultItem* entry = baseEntry(id))
        return *entry;
    return std::nullopt;
}

const VaultItem* FfiVaultService::shown(const QString& id) const {
    const ItemRows& list = state();
    // Shown entries keep the places of the core's list unless a removal is pending.
    const QHash<QString, qsizetype>& index = baseIndex();
    if (const auto it = index.constFind(id);
        it != index.constEnd() && *it < list.size() && list.at(*it).id == id) {
        return &list.at(*it);
    }
    for (const VaultItem& i : list) {
        if (i.id == id)
            return &i;
    }
    return nullptr;
}

std::optional<QString> FfiVaultService::vaultOf(const QString& id) const {
    const VaultItem* entry = shown(id);
    return entry ? entry->vaultId : std::nullopt;
}

uint32_t FfiVaultService::baseVersion(const QString& id) const {
    if (const VaultItem* entry = baseEntry(id))
        return static_cast<uint32_t>(entry->version);
    const VaultItem* entry = shown(id);
    return entry ? static_cast<uint32_t>(entry->version) : 0;
}

// The pinyin of Chinese titles is what the filter matches against on every keystroke; it is
// worked out once per title after the list is on screen.
void FfiVaultService::warmPinyin(const QList<VaultItem>& items) const {
    if (items.isEmpty())
        return;
    const auto alive = _alive;
    const quint64 epoch = _lockEpoch;
    platform::afterPendingRepaints([this, alive, epoch, items] {
        if (!isActive(alive, epoch))
            return;
        for (const VaultItem& i : items)
            (void)pinyinSearchText(i.title + u' ' + i.subtitle.value_or(QString()));
    });
}

void FfiVaultService::clearOnLock() {
    ++_lockEpoch;
    _base.clear();
    _baseRows.clear();
    _baseIndex.clear();
    _baseIndexBuilt = true;
    _pending.clear();
    _facts = {};
    _covered.clear();
    _pwned.clear();
    _factsRunning = false;
    _factsAgain = false;
    if (_factsTimer)
        _factsTimer->stop();
    clearPinyinCache();
    setState({});
}

QCoro::Task<QList<VaultItem>> FfiVaultService::listAllVaultItems() {
    auto call = api().vaultListItemsAll();
    const QList<ItemSummary> rows = co_await call;
    QList<VaultItem> items;
    items.reserve(rows.size());
    for (const ItemSummary& row : rows)
        items.push_back(mapping::summaryToItem(row, _times));
    co_return items;
}

QCoro::Task<QList<VaultItem>> FfiVaultService::listAllVaultReminders() {
    auto call = _bridge.callHandler().call<bridge::ItemReminderRows>(
        bridge::fn::vault::listItemsAll, bridge::ItemFilter{});
    const bridge::ItemReminderRows found = co_await call;
    QList<VaultItem> items;
    items.reserve(found.rows.size());
    for (const bridge::ItemReminderRow& row : found.rows) {
        const QDateTime due = _times.at(row.reminderDueAt);
        std::optional<int> leadDays;
        if (row.reminderLeadDays)
            leadDays = static_cast<int>(*row.reminderLeadDays);
        // The times not read are the due time: a default item would ask the clock.
        items.push_back(VaultItem{.id = row.id,
                                  .reminderDueAt = due,
                                  .reminderLeadDays = leadDays,
                                  .createdAt = due,
                                  .updatedAt = due,
                                  .deletedAt = _times.at(row.deletedAt),
                                  .vaultId = row.vaultId});
    }
    co_return items;
}

QCoro::Task<void> FfiVaultService::setListScope() {
    setAllVaultsScope(false);
    _facts = {};
    _covered.clear();
    co_await load();
}

// ---- derived facts

void FfiVaultService::requestFacts(std::optional<quint64> joinAfter) {
    // The core's scan covers the active vault, which is the whole list only in that scope.
    if (allVaultsScope() || _base.isEmpty())
        return;
    if (_covered.isEmpty()) {
        startFacts(joinAfter);
        return;
    }
    // After a change: one scan for a burst of them, unless the watchtower's own rescan (due
    // sooner after every change) brings the facts first.
    if (!_factsTimer)
        _factsTimer =
            clock()->createTimer(platform::Timer::Kind::singleShot, [this] { startFacts(); });
    _factsTimer->start(kFactsDelay);
}

void FfiVaultService::startFacts(std::optional<quint64> joinAfter) {
    if (_factsRunning) {
        _factsAgain = true;
        return;
    }
    _factsRunning = true;
    _factsJoinAfter = joinAfter;
    ffi_support::detach(scanFacts(), QStringLiteral("FfiVaultService facts scan failed: "));
}

QCoro::Task<void> FfiVaultService::scanFacts() {
    const auto alive = _alive;
    const quint64 epoch = _lockEpoch;
    const auto scans = _scans;
    std::optional<quint64> joinAfter = std::exchange(_factsJoinAfter, std::nullopt);
    do {
        _factsAgain = false;
        // The items the scan covers are those of the list as it is now; their ids are taken
        // once the scan is asked for, while the core works (the first one beside the list's
        // first paint).
        const ItemRows scanned = _base;
        std::optional<WatchtowerReport> report;
        try {
            const int32_t tz = FfiWatchtowerService::tzOffsetMinutes(now());
            // Only the first pass may join: a pass asked for again wants a scan of its own.
            auto call = scans ? scans->scan(tz, std::exchange(joinAfter, std::nullopt))
                              : api().watchtowerWatchtowerScan(false, tz);
            report = FfiWatchtowerService::toReport(co_await call);
        } catch (...) {
            // The facts stay as they were; a lock is reported by the list's own calls.
            const auto error = std::current_exception();
            if (*alive && !ffi_support::isNotUnlocked(error))
                logFailure(QStringLiteral("FfiVaultService facts scan failed: "), error);
        }
        if (!isActive(alive, epoch))
            co_return;
        if (report) {
            QSet<QString> covered;
            covered.reserve(scanned.size());
            for (const VaultItem& i : scanned) {
                if (i.isLive())
                    covered.insert(i.id);
            }
            const WatchtowerFlagSets sets = WatchtowerController::flagSetsOf(*report);
            Facts facts{sets.weak, sets.reused, sets.expiring, sets.expired, sets.missingTotp};
            if (facts != _facts || covered != _covered) {
                _facts = std::move(facts);
                _covered = std::move(covered);
                reflag();
                publish();
            }
        }
    } while (_factsAgain);
    _factsRunning = false;
}

void FfiVaultService::setWatchtowerFlags(const WatchtowerFlagSets& sets) {
    // The watchtower's report is a scan of the same items (with the breach check): the latest
    // scan's facts are the ones shown, and only it knows what is breached.
    if (_factsTimer)
        _factsTimer->stop();
    _facts = Facts{sets.weak, sets.reused, sets.expiring, sets.expired, sets.missingTotp};
    _pwned = sets.pwned;
    _covered.clear();
    for (const VaultItem& i : _base) {
        if (i.isLive())
            _covered.insert(i.id);
    }
    reflag();
    publish();
}

bool FfiVaultService::hasNoTwoFactor(const VaultItem& i) const {
    if (!i.isLive() || i.watchtowerIgnored || !i.twoFactorSupported)
        return false;
    if (i.kind != ItemKind::login && i.kind != ItemKind::emailAccount)
        return false;
    if (i.totp && !i.totp->trimmed().isEmpty())
        return false;
    return i.flags.missingTotp;
}

// ---- writes

QCoro::Task<std::optional<ItemSummary>> FfiVaultService::write(
    QString id, QString operation, Change change, Send send, std::optional<uint32_t> callerVersion,
    Fold fold) {
    const auto alive = _alive;
    const quint64 epoch = _lockEpoch;
    // A caller that saw the stored version follows the writes of the item still under way.
    const bool follows = !callerVersion || *callerVersion == baseVersion(id);
    auto pending = std::make_shared<Pending>(Pending{id, std::move(change), std::nullopt});
    _pending.push_back(pending);
    publish();

    // Counted from here, not from the send: a write waiting for its turn is not done either.
    ++_writesInFlight;
    auto slot = _queue->enter(id);
    WriteTurn turn{slot, &slot->granted, &slot->waiting};
    co_await turn;
    if (!*alive)
        co_return std::nullopt;

    const uint32_t version =
        follows ? _queue->nextVersion(id).value_or(baseVersion(id)) : *callerVersion;
    std::optional<ItemSummary> answer;
    std::exception_ptr failure;
    try {
        auto call = send(version);
        answer = co_await call;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return std::nullopt;
    --_writesInFlight;
    const bool current = epoch == _lockEpoch;

    if (failure) {
        std::erase(_pending, pending);
        _queue->leave(id, std::nullopt);
        if (current)
            publish();
        noteError(failure, epoch);
        reportFailure(id, operation, failure);
        // A locked vault has emptied the list: there is nothing to read back.
        if (!ffi_support::isNotUnlocked(failure))
            startLoad();
        std::rethrow_exception(failure);
    }

    ++_confirmations;
    if (current) {
        if (answer) {
            std::erase(_pending, pending);
            foldSummary(*answer);
        } else if (fold) {
            std::erase(_pending, pending);
            fold();
        } else {
            pending->shownUntilLoad = _loadsStarted + 1;
        }
        publish();
    }
    _queue->leave(id, answer ? std::optional<uint32_t>(answer->version) : std::nullopt);
    try {
        if (_callbacks.afterMutation)
            _callbacks.afterMutation();
    } catch (...) {
        logFailure(QStringLiteral("vault mutation failed: "), std::current_exception());
    }
    // The core's answer is the stored item, or the write's own change is what it stored: the
    // list needs reading again only for a write that can say neither.
    if (answer || fold)
        requestFacts();
    else
        startLoad();
    co_return answer;
}

void FfiVaultService::fireAndForget(const QString& id, const QString& operation, Change change,
                                    Send send, Fold fold) {
    auto task = [](FfiVaultService* self, std::shared_ptr<bool> alive, QString id, QString op,
                   Change change, Send send, Fold fold) -> QCoro::Task<void> {
        try {
            auto w = self->write(id, op, std::move(change), std::move(send), std::nullopt,
                                 std::move(fold));
            co_await w;
        } catch (...) {
            // Rolled back and reported by write; the log names the failure once.
            if (*alive)
                logFailure(QStringLiteral("vault mutation failed: "), std::current_exception());
        }
    };
    (void)task(this, _alive, id, operation, std::move(change), std::move(send), std::move(fold));
}

void FfiVaultService::foldSummary(const ItemSummary& summary) {
    VaultItem item = mapping::summaryToItem(summary, _times);
    item.flags = flagsFor(summary.id);
    QHash<QString, qsizetype>& index = baseIndex();
    const auto it = index.constFind(summary.id);
    if (it != index.constEnd()) {
        _base.replace(*it, std::move(item));
        _baseRows[*it] = summary;
    } else {
        index.insert(summary.id, _base.size());
        _base.push_back(std::move(item));
        _baseRows.push_back(summary);
    }
}

void FfiVaultService::foldTrashed(const QString& id, std::optional<QDateTime> deletedAt) {
    const QHash<QString, qsizetype>& index = baseIndex();
    const auto it = index.constFind(id);
    if (it == index.constEnd())
        return;
    _base.replace(*it, deletedAt ? _base.at(*it).copyWith({.deletedAt = *deletedAt})
                                 : _base.at(*it).copyWith({.deletedAt = kClear}));
    _baseRows[*it].deletedAt =
        deletedAt ? std::optional<qint64>(mapping::msOf(*deletedAt)) : std::nullopt;
}

void FfiVaultService::dropFromBase(const QString& id) {
    QHash<QString, qsizetype>& index = baseIndex();
    const auto it = index.constFind(id);
    if (it == index.constEnd())
        return;
    const qsizetype at = *it;
    _base.removeAt(at);
    _baseRows.removeAt(at);
    index.erase(it);
    // The entries after it moved up by one.
    for (qsizetype i = at; i < _base.size(); ++i)
        index[_base.at(i).id] = i;
}

QCoro::Task<void> FfiVaultService::reloadOne(QString id, std::optional<QString> vault) {
    const auto alive = _alive;
    const quint64 epoch = _lockEpoch;
    std::optional<ItemSummary> summary;
    std::exception_ptr failure;
    try {
        auto call = api().vaultGetItem(id, vault);
        summary = (co_await call).summary;
    } catch (const FfiError&) {
        failure = std::current_exception();
    }
    if (!*alive)
        co_return;
    if (failure)
        noteError(failure, epoch);
    if (!isActive(alive, epoch))
        co_return;
    if (!summary) {
        // Gone, or not readable: the whole list says what the core holds.
        co_await load();
        co_return;
    }
    ++_confirmations;
    foldSummary(*summary);
    publish();
}

void FfiVaultService::noteError(const std::exception_ptr& error, std::optional<quint64> since) {
    if (!ffi_support::isNotUnlocked(error))
        return;
    // A call begun before the lock was noted meets the same lock: it is not news.
    if (since && *since != _lockEpoch)
        return;
    if (_callbacks.isAdopting && _callbacks.isAdopting())
        return;
    clearOnLock();
    if (_callbacks.onLocked)
        _callbacks.onLocked();
}

void FfiVaultService::reportFailure(const QString& id, const QString& operation,
                                    const std::exception_ptr& error) {
    static quint64 serial = 0;
    if (_callbacks.onWriteFailed)
        _callbacks.onWriteFailed(VaultWriteFailure{id, operation, textOf(error), ++serial});
}

namespace {

// Replaces every entry with the id by fn(entry).
std::function<void(ItemRows&)> changeEntry(QString id,
                                           std::function<VaultItem(const VaultItem&)> fn) {
    return [id = std::move(id), fn = std::move(fn)](ItemRows& list) { list.update(id, fn); };
}

}  // namespace

VaultItem FfiVaultService::create(VaultItem item) {
    const QString id = item.id;
    fireAndForget(
        id, QStringLiteral("create"), [item](ItemRows& list) { list.push_back(item); },
        [this, item](uint32_t) -> QCoro::Task<std::optional<ItemSummary>> {
            auto call = api().vaultCreateItem(mapping::itemToInput(item), item.vaultId);
            co_return co_await call;
        });
    return item;
}

QCoro::Task<QString> FfiVaultService::createAndWait(VaultItem item) {
    const QString id = item.id;
    try {
        auto w = write(
            id, QStringLiteral("createAndWait"), [item](ItemRows& list) { list.push_back(item); },
            [this, item](uint32_t) -> QCoro::Task<std::optional<ItemSummary>> {
                auto call = api().vaultCreateItem(mapping::itemToInput(item), item.vaultId);
                co_return co_await call;
            });
        const std::optional<ItemSummary> created = co_await w;
        co_return created ? created->id : id;
    } catch (...) {
        logFailure(QStringLiteral("vault create failed: "), std::current_exception());
        throw;
    }
}

// Not shown one by one: thousands of entries published one at a time would rebuild every list
// that watches the service as many times. Each item is confirmed by the core before the next is
// sent (the core writes one at a time anyway); the list is read once at the end.
QCoro::Task<QList<CreatedItem>> FfiVaultService::createMany(QList<VaultItem> items,
                                                            std::function<void(int)> onStored) {
    const auto alive = _alive;
    const quint64 epoch = _lockEpoch;
    QList<CreatedItem> out;
    out.reserve(items.size());
    bool stored = false;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const VaultItem& item = items[i];
        std::exception_ptr failure;
        std::optional<ItemSummary> answer;
        try {
            auto call = api().vaultCreateItem(mapping::itemToInput(item), item.vaultId);
            answer = co_await call;
        } catch (...) {
            failure = std::current_exception();
        }
        if (!isActive(alive, epoch))
            throw StateError(QStringLiteral("createMany: the vault was locked"));
        if (failure) {
            noteError(failure, epoch);
            if (ffi_support::isNotUnlocked(failure))
                std::rethrow_exception(failure);
            out.push_back({item.id, textOf(failure)});
        } else {
            stored = true;
            out.push_back({answer ? answer->id : item.id, std::nullopt});
        }
        if (onStored)
            onStored(int(i + 1));
    }
    if (stored) {
        ++_confirmations;
        co_await load();
        if (*alive && _callbacks.afterMutation) {
            try {
                _callbacks.afterMutation();
            } catch (...) {
                logFailure(QStringLiteral("vault mutation failed: "), std::current_exception());
            }
        }
    }
    co_return out;
}

QCoro::Task<VaultItem> FfiVaultService::updateAndWait(VaultItem item) {
    const QString id = item.id;
    const std::optional<QString> vault = vaultOf(id);
    if (!shown(id))
        throw StateError(QStringLiteral("update: no item with id ") + id);
    // Shown with the next version at once; the core gets the version the edit started from.
    VaultItem local = item.copyWith({.updatedAt = now(), .version = item.version + 1});
    try {
        auto w = write(
            id, QStringLiteral("updateAndWait"),
            changeEntry(id, [local](const VaultItem&) { return local; }),
            [this, id, item, vault](uint32_t version) -> QCoro::Task<std::optional<ItemSummary>> {
                bridge::ItemInput input = mapping::itemToInput(item);
                // Writes of this service landed after the edit began (the favourite toggled in
                // the list, say): the edit does not carry that value, the stored item does.
                if (version != static_cast<uint32_t>(item.version)) {
                    if (const VaultItem* stored = baseEntry(id))
                        input.favorite = stored->favorite;
                }
                auto call = api().vaultUpdateItem(id, version, input, vault);
                co_return co_await call;
            },
            static_cast<uint32_t>(item.version));
        co_await w;
    } catch (...) {
        logFailure(QStringLiteral("vault update failed: "), std::current_exception());
        throw;
    }
    co_return get(id).value_or(local);
}

void FfiVaultService::deleteItem(const QString& id) {
    const QDateTime t = now();
    const auto vault = vaultOf(id);
    fireAndForget(
        id, QStringLiteral("delete"),
        changeEntry(id, [t](const VaultItem& i) { return i.copyWith({.deletedAt = t}); }),
        [this, id, vault](uint32_t) -> QCoro::Task<std::optional<ItemSummary>> {
            auto call = api().vaultDeleteItem(id, vault);
            co_await call;
            co_return std::nullopt;
        },
        [this, id, t] { foldTrashed(id, t); });
}

void FfiVaultService::restore(const QString& id) {
    const auto vault = vaultOf(id);
    fireAndForget(
        id, QStringLiteral("restore"),
        changeEntry(id, [](const VaultItem& i) { return i.copyWith({.deletedAt = kClear}); }),
        [this, id, vault](uint32_t) -> QCoro::Task<std::optional<ItemSummary>> {
            auto call = api().vaultRestoreItem(id, vault);
            co_await call;
            co_return std::nullopt;
        },
        [this, id] { foldTrashed(id, std::nullopt); });
}

void FfiVaultService::permanentlyDelete(const QString& id) {
    // The vault of the entry as it was before it went from the list.
    const auto vault = vaultOf(id);
    fireAndForget(
        id, QStringLiteral("permanentlyDelete"),
        [id](ItemRows& list) { list.removeIf([&](const VaultItem& i) { return i.id == id; }); },
        [this, id, vault](uint32_t) -> QCoro::Task<std::optional<ItemSummary>> {
            auto call = api().vaultPermanentlyDeleteItem(id, vault);
            co_await call;
            co_return std::nullopt;
        },
        [this, id] { dropFromBase(id); });
}

void FfiVaultService::toggleFavorite(const QString& id) {
    const VaultItem* entry = shown(id);
    if (!entry)
        return;
    const bool favorite = !entry->favorite;
    const auto vault = entry->vaultId;
    fireAndForget(
        id, QStringLiteral("toggleFavorite"),
        changeEntry(id,
                    [favorite](const VaultItem& i) { return i.copyWith({.favorite = favorite}); }),
        [this, id, favorite, vault](uint32_t version) -> QCoro::Task<std::optional<ItemSummary>> {
            auto call = api().vaultSetFavorite(id, favorite, version, vault);
            co_return co_await call;
        });
}

void FfiVaultService::setArchived(const QString& id, bool archived) {
    const VaultItem* entry = shown(id);
    if (!entry)
        return;
    const QDateTime t = now();
    const auto vault = entry->vaultId;
    fireAndForget(
        id, QStringLiteral("setArchived"),
        changeEntry(id,
                    [archived, t](const VaultItem& i) {
                        return archived ? i.copyWith({.archivedAt = t})
                                        : i.copyWith({.archivedAt = kClear});
                    }),
        [this, id, archived, vault](uint32_t version) -> QCoro::Task<std::optional<ItemSummary>> {
            auto call = api().vaultSetArchived(id, archived, version, vault);
            co_return co_await call;
        });
}

void FfiVaultService::setAiAccess(const QString& id, AiAccess access) {
    const VaultItem* entry = shown(id);
    if (!entry)
        return;
    fireAndForget(id, QStringLiteral("setAiAccess"), aiAccessChange(id, access),
                  aiAccessSend(id, access, entry->vaultId));
}

QCoro::Task<void> FfiVaultService::setAiAccessAndWait(QString id, AiAccess access) {
    const VaultItem* entry = shown(id);
    if (!entry)
        co_return;
    auto w = write(id, QStringLiteral("setAiAccess"), aiAccessChange(id, access),
                   aiAccessSend(id, access, entry->vaultId), std::nullopt, {});
    co_await w;
}

FfiVaultService::Change FfiVaultService::aiAccessChange(const QString& id, AiAccess access) {
    const bool readable = aiReadableFor(access);
    const bool useOnly = aiUseOnlyFor(access);
    return changeEntry(id, [readable, useOnly](const VaultItem& i) {
        return i.copyWith({.aiReadable = readable, .aiUseOnly = useOnly});
    });
}

FfiVaultService::Send FfiVaultService::aiAccessSend(const QString& id, AiAccess access,
                                                    std::optional<QString> vault) {
    const bool readable = aiReadableFor(access);
    const bool useOnly = aiUseOnlyFor(access);
    return [this, id, readable, useOnly,
            vault](uint32_t version) -> QCoro::Task<std::optional<ItemSummary>> {
        auto call = api().vaultSetAiAccess(id, readable, useOnly, version, vault);
        co_return co_await call;
    };
}

void FfiVaultService::setWatchtowerIgnored(const QString& id, bool ignored) {
    const VaultItem* entry = shown(id);
    if (!entry)
        return;
    const auto vault = entry->vaultId;
    fireAndForget(
        id, QStringLiteral("setWatchtowerIgnored"),
        changeEntry(
            id,
            [ignored](const VaultItem& i) { return i.copyWith({.watchtowerIgnored = ignored}); }),
        [this, id, ignored, vault](uint32_t version) -> QCoro::Task<std::optional<ItemSummary>> {
            auto call = api().vaultSetWatchtowerIgnored(id, ignored, version, vault);
            co_return co_await call;
        });
}

void FfiVaultService::setReminder(const QString& id, std::optional<ItemReminder> reminder) {
    const VaultItem* entry = shown(id);
    if (!entry)
        return;
    const QDateTime t = now();
    const auto vault = entry->vaultId;
    // The entry carries only the due time and lead days; the rule comes with the next detail.
    auto local = [reminder, t](const VaultItem& i) {
        if (!reminder)
            return i.copyWith({.clearReminder = true});
        std::optional<QDateTime> due;
        if (reminder->anchor && !reminder->anchor->nextAt)
            due = reminder->anchor->firstOn(t);
        else
            due = reminder->nextDueAt();
        return i.copyWith(
            {.reminderDueAt = due, .reminderLeadDays = reminder->effectiveLeadDays()});
    };
    std::optional<bridge::ReminderDto> dto;
    if (reminder)
        dto = mapping::reminderToDto(*reminder);
    fireAndForget(
        id, QStringLiteral("setReminder"), changeEntry(id, local),
        [this, id, dto, vault](uint32_t version) -> QCoro::Task<std::optional<ItemSummary>> {
            auto call = api().vaultSetReminder(id, dto, version, vault);
            co_return co_await call;
        });
}

void FfiVaultService::markReminderDone(const QString& id) {
    const VaultItem* entry = shown(id);
    if (!entry)
        return;
    const auto vault = entry->vaultId;
    fireAndForget(
        id, QStringLiteral("markReminderDone"), [](ItemRows&) {},
        [this, id, vault](uint32_t version) -> QCoro::Task<std::optional<ItemSummary>> {
            auto call = api().vaultMarkReminderDone(id, version, vault);
            co_return co_await call;
        });
}

QCoro::Task<void> FfiVaultService::recordUse(QString id) {
    const auto alive = _alive;
    if (!shown(id))
        co_return;
    const QDateTime t = now();
    const auto vault = vaultOf(id);
    // The core keeps the item's version: the use is folded in without a reload.
    if (const auto it = baseIndex().constFind(id); it != baseIndex().constEnd()) {
        VaultItem used = _base.at(*it);
        used.lastUsedAt = t;
        _base.replace(*it, std::move(used));
        if (_baseRows[*it].lastUsedAt)
            _baseRows[*it].lastUsedAt = mapping::msOf(t);
    }
    publish();
    try {
        auto call = api().vaultRecordItemUse(id, vault);
        co_await call;
    } catch (...) {
        if (*alive)
            noteError(std::current_exception());
    }
}

QCoro::Task<void> FfiVaultService::moveItem(QString id, QString targetVaultId) {
    const auto alive = _alive;
    const quint64 epoch = _lockEpoch;
    QString movedId;
    try {
        auto call = api().vaultMoveItem(id, vaultOf(id), targetVaultId);
        movedId = co_await call;
    } catch (const FfiError&) {
        if (*alive)
            noteError(std::current_exception(), epoch);
        throw;
    }
    if (!isActive(alive, epoch))
        co_return;
    // The item left this vault's list; the list of every vault shows it under its new vault.
    ++_confirmations;
    dropFromBase(id);
    publish();
    requestFacts();
    if (allVaultsScope()) {
        // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
        const QString reloaded = movedId.isEmpty() ? id : movedId;
        const std::optional<QString> target = targetVaultId;
        co_await reloadOne(reloaded, target);
    }
}

// ---- reads

QCoro::Task<std::optional<VaultItem>> FfiVaultService::fetchDetail(QString id) {
    const auto alive = _alive;
    const quint64 epoch = _lockEpoch;
    try {
        auto call = api().vaultGetItem(id, vaultOf(id));
        const bridge::ItemDetail detail = co_await call;
        if (!isActive(alive, epoch))
            co_return std::nullopt;
        VaultItem item = mapping::detailToItem(detail, _times);
        // What the list knows of the item beyond its content.
        item.vaultId = detail.summary.vaultId;
        item.twoFactorSupported = detail.summary.supportsTwoFactor;
        if (const VaultItem* entry = shown(id))
            item.flags = entry->flags;
        co_return item;
    } catch (const FfiError&) {
        const auto error = std::current_exception();
        if (*alive)
            noteError(error, epoch);
        if (!ffi_support::isNotUnlocked(error))
            logFailure(QStringLiteral("FfiVaultService fetchDetail failed: "), error);
        co_return std::nullopt;
    }
}

QCoro::Task<QList<ItemHistoryEntry>> FfiVaultService::listHistory(QString id) {
    QList<ItemHistoryEntry> out;
    try {
        auto call = api().vaultListItemHistory(id, vaultOf(id));
        const auto rows = co_await call;
        for (const auto& r : rows)
            out.push_back({static_cast<int>(r.version), _times.at(r.changedAt), r.alt});
    } catch (const FfiError&) {
        logFailure(QStringLiteral("FfiVaultService listHistory failed: "),
                   std::current_exception());
        co_return {};
    }
    co_return out;
}

QCoro::Task<std::optional<VaultItem>> FfiVaultService::getHistoryDetail(
    QString id, int version, std::optional<QString> alt) {
    try {
        auto call = api().vaultGetItemHistory(id, static_cast<uint32_t>(version), alt, vaultOf(id));
        const bridge::ItemDetail detail = co_await call;
        co_return mapping::detailToItem(detail, _times);
    } catch (const FfiError&) {
        logFailure(QStringLiteral("FfiVaultService getHistoryDetail failed: "),
                   std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<VaultItem> FfiVaultService::restoreVersion(QString id, int version,
                                                       std::optional<QString> alt) {
    const auto alive = _alive;
    auto call = api().vaultRestoreItemVersion(id, static_cast<uint32_t>(version), alt, vaultOf(id));
    const ItemSummary summary = co_await call;
    if (!*alive)
        co_return mapping::summaryToItem(summary, _times);
    ++_confirmations;
    foldSummary(summary);
    publish();
    requestFacts();
    co_return get(id).value_or(mapping::summaryToItem(summary, _times));
}

QCoro::Task<AttachmentMeta> FfiVaultService::addAttachment(QString id, QByteArray bytes,
                                                           QString fileName, QString mimeType) {
    const auto alive = _alive;
    auto call = api().vaultAddAttachment(id, fileName, mimeType, bytes, vaultOf(id));
    const bridge::AttachmentDto a = co_await call;
    if (*alive) {
        const std::optional<QString> vault = vaultOf(id);  // named: see moveItem()
        co_await reloadOne(id, vault);
    }
    co_return AttachmentMeta{a.id, a.fileName, a.mimeType, a.size};
}

QCoro::Task<void> FfiVaultService::removeAttachment(QString id, QString attachmentId) {
    const auto alive = _alive;
    auto call = api().vaultRemoveAttachment(id, attachmentId, vaultOf(id));
    co_await call;
    if (*alive) {
        const std::optional<QString> vault = vaultOf(id);  // named: see moveItem()
        co_await reloadOne(id, vault);
    }
}

QCoro::Task<QByteArray> FfiVaultService::readAttachment(QString id, QString attachmentId) {
    auto call = api().vaultReadAttachment(id, attachmentId, vaultOf(id));
    QByteArray bytes = co_await call;
    co_return bytes;
}

QCoro::Task<QString> FfiVaultService::exportEncryptedBundle(QString password) {
    auto call = api().vaultExportEncryptedBundle(password);
    QString bundle = co_await call;
    co_return bundle;
}

QCoro::Task<int> FfiVaultService::importEncryptedBundle(QString bundle, QString password) {
    const auto alive = _alive;
    auto call = api().vaultImportEncryptedBundle(bundle, password);
    const uint32_t imported = co_await call;
    // One reload for the whole bundle.
    if (*alive)
        co_await load();
    co_return static_cast<int>(imported);
}

QCoro::Task<QSet<QString>> FfiVaultService::searchDeepIds(QString query) {
    const auto alive = _alive;
    const QString q = query.trimmed();
    if (q.isEmpty())
        co_return {};
    QSet<QString> ids;
    try {
        auto call =
            allVaultsScope() ? api().vaultSearchItemsDeepAll(q) : api().vaultSearchItemsDeep(q);
        const auto rows = co_await call;
        for (const auto& r : rows)
            ids.insert(r.id);
    } catch (const FfiError&) {
        if (*alive)
            noteError(std::current_exception());
        co_return {};
    }
    co_return ids;
}

QCoro::Task<std::optional<ResolvedStage>> FfiVaultService::resolveProjectStage(QString id,
                                                                               QString stage) {
    const auto alive = _alive;
    try {
        auto call = api().vaultResolveProjectStage(id, stage, vaultOf(id));
        const bridge::ResolvedStageDto dto = co_await call;
        ResolvedStage out{dto.stage, {}, {}};
        for (const auto& v : dto.variables)
            out.variables.push_back(
                {v.key, v.secret, v.description, v.value, v.error, v.alsoSetIn});
        for (const auto& l : dto.links)
            out.links.push_back({l.itemId, l.label, l.title, l.kind});
        co_return out;
    } catch (...) {
        if (*alive)
            noteError(std::current_exception());
        co_return std::nullopt;
    }
}

QCoro::Task<QList<AiAccessEntry>> FfiVaultService::aiAccessLog() {
    const auto alive = _alive;
    QList<AiAccessEntry> out;
    try {
        auto call = api().aiAccessAiAccessList();
        const auto rows = co_await call;
        if (!*alive)
            co_return {};
        for (const auto& r : rows) {
            const VaultItem* item = shown(r.itemId);
            out.push_back({_times.at(r.at), r.itemId, item ? item->title : QString(), r.action,
                           r.client.isEmpty() ? std::nullopt : std::optional<QString>(r.client),
                           r.detail, r.field});
        }
    } catch (...) {
        if (*alive)
            noteError(std::current_exception());
        co_return {};
    }
    co_return out;
}

}  // namespace tessaro
