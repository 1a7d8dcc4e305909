#include "cli/support/system.h"

#include <fcntl.h>
#include <limits.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace cli::sys {
namespace {

// Writes everything; returns 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Creates a fresh temporary file beside `path`: exclusive, no link followed.
int create_temp_beside(const std::string& path, std::string& temp_path) {
    const std::string dir = parent_directory(path);
    const size_t slash = path.find_last_of('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[32];
        snprintf(suffix, sizeof suffix, ".%ld.%d.tmp", static_cast<long>(getpid()), attempt);
        temp_path = join(dir, "." + base + suffix);
        const int fd =
            ::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Fills, syncs and renames the temporary file; returns 0 or errno.
int finish_temp(int fd, const std::string& temp_path, const std::string& path,
                std::string_view bytes) {
    int err = write_all(fd, bytes);
    if (!err && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && !err)
        err = errno;
    if (!err && ::rename(temp_path.c_str(), path.c_str()) != 0)
        err = errno;
    if (err)
        ::unlink(temp_path.c_str());
    return err;
}

}  // namespace

std::string error_text(int err) {
    char buf[256];
    return strerror_r(err, buf, sizeof buf);
}

std::optional<std::string> home_directory() {
    const char* home = getenv("HOME");
    if (home && *home == '/')
        return std::string(home);
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir &&
        *found->pw_dir == '/') {
        return std::string(found->pw_dir);
    }
    return std::nullopt;
}

std::optional<std::string> current_directory(std::string* error) {
    std::vector<char> buf(PATH_MAX);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) {
            if (error)
                *error = error_text(errno);
            return std::nullopt;
        }
        buf.resize(buf.size() * 2);
    }
    return std::string(buf.data());
}

std::optional<std::string> current_executable(std::string* error) {
    std::vector<char> buf(PATH_MAX);
    const ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0 || static_cast<size_t>(n) >= buf.size()) {
        if (error)
            *error = error_text(n < 0 ? errno : ENAMETOOLONG);
        return std::nullopt;
    }
    return std::string(buf.data(), static_cast<size_t>(n));
}

std::string join(std::string_view dir, std::string_view name) {
    std::string s(dir);
    if (s.empty() || s.back() != '/')
        s += '/';
    s += name;
    return s;
}

std::string parent_directory(std::string_view path) {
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
        return S_ISDIR(st.st_mode) ? std::string() : error_text(ENOTDIR);
    }
    if (errno != ENOENT)
        return error_text(errno);
    const std::string parent = parent_directory(dir);
    if (parent != dir && parent != "." && parent != "/") {
        const std::string err = create_directories(parent);
        if (!err.empty())
            return err;
    }
    if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        return error_text(errno);
    return {};
}

std::string read_file(const std::string& path, std::string& content, bool* missing) {
    if (missing)
        *missing = false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (missing && errno == ENOENT)
            *missing = true;
        return error_text(errno);
    }
    content.clear();
    char buf[65536];
    while (true) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int err = errno;
            ::close(fd);
            return error_text(err);
        }
        if (n == 0)
            break;
        content.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return {};
}

std::string replace_file_atomically(const std::string& requested, std::string_view bytes) {
    std::string path = requested;
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char resolved[PATH_MAX];
        if (!realpath(path.c_str(), resolved))
            return error_text(errno);
        path = resolved;
    }
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    std::string temp;
    const int fd = create_temp_beside(path, temp);
    if (fd < 0)
        return error_text(errno);
    if (::fchmod(fd, mode) != 0) {
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        return error_text(err);
    }
    const int err = finish_temp(fd, temp, path, bytes);
    return err ? error_text(err) : std::string();
}

std::string write_private_file_atomically(const std::string& path, std::string_view bytes,
                                          std::string* step) {
    std::string temp;
    const int fd = create_temp_beside(path, temp);
    if (fd < 0) {
        *step = "open";
        return error_text(errno);
    }
    // The umask may have narrowed the mode further; secrets files are exactly 0600.
    ::fchmod(fd, 0600);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        ::unlink(temp.c_str());
        *step = "open";
        return error_text(EISDIR);
    }
    const int err = finish_temp(fd, temp, path, bytes);
    if (err) {
        *step = "write";
        return error_text(err);
    }
    return {};
}

}  // namespace cli::sys
