/*
 * Writes a section 1 manual page in roff for the root command, its options and its visible direct
 * subcommands. man_page appends the sections in order to one string; text from the definition goes
 * through roff for escaping, directly or by way of bold and italic, which add the font changes
 * around it.
 */
#include <cctype>

#include "cli/args/generators.h"
#include "cli/args/help.h"

namespace cli::args {
namespace {

// Escapes text for roff: backslashes, dashes and a leading control character.
std::string roff(std::string_view s) {
    std::string out;
    for (char c : s) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else if (c == '\n') {
            out += ' ';
        } else {
            out += c;
        }
    }
    // A line starting with '.' or an apostrophe would be read as a roff request; the zero-width
    // "\&" prevents that. Checking the first character is enough because newlines have become
    // spaces above.
    if (!out.empty() && (out.front() == '.' || out.front() == '\''))
        out.insert(0, "\\&");
    return out;
}

// Escapes the text before adding the font codes. The result must not go through roff again, or its
// own backslashes would be printed: "-h" becomes "\fB\-h\fR".
std::string bold(std::string_view s) {
    return "\\fB" + roff(s) + "\\fR";
}
std::string italic(std::string_view s) {
    return "\\fI" + roff(s) + "\\fR";
}

std::string option_heading(const Arg& a) {
    std::string s;
    if (a.short_name)
        s += bold(std::string("-") + a.short_name) + ", ";
    s += bold("--" + a.long_name);
    if (a.takes_value())
        s += " " + italic("<" + a.value_name + ">");
    return s;
}

}  // namespace

std::string man_page(const Command& root, std::string_view bin) {
    std::string s;
    // The date of the page is that of the release it describes.
    std::string title(bin);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : title)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    s += ".TH " + roff(title) + " 1 \"" + root.release_date + "\" \"" + roff(std::string(bin)) +
         " " + roff(root.version) + "\" \"User Commands\"\n";
    s += ".SH NAME\n";
    s += roff(std::string(bin)) + " \\- " + roff(root.about) + "\n";
    s += ".SH SYNOPSIS\n";
    s += bold(std::string(bin));
    for (const Arg& a : root.args)
        s += " [" + option_heading(a) + "]";
    s += " [" + bold("-h") + "|" + bold("--help") + "]";
    s += " [" + bold("-V") + "|" + bold("--version") + "]";
    s += " " + italic("<COMMAND>") + "\n";
    s += ".SH DESCRIPTION\n";
    s += roff(root.about) + "\n";
    s += ".SH OPTIONS\n";
    for (const Arg& a : root.args) {
        // .TP takes the next line as the tag and what follows as the indented body, so the heading
        // has to stay on one line.
        s += ".TP\n" + option_heading(a) + "\n" + roff(a.help) + "\n";
    }
    s += ".TP\n" + bold("-h") + ", " + bold("--help") + "\nPrint help\n";
    s += ".TP\n" + bold("-V") + ", " + bold("--version") + "\nPrint version\n";
    s += ".SH SUBCOMMANDS\n";
    for (const Command& sub : root.subcommands) {
        if (sub.hidden)
            continue;
        s += ".TP\n" + bold(sub.name) + "\n" + roff(sub.about) + "\n";
    }
    s += ".TP\n" + bold("help") + "\n" + roff(help_command_about) + "\n";
    s += ".SH VERSION\n";
    s += "v" + roff(root.version) + "\n";
    return s;
}

}  // namespace cli::args
