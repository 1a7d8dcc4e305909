/*
 * Writes the given entries into a growing in-memory libzip source, closes the archive so that the
 * bytes are produced, then reads them back out of the same source. A failure to open, add or close
 * throws std::runtime_error.
 */
#pragma once

// Builds ZIP archives in memory for the 1Password 8 tests (libzip).

#include <zip.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace core::importers::testing {

struct ZipEntry {
    std::string name;
    std::string content;
    bool store = false;  // no compression
};

inline std::vector<uint8_t> makeZip(const std::vector<ZipEntry>& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* zip = zip_open_from_source(src, ZIP_TRUNCATE, &error);
    if (zip == nullptr)
        throw std::runtime_error("zip_open_from_source");
    // zip_close gives up the archive's reference to the source; this extra one keeps the finished
    // bytes readable until zip_source_free below.
    zip_source_keep(src);
    for (const auto& e : entries) {
        // The content is not copied, so the entries must stay alive until zip_close has compressed
        // them.
        zip_source_t* data = zip_source_buffer(zip, e.content.data(), e.content.size(), 0);
        // With ZIP_FL_OVERWRITE a repeated name replaces the earlier entry.
        const zip_int64_t index =
            zip_file_add(zip, e.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0)
            throw std::runtime_error("zip_file_add");
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index),
                                 e.store ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 9);
    }
    if (zip_close(zip) != 0)
        throw std::runtime_error("zip_close");
    zip_source_open(src);
    zip_source_seek(src, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    std::vector<uint8_t> out(static_cast<size_t>(size));
    zip_source_read(src, out.data(), static_cast<zip_uint64_t>(size));
    zip_source_close(src);
    zip_source_free(src);
    zip_error_fini(&error);
    return out;
}

}  // namespace core::importers::testing
