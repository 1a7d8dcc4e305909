#pragma once

// What the vault item list shows and in which order: the section's items that match the search,
// sorted by the chosen mode (or the section's default, or by usage while a search is typed and no
// mode was chosen), with group headers between them. Pure functions over the in-memory list; the
// pane calls them on every change.
//
//   applyListQuery(items, query, service, usage, now)   the shown items, in order
//   buildGroupedEntries(l10n, items, mode, now)        headers and items
//   timeBucket(l10n, date, now)                        "Today", "Yesterday", ... "Earlier"
//   matchedOnlyDeep(item, query, deepIds)              matched only in hidden fields

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <vector>

#include "app_core/models/vault_item.h"
#include "app_core/services/item_rows.h"
#include "vault_ui/shell/sidebar_selection.h"

namespace tessaro {
class VaultService;
class UsageStatsService;
}  // namespace tessaro

namespace tessaro::ui {

class AppLocalizations;

enum class ListSortMode { title, lastUsed, updatedAt, createdAt };

struct ListQuery {
    SidebarSelection selection;
    QString query;  // the applied (debounced) search text
    QSet<QString> deepIds;
    std::optional<ListSortMode> sortMode;  // none: the section's default
    bool reversed = false;
};

// One row: a group header (item null) or an item.
struct ListEntry {
    QString header;
    const VaultItem* item = nullptr;
};

ListSortMode defaultSortMode(SidebarSection section);
ListSortMode effectiveSortMode(const ListQuery& query);
// A search is typed and no mode was chosen: ordered by usage, without headers.
bool isRelevanceRanked(const ListQuery& query);

// The shown items; the pointers are into `items`, which must outlive them. `usage` may be null
// (no usage known: every score is 0).
QList<const VaultItem*> applyListQuery(const ItemRows& items, const ListQuery& query,
                                       const VaultService& service, const UsageStatsService* usage,
                                       const QDateTime& now);

// The same answers for a list that stays while the query changes (one keystroke after another):
// each item's sort keys and the list's order under each mode are worked out once per list, so
// a keystroke only filters. Holds a shared copy of the list; the pointers it hands out are into
// its rows and stay valid while the index or another copy of the list holds them.
class ListIndex {
public:
    // Nothing is worked out again when `items` is the list already held.
    void setItems(const ItemRows& items);
    const ItemRows& items() const { return _items; }
    QList<const VaultItem*> apply(const ListQuery& query, const VaultService& service,
                                  const UsageStatsService* usage, const QDateTime& now) const;
    // The rows for `shown` (items of this index), as listEntries makes them.
    QList<ListEntry> entries(const AppLocalizations& l10n, const QList<const VaultItem*>& shown,
                             const ListQuery& query, const QDateTime& now) const;
    // How many of the items the last apply() gave are there only through the deep search's ids:
    // with none, emptying those ids lists the same items.
    qsizetype lastDeepOnlyCount() const { return _lastDeepOnly; }

private:
    // What the search text is looked for in, per row: the lower-cased join of title, subtitle,
    // user name, primary URL and tags, and the pinyin of a Chinese title and subtitle.
    struct SearchText {
        QString text;
        QString pinyin;
        bool built = false;
    };
    const SearchText& searchText(qsizetype i) const;
    // Marks the rows whose text or pinyin holds `folded` (trimmed, lower case). A query that
    // extends the one before can only match rows that matched it, so only those are looked at.
    void markHits(const QString& folded) const;

    const std::vector<int>& order(ListSortMode mode) const;
    // The times a mode sorts by (last use, change, creation), worked out when first asked for.
    const std::vector<qint64>& times(ListSortMode mode) const;
    // Per row: its id is one of `ids`.
    const std::vector<char>& deepRows(const QSet<QString>& ids) const;
    // The item's position in _items (the lookup is made when first needed).
    qsizetype indexOf(const VaultItem* item) const;

    ItemRows _items;
    mutable QHash<const VaultItem*, qsizetype> _positions;
    mutable QMultiHash<QString, qsizetype> _rowsById;  // made when first needed
    mutable std::vector<char> _deepRows;
    // The rows the last apply() gave, and their positions in _items.
    mutable QList<const VaultItem*> _lastShown;
    mutable std::vector<int> _lastKept;
    std::vector<char16_t> _letters;  // titleFirstLetter of each title
    mutable std::vector<qint64> _times[4];
    mutable std::vector<int> _orders[4];  // by mode, sorted when first asked for
    // Kept for the rows that stay when the list changes (a row is replaced when its item is).
    mutable std::vector<SearchText> _search;
    // Per row: the section's own rule (trash, archive, favourites, kind) keeps it. A function of
    // the row alone, so it is worked out once per list and section.
    mutable QString _inSectionKey;  // the sectionKey _inSection is for; empty: none
    mutable std::vector<char> _inSection;
    mutable QString _hitQuery;        // the folded query _hits are for; empty: none
    mutable std::vector<char> _hits;  // per row: its text or pinyin holds _hitQuery
    mutable qsizetype _lastDeepOnly = 0;
};

QString timeBucket(const AppLocalizations& l10n, const QDateTime& date, const QDateTime& now);
// timeBucket for many dates against one `now`: the bucket edges are worked out once.
class TimeBuckets {
public:
    TimeBuckets(const AppLocalizations& l10n, const QDateTime& now);
    const QString& of(qint64 msSinceEpoch) const { return _labels[indexOf(msSinceEpoch)]; }
    // 0 "Today" ... 5 "Earlier".
    int indexOf(qint64 msSinceEpoch) const;
    const QString& label(int index) const { return _labels[index]; }

private:
    qint64 _below[4] = {};  // a date earlier than this is at least 1, 2, 7, 30 days back
    qint64 _yearStart = 0;
    QString _labels[6];
};
QString groupKey(const AppLocalizations& l10n, const VaultItem& item, ListSortMode mode,
                 const QDateTime& now);
QList<ListEntry> buildGroupedEntries(const AppLocalizations& l10n,
                                     const QList<const VaultItem*>& items, ListSortMode mode,
                                     const QDateTime& now);
// The rows of the list: one per item when relevance-ranked, else grouped.
QList<ListEntry> listEntries(const AppLocalizations& l10n, const QList<const VaultItem*>& items,
                             const ListQuery& query, const QDateTime& now);

bool matchedOnlyDeep(const VaultItem& item, const QString& query, const QSet<QString>& deepIds);

QString sortLabel(const AppLocalizations& l10n, ListSortMode mode);
QString sortModeValue(ListSortMode mode);  // "title", "lastUsed", ...
std::optional<ListSortMode> sortModeFromValue(const QString& value);
// "1 item · By title" / "3 个条目,按标题排序".
QString countLabel(const AppLocalizations& l10n, int count, ListSortMode mode);

// "section:kind", one key per section and one per category.
QString sectionKey(const SidebarSelection& selection);

}  // namespace tessaro::ui
