#pragma once

// Zeroes the text and byte content of a value before it is freed: decrypted
// item data must not linger in freed memory after a lock.

#include <sodium.h>

#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "wire_codec/typed.h"

namespace core::items {

template <class T>
void wipeValue(T& v);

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
}  // namespace detail

template <class T>
void wipeValue(T& v) {
    if constexpr (std::is_same_v<T, std::string>) {
        sodium_memzero(v.data(), v.size());
    } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
        sodium_memzero(v.data(), v.size());
    } else if constexpr (detail::IsVector<T>::value) {
        for (auto& e : v)
            wipeValue(e);
    } else if constexpr (detail::IsOptional<T>::value) {
        if (v)
            wipeValue(*v);
    } else if constexpr (detail::IsPair<T>::value) {
        wipeValue(v.first);
        wipeValue(v.second);
    } else if constexpr (wire::UnionWrapper<T>) {
        // The union hands out its variant read-only; the object itself is ours.
        auto& variant = const_cast<typename T::Variant&>(v.variant());
        std::visit([](auto& alt) { wipeValue(alt); }, variant);
    } else if constexpr (wire::Record<T>) {
        std::apply([](auto&... f) { (wipeValue(f), ...); }, v.wireFields());
    }
}

}  // namespace core::items
