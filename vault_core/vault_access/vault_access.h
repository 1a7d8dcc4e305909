#pragma once

// The one door through which the socket's clients reach vault items: the
// socket server's requests, and the reads a phone approves through the relay.
// The server decides who may ask what and when (token, lock state, desktop
// confirmations, terminal read grants, the AI inbox); an implementation of
// this interface decides everything about items: which ones a caller can see,
// what is masked, how a selector or reference resolves, and what a write does.
// The socket server's item layer (vault_core/native/items_vault_access.h) is
// the one the program uses; the core builds one for the server and one for the
// relay.
//
// Every method runs on a connection thread (or a call of the relay), possibly
// several at once. It
// returns the reply record, or throws:
//   - RequestRefused with the code the client expects ("not_found",
//     "ambiguous", "use_only", or a readable message), or
//   - CoreError (notUnlocked becomes "vault_locked", notFound "not_found",
//     invalidInput its message, anything else "internal error: ...").
// Messages never carry item content.

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "socket_protocol/native_request.h"
#include "socket_protocol/reply_types.h"
#include "socket_protocol/reply_writer.h"

namespace core::vault_access {

class SiteMatcher;

enum class CallerKind {
    terminal,  // client tag "cli": a person at a terminal, after the server's own checks
    ai,        // client tag "mcp": an AI client; sees only items opened to AI
};

// Who asks. Only `kind` is established by the server (from the client tag of
// a request that carried the token); `client` and `project` are labels the
// caller gave and prove nothing.
struct Caller {
    CallerKind kind = CallerKind::terminal;
    std::optional<std::string> client;   // the AI client's name
    std::optional<std::string> project;  // the AI client's working-directory hint
    // The write was queued in the AI inbox while locked and is applied at unlock.
    bool fromInbox = false;
    // For a create from the inbox: the id the new item gets, fixed by the
    // inbox entry, so that applying the entry again (after a crash between
    // storing the item and retiring the entry) finds the item instead of
    // making a second one.
    std::optional<std::string> newItemId;
};

class RequestRefused : public std::runtime_error {
public:
    explicit RequestRefused(const std::string& code) : std::runtime_error(code) {}
    std::string code() const { return what(); }
};

// The login an AI fill asks for: the server chooses and checks the address.
struct FillTarget {
    std::string itemId;
    std::string title;
    std::vector<std::string> urls;  // the item's addresses, as stored
};

// A login offered to the browser for a site; no secret in it.
struct LoginOffer {
    std::string itemId;
    std::string title;
    std::optional<std::string> username;
    bool operator==(const LoginOffer&) const = default;
};

// What a queued fill hands to the browser page.
struct FillCredentials {
    std::optional<std::string> username;
    std::optional<std::string> password;
    std::optional<std::string> totp;  // the current one-time code, when the item has a seed
};

class VaultAccess {
public:
    virtual ~VaultAccess() = default;

    // Reads.
    virtual ipc::CliListReply list(const Caller& caller, const ipc::kinds::CliList& request) = 0;
    // The same list as the compact text the socket carries (the bytes of
    // ipc::serialize_list_reply); an implementation may write it straight
    // from its items, without a record per row.
    virtual std::string listText(const Caller& caller, const ipc::kinds::CliList& request) {
        return ipc::serialize_list_reply(list(caller, request));
    }
    virtual ipc::CliListReply search(const Caller& caller,
                                     const ipc::kinds::CliSearch& request) = 0;
    virtual ipc::CliItemDetail get(const Caller& caller, const ipc::kinds::CliGet& request) = 0;
    virtual ipc::ResolveReply resolveRef(const Caller& caller,
                                         const ipc::kinds::CliResolveRef& request) = 0;
    virtual ipc::ProjectListReply projectList(const Caller& caller,
                                              const ipc::kinds::ProjectList& request) = 0;
    virtual ipc::ProjectGetReply projectGet(const Caller& caller,
                                            const ipc::kinds::ProjectGet& request) = 0;
    virtual ipc::ProjectGrantReply projectGrant(const Caller& caller,
                                                const ipc::kinds::ProjectGrant& request) = 0;

    // Writes. The server has already obtained any confirmation they need.
    virtual ipc::CliWriteReply create(const Caller& caller,
                                      const ipc::kinds::CliCreate& request) = 0;
    virtual ipc::CliWriteReply update(const Caller& caller,
                                      const ipc::kinds::CliUpdate& request) = 0;
    virtual ipc::CliWriteReply remove(const Caller& caller,
                                      const ipc::kinds::CliDelete& request) = 0;
    virtual ipc::CliWriteReply projectSetVar(const Caller& caller,
                                             const ipc::kinds::ProjectSetVar& request) = 0;
    virtual ipc::CliWriteReply projectRemoveVar(const Caller& caller,
                                                const ipc::kinds::ProjectRemoveVar& request) = 0;
    virtual ipc::CliWriteReply projectSetEnv(const Caller& caller,
                                             const ipc::kinds::ProjectSetEnv& request) = 0;
    virtual ipc::CliWriteReply projectLink(const Caller& caller,
                                           const ipc::kinds::ProjectLink& request) = 0;
    virtual ipc::CliWriteReply projectUnlink(const Caller& caller,
                                             const ipc::kinds::ProjectUnlink& request) = 0;
    virtual ipc::CliWriteReply projectCapture(const Caller& caller,
                                              const ipc::kinds::ProjectCapture& request) = 0;

    // Fills. `fillTarget` resolves the selector of an AI fill (visibility
    // rules apply); the server then checks the address against the item's
    // addresses by site, opens the page and queues the fill.
    virtual FillTarget fillTarget(const Caller& caller, const ipc::kinds::AiFillLogin& request) = 0;
    // The logins whose addresses `site.matches`, for the browser's suggestions.
    virtual std::vector<LoginOffer> loginsForSite(const SiteMatcher& site) = 0;
    // The values of one queued fill, read when the page takes it.
    virtual FillCredentials fillCredentials(const std::string& itemId) = 0;
};

}  // namespace core::vault_access
