// The list pane's work per keystroke on a 10,000-item vault (a tenth with Chinese titles, so
// the pinyin cache is used): filter + grouping over the kept sorted list, usage ranking while
// searching, the first pass after the list changed, and the row texts the delegate asks for
// when painting one screen of rows.

#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "app_core/platform/clock.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/vault_service.h"
#include "vault_ui/browse/item_list_logic.h"
#include "vault_ui/items/item_tile_text.h"
#include "vault_ui/l10n/app_localizations.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

const QString kHan =
    QStringLiteral("银信支付宝淘京东移联招商建设交通保险证券基金理财账号邮箱微博云盘张王李赵");
const QStringList kWords = {"GitHub", "Google", "Amazon", "Netflix", "Slack", "Dropbox", "Notion",
                            "Figma",  "Stripe", "Zoom",   "Spotify", "Steam", "Router",  "Server"};

QList<VaultItem> bigVault() {
    QRandomGenerator rng(7);
    QList<VaultItem> items;
    const QDateTime base = QDateTime::currentDateTime().addDays(-400);
    for (int i = 0; i < 10000; ++i) {
        VaultItem item;
        item.id = QStringLiteral("item-%1").arg(i);
        item.kind = kAllItemKinds[i % kAllItemKinds.size()];
        if (i % 10 == 0) {
            for (int k = 0; k < 4; ++k)
                item.title += kHan[rng.bounded(int(kHan.size()))];
        } else {
            item.title = kWords[rng.bounded(int(kWords.size()))] + QStringLiteral(" %1").arg(i);
        }
        item.username = QStringLiteral("user%1@example.com").arg(i % 1000);
        item.primaryUrl = QStringLiteral("site%1.example.org").arg(i % 500);
        item.tags = {QStringLiteral("tag%1").arg(i % 13)};
        item.createdAt = base.addSecs(qint64{i} * 3000);
        item.updatedAt = base.addSecs(qint64{i} * 3100);
        if (i % 3 == 0)
            item.lastUsedAt = base.addSecs(qint64{i} * 3200);
        if (i % 50 == 0)
            item.archivedAt = base;
        if (i % 70 == 0)
            item.deletedAt = base;
        items.push_back(item);
    }
    return items;
}

struct Vault {
    QList<VaultItem> items = bigVault();
    VaultService service{platform::systemClock()};
    QTemporaryDir dir;
    UsageStatsService usage{KeyValueStore::open(dir.path()), platform::systemClock()};
    AppLocalizationsEn en;
    QDateTime now = QDateTime::currentDateTime();
    Vault() {
        QString stored = QStringLiteral("{");
        for (int i = 0; i < 10000; i += 4)
            stored += QStringLiteral("\"item-%1\":{\"t\":%2,\"s\":%3},")
                          .arg(i)
                          .arg(now.toMSecsSinceEpoch() - qint64{i} * 1000)
                          .arg(1 + i % 9);
        stored.chop(1);
        usage.readStored(stored + QStringLiteral("}"));
        ListQuery warm;
        applyListQuery(items, warm, service, &usage, now);  // fills the pinyin cache
    }
};

Vault& vault() {
    static Vault v;
    return v;
}

// A keystroke: the pane's index is kept while the list stays. With `typed`, each iteration is
// the next text of a typing session (letters added, taken back, a new word started), so the
// search is worked out for a text it has not just answered.
void run(benchmark::State& state, ListQuery query, const QStringList& typed = {}) {
    Vault& v = vault();
    ListIndex index;
    index.setItems(v.items);
    (void)index.apply(query, v.service, &v.usage, v.now);
    qsizetype next = 0;
    for (auto _ : state) {
        if (!typed.isEmpty())
            query.query = typed.at(next++ % typed.size());
        auto shown = index.apply(query, v.service, &v.usage, v.now);
        auto entries = index.entries(v.en, shown, query, v.now);
        benchmark::DoNotOptimize(entries);
    }
}

// Typing sessions: a word grows letter by letter, a typo is taken back, another word starts.
const QStringList kTypedLatin = {
    "g", "gi", "git", "gith", "githu", "github", "githu",   "gith",     "git",     "gi",
    "g", "s",  "sl",  "sla",  "slac",  "slack",  "slack 1", "slack 12", "slack 1", "slack",
    "n", "ne", "net", "netf", "netfl", "user1",  "user12",  "site4",    "site42",  "tag1"};
const QStringList kTypedPinyin = {"z",   "zh",   "zha",   "zhan", "zhang", "zhan", "zha", "zh",
                                  "w",   "wa",   "wan",   "wang", "l",     "li",   "y",   "yi",
                                  "yin", "yinx", "yinxi", "j",    "ji",    "jin",  "jij", "jiji"};

void BM_AllItemsByTitle(benchmark::State& state) {
    run(state, {});
}
// The first pass over a list that changed (one item saved): keys and the order worked out anew.
void BM_ChangedListByTitle(benchmark::State& state) {
    Vault& v = vault();
    ListIndex index;
    int n = 0;
    for (auto _ : state) {
        QList<VaultItem> changed = v.items;
        changed[5000].title = QStringLiteral("Edited %1").arg(++n);
        index.setItems(changed);
        auto shown = index.apply({}, v.service, &v.usage, v.now);
        benchmark::DoNotOptimize(index.entries(v.en, shown, {}, v.now));
    }
}
void BM_AllItemsLastModified(benchmark::State& state) {
    ListQuery q;
    q.sortMode = ListSortMode::updatedAt;
    run(state, q);
}
void BM_SearchKeystrokeRankedByUse(benchmark::State& state) {
    run(state, {}, kTypedLatin);
}
void BM_SearchPinyin(benchmark::State& state) {
    run(state, {}, kTypedPinyin);
}
void BM_SearchWithDeepIds(benchmark::State& state) {
    ListQuery q;
    for (int i = 0; i < 10000; i += 7)
        q.deepIds.insert(QStringLiteral("item-%1").arg(i));
    run(state, q, kTypedLatin);
}
// What painting one screen of rows asks of the items: subtitles, tags, deep-only marks.
void BM_RowTextsOfOneScreen(benchmark::State& state) {
    Vault& v = vault();
    const QSet<QString> deep = {QStringLiteral("item-3")};
    for (auto _ : state) {
        for (int i = 5000; i < 5020; ++i) {
            const VaultItem& item = v.items[i];
            benchmark::DoNotOptimize(
                tileSubtitle(v.en, item, matchedOnlyDeep(item, QStringLiteral("git"), deep)));
            benchmark::DoNotOptimize(plainTag(item));
        }
    }
}

}  // namespace

BENCHMARK(BM_AllItemsByTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ChangedListByTitle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AllItemsLastModified)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchKeystrokeRankedByUse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchPinyin)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchWithDeepIds)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RowTextsOfOneScreen)->Unit(benchmark::kMicrosecond);
