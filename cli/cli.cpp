/*
 * Converts the parser's string matches into the typed CommandValue that the rest of the program
 * works with. from_arg_matches picks a branch by the subcommand name, and a Reader over the nested
 * Matches fills that command's fields by argument id; the project command goes one level deeper
 * through project_from. The ids and command names used here have to equal those in the command
 * table, since nothing but the string links the two. A missing required value or unknown command
 * ends in ConversionError, while a malformed number or shell name ends in std::logic_error.
 */
#include "cli/cli.h"

#include <charconv>
#include <stdexcept>

namespace cli {
namespace {

// Typed access to one level of Matches. Reading takes the value out of the underlying object, so a
// branch reads an id once and keeps the result.
class Reader {
public:
    explicit Reader(args::Matches& m) : _m(m) {}

    // Tests presence, not content: an argument given as an empty string passes and comes back
    // empty.
    std::string required(const std::string& id) {
        auto v = _m.take_one(id);
        if (!v)
            throw ConversionError{"the following required argument was not provided: " + id};
        return *v;
    }
    std::optional<std::string> optional(const std::string& id) { return _m.take_one(id); }
    bool flag(const std::string& id) { return _m.take_flag(id); }
    std::vector<std::string> list(const std::string& id) { return _m.take_all(id); }

    template <class Int>
    Int number(const std::string& id) {
        const std::string v = required(id);
        return parse_number<Int>(id, v);
    }
    // Absence gives nullopt, but a value that is present and malformed still throws, so a bad
    // number is not mistaken for an omitted one.
    template <class Int>
    std::optional<Int> optional_number(const std::string& id) {
        auto v = optional(id);
        if (!v)
            return std::nullopt;
        return parse_number<Int>(id, *v);
    }

private:
    template <class Int>
    static Int parse_number(const std::string& id, const std::string& v) {
        Int n{};
        // from_chars skips no blanks and accepts no plus sign, and it stops at the first character
        // that does not fit. "30" ends at the end of the text and gives 30; "30s" stops at the s,
        // so the pointer test below rejects it. A value too large for Int is reported through ec.
        const auto [ptr, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        // The parser has checked the value already; anything else is a defect of the table.
        if (ec != std::errc() || ptr != v.data() + v.size()) {
            throw std::logic_error("argument " + id + " does not hold a number");
        }
        return n;
    }

    args::Matches& _m;
};

// Handles the second level, with m being the matches of the project command's own subcommand.
// Names are compared exactly, and the returned struct's type selects the variant alternative.
ProjectCommand project_from(const std::string& name, args::Matches& m) {
    Reader r(m);
    if (name == "list")
        return project::List{};
    // Braced initializers are evaluated left to right, so when both name and stage are missing,
    // the error names "name".
    if (name == "get")
        return project::Get{r.required("name"), r.required("stage"), r.flag("values")};
    if (name == "export") {
        return project::Export{r.required("name"), r.required("stage"), r.optional("output")};
    }
    if (name == "set") {
        // Value and reference are both optional at this point. The table declares that they
        // conflict and that a reference needs a field; this code copies whatever it is given.
        project::Set s;
        s.name = r.required("name");
        s.key = r.required("key");
        s.stage = r.optional("stage");
        s.value = r.optional("value");
        s.reference = r.optional("reference");
        s.field = r.optional("field");
        s.plain = r.flag("plain");
        s.description = r.optional("description");
        return s;
    }
    if (name == "unset") {
        return project::Unset{r.required("name"), r.required("key"), r.optional("stage")};
    }
    if (name == "link") {
        return project::Link{r.required("name"), r.required("stage"), r.required("item"),
                             r.optional("label")};
    }
    if (name == "unlink") {
        return project::Unlink{r.required("name"), r.required("stage"), r.required("item")};
    }
    if (name == "env")
        return project::Env{r.required("name"), r.required("stage"), r.optional("url")};
    // Duration is read as required although the user may omit it, because the table declares "1h"
    // as its default. It stays text here and is not converted to seconds.
    if (name == "open") {
        return project::Open{r.required("name"), r.required("stage"), r.required("duration")};
    }
    // A project subcommand that is in the table but has no branch above also ends here, so the two
    // have to be extended together.
    throw ConversionError{"the subcommand '" + name + "' wasn't recognized"};
}

// The accepted spellings are the same five that shell_arg lists as possible values, compared with
// case. Any other text means that the table and this function disagree, hence logic_error and not
// a usage error.
Shell shell_from(const std::string& v) {
    if (v == "bash")
        return Shell::bash;
    if (v == "elvish")
        return Shell::elvish;
    if (v == "fish")
        return Shell::fish;
    if (v == "powershell")
        return Shell::powershell;
    if (v == "zsh")
        return Shell::zsh;
    throw std::logic_error("argument shell holds an unknown shell");
}

}  // namespace

// Consumes the matches of the chosen subcommand, so it is meant to run once per parse. The root's
// own arguments, such as json, are not read here and remain in root.
CommandValue from_arg_matches(args::Matches& root) {
    // Both parts are checked because the name selects the branch and the pointer is dereferenced
    // just below.
    if (root.subcommand_name.empty() || !root.subcommand) {
        throw ConversionError{"a subcommand is required but one was not provided"};
    }
    const std::string name = root.subcommand_name;
    args::Matches& m = *root.subcommand;
    Reader r(m);
    if (name == "status")
        return command::Status{};
    if (name == "init")
        return command::Init{r.optional("name"), r.flag("force")};
    if (name == "list")
        return command::List{r.optional("kind")};
    if (name == "search")
        return command::Search{r.required("query")};
    if (name == "get")
        return command::Get{r.required("selector"), r.optional("field")};
    if (name == "read")
        return command::Read{r.required("reference")};
    if (name == "inject")
        return command::Inject{r.optional("in_file"), r.optional("out_file")};
    // An omitted length stays nullopt, which leaves the choice of a default to the code that uses
    // the struct.
    if (name == "generate") {
        command::Generate g;
        g.length = r.optional_number<uint32_t>("length");
        g.no_lowercase = r.flag("no_lowercase");
        g.no_uppercase = r.flag("no_uppercase");
        g.no_digits = r.flag("no_digits");
        g.no_symbols = r.flag("no_symbols");
        g.exclude_ambiguous = r.flag("exclude_ambiguous");
        return g;
    }
    if (name == "project") {
        // The same guard as for the root, one level down: project_from receives a reference, so
        // the nested pointer must be set first.
        if (m.subcommand_name.empty() || !m.subcommand) {
            throw ConversionError{"a subcommand is required but one was not provided"};
        }
        return command::Project{project_from(m.subcommand_name, *m.subcommand)};
    }
    // Nothing is read as required, because a selector, a project or an env file can each be the
    // source of the values. Which of them may be combined is declared in the table.
    if (name == "run") {
        command::Run run;
        run.project = r.optional("project");
        run.stage = r.optional("stage");
        run.only = r.list("only");
        run.allow_foreign = r.flag("allow_foreign");
        run.selector = r.optional("selector");
        run.env_var = r.optional("env_var");
        run.field = r.optional("field");
        run.env_file = r.optional("env_file");
        run.argv = r.list("argv");
        return run;
    }
    if (name == "copy") {
        command::Copy c;
        c.selector = r.required("selector");
        c.field = r.optional("field");
        // Uses number and not optional_number because the table declares a default of "30".
        // Without that default, leaving the option out would raise ConversionError.
        c.clear_after = r.number<uint64_t>("clear_after");
        return c;
    }
    if (name == "__clear-clipboard")
        return command::ClearClipboard{r.number<uint64_t>("delay")};
    // Two failures are possible: no shell given raises ConversionError, an unknown name raises
    // logic_error from shell_from.
    if (name == "completions")
        return command::Completions{shell_from(r.required("shell"))};
    if (name == "man")
        return command::Man{};
    if (name == "native-host")
        return command::NativeHost{};
    if (name == "mcp")
        return command::Mcp{};
    if (name == "install-mcp-host")
        return command::InstallMcpHost{};
    if (name == "install-native-host")
        return command::InstallNativeHost{r.list("extension_ids")};
    if (name == "create") {
        return command::Create{r.required("title"), r.optional("username"), r.optional("password"),
                               r.optional("url"), r.optional("notes")};
    }
    // An empty value is legitimate, since by the help text it clears a field. It works because
    // required looks only at presence.
    if (name == "edit") {
        return command::Edit{r.required("selector"), r.required("field"), r.required("value")};
    }
    if (name == "delete")
        return command::Delete{r.required("selector")};
    throw ConversionError{"the subcommand '" + name + "' wasn't recognized"};
}

}  // namespace cli
