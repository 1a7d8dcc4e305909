/*
 * Sends one request to the matching VaultAccess method and packs what comes back into an Outcome.
 * callVault picks the method by the type held in the variant, record turns the reply into JSON or,
 * for a list reply, into finished text, and a std::exception on the way becomes an error text
 * through errorTextOf. Callers therefore read such failures from the Outcome and need not catch
 * them.
 */
#include "vault_core/vault_access/call_vault.h"

#include <type_traits>
#include <variant>

#include "socket_protocol/reply_error.h"
#include "socket_protocol/reply_writer.h"
#include "vault_core/common/core_error.h"

namespace core::vault_access {
namespace {

using namespace ipc::kinds;

template <class R>
Outcome record(const R& reply) {
    return Outcome::ok(ipc::to_json(reply));
}

// Overload resolution prefers this plain function to the template for a CliListReply, so the
// branches below can call record without knowing which form the reply takes.
Outcome record(const ipc::CliListReply& reply) {
    return Outcome::okText(ipc::serialize_list_reply(reply));
}

}  // namespace

// A kind added to the variant without a branch of its own still compiles; it is answered at run
// time with the error of the last branch.
Outcome callVault(VaultAccess& a, const Caller& c, const ipc::NativeRequestKind& kind) {
    try {
        return std::visit(
            [&](const auto& k) -> Outcome {
                using K = std::decay_t<decltype(k)>;
                // For each K just the matching branch is compiled, which is why every branch can
                // pass k to a method made for that type. listText returns finished text, so it
                // bypasses record.
                if constexpr (std::is_same_v<K, CliList>) {
                    return Outcome::okText(a.listText(c, k));
                } else if constexpr (std::is_same_v<K, CliSearch>) {
                    return record(a.search(c, k));
                } else if constexpr (std::is_same_v<K, CliGet>) {
                    return record(a.get(c, k));
                } else if constexpr (std::is_same_v<K, CliResolveRef>) {
                    return record(a.resolveRef(c, k));
                } else if constexpr (std::is_same_v<K, ProjectList>) {
                    return record(a.projectList(c, k));
                } else if constexpr (std::is_same_v<K, ProjectGet>) {
                    return record(a.projectGet(c, k));
                } else if constexpr (std::is_same_v<K, ProjectGrant>) {
                    return record(a.projectGrant(c, k));
                } else if constexpr (std::is_same_v<K, CliCreate>) {
                    return record(a.create(c, k));
                } else if constexpr (std::is_same_v<K, CliUpdate>) {
                    return record(a.update(c, k));
                } else if constexpr (std::is_same_v<K, CliDelete>) {
                    return record(a.remove(c, k));
                } else if constexpr (std::is_same_v<K, ProjectSetVar>) {
                    return record(a.projectSetVar(c, k));
                } else if constexpr (std::is_same_v<K, ProjectRemoveVar>) {
                    return record(a.projectRemoveVar(c, k));
                } else if constexpr (std::is_same_v<K, ProjectSetEnv>) {
                    return record(a.projectSetEnv(c, k));
                } else if constexpr (std::is_same_v<K, ProjectLink>) {
                    return record(a.projectLink(c, k));
                } else if constexpr (std::is_same_v<K, ProjectUnlink>) {
                    return record(a.projectUnlink(c, k));
                } else if constexpr (std::is_same_v<K, ProjectCapture>) {
                    return record(a.projectCapture(c, k));
                } else {
                    // Status, generation, polls and fills are the server's own.
                    return Outcome::fail("internal error: " + std::string(ipc::kind_type(kind)) +
                                         " is not an item request");
                }
            },
            kind);
    } catch (const std::exception& e) {
        // Caught by reference, the exception keeps its real type for the casts in errorTextOf.
        return Outcome::fail(errorTextOf(e));
    }
}

std::string errorTextOf(const std::exception& e) {
    // Tested first, so a refusal's code goes out unchanged, with no "internal error" in front.
    if (const auto* refused = dynamic_cast<const RequestRefused*>(&e))
        return refused->code();
    if (const auto* core = dynamic_cast<const CoreError*>(&e)) {
        // Locked and not found become fixed words and lose their own message. Invalid input keeps
        // it: "bad name" goes out as "invalid input: bad name". A kind without a case here reads
        // as an internal error.
        switch (core->kind()) {
            case CoreError::Kind::notUnlocked:
                return std::string(ipc::reply_words::kVaultLocked);
            case CoreError::Kind::notFound:
                return std::string(ipc::reply_words::kNotFound);
            case CoreError::Kind::invalidInput:
                return "invalid input: " + core->message();
            default:
                return "internal error: " + describe(*core);
        }
    }
    return std::string("internal error: ") + e.what();
}

}  // namespace core::vault_access
