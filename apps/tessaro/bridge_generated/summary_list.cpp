/*
 * Decodes a reply's list of item summaries, sharing one string among rows that repeat a text. Each
 * row is read as views into the reply, then turned into an owning summary: id, title and subtitle
 * are converted afresh, while kind, host, vault id and tags go through a cache that lives for this
 * one read.
 */
#include <string_view>
#include <tuple>
#include <unordered_map>

#include "apps/tessaro/bridge_generated/text_views.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

namespace bridge {
namespace {

// The texts of one reply that recur, by their bytes in the reply (valid while it is read). Past
// a few thousand different ones, texts are no longer kept: a reply of distinct texts costs no
// more than one shared a little.
class RecurringTexts {
public:
    QString text(std::string_view s) {
        if (const auto it = _texts.find(s); it != _texts.end())
            return it->second;
        QString t = textOf(s);
        // When the map is full, a new text is still converted but not stored, and those already
        // kept go on being shared. QString is implicitly shared, so a copy handed out costs a
        // reference count, not a buffer.
        if (_texts.size() < kMaxKept)
            _texts.emplace(s, t);
        return t;
    }
    std::optional<QString> text(const std::optional<std::string_view>& s) {
        if (!s)
            return std::nullopt;
        return text(*s);
    }
    QList<QString> texts(const ListView<std::string_view>& list) {
        if (list.count == 0)
            return {};
        // Rows with the same tags in the same order share one whole list. Another order misses
        // here, but its single texts can still come from _texts.
        if (const auto it = _lists.find(list.raw()); it != _lists.end())
            return it->second;
        QList<QString> out;
        out.reserve(static_cast<qsizetype>(list.count));
        list.forEach([&](std::string_view s) { out.push_back(text(s)); });
        if (_lists.size() < kMaxKept)
            _lists.emplace(list.raw(), out);
        return out;
    }

private:
    // Applies to each map on its own: up to 4096 texts and 4096 lists.
    static constexpr size_t kMaxKept = 4096;
    std::unordered_map<std::string_view, QString> _texts;
    std::unordered_map<std::string_view, QList<QString>> _lists;
};

}  // namespace
}  // namespace bridge

namespace wire {

QList<bridge::ItemSummary> Codec<QList<bridge::ItemSummary>>::read(Reader& r) {
    using View = schema::ItemSummary<bridge::ViewSide>;
    // A designated initializer that omits a member still compiles, so a newly added field would
    // silently keep its default without this count.
    static_assert(std::tuple_size_v<decltype(std::declval<View&>().wireFields())> == 21,
                  "every field of a summary is taken over below");
    const size_t n = r.count();
    QList<bridge::ItemSummary> out;
    // The count comes from the reply, so the reservation is capped by what is left to read: a
    // count of 4000000000 with 100 remaining reserves 100.
    out.reserve(static_cast<qsizetype>(std::min(n, r.remaining())));
    bridge::RecurringTexts recurring;
    for (size_t i = 0; i < n; ++i) {
        const View v = get<View>(r);
        out.push_back(bridge::ItemSummary{.id = bridge::textOf(v.id),
                                          .kind = recurring.text(v.kind),
                                          .title = bridge::textOf(v.title),
                                          .subtitle = bridge::textOf(v.subtitle),
                                          .favorite = v.favorite,
                                          .watchtowerIgnored = v.watchtowerIgnored,
                                          .aiReadable = v.aiReadable,
                                          .aiUseOnly = v.aiUseOnly,
                                          .tags = recurring.texts(v.tags),
                                          .createdAt = v.createdAt,
                                          .updatedAt = v.updatedAt,
                                          .lastUsedAt = v.lastUsedAt,
                                          .archivedAt = v.archivedAt,
                                          .deletedAt = v.deletedAt,
                                          .version = v.version,
                                          .host = recurring.text(v.host),
                                          .supportsTwoFactor = v.supportsTwoFactor,
                                          .vaultId = recurring.text(v.vaultId),
                                          .reminderDueAt = v.reminderDueAt,
                                          .reminderLeadDays = v.reminderLeadDays,
                                          .hasTotp = v.hasTotp});
    }
    return out;
}

}  // namespace wire
