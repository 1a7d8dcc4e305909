#pragma once

// Zeroes the text and byte content of a value before it is freed, so secrets
// that crossed the bridge (a master password, an item body) or were decrypted
// do not linger in freed memory. Walks records, unions, lists, optionals and
// pairs of the wire types; scalars are left alone. Another type takes part
// with a `wireWipe(T&)` of its own, found by argument-dependent lookup.

#include <string.h>

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "wire_codec/typed.h"

namespace wire {

// A memset the compiler may not drop because the memory is freed next.
inline void secureZero(void* p, size_t n) noexcept {
    if (n != 0)
        explicit_bzero(p, n);
}

template <class T>
void wipe(T& v);

namespace detail {

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsPair : std::false_type {};
template <class A, class B>
struct IsPair<std::pair<A, B>> : std::true_type {};
template <class T>
struct IsVariant : std::false_type {};
template <class... T>
struct IsVariant<std::variant<T...>> : std::true_type {};

template <class T>
concept OwnWipe = requires(T& v) {
    wireWipe(v);
};

}  // namespace detail

template <class T>
void wipe(T& v) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::vector<uint8_t>>) {
        secureZero(v.data(), v.size());
    } else if constexpr (detail::IsVector<T>::value) {
        for (auto& e : v)
            wipe(e);
    } else if constexpr (detail::IsOptional<T>::value) {
        if (v)
            wipe(*v);
    } else if constexpr (detail::IsPair<T>::value) {
        wipe(v.first);
        wipe(v.second);
    } else if constexpr (detail::IsVariant<T>::value) {
        std::visit([](auto& alt) { wipe(alt); }, v);
    } else if constexpr (UnionWrapper<T>) {
        // The union hands out its variant read-only; the object itself is ours.
        wipe(const_cast<typename T::Variant&>(v.variant()));
    } else if constexpr (Record<T>) {
        std::apply([](auto&... f) { (wipe(f), ...); }, v.wireFields());
    } else if constexpr (detail::OwnWipe<T>) {
        wireWipe(v);
    }
}

}  // namespace wire
