/*
 * Keeps blobs as plain files in a folder tree, where a blob's name is its path below _root.
 * Reading, writing and deleting first pass the name through checkBlobName and only then join it to
 * _root, so that check decides which paths can be reached. Writing fills a hidden temp file beside
 * the target and renames it into place. The same name check rejects a leading dot, which is how
 * listing leaves out temp files still in the tree.
 */
#include "vault_core/sharing/blob_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "vault_core/common/core_error.h"
#include "vault_core/crypto/random.h"

namespace core::sharing {
namespace fs = std::filesystem;

void checkBlobName(std::string_view name) {
    auto bad = [&] { return CoreError::invalidInput("a sync location name is not allowed"); };
    if (name.empty() || name.size() > 1024 || name.front() == '/' || name.back() == '/')
        throw bad();
    // Walks the segments between slashes. For "items/ab" (8 characters) the first turn finds the
    // slash at 5 and checks "items"; the second starts at 6, finds no slash, checks "ab" and sets
    // start to 9, which ends the loop.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string_view::npos)
            end = name.size();
        const std::string_view seg = name.substr(start, end - start);
        // Refusing a leading dot also reserves such names for the temp files of put. An empty
        // segment comes from a doubled slash, as in "a//b".
        if (seg.empty() || seg == "." || seg == ".." || seg.front() == '.')
            throw bad();
        for (const char c : seg) {
            // The cast matters because isalnum is undefined for negative values, which bytes above
            // 127 become where char is signed.
            if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_')
                throw bad();
        }
        start = end + 1;
    }
}

FolderBlobStore::FolderBlobStore(fs::path root) : _root(std::move(root)) {}

void FolderBlobStore::put(const std::string& name, std::span<const uint8_t> content) {
    checkBlobName(name);
    const fs::path target = _root / name;
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    if (ec)
        throw CoreError::io("the sync folder cannot be written: " + ec.message());
    // The temp file shares the target's directory because rename is atomic only within one file
    // system.
    const fs::path temp = target.parent_path() / (".tmp-" + crypto::randomToken(8));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw CoreError::io(std::string("the sync folder cannot be written: ") +
                            std::strerror(errno));
    size_t done = 0;
    // write may take fewer bytes than offered: if 60 of 100 are taken, the next turn offers the
    // last 40.
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Saved first, since close and unlink may overwrite errno.
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw CoreError::io(std::string("the sync folder cannot be written: ") +
                                std::strerror(err));
        }
        done += static_cast<size_t>(n);
    }
    // Flushed before the rename, so the final name does not come to point at content the disk has
    // yet to receive.
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    if (!synced || ::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw CoreError::io(std::string("the sync folder cannot be written: ") +
                            std::strerror(err));
    }
}

std::optional<std::vector<uint8_t>> FolderBlobStore::get(const std::string& name) {
    checkBlobName(name);
    const fs::path target = _root / name;
    const int fd = ::open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // ENOTDIR means a parent in the name is a regular file, so no blob can exist under it;
        // that counts as missing, not as a failure.
        if (errno == ENOENT || errno == ENOTDIR)
            return std::nullopt;
        throw CoreError::io(std::string("the sync folder cannot be read: ") + std::strerror(errno));
    }
    std::vector<uint8_t> out;
    uint8_t buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int err = errno;
            ::close(fd);
            throw CoreError::io(std::string("the sync folder cannot be read: ") +
                                std::strerror(err));
        }
        if (n == 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
        // Checked after each chunk, so memory use passes the limit by at most one buffer. A blob
        // of exactly kMaxBlobBytes is accepted.
        if (out.size() > kMaxBlobBytes) {
            ::close(fd);
            throw CoreError::corrupted(
                "a file at the sync location is larger than any Tessaro file");
        }
    }
    ::close(fd);
    return out;
}

std::vector<std::string> FolderBlobStore::list(const std::string& prefix) {
    if (!prefix.empty() && prefix.back() != '/')
        throw CoreError::invalidInput("a sync location prefix must end with /");
    // The slash is cut off because checkBlobName refuses a trailing one. An empty prefix lists
    // from the root.
    if (!prefix.empty())
        checkBlobName(prefix.substr(0, prefix.size() - 1));
    const fs::path dir = _root / prefix;
    std::vector<std::string> out;
    std::error_code ec;
    // A folder that does not exist yet gives an empty list, not an error.
    if (!fs::is_directory(dir, ec))
        return out;
    for (auto it = fs::recursive_directory_iterator(dir, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // is_regular_file follows links, so links need their own test; get would refuse to open
        // them.
        if (!it->is_regular_file(ec) || it->is_symlink(ec))
            continue;
        // Relative to _root, not to dir, so a result such as "items/ab" can be passed straight to
        // get or remove.
        const std::string rel = fs::relative(it->path(), _root, ec).generic_string();
        try {
            checkBlobName(rel);
            out.push_back(rel);
        } catch (const CoreError&) {
            // temp files and anything we did not write
        }
    }
    if (ec)
        throw CoreError::io("the sync folder cannot be listed: " + ec.message());
    std::sort(out.begin(), out.end());
    return out;
}

void FolderBlobStore::remove(const std::string& name) {
    checkBlobName(name);
    const fs::path target = _root / name;
    if (::unlink(target.c_str()) != 0 && errno != ENOENT)
        throw CoreError::io(std::string("the sync folder cannot be changed: ") +
                            std::strerror(errno));
}

}  // namespace core::sharing
