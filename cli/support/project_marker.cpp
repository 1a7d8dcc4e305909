/*
 * Finds the project name that applies to a directory by walking up towards the root and parsing
 * the marker file at each level. The first file that yields a name ends the walk.
 */
#include "cli/support/project_marker.h"

#include "base/utf8.h"
#include "cli/support/system.h"

namespace cli {
namespace {

// Strips whole runs of quotes at each end without asking for matching pairs, then trims what was
// inside them: `" demo "` gives `demo`.
std::string_view strip_quotes(std::string_view v) {
    v = base::trimUnicodeWhiteSpace(v);
    while (!v.empty() && (v.front() == '"' || v.front() == '\''))
        v.remove_prefix(1);
    while (!v.empty() && (v.back() == '"' || v.back() == '\''))
        v.remove_suffix(1);
    return base::trimUnicodeWhiteSpace(v);
}

}  // namespace

std::optional<std::string> parse_project_marker(std::string_view content) {
    size_t start = 0;
    while (start <= content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view line = content.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = base::trimUnicodeWhiteSpace(line);
        if (line.empty() || line.front() == '#')
            continue;

        // The equals sign has priority, so in `project = a:b` the value is `a:b`. A line with
        // neither separator is the name itself.
        size_t sep = line.find('=');
        if (sep == std::string_view::npos)
            sep = line.find(':');
        std::string_view value = line;
        if (sep != std::string_view::npos) {
            // A bare name with a colon, such as `team:app`, is therefore read as another key and
            // skipped.
            if (base::trimUnicodeWhiteSpace(line.substr(0, sep)) != "project")
                continue;
            value = line.substr(sep + 1);
        }
        value = strip_quotes(value);
        // An empty value does not end the search; a later line can still give the name.
        if (!value.empty())
            return std::string(value);
    }
    return std::nullopt;
}

std::optional<std::string> read_project_marker_from(const std::string& start) {
    std::string dir = start;
    while (true) {
        std::string content;
        if (sys::read_file(sys::join(dir, project_marker_name), content).empty() &&
            base::isValidUtf8(content)) {
            if (auto name = parse_project_marker(content))
                return name;
        }
        // The root is its own parent, so the walk has to stop here. It expects an absolute start
        // for the same reason.
        if (dir == "/" || dir.empty())
            return std::nullopt;
        dir = sys::parent_directory(dir);
    }
}

std::optional<std::string> read_project_marker() {
    const auto cwd = sys::current_directory();
    if (!cwd)
        return std::nullopt;
    return read_project_marker_from(*cwd);
}

}  // namespace cli
