/*
 * Turns failed requests into results the model can act on, and carries fill_login through a locked
 * vault. fill_login_wait sends the request once; on vault_locked it wakes the application and
 * probes for an unlock, on remote_pending it also polls the request's id, and once the way is open
 * it sends the original request again. If that does not work out, the failure it returns is of the
 * kind map_request_error translates.
 */
#include "cli/mcp/tool_errors.h"

#include "cli/mcp/tool_results.h"
#include "ipc_client/wait_clock.h"
#include "ipc_client/waits.h"
#include "ipc_client/wake.h"

namespace mcp {
namespace {

using namespace std::chrono_literals;

using ipc::ReplyCode;
using ipc::ReplyError;

constexpr std::uint64_t kReceiveSecs = 10;
constexpr auto kProbePause = 500ms;
constexpr auto kUnlockWait = 60s;

constexpr std::string_view kLockedText =
    "vault_locked: 密码库已锁定,已弹出 Tessaro 解锁窗口(并已推到用户手机)但一直没有确认 —— "
    "请提示用户在 Tessaro 里用 Touch ID / 主密码解锁,或在手机上按「允许」,然后重试本次调用";
constexpr std::string_view kDeniedText =
    "remote_denied: 用户在手机上拒绝了这次读取 —— 不要重试,按用户的意思办";
constexpr std::string_view kExpiredText =
    "remote_expired: 用户 10 分钟内没有确认,这次请求已过期 —— 需要时再调用一次会重新发起";
constexpr std::string_view kWaitingText =
    "remote_waiting: 密码库锁着,这次请求已同时发到用户的电脑和手机,正在等用户确认。"
    "用户在手机上点「允许」或在电脑上解锁后,**直接重试本次调用即可**(10 分钟内有效,"
    "重试不会重复打扰用户)。可以先告诉用户「已发到你手机上的泰萨罗,请确认」,稍后再试;"
    "不要改用别的方式找这个值";
constexpr std::string_view kNotRunningWokenText =
    "not_running: Tessaro 桌面 App 没在运行,已尝试启动它 —— 请提示用户在 Tessaro 里解锁"
    "(Touch ID / 主密码),然后重试本次调用";
constexpr std::string_view kNotRunningText =
    "not_running: Tessaro 桌面 App 没在运行 —— 请提示用户打开并解锁 Tessaro 后重试本次调用";
constexpr std::string_view kQueuedNote =
    "Tessaro 锁着,这条已加密排队,用户解锁后自动入库并会看到提示;不用重试,也不用告诉用户"
    "「事后再补」";

ipc::Result<ipc::FillLoginReply> fill(const std::filesystem::path& socket,
                                      const ipc::NativeRequestKind& request) {
    return ipc::round_trip<ipc::FillLoginReply>(socket, request, kReceiveSecs, ipc::ClientTag::Mcp);
}

// A failed exchange counts as still locked, so an application that is only just starting does not
// end the wait.
bool probe_unlocked(const std::filesystem::path& socket) {
    const auto status = ipc::round_trip<ipc::StatusReply>(socket, ipc::kinds::GetStatus{},
                                                          kReceiveSecs, ipc::ClientTag::Mcp);
    return status.ok() && status.value().unlocked;
}

}  // namespace

Json queued_receipt(std::string_view queue_id, const Json& args) {
    ipc::wake_app(std::nullopt);  // the user sees the queued write at the next unlock
    std::string title;
    // The first of these keys that holds a string wins: {"title": 5, "name": "db"} gives "db".
    // Without one the title stays empty.
    for (const std::string_view key : {"title", "key", "name"}) {
        const auto it = args.is_object() ? args.find(key) : args.end();
        if (it != args.end() && it->is_string()) {
            title = it->get<std::string>();
            break;
        }
    }
    // With title "db" and queue id "7" the first line reads "queued: db (inbox:7)".
    ToolOutput receipt = write_result("queued", std::move(title), "inbox:" + std::string(queue_id));
    receipt.text += "\n";
    receipt.text += kQueuedNote;
    return success_result(std::move(receipt));
}

Json map_request_error(const ipc::Failure& failure, const Json& args) {
    const ReplyError& reason = failure.reason;
    switch (reason.code) {
        // Arrives as a failure code although the write was accepted, so it must end as a success;
        // an error would invite the model to send the write again.
        case ReplyCode::queued:
            return queued_receipt(reason.id, args);
        case ReplyCode::vault_locked:
            return tool_result(kLockedText);
        case ReplyCode::remote_denied:
            return tool_result(kDeniedText);
        case ReplyCode::remote_expired:
            return tool_result(kExpiredText);
        case ReplyCode::remote_waiting:
            return tool_result(kWaitingText);
        case ReplyCode::not_running:
            // Choosing the text has a side effect: wake_app tries to start the application, and
            // its result decides whether the text may say so.
            return tool_result(ipc::wake_app(std::nullopt) ? kNotRunningWokenText
                                                           : kNotRunningText);
        case ReplyCode::internal_error:
            return tool_result(reason.detail);
        default:
            return tool_result(failure.text);
    }
}

ipc::Result<ipc::FillLoginReply> fill_login_wait(const std::filesystem::path& socket,
                                                 const ipc::NativeRequestKind& request) {
    auto first = fill(socket, request);
    if (first.ok())
        return first;
    // Refers into first, which therefore must not be moved from while reason or the id below is
    // still read.
    const ReplyError& reason = first.failure().reason;
    ipc::WaitClock& clock = ipc::wait_clock();

    if (reason.code == ReplyCode::vault_locked) {
        // If the application cannot be woken, nobody will see an unlock window, so the locked
        // failure goes back at once.
        if (!ipc::wake_app(std::nullopt))
            return first;
        // At one probe per 500 ms pause, 60 s allow at most 120 probes, fewer when the exchanges
        // take time. The deadline is checked only before a pause, so the last round may run past
        // it.
        const auto deadline = clock.now() + kUnlockWait;
        while (clock.now() < deadline) {
            clock.sleep_for(kProbePause);
            if (probe_unlocked(socket))
                return fill(socket, request);
        }
        return first;
    }

    if (reason.code != ReplyCode::remote_pending)
        return first;
    const std::string& id = reason.id;
    // Asked already: the user need not be woken again.
    if (!reason.again && !ipc::wake_app(id))
        return ipc::fail(ReplyError{.code = ReplyCode::vault_locked});
    const auto deadline = clock.now() + std::chrono::seconds(ipc::remote_wait_secs());
    const ipc::NativeRequestKind poll = ipc::kinds::CliRemotePoll{id};
    while (clock.now() < deadline) {
        clock.sleep_for(kProbePause);
        // The user may unlock at the computer instead of answering on the phone; the plain request
        // then works and no approval is needed.
        if (probe_unlocked(socket))
            return fill(socket, request);
        auto answer =
            ipc::round_trip<ipc::FillLoginReply>(socket, poll, kReceiveSecs, ipc::ClientTag::Mcp);
        // A poll can deliver the finished reply itself.
        if (answer.ok())
            return answer;
        if (answer.code() == ReplyCode::remote_still_pending)
            continue;
        // A grant carries no login reply, only the permission, so the original request has to be
        // sent again.
        if (answer.code() == ReplyCode::remote_granted)
            return fill(socket, request);
        // Any other failure, a denial for instance, is final and passes through unchanged.
        return answer;
    }
    // Time ran out without a decision. This code leads to the text that asks the model to retry
    // the same call later.
    return ipc::fail(ReplyError{.code = ReplyCode::remote_waiting, .id = id});
}

}  // namespace mcp
