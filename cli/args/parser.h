#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/args/command_spec.h"

namespace cli::args {

// What the parser matched for one command: values per argument id (a flag
// holds one "true" per occurrence) and the chosen subcommand, if any.
class Matches {
public:
    std::map<std::string, std::vector<std::string>> values;
    std::string subcommand_name;
    std::unique_ptr<Matches> subcommand;

    bool contains(const std::string& id) const { return values.count(id) != 0; }
    // Takes the values out, so each is used once.
    std::optional<std::string> take_one(const std::string& id);
    std::vector<std::string> take_all(const std::string& id);
    bool take_flag(const std::string& id);
};

// Parsing stopped: print `text` on stdout (help, version) or stderr (usage
// errors) and exit with `exit_code`.
struct Stop {
    bool to_stderr = false;
    std::string text;
    int exit_code = 0;
};

struct ParseResult {
    std::optional<Matches> matches;
    std::optional<Stop> stop;
};

// Parses the arguments after the program name. `bin_name` is shown in usage lines.
ParseResult parse(const Command& root, const std::vector<std::string>& args,
                  std::string_view bin_name);

}  // namespace cli::args
