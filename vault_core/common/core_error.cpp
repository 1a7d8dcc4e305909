/*
 * Fixes the exception's what() text once, when the error is built, and makes the longer display
 * form by joining the pieces the union hands out.
 */
#include "vault_core/common/core_error.h"

namespace core {
namespace {

// what(): the message of a text variant, the variant's name otherwise.
std::string whatOf(const CoreError::Payload& payload) {
    return std::visit(
        [&](const auto& p) -> std::string {
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(p)>,
                                         wire::schema::ErrorTextPayload<wire::schema::StdSide>>)
                return p.field0;
            else
                return CoreError::kindName(static_cast<CoreError::Kind>(payload.index()));
        },
        payload);
}

}  // namespace

// The runtime_error base is initialised before Union, so whatOf reads the payload before it is
// moved from.
CoreError::CoreError(Payload payload)
    : std::runtime_error(whatOf(payload)), Union(std::move(payload)) {}

std::string describe(const CoreError& e) {
    std::string out;
    e.describeTo([&](std::string_view piece) { out += piece; });
    return out;
}

}  // namespace core
