/*
 * Keeps vault items in memory and answers lists, counts and checks by scanning them. Writes copy
 * state(), alter the copy and publish it through setState; most single-item edits share change()
 * for this. Each state change drops the cached set of reused-password ids, which isReused fills
 * again on demand. Counters and filtering lists go through predicate(), which calls the virtual
 * checks, so a subclass that overrides a check alters the counts too. Single history versions,
 * attachments and encrypted bundles are refused with the error built by ffiOnly.
 */
#include "app_core/services/vault_service.h"

#include <QHash>
#include <algorithm>
#include <vector>

#include "app_core/services/service_errors.h"

namespace tessaro {

namespace {

// Only builds the error; the caller throws it, which keeps the throw visible in each refusing
// method.
UnsupportedOperation ffiOnly(const char* operation) {
    return UnsupportedOperation(
        QString::fromLatin1(operation) +
        QStringLiteral(
            " is part of the FFI-only contract on VaultService. Subclass FfiVaultService "
            "(apps/tessaro/lib/src/services/) provides the real implementation; the mock backend "
            "deliberately does not."));
}

// The shared rule behind total(), favoriteCount() and kindCounts(), so those three agree on which
// items count.
bool liveAndCurrent(const VaultItem& i) {
    return i.isLive() && !i.isArchived();
}

}  // namespace

VaultService::VaultService(std::shared_ptr<platform::Clock> clock, bool allVaultsScope)
    : Notifier({}), _clock(std::move(clock)), _allVaultsScope(allVaultsScope) {}

// The cached ids describe the list they were computed from, so they must go with it. Dropping them
// costs nothing here; the next reusedPasswordIds() call does the work.
void VaultService::stateChanged(const ItemRows&, const ItemRows&) {
    _reusedIds.reset();
}

// The callers' lambdas capture locals by reference, so fn must run before this returns and must
// not be kept.
void VaultService::change(const QString& id, const std::function<VaultItem(const VaultItem&)>& fn) {
    ItemRows next = state();
    // An unknown id makes update answer false, and then nothing is published.
    if (next.update(id, fn))
        setState(std::move(next));
}

// ---- writes ----

VaultItem VaultService::create(VaultItem item) {
    ItemRows next = state();
    // The item is appended exactly as given: its id, version and times are the caller's to set,
    // unlike in update().
    next.push_back(item);
    setState(std::move(next));
    return item;
}

QCoro::Task<QString> VaultService::createAndWait(VaultItem item) {
    co_return create(std::move(item)).id;
}

// In memory nothing can be refused, so each entry carries its id and no error. onStored runs once,
// after the list is published: three items give a single onStored(3), an empty list gives
// onStored(0).
QCoro::Task<QList<CreatedItem>> VaultService::createMany(QList<VaultItem> items,
                                                         std::function<void(int)> onStored) {
    ItemRows next = state();
    QList<CreatedItem> out;
    out.reserve(items.size());
    for (const VaultItem& item : items) {
        next.push_back(item);
        out.push_back({item.id, std::nullopt});
    }
    setState(std::move(next));
    if (onStored)
        onStored(int(items.size()));
    co_return out;
}

VaultItem VaultService::update(VaultItem item) {
    ItemRows next = state();
    for (qsizetype i = 0; i < next.size(); ++i) {
        if (next.at(i).id != item.id)
            continue;
        // The count goes on from the stored row, not from the argument: with version 4 stored and
        // 9 passed in, the result is 5.
        const int version = next.at(i).version + 1;
        VaultItem stored = item;
        stored.updatedAt = now();
        stored.version = version;
        next.replace(i, stored);
        setState(std::move(next));
        return stored;
    }
    // Unlike change(), which ignores an unknown id, this has to fail because there is no stored
    // item to return. Through updateAndWait the error surfaces when the task is awaited.
    throw StateError(QStringLiteral("update: no item with id ") + item.id);
}

QCoro::Task<VaultItem> VaultService::updateAndWait(VaultItem item) {
    co_return update(std::move(item));
}

// The row stays in the list with a deletion time, which is what lets restore() bring it back.
// permanentlyDelete() removes the row itself.
void VaultService::deleteItem(const QString& id) {
    const QDateTime t = now();
    change(id, [&](const VaultItem& i) { return i.copyWith({.deletedAt = t}); });
}

void VaultService::restore(const QString& id) {
    // A field left out of copyWith keeps its value, so emptying the date takes an explicit kClear.
    change(id, [](const VaultItem& i) { return i.copyWith({.deletedAt = kClear}); });
}

void VaultService::permanentlyDelete(const QString& id) {
    ItemRows next = state();
    // The trash is not a precondition: a live item with this id is removed as well.
    next.removeIf([&](const VaultItem& i) { return i.id == id; });
    setState(std::move(next));
}

void VaultService::toggleFavorite(const QString& id) {
    // The new value comes from the stored row, so two calls in a row cancel out.
    change(id, [](const VaultItem& i) { return i.copyWith({.favorite = !i.favorite}); });
}

void VaultService::setArchived(const QString& id, bool archived) {
    const QDateTime t = now();
    change(id, [&](const VaultItem& i) {
        return archived ? i.copyWith({.archivedAt = t}) : i.copyWith({.archivedAt = kClear});
    });
}

void VaultService::setReminder(const QString& id, std::optional<ItemReminder> reminder) {
    change(id, [&](const VaultItem& i) {
        if (!reminder)
            return i.copyWith({.clearReminder = true});
        // A reminder without a next due time leaves the item's due time as it was.
        VaultItem n = i.copyWith({.reminderDueAt = reminder->nextDueAt(),
                                  .reminderLeadDays = reminder->effectiveLeadDays()});
        n.reminder = reminder;
        return n;
    });
}

void VaultService::markReminderDone(const QString&) {}  // the core records completions

// Replaces the whole flag set of every item, so the sets must come from a complete scan. An item
// flagged weak before and now found only in s.reused ends up reused and no longer weak; an id in
// none of the sets loses all its flags.
void VaultService::setWatchtowerFlags(const WatchtowerFlagSets& s) {
    ItemRows next = state();
    for (qsizetype n = 0; n < next.size(); ++n) {
        const VaultItem& i = next.at(n);
        const SecurityFlags flags{.reused = s.reused.contains(i.id),
                                  .weak = s.weak.contains(i.id),
                                  .pwned = s.pwned.contains(i.id),
                                  .expiring = s.expiring.contains(i.id),
                                  .expired = s.expired.contains(i.id),
                                  .missingTotp = s.missingTotp.contains(i.id)};
        if (i.flags == flags)
            continue;  // the row stays shared
        // The copy is made before replace because i refers to the very row being replaced.
        VaultItem changed = i;
        changed.flags = flags;
        next.replace(n, std::move(changed));
    }
    setState(std::move(next));
}

// The flags themselves stay on the item. The security checks below test watchtowerIgnored first,
// so turning it off again brings the findings back without a new scan.
void VaultService::setWatchtowerIgnored(const QString& id, bool ignored) {
    change(id, [&](const VaultItem& i) { return i.copyWith({.watchtowerIgnored = ignored}); });
}

void VaultService::setAiAccess(const QString& id, AiAccess access) {
    change(id, [&](const VaultItem& i) {
        // Both booleans derive from the same access value and change in one copy, so no published
        // list shows one without the other.
        return i.copyWith({.aiReadable = aiReadableFor(access), .aiUseOnly = aiUseOnlyFor(access)});
    });
}

// There is no store to wait for, so the task is complete once the list has changed.
QCoro::Task<void> VaultService::setAiAccessAndWait(QString id, AiAccess access) {
    setAiAccess(id, access);
    co_return;
}

QCoro::Task<void> VaultService::recordUse(QString id) {
    const QDateTime t = now();
    // Only lastUsedAt is handed over. The version and updatedAt are not, since a use is no edit
    // and list() sorts by updatedAt.
    change(id, [&](const VaultItem& i) { return i.copyWith({.lastUsedAt = t}); });
    co_return;
}

// Every caller binds the core-backed service before it can reach these two.
QCoro::Task<void> VaultService::moveItem(QString, QString) {
    co_return;
}
QCoro::Task<void> VaultService::refresh() {
    co_return;
}

// Only the flag changes here; the loaded rows stay as they are.
QCoro::Task<void> VaultService::setListScope() {
    _allVaultsScope = false;
    co_return;
}

// ---- reads ----

const VaultItem* VaultService::find(const QString& id) const {
    for (const auto& i : state()) {
        if (i.id == id)
            return &i;
    }
    return nullptr;
}

std::optional<VaultItem> VaultService::get(const QString& id) const {
    // Copied out, so the result outlives later changes to the list, which the pointer does not.
    if (const VaultItem* i = find(id))
        return *i;
    return std::nullopt;
}

namespace {

// One body for both public overloads; it needs only size() and operator[]. Update times 100, 300,
// 300 at positions 0, 1, 2 give (300,1), (300,2), (100,0).
template <class Items>
std::vector<std::pair<qint64, qsizetype>> newestFirstOf(const Items& items,
                                                        const VaultFilter& filter) {
    const auto matches = filter.matcher();
    std::vector<std::pair<qint64, qsizetype>> order;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (matches(items[i]))
            order.emplace_back(items[i].updatedAt.toMSecsSinceEpoch(), i);
    }
    // Only the times are compared, and the stable sort leaves items with equal times in list
    // order, so their order does not jump between calls.
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    return order;
}

}  // namespace

std::vector<std::pair<qint64, qsizetype>> newestFirst(const ItemRows& items,
                                                      const VaultFilter& filter) {
    return newestFirstOf(items, filter);
}
std::vector<std::pair<qint64, qsizetype>> newestFirst(const QList<VaultItem>& items,
                                                      const VaultFilter& filter) {
    return newestFirstOf(items, filter);
}

QList<VaultItem> VaultService::list(const VaultFilter& filter) const {
    const ItemRows& items = state();
    // The positions are valid only for this very list, so the state must not change before the
    // loop below has copied the items.
    const auto order = newestFirst(items, filter);
    QList<VaultItem> out;
    out.reserve(static_cast<qsizetype>(order.size()));
    for (const auto& [key, index] : order)
        out.push_back(items[index]);
    return out;
}

QMap<ItemKind, int> VaultService::kindCounts() const {
    QMap<ItemKind, int> counts;
    for (const auto& i : state()) {
        if (liveAndCurrent(i))
            ++counts[i.kind];
    }
    return counts;
}

// Answers what the list already holds, or nullopt for an unknown id.
QCoro::Task<std::optional<VaultItem>> VaultService::fetchDetail(QString id) {
    co_return get(id);
}
QCoro::Task<QList<ItemHistoryEntry>> VaultService::listHistory(QString) {
    co_return {};
}

QCoro::Task<std::optional<VaultItem>> VaultService::getHistoryDetail(QString, int,
                                                                     std::optional<QString>) {
    throw ffiOnly("getHistoryDetail");
    // Unreachable, but needed to make this a coroutine, so that the error travels in the task
    // instead of leaving the call. The same holds for the other refusing methods below.
    co_return std::nullopt;
}
QCoro::Task<VaultItem> VaultService::restoreVersion(QString, int, std::optional<QString>) {
    throw ffiOnly("restoreVersion");
    co_return VaultItem{};
}
QCoro::Task<AttachmentMeta> VaultService::addAttachment(QString, QByteArray, QString, QString) {
    throw ffiOnly("addAttachment");
    co_return AttachmentMeta{};
}
QCoro::Task<void> VaultService::removeAttachment(QString, QString) {
    throw ffiOnly("removeAttachment");
    co_return;
}
QCoro::Task<QByteArray> VaultService::readAttachment(QString, QString) {
    throw ffiOnly("readAttachment");
    co_return QByteArray();
}
QCoro::Task<QString> VaultService::exportEncryptedBundle(QString) {
    throw ffiOnly("exportEncryptedBundle");
    co_return QString();
}
QCoro::Task<int> VaultService::importEncryptedBundle(QString, QString) {
    throw ffiOnly("importEncryptedBundle");
    co_return 0;
}

// The lambda is not a coroutine itself: it starts the virtual member and returns its task. A
// running import therefore never reads captures from a lambda that may already be gone, and a
// subclass's override is the one that runs.
std::function<QCoro::Task<int>(QString, QString)> VaultService::importEncryptedBundleFn() {
    return [this](QString bundle, QString password) {
        return importEncryptedBundle(std::move(bundle), std::move(password));
    };
}

QCoro::Task<QSet<QString>> VaultService::searchDeepIds(QString) {
    co_return {};
}
QCoro::Task<std::optional<ResolvedStage>> VaultService::resolveProjectStage(QString, QString) {
    co_return std::nullopt;
}
QCoro::Task<QList<AiAccessEntry>> VaultService::aiAccessLog() {
    co_return {};
}

// ---- counters ----

int VaultService::countIf(const ItemPredicate& p) const {
    // Both state() calls must refer to the same list for the iterators to form a range. Every
    // counter scans the whole list on each call.
    return static_cast<int>(std::count_if(state().begin(), state().end(), p));
}

int VaultService::total() const {
    return countIf(liveAndCurrent);
}
int VaultService::favoriteCount() const {
    return countIf([](const VaultItem& i) { return i.favorite && liveAndCurrent(i); });
}
int VaultService::archivedCount() const {
    return countIf([](const VaultItem& i) { return i.isArchived() && i.isLive(); });
}
int VaultService::trashCount() const {
    return countIf([](const VaultItem& i) { return i.isInTrash(); });
}
int VaultService::passkeyCount() const {
    return countIf([](const VaultItem& i) { return i.isPasskey() && i.isLive(); });
}
int VaultService::aiReadableCount() const {
    return countIf(predicate(ItemCheck::aiReadable));
}
int VaultService::expiredCount() const {
    return countIf(predicate(ItemCheck::expired));
}
int VaultService::expiringCount() const {
    return countIf(predicate(ItemCheck::expiring));
}
int VaultService::noTwoFactorCount() const {
    return countIf(predicate(ItemCheck::noTwoFactor));
}
int VaultService::reusedCount() const {
    return countIf(predicate(ItemCheck::reused));
}
int VaultService::weakCount() const {
    return countIf(predicate(ItemCheck::weak));
}
int VaultService::pwnedCount() const {
    return countIf(predicate(ItemCheck::pwned));
}

// ---- predicates ----

bool VaultService::isAiReadable(const VaultItem& i) const {
    // Neither watchtowerIgnored nor the archive matters here, so archived items count as readable.
    return i.isLive() && i.aiReadable;
}

bool VaultService::isPwned(const VaultItem& i) const {
    return i.isLive() && !i.watchtowerIgnored && i.flags.pwned;
}

bool VaultService::isExpired(const VaultItem& i) const {
    return i.isLive() && !i.watchtowerIgnored && i.flags.expired;
}

bool VaultService::isExpiring(const VaultItem& i) const {
    return i.isLive() && !i.watchtowerIgnored && i.flags.expiring;
}

// The scan's flag or a short password suffices: 11 units are weak, 12 are not unless flagged. A
// character outside the basic plane counts as two units. An empty password is not weak by length.
bool VaultService::isWeak(const VaultItem& i) const {
    if (!i.isLive() || i.watchtowerIgnored)
        return false;
    // Lengths in UTF-16 code units.
    return i.flags.weak || (i.password && !i.password->isEmpty() && i.password->size() < 12);
}

bool VaultService::isReused(const VaultItem& i) const {
    if (!i.isLive() || i.watchtowerIgnored)
        return false;
    // The scan's flag is tried first, then the comparison within the loaded list. Testing the
    // password before the lookup avoids building the id set for items that have none.
    return i.flags.reused ||
           (i.password && !i.password->isEmpty() && reusedPasswordIds().contains(i.id));
}

// An empty secret counts as no secret. Other kinds are never reported, even when
// twoFactorSupported is set.
bool VaultService::hasNoTwoFactor(const VaultItem& i) const {
    return i.isLive() && !i.watchtowerIgnored && i.twoFactorSupported &&
           (i.kind == ItemKind::login || i.kind == ItemKind::emailAccount) &&
           (!i.totp || i.totp->isEmpty());
}

// Each lambda captures this and calls the virtual check when it is used, so it sees the list and
// overrides in force at that moment.
VaultService::ItemPredicate VaultService::predicate(ItemCheck check) const {
    switch (check) {
        case ItemCheck::aiReadable:
            return [this](const VaultItem& i) { return isAiReadable(i); };
        case ItemCheck::pwned:
            return [this](const VaultItem& i) { return isPwned(i); };
        case ItemCheck::expired:
            return [this](const VaultItem& i) { return isExpired(i); };
        case ItemCheck::expiring:
            return [this](const VaultItem& i) { return isExpiring(i); };
        case ItemCheck::weak:
            return [this](const VaultItem& i) { return isWeak(i); };
        case ItemCheck::reused:
            return [this](const VaultItem& i) { return isReused(i); };
        case ItemCheck::noTwoFactor:
            return [this](const VaultItem& i) { return hasNoTwoFactor(i); };
    }
    // Reached only for a value outside the enum. With no default label, compilers can warn when a
    // new ItemCheck lacks a case.
    return [](const VaultItem&) { return false; };
}

// The returned reference lasts until the next state change resets the cache. Archived and ignored
// items take part, so an ignored item can still make another one count as reused; items in the
// trash cannot.
const QSet<QString>& VaultService::reusedPasswordIds() const {
    if (_reusedIds)
        return *_reusedIds;
    QHash<QString, int> uses;
    for (const auto& i : state()) {
        if (i.isLive() && i.password && !i.password->isEmpty())
            ++uses[*i.password];
    }
    QSet<QString> ids;
    // A second pass is needed because the first item with a password is met before its repeat is
    // known. If A and B share one password and C has another, the counts are 2 and 1, and the set
    // is A and B.
    for (const auto& i : state()) {
        if (i.isLive() && i.password && !i.password->isEmpty() && uses.value(*i.password) > 1)
            ids.insert(i.id);
    }
    _reusedIds = std::move(ids);
    return *_reusedIds;
}

}  // namespace tessaro
