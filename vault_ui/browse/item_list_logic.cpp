#include "vault_ui/browse/item_list_logic.h"

#include <QTimeZone>
#include <algorithm>
#include <vector>

#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/vault_service.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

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

bool isRelevanceRanked(const ListQuery& query) {
    return !query.query.trimmed().isEmpty() && !query.sortMode.has_value();
}

namespace {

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

qint64 lastUseMs(const VaultItem& item) {
    return (item.lastUsedAt ? *item.lastUsedAt : item.updatedAt).toMSecsSinceEpoch();
}

// One item with the keys its sort compares, computed once per pass.
struct Keyed {
    const VaultItem* item;
    QString letter;
    qint64 time = 0;
    double score = 0;
};

}  // namespace

QList<const VaultItem*> applyListQuery(const QList<VaultItem>& items, const ListQuery& query,
                                       const VaultService& service, const UsageStatsService* usage,
                                       const QDateTime& now) {
    const auto check = sectionCheck(query.selection.section);
    const auto predicate = check ? service.predicate(*check) : VaultService::ItemPredicate();
    const auto matches = query.selection.toFilter(query.deepIds, query.query).matcher();
    const ListSortMode mode = effectiveSortMode(query);
    const bool relevance = isRelevanceRanked(query);

    std::vector<Keyed> kept;
    kept.reserve(size_t(items.size()));
    for (const VaultItem& item : items) {
        if (predicate && !predicate(item))
            continue;
        if (!matches(item))
            continue;
        Keyed k{&item, {}, 0, 0};
        switch (mode) {
            case ListSortMode::title:
                k.letter = titleFirstLetter(item.title);
                break;
            case ListSortMode::lastUsed:
                k.time = lastUseMs(item);
                break;
            case ListSortMode::updatedAt:
                k.time = item.updatedAt.toMSecsSinceEpoch();
                break;
            case ListSortMode::createdAt:
                k.time = item.createdAt.toMSecsSinceEpoch();
                break;
        }
        kept.push_back(std::move(k));
    }

    if (mode == ListSortMode::title) {
        const QString hash = QStringLiteral("#");
        std::sort(kept.begin(), kept.end(), [&](const Keyed& a, const Keyed& b) {
            const bool aHash = a.letter == hash;
            const bool bHash = b.letter == hash;
            if (aHash != bHash)
                return bHash;
            if (a.letter != b.letter)
                return a.letter < b.letter;
            return a.item->title < b.item->title;
        });
    } else {
        std::sort(kept.begin(), kept.end(),
                  [](const Keyed& a, const Keyed& b) { return a.time > b.time; });
    }
    if (query.reversed)
        std::reverse(kept.begin(), kept.end());

    if (relevance) {
        const qint64 nowMs = now.toMSecsSinceEpoch();
        for (Keyed& k : kept) {
            k.score = usage ? usage->scoreOf(k.item->id, nowMs) : 0.0;
            k.time = lastUseMs(*k.item);
        }
        std::stable_sort(kept.begin(), kept.end(), [](const Keyed& a, const Keyed& b) {
            if (a.score != b.score)
                return a.score > b.score;
            return a.time > b.time;
        });
    }

    QList<const VaultItem*> shown;
    shown.reserve(qsizetype(kept.size()));
    for (const Keyed& k : kept)
        shown.append(k.item);

    if (query.selection.section == SidebarSection::expiring && !query.sortMode) {
        std::stable_partition(shown.begin(), shown.end(),
                              [&](const VaultItem* item) { return service.isExpired(*item); });
    }
    return shown;
}

QString timeBucket(const AppLocalizations& l10n, const QDateTime& date, const QDateTime& now) {
    const QDate today = now.toLocalTime().date();
    const QDate day = date.toLocalTime().date();
    // Whole days between the two local midnights (daylight-saving days are not 24 h long).
    const qint64 ms = QDateTime(day, QTime(0, 0)).msecsTo(QDateTime(today, QTime(0, 0)));
    const qint64 d = ms / (24LL * 3600 * 1000);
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

QList<ListEntry> buildGroupedEntries(const AppLocalizations& l10n,
                                     const QList<const VaultItem*>& items, ListSortMode mode,
                                     const QDateTime& now) {
    QList<ListEntry> entries;
    entries.reserve(items.size() + 30);
    QString previous;
    bool first = true;
    for (const VaultItem* item : items) {
        QString key = groupKey(l10n, *item, mode, now);
        if (first || key != previous) {
            entries.append({key, nullptr});
            previous = std::move(key);
            first = false;
        }
        entries.append({QString(), item});
    }
    return entries;
}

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

std::optional<ListSortMode> sortModeFromValue(const QString& value) {
    for (ListSortMode m : {ListSortMode::title, ListSortMode::lastUsed, ListSortMode::updatedAt,
                           ListSortMode::createdAt}) {
        if (sortModeValue(m) == value)
            return m;
    }
    return std::nullopt;
}

QString countLabel(const AppLocalizations& l10n, int count, ListSortMode mode) {
    const QString label = sortLabel(l10n, mode);
    if (l10n.isChinese())
        return QString::number(count) + QStringLiteral(" 个条目,") + label + QStringLiteral("排序");
    const QString n = count == 1 ? QStringLiteral("1 item") : QString::number(count) + " items";
    return n + QStringLiteral(" · ") + label;
}

QString sectionKey(const SidebarSelection& selection) {
    static const char* const names[] = {
        "all",      "favorites", "recent",     "pwned",    "weak",  "reused",  "noTwoFactor",
        "expiring", "passkey",   "aiReadable", "archived", "trash", "category"};
    QString key = QString::fromLatin1(names[int(selection.section)]) + QLatin1Char(':');
    if (selection.kind)
        key += itemKindValueName(*selection.kind);
    return key;
}

}  // namespace tessaro::ui
