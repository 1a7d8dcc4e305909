// `completions` and `man`: both describe the tool from its command definition.
#include "base/os_error.h"
#include "cli/args/generators.h"
#include "cli/cli_error.h"
#include "cli/command_table.h"
#include "cli/commands/commands.h"
#include "cli/support/system.h"

namespace cli {

// Takes the whole definition, not the reduced one that command_definition_for builds for a single
// parse, so the generated script can offer every command.
uint8_t completions_command(Context& ctx, const command::Completions& cmd) {
    // Scripts always complete `tessaro`, whatever name this copy runs under.
    const args::Command& def = command_definition();
    // There is no default branch: a new Shell value needs its own case here, or the command would
    // print nothing and still return 0.
    switch (cmd.shell) {
        case Shell::bash:
            ctx.out() << args::bash_completion(def, tool_name);
            break;
        case Shell::elvish:
            ctx.out() << args::elvish_completion(def, tool_name);
            break;
        case Shell::fish:
            ctx.out() << args::fish_completion(def, tool_name);
            break;
        case Shell::powershell:
            ctx.out() << args::powershell_completion(def, tool_name);
            break;
        case Shell::zsh:
            ctx.out() << args::zsh_completion(def, tool_name);
            break;
    }
    ctx.out().flush();
    return 0;
}

uint8_t man_command(Context& ctx) {
    ctx.out() << args::man_page(command_definition(), tool_name);
    ctx.out().flush();
    // Checked only after the flush, because buffered text may fail to reach its target only then.
    if (!ctx.out()) {
        // A failed stream need not leave errno set; EIO stands in so the message still names an
        // error.
        const int err = errno ? errno : EIO;
        // A stream in a failed state drops all further output, so the state is reset before the
        // error leaves this function.
        ctx.out().clear();
        throw CliError("生成 man page 失败:" + base::strerror_text(err));
    }
    return 0;
}

}  // namespace cli
