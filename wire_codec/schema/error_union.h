#pragma once

// The core's one error type as it crosses the bridge: a union of sixteen
// variants, written as the variant's tag (its position in the list below),
// then its payload's fields in order. Both sides build their error class on
// ErrorUnion (core::CoreError, bridge::FfiError), so the tags, the payload
// fields' names and widths and the text form are written here only. The text
// form is an interface: screens choose their messages by looking for
// substrings of it ("FfiError.versionConflict(stored: 3, expected: 2)").
//
//   FfiError::versionConflict(3, 2)     a factory per variant, its payload fields as arguments
//   e.kind(), e.text(), e.number()      what a caller matches on
//   e.when(patterns)                    one handler per variant, with its fields

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "wire_codec/schema/side.h"
#include "wire_codec/typed.h"

namespace wire::schema {

// The payloads: their fields in wire order, named as the text form names them.
template <class S>
struct ErrorNoPayload {
    WIRE_RECORD(ErrorNoPayload)
};
template <class S>
struct ErrorSchemaPayload {
    uint16_t field0 = 0;  // the stored schema
    WIRE_RECORD(ErrorSchemaPayload, field0)
};
template <class S>
struct ErrorVersionsPayload {
    uint32_t stored = 0;
    uint32_t expected = 0;
    WIRE_RECORD(ErrorVersionsPayload, stored, expected)
};
template <class S>
struct ErrorTextPayload {
    Text<S> field0;
    WIRE_RECORD(ErrorTextPayload, field0)
};
template <class S>
struct ErrorAnchorPayload {
    uint64_t field0 = 0;  // the sync location's index anchor
    WIRE_RECORD(ErrorAnchorPayload, field0)
};

template <class S>
struct ErrorCostPayload {
    uint64_t seconds = 0;  // about how long the derivation takes here
    uint64_t memory = 0;   // the bytes it needs
    Text<S> ticket;        // names the derivation the user's consent is for
    WIRE_RECORD(ErrorCostPayload, seconds, memory, ticket)
};

// X(tag, name, Payload), in tag order.
#define WIRE_ERROR_VARIANTS(X)                  \
    X(0, notUnlocked, ErrorNoPayload)           \
    X(1, invalidCredentials, ErrorNoPayload)    \
    X(2, notFound, ErrorNoPayload)              \
    X(3, alreadyExists, ErrorNoPayload)         \
    X(4, unsupportedSchema, ErrorSchemaPayload) \
    X(5, schemaTooOld, ErrorSchemaPayload)      \
    X(6, versionConflict, ErrorVersionsPayload) \
    X(7, corrupted, ErrorTextPayload)           \
    X(8, syncConflict, ErrorNoPayload)          \
    X(9, invalidInput, ErrorTextPayload)        \
    X(10, io, ErrorTextPayload)                 \
    X(11, unavailable, ErrorTextPayload)        \
    X(12, remoteIndexLost, ErrorAnchorPayload)  \
    X(13, foreignVault, ErrorNoPayload)         \
    X(14, internal, ErrorTextPayload)           \
    X(15, costlyDerivation, ErrorCostPayload)

// The list's expanders splice names, tags and types into declarations, where parentheses
// would not compile.
// NOLINTBEGIN(bugprone-macro-parentheses)
enum class ErrorKind : int32_t {
#define WIRE_ERROR_KIND(tag, name, Payload) name = tag,
    WIRE_ERROR_VARIANTS(WIRE_ERROR_KIND)
#undef WIRE_ERROR_KIND
};

#define WIRE_ERROR_ONE(tag, name, Payload) +1
inline constexpr int32_t kErrorKindCount = 0 WIRE_ERROR_VARIANTS(WIRE_ERROR_ONE);
#undef WIRE_ERROR_ONE

// The payload type at a tag; a gap or a repeated tag in the list does not compile.
template <int32_t Tag, class S>
struct ErrorPayloadAt;
#define WIRE_ERROR_AT(tag, name, Payload) \
    template <class S>                    \
    struct ErrorPayloadAt<tag, S> {       \
        using type = Payload<S>;          \
    };
WIRE_ERROR_VARIANTS(WIRE_ERROR_AT)
#undef WIRE_ERROR_AT

namespace detail {

template <class S, class Tags>
struct ErrorPayloadVariant;
template <class S, int32_t... Tag>
struct ErrorPayloadVariant<S, std::integer_sequence<int32_t, Tag...>> {
    using type = std::variant<typename ErrorPayloadAt<Tag, S>::type...>;
};

template <class R, class Fields>
struct ErrorHandler;
template <class R, class... F>
struct ErrorHandler<R, std::tuple<F...>> {
    using type = std::function<R(const std::remove_cvref_t<F>&...)>;
};
template <class R, class Payload>
using ErrorHandlerOf =
    typename ErrorHandler<R, decltype(std::declval<const Payload&>().wireFields())>::type;

}  // namespace detail

// The payload of each variant, at the variant's tag.
template <class S>
using ErrorPayload = typename detail::ErrorPayloadVariant<
    S, std::make_integer_sequence<int32_t, kErrorKindCount>>::type;

// One handler per variant, named after it and called with its fields in wire
// order; leaving one out does not compile.
template <class S, class R>
struct ErrorPatterns {
#define WIRE_ERROR_PATTERN(tag, name, Payload) Required<detail::ErrorHandlerOf<R, Payload<S>>> name;
    WIRE_ERROR_VARIANTS(WIRE_ERROR_PATTERN)
#undef WIRE_ERROR_PATTERN
};

// The value and wire form of the error, for the error class `Derived` of a
// side; Derived is constructible from a Payload (ErrorUnion may be a friend).
template <class S, class Derived>
class ErrorUnion {
public:
    using Kind = ErrorKind;
    using Payload = ErrorPayload<S>;
    static constexpr int32_t kVariantCount = kErrorKindCount;

#define WIRE_ERROR_FACTORY(tag, name, Payload)             \
    template <class... Fields>                             \
    static Derived name(Fields&&... fields) {              \
        return make<tag>(std::forward<Fields>(fields)...); \
    }
    WIRE_ERROR_VARIANTS(WIRE_ERROR_FACTORY)
#undef WIRE_ERROR_FACTORY

    Kind kind() const {
        return static_cast<Kind>(_payload.index());
    }
    const Payload& payload() const {
        return _payload;
    }

    // The text of corrupted, invalidInput, io, unavailable and internal; empty for the others.
    const Text<S>& text() const {
        static const Text<S> none;
        return std::visit(
            [](const auto& p) -> const Text<S>& {
                if constexpr (std::is_same_v<std::remove_cvref_t<decltype(p)>, ErrorTextPayload<S>>)
                    return p.field0;
                else
                    return none;
            },
            _payload);
    }
    // The number of unsupportedSchema, schemaTooOld and remoteIndexLost, the
    // stored version of versionConflict; 0 for the others.
    uint64_t number() const {
        return std::visit(
            [](const auto& p) -> uint64_t {
                using P = std::remove_cvref_t<decltype(p)>;
                if constexpr (std::is_same_v<P, ErrorVersionsPayload<S>>)
                    return p.stored;
                else if constexpr (std::is_same_v<P, ErrorSchemaPayload<S>> ||
                                   std::is_same_v<P, ErrorAnchorPayload<S>>)
                    return p.field0;
                else
                    return 0;
            },
            _payload);
    }
    uint32_t stored() const {
        return versions().stored;
    }
    uint32_t expected() const {
        return versions().expected;
    }

    static constexpr const char* kindName(Kind k) {
        constexpr std::array<const char*, kErrorKindCount> names{
#define WIRE_ERROR_NAME(tag, name, Payload) #name,
            WIRE_ERROR_VARIANTS(WIRE_ERROR_NAME)
#undef WIRE_ERROR_NAME
        };
        const auto i = static_cast<size_t>(k);
        return i < names.size() ? names[i] : "internal";
    }

    // Hands the pieces of "FfiError.<variant>(<field>: <value>, ...)" to
    // `append` in order: std::string_view for the fixed parts and the numbers,
    // Text<S> for a text payload, which goes in as it is.
    template <class F>
    void describeTo(F&& append) const {
        append(std::string_view("FfiError."));
        append(std::string_view(kindName(kind())));
        append(std::string_view("("));
        std::visit(
            [&](const auto& p) {
                using P = std::remove_cvref_t<decltype(p)>;
                size_t i = 0;
                const auto field = [&](const auto& value) {
                    if (i > 0)
                        append(std::string_view(", "));
                    append(listItem(P::wireFieldNames, i++));
                    append(std::string_view(": "));
                    if constexpr (std::is_integral_v<std::remove_cvref_t<decltype(value)>>) {
                        const std::string digits = std::to_string(value);
                        append(std::string_view(digits));
                    } else {
                        append(value);
                    }
                };
                std::apply([&](const auto&... f) { (field(f), ...); }, p.wireFields());
            },
            _payload);
        append(std::string_view(")"));
    }

    // Calls the handler of this error's variant with that variant's fields.
    template <class R>
    R when(const ErrorPatterns<S, R>& patterns) const {
        return handlers<R>(
            std::make_integer_sequence<int32_t, kErrorKindCount>{})[_payload.index()](patterns,
                                                                                      _payload);
    }

    void encode(Writer& w) const {
        put(w, _payload);
    }
    // Throws wire::Unimplemented for a tag outside the list.
    static Derived decode(Reader& r) {
        return Derived(get<Payload>(r));
    }

    bool operator==(const ErrorUnion& o) const {
        return _payload == o._payload;
    }

protected:
    explicit ErrorUnion(Payload payload) : _payload(std::move(payload)) {}

private:
    template <int32_t Tag, class... Fields>
    static Derived make(Fields&&... fields) {
        typename ErrorPayloadAt<Tag, S>::type p;
        static_assert(sizeof...(Fields) == std::tuple_size_v<decltype(p.wireFields())>,
                      "give the error's payload fields, in wire order");
        std::apply([&](auto&... f) { ((f = std::forward<Fields>(fields)), ...); }, p.wireFields());
        return Derived(Payload(std::in_place_index<Tag>, std::move(p)));
    }

    const ErrorVersionsPayload<S>& versions() const {
        static const ErrorVersionsPayload<S> none;
        constexpr auto tag = static_cast<size_t>(Kind::versionConflict);
        return _payload.index() == tag ? std::get<tag>(_payload) : none;
    }

    template <class R, int32_t... Tag>
    static constexpr auto handlers(std::integer_sequence<int32_t, Tag...>) {
        return std::array<R (*)(const ErrorPatterns<S, R>&, const Payload&), kErrorKindCount>{
            &handle<R, Tag>...};
    }
    template <class R, int32_t Tag>
    static R handle(const ErrorPatterns<S, R>& patterns, const Payload& payload) {
        return std::apply(handlerAt<Tag>(patterns).fn, std::get<Tag>(payload).wireFields());
    }
    template <int32_t Tag, class R>
    static const auto& handlerAt(const ErrorPatterns<S, R>& patterns) {
        if constexpr (false) {
        }
#define WIRE_ERROR_HANDLER(tag, name, Payload) \
    else if constexpr (Tag == tag) {           \
        return patterns.name;                  \
    }
        WIRE_ERROR_VARIANTS(WIRE_ERROR_HANDLER)
#undef WIRE_ERROR_HANDLER
        // NOLINTEND(bugprone-macro-parentheses)
    }

    Payload _payload;
};

}  // namespace wire::schema
