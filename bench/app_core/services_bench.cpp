// Speed of the core-free services on big inputs: smart paste of a 1 MiB paste, a favicon that
// is already cached (memory and disk), and ranking 10,000 items by usage.

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <vector>

#include <benchmark/benchmark.h>

#include "app_core/services/favicons/favicon_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/smart_paste/smart_paste.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;

namespace {

// Accounts as people paste them, with labels in both languages, blank lines between.
QString megabytePaste() {
    // A fixed seed gives the same text on every run, so timings can be compared.
    QRandomGenerator rng(7);
    QString text;
    int i = 0;
    // size() counts UTF-16 units, not bytes. The last block is added whole, so the text may end
    // slightly above the limit.
    while (text.size() < qsizetype{1024} * 1024) {
        // The increment happens before the arg() calls below, so the first block is numbered 1,
        // not 0.
        switch (i++ % 4) {
            case 0:
                text +=
                    QStringLiteral(
                        "网址：https://site%1.example.com/login\n用户名：user%1 密码：pw%2!x\n\n")
                        .arg(i)
                        .arg(rng.generate());
                break;
            case 1:
                text +=
                    QStringLiteral("https://www.shop%1.example\nbuyer%1@mail.example\nTok3n_%2\n\n")
                        .arg(i)
                        .arg(rng.generate());
                break;
            case 2:
                // One arg(i) fills both places marked %1, so the network name and the note share a
                // number.
                text += QStringLiteral("SSID: Net%1\nWi-Fi password: %2\nnote: floor %1\n\n")
                            .arg(i)
                            .arg(rng.generate());
                break;
            default:
                text += QStringLiteral(
                            "Username = u%1  Password = p%2  Notes: shared with the team\n\n")
                            .arg(i)
                            .arg(rng.generate());
        }
    }
    return text;
}

void BM_SmartPasteMegabyte(benchmark::State& state) {
    const QString text = megabytePaste();
    size_t groups = 0;
    for (auto _ : state)
        groups = parseSmartPasteGroups(text).size();
    // Shows how many groups the parser found, so a change in what is recognized is visible beside
    // the timing.
    state.counters["groups"] = double(groups);
    // Two bytes per UTF-16 unit: the reported throughput is for about 2 MiB of memory per
    // iteration, though the text has about 1 Mi units.
    state.SetBytesProcessed(int64_t(state.iterations()) * text.size() * 2);
}
BENCHMARK(BM_SmartPasteMegabyte)->Unit(benchmark::kMillisecond);

// One long line full of labels: the inline split must not go quadratic.
void BM_SmartPasteMegabyteSingleLine(benchmark::State& state) {
    QString text;
    // Each round adds two label and value pairs and no line break, such as "user: u0 pass: p0 ".
    for (int i = 0; text.size() < qsizetype{1024} * 1024; ++i)
        text += QStringLiteral("user: u%1 pass: p%1 ").arg(i);
    for (auto _ : state)
        benchmark::DoNotOptimize(parseSmartPasteGroups(text));
}
BENCHMARK(BM_SmartPasteMegabyteSingleLine)->Unit(benchmark::kMillisecond);

// Encodes a 32 by 32 solid blue image in memory, so the benchmarks need no image file beside them.
QByteArray png() {
    QImage image(32, 32, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer b(&bytes);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return bytes;
}

// An icon for example.com in the disk cache below `folder`.
void cacheIcon(const QString& folder) {
    // The folder must exist before the file is opened, as QFile doesn't create directories.
    QDir().mkpath(folder + "/favicons/v2");
    QFile f(folder + "/favicons/v2/example.com");
    f.open(QIODevice::WriteOnly);
    f.write(png());
}

// Options with the network switched off and the data folder set to the one cacheIcon filled.
HttpFaviconService::Options offline(const QString& folder) {
    HttpFaviconService::Options o;
    o.dataFolder = folder;
    o.network = false;
    return o;
}

void BM_FaviconMemoryHit(benchmark::State& state) {
    // Declared before the service, so the folder is removed only after the service is destroyed.
    QTemporaryDir dir;
    cacheIcon(dir.path());
    HttpFaviconService service(offline(dir.path()));
    // An untimed first fetch, so that the loop repeats a request already answered once. The loop
    // asks with a full login URL instead of the bare host, so getting from one to the other is
    // part of what is timed.
    bridge_test::awaitTask(service.fetch("example.com"));
    for (auto _ : state)
        benchmark::DoNotOptimize(
            bridge_test::awaitTask(service.fetch("https://example.com/login")));
}
BENCHMARK(BM_FaviconMemoryHit)->Unit(benchmark::kMicrosecond);

void BM_FaviconPeek(benchmark::State& state) {
    QTemporaryDir dir;
    cacheIcon(dir.path());
    HttpFaviconService service(offline(dir.path()));
    bridge_test::awaitTask(service.fetch("example.com"));
    // Same preparation as the memory hit, but peek is called directly, without awaiting a task.
    for (auto _ : state)
        benchmark::DoNotOptimize(service.peek("https://example.com/login"));
}
BENCHMARK(BM_FaviconPeek)->Unit(benchmark::kMicrosecond);

// A new instance each time: the icon comes from the disk cache.
void BM_FaviconDiskHit(benchmark::State& state) {
    QTemporaryDir dir;
    cacheIcon(dir.path());
    for (auto _ : state) {
        // Building and destroying the service falls inside the timed loop, so the result includes
        // both.
        HttpFaviconService service(offline(dir.path()));
        benchmark::DoNotOptimize(bridge_test::awaitTask(service.fetch("example.com")));
    }
}
BENCHMARK(BM_FaviconDiskHit)->Unit(benchmark::kMicrosecond);

void BM_RankTenThousandItems(benchmark::State& state) {
    QTemporaryDir dir;
    auto clock = platform::systemClock();
    UsageStatsService stats(KeyValueStore::open(dir.path()), clock);
    // A realistic table: a few hundred items used, at various times.
    QString stored = "{";
    QRandomGenerator rng(11);
    const qint64 now = clock->nowMs();
    // Steps of 25 spread the 400 used items over the whole candidate list, from item-0 to
    // item-9975; the other 9,600 candidates have no stored usage.
    for (int i = 0; i < 400; ++i) {
        // Times lie up to 5,000,000,000 ms, about 58 days, before now. That exceeds 32 bits, so
        // the cast to qint64 has to come before the multiplication.
        stored += QStringLiteral("\"item-%1\":{\"s\":%2,\"t\":%3},")
                      .arg(i * 25)
                      .arg(1 + rng.bounded(60))
                      .arg(now - qint64(rng.bounded(50'000'000)) * 100);
    }
    // Drops the comma after the last entry, which JSON doesn't allow.
    stored.chop(1);
    stored += "}";
    stats.readStored(stored);
    std::vector<RankCandidate> candidates;
    candidates.reserve(10'000);
    // Candidate times are one second apart, going back from now to about 2.8 hours ago.
    for (int i = 0; i < 10'000; ++i)
        candidates.push_back({QStringLiteral("item-%1").arg(i), now - qint64{i} * 1000});
    // `now` was read once before the loop, so each iteration ranks against the same moment.
    for (auto _ : state)
        benchmark::DoNotOptimize(rankByUsage(stats, candidates, now));
}
BENCHMARK(BM_RankTenThousandItems)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication app(argc, argv);
    // Takes the benchmark library's own flags out of argv, and must come before the run for
    // filters and output options to apply.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
