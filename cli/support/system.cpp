/*
 * Wraps file, directory and environment calls so that failures come back as error text or an empty
 * optional. Both atomic writers follow one path: create_temp_beside makes an exclusive file in the
 * target's directory, the writer sets its mode, and finish_temp fills, syncs, closes and renames
 * it. The temporary file has to be in that directory because a rename cannot cross file systems.
 */
#include "cli/support/system.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "base/io.h"
#include "base/os_error.h"
#include "base/unique_fd.h"
#include "ipc_path/ipc_path.h"

namespace cli::sys {
namespace {

// Creates a fresh temporary file beside `path`: exclusive, no link followed.
// Nothing held, with errno set, on failure.
base::UniqueFd create_temp_beside(const std::string& path, std::string& temp_path) {
    const std::string dir = parent_directory(path);
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        // For /etc/app.conf, process 42 and the first attempt this gives /etc/.app.conf.42.0.tmp.
        snprintf(suffix, sizeof suffix, ".%ld.%d.tmp", static_cast<long>(getpid()), attempt);
        temp_path = join(dir, "." + name + suffix);
        base::UniqueFd fd(
            ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        // Only a taken name is worth another number. Other errors go back at once, with errno
        // still describing them.
        if (fd || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return {};
}

// Fills, syncs and renames the temporary file; returns 0 or errno.
int finish_temp(base::UniqueFd fd, const std::string& temp_path, const std::string& path,
                std::string_view bytes) {
    int err = 0;
    // A failure without an error number must not look like success, which is 0 here, so it becomes
    // EIO.
    if (const auto failure = base::write_all(fd.get(), bytes))
        err = failure->errnum != 0 ? failure->errnum : EIO;
    // Synced before the rename, so that a crash does not leave the final name on content that
    // never reached the disk.
    if (!err && ::fsync(fd.get()) != 0)
        err = errno;
    // Closed by hand because close can report a late write error, which a destructor would lose.
    // An earlier error takes precedence.
    if (fd.close() != 0 && !err)
        err = errno;
    if (!err && ::rename(temp_path.c_str(), path.c_str()) != 0)
        err = errno;
    if (err)
        ::unlink(temp_path.c_str());
    return err;
}

}  // namespace

std::optional<std::string> home_directory() {
    const char* home = getenv("HOME");
    if (home && *home == '/')
        return std::string(home);
    // The password database asked the way every client asks it (the tool is
    // linked statically, without the C library's name-service modules).
    const ipc_path::PasswdHome entry = ipc_path::lookup_passwd_home();
    if (entry.found && entry.home && entry.home->starts_with('/'))
        return *entry.home;
    return std::nullopt;
}

std::optional<std::string> current_directory(std::string* error) {
    std::vector<char> buf(PATH_MAX);
    while (!getcwd(buf.data(), buf.size())) {
        // ERANGE only means that the buffer was too small; it is doubled and the call repeated.
        if (errno != ERANGE) {
            if (error)
                *error = base::strerror_text(errno);
            return std::nullopt;
        }
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

std::optional<std::string> current_executable(std::string* error) {
    std::vector<char> buf(PATH_MAX);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    // readlink neither ends the text with a zero nor reports a cut, so a result that fills the
    // buffer may be incomplete and is refused.
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) {
        if (error)
            *error = base::strerror_text(n < 0 ? errno : ENAMETOOLONG);
        return std::nullopt;
    }
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string join(std::string_view dir, std::string_view name) {
    std::string s(dir);
    // An empty dir yields a path at the root: "" and "a" give "/a".
    if (s.empty() || s.back() != '/')
        s += '/';
    s += name;
    return s;
}

std::string parent_directory(std::string_view path) {
    // Examples: "/a/b" gives "/a", "/a" gives "/", and "a" gives ".".
    const size_t slash = path.find_last_of('/');
    if (slash == std::string_view::npos)
        return ".";
    if (slash == 0)
        return "/";
    return std::string(path.substr(0, slash));
}

std::string create_directories(const std::string& dir) {
    struct stat st {};
    if (::stat(dir.c_str(), &st) == 0) {
        return S_ISDIR(st.st_mode) ? std::string() : base::strerror_text(ENOTDIR);
    }
    if (errno != ENOENT)
        return base::strerror_text(errno);
    const std::string parent = parent_directory(dir);
    // Recursion makes the ancestors first: for /a/b/c with only /a present, /a/b is made before
    // /a/b/c.
    if (parent != dir && parent != "." && parent != "/") {
        std::string err = create_directories(parent);
        if (!err.empty())
            return err;
    }
    // Another process may have made the directory since the stat, so EEXIST is no failure.
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        return base::strerror_text(errno);
    return {};
}

std::string read_file(const std::string& path, std::string& content, bool* missing) {
    if (missing)
        *missing = false;
    const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        if (missing && errno == ENOENT)
            *missing = true;
        return base::strerror_text(errno);
    }
    // A failed open leaves the caller's content alone; from here on the old content is gone even
    // if reading fails.
    content.clear();
    if (const auto failure = base::read_to_end(fd.get(), content))
        return base::strerror_text(failure->errnum);
    return {};
}

std::string replace_file_atomically(const std::string& requested, std::string_view bytes) {
    std::string path = requested;
    struct stat st {};
    // Renaming over a link would replace the link, so the work moves to its target. A dangling
    // link ends with the error of realpath.
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (!realpath(path.c_str(), resolved))
            return base::strerror_text(errno);
        path = resolved;
    }
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // The mask can be read only by setting it, so it is changed and put back at once. It
        // belongs to the whole process. With a mask of 022 the new file gets 0644.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    std::string temp;
    base::UniqueFd fd = create_temp_beside(path, temp);
    if (!fd)
        return base::strerror_text(errno);
    // The temporary file starts as 0600, and fchmod ignores the umask, so the file gets exactly
    // this mode before it receives content.
    if (::fchmod(fd.get(), mode) != 0) {
        // Saved first, because the cleanup calls may change errno.
        const int err = errno;
        fd.reset();
        ::unlink(temp.c_str());
        return base::strerror_text(err);
    }
    const int err = finish_temp(std::move(fd), temp, path, bytes);
    return err ? base::strerror_text(err) : std::string();
}

std::string write_private_file_atomically(const std::string& path, std::string_view bytes,
                                          std::string* step) {
    std::string temp;
    base::UniqueFd fd = create_temp_beside(path, temp);
    if (!fd) {
        *step = "open";
        return base::strerror_text(errno);
    }
    // The umask may have narrowed the mode further; secrets files are exactly 0600.
    ::fchmod(fd.get(), 0600);
    // Without this check a directory at the path would show up only in the rename, after the
    // content was written, and as a "write" failure.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        fd.reset();
        ::unlink(temp.c_str());
        *step = "open";
        return base::strerror_text(EISDIR);
    }
    const int err = finish_temp(std::move(fd), temp, path, bytes);
    if (err) {
        *step = "write";
        return base::strerror_text(err);
    }
    return {};
}

}  // namespace cli::sys
