#pragma once

// Answers one request frame: who may ask (token, client tag), what the lock
// state allows (status and generation always; AI writes queued in the inbox;
// everything else "vault_locked"), which requests wait for the desktop
// (terminal writes, terminal reads of secrets without a grant), and then the
// item layer for the rest. Replies are the envelope of the socket with the
// records and codes the clients expect.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "socket_protocol/native_request.h"
#include "vault_core/native/native_state.h"
#include "vault_core/native/peer_connection.h"
#include "vault_core/vault_access/call_vault.h"

namespace core::native {

// The write kinds.
bool isWrite(const ipc::NativeRequestKind& kind);
// The AI writes that wait in the inbox while the vault is locked: those that
// add to the vault.
bool queueableWhileLocked(const ipc::NativeRequestKind& kind);

// The text of a request as the inbox keeps it: the request without its token.
std::string requestText(const ipc::ParsedRequest& request);

// The title a report row shows for a write: its `title`, `key` or `name`.
std::string writeTitle(const ipc::NativeRequestKind& kind);

class RequestDispatcher {
public:
    explicit RequestDispatcher(NativeState& state) : _state(state) {}

    FrameReply handle(PeerConnection& connection, std::string_view body);

private:
    vault_access::Outcome dispatch(PeerConnection& connection, const ipc::ParsedRequest& request,
                                   const vault_access::Caller& caller);
    vault_access::Outcome whileLocked(PeerConnection& connection, const ipc::ParsedRequest& request,
                                      const vault_access::Caller& caller);
    vault_access::Outcome generate(const ipc::kinds::CliGenerate& request);
    vault_access::Outcome remotePoll(const ipc::kinds::CliRemotePoll& request);
    vault_access::Outcome fillLogin(vault_access::VaultAccess& access,
                                    const vault_access::Caller& caller,
                                    const ipc::kinds::AiFillLogin& request);
    // Asks the desktop when this request needs the user; none when it may go
    // on, else the error to answer with.
    std::optional<std::string> confirmIfNeeded(PeerConnection& connection,
                                               const ipc::NativeRequestKind& kind,
                                               const vault_access::Caller& caller);
    bool tokenMatches(const nlohmann::json& request) const;

    NativeState& _state;
};

}  // namespace core::native
