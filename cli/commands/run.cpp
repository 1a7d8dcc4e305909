/*
 * Runs a program with secrets placed in its environment and returns its exit code. run_command
 * picks one source (a project stage, an env file or a single item), which fills an Injection with
 * name and value pairs; start_child turns these into the child's environment, spawns it and waits.
 * For an agent caller, the child's output passes through two masking pumps. Nothing is started
 * until every requested value has been resolved, and the Injection wipes its values on every way
 * out.
 */
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <set>
#include <thread>

#include "base/os_error.h"
#include "base/spawn.h"
#include "base/unique_fd.h"
#include "base/utf8.h"
#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/commands/env_file.h"
#include "cli/commands/output.h"
#include "cli/commands/output_pump.h"
#include "cli/commands/requests.h"
#include "cli/support/project_marker.h"
#include "cli/support/system.h"
#include "cli/support/text.h"

extern char** environ;

namespace cli {

// Calls `fn` for each NAME=reference line in file order. Line numbers in errors count blank and
// comment lines too, so they match an editor. A malformed line throws only when it is reached,
// after `fn` has already run for the lines before it.
void for_each_env_file_line(std::string_view content,
                            const std::function<void(const std::string&, const std::string&)>& fn) {
    size_t start = 0;
    size_t number = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string_view::npos)
            end = content.size();
        std::string_view line = content.substr(start, end - start);
        // For a last line without a line feed this lands one past the size, which ends the loop.
        start = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        line = base::trimUnicodeWhiteSpace(line);
        if (line.empty() || line.front() == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            throw CliError("env-file 第 " + std::to_string(number) + " 行:期望 NAME=op://...");
        }
        const std::string_view name = base::trimUnicodeWhiteSpace(line.substr(0, eq));
        if (name.empty())
            throw CliError("env-file 第 " + std::to_string(number) + " 行:空变量名");
        fn(std::string(name), std::string(base::trimUnicodeWhiteSpace(line.substr(eq + 1))));
    }
}

namespace {

// The variables meant for the child. `pairs` keeps its order and may hold a name twice, in which
// case the later one wins in start_child. `plain_names` lists the names whose values are not
// masked in the output; only project_mode fills it.
struct Injection {
    std::vector<std::pair<std::string, std::string>> pairs;
    std::set<std::string> plain_names;

    ~Injection() { wipe(); }
    // Blanks the values and keeps the names. start_child calls it as soon as the child has its
    // copy, and the destructor calls it again, which also covers errors thrown in between.
    void wipe() {
        for (auto& [_, value] : pairs)
            text::wipe(value);
    }
};

// Keeps to the 10-second limit for people and agents alike; only the tag differs. A failed reply
// throws and so ends the run before any child exists.
template <class T>
T run_request(Context& ctx, const std::string& socket, const ipc::NativeRequestKind& request,
              bool agent) {
    return send_with_approval<T>(ctx, socket, request, short_timeout, tag_for(agent));
}

void env_file_mode(Context& ctx, const std::string& socket, const std::string& path, bool agent,
                   Injection& injection) {
    std::string content;
    std::string error = sys::read_file(path, content);
    if (error.empty() && !base::isValidUtf8(content))
        error = "stream did not contain valid UTF-8";
    if (!error.empty())
        throw CliError("read env-file " + text::decode_lossy(path) + ": " + error);
    struct Wipe {
        std::string& s;
        ~Wipe() { text::wipe(s); }
    } wipe{content};
    // One request per line, so a reference that cannot be resolved stops the run at that line.
    for_each_env_file_line(content, [&](const std::string& name, const std::string& reference) {
        auto reply = run_request<ipc::ResolveReply>(ctx, socket,
                                                    kinds::CliResolveRef{reference, true}, agent);
        injection.pairs.emplace_back(name, reply.value);
        text::wipe(reply.value);
    });
    if (injection.pairs.empty())
        throw CliError("env-file 没有可注入的项");
}

// Resolves symbolic links so that two spellings of one directory compare equal. A path that cannot
// be resolved comes back unchanged.
std::string canonical_or_same(const std::string& path) {
    char buf[PATH_MAX];
    return realpath(path.c_str(), buf) ? std::string(buf) : path;
}

// Whether `dir` is `root` or lies below it, compared as text. `root` must not be empty.
bool inside(const std::string& dir, const std::string& root) {
    if (dir == root)
        return true;
    // The slash keeps "/srv/app2" from counting as inside "/srv/app"; a root of "/" already ends
    // in one.
    const std::string prefix = root.back() == '/' ? root : root + "/";
    return dir.compare(0, prefix.size(), prefix) == 0;
}

// Refuses to hand a whole stage to a program that belongs to another project.
void check_foreign(Context& ctx, const std::string& socket, const std::string& project,
                   const std::string& stage, bool agent) {
    // Asked without values: only the project's identity and the variable names for the message are
    // needed.
    const auto r1 = run_request<ipc::ProjectGetReply>(
        ctx, socket, kinds::ProjectGet{project, stage, false, std::nullopt, true}, agent);

    std::optional<std::string> repo;
    // Uses the variant that does not throw, because the list only supplies the repository path; if
    // it fails, the marker check still applies.
    const auto list = exchange_with_approval<ipc::ProjectListReply>(
        ctx, socket, kinds::ProjectList{}, short_timeout, tag_for(agent));
    if (list) {
        for (const auto& p : list.value().items) {
            if (p.id == r1.project_id) {
                repo = p.repo;
                break;
            }
        }
    }
    const std::string cwd = sys::current_directory().value_or("");
    std::string reason;
    // A marker settles the question alone: when it names this project, the repository path is not
    // consulted.
    if (const auto marker = read_project_marker()) {
        if (*marker != r1.project) {
            reason = "当前目录属于项目「" + *marker + "」(.tessaro),不是「" + r1.project + "」";
        }
    } else if (repo && !repo->empty() && repo->front() == '/') {
        // The path is compared only if it exists on this machine, so a repository recorded
        // elsewhere does not block the run.
        struct stat st {};
        if (::stat(repo->c_str(), &st) == 0 &&
            !inside(canonical_or_same(cwd), canonical_or_same(*repo))) {
            reason = "当前目录 " + text::decode_lossy(cwd) + " 不在项目「" + r1.project +
                     "」的仓库 " + *repo + " 下";
        }
    }
    if (reason.empty())
        return;
    std::vector<std::string> keys;
    for (const auto& v : r1.variables)
        keys.push_back(v.key);
    throw CliError(reason + "。整套注入会把项目「" + r1.project + "」的 " + join(keys, ", ") +
                       " 一起塞给这个程序,同名变量会盖掉它自己的配置(比如连到别的数据库)。\n"
                       "只要其中几个值:加 --only KEY1,KEY2;确实要整套:加 --allow-foreign",
                   2);
}

void project_mode(Context& ctx, const std::string& socket, const command::Run& cmd, bool agent,
                  Injection& injection) {
    const std::string& project = *cmd.project;
    const std::string& stage = *cmd.stage;
    // The check guards whole-stage injection only; naming the keys or passing --allow-foreign
    // skips it.
    if (cmd.only.empty() && !cmd.allow_foreign)
        check_foreign(ctx, socket, project, stage, agent);

    // Left empty, this asks for the whole stage.
    std::optional<std::vector<std::string>> keys;
    if (!cmd.only.empty())
        keys = cmd.only;
    auto r2 = run_request<ipc::ProjectGetReply>(
        ctx, socket, kinds::ProjectGet{project, stage, true, keys, true}, agent);
    struct Wipe {
        ipc::ProjectGetReply& r;
        ~Wipe() { wipe_values(r); }
    } wipe{r2};

    if (!cmd.only.empty()) {
        std::vector<std::string> missing;
        for (const std::string& key : cmd.only) {
            bool found = false;
            for (const auto& v : r2.variables)
                found = found || (v.key == key && v.value);
            if (!found)
                missing.push_back(key);
        }
        if (!missing.empty()) {
            throw CliError(
                "项目「" + r2.project + "」" + r2.stage + " 环境取不到:" + join(missing, ", "), 2);
        }
    }
    const std::set<std::string> wanted(cmd.only.begin(), cmd.only.end());
    std::vector<std::string> failures;
    for (const auto& v : r2.variables) {
        // With --only, only the asked names go to the program, whatever the reply holds.
        if (!wanted.empty() && !wanted.count(v.key))
            continue;
        if (v.value) {
            injection.pairs.emplace_back(v.key, *v.value);
            if (!v.secret)
                injection.plain_names.insert(v.key);
        } else if (v.error && *v.error == "unset") {
            continue;
        } else if (v.error) {
            failures.push_back(v.key + "(" + *v.error + ")");
        } else {
            failures.push_back(v.key);
        }
    }
    // Raised after the loop so that the message names every variable that failed, not just the
    // first.
    if (!failures.empty()) {
        throw CliError(
            "项目「" + r2.project + "」" + r2.stage + " 环境有变量解析失败:" + join(failures, ", "),
            2);
    }
    if (injection.pairs.empty())
        throw CliError("项目「" + r2.project + "」的 " + r2.stage + " 环境没有任何变量", 2);
}

// An environment entry is one NAME=value string ending at a NUL, so either character in the name
// would make the child see a different variable.
bool valid_env_name(const std::string& name) {
    return !name.empty() && name.find('=') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Builds the environment, spawns the program and returns its exit code. `argv` must not be empty,
// since the error texts use its first element; run_command checks this.
uint8_t start_child(Context& ctx, const std::vector<std::string>& argv, Injection& injection,
                    bool agent) {
    std::vector<std::string> overwritten;
    for (const auto& [name, _] : injection.pairs) {
        if (getenv(name.c_str()))
            overwritten.push_back(name);
    }
    if (!overwritten.empty())
        ctx.err() << "tessaro: 覆盖了当前环境里已有的 " << join(overwritten, ", ") << "\n";

    // The child's environment: ours, with every injected pair set (a later
    // pair replaces an earlier one and an inherited variable of that name).
    std::map<std::string, size_t> last;
    // Maps each name to its last index: A=1, B=2, A=3 gives A→2 and B→1, so the child gets A=3 and
    // B=2, and an inherited A is skipped below.
    for (size_t i = 0; i < injection.pairs.size(); ++i)
        last[injection.pairs[i].first] = i;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry(*e);
        const std::string name(entry.substr(0, entry.find('=')));
        if (!last.count(name))
            env.emplace_back(entry);
    }
    // A bad entry is only noted here. The throw waits until the values have been wiped, and with
    // several bad entries the last in name order is reported.
    std::string bad_name;
    for (const auto& [name, index] : last) {
        const std::string& value = injection.pairs[index].second;
        if (!valid_env_name(name) || value.find('\0') != std::string::npos)
            bad_name = name;
        env.push_back(std::string(name).append("=").append(value));
    }

    std::vector<std::string> secrets;
    // Masking applies to agent callers only. Values under four bytes are left out, as masking "80"
    // would blank every 80 in the output.
    if (agent) {
        for (const auto& [name, value] : injection.pairs) {
            if (!injection.plain_names.count(name) && value.size() >= 4)
                secrets.push_back(value);
        }
    }
    // Taken before the move below empties `secrets`. When false, no pipes are made and no
    // redirection is set, so the output does not pass through us.
    const bool masked = !secrets.empty();
    MaskingList masking = make_masking_list(std::move(secrets));

    std::optional<base::Pipe> out_pipe, err_pipe;
    if (masked && (!(out_pipe = base::make_pipe()) || !(err_pipe = base::make_pipe()))) {
        // Saved first, because the wiping that follows could change errno.
        const int e = errno;
        injection.wipe();
        for (std::string& s : env)
            text::wipe(s);
        throw CliError("spawn '" + argv.front() + "' failed: " + base::strerror_text(e), 3);
    }

    base::SpawnOptions options;
    options.search_path = true;
    options.environment = &env;
    if (masked) {
        options.out = base::ChildStream::from(out_pipe->write.get());
        options.err = base::ChildStream::from(err_pipe->write.get());
    }
    options.default_sigpipe = true;

    // Puts our own buffered messages ahead of anything the child prints.
    ctx.flush();
    // A bad name skips the spawn but follows the same path, so the wiping below happens before the
    // error is thrown.
    const base::Spawned child = bad_name.empty() ? base::spawn(argv, options) : base::Spawned{};
    // The values live on only in the child (and in the masking list).
    injection.wipe();
    for (std::string& e : env)
        text::wipe(e);
    // Our copies of the write ends must be closed once the child has its own; a pipe reports end
    // of stream only when no writer is left, so the pumps would otherwise never finish.
    if (masked) {
        out_pipe->write.reset();
        err_pipe->write.reset();
    }
    if (!child.started()) {
        const std::string why = bad_name.empty()
                                    ? base::strerror_text(child.error)
                                    : "invalid environment variable name '" + bad_name + "'";
        throw CliError("spawn '" + argv.front() + "' failed: " + why, 3);
    }

    std::thread out_pump, err_pump;
    if (masked) {
        // Each pump owns its read end and closes it when the child's output ends.
        out_pump =
            std::thread(pump_child_output, std::move(out_pipe->read), masking, STDOUT_FILENO);
        err_pump =
            std::thread(pump_child_output, std::move(err_pipe->read), masking, STDERR_FILENO);
    }
    // Gives up our share, so the last pump to finish wipes the secrets.
    masking.reset();

    // The pumps must already be running: a child that fills a pipe nobody reads would block and
    // never exit.
    const auto status = base::wait_for_exit(child.pid);
    if (!status) {
        const int e = errno;
        // Destroying a joinable std::thread ends the process through std::terminate, and joining
        // could wait on a child whose state is unknown.
        if (out_pump.joinable())
            out_pump.detach();
        if (err_pump.joinable())
            err_pump.detach();
        throw CliError("wait child failed: " + base::strerror_text(e), 3);
    }
    // The child may exit with output still in the pipes; joining lets the pumps deliver it before
    // we return.
    if (out_pump.joinable())
        out_pump.join();
    if (err_pump.joinable())
        err_pump.join();
    // An ordinary exit code is passed on; a child ended by a signal gives 1.
    if (WIFEXITED(*status))
        return static_cast<uint8_t>(WEXITSTATUS(*status));
    return 1;
}

}  // namespace

uint8_t run_command(Context& ctx, const std::string& socket, const command::Run& cmd) {
    if (cmd.argv.empty())
        throw CliError("missing command after `--`");
    const bool agent = ctx.ipc.caller_is_agent();
    if (agent) {
        ctx.ipc.offer_client_name(ctx.ipc.caller_label());
        ctx.err() << "[tessaro] 以 AI 身份运行:只注入已开放给 AI 的条目,本次读取记入 AI 授权中心\n"
                  << std::flush;
    }

    Injection injection;
    // The first complete source wins: a project with a stage, then the env file, then a selector.
    // A project without a stage falls through to the others.
    if (cmd.project && cmd.stage) {
        project_mode(ctx, socket, cmd, agent, injection);
    } else if (cmd.env_file) {
        env_file_mode(ctx, socket, *cmd.env_file, agent, injection);
    } else if (cmd.selector) {
        injection.pairs.emplace_back(cmd.env_var.value_or("TESSARO_VAULT_SECRET"),
                                     fetch_field(ctx, socket, *cmd.selector, cmd.field, agent));
    } else {
        throw CliError("缺少 selector(或用 --env-file)");
    }
    return start_child(ctx, cmd.argv, injection, agent);
}

}  // namespace cli
