#pragma once

#include <optional>
#include <string>
#include <string_view>

// Small wrappers over the operating system that several commands share.
namespace cli::sys {

// $HOME when it is set, non-empty and absolute, else the password database's
// home directory; nothing when neither gives one.
std::optional<std::string> home_directory();

// The current directory, or nothing with `error` set to the system's text.
std::optional<std::string> current_directory(std::string* error = nullptr);

// The path of the running executable, or nothing with `error` set.
std::optional<std::string> current_executable(std::string* error = nullptr);

// Joins two path parts with one "/".
std::string join(std::string_view dir, std::string_view name);

// The directory part of `path` ("." when it has none).
std::string parent_directory(std::string_view path);

// Creates `dir` and its missing parents (mode 0777 before the umask). Returns
// the system's error text, empty on success.
std::string create_directories(const std::string& dir);

// Reads the whole file; returns the system's error text, empty on success.
// `missing` is set when the file does not exist.
std::string read_file(const std::string& path, std::string& content, bool* missing = nullptr);

// Replaces `path` with `bytes` through a temporary file in the same directory
// and a rename, so readers see the old or the new content, never a part. An
// existing file keeps its permission bits (a new one gets 0666 before the
// umask); a symbolic link is followed so the link itself stays. Returns the
// system's error text, empty on success.
std::string replace_file_atomically(const std::string& path, std::string_view bytes);

// Writes `bytes` as a new owner-only (0600) file at `path`: a temporary file
// created exclusively and without following links, filled, synced and renamed
// over `path`. A link or a wider file at `path` is replaced, never written
// through. On failure nothing at `path` changes; `step` says whether opening
// ("open") or writing ("write") failed. Returns the error text, empty on success.
std::string write_private_file_atomically(const std::string& path, std::string_view bytes,
                                          std::string* step);

}  // namespace cli::sys
