/*
 * Turns the argument list into one executed command and an exit status. The arguments are parsed
 * into matches, the matches are converted to a command value, and the value selects the function
 * that does the work. A CliError thrown on the way through that function becomes part of the
 * outcome, and its message is printed after the command's own output has been flushed. Arguments
 * that do not parse or convert end the run before a command starts, with the parser's exit code or
 * with 2.
 */
#include "cli/dispatch.h"

#include <type_traits>

#include "base/utf8.h"
#include "cli/args/help.h"
#include "cli/command_table.h"
#include "cli/commands/commands.h"

namespace cli {
namespace {

// Joins several lambdas into one callable by inheriting each one's call operator, so std::visit
// picks the lambda by the type of the alternative held. The guide below deduces the base types
// from the lambdas listed.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

uint8_t run(Context& ctx, const CommandValue& value, bool json) {
    // Commands that never talk to the application.
    if (auto* c = std::get_if<command::Init>(&value))
        return init_command(ctx, *c);
    if (auto* c = std::get_if<command::Completions>(&value))
        return completions_command(ctx, *c);
    if (std::holds_alternative<command::Man>(value))
        return man_command(ctx);
    if (std::holds_alternative<command::NativeHost>(value))
        return native_host_command(ctx);
    if (std::holds_alternative<command::InstallMcpHost>(value))
        return install_mcp_host_command(ctx);
    if (auto* c = std::get_if<command::InstallNativeHost>(&value)) {
        return install_native_host_command(ctx, *c);
    }
    if (std::holds_alternative<command::Mcp>(value))
        return mcp_command(ctx);

    // Every other command resolves the socket path first, the clipboard
    // cleaner included, so a broken set-up fails the same way everywhere.
    const PathResult resolved = ctx.ipc.socket_path();
    if (!resolved.path)
        throw CliError(resolved.error, 1);
    const std::string& socket = *resolved.path;

    // The visitor must accept every alternative, including those already returned above, hence the
    // generic lambda at the end. An exact parameter type wins over it. A new command with neither
    // a lambda here nor an early return still compiles, but throws when it is run.
    return std::visit(
        Overloaded{
            [&](const command::Status&) { return status_command(ctx, socket, json); },
            [&](const command::List& c) { return list_command(ctx, socket, c, json); },
            [&](const command::Search& c) { return search_command(ctx, socket, c, json); },
            [&](const command::Get& c) { return get_command(ctx, socket, c, json); },
            [&](const command::Read& c) { return read_command(ctx, socket, c); },
            [&](const command::Inject& c) { return inject_command(ctx, socket, c); },
            [&](const command::Generate& c) { return generate_command(ctx, socket, c, json); },
            [&](const command::Project& c) {
                return project_command(ctx, socket, json, c.command);
            },
            [&](const command::Run& c) { return run_command(ctx, socket, c); },
            [&](const command::Copy& c) { return copy_command(ctx, socket, c); },
            [&](const command::ClearClipboard& c) { return clear_clipboard_command(ctx, c); },
            [&](const command::Create& c) { return create_command(ctx, socket, c, json); },
            [&](const command::Edit& c) { return edit_command(ctx, socket, c, json); },
            [&](const command::Delete& c) { return delete_command(ctx, socket, c, json); },
            [&](const auto&) -> uint8_t { throw std::logic_error("command dispatched twice"); },
        },
        value);
}

}  // namespace

DispatchOutcome dispatch(Context& ctx, const CommandValue& command, bool json) {
    try {
        // Only a CliError is turned into an outcome; other exceptions pass on to the caller.
        return {run(ctx, command, json), std::nullopt};
    } catch (const CliError& e) {
        return {e.exit_code, e};
    }
}

std::string program_name(const std::string& argv0) {
    // "/usr/bin/tool" gives "tool", and a name without a slash is kept whole. "bin/" leaves
    // nothing after the slash, so the fixed tool name is used, as it is for an empty argv[0].
    const size_t slash = argv0.find_last_of('/');
    std::string base = slash == std::string::npos ? argv0 : argv0.substr(slash + 1);
    if (base.empty() || !base::isValidUtf8(base))
        return std::string(tool_name);
    return base;
}

namespace {

uint8_t run_parsed(Context& ctx, const CommandValue& value, bool json) {
    const DispatchOutcome outcome = dispatch(ctx, value, json);
    // Buffered output goes out before the error message, so a command that fails midway shows its
    // partial output first.
    ctx.flush();
    if (outcome.error)
        ctx.write_err("tessaro: " + outcome.error->message + "\n");
    return outcome.exit_code;
}

}  // namespace

uint8_t main(Context& ctx, const std::vector<std::string>& argv) {
    const std::string bin = program_name(argv.empty() ? std::string() : argv.front());
    // An empty argv has no first element to skip, so the range then starts at its end and `rest`
    // is empty.
    const std::vector<std::string> rest(argv.empty() ? argv.end() : argv.begin() + 1, argv.end());

    // Most runs name a command that parses: only its part of the definition
    // is made. Anything else is parsed again over the whole of it.
    CommandValue value;
    bool json = false;
    const args::Command narrow = command_definition_for(rest);
    // A stop in this first parse prints nothing and sets no exit code; the second parse supplies
    // both.
    if (args::ParseResult quick = args::parse(narrow, rest, bin); !quick.stop) {
        json = quick.matches->take_flag("json");
        try {
            // Conversion comes before the command starts, so when it throws here, nothing has been
            // run that the second pass could repeat.
            value = from_arg_matches(*quick.matches);
            return run_parsed(ctx, value, json);
        } catch (const ConversionError&) {
            // Reported below, over the whole definition.
        }
    }

    const args::Command& definition = command_definition();
    args::ParseResult parsed = args::parse(definition, rest, bin);
    if (parsed.stop) {
        // A stop is not always a failure: the parser chooses the stream and the exit code along
        // with the text.
        if (parsed.stop->to_stderr) {
            ctx.write_err(parsed.stop->text);
        } else {
            ctx.write_out(parsed.stop->text);
            ctx.flush();
        }
        return static_cast<uint8_t>(parsed.stop->exit_code);
    }
    args::Matches& matches = *parsed.matches;
    json = matches.take_flag("json");

    try {
        value = from_arg_matches(matches);
    } catch (const ConversionError& e) {
        ctx.write_err(args::render_error(e.message, {&definition}, bin));
        return 2;
    }
    return run_parsed(ctx, value, json);
}

}  // namespace cli
