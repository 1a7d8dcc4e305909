/*
 * Answers questions about the command tree by scanning its lists in declaration order. The results
 * are pointers into the tree, so they hold only while the tree lives and its vectors are not
 * changed; a failed lookup gives null.
 */
#include "cli/args/command_spec.h"

namespace cli::args {

std::string Arg::display() const {
    // A positional FILE that takes many values gives "<FILE>...".
    if (is_positional()) {
        std::string s = "<" + value_name + ">";
        if (multiple)
            s += "...";
        return s;
    }
    std::string s = long_name.empty() ? std::string("-") + short_name : "--" + long_name;
    if (takes_value())
        s += " <" + value_name + ">";
    return s;
}

const Command* Command::find_subcommand(std::string_view n) const {
    for (const Command& c : subcommands) {
        if (c.name == n)
            return &c;
    }
    return nullptr;
}

const Arg* Command::find_arg(std::string_view arg_id) const {
    for (const Arg& a : args) {
        if (a.id == arg_id)
            return &a;
    }
    return nullptr;
}

std::vector<const Arg*> Command::positionals() const {
    std::vector<const Arg*> out;
    for (const Arg& a : args) {
        if (a.is_positional())
            out.push_back(&a);
    }
    return out;
}

std::vector<const Arg*> Command::options() const {
    std::vector<const Arg*> out;
    for (const Arg& a : args) {
        if (!a.is_positional())
            out.push_back(&a);
    }
    return out;
}

}  // namespace cli::args
