/*
 * Holds the rules for names at a sync location and builds the batch and tree operations of a store
 * out of its single get, put and list calls. Names are relative paths of plain ASCII segments, and
 * the same check that refuses a bad name also limits how deep a tree walk descends. A store that
 * has nothing faster can rely on these versions, which work one call at a time.
 */
#include "vault_core/sync_stores/blob_store.h"

#include <algorithm>

#include "vault_core/common/core_error.h"

namespace core::sync {

namespace {

// Room for what shared vaults keep beside the vault ("shared/<vault>/data/<name>", names of
// their own choosing) and a bound on how deep a listing walks.
constexpr size_t kMaxNameBytes = 1024;
// "shared/<vault>/data/<name>" uses four of these.
constexpr int kMaxSegments = 16;

// Refusing a leading dot rules out "." and ".." along with hidden files, so a name cannot climb
// out of its folder; "a..b" still passes.
bool validSegment(std::string_view s) {
    if (s.empty() || s.front() == '.')
        return false;
    for (char c : s) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

}  // namespace

// An empty segment is invalid, so "/a", "a/" and "a//b" all fail.
bool isValidName(const std::string& name) {
    if (name.empty() || name.size() > kMaxNameBytes)
        return false;
    int segments = 0;
    size_t start = 0;
    for (;;) {
        const size_t slash = name.find('/', start);
        const std::string_view segment = std::string_view(name).substr(
            start, slash == std::string::npos ? std::string::npos : slash - start);
        // The count rises only after a valid segment, so the sixteenth passes and the seventeenth
        // is refused.
        if (!validSegment(segment) || ++segments > kMaxSegments)
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

void checkName(const std::string& name) {
    if (!isValidName(name))
        throw CoreError::invalidInput("not a file name of a sync location");
}

// The result at each index belongs to the name at that index.
std::vector<std::optional<Blob>> BlobStore::getMany(const std::vector<std::string>& names) {
    std::vector<std::optional<Blob>> out;
    out.reserve(names.size());
    for (const auto& name : names)
        out.push_back(get(name));
    return out;
}

std::vector<std::string> walkTree(const std::string& prefix,
                                  const std::function<FolderListing(const std::string&)>& listing) {
    FolderListing here = listing(prefix);
    for (const auto& folder : here.folders) {
        // A folder ends in "/", which alone is no valid name, so the shortest possible child
        // stands in for its content. With 16 segments in the folder the child would be the 17th,
        // and the walk stops there.
        if (!isValidName(folder + "x"))
            continue;  // deeper than any name
        auto below = walkTree(folder, listing);
        here.files.insert(here.files.end(), below.begin(), below.end());
    }
    std::sort(here.files.begin(), here.files.end());
    return here.files;
}

std::vector<std::string> BlobStore::listTree(const std::string& prefix) {
    // An entry with something below it is a folder; anything else a file.
    return walkTree(prefix, [this](const std::string& folder) {
        FolderListing out;
        for (const auto& name : list(folder)) {
            // Costs one extra list call for each entry that could have children.
            if (isValidName(name + "/x") && !list(name + "/").empty())
                out.folders.push_back(name + "/");
            else
                out.files.push_back(name);
        }
        return out;
    });
}

// Writes in the given order; if one put throws, the earlier files stay written and the later ones
// are not tried.
void BlobStore::putMany(const std::vector<NamedData>& files) {
    for (const auto& f : files)
        put(f.name, f.data, Precondition::none());
}

}  // namespace core::sync
