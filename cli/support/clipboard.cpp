/*
 * Reads and writes the session's clipboard by running helper programs. open_clipboard chooses a
 * backend from the environment and from what is found on PATH, and stores its two complete
 * argument lists in a CommandClipboard. Each later read or write starts one process and waits for
 * its result.
 */
#include "cli/support/clipboard.h"

#include <cstdlib>
#include <vector>

#include "cli/support/process.h"

namespace cli {
namespace {

class CommandClipboard : public Clipboard {
public:
    CommandClipboard(std::string name, std::vector<std::string> write_argv,
                     std::vector<std::string> read_argv)
        : _name(std::move(name)), _write(std::move(write_argv)), _read(std::move(read_argv)) {}

    std::string write_text(const std::string& text) override {
        // The text travels over standard input, so it does not show up in the helper's argument
        // list.
        const sys::ProgramResult r = sys::run_program(_write, text, false);
        if (!r.started)
            return _write.front() + ": " + r.start_error;
        // A helper killed by a signal has status -1 and is reported here as well.
        if (r.exit_status != 0) {
            return _write.front() + " exited with status " + std::to_string(r.exit_status);
        }
        return {};
    }

    std::optional<std::string> read_text() override {
        sys::ProgramResult r = sys::run_program(_read, {}, true);
        // A helper that cannot start and one that fails look the same to the caller. Empty output
        // with status 0 is an empty string, not nothing.
        if (!r.started || r.exit_status != 0)
            return std::nullopt;
        return std::move(r.output);
    }

    std::string name() const override { return _name; }

private:
    std::string _name;
    std::vector<std::string> _write, _read;
};

// A variable that is set but empty counts as not set.
bool set(const char* var) {
    const char* v = getenv(var);
    return v && *v;
}

}  // namespace

std::unique_ptr<Clipboard> open_clipboard(std::string* error) {
    if (set("WAYLAND_DISPLAY")) {
        auto copy = sys::find_program("wl-copy");
        auto paste = sys::find_program("wl-paste");
        // Both programs are needed. With only one of them the search goes on to X11, which can
        // still work when DISPLAY is set too.
        if (copy && paste) {
            return std::make_unique<CommandClipboard>(
                "wayland", std::vector<std::string>{*copy, "--type", "text/plain;charset=utf-8"},
                std::vector<std::string>{*paste, "--no-newline", "--type", "text"});
        }
    }
    if (set("DISPLAY")) {
        if (auto xclip = sys::find_program("xclip")) {
            return std::make_unique<CommandClipboard>(
                "x11", std::vector<std::string>{*xclip, "-selection", "clipboard", "-in"},
                std::vector<std::string>{*xclip, "-selection", "clipboard", "-out"});
        }
        if (auto xsel = sys::find_program("xsel")) {
            return std::make_unique<CommandClipboard>(
                "x11", std::vector<std::string>{*xsel, "--clipboard", "--input"},
                std::vector<std::string>{*xsel, "--clipboard", "--output"});
        }
    }
    if (error) {
        // The variables are tested in the same order as above, so a session with both set gets the
        // Wayland message.
        if (set("WAYLAND_DISPLAY")) {
            *error = "no clipboard: this Wayland session needs wl-clipboard (wl-copy, wl-paste)";
        } else if (set("DISPLAY")) {
            *error = "no clipboard: this X11 session needs xclip or xsel";
        } else {
            *error =
                "no clipboard: neither WAYLAND_DISPLAY nor DISPLAY is set (no graphical session)";
        }
    }
    return nullptr;
}

}  // namespace cli
