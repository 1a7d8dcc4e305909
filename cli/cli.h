/*
 * Plain data types for the commands, plus the entry point that builds one from the parser's
 * matches. The type held by CommandValue tells which command was given; project subcommands form a
 * second variant, wrapped in command::Project. An optional member left empty means the argument
 * was not given, which differs from an empty string. A new command needs a struct and a variant
 * alternative here, a branch in from_arg_matches and an entry in the command table.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "cli/args/parser.h"

// The parsed command line of `tessaro`: one variant per command, carrying
// that command's arguments as typed fields.
namespace cli {

// Each value has one accepted spelling in shell_from and in the table's possible values, so a new
// shell has to be added in all three places.
enum class Shell { bash, elvish, fish, powershell, zsh };

namespace project {
struct List {};
struct Get {
    std::string name, stage;
    bool values = false;
};
struct Export {
    std::string name, stage;
    std::optional<std::string> output;  // a path, any bytes
};
struct Set {
    std::string name, key;
    // By the help text, no stage means that the value is shared by all environments.
    std::optional<std::string> stage, value, reference, field;
    bool plain = false;
    std::optional<std::string> description;
};
struct Unset {
    std::string name, key;
    // By the help text, no stage removes the whole variable, while a stage removes only that
    // environment's value.
    std::optional<std::string> stage;
};
struct Link {
    std::string name, stage, item;
    std::optional<std::string> label;
};
struct Unlink {
    std::string name, stage, item;
};
struct Env {
    std::string name, stage;
    // By the help text, an absent url leaves the stored address unchanged.
    std::optional<std::string> url;
};
struct Open {
    std::string name, stage, duration;
};
}  // namespace project

using ProjectCommand =
    std::variant<project::List, project::Get, project::Export, project::Set, project::Unset,
                 project::Link, project::Unlink, project::Env, project::Open>;

namespace command {
struct Status {};
struct Init {
    std::optional<std::string> name;
    bool force = false;
};
struct List {
    std::optional<std::string> kind;
};
struct Search {
    std::string query;
};
struct Get {
    std::string selector;
    std::optional<std::string> field;
};
struct Read {
    std::string reference;
};
struct Inject {
    std::optional<std::string> in_file, out_file;  // paths
};
struct Generate {
    std::optional<uint32_t> length;
    bool no_lowercase = false, no_uppercase = false, no_digits = false, no_symbols = false,
         exclude_ambiguous = false;
};
struct Project {
    ProjectCommand command;
};
struct Run {
    std::optional<std::string> project, stage;
    std::vector<std::string> only;
    bool allow_foreign = false;
    std::optional<std::string> selector, env_var, field;
    std::optional<std::string> env_file;  // a path
    // The command to run and its arguments, taken from after `--`.
    std::vector<std::string> argv;
};
struct Copy {
    std::string selector;
    std::optional<std::string> field;
    // Seconds, with 0 meaning the clipboard is not cleared, by the help text. from_arg_matches
    // overwrites the 30, so this initializer matters only to code that builds the struct itself.
    uint64_t clear_after = 30;
};
struct ClearClipboard {
    uint64_t delay = 0;
};
struct Completions {
    Shell shell = Shell::bash;
};
struct Man {};
struct NativeHost {};
struct Mcp {};
struct InstallMcpHost {};
struct InstallNativeHost {
    std::vector<std::string> extension_ids;
};
struct Create {
    std::string title;
    std::optional<std::string> username, password, url, notes;
};
struct Edit {
    std::string selector, field, value;
};
struct Delete {
    std::string selector;
};
}  // namespace command

using CommandValue =
    std::variant<command::Status, command::Init, command::List, command::Search, command::Get,
                 command::Read, command::Inject, command::Generate, command::Project, command::Run,
                 command::Copy, command::ClearClipboard, command::Completions, command::Man,
                 command::NativeHost, command::Mcp, command::InstallMcpHost,
                 command::InstallNativeHost, command::Create, command::Edit, command::Delete>;

struct Cli {
    CommandValue command;
    // Not set by from_arg_matches, which returns only the command; whoever fills Cli has to take
    // the flag from the root matches.
    bool json = false;
};

// A conversion failure of the matches, reported like a usage error.
struct ConversionError {
    std::string message;
};

// Turns the parser's matches into the command value; throws ConversionError.
CommandValue from_arg_matches(args::Matches& matches);

}  // namespace cli
