/*
 * Works out the command with which a shell can start the running executable. cli_command_hint
 * hands the Linux link /proc/self/exe and the PATH value to command_hint_for, which resolves both
 * sides and returns the short name on a match. Otherwise it returns the full path, passed through
 * shell_quoted when needs_quotes finds a character outside its plain set.
 */
#include "cli/mcp/command_hint.h"

#include <cstdlib>
#include <string_view>

#include "cli/support/text.h"

namespace mcp {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kToolName = "tessaro";

// Works from a list of allowed characters, so a space, `$`, `~` or anything else unlisted forces
// quotes. Bytes from 0x80 up, which make up non-ASCII UTF-8 characters, count as plain.
bool needs_quotes(std::string_view path) {
    for (const char c : path) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '/' || c == '.' || c == '_' || c == '-' ||
                           c == '+' || c == ',' || c == ':' || c == '@' ||
                           static_cast<unsigned char>(c) >= 0x80;
        if (!plain)
            return true;
    }
    return false;
}

// Single quotes keep everything literal; a quote inside becomes '\''.
std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (const char c : text) {
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    out += "'";
    return out;
}

}  // namespace

std::string command_hint_for(const fs::path& executable,
                             const std::optional<std::string>& path_env) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(executable, ec);
    if (ec)
        return std::string(kToolName);
    if (path_env) {
        std::string_view rest = *path_env;
        for (;;) {
            const std::size_t colon = rest.find(':');
            // Without a further colon the count is npos and the entry is the whole rest, so the
            // last directory is tested before the loop ends. An empty entry gives the relative
            // path "tessaro", looked up in the current directory.
            const std::string_view entry = rest.substr(0, colon);
            const fs::path candidate = fs::path(entry) / kToolName;
            std::error_code entry_ec;
            const fs::path resolved = fs::canonical(candidate, entry_ec);
            // Both paths are canonical, so a symlink in a PATH directory matches the binary it
            // leads to. Entries that do not resolve are skipped.
            if (!entry_ec && resolved == canonical)
                return std::string(kToolName);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    const std::string text = cli::text::decode_lossy(canonical.native());
    return needs_quotes(text) ? shell_quoted(text) : text;
}

std::string cli_command_hint() {
    const char* path = std::getenv("PATH");
    return command_hint_for("/proc/self/exe",
                            path ? std::optional<std::string>(path) : std::nullopt);
}

}  // namespace mcp
