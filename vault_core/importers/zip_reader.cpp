/*
 * Opens a ZIP archive over the caller's bytes, lists its entry names once, and inflates entries on
 * request. A read by name finds the index and goes through readAt, where the caps are enforced on
 * the bytes that really come out. The running total belongs to the reader and is never reset, so
 * reading one entry twice counts twice.
 */
#include "vault_core/importers/zip_reader.h"

#include <zip.h>

#include "vault_core/common/core_error.h"

namespace core::importers {

struct ZipReader::Archive {
    zip_t* zip = nullptr;
    ~Archive() {
        if (zip != nullptr)
            zip_discard(zip);
    }
};

ZipReader::ZipReader(std::span<const uint8_t> data) : _archive(std::make_unique<Archive>()) {
    zip_error_t error;
    zip_error_init(&error);
    // The bytes are not copied: the caller's buffer must outlive this reader.
    zip_source_t* source = zip_source_buffer_create(data.data(), data.size(), 0, &error);
    if (source == nullptr) {
        zip_error_fini(&error);
        throw CoreError::internal("the archive could not be opened in memory");
    }
    _archive->zip = zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error);
    zip_error_fini(&error);
    if (_archive->zip == nullptr) {
        // A failed open leaves the source with the caller; a successful one hands it to the
        // archive.
        zip_source_free(source);
        throw CoreError::corrupted("the file is not a readable ZIP archive; export it again");
    }
    const zip_int64_t count = zip_get_num_entries(_archive->zip, 0);
    // Throwing from here on still closes the archive, since _archive is already a complete member.
    if (count < 0 || static_cast<uint64_t>(count) > kMaxEntries)
        throw CoreError::corrupted("the archive lists more entries than any export holds");
    _names.reserve(static_cast<size_t>(count));
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name =
            zip_get_name(_archive->zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        // A nameless entry keeps its place as an empty string, so that positions in names() stay
        // valid for readAt.
        _names.emplace_back(name == nullptr ? "" : name);
    }
}

ZipReader::~ZipReader() = default;

std::optional<std::vector<uint8_t>> ZipReader::read(const std::string& name, size_t maxBytes) {
    const zip_int64_t index = zip_name_locate(_archive->zip, name.c_str(), ZIP_FL_ENC_GUESS);
    if (index < 0)
        return std::nullopt;
    return readAt(static_cast<size_t>(index), maxBytes);
}

std::vector<uint8_t> ZipReader::readAt(size_t index, size_t maxBytes) {
    zip_file_t* file = zip_fopen_index(_archive->zip, static_cast<zip_uint64_t>(index), 0);
    if (file == nullptr)
        throw CoreError::corrupted("an entry of the archive cannot be read");
    std::vector<uint8_t> out;
    uint8_t buffer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(file, buffer, sizeof buffer);
        if (n < 0) {
            zip_fclose(file);
            throw CoreError::corrupted("an entry of the archive is damaged");
        }
        if (n == 0)
            break;
        out.insert(out.end(), buffer, buffer + n);
        _inflated += static_cast<size_t>(n);
        // Checked after each chunk, so an entry passes its cap by at most one 64 KiB buffer before
        // the read stops.
        if (out.size() > maxBytes || _inflated > kMaxTotalBytes) {
            zip_fclose(file);
            throw CoreError::corrupted(
                "the archive inflates to far more than an export holds; it is not a plain export");
        }
    }
    // Closing checks the entry's CRC.
    if (zip_fclose(file) != 0)
        throw CoreError::corrupted("an entry of the archive fails its checksum");
    return out;
}

}  // namespace core::importers
