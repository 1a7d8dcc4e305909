/*
 * Turns the text of an export into a JSON tree and reads it leniently. parseJson throws for text
 * it cannot take as a whole, so a reader holds either a parsed tree or nothing. After that the
 * accessors answer a missing member or a wrong type with an empty value or false, so lookups can
 * be nested, an objectOf inside an arrayOf for instance, without a check between them.
 */
#include "vault_core/importers/json_input.h"

#include "vault_core/common/bounded_json.h"
#include "vault_core/common/core_error.h"
#include "vault_core/importers/import_batch.h"

namespace core::importers {

Json parseJson(std::string_view text, std::string_view what) {
    checkImportSize(text.size(), what);
    JsonRefusal why = JsonRefusal::notJson;
    auto doc =
        parseBoundedJson(text, {.maxBytes = kMaxImportBytes, .maxDepth = kMaxJsonDepth}, &why);
    if (!doc && why == JsonRefusal::tooDeep) {
        throw CoreError::invalidInput("the " + std::string(what) +
                                      " nests deeper than any export does; it is not an export");
    }
    if (!doc) {
        throw CoreError::invalidInput("the " + std::string(what) +
                                      " is not valid JSON; export it again");
    }
    return std::move(*doc);
}

std::string textOf(const Json& j) {
    if (j.is_string())
        return cleanText(j.get_ref<const std::string&>());
    if (j.is_boolean())
        return j.get<bool>() ? "true" : "false";
    if (j.is_number_integer())
        return std::to_string(j.get<int64_t>());
    if (j.is_number_unsigned())
        return std::to_string(j.get<uint64_t>());
    if (j.is_number_float())
        return j.dump();
    return {};
}

std::string textOf(const Json& j, std::string_view key) {
    if (!j.is_object())
        return {};
    const auto it = j.find(key);
    return it == j.end() ? std::string() : textOf(*it);
}

// The reference points into `j` or at one shared empty array, so it holds only while `j` lives;
// don't call this on a temporary tree.
const Json& arrayOf(const Json& j, std::string_view key) {
    static const Json empty = Json::array();
    if (!j.is_object())
        return empty;
    const auto it = j.find(key);
    return it != j.end() && it->is_array() ? *it : empty;
}

const Json& objectOf(const Json& j, std::string_view key) {
    static const Json empty = Json::object();
    if (!j.is_object())
        return empty;
    const auto it = j.find(key);
    return it != j.end() && it->is_object() ? *it : empty;
}

bool truthy(const Json& j, std::string_view key) {
    if (!j.is_object())
        return false;
    const auto it = j.find(key);
    if (it == j.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    // 0 and 0.0 are false, 1 and -1 are true. A string falls through to the last line, so even the
    // text "true" counts as false.
    if (it->is_number())
        return it->get<double>() != 0;
    return false;
}

}  // namespace core::importers
