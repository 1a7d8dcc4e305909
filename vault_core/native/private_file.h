#pragma once

// Files only this user may read, written so that a crash leaves the old
// content or the new one, never a mix: a new temporary file (0600, never
// through a symbolic link) in the same folder, synced, renamed over the
// target, and the folder synced.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace core::native {

// Throws CoreError::io naming the path on any failure.
void writePrivateFile(const std::filesystem::path& path, std::string_view content);

// The whole file; none when it does not exist. Throws CoreError::io for other failures.
std::optional<std::string> readFileIfPresent(const std::filesystem::path& path);

}  // namespace core::native
