#pragma once

#include <memory>
#include <optional>
#include <string>

// The system clipboard of the session, reached through the helper programs
// that every Linux desktop offers: wl-copy/wl-paste on Wayland, xclip or xsel
// on X11.
namespace cli {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Replaces the clipboard's content with one plain-text string; returns
    // the failure's description, empty on success.
    virtual std::string write_text(const std::string& text) = 0;
    // The clipboard's plain text, or nothing when it holds none.
    virtual std::optional<std::string> read_text() = 0;
    virtual std::string name() const = 0;
};

// The clipboard this session offers: Wayland when WAYLAND_DISPLAY is set and
// wl-clipboard is installed, else X11 when DISPLAY is set and xclip or xsel is
// installed. Nothing, with `error` describing why, when there is none.
std::unique_ptr<Clipboard> open_clipboard(std::string* error);

}  // namespace cli
