#pragma once

// Typed layer over Writer/Reader: `wire::put(w, value)` and `wire::get<T>(r)`
// pick the layout from the C++ type, so a record, a list of records or a
// function's arguments are written and read without hand-written field code.
//
//   integers       by width and sign (u8, u16, i32, u32, i64, u64), bool, double
//   std::string    text (UTF-8)            std::vector<uint8_t>  bytes
//   std::optional  presence byte + value   std::vector<T>        list
//   std::pair      first, then second
//   enums          declared with WIRE_ENUM, sent as their index
//   records        declared with WIRE_RECORD, their fields in declared order
//   std::variant   union: tag = alternative index, then the alternative
//
// Another side adds its own types by specialising `wire::Codec<T>` (App adds
// QString, QByteArray and QList). Both sides of the bridge build their wire
// types from the same record templates, so the field order cannot drift apart.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "wire_codec/wire_codec.h"

namespace wire {

// One specialisation per C++ type that crosses the bridge:
//   static void write(Writer&, const T&);  static T read(Reader&);
template <class T>
struct Codec;

template <class T>
void put(Writer& w, const T& v) {
    Codec<T>::write(w, v);
}

template <class T>
T get(Reader& r) {
    return Codec<T>::read(r);
}

// The bytes of the values written one after another.
template <class... T>
std::vector<uint8_t> encoded(const T&... values) {
    Writer w;
    (put(w, values), ...);
    return w.toVector();
}

// ---------------------------------------------------------------- scalars

template <>
struct Codec<bool> {
    static void write(Writer& w, bool v) { w.boolean(v); }
    static bool read(Reader& r) { return r.boolean(); }
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) struct Codec<T> {
    static_assert(sizeof(T) == 8 || sizeof(T) == 4 || (std::is_unsigned_v<T> && sizeof(T) <= 2),
                  "the bridge has no layout for this integer type");
    static void write(Writer& w, T v) {
        if constexpr (sizeof(T) == 1) {
            w.u8(static_cast<uint8_t>(v));
        } else if constexpr (sizeof(T) == 2) {
            w.u16(static_cast<uint16_t>(v));
        } else if constexpr (sizeof(T) == 4) {
            if constexpr (std::is_signed_v<T>)
                w.i32(static_cast<int32_t>(v));
            else
                w.u32(static_cast<uint32_t>(v));
        } else {
            if constexpr (std::is_signed_v<T>)
                w.i64(static_cast<int64_t>(v));
            else
                w.u64(static_cast<uint64_t>(v));
        }
    }
    static T read(Reader& r) {
        if constexpr (sizeof(T) == 1) {
            return static_cast<T>(r.u8());
        } else if constexpr (sizeof(T) == 2) {
            return static_cast<T>(r.u16());
        } else if constexpr (sizeof(T) == 4) {
            if constexpr (std::is_signed_v<T>)
                return static_cast<T>(r.i32());
            else
                return static_cast<T>(r.u32());
        } else {
            if constexpr (std::is_signed_v<T>)
                return static_cast<T>(r.i64());
            else
                return static_cast<T>(r.u64());
        }
    }
};

template <>
struct Codec<double> {
    static void write(Writer& w, double v) { w.f64(v); }
    static double read(Reader& r) { return r.f64(); }
};

// ------------------------------------------------------- standard containers

template <>
struct Codec<std::string> {
    static void write(Writer& w, const std::string& v) { w.text(v); }
    static std::string read(Reader& r) { return r.text(); }
};

// A text read in place: a view into the reader's buffer, for values that are looked at and let go
// before the buffer is.
template <>
struct Codec<std::string_view> {
    static void write(Writer& w, std::string_view v) { w.text(v); }
    static std::string_view read(Reader& r) { return r.textView(); }
};

template <>
struct Codec<std::vector<uint8_t>> {
    static void write(Writer& w, const std::vector<uint8_t>& v) {
        w.bytes(std::span<const uint8_t>(v));
    }
    static std::vector<uint8_t> read(Reader& r) { return r.bytes(); }
};

template <class T>
struct Codec<std::vector<T>> {
    static void write(Writer& w, const std::vector<T>& v) {
        w.count(v.size());
        for (const auto& e : v)
            put(w, e);
    }
    static std::vector<T> read(Reader& r) {
        const size_t n = r.count();
        std::vector<T> out;
        // The count comes from the other side: never allocate more than the bytes left can hold.
        out.reserve(std::min(n, r.remaining()));
        for (size_t i = 0; i < n; ++i)
            out.push_back(get<T>(r));
        return out;
    }
};

template <class T>
struct Codec<std::optional<T>> {
    static void write(Writer& w, const std::optional<T>& v) {
        w.presence(v.has_value());
        if (v)
            put(w, *v);
    }
    static std::optional<T> read(Reader& r) {
        if (!r.presence())
            return std::nullopt;
        return get<T>(r);
    }
};

template <class A, class B>
struct Codec<std::pair<A, B>> {
    static void write(Writer& w, const std::pair<A, B>& v) {
        put(w, v.first);
        put(w, v.second);
    }
    static std::pair<A, B> read(Reader& r) {
        A a = get<A>(r);
        return {std::move(a), get<B>(r)};
    }
};

// ------------------------------------------------------------------- enums

// The declared value names of an enum, for its index range and its text form.
struct EnumInfo {
    std::string_view typeName;
    std::string_view names;  // "a, b, c" as declared

    constexpr int32_t count() const {
        int32_t n = names.empty() ? 0 : 1;
        for (char c : names)
            n += c == ',' ? 1 : 0;
        return n;
    }
    constexpr std::string_view name(int32_t index) const {
        std::string_view rest = names;
        for (int32_t i = 0; i < index; ++i) {
            const size_t comma = rest.find(',');
            if (comma == std::string_view::npos)
                return {};
            rest.remove_prefix(comma + 1);
        }
        rest = rest.substr(0, rest.find(','));
        while (!rest.empty() && rest.front() == ' ')
            rest.remove_prefix(1);
        while (!rest.empty() && rest.back() == ' ')
            rest.remove_suffix(1);
        return rest;
    }
};

// Declares an enum whose values cross the bridge as their index, in declared order.
#define WIRE_ENUM(Name, ...)                          \
    enum class Name : int32_t { __VA_ARGS__ };        \
    constexpr ::wire::EnumInfo wireEnumInfo(Name) {   \
        return ::wire::EnumInfo{#Name, #__VA_ARGS__}; \
    }

template <class E>
concept WireEnum = std::is_enum_v<E> && requires(E e) {
    { wireEnumInfo(e) } -> std::same_as<EnumInfo>;
};

template <WireEnum E>
struct Codec<E> {
    static void write(Writer& w, E v) { w.enumIndex(static_cast<int32_t>(v)); }
    static E read(Reader& r) { return static_cast<E>(r.enumIndex(wireEnumInfo(E{}).count())); }
};

// "UrlMatchModeDto.never".
template <WireEnum E>
std::string enumText(E v) {
    const EnumInfo info = wireEnumInfo(v);
    return std::string(info.typeName) + "." + std::string(info.name(static_cast<int32_t>(v)));
}

// ----------------------------------------------------------------- records

// Declares the wire fields of a record, in wire order, and its equality.
// `wireFieldNames` keeps the names for text forms.
#define WIRE_RECORD(Name, ...)                                       \
    static constexpr std::string_view wireName = #Name;              \
    static constexpr std::string_view wireFieldNames = #__VA_ARGS__; \
    auto wireFields() {                                              \
        return std::tie(__VA_ARGS__);                                \
    }                                                                \
    auto wireFields() const {                                        \
        return std::tie(__VA_ARGS__);                                \
    }                                                                \
    bool operator==(const Name&) const = default;

template <class T>
concept Record = requires(const T& c) {
    c.wireFields();
    T::wireName;
};

template <Record T>
struct Codec<T> {
    static void write(Writer& w, const T& v) {
        std::apply([&](const auto&... f) { (put(w, f), ...); }, v.wireFields());
    }
    static T read(Reader& r) {
        T v{};
        std::apply([&](auto&... f) { ((f = get<std::remove_cvref_t<decltype(f)>>(r)), ...); },
                   v.wireFields());
        return v;
    }
};

// The i-th name of a "a, b, c" list (field names, secret names).
constexpr std::string_view listItem(std::string_view list, size_t index) {
    return EnumInfo{{}, list}.name(static_cast<int32_t>(index));
}

constexpr bool listContains(std::string_view list, std::string_view name) {
    const EnumInfo info{{}, list};
    for (int32_t i = 0; i < info.count(); ++i) {
        if (info.name(i) == name)
            return true;
    }
    return false;
}

// ------------------------------------------------------------------ unions

// A union: the tag is the alternative's index, then the alternative.
template <class... Ts>
struct Codec<std::variant<Ts...>> {
    using V = std::variant<Ts...>;
    static void write(Writer& w, const V& v) {
        w.unionTag(static_cast<int32_t>(v.index()));
        std::visit([&](const auto& alt) { put(w, alt); }, v);
    }
    static V read(Reader& r) {
        return readers(std::index_sequence_for<Ts...>{})[static_cast<size_t>(
            r.unionTag(static_cast<int32_t>(sizeof...(Ts))))](r);
    }

private:
    // By index, not by type: two variants may carry the same payload type.
    template <size_t... I>
    static constexpr std::array<V (*)(Reader&), sizeof...(Ts)> readers(std::index_sequence<I...>) {
        return {&readAlternative<I>...};
    }
    template <size_t I>
    static V readAlternative(Reader& r) {
        return V(std::in_place_index<I>, get<std::variant_alternative_t<I, V>>(r));
    }
};

// A class that wraps a std::variant as a union type of its own.
template <class T>
concept UnionWrapper = requires(const T& c, typename T::Variant v) {
    { c.variant() } -> std::same_as<const typename T::Variant&>;
    T(std::move(v));
};

template <UnionWrapper T>
struct Codec<T> {
    static void write(Writer& w, const T& v) { put(w, v.variant()); }
    static T read(Reader& r) { return T(get<typename T::Variant>(r)); }
};

// A handler that must be given: leaving one out of a pattern set does not compile.
template <class F>
struct Required {
    template <class G>
    Required(G g) : fn(std::move(g)) {}  // NOLINT(google-explicit-constructor)
    F fn;
};

}  // namespace wire
