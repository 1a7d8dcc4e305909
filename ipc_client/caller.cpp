/*
 * Works out who is calling from the environment, standard input and working directory, and holds
 * two process-wide records for requests to carry. Detection runs afresh on each call, with nothing
 * cached. The client name is written once and read through an atomic pointer, while the label can
 * be replaced repeatedly and so sits behind a mutex.
 */
#include "ipc_client/caller.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "base/thread_annotations.h"
#include "base/utf8.h"

namespace ipc {
namespace {

// Set once, read without a lock: the pointer is published with release order
// and never freed.
std::atomic<const std::string*> g_client_name{nullptr};

base::Mutex g_label_mutex;
std::optional<std::string> g_label TESSARO_GUARDED_BY(g_label_mutex);

// Unset and invalid UTF-8 both give none; a variable set to nothing gives an empty string.
std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !base::isValidUtf8(value))
        return std::nullopt;
    return std::string(value);
}

}  // namespace

std::optional<AgentCause> agent_cause() {
    // Any value other than the two exact words falls through to the checks below.
    if (const auto who = env_text("TESSARO_CALLER")) {
        if (*who == "agent")
            return AgentCause::told;
        if (*who == "human")
            return std::nullopt;
    }
    // Presence alone counts, even with an empty value.
    if (std::getenv("CLAUDECODE") != nullptr)
        return AgentCause::claude_code;
    if (::isatty(STDIN_FILENO) == 0)
        return AgentCause::no_terminal;
    return std::nullopt;
}

bool caller_is_agent() {
    return agent_cause().has_value();
}

std::string caller_id() {
    return std::to_string(::getppid()) + ":" + env_text("TERM_SESSION_ID").value_or("");
}

std::string caller_label() {
    return std::getenv("CLAUDECODE") != nullptr ? "Claude Code(终端 run)" : "终端脚本(run)";
}

std::optional<std::string> project_hint_for(std::string_view cwd) {
    // Stops at one character so "/" survives; its last component is then empty, giving none.
    // "/home/proj//" gives "proj".
    while (cwd.size() > 1 && cwd.back() == '/')
        cwd.remove_suffix(1);
    const auto slash = cwd.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? cwd : cwd.substr(slash + 1);
    if (last.empty() || last == "." || last == "..")
        return std::nullopt;
    return std::string(base::firstScalars(base::sanitizeUtf8(last), 64));
}

std::optional<std::string> cwd_project_hint() {
    char buf[4096];
    // Also fails when the path does not fit the buffer.
    if (::getcwd(buf, sizeof buf) == nullptr)
        return std::nullopt;
    return project_hint_for(buf);
}

std::string home_not_found_message() {
    return "找不到用户 home 目录";
}

bool offer_mcp_client_name(std::string name) {
    const auto* stored = new std::string(std::move(name));
    const std::string* expected = nullptr;
    // Succeeds only while the pointer is still null. A losing string was never published, so it
    // can be deleted.
    if (g_client_name.compare_exchange_strong(expected, stored, std::memory_order_acq_rel)) {
        return true;
    }
    delete stored;
    return false;
}

std::optional<std::string> mcp_client_name() {
    const std::string* name = g_client_name.load(std::memory_order_acquire);
    if (name == nullptr)
        return std::nullopt;
    return *name;
}

void set_pending_request_label(std::optional<std::string> label) {
    base::MutexLock lock(g_label_mutex);
    g_label = std::move(label);
}

std::optional<std::string> pending_request_label() {
    base::MutexLock lock(g_label_mutex);
    return g_label;
}

}  // namespace ipc
