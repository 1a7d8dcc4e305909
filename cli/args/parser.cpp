/*
 * Turns an argument list into nested Matches, or into a Stop carrying text to show. walk reads the
 * tokens left to right and pushes a Level for each subcommand it enters; store checks and records
 * each value; finish then runs the checks that need the whole line and fills in defaults. Problems
 * are thrown as UsageError and caught in run, which renders the usage line from the levels present
 * at that moment. Code that throws must therefore leave _levels ending at the command to blame.
 */
#include "cli/args/parser.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <limits>

#include "base/utf8.h"
#include "cli/args/help.h"
#include "cli/support/text.h"

namespace cli::args {

// Moves out the first value and erases the whole entry, so further values of the same id are
// dropped and a second call returns nullopt. Use take_all for repeatable arguments.
std::optional<std::string> Matches::take_one(const std::string& id) {
    auto it = values.find(id);
    if (it == values.end() || it->second.empty())
        return std::nullopt;
    std::string v = std::move(it->second.front());
    values.erase(it);
    return v;
}

std::vector<std::string> Matches::take_all(const std::string& id) {
    auto it = values.find(id);
    if (it == values.end())
        return {};
    std::vector<std::string> v = std::move(it->second);
    values.erase(it);
    return v;
}

bool Matches::take_flag(const std::string& id) {
    // Has to be read before the erase, which makes a second call return false.
    const bool present = contains(id);
    values.erase(id);
    return present;
}

namespace {

struct UsageError {
    std::string message;
};

// One command on the path being parsed. `command` points into the definition and `matches` into
// the result tree; neither is owned. `next_positional` indexes the command's positionals() and
// stays put on a repeatable one.
struct Level {
    const Command* command;
    Matches* matches;
    size_t next_positional = 0;
    size_t tokens = 0;  // tokens given after this command's name
};

std::string quote(std::string_view s) {
    return "'" + text::decode_lossy(s) + "'";
}

// Returns an empty string for a valid number, otherwise the reason it was refused. One leading '+'
// is allowed, so "+42" passes, while "+" alone counts as empty and "-1" fails on its first
// character.
std::string check_integer(std::string_view v, uint64_t max) {
    std::string_view digits = v;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    if (digits.empty())
        return "cannot parse integer from empty string";
    for (char c : digits) {
        if (c < '0' || c > '9')
            return "invalid digit found in string";
    }
    uint64_t n = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // Both tests are needed: from_chars reports only overflow of 64 bits, while 4294967296 parses
    // fine and is refused for u32 by the comparison with `max`.
    if (ec == std::errc::result_out_of_range || n > max) {
        return "number too large to fit in target type";
    }
    (void)ptr;
    return {};
}

class Parser {
public:
    Parser(const Command& root, std::string_view bin_name) : _root(root), _bin(bin_name) {}

    // Call once per Parser: the levels point at the local `root_matches`, which is gone when this
    // returns. The subcommand Matches live on the heap, so moving the root out keeps them intact.
    ParseResult run(const std::vector<std::string>& args) {
        Matches root_matches;
        _levels.push_back({&_root, &root_matches});
        try {
            if (auto stop = walk(args))
                return {std::nullopt, std::move(stop)};
            if (auto stop = finish())
                return {std::nullopt, std::move(stop)};
        } catch (const UsageError& e) {
            return {std::nullopt, Stop{true, render_error(e.message, path(), _bin), 2}};
        }
        return {std::move(root_matches), std::nullopt};
    }

private:
    CommandPath path() const {
        CommandPath p;
        for (const Level& l : _levels)
            p.push_back(l.command);
        return p;
    }
    // The reference is valid only until the next push onto _levels.
    Level& current() { return _levels.back(); }

    // Finds an option by its long or short name on the current command or
    // among the globals of the commands above it; returns where to store it.
    std::pair<const Arg*, Matches*> find_option(std::string_view long_name, char short_name) {
        // Searches from the innermost command outwards, so a command's own option wins over an
        // ancestor's global of the same name. A global is stored in the root's Matches, wherever
        // it was declared or given.
        for (size_t i = _levels.size(); i-- > 0;) {
            for (const Arg& a : _levels[i].command->args) {
                if (a.is_positional())
                    continue;
                if (i + 1 != _levels.size() && !a.global)
                    continue;
                // An empty long name selects the search by short name. The final `&& short_name`
                // keeps a token such as "--=x", which arrives with both names empty, from matching
                // an option that has no short name.
                const bool hit = long_name.empty() ? a.short_name == short_name && short_name
                                                   : a.long_name == long_name;
                if (hit)
                    return {&a, a.global ? _levels.front().matches : _levels[i].matches};
            }
        }
        return {nullptr, nullptr};
    }

    void store(const Arg& a, Matches& m, std::string value) {
        auto& slot = m.values[a.id];
        // Tests for a repeat before any splitting, so one "a,b" may fill several entries of a
        // non-repeatable argument, but a second occurrence is an error.
        if (!slot.empty() && !a.multiple) {
            throw UsageError{"the argument '" + a.display() + "' cannot be used multiple times"};
        }
        if (!a.takes_value()) {
            slot.push_back("true");
            return;
        }
        // Only paths may hold bytes that aren't valid UTF-8.
        if (a.kind != ValueKind::path && !base::isValidUtf8(value)) {
            throw UsageError{"invalid UTF-8 was detected in one or more arguments"};
        }
        if (a.kind == ValueKind::u32 || a.kind == ValueKind::u64) {
            const uint64_t max = a.kind == ValueKind::u32 ? std::numeric_limits<uint32_t>::max()
                                                          : std::numeric_limits<uint64_t>::max();
            const std::string problem = check_integer(value, max);
            if (!problem.empty()) {
                throw UsageError{"invalid value " + quote(value) + " for '" + a.display() +
                                 "': " + problem};
            }
            // Stores bare digits. The value can't be empty here, since check_integer refuses that.
            if (value.front() == '+')
                value.erase(0, 1);
        }
        if (a.kind == ValueKind::choice &&
            std::find(a.possible_values.begin(), a.possible_values.end(), value) ==
                a.possible_values.end()) {
            std::string msg = "invalid value " + quote(value) + " for '" + a.display() +
                              "'\n  [possible values: ";
            for (size_t i = 0; i < a.possible_values.size(); ++i) {
                msg += (i ? ", " : "") + a.possible_values[i];
            }
            throw UsageError{msg + "]"};
        }
        // Empty pieces are kept: with ',' as delimiter "a,,b" gives "a", "" and "b", and an empty
        // value gives one empty string. On the last piece `end` is npos, and substr cuts the
        // length to what is left.
        if (a.delimiter) {
            size_t start = 0;
            while (true) {
                const size_t end = value.find(a.delimiter, start);
                slot.push_back(value.substr(start, end - start));
                if (end == std::string::npos)
                    break;
                start = end + 1;
            }
        } else {
            slot.push_back(std::move(value));
        }
    }

    Stop help_stop(bool long_help) const {
        return Stop{false, render_help(path(), _bin, long_help), 0};
    }

    // `help [COMMAND]...` after the current command.
    std::optional<Stop> help_subcommand(const std::vector<std::string>& args, size_t from) {
        // Starts from the command reached so far, so "tool project help get" describes "project
        // get". _levels is left alone, so an unknown name is reported with the usage of the
        // command before `help`.
        CommandPath target = path();
        for (size_t i = from; i < args.size(); ++i) {
            const Command* sub = target.back()->find_subcommand(args[i]);
            if (!sub) {
                if (args[i] == "help" && !target.back()->subcommands.empty()) {
                    return Stop{false, render_help_command_help(target, _bin), 0};
                }
                throw UsageError{"unrecognized subcommand " + quote(args[i])};
            }
            target.push_back(sub);
        }
        return Stop{false, render_help(target, _bin, true), 0};
    }

    std::optional<Stop> walk(const std::vector<std::string>& args) {
        bool after_double_dash = false;
        for (size_t i = 0; i < args.size(); ++i) {
            const std::string& tok = args[i];
            // Counted before the token is interpreted, so a subcommand's name counts for its
            // parent and the new level starts at 0.
            ++current().tokens;
            if (!after_double_dash && tok == "--") {
                after_double_dash = true;
                continue;
            }
            if (!after_double_dash && tok.size() > 2 && tok.compare(0, 2, "--") == 0) {
                const size_t eq = tok.find('=');
                // For "--out=x" `eq` is 5 and the name is the 3 characters from index 2. Without
                // '=' npos is passed on and the rest of the token is taken.
                const std::string name = tok.substr(2, eq == std::string::npos ? eq : eq - 2);
                if (name == "help")
                    return help_stop(true);
                if (name == "version" && _levels.size() == 1 && !_root.version.empty()) {
                    return Stop{false, render_version(_root, _bin), 0};
                }
                auto [arg, where] = find_option(name, 0);
                if (!arg)
                    throw UsageError{"unexpected argument " + quote(tok) + " found"};
                if (!arg->takes_value()) {
                    if (eq != std::string::npos) {
                        throw UsageError{"unexpected value " + quote(tok.substr(eq + 1)) +
                                         " for '" + arg->display() +
                                         "' found; no more were expected"};
                    }
                    store(*arg, *where, {});
                } else if (eq != std::string::npos) {
                    store(*arg, *where, tok.substr(eq + 1));
                } else {
                    store(*arg, *where, next_value(args, i, *arg));
                }
                continue;
            }
            // A lone "-" is too short for this branch and is treated as a positional.
            if (!after_double_dash && tok.size() > 1 && tok[0] == '-') {
                // Walks a cluster of short options: flags are stored one by one, and the first
                // option taking a value uses up the rest. With flag v and value option n, "-vn5"
                // and "-vn=5" both store "5" for n.
                for (size_t j = 1; j < tok.size(); ++j) {
                    const char c = tok[j];
                    if (c == 'h')
                        return help_stop(false);
                    if (c == 'V' && _levels.size() == 1 && !_root.version.empty()) {
                        return Stop{false, render_version(_root, _bin), 0};
                    }
                    auto [arg, where] = find_option({}, c);
                    if (!arg) {
                        throw UsageError{"unexpected argument " + quote(std::string("-") + c) +
                                         " found"};
                    }
                    if (!arg->takes_value()) {
                        store(*arg, *where, {});
                        continue;
                    }
                    std::string rest = tok.substr(j + 1);
                    if (!rest.empty() && rest.front() == '=')
                        rest.erase(0, 1);
                    store(*arg, *where, rest.empty() ? next_value(args, i, *arg) : rest);
                    break;
                }
                continue;
            }
            Level& level = current();
            const Command& cmd = *level.command;
            // Subcommands are recognized only before `--` and while next_positional is 0, so once
            // a single-value positional has been filled a matching word is plain data.
            if (!after_double_dash && !cmd.subcommands.empty() && level.next_positional == 0) {
                if (tok == "help")
                    return help_subcommand(args, i + 1);
                if (const Command* sub = cmd.find_subcommand(tok)) {
                    level.matches->subcommand_name = sub->name;
                    level.matches->subcommand = std::make_unique<Matches>();
                    // The push may reallocate _levels, so `level` and other references into it
                    // must not be used afterwards.
                    _levels.push_back({sub, level.matches->subcommand.get()});
                    continue;
                }
                // With positionals defined, an unknown word may be one of them; without any it can
                // only be a mistyped subcommand.
                if (cmd.positionals().empty()) {
                    throw UsageError{"unrecognized subcommand " + quote(tok)};
                }
            }
            positional(tok, after_double_dash);
        }
        return std::nullopt;
    }

    // Advances the caller's index so that walk skips the value. A following token that starts with
    // '-' is refused unless it is just "-"; a value such as "-5" has to be attached, as in
    // "--opt=-5".
    std::string next_value(const std::vector<std::string>& args, size_t& i, const Arg& a) {
        if (i + 1 >= args.size() || (args[i + 1].size() > 1 && args[i + 1][0] == '-')) {
            throw UsageError{"a value is required for '" + a.display() + "' but none was supplied"};
        }
        ++i;
        ++current().tokens;
        return args[i];
    }

    void positional(const std::string& tok, bool after_double_dash) {
        Level& level = current();
        const std::vector<const Arg*> slots = level.command->positionals();
        // After `--` tokens go to the `last` positional if the command has one, otherwise they
        // fill the ordinary slots in order. Before `--` the loop below stops at a `last` slot and
        // the token is refused.
        if (after_double_dash) {
            for (const Arg* a : slots) {
                if (a->last) {
                    level.matches->values[a->id];  // present even when empty
                    store(*a, *level.matches, tok);
                    return;
                }
            }
        }
        while (level.next_positional < slots.size()) {
            const Arg* a = slots[level.next_positional];
            if (a->last)
                break;
            store(*a, *level.matches, tok);
            if (!a->multiple)
                ++level.next_positional;
            return;
        }
        throw UsageError{"unexpected argument " + quote(tok) + " found"};
    }

    std::optional<Stop> finish() {
        for (size_t depth = 0; depth < _levels.size(); ++depth) {
            Level& level = _levels[depth];
            const Command& cmd = *level.command;
            // Only the innermost level has no chosen subcommand, so at most one level can fail
            // this test.
            const bool chosen = depth + 1 < _levels.size();
            if (!cmd.subcommands.empty() && !chosen && cmd.subcommand_required) {
                _levels.resize(depth + 1);
                // A bare call shows the short help, but one option is enough to get the error
                // below.
                if (cmd.help_when_empty && level.tokens == 0) {
                    return Stop{true, render_help(path(), _bin, false), 2};
                }
                std::string names;
                for (const Command& sub : cmd.subcommands) {
                    if (!sub.hidden)
                        names += (names.empty() ? "" : ", ") + sub.name;
                }
                std::string chain = _bin;
                for (size_t k = 1; k <= depth; ++k)
                    chain += " " + _levels[k].command->name;
                std::string message = "'" + chain;
                message
                    .append(
                        "' requires a subcommand but one was not provided\n"
                        "  [subcommands: ")
                    .append(names)
                    .append(", help]");
                throw UsageError{message};
            }
        }
        // The full path is copied first because a failing check shortens _levels.
        const CommandPath full = path();
        for (size_t depth = 0; depth < _levels.size(); ++depth) {
            const CommandPath upto(full.begin(), full.begin() + static_cast<long>(depth) + 1);
            check_relations(*_levels[depth].command, *_levels[depth].matches, upto);
        }
        return std::nullopt;
    }

    void check_relations(const Command& cmd, Matches& m, const CommandPath& upto) {
        auto fail = [&](std::string message) {
            // Cuts the levels back to the command being checked, so that run prints its usage line
            // and not that of a deeper subcommand. Always throws, so nothing uses the shortened
            // list afterwards.
            _levels.resize(upto.size());
            throw UsageError{std::move(message)};
        };
        // Gathers every missing required argument into one message, whereas the checks below stop
        // at the first conflict or unmet requirement.
        std::string missing;
        for (const Arg& a : cmd.args) {
            if (a.required && !m.contains(a.id))
                missing += "\n  " + a.display();
        }
        if (!missing.empty())
            fail("the following required arguments were not provided:" + missing);
        for (const Arg& a : cmd.args) {
            if (!m.contains(a.id))
                continue;
            // The ids here and in requires_ids must name arguments of this same command, since the
            // result of find_arg is dereferenced directly.
            for (const std::string& other : a.conflicts_ids) {
                if (m.contains(other)) {
                    fail("the argument '" + a.display() + "' cannot be used with '" +
                         cmd.find_arg(other)->display() + "'");
                }
            }
            for (const std::string& needed : a.requires_ids) {
                if (!m.contains(needed)) {
                    fail("the following required arguments were not provided:\n  " +
                         cmd.find_arg(needed)->display());
                }
            }
        }
        // Defaults come last so that they never count as given: earlier they would satisfy
        // `required` and set off conflicts. They bypass store, so the text goes in as a single
        // entry, neither checked nor split.
        for (const Arg& a : cmd.args) {
            if (a.default_value && !m.contains(a.id))
                m.values[a.id] = {*a.default_value};
        }
    }

    const Command& _root;
    std::string _bin;
    std::vector<Level> _levels;
};

}  // namespace

ParseResult parse(const Command& root, const std::vector<std::string>& args,
                  std::string_view bin_name) {
    return Parser(root, bin_name).run(args);
}

}  // namespace cli::args
