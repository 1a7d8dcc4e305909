#include <unistd.h>

#include <cerrno>
#include <iterator>

#include "base/os_error.h"
#include "base/utf8.h"
#include "cli/cli_error.h"
#include "cli/commands/commands.h"
#include "cli/commands/requests.h"
#include "cli/commands/template.h"
#include "cli/support/private_file.h"
#include "cli/support/system.h"
#include "cli/support/text.h"

namespace cli {

std::string render_template(std::string_view tmpl,
                            const std::function<std::string(const std::string&)>& resolve) {
    std::string out;
    out.reserve(tmpl.size());
    size_t pos = 0;
    while (true) {
        const size_t open = tmpl.find("{{", pos);
        if (open == std::string_view::npos)
            break;
        out.append(tmpl.substr(pos, open - pos));
        const size_t close = tmpl.find("}}", open + 2);
        // An opening without a close is ordinary text: moving `pos` back to it lets the final
        // append copy it and all that follows.
        if (close == std::string_view::npos) {
            pos = open;
            break;
        }
        const std::string_view body =
            base::trimUnicodeWhiteSpace(tmpl.substr(open + 2, close - open - 2));
        if (body.substr(0, 5) == "op://") {
            std::string value = resolve(std::string(body));
            out += value;
            text::wipe(value);
        } else {
            // Braces around anything else, "{{}}" and "{{ name }}" included, are kept with their
            // inner spacing, so other template syntaxes pass through.
            out.append(tmpl.substr(open, close + 2 - open));
        }
        pos = close + 2;
    }
    out.append(tmpl.substr(pos));
    return out;
}

uint8_t inject_command(Context& ctx, const std::string& socket, const command::Inject& cmd) {
    std::string tmpl;
    if (cmd.in_file) {
        const std::string error = sys::read_file(*cmd.in_file, tmpl);
        if (!error.empty()) {
            throw CliError("read template " + text::decode_lossy(*cmd.in_file) + ": " + error);
        }
        if (!base::isValidUtf8(tmpl)) {
            throw CliError("read template " + text::decode_lossy(*cmd.in_file) +
                           ": stream did not contain valid UTF-8");
        }
    } else {
        // A read error (standard input a directory, say) is the command's
        // failure, never an exception out of the stream.
        if (const auto error = ctx.read_input(tmpl))
            throw CliError("read stdin: " + base::strerror_text(*error));
        if (!base::isValidUtf8(tmpl))
            throw CliError("read stdin: stream did not contain valid UTF-8");
    }

    // Everything is resolved before anything is written, so a failure leaves
    // no partial output and an existing output file untouched.
    std::string result = render_template(tmpl, [&](const std::string& reference) {
        auto reply =
            send_as_caller<ipc::ResolveReply>(ctx, socket, kinds::CliResolveRef{reference});
        std::string value = std::move(reply.value);
        return value;
    });
    // Wipes the rendered text when the function is left, also when writing the output throws.
    struct Wipe {
        std::string& s;
        ~Wipe() { text::wipe(s); }
    } wipe{result};

    if (cmd.out_file) {
        write_private_file(*cmd.out_file, result);
    } else {
        // No line feed is added; the output ends as the template does.
        ctx.out() << result << std::flush;
    }
    return 0;
}

}  // namespace cli
