/*
 * Sends requests to the desktop application and, when the reply says that the vault is locked or
 * an approval is pending, waits and sends the same request again. request_as_caller picks the tag
 * and receive time; request_with_approval makes the first round trip and branches on its reply
 * code. The unlock loop only reports success or timeout, while the approval loop fetches the final
 * answer itself. Both pause 500 ms between probes.
 */
#include "ipc_client/waits.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "base/utf8.h"
#include "ipc_client/caller.h"
#include "ipc_client/wait_clock.h"
#include "ipc_client/wake.h"

namespace ipc {
namespace {

constexpr auto kProbePause = std::chrono::milliseconds(500);
constexpr auto kUnlockWait = std::chrono::seconds(60);

bool probe_unlocked(const std::filesystem::path& socket, ClientTag tag) {
    // A failed round trip counts as still locked, so the loops keep going while the application
    // does not answer.
    const auto status = round_trip<StatusReply>(socket, kinds::GetStatus{}, kProbeReceiveSecs, tag);
    return status.ok() && status.value().unlocked;
}

template <class T>
Result<T> approval_wait(const std::filesystem::path& socket, const NativeRequestKind& request,
                        std::uint64_t receive_secs, ClientTag tag, const std::string& id) {
    WaitClock& clock = wait_clock();
    // The deadline is tested only at the top of the loop, so a pause and the round trips after it
    // can run past it.
    const auto deadline = clock.now() + std::chrono::seconds(remote_wait_secs());
    const NativeRequestKind poll = kinds::CliRemotePoll{id};
    for (;;) {
        if (clock.now() >= deadline)
            return fail(ReplyError{.code = ReplyCode::remote_waiting, .id = id});
        clock.sleep_for(kProbePause);
        // Probed before the poll: once the vault is open, the original request is sent directly
        // and the approval id is no longer needed.
        if (probe_unlocked(socket, tag))
            return round_trip<T>(socket, request, receive_secs, tag);
        auto answer = round_trip<T>(socket, poll, kProbeReceiveSecs, tag);
        if (answer.ok())
            return answer;
        if (answer.code() == ReplyCode::remote_still_pending)
            continue;
        if (answer.code() == ReplyCode::remote_granted)
            return round_trip<T>(socket, request, receive_secs, tag);
        return answer;  // remote_denied, remote_expired, or any other failure
    }
}

}  // namespace

std::uint64_t remote_wait_secs_for(const char* env_value,
                                   const std::optional<std::string>& client_name) {
    if (env_value != nullptr && base::isValidUtf8(env_value)) {
        std::string_view text = env_value;
        if (text.starts_with('+'))
            text.remove_prefix(1);
        bool valid = !text.empty();
        std::uint64_t value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9') {
                valid = false;
                break;
            }
            const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            // Overflow is tested before multiplying: with 1844674407370955161 so far, a next digit
            // 5 still fits and 6 is refused. A refused value falls through to the name rule and is
            // not clamped, whereas 3 becomes 5 and 200 becomes 170.
            if (value > (UINT64_MAX - digit) / 10) {
                valid = false;
                break;
            }
            value = value * 10 + digit;
        }
        if (valid)
            return std::clamp<std::uint64_t>(value, 5, 170);
    }
    // Only ASCII letters are folded. The 90-second word is looked for first, so a name that also
    // holds a 30-second word gets 90; no name gives 45.
    std::string name = client_name.value_or("");
    for (char& c : name) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    if (name.find("claude") != std::string::npos)
        return 90;
    for (const char* short_wait : {"cursor", "codex", "windsurf"}) {
        if (name.find(short_wait) != std::string::npos)
            return 30;
    }
    return 45;
}

std::uint64_t remote_wait_secs() {
    return remote_wait_secs_for(std::getenv("TESSARO_REMOTE_WAIT_SECS"), mcp_client_name());
}

bool wait_for_unlock(const std::filesystem::path& socket) {
    // False here also covers a wake refused because another came under 30 seconds ago; then there
    // is no wait at all.
    if (!wake_app(std::nullopt))
        return false;
    WaitClock& clock = wait_clock();
    const auto deadline = clock.now() + kUnlockWait;
    for (;;) {
        if (clock.now() >= deadline)
            return false;
        clock.sleep_for(kProbePause);
        if (probe_unlocked(socket, ClientTag::Cli))
            return true;
    }
}

template <class T>
Result<T> request_with_approval(const std::filesystem::path& socket,
                                const NativeRequestKind& request, std::uint64_t receive_secs,
                                ClientTag tag) {
    // Replaced before the first send, so the resend and the approval wait use these values too.
    if constexpr (std::is_same_v<T, StatusReply> || std::is_same_v<T, CliGenerateReply>) {
        tag = ClientTag::Cli;
        receive_secs = kProbeReceiveSecs;
    }
    auto first = round_trip<T>(socket, request, receive_secs, tag);
    if (first.ok())
        return first;
    const ReplyError& reason = first.failure().reason;
    switch (reason.code) {
        case ReplyCode::vault_locked:
            if (wait_for_unlock(socket))
                return round_trip<T>(socket, request, receive_secs, tag);
            return first;
        case ReplyCode::remote_pending:
            // Asked for already: no new wake.
            if (!reason.again && !wake_app(reason.id))
                return fail(ReplyError{.code = ReplyCode::vault_locked});
            return approval_wait<T>(socket, request, receive_secs, tag, reason.id);
        default:
            return first;
    }
}

template <class T>
Result<T> request_as_caller(const std::filesystem::path& socket, const NativeRequestKind& request) {
    if (caller_is_agent()) {
        // Offered before the request is sent, because the unlock link and the length of the
        // approval wait both read the client name.
        offer_mcp_client_name(caller_label());
        return request_with_approval<T>(socket, request, kAgentReceiveSecs, ClientTag::Mcp);
    }
    return request_with_approval<T>(socket, request, kHumanReceiveSecs, ClientTag::Cli);
}

// The template bodies are visible only in this source file, so a reply type absent from both lists
// compiles for a caller but fails to link.
#define TESSARO_REPLY_TYPE(T)                                                              \
    template Result<T> request_with_approval<T>(                                           \
        const std::filesystem::path&, const NativeRequestKind&, std::uint64_t, ClientTag); \
    template Result<T> request_as_caller<T>(const std::filesystem::path&, const NativeRequestKind&);
TESSARO_FRAME_REPLY_TYPES(TESSARO_REPLY_TYPE)
TESSARO_READ_ONLY_REPLY_TYPES(TESSARO_REPLY_TYPE)
#undef TESSARO_REPLY_TYPE

}  // namespace ipc
