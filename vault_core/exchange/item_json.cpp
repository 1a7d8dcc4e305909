/*
 * Turns an item into an ordered JSON object. itemToJson lays out the top-level keys by hand and
 * hands the nested values to toJson, a template that picks its branch at compile time from the
 * value's type and calls itself for whatever the value contains. Objects keep the order in which
 * their keys are inserted.
 */
#include "vault_core/exchange/item_json.h"

#include "vault_core/exchange/text_encoding.h"

#include <type_traits>

namespace core::exchange {
namespace {

using Json = nlohmann::ordered_json;

template <class T>
Json toJson(const T& v);

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

template <class T>
Json toJson(const T& v) {
    if constexpr (std::is_same_v<T, std::string> || std::is_arithmetic_v<T>) {
        // Numbers and booleans stay JSON numbers and booleans.
        return v;
    } else if constexpr (std::is_same_v<T, std::vector<uint8_t>>) {
        // Must be tested before the general vector branch, which would write the bytes as an array
        // of numbers.
        return toBase64(v);
    } else if constexpr (IsOptional<T>::value) {
        return v ? toJson(*v) : Json(nullptr);
    } else if constexpr (IsVector<T>::value) {
        Json a = Json::array();
        for (const auto& e : v)
            a.push_back(toJson(e));
        return a;
    } else if constexpr (wire::WireEnum<T>) {
        return std::string(wireEnumInfo(v).name(static_cast<int32_t>(v)));
    } else if constexpr (std::is_same_v<T, items::ItemBodyDto>) {
        Json o = Json::object();
        // The object gets a single key, the variant's name, so a login's user name is found at
        // body.login.username.
        v.visit([&](const auto& body) { o[std::string(v.variantName())] = toJson(body); });
        return o;
    } else {
        Json o = Json::object();
        size_t i = 0;
        // The comma fold runs left to right, so i++ pairs the first name with the first field and
        // so on; wireFieldNames and wireFields() must list the fields in the same order.
        std::apply(
            [&](const auto&... field) {
                ((o[std::string(wire::listItem(T::wireFieldNames, i++))] = toJson(field)), ...);
            },
            v.wireFields());
        return o;
    }
}

}  // namespace

nlohmann::ordered_json itemToJson(const items::ItemInput& item) {
    Json o = Json::object();
    o["title"] = item.title;
    o["subtitle"] = toJson(item.subtitle);
    o["kind"] = std::string(item.body.kindText());
    o["favorite"] = item.favorite;
    o["tags"] = toJson(item.tags);
    o["body"] = toJson(item.body);
    o["customFields"] = toJson(item.customFields);
    return o;
}

}  // namespace core::exchange
