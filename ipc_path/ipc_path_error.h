#pragma once

#include <cstddef>
#include <exception>
#include <filesystem>
#include <string>

namespace ipc_path {

// The one error of the path rule. Its display text (`what()`) is what callers
// print; the native host passes it on as the text of an I/O error.
class IpcPathError : public std::exception {
public:
    enum class Kind { HomeUnavailable, PathTooLong, InsecureDir, Unsupported, Io };

    static IpcPathError home_unavailable();
    static IpcPathError path_too_long(std::size_t len, std::size_t limit,
                                      std::filesystem::path path);
    static IpcPathError insecure_dir(std::filesystem::path path, std::string reason);
    static IpcPathError unsupported();
    // An I/O error carried unchanged; `text` is that error's own display text.
    static IpcPathError io(std::string text);

    Kind kind() const { return _kind; }
    std::size_t len() const { return _len; }
    std::size_t limit() const { return _limit; }
    const std::filesystem::path& path() const { return _path; }
    const std::string& reason() const { return _reason; }
    const std::string& message() const { return _message; }
    const char* what() const noexcept override { return _message.c_str(); }

private:
    IpcPathError(Kind kind, std::string message) : _kind(kind), _message(std::move(message)) {}

    Kind _kind;
    std::size_t _len = 0;
    std::size_t _limit = 0;
    std::filesystem::path _path;
    std::string _reason;
    std::string _message;
};

// A path as display text: bytes that are not UTF-8 become U+FFFD.
std::string display_path(const std::filesystem::path& path);

}  // namespace ipc_path
