// Filtering a big vault for a typed query, one keystroke at a time: 10,000 items, a tenth of
// them with Chinese titles (matched through their pinyin).

#include <QRandomGenerator>
#include <QStringList>
#include <vector>

#include <benchmark/benchmark.h>

#include "app_core/models/pinyin.h"
#include "app_core/models/vault_filter.h"
#include "app_core/services/vault_service.h"

using namespace tessaro;

namespace {

const QStringList kLatinWords = {"GitHub",  "Google", "Amazon",   "Netflix", "Slack",
                                 "Dropbox", "Notion", "Figma",    "Stripe",  "Twitter",
                                 "Reddit",  "Zoom",   "Spotify",  "Steam",   "Apple",
                                 "Router",  "Server", "Postgres", "Redis",   "Backup"};
// Common characters, so that titles form many different runs.
const QString kHanPool = QStringLiteral(
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子"
    "说产种面而方后多定行学法所"
    "民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它"
    "合还因由其些然前外天政四日"
    "那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意"
    "建月公无系军很情者最立代想"
    "已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接知较将"
    "组见计别她手角期根论运农指"
    "银信支付宝淘京东移联招商建设交通保险证券基金理财账号邮箱微博云盘");

QString hanTitle(QRandomGenerator& rng) {
    QString t;
    const int n = 2 + rng.bounded(5);
    for (int i = 0; i < n; ++i)
        t += kHanPool[rng.bounded(static_cast<int>(kHanPool.size()))];
    return t;
}

QList<VaultItem> bigVault() {
    QRandomGenerator rng(20240601);
    QList<VaultItem> items;
    items.reserve(10000);
    const QDateTime base(QDate(2024, 1, 1), QTime(0, 0));
    for (int i = 0; i < 10000; ++i) {
        VaultItem item;
        item.id = QStringLiteral("item-%1").arg(i);
        item.kind = kAllItemKinds[i % kAllItemKinds.size()];
        if (i % 10 == 0) {
            item.title = hanTitle(rng);
            item.subtitle = i % 20 == 0 ? std::optional<QString>(hanTitle(rng)) : std::nullopt;
        } else {
            item.title = kLatinWords[rng.bounded(static_cast<int>(kLatinWords.size()))] +
                         QStringLiteral(" %1").arg(i);
            item.subtitle = QStringLiteral("account %1").arg(i % 97);
        }
        item.username = QStringLiteral("user%1@example.com").arg(i % 1000);
        item.primaryUrl = QStringLiteral("site%1.example.org").arg(i % 500);
        item.tags = {QStringLiteral("tag%1").arg(i % 13), QStringLiteral("team%1").arg(i % 7)};
        item.createdAt = base;
        item.updatedAt = base.addSecs(qint64{i} * 60);
        if (i % 50 == 0)
            item.archivedAt = base;
        if (i % 70 == 0)
            item.deletedAt = base;
        items.push_back(item);
    }
    return items;
}

const QList<VaultItem>& vault() {
    static const QList<VaultItem> items = bigVault();
    return items;
}

// The successive texts of the search box while a query is typed.
const std::vector<std::vector<QString>> kTyped = {
    {"g", "gi", "git", "gith", "githu", "github"},
    {"u", "us", "use", "user", "user4", "user42"},
    {"z", "zh", "zho", "zhon", "zhong"},  // pinyin of 中
    {"y", "yh", "yhz"},                   // initials
    {"银", "银行"},
};

int matchAll(const QString& query) {
    const auto matches = VaultFilter{.query = query}.matcher();
    int n = 0;
    for (const auto& item : vault())
        n += matches(item) ? 1 : 0;
    return n;
}

// One keystroke: the whole vault filtered for the text typed so far (the pinyin of every
// Chinese title already converted once, as after the first search of a session).
void BM_FilterKeystroke(benchmark::State& state) {
    const auto& typed = kTyped[state.range(0)];
    for (const auto& q : typed)
        matchAll(q);  // warm
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(matchAll(typed[k++ % typed.size()]));
    }
    state.SetLabel(typed.back().toStdString());
}
BENCHMARK(BM_FilterKeystroke)
    ->DenseRange(0, static_cast<int>(kTyped.size()) - 1)
    ->Unit(benchmark::kMillisecond);

// The same through the vault service: filter, then newest first.
void BM_VaultListKeystroke(benchmark::State& state) {
    VaultService service;
    for (const auto& item : vault())
        service.create(item);
    const auto& typed = kTyped[state.range(0)];
    for (const auto& q : typed)
        service.list({.query = q});
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(service.list({.query = typed[k++ % typed.size()]}));
    }
    state.SetLabel(typed.back().toStdString());
}
BENCHMARK(BM_VaultListKeystroke)
    ->DenseRange(0, static_cast<int>(kTyped.size()) - 1)
    ->Unit(benchmark::kMillisecond);

// The first keystroke of a session: every Chinese title converted by ICU on the way.
void BM_FirstKeystrokeCold(benchmark::State& state) {
    for (auto _ : state) {
        clearPinyinCache();
        benchmark::DoNotOptimize(matchAll(QStringLiteral("z")));
    }
}
BENCHMARK(BM_FirstKeystrokeCold)->Unit(benchmark::kMillisecond);

}  // namespace
