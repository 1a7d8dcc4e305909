#pragma once

#include <filesystem>

namespace core::store {

// Where this user's vault data lives: $TESSARO_DATA_DIR when set, else
// $XDG_DATA_HOME/tessaro, else ~/.local/share/tessaro. Throws CoreError::io
// when none of them can be formed.
std::filesystem::path resolveDataDir();

// Creates the folder (and missing parents) readable by this user only, and
// narrows an existing one of ours to 0700.
void ensurePrivateDir(const std::filesystem::path& dir);

}  // namespace core::store
