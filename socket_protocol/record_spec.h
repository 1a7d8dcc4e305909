/*
 * Describes each reply struct as a compile-time tuple of `Field` entries, each joining a JSON
 * name, a pointer to the C++ member and a presence rule. Generic code can test a type with
 * `IsRecord`, then walk its entries with `for_each_field` and reach each value through the member
 * pointer, without naming any member itself. An entry's place in the tuple is also its position in
 * the array form of the record, so reordering entries or inserting one in the middle changes that
 * form. In the tables here the `Default` entries come after all others, since only the end of an
 * array can be left off.
 */
#pragma once

#include <cstddef>
#include <string_view>
#include <tuple>

#include "socket_protocol/reply_types.h"

// One description per reply record: its name and its members in declaration
// order with their JSON names and absence rules. The reader and the writers
// both walk these tables, so the two directions cannot drift apart.
namespace ipc::wire {

// Optional and Default differ in the array form: in `CliItemSummary`, `username` is Optional at
// position 3 and must be held there, if only by null, because `urls` and `updated_at` follow it.
// The Default entries `tags` and `ai_readable` at positions 6 and 7 may be missing, so six
// elements are enough.
enum class Presence {
    Required,  // must be present; its array position too
    Optional,  // absent or null give no value; its array position is still required
    Default,   // absent gives the default; may be left off the end of the array form
};

template <class T, class M>
struct Field {
    // A view, not a copy; the tables pass string literals, which live as long as the program.
    std::string_view name;
    // Applied to an object as `record.*field.member`. `M` carries the member's type, so code
    // handling a field can choose by type at compile time.
    M T::*member;
    Presence presence;
};
// Spelled out for compilers without deduction for aggregates (clang before 17, which
// clang-tidy uses).
template <class T, class M>
Field(std::string_view, M T::*, Presence) -> Field<T, M>;

// Declared without a body on purpose: for a type with no specialisation, `Record<T>::name` is
// ill-formed, and `IsRecord` turns that into false.
template <class T>
struct Record;  // specialised per record type

// Looks for `name` only. A specialisation lacking `fields()` would satisfy the concept and then
// fail to compile in `for_each_field`.
template <class T>
concept IsRecord = requires {
    Record<T>::name;
};

// Calls `fn(field, index)` once for each entry, in table order. The entries have different types,
// so `fn` must be generic, such as a lambda with an `auto` parameter. Its result is dropped, so
// returning a value does not stop the walk.
template <class T, class Fn>
void for_each_field(Fn&& fn) {
    std::size_t index = 0;
    // The fold over the comma operator fixes the order from left to right, so each index matches
    // its entry: for `StatusReply`, `running` gets 0, `unlocked` 1 and `protocol_version` 2.
    std::apply([&](const auto&... f) { (fn(f, index++), ...); }, Record<T>::fields());
}

// Counts all entries whatever their presence, so it is the full length of the array form and not
// the least length accepted. `decltype` takes the tuple's type without building it.
template <class T>
constexpr std::size_t field_count() {
    return std::tuple_size_v<decltype(Record<T>::fields())>;
}

using P = Presence;

template <>
struct Record<StatusReply> {
    static constexpr std::string_view name = "StatusReply";
    static constexpr auto fields() {
        using T = StatusReply;
        return std::make_tuple(Field{"running", &T::running, P::Required},
                               Field{"unlocked", &T::unlocked, P::Required},
                               Field{"protocol_version", &T::protocol_version, P::Required});
    }
};

template <>
struct Record<CliItemSummary> {
    static constexpr std::string_view name = "CliItemSummary";
    static constexpr auto fields() {
        using T = CliItemSummary;
        return std::make_tuple(
            Field{"id", &T::id, P::Required}, Field{"title", &T::title, P::Required},
            Field{"kind", &T::kind, P::Required}, Field{"username", &T::username, P::Optional},
            Field{"urls", &T::urls, P::Required}, Field{"updated_at", &T::updated_at, P::Required},
            Field{"tags", &T::tags, P::Default}, Field{"ai_readable", &T::ai_readable, P::Default});
    }
};

template <>
struct Record<CliListReply> {
    static constexpr std::string_view name = "CliListReply";
    static constexpr auto fields() {
        using T = CliListReply;
        return std::make_tuple(Field{"items", &T::items, P::Required},
                               Field{"count", &T::count, P::Required});
    }
};

// Carries the same record name and JSON members as `CliListReply`, so the different C++ types
// stand for one record on the wire. A member added to one of these tables belongs in the others
// too.
template <>
struct Record<CliListJson> {
    static constexpr std::string_view name = "CliListReply";
    static constexpr auto fields() {
        using T = CliListJson;
        return std::make_tuple(Field{"items", &T::items, P::Required},
                               Field{"count", &T::count, P::Required});
    }
};

// Third table for the same wire record; keep its name, order and presence rules equal to the two
// above.
template <>
struct Record<CliListTable> {
    static constexpr std::string_view name = "CliListReply";
    static constexpr auto fields() {
        using T = CliListTable;
        return std::make_tuple(Field{"items", &T::items, P::Required},
                               Field{"count", &T::count, P::Required});
    }
};

// A single entry still needs `make_tuple`, because `for_each_field` and `field_count` work on
// tuples only.
template <>
struct Record<ResolveReply> {
    static constexpr std::string_view name = "ResolveReply";
    static constexpr auto fields() {
        return std::make_tuple(Field{"value", &ResolveReply::value, P::Required});
    }
};

// Of the 14 entries, the first ten need a place in the array form, five of them possibly null. The
// last four may be left off the end, so a new Default entry goes after them.
template <>
struct Record<CliItemDetail> {
    static constexpr std::string_view name = "CliItemDetail";
    static constexpr auto fields() {
        using T = CliItemDetail;
        return std::make_tuple(
            Field{"id", &T::id, P::Required}, Field{"title", &T::title, P::Required},
            Field{"kind", &T::kind, P::Required}, Field{"username", &T::username, P::Optional},
            Field{"password", &T::password, P::Optional}, Field{"urls", &T::urls, P::Required},
            Field{"totp_seed", &T::totp_seed, P::Optional}, Field{"notes", &T::notes, P::Optional},
            Field{"selected_field", &T::selected_field, P::Optional},
            Field{"selected_field_value", &T::selected_field_value, P::Optional},
            Field{"body", &T::body, P::Default}, Field{"tags", &T::tags, P::Default},
            Field{"ai_readable", &T::ai_readable, P::Default},
            Field{"ai_use_only", &T::ai_use_only, P::Default});
    }
};

// Only `id` and `title` are demanded; an array of just those two is complete, and the other five
// members take their defaults.
template <>
struct Record<CliWriteReply> {
    static constexpr std::string_view name = "CliWriteReply";
    static constexpr auto fields() {
        using T = CliWriteReply;
        return std::make_tuple(
            Field{"id", &T::id, P::Required}, Field{"title", &T::title, P::Required},
            Field{"stage", &T::stage, P::Default}, Field{"key", &T::key, P::Default},
            Field{"address", &T::address, P::Default}, Field{"warning", &T::warning, P::Default},
            Field{"action", &T::action, P::Default});
    }
};

template <>
struct Record<FillLoginReply> {
    static constexpr std::string_view name = "FillLoginReply";
    static constexpr auto fields() {
        using T = FillLoginReply;
        return std::make_tuple(
            Field{"item_id", &T::item_id, P::Required}, Field{"title", &T::title, P::Required},
            Field{"url", &T::url, P::Required}, Field{"queued", &T::queued, P::Required},
            Field{"note", &T::note, P::Required});
    }
};

// The JSON name `protected` is a C++ keyword, so the member is called `is_protected`. The string
// is what appears on the wire; renaming the member does not affect it.
template <>
struct Record<ProjectStageSummary> {
    static constexpr std::string_view name = "ProjectStageSummary";
    static constexpr auto fields() {
        using T = ProjectStageSummary;
        return std::make_tuple(Field{"stage", &T::stage, P::Required},
                               Field{"protected", &T::is_protected, P::Required},
                               Field{"granted_until", &T::granted_until, P::Default},
                               Field{"keys", &T::keys, P::Default});
    }
};

template <>
struct Record<ProjectSummary> {
    static constexpr std::string_view name = "ProjectSummary";
    static constexpr auto fields() {
        using T = ProjectSummary;
        return std::make_tuple(
            Field{"id", &T::id, P::Required}, Field{"title", &T::title, P::Required},
            Field{"repo", &T::repo, P::Default}, Field{"ai_readable", &T::ai_readable, P::Default},
            Field{"version", &T::version, P::Default}, Field{"stages", &T::stages, P::Default});
    }
};

template <>
struct Record<ProjectListReply> {
    static constexpr std::string_view name = "ProjectListReply";
    static constexpr auto fields() {
        using T = ProjectListReply;
        return std::make_tuple(Field{"items", &T::items, P::Required},
                               Field{"count", &T::count, P::Required});
    }
};

// Only `key` is required. `value` and `error` are independent entries, so the table itself does
// not rule out both or neither being present.
template <>
struct Record<ProjectVariableReply> {
    static constexpr std::string_view name = "ProjectVariableReply";
    static constexpr auto fields() {
        using T = ProjectVariableReply;
        return std::make_tuple(
            Field{"key", &T::key, P::Required}, Field{"secret", &T::secret, P::Default},
            Field{"description", &T::description, P::Default},
            Field{"value", &T::value, P::Default}, Field{"error", &T::error, P::Default},
            Field{"ref_item_id", &T::ref_item_id, P::Default},
            Field{"ref_field", &T::ref_field, P::Default},
            Field{"also_set_in", &T::also_set_in, P::Default});
    }
};

template <>
struct Record<ProjectLinkReply> {
    static constexpr std::string_view name = "ProjectLinkReply";
    static constexpr auto fields() {
        using T = ProjectLinkReply;
        return std::make_tuple(
            Field{"item_id", &T::item_id, P::Required}, Field{"label", &T::label, P::Default},
            Field{"title", &T::title, P::Default}, Field{"kind", &T::kind, P::Default});
    }
};

// `protected` may be absent here, although `ProjectStageSummary` requires it; the two rules are
// separate and should not be copied from one table to the other.
template <>
struct Record<ProjectGetReply> {
    static constexpr std::string_view name = "ProjectGetReply";
    static constexpr auto fields() {
        using T = ProjectGetReply;
        return std::make_tuple(
            Field{"project_id", &T::project_id, P::Required},
            Field{"project", &T::project, P::Required}, Field{"stage", &T::stage, P::Required},
            Field{"base_url", &T::base_url, P::Default},
            Field{"protected", &T::is_protected, P::Default},
            Field{"granted_until", &T::granted_until, P::Default},
            Field{"variables", &T::variables, P::Default}, Field{"links", &T::links, P::Default});
    }
};

template <>
struct Record<ProjectGrantReply> {
    static constexpr std::string_view name = "ProjectGrantReply";
    static constexpr auto fields() {
        using T = ProjectGrantReply;
        return std::make_tuple(Field{"project", &T::project, P::Required},
                               Field{"stage", &T::stage, P::Required},
                               Field{"until", &T::until, P::Required});
    }
};

template <>
struct Record<CliGenerateReply> {
    static constexpr std::string_view name = "CliGenerateReply";
    static constexpr auto fields() {
        using T = CliGenerateReply;
        return std::make_tuple(Field{"password", &T::password, P::Required},
                               Field{"entropy_bits", &T::entropy_bits, P::Required});
    }
};

// One partial specialisation covers the envelope for any payload type `D`, and the record name
// leaves the payload out. All four positions are needed in the array form, as none is Default, but
// `id`, `data` and `error` may be null. Nothing here ties `ok` to the presence of `data` or
// `error`.
template <class D>
struct Record<EnvelopeOut<D>> {
    static constexpr std::string_view name = "EnvelopeOut";
    static constexpr auto fields() {
        using T = EnvelopeOut<D>;
        return std::make_tuple(Field{"id", &T::id, P::Optional}, Field{"ok", &T::ok, P::Required},
                               Field{"data", &T::data, P::Optional},
                               Field{"error", &T::error, P::Optional});
    }
};

}  // namespace ipc::wire
