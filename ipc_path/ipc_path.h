#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "ipc_path/ipc_path_error.h"

// Where every local client finds the desktop application's socket and the
// token file beside it. One rule, shared by the tool, the native host and the
// core's socket server. Every operation reads the environment afresh; only
// resolve_from_env keeps its last answer for the same environment (see
// there). Failures throw IpcPathError.
namespace ipc_path {

// sun_path is 104 bytes on the platform whose layout peers expect; the socket
// path must be shorter (103 bytes at most), even where Linux would allow 108.
inline constexpr std::size_t kSunPathLimit = 104;

struct IpcPaths {
    std::filesystem::path dir;
    std::filesystem::path socket;
    std::filesystem::path token;
};

// The whole rule for a given instance suffix. Throws HomeUnavailable or PathTooLong.
IpcPaths resolve(const std::optional<std::string>& instance);

// The suffix selected by TESSARO_DATA_DIR: none when unset or empty. Never fails.
std::optional<std::string> instance_from_env();

// resolve(instance_from_env()), kept for the next call with the same uid,
// HOME and TESSARO_DATA_DIR when the data directory is unset or an existing
// absolute path. Failures are not kept.
IpcPaths resolve_from_env();

// resolve_from_env().socket / .token. token_path fails exactly when
// socket_path does (a too-long socket path included).
std::filesystem::path socket_path();
std::filesystem::path token_path();

// --- The pieces of the rule, usable on their own ---

// What the password database says about the real user: `found` is false on a
// lookup error or when there is no entry; `home` is empty when the entry has
// no home-directory field.
struct PasswdHome {
    bool found = false;
    std::optional<std::string> home;
};
PasswdHome lookup_passwd_home();

// How lookup_passwd_home asks, in pieces. Where the system's files are.
struct PasswdSources {
    std::string nsswitch = "/etc/nsswitch.conf";
    std::string passwd = "/etc/passwd";
    std::string getent = "/usr/bin/getent";
};
// The entry for `uid`: from the passwd file when nsswitch.conf names plain
// `files` first for passwd and the file has it, else from `getent passwd`.
PasswdHome lookup_passwd_home_in(uid_t uid, const PasswdSources& sources);
// Whether nsswitch.conf's passwd line names `files` first, with no action
// after it (so an entry found in the file is the switch's answer).
bool files_come_first(std::string_view nsswitch_conf);
// The entry for `uid` in passwd-file text; nothing when the file has none or
// holds lines whose meaning depends on other sources.
std::optional<PasswdHome> passwd_file_home(std::string_view passwd_file, uid_t uid);

// The home directory from a password-database answer and the value of HOME
// (nullptr when unset). A home that is empty or relative is refused with
// HomeUnavailable: it would put the socket, and the token we send to it,
// wherever the working directory happens to be.
std::string choose_home(const PasswdHome& passwd, const char* home_env);

// The paths below a given home directory.
IpcPaths resolve_in_home(const std::string& home, const std::optional<std::string>& instance);

// The suffix for a data directory as written: canonicalised when it exists,
// hashed as written otherwise.
std::string instance_for_dir(std::string_view raw);

// 64-bit FNV-1a, folded to 32 bits (high ^ low) and written as 8 lower-case hex digits.
std::uint64_t fnv1a64(std::string_view bytes);
std::string fold_to_hex(std::uint64_t hash);

}  // namespace ipc_path
