#pragma once

// How much and how recently each item was used: a score that grows by one per use (at most
// 64) and halves every 14 days. Search results are ranked by it. Kept on this device only,
// under "usage_stats_v1" in the key-value store as {"<id>": {"s": score, "t": epoch ms}}.

#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app_core/platform/clock.h"
#include "app_core/services/prefs/key_value_store.h"

namespace tessaro {

class UsageStatsService {
public:
    struct Entry {
        qint64 at = 0;  // epoch ms of the last use
        double score = 0;
    };

    static constexpr double kHalfLifeMs = 1'209'600'000.0;
    static constexpr double kIncrement = 1.0;
    static constexpr double kCeiling = 64.0;
    static constexpr double kPruneBelow = 0.05;

    // Reads "usage_stats_v1"; what cannot be read is left out, silently.
    static QCoro::Task<std::shared_ptr<UsageStatsService>> load(
        std::shared_ptr<KeyValueStore> store, std::shared_ptr<platform::Clock> clock);
    UsageStatsService(std::shared_ptr<KeyValueStore> store, std::shared_ptr<platform::Clock> clock);

    // Completes when the whole table is written; the table in memory keeps the use even when
    // the write fails.
    QCoro::Task<void> recordUse(QString itemId);
    // The decayed score at `nowMs`; 0 for an item never used.
    double scoreOf(const QString& itemId, qint64 nowMs) const;
    std::optional<Entry> entry(const QString& itemId) const;
    int size() const { return int(_order.size()); }

    static double decay(qint64 ageMs);

    // Replaces the table from its stored text (the load rules).
    void readStored(const QString& text);
    QString storedText() const;

private:
    std::shared_ptr<KeyValueStore> _store;
    std::shared_ptr<platform::Clock> _clock;
    // Insertion order is the stored order.
    std::vector<QString> _order;
    QHash<QString, Entry> _entries;
};

// The ranking rule of search results: highest score at one common now first; on equal
// scores the more recent last use (or, never used, update time) first.
struct RankCandidate {
    QString id;
    qint64 lastUsedOrUpdatedMs = 0;
};
// Indices of `candidates` in ranked order.
std::vector<int> rankByUsage(const UsageStatsService& stats,
                             const std::vector<RankCandidate>& candidates, qint64 nowMs);

}  // namespace tessaro
