#pragma once

// The failure texts of the application socket's replies and what they mean. The texts are the
// wire's, and other programs read them too, so they stay as they are; here is the one place
// that writes them (the socket server, and a client for the few it makes itself) and the one
// that reads them (a client, once, where a reply enters it). Everything after that goes by the
// code.
//
//   read_reply_error("remote_pending:k3:again")  {remote_pending, id "k3", again}
//   reply_error_text({ReplyCode::queued, "q1"})   "queued:q1"

#include <string>
#include <string_view>

namespace ipc {

enum class ReplyCode {
    other,                 // any other text: shown to the user as it is
    vault_locked,          // "vault_locked"
    not_found,             // "not_found", "not_found: <detail>"
    ambiguous,             // "ambiguous", "ambiguous: <detail>"
    queued,                // "queued:<id>": a write kept until the next unlock
    remote_pending,        // "remote_pending:<id>" (":again" after it: asked already)
    remote_still_pending,  // "remote_pending": a poll's answer while the user has not answered
    remote_granted,        // "remote_granted"
    remote_denied,         // "remote_denied"
    remote_expired,        // "remote_expired"
    internal_error,        // "internal error: <detail>"
    // A client's own, never sent by the application:
    remote_waiting,  // "remote_waiting:<id>": the wait for the approval ran out
    not_running,     // no socket there, or none that takes the connection (the text says which)
};

struct ReplyError {
    ReplyCode code = ReplyCode::other;
    std::string id;      // queued, remote_pending, remote_waiting
    bool again = false;  // remote_pending: the user was asked for it before (no new wake)
    std::string detail;  // not_found, ambiguous, internal_error: the words after the code
    bool operator==(const ReplyError&) const = default;
};

// What a failure text means.
ReplyError read_reply_error(std::string_view text);

// The text of `error`: the one read_reply_error reads back as it. other and not_running have
// no text of their own (""): their text is the one that came with them.
std::string reply_error_text(const ReplyError& error);
inline std::string reply_error_text(ReplyCode code) {
    return reply_error_text(ReplyError{.code = code});
}

// The words of the codes, for the server's constants; everything else uses the functions above.
namespace reply_words {
inline constexpr std::string_view kVaultLocked = "vault_locked";
inline constexpr std::string_view kNotFound = "not_found";
}  // namespace reply_words

}  // namespace ipc
