/*
 * Keeps a table of decaying usage scores and ranks candidates by them. A score is stored with the
 * time it was last brought up to date and decayed only when it is needed, so nothing has to run as
 * time passes. recordUse changes the table, prunes it and writes all of it as one JSON text, which
 * load later hands to readStored. _order and _entries must hold the same ids, each once, because
 * the text is built by walking _order and looking up _entries.
 */
#include "app_core/services/prefs/usage_stats_service.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace tessaro {

namespace {
const QString kKey = QStringLiteral("usage_stats_v1");
}

QCoro::Task<std::shared_ptr<UsageStatsService>> UsageStatsService::load(
    std::shared_ptr<KeyValueStore> store, std::shared_ptr<platform::Clock> clock) {
    // The store is copied here, not moved, because the next line still reads from it.
    auto service = std::make_shared<UsageStatsService>(store, std::move(clock));
    service->readStored(store->getString(kKey).value_or(QString()));
    co_return service;
}

UsageStatsService::UsageStatsService(std::shared_ptr<KeyValueStore> store,
                                     std::shared_ptr<platform::Clock> clock)
    : _store(std::move(store)), _clock(std::move(clock)) {}

// Ages of 7, 14 and 28 days give about 0.707, 0.5 and 0.25. An age of zero or less, as after the
// clock was set back, gives 1, so decay never raises a score.
double UsageStatsService::decay(qint64 ageMs) {
    if (ageMs <= 0)
        return 1.0;
    return std::pow(0.5, double(ageMs) / kHalfLifeMs);
}

double UsageStatsService::scoreOf(const QString& itemId, qint64 nowMs) const {
    const auto it = _entries.constFind(itemId);
    if (it == _entries.constEnd())
        return 0.0;
    return it->score * decay(nowMs - it->at);
}

std::optional<UsageStatsService::Entry> UsageStatsService::entry(const QString& itemId) const {
    const auto it = _entries.constFind(itemId);
    if (it == _entries.constEnd())
        return std::nullopt;
    return *it;
}

QCoro::Task<void> UsageStatsService::recordUse(QString itemId) {
    const qint64 now = _clock->nowMs();
    const auto it = _entries.find(itemId);
    // Folding the decay into the score and restamping it loses nothing, since halving over two
    // spans in turn equals halving over their sum. A score of 4 from 28 days ago becomes 1, and
    // this use makes it 2.
    const double base = it == _entries.end() ? 0.0 : it->score * decay(now - it->at);
    const Entry next{now, std::min(base + kIncrement, kCeiling)};
    if (it == _entries.end()) {
        _order.push_back(itemId);
        _entries.insert(itemId, next);
    } else {
        *it = next;
    }
    // An id leaves both containers in the same step. The item just used is exempt; a single use by
    // another item falls below 0.05 after about 60.5 days.
    std::erase_if(_order, [&](const QString& id) {
        if (id == itemId)
            return false;
        const Entry& e = _entries[id];
        if (e.score * decay(now - e.at) >= kPruneBelow)
            return false;
        _entries.remove(id);
        return true;
    });
    // Named before it is awaited: g++ 12 can destroy a temporary made in a co_await's
    // expression a second time once the coroutine resumes.
    const QString text = storedText();
    co_await _store->setString(kKey, text);
}

QString UsageStatsService::storedText() const {
    // Starting from an object makes an empty table come out as {} and not as null.
    nlohmann::ordered_json root = nlohmann::ordered_json::object();
    for (const QString& id : _order) {
        const Entry& e = _entries[id];
        root[id.toStdString()] = {{"s", e.score}, {"t", e.at}};
    }
    return QString::fromStdString(root.dump());
}

void UsageStatsService::readStored(const QString& text) {
    // Cleared before any check, so unusable text leaves an empty table, not the old entries.
    _order.clear();
    _entries.clear();
    if (text.isEmpty())
        return;
    // Ordered: the stored member order is the table's order.
    const auto ordered = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (ordered.is_discarded() || !ordered.is_object())
        return;
    for (const auto& [id, value] : ordered.items()) {
        if (!value.is_object())
            continue;
        const auto s = value.find("s");
        const auto t = value.find("t");
        // A member of the wrong kind ends the load: what was read before it stays.
        if (s != value.end() && !s->is_number())
            return;
        if (t != value.end() && !t->is_number())
            return;
        if (s == value.end() || t == value.end())
            continue;
        const double at = t->get<double>();
        // Converting a double outside the range of qint64 is undefined; 9.2e18 lies just under the
        // limit of about 9.22e18.
        if (!std::isfinite(at) || std::abs(at) > 9.2e18)
            return;
        const QString key = QString::fromStdString(id);
        if (!_entries.contains(key))
            _order.push_back(key);
        // An integer t is taken directly, since a double holds every integer exactly only up to
        // 2^53.
        _entries.insert(
            key, Entry{t->is_number_integer() ? t->get<qint64>() : qint64(at), s->get<double>()});
    }
}

std::vector<int> rankByUsage(const UsageStatsService& stats,
                             const std::vector<RankCandidate>& candidates, qint64 nowMs) {
    // Each score is computed once, before sorting. Candidates equal in both score and time keep
    // their input order because the sort is stable.
    std::vector<std::pair<double, int>> scored;
    scored.reserve(candidates.size());
    for (int i = 0; i < int(candidates.size()); ++i)
        scored.emplace_back(stats.scoreOf(candidates[i].id, nowMs), i);
    std::stable_sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return candidates[a.second].lastUsedOrUpdatedMs > candidates[b.second].lastUsedOrUpdatedMs;
    });
    std::vector<int> order;
    order.reserve(scored.size());
    for (const auto& s : scored)
        order.push_back(s.second);
    return order;
}

}  // namespace tessaro
