/*
 * Builds the plain-text help, usage, version and error messages from the command definition. A
 * CommandPath runs from the root to the command being described: its last entry supplies the
 * content, and the earlier ones supply the name prefix and the inherited global options.
 * render_help and render_error both embed the line made by render_usage, and tables go through
 * append_section for alignment. The functions return strings and print nothing.
 */
#include "cli/args/help.h"

#include <algorithm>

#include "cli/support/text.h"

namespace cli::args {
namespace {

// Entry 0 is the root, which appears as `bin_name` and not under its own name, so the loop starts
// at 1. With "tool" and the path root, project, get the result is "tool project get".
std::string command_chain(const CommandPath& path, std::string_view bin_name) {
    std::string s(bin_name);
    for (size_t i = 1; i < path.size(); ++i)
        s += " " + path[i]->name;
    return s;
}

// Options valid on the last command: its own, then the globals of its ancestors.
std::vector<const Arg*> visible_options(const CommandPath& path) {
    std::vector<const Arg*> out = path.back()->options();
    // Stops before the last command, whose options are already in `out`; going one further would
    // list its globals twice.
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        for (const Arg& a : path[i]->args) {
            if (a.global)
                out.push_back(&a);
        }
    }
    return out;
}

std::string option_label(const Arg& a) {
    // Four spaces take the place of a missing "-x, " so that the long names stay in one column.
    std::string s = a.short_name ? std::string("-") + a.short_name + ", " : std::string("    ");
    s += "--" + a.long_name;
    if (a.takes_value())
        s += " <" + a.value_name + ">";
    return s;
}

std::string help_suffix(const Arg& a) {
    std::string s;
    if (a.default_value)
        s += " [default: " + *a.default_value + "]";
    if (!a.possible_values.empty()) {
        s += " [possible values: ";
        for (size_t i = 0; i < a.possible_values.size(); ++i) {
            if (i)
                s += ", ";
            s += a.possible_values[i];
        }
        s += "]";
    }
    return s;
}

void append_section(std::string& out, std::string_view title,
                    const std::vector<std::pair<std::string, std::string>>& rows) {
    // With no rows the title is dropped too, so callers can pass an empty table without testing
    // it.
    if (rows.empty())
        return;
    // The width counts Unicode scalars, not bytes, so non-ASCII labels don't push the help column
    // out. Labels "get" and "remove" give 6: "get" is padded with three spaces, then two more
    // separate it from its help.
    size_t width = 0;
    for (const auto& [label, _] : rows)
        width = std::max(width, text::count_scalars(label));
    out += "\n";
    out += title;
    out += ":\n";
    for (const auto& [label, help] : rows) {
        std::string line =
            "  " + (help.empty() ? label : text::pad_right(label, width) + "  " + help);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out += line + "\n";
    }
}

}  // namespace

std::string render_usage(const CommandPath& path, std::string_view bin_name) {
    const Command& cmd = *path.back();
    std::string s = command_chain(path, bin_name) + " [OPTIONS]";
    for (const Arg* a : cmd.positionals()) {
        const std::string shown = "<" + a->value_name + ">" + (a->multiple ? "..." : "");
        if (a->last) {
            // A `last` positional can only be filled after `--`, so the separator is part of its
            // usage: " -- <ARG>..." when required, " [-- <ARG>...]" when optional.
            s += a->required ? " -- " + shown : " [-- " + shown + "]";
        } else if (a->required) {
            s += " " + shown;
        } else {
            s += " [" + a->value_name + "]" + (a->multiple ? "..." : "");
        }
    }
    if (!cmd.subcommands.empty())
        s += cmd.subcommand_required ? " <COMMAND>" : " [COMMAND]";
    return s;
}

std::string render_help(const CommandPath& path, std::string_view bin_name, bool long_help) {
    const Command& cmd = *path.back();
    std::string out;
    const std::string& about = long_help && !cmd.long_about.empty() ? cmd.long_about : cmd.about;
    if (!about.empty())
        out += about + "\n\n";
    out += "Usage: " + render_usage(path, bin_name) + "\n";

    if (!cmd.subcommands.empty()) {
        std::vector<std::pair<std::string, std::string>> rows;
        for (const Command& sub : cmd.subcommands) {
            if (!sub.hidden)
                rows.emplace_back(sub.name, sub.about);
        }
        // `help` is not in the definition; the parser handles it itself on a command that has
        // subcommands, so its row is added by hand.
        rows.emplace_back("help", std::string(help_command_about));
        append_section(out, "Commands", rows);
    }

    std::vector<std::pair<std::string, std::string>> positionals;
    for (const Arg* a : cmd.positionals()) {
        std::string label = "<" + a->value_name + ">" + (a->multiple ? "..." : "");
        if (!a->required && !a->last)
            label = "[" + a->value_name + "]" + (a->multiple ? "..." : "");
        positionals.emplace_back(label, a->help + help_suffix(*a));
    }
    append_section(out, "Arguments", positionals);

    std::vector<std::pair<std::string, std::string>> options;
    for (const Arg* a : visible_options(path)) {
        options.emplace_back(option_label(*a), a->help + help_suffix(*a));
    }
    options.emplace_back("-h, --help", "Print help");
    // Same condition as in the parser, which accepts the version option only at the root and only
    // when a version is set.
    if (path.size() == 1 && !cmd.version.empty())
        options.emplace_back("-V, --version", "Print version");
    append_section(out, "Options", options);
    return out;
}

std::string render_help_command_help(const CommandPath& path, std::string_view bin_name) {
    std::string out(help_command_about);
    out += "\n\nUsage: " + command_chain(path, bin_name) + " help [COMMAND]...\n";
    append_section(out, "Arguments", {{"[COMMAND]...", "Print help for the subcommand(s)"}});
    return out;
}

std::string render_version(const Command& root, std::string_view bin_name) {
    return std::string(bin_name) + " " + root.version + "\n";
}

// The last command of `path` decides which usage line is shown, so the caller must pass the path
// of the command at fault.
std::string render_error(std::string_view message, const CommandPath& path,
                         std::string_view bin_name) {
    std::string out = "error: ";
    out += message;
    out +=
        "\n\nUsage: " + render_usage(path, bin_name) + "\n\nFor more information, try '--help'.\n";
    return out;
}

}  // namespace cli::args
