#pragma once

// Reads ZIP archives held in memory (libzip). Nothing is written to disk, so
// names inside an archive are only ever compared, never used as paths; every
// read is capped, whatever sizes the archive claims (zip bombs).

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core::importers {

class ZipReader {
public:
    // The most entries an archive may list.
    static constexpr size_t kMaxEntries = 100'000;
    // The most bytes all reads of one archive may inflate to: the largest
    // export file, twice over.
    static constexpr size_t kMaxTotalBytes = size_t{512} * 1024 * 1024;

    // corrupted when the bytes are not a ZIP archive it can read.
    explicit ZipReader(std::span<const uint8_t> data);
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    const std::vector<std::string>& names() const { return _names; }
    // The entry's content; none when there is no such entry. corrupted when
    // it inflates to more than `maxBytes` or the archive's total cap, or
    // does not inflate at all.
    std::optional<std::vector<uint8_t>> read(const std::string& name, size_t maxBytes);
    // The same for the entry at `index` of names().
    std::vector<uint8_t> readAt(size_t index, size_t maxBytes);

private:
    struct Archive;
    std::unique_ptr<Archive> _archive;
    std::vector<std::string> _names;
    size_t _inflated = 0;
};

}  // namespace core::importers
