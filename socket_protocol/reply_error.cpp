/*
 * Translates between a failure text and its ReplyError in both directions, using one set of word
 * constants for reading and writing. Reading tries the words in turn and falls back to the code
 * other with empty fields; writing switches on the code and appends the id or the detail where the
 * code carries one. The functions share no state, so they can be called in any order.
 */
#include "socket_protocol/reply_error.h"

namespace ipc {
namespace {

using reply_words::kNotFound;
using reply_words::kVaultLocked;
constexpr std::string_view kAmbiguous = "ambiguous";
constexpr std::string_view kQueued = "queued:";
constexpr std::string_view kRemotePending = "remote_pending";
constexpr std::string_view kAgain = ":again";
constexpr std::string_view kRemoteGranted = "remote_granted";
constexpr std::string_view kRemoteDenied = "remote_denied";
constexpr std::string_view kRemoteExpired = "remote_expired";
constexpr std::string_view kRemoteWaiting = "remote_waiting:";
constexpr std::string_view kInternalError = "internal error: ";

// `word` alone, or followed by ":" and a detail (blanks after the colon are not part of it).
bool readWord(std::string_view text, std::string_view word, std::string& detail) {
    // A false return leaves `detail` untouched, which the caller relies on when it passes the same
    // e.detail for one word after another.
    if (!text.starts_with(word))
        return false;
    text.remove_prefix(word.size());
    if (text.empty())
        return true;
    // Refuses a longer word that merely begins the same: "not_found_x" leaves "_x" here, which is
    // not a detail.
    if (text.front() != ':')
        return false;
    text.remove_prefix(1);
    while (!text.empty() && text.front() == ' ')
        text.remove_prefix(1);
    detail = std::string(text);
    return true;
}

// Writes one blank after the colon, which readWord drops again: "ambiguous" with detail "x" gives
// "ambiguous: x" and reads back as "x".
std::string withDetail(std::string_view word, const std::string& detail) {
    return detail.empty() ? std::string(word) : std::string(word) + ": " + detail;
}

}  // namespace

ReplyError read_reply_error(std::string_view text) {
    ReplyError e;
    if (text == kVaultLocked) {
        e.code = ReplyCode::vault_locked;
    } else if (readWord(text, kNotFound, e.detail)) {
        e.code = ReplyCode::not_found;
    } else if (readWord(text, kAmbiguous, e.detail)) {
        e.code = ReplyCode::ambiguous;
    } else if (text.starts_with(kQueued)) {
        e.code = ReplyCode::queued;
        e.id = text.substr(kQueued.size());
    } else if (text == kRemotePending) {
        // The bare word has to be tested before the form with an id: the next condition indexes
        // the character just after the word, which exists only because an equal text has already
        // been taken here.
        e.code = ReplyCode::remote_still_pending;
    } else if (text.starts_with(kRemotePending) && text[kRemotePending.size()] == ':') {
        std::string_view id = text.substr(kRemotePending.size() + 1);
        e.code = ReplyCode::remote_pending;
        // For "remote_pending:k3:again" the id is first "k3:again", then "k3". For
        // "remote_pending:again" it is "again", which lacks the colon of the suffix, so it stays
        // the id and the flag stays false.
        e.again = id.ends_with(kAgain);
        if (e.again)
            id.remove_suffix(kAgain.size());
        e.id = id;
    } else if (text == kRemoteGranted) {
        e.code = ReplyCode::remote_granted;
    } else if (text == kRemoteDenied) {
        e.code = ReplyCode::remote_denied;
    } else if (text == kRemoteExpired) {
        e.code = ReplyCode::remote_expired;
    } else if (text.starts_with(kRemoteWaiting)) {
        e.code = ReplyCode::remote_waiting;
        e.id = text.substr(kRemoteWaiting.size());
    } else if (text.starts_with(kInternalError)) {
        e.code = ReplyCode::internal_error;
        // The constant ends in a blank, so a text with no blank after the colon does not get here
        // and stays other.
        e.detail = text.substr(kInternalError.size());
    }
    return e;
}

std::string reply_error_text(const ReplyError& e) {
    switch (e.code) {
        case ReplyCode::vault_locked:
            return std::string(kVaultLocked);
        case ReplyCode::not_found:
            return withDetail(kNotFound, e.detail);
        case ReplyCode::ambiguous:
            return withDetail(kAmbiguous, e.detail);
        case ReplyCode::queued:
            return std::string(kQueued) + e.id;
        case ReplyCode::remote_pending:
            return std::string(kRemotePending) + ":" + e.id + (e.again ? std::string(kAgain) : "");
        case ReplyCode::remote_still_pending:
            return std::string(kRemotePending);
        case ReplyCode::remote_granted:
            return std::string(kRemoteGranted);
        case ReplyCode::remote_denied:
            return std::string(kRemoteDenied);
        case ReplyCode::remote_expired:
            return std::string(kRemoteExpired);
        case ReplyCode::internal_error:
            return std::string(kInternalError) + e.detail;
        case ReplyCode::remote_waiting:
            return std::string(kRemoteWaiting) + e.id;
        case ReplyCode::other:
        case ReplyCode::not_running:
            break;
    }
    return {};
}

}  // namespace ipc
