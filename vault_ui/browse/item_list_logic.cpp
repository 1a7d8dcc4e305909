/*
 * Turns the vault's rows into the rows a list shows: filtered, searched, sorted and split by
 * headers. ListIndex does this for a list queried repeatedly: setItems() takes the rows and drops
 * what was worked out for the old ones, apply() picks and orders them, and entries() puts headers
 * between the rows apply() returned. Its const methods fill shared caches on first use, so calls
 * on one index must not overlap across threads. The free functions group rows without an index,
 * and share the sort and ranking rules with it.
 */
#include "vault_ui/browse/item_list_logic.h"

#include <QTimeZone>
#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "app_core/models/pinyin.h"
#include "app_core/models/vault_filter.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/vault_service.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

// Used only while the user has chosen no sort mode; see effectiveSortMode().
ListSortMode defaultSortMode(SidebarSection section) {
    switch (section) {
        case SidebarSection::recent:
            return ListSortMode::lastUsed;
        case SidebarSection::expiring:
            return ListSortMode::updatedAt;
        default:
            return ListSortMode::title;
    }
}

ListSortMode effectiveSortMode(const ListQuery& query) {
    return query.sortMode.value_or(defaultSortMode(query.selection.section));
}

// A chosen sort mode turns ranking off even during a search, and a query of blanks is no search at
// all.
bool isRelevanceRanked(const ListQuery& query) {
    return !query.query.trimmed().isEmpty() && !query.sortMode.has_value();
}

namespace {

// Sections whose rule is a check by the vault service, asked in addition to the section's filter.
// For the others the filter alone decides.
std::optional<ItemCheck> sectionCheck(SidebarSection section) {
    switch (section) {
        case SidebarSection::pwned:
            return ItemCheck::pwned;
        case SidebarSection::weak:
            return ItemCheck::weak;
        case SidebarSection::reused:
            return ItemCheck::reused;
        case SidebarSection::noTwoFactor:
            return ItemCheck::noTwoFactor;
        case SidebarSection::expiring:
            return ItemCheck::expiring;
        case SidebarSection::aiReadable:
            return ItemCheck::aiReadable;
        default:
            return std::nullopt;
    }
}

// An item never used counts as used when it was last modified. Sorting and the "last used" headers
// both go through this value, so they cannot disagree.
qint64 lastUseMs(const VaultItem& item) {
    return (item.lastUsedAt ? *item.lastUsedAt : item.updatedAt).toMSecsSinceEpoch();
}

// One kept item with what its ranking compares.
struct Ranked {
    int index;
    double score;
    qint64 lastUse;
};

// Rows for `items` in their order, a header before each item whose key differs from the one
// before it.
template <class KeyOf>
QList<ListEntry> groupedRows(const QList<const VaultItem*>& items, KeyOf keyOf) {
    // Only neighbours are compared, so items must arrive sorted by the same key. Keys A, A, B give
    // header A, two items, header B, one item; A, B, A would give three headers.
    QList<ListEntry> rows;
    rows.reserve(items.size() + 30);
    QString previous;
    bool first = true;
    for (const VaultItem* item : items) {
        QString key = keyOf(item);
        // The flag is needed because the first key may itself be empty and would equal the initial
        // value.
        if (first || key != previous) {
            // An entry without an item is a header; an entry with an item has no header text.
            rows.append({key, nullptr});
            previous = std::move(key);
            first = false;
        }
        rows.append({QString(), item});
    }
    return rows;
}

}  // namespace

QList<const VaultItem*> applyListQuery(const ItemRows& items, const ListQuery& query,
                                       const VaultService& service, const UsageStatsService* usage,
                                       const QDateTime& now) {
    // The index shares the list's rows, so its pointers are into `items`.
    ListIndex index;
    index.setItems(items);
    // The index is gone on return, but the rows are shared with the caller's list, so the pointers
    // hold as long as that list keeps them.
    return index.apply(query, service, usage, now);
}

namespace {

// titleFirstLetter without a string made for every title: only a Chinese first character
// needs its pinyin.
char16_t firstLetter(const QString& title) {
    // Only the first character that is not a space decides: "  mail" gives M, "42" gives "#", and
    // a blank title falls through to "#" as well.
    for (QChar c : title) {
        if (c.isSpace())
            continue;
        const char16_t u = c.unicode();
        // Lower-case ASCII letters lie 32 above their capitals, so "m" (109) becomes "M" (77).
        if (u >= u'a' && u <= u'z')
            return char16_t(u - 32);
        if (u >= u'A' && u <= u'Z')
            return u;
        if (u < 0x4E00 || u > 0x9FFF)
            return u'#';
        return titleFirstLetter(title).at(0).unicode();
    }
    return u'#';
}

}  // namespace

void ListIndex::setItems(const ItemRows& items) {
    // The very same rows: everything worked out for them still holds.
    if (items.isSharedWith(_items))
        return;
    // A row that stays (the same row object) keeps the search text made for it.
    std::vector<SearchText> search(size_t(items.size()));
    if (!_search.empty()) {
        QHash<const VaultItem*, qsizetype> old;
        old.reserve(_items.size());
        for (qsizetype i = 0; i < _items.size(); ++i) {
            // Rows whose text was never prepared have nothing to hand over, so they stay out of
            // the table.
            if (_search[size_t(i)].built)
                old.insert(&_items.at(i), i);
        }
        for (qsizetype i = 0; i < items.size() && !old.isEmpty(); ++i) {
            // An equal address means the same row, because _items still holds the old rows here
            // and no new row can have taken their place in memory. This has to come before _items
            // is replaced.
            const auto it = old.constFind(&items.at(i));
            if (it != old.constEnd())
                search[size_t(i)] = std::move(_search[size_t(*it)]);
        }
    }
    _items = items;
    _search = std::move(search);
    // The hits and section marks are kept by position, and positions mean other rows now.
    // Narrowing from an old query would lose matches.
    _hitQuery.clear();
    _hits.clear();
    _inSectionKey.clear();
    _inSection.clear();
    _lastDeepOnly = 0;
    _letters.resize(size_t(_items.size()));
    _positions.clear();
    _rowsById.clear();
    // Without this, entries() could take positions of the old list for the new one.
    _lastShown.clear();
    _lastKept.clear();
    for (qsizetype i = 0; i < _items.size(); ++i)
        _letters[size_t(i)] = firstLetter(_items.at(i).title);
    // Must be emptied: times() and order() judge by size alone whether a cache is filled, so a new
    // list of equal length would keep the old times and order.
    for (auto& t : _times)
        t.clear();
    for (auto& o : _orders)
        o.clear();
}

const std::vector<char>& ListIndex::deepRows(const QSet<QString>& ids) const {
    // The rows are found from the ids (a few hundred look-ups) rather than each of the list's
    // ids looked for among them; the table of the rows by id is made once per list.
    if (_rowsById.isEmpty() && !_items.isEmpty()) {
        _rowsById.reserve(_items.size());
        for (qsizetype i = 0; i < _items.size(); ++i)
            _rowsById.insert(_items.at(i).id, i);
    }
    // One buffer serves every call, so the returned marks hold only until the next call. Ids that
    // are not in the list mark nothing.
    _deepRows.assign(size_t(_items.size()), 0);
    for (const QString& id : ids) {
        // Items of two vaults may share an id: each of them is marked.
        for (auto [it, end] = _rowsById.equal_range(id); it != end; ++it)
            _deepRows[size_t(*it)] = 1;
    }
    return _deepRows;
}

// Gives -1 for a pointer that is not a row of the current list. The table is made at the first
// call after setItems().
qsizetype ListIndex::indexOf(const VaultItem* item) const {
    if (_positions.isEmpty()) {
        _positions.reserve(_items.size());
        for (qsizetype i = 0; i < _items.size(); ++i)
            _positions.insert(&_items.at(i), i);
    }
    return _positions.value(item, -1);
}

// Milliseconds by position in the list, worked out once per mode, since converting local times
// costs zone look-ups. Title order has no times of its own and does not come here.
const std::vector<qint64>& ListIndex::times(ListSortMode mode) const {
    std::vector<qint64>& t = _times[int(mode)];
    if (t.size() == size_t(_items.size()))
        return t;
    t.resize(size_t(_items.size()));
    for (qsizetype i = 0; i < _items.size(); ++i) {
        const VaultItem& item = _items.at(i);
        t[size_t(i)] = mode == ListSortMode::createdAt   ? item.createdAt.toMSecsSinceEpoch()
                       : mode == ListSortMode::updatedAt ? item.updatedAt.toMSecsSinceEpoch()
                                                         : lastUseMs(item);
    }
    return t;
}

// Positions in sorted order, made once per mode and list. The sorts are stable, so equal rows keep
// the order of the list.
const std::vector<int>& ListIndex::order(ListSortMode mode) const {
    std::vector<int>& o = _orders[int(mode)];
    if (o.size() == size_t(_items.size()))
        return o;
    o.resize(size_t(_items.size()));
    for (size_t i = 0; i < o.size(); ++i)
        o[i] = int(i);
    if (mode == ListSortMode::title) {
        // "#" after every letter, then the letters, then the whole titles by code unit. Four
        // numbers per row order it as far as they reach (the "#" mark and the letter; the first
        // twelve code units, four to a number, padded with zeros), so only rows equal in all of
        // them compare their titles (titles often share a first word); the rows are sorted as
        // one array, without going through the list for each comparison.
        constexpr qsizetype kPrefixWords = 3;
        struct Key {
            quint64 letter;
            quint64 prefix[kPrefixWords];
            std::u16string_view title;
            int index;
        };
        std::vector<Key> keys(o.size());
        for (size_t i = 0; i < o.size(); ++i) {
            const char16_t letter = _letters[i];
            const QString& title = _items.at(qsizetype(i)).title;
            Key& key = keys[i];
            // The mark sits above the 16 bits of the letter: "#" (35) becomes 65536 + 35 = 65571,
            // larger than Z (90), so it sorts last although its own code is smaller than A.
            key.letter = (quint64(letter == u'#') << 16) | letter;
            for (qsizetype w = 0; w < kPrefixWords; ++w) {
                quint64 prefix = 0;
                // The earliest unit ends up in the highest 16 bits, so comparing the numbers
                // compares the units in order. "ab" is packed as 0x0061006200000000 and "abc" has
                // 0x0063 in place of the first zeros, so the shorter title comes first.
                for (qsizetype k = 4 * w; k < 4 * w + 4; ++k)
                    prefix = (prefix << 16) | (k < title.size() ? title.at(k).unicode() : 0u);
                key.prefix[w] = prefix;
            }
            // A view into the row's own title, used only while the sort runs.
            key.title = std::u16string_view(reinterpret_cast<const char16_t*>(title.utf16()),
                                            size_t(title.size()));
            key.index = int(i);
        }
        std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
            if (a.letter != b.letter)
                return a.letter < b.letter;
            for (qsizetype w = 0; w < kPrefixWords; ++w) {
                if (a.prefix[w] != b.prefix[w])
                    return a.prefix[w] < b.prefix[w];
            }
            // Reached only when the letter and the first twelve units agree.
            return a.title < b.title;
        });
        for (size_t i = 0; i < o.size(); ++i)
            o[i] = keys[i].index;
    } else {
        const std::vector<qint64>& t = times(mode);
        // Newest first.
        std::stable_sort(o.begin(), o.end(),
                         [&](int a, int b) { return t[size_t(a)] > t[size_t(b)]; });
    }
    return o;
}

// Prepared when a search first reaches the row; setItems() carries it over for rows that stay.
const ListIndex::SearchText& ListIndex::searchText(qsizetype i) const {
    SearchText& s = _search[size_t(i)];
    if (s.built)
        return s;
    // The join the filter searches (VaultFilter), lower-cased once for every query.
    const VaultItem& item = _items.at(i);
    s.text = searchJoinOf(item).toLower();
    // Pinyin lets Latin letters find Chinese titles and subtitles. For other rows it stays empty,
    // and an empty text contains no search text, since markHits() is called only with a non-empty
    // one.
    if (containsCjkIdeograph(item.title) || (item.subtitle && containsCjkIdeograph(*item.subtitle)))
        s.pinyin = pinyinSearchText(item.title + u' ' + item.subtitle.value_or(QString()));
    s.built = true;
    return s;
}

// Leaves _hits marking the rows that match the text. A text that contains the previous one can
// match only rows the previous one matched, so going from "ma" to "mai" tests just the rows still
// marked. Going back from "mai" to "ma" marks all rows and starts over.
void ListIndex::markHits(const QString& folded) const {
    const size_t n = size_t(_items.size());
    const bool narrowing = !_hitQuery.isEmpty() && _hits.size() == n && folded.contains(_hitQuery);
    if (narrowing && folded == _hitQuery)
        return;
    if (!narrowing)
        _hits.assign(n, 1);
    for (size_t i = 0; i < n; ++i) {
        if (!_hits[i])
            continue;
        const SearchText& s = searchText(qsizetype(i));
        _hits[i] = s.text.contains(folded) || s.pinyin.contains(folded);
    }
    _hitQuery = folded;
}

QList<const VaultItem*> ListIndex::apply(const ListQuery& query, const VaultService& service,
                                         const UsageStatsService* usage,
                                         const QDateTime& now) const {
    // The check's answers are asked for on every call, while the section's marks below are kept. A
    // change in what the service answers therefore shows at the next call.
    const auto check = sectionCheck(query.selection.section);
    const auto predicate = check ? service.predicate(*check) : VaultService::ItemPredicate();
    // The section's own rule here; the search text against each row's prepared text below.
    const QString key = sectionKey(query.selection);
    // The marks are made again only for another section or category. The size test also covers the
    // state after setItems(), which empties them.
    if (key != _inSectionKey || _inSection.size() != size_t(_items.size())) {
        const auto inSection = query.selection.toFilter({}, QString()).matcher();
        _inSection.resize(size_t(_items.size()));
        for (qsizetype i = 0; i < _items.size(); ++i)
            _inSection[size_t(i)] = inSection(_items.at(i)) ? 1 : 0;
        _inSectionKey = key;
    }
    const QString folded = query.query.trimmed().toLower();
    if (!folded.isEmpty())
        markHits(folded);
    const std::vector<int>& sorted = order(effectiveSortMode(query));

    // The items are matched in the list's own order (one pass through memory), then taken in
    // the sorted order; "Reversed" walks it from the end.
    std::vector<char> matched(size_t(_items.size()), 0);
    size_t count = 0;
    _lastDeepOnly = 0;
    // Null unless there is both a search text and a set of deep matches, so ids left in the query
    // do nothing once the text is cleared.
    const std::vector<char>* deep =
        !folded.isEmpty() && !query.deepIds.isEmpty() ? &deepRows(query.deepIds) : nullptr;
    for (qsizetype i = 0; i < _items.size(); ++i) {
        const VaultItem& item = _items.at(i);
        if (!_inSection[size_t(i)] || (predicate && !predicate(item)))
            continue;
        // A row the text does not find stays only as a deep match, and is counted as such. A deep
        // match still has to pass the section and the check above.
        if (!folded.isEmpty() && !_hits[size_t(i)]) {
            if (!deep || !(*deep)[size_t(i)])
                continue;
            ++_lastDeepOnly;
        }
        matched[size_t(i)] = 1;
        ++count;
    }
    std::vector<int> kept;
    kept.reserve(count);
    const auto take = [&](int i) {
        if (matched[size_t(i)])
            kept.push_back(i);
    };
    // Walking backwards also turns round rows with equal keys, as they are taken from the finished
    // order.
    if (query.reversed) {
        for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
            take(*it);
    } else {
        for (int i : sorted)
            take(i);
    }

    // Here no sort mode is chosen, so the order so far is the section's default and settles only
    // ties. Scores 2, 0 and 0 put the first row on top and order the other two by last use;
    // without usage statistics every score is 0 and last use decides alone.
    if (isRelevanceRanked(query)) {
        const qint64 nowMs = now.toMSecsSinceEpoch();
        // The last uses as worked out once per list: a local time's epoch costs a zone lookup.
        const std::vector<qint64>& lastUse = times(ListSortMode::lastUsed);
        std::vector<Ranked> ranked;
        ranked.reserve(kept.size());
        for (int i : kept)
            ranked.push_back(
                {i, usage ? usage->scoreOf(_items.at(i).id, nowMs) : 0.0, lastUse[size_t(i)]});
        std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) {
            if (a.score != b.score)
                return a.score > b.score;
            return a.lastUse > b.lastUse;
        });
        for (size_t k = 0; k < ranked.size(); ++k)
            kept[k] = ranked[k].index;
    }

    // Expired items go first, and both parts keep the order they had, ranked or reversed. A chosen
    // sort mode switches this off.
    if (query.selection.section == SidebarSection::expiring && !query.sortMode) {
        std::stable_partition(kept.begin(), kept.end(),
                              [&](int i) { return service.isExpired(_items.at(i)); });
    }
    QList<const VaultItem*> shown;
    shown.reserve(qsizetype(kept.size()));
    for (int i : kept)
        shown.append(&_items.at(i));
    // Kept for entries(), which is asked about these rows next.
    _lastShown = shown;
    _lastKept = std::move(kept);
    return shown;
}

// Rows in `shown` must belong to the current list, because their positions index the letters and
// times. In the expiring section a time header may appear twice, once among the expired rows and
// once after them.
QList<ListEntry> ListIndex::entries(const AppLocalizations& l10n,
                                    const QList<const VaultItem*>& shown, const ListQuery& query,
                                    const QDateTime& now) const {
    // Rows ordered by score have no common letter or time to stand under, so they get no headers.
    if (isRelevanceRanked(query))
        return listEntries(l10n, shown, query, now);
    const ListSortMode mode = effectiveSortMode(query);
    const TimeBuckets buckets(l10n, now);
    const std::vector<qint64>* t = mode == ListSortMode::title ? nullptr : &times(mode);
    // Same data and same size mean the very list apply() returned, since _lastShown keeps that
    // data alive. The positions are then known; any other list is looked up row by row.
    const bool known =
        shown.size() == _lastShown.size() && shown.constData() == _lastShown.constData();
    QList<ListEntry> rows;
    rows.reserve(shown.size() + 30);
    // The key of each row compared as a letter or a bucket number; a header's text is made only
    // where a group starts.
    int previous = -1;
    for (qsizetype k = 0; k < shown.size(); ++k) {
        const qsizetype i = known ? qsizetype(_lastKept[size_t(k)]) : indexOf(shown.at(k));
        const int key = t ? buckets.indexOf((*t)[size_t(i)]) : int(_letters[size_t(i)]);
        // The first row gets a header whatever its key is.
        if (k == 0 || key != previous) {
            rows.append({t ? buckets.label(key) : QString(QChar(char16_t(key))), nullptr});
            previous = key;
        }
        rows.append({QString(), shown.at(k)});
    }
    return rows;
}

namespace {

// Whole days between the local midnights of `day` and `today`, as timeBucket counts them.
qint64 daysBack(const QDate& day, const QDate& today) {
    // Integer division cuts off the rest: midnights 47 hours apart count as 1 day.
    return QDateTime(day, QTime(0, 0)).msecsTo(QDateTime(today, QTime(0, 0))) /
           (24LL * 3600 * 1000);
}

}  // namespace

TimeBuckets::TimeBuckets(const AppLocalizations& l10n, const QDateTime& now)
    : _labels{l10n.pick(QStringLiteral("Today"), QStringLiteral("今天")),
              l10n.pick(QStringLiteral("Yesterday"), QStringLiteral("昨天")),
              l10n.pick(QStringLiteral("This week"), QStringLiteral("本周")),
              l10n.pick(QStringLiteral("This month"), QStringLiteral("本月")),
              l10n.pick(QStringLiteral("This year"), QStringLiteral("今年")),
              l10n.pick(QStringLiteral("Earlier"), QStringLiteral("更早"))} {
    // Each bound is the first local midnight inside its bucket, so a row's bucket is found by
    // comparing numbers, without zone look-ups. With today 10 March and a limit of 7, back stops
    // at 3 March and the bound is 4 March, the last day that is 6 days back.
    const QDate today = now.toLocalTime().date();
    // The count of days only grows towards the past; across a clock change a calendar day may
    // count one less, so the latest day at least so many back is looked for from the calendar.
    const int limits[4] = {1, 2, 7, 30};
    for (int n = 0; n < 4; ++n) {
        int back = limits[n];
        while (daysBack(today.addDays(-back), today) < limits[n])
            ++back;
        _below[n] = QDateTime(today.addDays(-back + 1), QTime(0, 0)).toMSecsSinceEpoch();
    }
    _yearStart = QDateTime(QDate(today.year(), 1, 1), QTime(0, 0)).toMSecsSinceEpoch();
}

int TimeBuckets::indexOf(qint64 ms) const {
    // The bounds run from the latest to the earliest, so the first one reached names the nearest
    // bucket. A time in the future falls under 0, "Today". The numbers are the places of the
    // labels in the constructor.
    for (int n = 0; n < 4; ++n) {
        if (ms >= _below[n])
            return n;
    }
    // Early in January the 30-day bound lies before the start of the year. On 10 January it is 12
    // December, so whatever is older goes straight to 5.
    return ms >= _yearStart ? 4 : 5;
}

// The rule for a single date, which the bounds of TimeBuckets must match. The tests run from near
// to far: 6 days back is "This week", 7 is "This month", and 30 is the first to depend on the
// year. On 10 January, 20 December is 21 days back and so still "This month".
QString timeBucket(const AppLocalizations& l10n, const QDateTime& date, const QDateTime& now) {
    const QDate today = now.toLocalTime().date();
    const QDate day = date.toLocalTime().date();
    // Whole days between the two local midnights (daylight-saving days are not 24 h long).
    const qint64 ms = QDateTime(day, QTime(0, 0)).msecsTo(QDateTime(today, QTime(0, 0)));
    const qint64 d = ms / (24LL * 3600 * 1000);
    // Below 1 includes negative counts, so future dates are "Today".
    if (d < 1)
        return l10n.pick(QStringLiteral("Today"), QStringLiteral("今天"));
    if (d == 1)
        return l10n.pick(QStringLiteral("Yesterday"), QStringLiteral("昨天"));
    if (d < 7)
        return l10n.pick(QStringLiteral("This week"), QStringLiteral("本周"));
    if (d < 30)
        return l10n.pick(QStringLiteral("This month"), QStringLiteral("本月"));
    if (day.year() == today.year())
        return l10n.pick(QStringLiteral("This year"), QStringLiteral("今年"));
    return l10n.pick(QStringLiteral("Earlier"), QStringLiteral("更早"));
}

// The header for one item on its own. It has to follow the same letter, fallback and time rules as
// the grouped lists.
QString groupKey(const AppLocalizations& l10n, const VaultItem& item, ListSortMode mode,
                 const QDateTime& now) {
    switch (mode) {
        case ListSortMode::title:
            return titleFirstLetter(item.title);
        case ListSortMode::lastUsed:
            return timeBucket(l10n, item.lastUsedAt ? *item.lastUsedAt : item.updatedAt, now);
        case ListSortMode::updatedAt:
            return timeBucket(l10n, item.updatedAt, now);
        case ListSortMode::createdAt:
            return timeBucket(l10n, item.createdAt, now);
    }
    return {};
}

// Expects the items sorted by `mode`, as groupedRows() compares neighbours only. The buckets are
// made once for the whole list.
QList<ListEntry> buildGroupedEntries(const AppLocalizations& l10n,
                                     const QList<const VaultItem*>& items, ListSortMode mode,
                                     const QDateTime& now) {
    const TimeBuckets buckets(l10n, now);
    const auto keyOf = [&](const VaultItem& item) {
        switch (mode) {
            case ListSortMode::title:
                return titleFirstLetter(item.title);
            case ListSortMode::lastUsed:
                return buckets.of(lastUseMs(item));
            case ListSortMode::updatedAt:
                return buckets.of(item.updatedAt.toMSecsSinceEpoch());
            case ListSortMode::createdAt:
                return buckets.of(item.createdAt.toMSecsSinceEpoch());
        }
        return QString();
    };
    return groupedRows(items, [&](const VaultItem* item) { return keyOf(*item); });
}

// The counterpart of ListIndex::entries() for lists without an index; entries() also hands its
// ranked lists to it, which come back flat.
QList<ListEntry> listEntries(const AppLocalizations& l10n, const QList<const VaultItem*>& items,
                             const ListQuery& query, const QDateTime& now) {
    if (!isRelevanceRanked(query))
        return buildGroupedEntries(l10n, items, effectiveSortMode(query), now);
    QList<ListEntry> entries;
    entries.reserve(items.size());
    for (const VaultItem* item : items)
        entries.append({QString(), item});
    return entries;
}

// Tells whether an item is in the results only through deepIds: it must be among them, and none of
// title, username, subtitle, addresses and tags may contain the trimmed text, ignoring case.
bool matchedOnlyDeep(const VaultItem& item, const QString& query, const QSet<QString>& deepIds) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty() || !deepIds.contains(item.id))
        return false;
    const auto has = [&](const QString& text) { return text.toLower().contains(q); };
    if (has(item.title) || has(item.username.value_or(QString())) ||
        has(item.subtitle.value_or(QString())))
        return false;
    for (const QString& url : item.urls) {
        if (has(url))
            return false;
    }
    for (const QString& tag : item.tags) {
        if (has(tag))
            return false;
    }
    return true;
}

QString sortLabel(const AppLocalizations& l10n, ListSortMode mode) {
    switch (mode) {
        case ListSortMode::title:
            return l10n.pick(QStringLiteral("By title"), QStringLiteral("按标题"));
        case ListSortMode::lastUsed:
            return l10n.pick(QStringLiteral("Last used"), QStringLiteral("最近使用"));
        case ListSortMode::updatedAt:
            return l10n.pick(QStringLiteral("Last modified"), QStringLiteral("最近修改"));
        case ListSortMode::createdAt:
            return l10n.pick(QStringLiteral("Created"), QStringLiteral("创建时间"));
    }
    return {};
}

// These strings are read back by sortModeFromValue(), so changing one makes values written earlier
// unreadable. They are not for display and do not depend on the language.
QString sortModeValue(ListSortMode mode) {
    switch (mode) {
        case ListSortMode::title:
            return QStringLiteral("title");
        case ListSortMode::lastUsed:
            return QStringLiteral("lastUsed");
        case ListSortMode::updatedAt:
            return QStringLiteral("updatedAt");
        case ListSortMode::createdAt:
            return QStringLiteral("createdAt");
    }
    return {};
}

// Tries each mode's own string, so the two directions cannot drift apart. The match is exact, case
// included, and an unknown value gives none. A new mode has to be added to this list as well.
std::optional<ListSortMode> sortModeFromValue(const QString& value) {
    for (ListSortMode m : {ListSortMode::title, ListSortMode::lastUsed, ListSortMode::updatedAt,
                           ListSortMode::createdAt}) {
        if (sortModeValue(m) == value)
            return m;
    }
    return std::nullopt;
}

// For 3 items by title the English text is "3 items · By title"; only a count of 1 takes the
// singular.
QString countLabel(const AppLocalizations& l10n, int count, ListSortMode mode) {
    const QString label = sortLabel(l10n, mode);
    if (l10n.isChinese())
        return QString::number(count) + QStringLiteral(" 个条目,") + label + QStringLiteral("排序");
    const QString n = count == 1 ? QStringLiteral("1 item") : QString::number(count) + " items";
    return n + QStringLiteral(" · ") + label;
}

QString sectionKey(const SidebarSelection& selection) {
    // Indexed by the number of the section, so the order must be that of the enum, and a new
    // section needs its name at the same place.
    static const char* const names[] = {
        "all",      "favorites", "recent",     "pwned",    "weak",  "reused",  "noTwoFactor",
        "expiring", "passkey",   "aiReadable", "archived", "trash", "category"};
    QString key = QString::fromLatin1(names[int(selection.section)]) + QLatin1Char(':');
    // Tells the categories apart. ListIndex::apply() reuses its section marks while this key is
    // unchanged, so anything in the selection that alters its filter must be part of the key.
    if (selection.kind)
        key += itemKindValueName(*selection.kind);
    return key;
}

}  // namespace tessaro::ui
