// The real user's home folder from the password database without the C
// library's getpwuid: a client linked statically cannot load the system's
// name-service modules, and every client (static or not) must agree on the
// answer, since the socket's path hangs on it. So all of them ask the same
// way:
//   - when the system's nsswitch.conf names plain `files` as the first
//     source of passwd, an entry for the uid in /etc/passwd is what the
//     switch itself would answer, and it is taken;
//   - in every other case (another source first, an action after files, a
//     file in a form this reader does not follow, no entry in the file),
//     `getent passwd UID` runs the switch in a program of its own.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <string>

#include "base/io.h"
#include "base/spawn.h"
#include "base/unique_fd.h"
#include "ipc_path/ipc_path.h"

namespace ipc_path {
namespace {

std::string_view trim(std::string_view s) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && space(s.back()))
        s.remove_suffix(1);
    return s;
}

// The next line of `text` (without its newline), advancing `text` past it.
std::string_view next_line(std::string_view& text) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

std::optional<std::string> read_file(const std::string& path) {
    const base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        return std::nullopt;
    std::string text;
    if (base::read_to_end(fd.get(), text))
        return std::nullopt;
    return text;
}

// One passwd line, name:password:uid:gid:gecos:home:shell. Nothing when it is
// not in that form or is for another uid.
std::optional<std::string> home_on_line(std::string_view line, uid_t uid) {
    std::string_view fields[7];
    size_t n = 0;
    for (;;) {
        const size_t colon = line.find(':');
        if (n == 6 || colon == std::string_view::npos) {
            if (n != 6 || colon != std::string_view::npos)
                return std::nullopt;
            fields[n++] = line;
            break;
        }
        fields[n++] = line.substr(0, colon);
        line.remove_prefix(colon + 1);
    }
    const std::string_view id = fields[2];
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), value);
    if (id.empty() || error != std::errc() || end != id.data() + id.size() || value != uid)
        return std::nullopt;
    return std::string(fields[5]);
}

PasswdHome ask_getent(uid_t uid, const std::string& getent) {
    auto pipe = base::make_pipe();
    if (!pipe)
        return {};
    base::SpawnOptions options;
    options.in = base::ChildStream::dev_null();
    options.out = base::ChildStream::from(pipe->write.get());
    options.err = base::ChildStream::dev_null();
    options.default_sigpipe = true;
    const base::Spawned child = base::spawn({getent, "passwd", std::to_string(uid)}, options);
    pipe->write.reset();
    if (!child.started())
        return {};
    std::string out;
    const bool read = !base::read_to_end(pipe->read.get(), out);
    const auto status = base::wait_for_exit(child.pid);
    if (!read || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0)
        return {};
    std::string_view rest = out;
    if (auto home = home_on_line(next_line(rest), uid))
        return {true, std::move(*home)};
    return {};
}

}  // namespace

bool files_come_first(std::string_view nsswitch_conf) {
    std::optional<std::string_view> sources;
    while (!nsswitch_conf.empty()) {
        std::string_view line = next_line(nsswitch_conf);
        line = trim(line.substr(0, line.find('#')));
        if (!line.starts_with("passwd:"))
            continue;
        if (sources)
            return false;  // named twice: which one counts is not ours to guess
        sources = trim(line.substr(7));
    }
    if (!sources || !sources->starts_with("files"))
        return false;
    const std::string_view after = sources->substr(5);
    if (after.empty())
        return true;
    if (after.front() != ' ' && after.front() != '\t')
        return false;  // "filesx" is another source
    return trim(after).empty() || trim(after).front() != '[';
}

std::optional<PasswdHome> passwd_file_home(std::string_view passwd_file, uid_t uid) {
    while (!passwd_file.empty()) {
        const std::string_view line = next_line(passwd_file);
        const std::string_view text = trim(line);
        if (text.empty() || text.front() == '#')
            continue;
        // Entries of the old NIS inclusion form take part in the lookup in a
        // way of their own: leave the whole file to the switch.
        if (text.front() == '+' || text.front() == '-')
            return std::nullopt;
        if (auto home = home_on_line(text, uid))
            return PasswdHome{true, std::move(*home)};
    }
    return std::nullopt;
}

PasswdHome lookup_passwd_home_in(uid_t uid, const PasswdSources& sources) {
    const auto conf = read_file(sources.nsswitch);
    if (conf && files_come_first(*conf)) {
        if (const auto file = read_file(sources.passwd)) {
            if (auto found = passwd_file_home(*file, uid))
                return *found;
        }
    }
    return ask_getent(uid, sources.getent);
}

PasswdHome lookup_passwd_home() {
    return lookup_passwd_home_in(::getuid(), PasswdSources{});
}

}  // namespace ipc_path
