/*
 * Picks the folder for vault data from environment variables and, as a separate step, creates it
 * private to its user. Resolving touches no disk, so the returned folder may not exist yet.
 */
#include "vault_core/store/data_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vault_core/common/core_error.h"

namespace core::store {
namespace {

// An unset variable and an empty one both come back as an empty string, so either counts as
// missing.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr ? std::string(v) : std::string();
}

}  // namespace

std::filesystem::path resolveDataDir() {
    if (auto dir = env("TESSARO_DATA_DIR"); !dir.empty())
        return dir;
    // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
    if (auto xdg = env("XDG_DATA_HOME"); !xdg.empty() && xdg.front() == '/') {
        return std::filesystem::path(xdg) / "tessaro";
    }
    if (auto home = env("HOME"); !home.empty() && home.front() == '/') {
        return std::filesystem::path(home) / ".local" / "share" / "tessaro";
    }
    throw CoreError::io("cannot find a folder for the vault: set HOME or TESSARO_DATA_DIR");
}

void ensurePrivateDir(const std::filesystem::path& dir) {
    std::filesystem::path partial;
    // For /a/b this tries /, /a, then /a/b. EEXIST also covers a plain file in the way, which the
    // stat below rejects for the last part.
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            throw CoreError::io("cannot create the folder " + partial.string() + ": " +
                                std::strerror(errno));
        }
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw CoreError::io("the vault folder " + dir.string() + " is not a folder");
    }
    // 0755 & 0077 leaves 0055, so that mode is narrowed; another user's folder keeps its mode.
    if (st.st_uid == ::geteuid() && (st.st_mode & 0077) != 0)
        ::chmod(dir.c_str(), 0700);
}

}  // namespace core::store
