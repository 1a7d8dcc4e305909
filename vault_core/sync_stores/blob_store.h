#pragma once

// A sync location as the sync engine sees it: named files ("blobs") with a
// version tag (etag) each, read, written, listed and removed. Every back-end
// (a folder, WebDAV, Dropbox, a desktop on the local network) offers this, so
// anything that publishes through the sync location (the vaults, identities,
// shared vaults) is written once against this interface.
//
// Names are relative paths of segments made of letters, digits, '.', '-' and
// '_' (a segment never starts with '.'), separated by '/': "sync.manifest",
// "3f2a.../items/<id>-<hash>", "shared/<vault>/data/<name>". checkName()
// refuses anything else, so a name from outside input can never leave the
// location.
//
// Failures throw core::CoreError: unavailable ("backend unavailable: ...")
// when the location cannot be reached, invalidCredentials when it refuses the
// credentials, io for a refused or failed write (full disk, no permission),
// corrupted for an answer that makes no sense. A put whose precondition does
// not hold throws PreconditionFailed.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace core::sync {

struct Blob {
    std::vector<uint8_t> data;
    std::string etag;
};

// What a put requires of the file it replaces.
struct Precondition {
    enum class Kind { none, absent, matches };
    Kind kind = Kind::none;
    std::string etag;

    static Precondition none() { return {}; }
    static Precondition absent() { return {Kind::absent, {}}; }
    static Precondition matches(std::string etag) { return {Kind::matches, std::move(etag)}; }
};

class PreconditionFailed : public std::runtime_error {
public:
    explicit PreconditionFailed(const std::string& name)
        : std::runtime_error("the file " + name + " was changed by someone else meanwhile") {}
};

struct TransferStats {
    uint64_t bytesSent = 0;
    uint64_t bytesReceived = 0;
    uint64_t requests = 0;
};

struct NamedData {
    std::string name;
    std::vector<uint8_t> data;
};

// The largest file a back-end reads (the largest attachment, sealed, with room).
inline constexpr size_t kMaxBlobBytes = 64u << 20;

// What is directly in a folder of a location.
struct FolderListing {
    std::vector<std::string> files;
    std::vector<std::string> folders;  // each ending with "/"
};

// The files under `prefix` at any depth, sorted, walking `listing` down the
// folders (as deep as names go).
std::vector<std::string> walkTree(const std::string& prefix,
                                  const std::function<FolderListing(const std::string&)>& listing);

// invalidInput for a name that is not a valid blob name.
void checkName(const std::string& name);
bool isValidName(const std::string& name);

class BlobStore {
public:
    virtual ~BlobStore() = default;

    // The file, or none when it does not exist.
    virtual std::optional<Blob> get(const std::string& name) = 0;
    // The same for many files; back-ends that can fetch in parallel do.
    virtual std::vector<std::optional<Blob>> getMany(const std::vector<std::string>& names);
    // Writes the file whole (readers see the old content or the new one,
    // never a part) and answers its new etag.
    virtual std::string put(const std::string& name, std::span<const uint8_t> data,
                            const Precondition& precondition) = 0;
    // Writes files that no one else writes under the same name (their names
    // carry a hash of their content); in parallel where the back-end can.
    virtual void putMany(const std::vector<NamedData>& files);
    // The names of the files directly in the folder `prefix` ("" for the
    // top, else a name followed by '/'); empty when it does not exist.
    virtual std::vector<std::string> list(const std::string& prefix) = 0;
    // The names of the files under the folder `prefix` at any depth, sorted.
    // The default walks list() into each entry that lists as a folder, which
    // serves back-ends whose list() names sub-folders too (a folder served on
    // the local network).
    virtual std::vector<std::string> listTree(const std::string& prefix);
    // Removes the file; nothing when it does not exist.
    virtual void remove(const std::string& name) = 0;
    // Makes everything written so far durable, before a commit refers to it.
    virtual void flush() {}
    // The location for messages ("the folder /x", "the WebDAV server https://h/").
    virtual std::string describe() const = 0;

    TransferStats stats() const { return {_sent.load(), _received.load(), _requests.load()}; }

protected:
    void count(uint64_t sent, uint64_t received) {
        _sent += sent;
        _received += received;
        ++_requests;
    }

private:
    std::atomic<uint64_t> _sent{0};
    std::atomic<uint64_t> _received{0};
    std::atomic<uint64_t> _requests{0};
};

}  // namespace core::sync
