#pragma once

// Test helpers every module's tests share: a private temporary folder and a scoped
// environment variable.

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "testing/temp_dir/test_root.h"

namespace testkit {

// Asks TempDir for a folder under /tmp itself (whatever TMPDIR says) with a short name: for a
// test whose folder holds a socket (`$HOME/Library/Group Containers/.../native-<id>.sock` must
// stay within 104 bytes). It is listed in the process's test root (test_root.h), which removes
// it should the test die first.
struct ShortPath {};
inline constexpr ShortPath short_path{};

// A private temporary folder for one test, removed with everything in it.
class TempDir {
public:
    TempDir() : TempDir(std::filesystem::temp_directory_path(), "tessaro-test-") {}
    explicit TempDir(ShortPath) : TempDir("/tmp", "ipc-") {
        if (const char* root = ::getenv(kTestRootEnv); root != nullptr && *root != '\0') {
            const std::filesystem::path link =
                std::filesystem::path(root) / kTestRootShortFolder / _path.filename();
            std::error_code ec;
            std::filesystem::create_symlink(_path, link, ec);
            if (!ec)
                _listedAs = link;
        }
    }
    // `parent` and `prefix` keep paths short where a socket must fit in sun_path.
    TempDir(const std::filesystem::path& parent, const std::string& prefix) {
        std::string pattern = (parent / (prefix + "XXXXXX")).string();
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder under " + parent.string());
        _path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
        if (!_listedAs.empty())
            std::filesystem::remove(_listedAs, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return _path; }
    std::filesystem::path operator/(const std::string& name) const { return _path / name; }

private:
    std::filesystem::path _path;
    std::filesystem::path _listedAs;
};

// Sets (or with nullptr unsets) an environment variable for the life of the object, then
// restores what was there.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : _name(name) {
        if (const char* old = ::getenv(name))
            _old = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (_old)
            ::setenv(_name.c_str(), _old->c_str(), 1);
        else
            ::unsetenv(_name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string _name;
    std::optional<std::string> _old;
};

}  // namespace testkit
