/*
 * Replaces a file as a whole and reads one back. Any failure up to the rename removes the
 * temporary file and leaves the target as it was, and `fail` turns the error number into an
 * exception.
 */
#include "vault_core/native/private_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "base/io.h"
#include "base/unique_fd.h"
#include "vault_core/common/core_error.h"
#include "vault_core/crypto/random.h"

namespace core::native {
namespace {

[[noreturn]] void fail(const std::string& what, const std::filesystem::path& path, int err) {
    throw CoreError::io(what + " " + path.string() + ": " + std::strerror(err));
}

void syncDir(const std::filesystem::path& dir) {
    const base::UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A failure here is not reported: the rename has already put the new content in place.
    if (fd)
        ::fsync(fd.get());
}

}  // namespace

void writePrivateFile(const std::filesystem::path& path, std::string_view content) {
    const auto dir = path.parent_path();
    // It sits beside the target because a rename cannot cross file systems; the random part keeps
    // two writers apart.
    const auto temp =
        dir / ("." + path.filename().string() + "." + crypto::randomToken(8) + ".tmp");
    base::UniqueFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             S_IRUSR | S_IWUSR));
    if (!fd)
        fail("cannot create", temp, errno);
    if (const auto failure = base::write_all(fd.get(), content)) {
        fd.reset();
        ::unlink(temp.c_str());
        fail("cannot write", temp, failure->errnum != 0 ? failure->errnum : EIO);
    }
    // Closing is checked too, as it can report a write error.
    if (::fsync(fd.get()) != 0 || fd.close() != 0) {
        // Saved first, since `unlink` may change errno.
        const int err = errno;
        ::unlink(temp.c_str());
        fail("cannot write", temp, err);
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        fail("cannot replace", path, err);
    }
    syncDir(dir);
}

std::optional<std::string> readFileIfPresent(const std::filesystem::path& path) {
    const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        // Only a missing file counts as absent; a symbolic link at `path` is an error.
        if (errno == ENOENT)
            return std::nullopt;
        fail("cannot read", path, errno);
    }
    std::string out;
    if (const auto failure = base::read_to_end(fd.get(), out))
        fail("cannot read", path, failure->errnum);
    return out;
}

}  // namespace core::native
