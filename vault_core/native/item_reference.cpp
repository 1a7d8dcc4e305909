/*
 * Splits a reference at its slashes and reads it from the right, because only the last segments
 * have a fixed role and the names before them may hold slashes. The scheme chooses the variant,
 * and text that fits neither form throws.
 */
#include "vault_core/native/item_reference.h"

#include <vector>

#include "vault_core/common/core_error.h"

namespace core::native::item_layer {
namespace {

std::vector<std::string> segments(std::string_view rest) {
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        const size_t slash = rest.find('/', start);
        // Empty segments are kept, so a trailing slash gives an empty last part, which the parser
        // refuses.
        out.emplace_back(rest.substr(start, slash - start));
        if (slash == std::string_view::npos)
            break;
        start = slash + 1;
    }
    return out;
}

std::string join(const std::vector<std::string>& parts, size_t from, size_t to) {
    std::string out;
    for (size_t i = from; i < to; ++i)
        out += (i == from ? "" : "/") + parts[i];
    return out;
}

}  // namespace

ValueReference parseValueReference(std::string_view text) {
    if (text.starts_with("project://")) {
        const auto parts = segments(text.substr(10));
        const size_t n = parts.size();
        if (n < 3 || parts[n - 1].empty() || parts[n - 2].empty() ||
            join(parts, 0, n - 2).empty()) {
            throw CoreError::invalidInput(
                "a project reference has the form project://project/stage/VARIABLE");
        }
        return VariableReference{join(parts, 0, n - 2), parts[n - 2], parts[n - 1]};
    }
    const auto wrongForm = [] {
        return CoreError::invalidInput(
            "a reference has the form op://item/field or op://vault/item/field");
    };
    if (!text.starts_with("op://"))
        throw wrongForm();
    const auto parts = segments(text.substr(5));
    const size_t n = parts.size();
    if (n < 2 || parts[n - 1].empty() || join(parts, 0, n - 1).empty())
        throw wrongForm();
    FieldReference out;
    out.item = join(parts, 0, n - 1);
    out.field = parts[n - 1];
    if (n >= 3) {
        out.vault = parts[0];
        out.inVault = join(parts, 1, n - 1);
    }
    return out;
}

}  // namespace core::native::item_layer
