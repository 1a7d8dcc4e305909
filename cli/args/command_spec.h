#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A declarative command-line definition. One tree of these drives the parser,
// the help texts, the shell completion scripts and the manual page, so they
// can never disagree.
namespace cli::args {

enum class ValueKind {
    flag,    // present or absent
    text,    // one value, must be UTF-8
    path,    // one value, any bytes the OS allows
    u32,     // decimal 0..4294967295
    u64,     // decimal 0..18446744073709551615
    choice,  // one of `possible_values`, matched exactly
};

struct Arg {
    std::string id;
    std::string long_name;  // without the dashes; empty for a positional
    char short_name = 0;
    std::string value_name;  // shown as <VALUE_NAME>
    ValueKind kind = ValueKind::text;
    std::string help;
    bool required = false;
    bool multiple = false;  // an option that may repeat, or a positional taking many values
    char delimiter = 0;     // each value is also split at this character
    bool last = false;      // a positional that is accepted only after `--`
    bool global = false;    // defined once on the root, valid on every command
    std::optional<std::string> default_value;
    std::vector<std::string> possible_values;
    std::vector<std::string> requires_ids;
    std::vector<std::string> conflicts_ids;

    bool is_positional() const { return long_name.empty() && short_name == 0; }
    bool takes_value() const { return kind != ValueKind::flag; }
    // "--kind <KIND>", "-o, --output <OUTPUT>" without the short form, "<QUERY>".
    std::string display() const;
};

struct Command {
    std::string name;
    std::string about;
    std::string long_about;    // shown by --help instead of `about` when set
    std::string version;       // root only
    std::string release_date;  // root only, for the manual page (YYYY-MM-DD)
    bool hidden = false;
    bool subcommand_required = false;
    bool help_when_empty = false;  // nothing after the command: help on stderr, exit 2
    std::vector<Arg> args;
    std::vector<Command> subcommands;

    const Command* find_subcommand(std::string_view name) const;
    const Arg* find_arg(std::string_view id) const;
    std::vector<const Arg*> positionals() const;
    std::vector<const Arg*> options() const;
};

// The chain from the root to one command, as the parser walked it.
using CommandPath = std::vector<const Command*>;

}  // namespace cli::args
