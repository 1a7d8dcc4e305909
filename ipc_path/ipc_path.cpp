#include "ipc_path/ipc_path.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

namespace ipc_path {
namespace {

void join(std::string& path, std::string_view component) {
    if (!path.empty() && path.back() != '/')
        path += '/';
    path += component;
}

}  // namespace

std::uint64_t fnv1a64(std::string_view bytes) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

std::string fold_to_hex(std::uint64_t hash) {
    const auto folded = static_cast<std::uint32_t>((hash >> 32) ^ (hash & 0xffffffffULL));
    char buf[9];
    std::snprintf(buf, sizeof buf, "%08x", folded);
    return buf;
}

namespace {

// The suffix, and whether the directory exists (so it was canonicalised).
std::pair<std::string, bool> instance_of(std::string_view raw) {
    const std::string value(raw);
    std::string chosen = value;
    bool found = false;
    if (char* real = ::realpath(value.c_str(), nullptr)) {
        chosen = real;
        found = true;
        std::free(real);
    }
    return {fold_to_hex(fnv1a64(chosen)), found};
}

}  // namespace

std::string instance_for_dir(std::string_view raw) {
    return instance_of(raw).first;
}

std::optional<std::string> instance_from_env() {
    const char* dir = std::getenv("TESSARO_DATA_DIR");
    if (dir == nullptr || *dir == '\0')
        return std::nullopt;
    return instance_for_dir(dir);
}

std::string choose_home(const PasswdHome& passwd, const char* home_env) {
    std::string home;
    if (passwd.found && passwd.home) {
        home = *passwd.home;
    } else {
        if (home_env == nullptr)
            throw IpcPathError::home_unavailable();
        home = home_env;
    }
    if (home.empty() || home.front() != '/')
        throw IpcPathError::home_unavailable();
    return home;
}

namespace {

// The paths as text: what the rule makes and what is kept between calls. A
// std::filesystem::path splits itself into components when made and copies
// them with itself, so only the one asked for is made, at the end.
struct PathTexts {
    std::string dir, socket, token;
};

PathTexts texts_in_home(const std::string& home, const std::optional<std::string>& instance) {
    PathTexts out{home, {}, {}};
    for (std::string_view part : {"Library", "Group Containers", "T7W2NQ5RJL.tessaro", "ipc"}) {
        join(out.dir, part);
    }
    out.socket = out.dir;
    join(out.socket, instance ? "native-" + *instance + ".sock" : std::string("native.sock"));
    if (out.socket.size() >= kSunPathLimit) {
        throw IpcPathError::path_too_long(out.socket.size(), kSunPathLimit, out.socket);
    }
    out.token = out.dir;
    join(out.token, instance ? "cli-" + *instance + ".token" : std::string("cli.token"));
    return out;
}

IpcPaths paths_of(const PathTexts& texts) {
    return IpcPaths{texts.dir, texts.socket, texts.token};
}

PathTexts texts_from_env() {
    // A client asks for the socket, then for the token beside it: the last
    // answer is kept for the same user, HOME and data directory, so a command
    // reads the password database and the directory's links once. A data
    // directory that does not exist yet, or is relative, is looked at again
    // (it may be made, or the working directory changed, in between).
    struct Key {
        uid_t uid = 0;
        std::optional<std::string> home;
        std::optional<std::string> dataDir;
        bool operator==(const Key&) const = default;
    };
    const auto env = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    Key key{::getuid(), env("HOME"), env("TESSARO_DATA_DIR")};
    if (key.dataDir && key.dataDir->empty())
        key.dataDir.reset();
    static std::mutex mutex;
    static std::optional<std::pair<Key, PathTexts>> last;
    {
        std::lock_guard lock(mutex);
        if (last && last->first == key)
            return last->second;
    }
    std::optional<std::string> instance;
    bool keep = true;
    if (key.dataDir) {
        auto [suffix, found] = instance_of(*key.dataDir);
        instance = std::move(suffix);
        keep = found && key.dataDir->front() == '/';
    }
    PathTexts texts = texts_in_home(
        choose_home(lookup_passwd_home(), key.home ? key.home->c_str() : nullptr), instance);
    if (keep) {
        std::lock_guard lock(mutex);
        last.emplace(std::move(key), texts);
    }
    return texts;
}

}  // namespace

IpcPaths resolve_in_home(const std::string& home, const std::optional<std::string>& instance) {
    return paths_of(texts_in_home(home, instance));
}

IpcPaths resolve(const std::optional<std::string>& instance) {
    return resolve_in_home(choose_home(lookup_passwd_home(), std::getenv("HOME")), instance);
}

IpcPaths resolve_from_env() {
    return paths_of(texts_from_env());
}

std::filesystem::path socket_path() {
    return texts_from_env().socket;
}

std::filesystem::path token_path() {
    return texts_from_env().token;
}

}  // namespace ipc_path
