/*
 * Keeps each blob as a plain file under _root, with a digest of its content as the etag. A put
 * writes a temporary file beside the target and renames it into place, so readers need no lock. A
 * put with a precondition also takes the folder lock, compares the current content and syncs its
 * own file. Other puts leave syncing to flush(), which therefore has to run before a guarded put
 * that refers to them.
 */
#include "vault_core/sync_stores/folder_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "vault_core/common/core_error.h"
#include "vault_core/crypto/random.h"
#include "vault_core/sync_stores/digest.h"

namespace core::sync {

namespace fs = std::filesystem;

namespace {

// Both names start with '.', which no valid blob name does, so neither file can be reached through
// get() or turn up in a listing.
constexpr const char* kLockName = ".tessaro.lock";
constexpr const char* kTempPrefix = ".tmp-";
// Temporary files older than this are left-overs of a killed writer.
constexpr auto kStaleTemporary = std::chrono::minutes(10);

// Owns one descriptor and closes it on every way out, including when fail() throws. After
// release() the caller has to close it.
class Fd {
public:
    explicit Fd(int fd = -1) : _fd(fd) {}
    ~Fd() {
        if (_fd >= 0)
            ::close(_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return _fd; }
    int release() {
        const int fd = _fd;
        _fd = -1;
        return fd;
    }

private:
    int _fd;
};

// On false, errno holds the reason. The size is checked before a piece is added, so `out` never
// grows beyond kMaxBlobBytes; EFBIG marks that case for the caller.
bool readAll(int fd, std::vector<uint8_t>& out) {
    uint8_t buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            return true;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (out.size() + static_cast<size_t>(n) > kMaxBlobBytes) {
            errno = EFBIG;
            return false;
        }
        out.insert(out.end(), buffer, buffer + n);
    }
}

bool writeAll(int fd, std::span<const uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        // write() may take only a part: if 60 of 100 bytes went out, the next turn offers the 40
        // that start at offset 60.
        done += static_cast<size_t>(n);
    }
    return true;
}

// The folders on the way to `dir`, made where missing (0700).
bool makeFolders(const fs::path& root, const fs::path& dir) {
    // `dir` must lie under `root`, where the recursion ends. The deepest folder is tried first, as
    // it often exists; for root/a/b with both missing, the first mkdir gives ENOENT, the recursion
    // makes a, and then b is made.
    if (dir == root)
        return true;
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST)
        return true;
    if (errno != ENOENT)
        return false;
    return makeFolders(root, dir.parent_path()) &&
           (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST);
}

// Holds the folder's advisory write lock for its lifetime.
class FolderLock {
public:
    explicit FolderLock(const fs::path& root) {
        // The lock file stays in place after use. If it were deleted, one process could hold the
        // old file while another locks a new one of the same name, and both would go ahead.
        _fd = ::open((root / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (_fd >= 0) {
            // Waits until the present holder is done. flock belongs to the open file, so two
            // stores in one process exclude each other as well.
            while (::flock(_fd, LOCK_EX) != 0 && errno == EINTR) {
            }
        }
    }
    ~FolderLock() {
        if (_fd >= 0)
            ::close(_fd);  // releases the lock
    }
    bool held() const { return _fd >= 0; }

private:
    int _fd = -1;
};

}  // namespace

FolderStore::FolderStore(fs::path root) : _root(std::move(root)) {}

void FolderStore::prepare(const fs::path& root) {
    if (root.empty() || !root.is_absolute())
        throw CoreError::invalidInput("the sync folder must be an absolute path");
    struct stat st {};
    if (::stat(root.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode))
            throw CoreError::invalidInput("the sync folder path names a file, not a folder");
        return;
    }
    // Only the last folder of the path is ever created: for /media/disk/Sync with /media/disk
    // missing, this throws instead of building the whole path.
    const fs::path parent = root.parent_path();
    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw CoreError::invalidInput("the folder " + parent.string() +
                                      " does not exist; pick an existing folder");
    }
    // EEXIST means someone else created it since the check above.
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST) {
        throw CoreError::io("cannot create the sync folder " + root.string() + ": " +
                            std::strerror(errno));
    }
}

std::string FolderStore::describe() const {
    return "the folder " + _root.string();
}

// Tells a missing drive from a missing file. Without this check, get() would take the ENOENT of an
// unmounted folder for a blob that does not exist, and the listings would come back empty.
void FolderStore::requireRoot() const {
    struct stat st {};
    if (::stat(_root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        throw CoreError::unavailable("backend unavailable: the sync folder " + _root.string() +
                                     " cannot be found; check that its drive is mounted");
    }
}

// Takes the error as a value because later calls, such as a clean-up, can overwrite errno.
void FolderStore::fail(const std::string& doing, int error) const {
    if (error == ENOSPC || error == EDQUOT) {
        throw CoreError::io("the disk of the sync folder " + _root.string() + " is full while " +
                            doing + "; free some space and sync again");
    }
    if (error == EACCES || error == EPERM || error == EROFS) {
        throw CoreError::io("cannot write to the sync folder " + _root.string() + " (" +
                            std::strerror(error) + "); check its permissions");
    }
    throw CoreError::io(doing + " in the sync folder " + _root.string() +
                        " failed: " + std::strerror(error));
}

std::optional<Blob> FolderStore::get(const std::string& name) {
    checkName(name);
    requireRoot();
    // O_NOFOLLOW makes a symbolic link in the last position an error instead of reading what it
    // points to.
    Fd fd(::open((_root / name).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (fd.get() < 0) {
        // ENOTDIR means a part of the path is a file, so nothing can exist under this name.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        fail("reading " + name, errno);
    }
    Blob blob;
    if (!readAll(fd.get(), blob.data)) {
        if (errno == EFBIG)
            throw CoreError::corrupted("the file " + name + " at the sync location is too large");
        fail("reading " + name, errno);
    }
    // The etag depends on the content alone: a file that was changed and then changed back has its
    // old etag again.
    blob.etag = digestHex(blob.data);
    count(0, blob.data.size());
    return blob;
}

std::string FolderStore::put(const std::string& name, std::span<const uint8_t> data,
                             const Precondition& precondition) {
    checkName(name);
    requireRoot();
    const fs::path target = _root / name;
    const bool guarded = precondition.kind != Precondition::Kind::none;
    // Declared outside the block below so that it lasts until the method returns. The comparison
    // and the rename must happen under one lock, or another guarded put could slip in between.
    // Unguarded puts do not wait for it.
    std::optional<FolderLock> lock;
    if (guarded) {
        lock.emplace(_root);
        if (!lock->held())
            fail("locking the folder", errno);
        std::optional<std::string> current;
        Fd existing(::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (existing.get() >= 0) {
            std::vector<uint8_t> bytes;
            if (!readAll(existing.get(), bytes))
                fail("reading " + name, errno);
            current = digestHex(bytes);
        } else if (errno != ENOENT) {
            fail("reading " + name, errno);
        }
        // An absent file satisfies `absent` and never `matches`; for `matches` the file must exist
        // with exactly the expected digest.
        const bool holds = precondition.kind == Precondition::Kind::absent
                               ? !current
                               : current && *current == precondition.etag;
        if (!holds)
            throw PreconditionFailed(name);
    }
    if (!makeFolders(_root, target.parent_path()))
        fail("creating the folder of " + name, errno);
    // In the target's own folder, because rename() replaces a file in one step only within a file
    // system. The random part keeps parallel writers apart, and O_EXCL refuses a name already
    // taken.
    const fs::path temp = target.parent_path() / (kTempPrefix + crypto::randomToken(12));
    Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd.get() < 0)
        fail("writing " + name, errno);
    // The content has to be on disk before the rename; otherwise a crash could leave the new name
    // on an incomplete file.
    if (!writeAll(fd.get(), data) || (guarded && ::fsync(fd.get()) != 0)) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail("writing " + name, error);
    }
    ::close(fd.release());
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temp.c_str());
        fail("writing " + name, error);
    }
    if (guarded) {
        // The rename is a change to the folder, so it needs a sync of its own to survive a crash.
        Fd dir(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.get() >= 0)
            ::fsync(dir.get());
    }
    count(data.size(), 0);
    return digestHex(data);
}

std::vector<std::string> FolderStore::list(const std::string& prefix) {
    if (!prefix.empty()) {
        if (prefix.back() != '/')
            throw CoreError::invalidInput("a folder of a sync location ends with /");
        checkName(prefix.substr(0, prefix.size() - 1));
    }
    requireRoot();
    const fs::path dir = prefix.empty() ? _root : _root / prefix.substr(0, prefix.size() - 1);
    std::vector<std::string> out;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) {
        if (errno == ENOENT || errno == ENOTDIR)
            return out;
        fail("listing " + prefix, errno);
    }
    const auto now = fs::file_time_type::clock::now();
    while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.rfind(kTempPrefix, 0) == 0) {
            std::error_code ec;
            const auto written = fs::last_write_time(dir / name, ec);
            // A recent temporary may belong to a writer still at work: one written 3 minutes ago
            // stays, one from 12 minutes ago goes.
            if (!ec && now - written > kStaleTemporary)
                ::unlink((dir / name).c_str());
            continue;
        }
        if (!isValidName(name))
            continue;
        // The entry's type is not checked, so a sub-folder appears here too, by its bare name
        // without a trailing "/".
        out.push_back(prefix + name);
    }
    ::closedir(d);
    // Counts one request with no content bytes.
    count(0, 0);
    return out;
}

std::vector<std::string> FolderStore::listTree(const std::string& prefix) {
    if (!prefix.empty()) {
        if (prefix.back() != '/')
            throw CoreError::invalidInput("a folder of a sync location ends with /");
        checkName(prefix.substr(0, prefix.size() - 1));
    }
    requireRoot();
    std::vector<std::string> out;
    std::error_code ec;
    const fs::path dir = prefix.empty() ? _root : _root / prefix.substr(0, prefix.size() - 1);
    if (!fs::is_directory(dir, ec))
        return out;
    // Files only (no links, no temporaries: their names are not valid ones).
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // The link test comes first because is_regular_file() follows links and would accept one
        // that points to a file.
        if (it->is_symlink(ec) || !it->is_regular_file(ec))
            continue;
        // Relative to _root and not to `dir`, so the result can go straight to get(): listing
        // "shared/" yields "shared/v/data/x".
        std::string name = it->path().lexically_relative(_root).generic_string();
        if (isValidName(name))
            out.push_back(std::move(name));
    }
    // A walk that broke off throws, since a caller could not tell a partial list from files that
    // are gone.
    if (ec)
        fail("listing " + prefix, ec.value());
    std::sort(out.begin(), out.end());
    count(0, 0);
    return out;
}

void FolderStore::remove(const std::string& name) {
    checkName(name);
    requireRoot();
    if (::unlink((_root / name).c_str()) != 0 && errno != ENOENT && errno != ENOTDIR)
        fail("removing " + name, errno);
    count(0, 0);
}

void FolderStore::flush() {
    Fd fd(::open(_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return;
    // Writes out the whole file system that holds the folder, which covers all earlier unguarded
    // puts at once instead of one fsync per file.
    if (::syncfs(fd.get()) != 0)
        fail("saving to disk", errno);
}

}  // namespace core::sync
