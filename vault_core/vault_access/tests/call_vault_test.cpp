// The error texts of the item layer's refusals, as the socket's clients read them.

#include "vault_core/vault_access/call_vault.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "vault_core/common/core_error.h"

namespace core::vault_access {
namespace {

// Refusals pass their code through unchanged, while core errors are translated by kind.
TEST(ErrorText, RefusalsBecomeTheTextsTheClientsRead) {
    // Generic, so that each error reaches errorTextOf with its own static type.
    const auto textOf = [](const auto& error) { return errorTextOf(error); };
    EXPECT_EQ(textOf(RequestRefused("ambiguous")), "ambiguous");
    EXPECT_EQ(textOf(RequestRefused("use_only")), "use_only");
    EXPECT_EQ(textOf(CoreError::notUnlocked()), "vault_locked");
    EXPECT_EQ(textOf(CoreError::notFound()), "not_found");
    EXPECT_EQ(textOf(CoreError::invalidInput("title is empty")), "invalid input: title is empty");
    // A version conflict has no client code of its own: it falls under "internal error", with the
    // stored and expected versions in the text.
    EXPECT_EQ(textOf(CoreError::versionConflict(3, 2)),
              "internal error: FfiError.versionConflict(stored: 3, expected: 2)");
    EXPECT_EQ(textOf(std::runtime_error("disk full")), "internal error: disk full");
}

}  // namespace
}  // namespace core::vault_access
