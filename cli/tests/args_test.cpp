// The command line as a table: which lines parse, what they print where, and
// with which exit code.
#include <gtest/gtest.h>

#include "cli/args/help.h"
#include "cli/command_table.h"
#include "cli/tests/cli_harness.h"

namespace cli::testing {
namespace {

// One row of the table: the arguments after the program name and what the run must give. The two
// flags are compared both ways, so a stream expected to hold text must not be empty, while the two
// texts need only occur somewhere in their stream.
struct LineCase {
    std::vector<std::string> args;
    int code;
    bool out_empty;  // nothing on standard output
    bool err_empty;
    std::string in_out;  // a text expected on stdout (when not empty)
    std::string in_err;  // a text expected on stderr (when not empty)
};

// The instantiation below names the generated suite Table/CommandLine, so it does not clash with
// the plain tests of the suite CommandLine further down.
class CommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, PrintsWhereAndExitsAsExpected) {
    const LineCase& c = GetParam();
    const ToolRun r = run_tool(c.args);
    // Both streams are added to the failure message, since a wrong exit code is usually explained
    // by what the tool printed.
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_EQ(r.out.empty(), c.out_empty) << r.out;
    EXPECT_EQ(r.err.empty(), c.err_empty) << r.err;
    if (!c.in_out.empty()) {
        EXPECT_NE(r.out.find(c.in_out), std::string::npos) << r.out;
    }
    if (!c.in_err.empty()) {
        EXPECT_NE(r.err.find(c.in_err), std::string::npos) << r.err;
    }
    // Code 2 means that the line itself was refused, so no request may have gone out before that.
    if (c.code == 2) {
        EXPECT_TRUE(r.requests.empty());
    }
}

// Columns: arguments, exit code, standard output empty, standard error empty, text on output, text
// on error. Several rows sit on a boundary: 18446744073709551616 is 2^64 and 4294967296 is 2^32,
// each one more than an unsigned integer of 64 or 32 bits can hold. "-5" is taken for an option,
// so the complaint is about a missing value, and "Zsh" shows that the shell names are
// case-sensitive. The `run` rows with --stage, --only or --allow-foreign lack the --project that
// those options need.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    ::testing::Values(
        // Help and version: standard output, 0.
        LineCase{{"--help"}, 0, false, true, "Usage: tessaro [OPTIONS] <COMMAND>", ""},
        LineCase{{"-h"}, 0, false, true, "Commands:", ""},
        LineCase{{"--version"}, 0, false, true, "tessaro 0.2.0\n", ""},
        LineCase{{"-V"}, 0, false, true, "0.2.0", ""},
        LineCase{{"help", "status"}, 0, false, true, "Usage: tessaro status [OPTIONS]", ""},
        LineCase{{"status", "--help"}, 0, false, true, "检查 vault 桌面进程是否可用", ""},
        LineCase{{"help", "project", "get"}, 0, false, true, "Usage: tessaro project get", ""},
        LineCase{{"project", "help", "export"}, 0, false, true, "<STAGE>", ""},
        LineCase{{"run", "--help"}, 0, false, true, "子进程退出码会同步回 CLI 退出码。", ""},
        LineCase{{"help"}, 0, false, true, "install-native-host", ""},
        // Help instead of a command: standard error, 2.
        LineCase{{}, 2, true, false, "", "Usage: tessaro [OPTIONS] <COMMAND>"},
        LineCase{{"project"}, 2, true, false, "", "Usage: tessaro project [OPTIONS] <COMMAND>"},
        // Usage errors: standard error, 2, nothing on standard output.
        LineCase{{"--json"}, 2, true, false, "", "requires a subcommand"},
        LineCase{{"frobnicate"}, 2, true, false, "", "unrecognized subcommand 'frobnicate'"},
        LineCase{{"status", "--bogus"}, 2, true, false, "", "unexpected argument '--bogus'"},
        LineCase{{"status", "extra"}, 2, true, false, "", "unexpected argument 'extra'"},
        LineCase{{"search"}, 2, true, false, "", "<QUERY>"},
        LineCase{{"get"}, 2, true, false, "", "<SELECTOR>"},
        LineCase{{"completions", "Zsh"},
                 2,
                 true,
                 false,
                 "",
                 "[possible values: bash, elvish, fish, powershell, zsh]"},
        LineCase{{"completions"}, 2, true, false, "", "<SHELL>"},
        LineCase{{"copy", "item", "--clear-after", "x"}, 2, true, false, "", "invalid value 'x'"},
        LineCase{{"copy", "item", "--clear-after", "18446744073709551616"},
                 2,
                 true,
                 false,
                 "",
                 "too large"},
        LineCase{{"generate", "--length", "-5"}, 2, true, false, "", "a value is required"},
        LineCase{{"generate", "--length", "4294967296"}, 2, true, false, "", "too large"},
        LineCase{{"list", "--kind", "a", "--kind", "b"},
                 2,
                 true,
                 false,
                 "",
                 "cannot be used multiple times"},
        LineCase{{"list", "--kind"}, 2, true, false, "", "a value is required for '--kind <KIND>'"},
        LineCase{{"run", "gh-token", "gh"}, 2, true, false, "", "unexpected argument 'gh'"},
        LineCase{{"run", "--stage", "s", "--", "x"}, 2, true, false, "", "--project <PROJECT>"},
        LineCase{{"run", "--only", "A", "--", "x"}, 2, true, false, "", "--project <PROJECT>"},
        LineCase{{"run", "--allow-foreign", "--", "x"}, 2, true, false, "", "--project"},
        LineCase{{"run", "--project", "p", "--env-file", "f", "--", "x"},
                 2,
                 true,
                 false,
                 "",
                 "cannot be used with '--env-file <ENV_FILE>'"},
        LineCase{{"project", "set", "p", "K", "--value", "v", "--ref", "r", "--field", "f"},
                 2,
                 true,
                 false,
                 "",
                 "cannot be used with '--ref <REFERENCE>'"},
        LineCase{{"project", "set", "p", "K", "--ref", "r"}, 2, true, false, "", "--field <FIELD>"},
        LineCase{{"project", "bogus"}, 2, true, false, "", "unrecognized subcommand 'bogus'"},
        LineCase{{"init", "--force=yes"}, 2, true, false, "", "unexpected value 'yes'"},
        LineCase{{"help", "nothing"}, 2, true, false, "", "unrecognized subcommand 'nothing'"}));

TEST(CommandLine, HiddenCommandsAreAcceptedButNotListed) {
    const ToolRun help = run_tool({"--help"});
    // Two leading spaces match an indented entry of the command list instead of a mention in
    // running text. The trailing space in two of the names keeps longer names with the same
    // beginning from matching.
    for (const char* hidden : {"__clear-clipboard", "native-host ", "mcp "}) {
        EXPECT_EQ(help.out.find(std::string("  ") + hidden), std::string::npos) << hidden;
    }
    EXPECT_EQ(run_tool({"project", "--help"}).out.find("  open"), std::string::npos);
    // Named, they run: the cleaner with nothing to compare exits 0 at once.
    const ToolRun cleaner = run_tool({"__clear-clipboard", "5"});
    EXPECT_EQ(cleaner.code, 0);
    EXPECT_EQ(cleaner.out + cleaner.err, "");
    // With --help these hidden commands only print their help, which is enough to show that the
    // parser knows them.
    EXPECT_EQ(run_tool({"project", "open", "--help"}).code, 0);
    EXPECT_EQ(run_tool({"mcp", "--help"}).code, 0);
}

TEST(CommandLine, JsonIsGlobalAtAnyPosition) {
    const auto status = data({{"running", true}, {"unlocked", false}, {"protocol_version", 3}});
    // Both runs get the same reply, so a difference in output could come only from the position of
    // the option.
    const ToolRun before = run_tool({"--json", "status"}, replies({status}));
    const ToolRun after = run_tool({"status", "--json"}, replies({status}));
    EXPECT_EQ(before.code, 0);
    EXPECT_EQ(before.out, after.out);
    // The keys are expected in alphabetical order, not in the order in which the reply was built,
    // and on a single line that ends with a newline.
    EXPECT_EQ(before.out, "{\"protocol_version\":3,\"running\":true,\"unlocked\":false}\n");
    const auto reply = data({{"project_id", "p1"}, {"project", "marlop"}, {"stage", "dev"}});
    // Here the option follows two levels of subcommand and their positional arguments, and must
    // still be recognized as the global one.
    const ToolRun deep = run_tool({"project", "get", "marlop", "dev", "--json"}, replies({reply}));
    EXPECT_EQ(deep.code, 0);
    // This command prints its JSON over several lines, so the brace is followed directly by a
    // newline, unlike the compact output of `status`.
    EXPECT_EQ(deep.out.substr(0, 2), "{\n");
}

TEST(CommandLine, ProgramNameComesFromArgvZero) {
    // Only the last component of the path appears in the usage line.
    const ToolRun r = run_tool({"--help"}, {}, {}, "/usr/local/bin/tq");
    EXPECT_NE(r.out.find("Usage: tq [OPTIONS] <COMMAND>"), std::string::npos);
    // The byte FF cannot occur in UTF-8, so this name is not usable as text and the usage line
    // falls back to `tessaro`.
    const ToolRun bad = run_tool({"--help"}, {}, {}, std::string("/bin/t\xff"));
    EXPECT_NE(bad.out.find("Usage: tessaro [OPTIONS]"), std::string::npos);
    // The scripts always complete `tessaro`, whatever the name of this copy.
    const ToolRun zsh = run_tool({"completions", "zsh"}, {}, {}, "tq");
    // rfind with position 0 can match only at the very start, which makes it a prefix test.
    EXPECT_EQ(zsh.out.rfind("#compdef tessaro\n", 0), 0u);
}

TEST(CommandLine, TextMustBeUtf8ButPathsMayBeAnyBytes) {
    // A selector is text, so malformed bytes are a usage error with code 2.
    const ToolRun selector = run_tool({"get", std::string("\xff\xfe")});
    EXPECT_EQ(selector.code, 2);
    EXPECT_NE(selector.err.find("invalid UTF-8"), std::string::npos);
    // The path passes the parser; reading it then fails as a missing file.
    const ToolRun path = run_tool({"inject", "--in", std::string("/nonexistent/\xff")});
    // Code 1 instead of 2 shows that the failure came from running the command, not from parsing
    // the line.
    EXPECT_EQ(path.code, 1);
    // The message shows the bad byte as U+FFFD, whose UTF-8 form is EF BF BD, although the path
    // itself was accepted with the raw byte.
    EXPECT_EQ(path.err.rfind("tessaro: read template /nonexistent/\xEF\xBF\xBD: ", 0), 0u)
        << path.err;
}

TEST(CommandLine, ConvertsValuesIntoTypedCommands) {
    const args::Command& def = command_definition();
    // Parses a line and converts it to its typed command without running it. Each line passed in
    // has to parse, because the matches are read even after a failed expectation.
    auto convert = [&](std::vector<std::string> line) {
        auto parsed = args::parse(def, line, "tessaro");
        // The streamed part is evaluated only when the check fails, which is when stop holds a
        // value to read.
        EXPECT_FALSE(parsed.stop) << parsed.stop->text;
        return from_arg_matches(*parsed.matches);
    };
    const auto run =
        std::get<command::Run>(convert({"run", "--project", "p", "--stage", "s", "--only", "A,B",
                                        "--only", "C", "--", "cmd", "-x", "--json"}));
    // --only splits at commas and also adds up over repeats: "A,B" and then "C" give three names.
    EXPECT_EQ(run.only, (std::vector<std::string>{"A", "B", "C"}));
    // Everything after `--` belongs to the child command, so this --json is passed on and not
    // taken as the global option.
    EXPECT_EQ(run.argv, (std::vector<std::string>{"cmd", "-x", "--json"}));
    EXPECT_EQ(*run.project, "p");

    const auto copy = std::get<command::Copy>(convert({"copy", "item"}));
    // No option was given, so this is the default. The optional field, which has no default, stays
    // unset.
    EXPECT_EQ(copy.clear_after, 30u);
    EXPECT_FALSE(copy.field);
    const auto open = std::get<command::Project>(convert({"project", "open", "p", "s"}));
    // The default duration is still text at this stage, in the form a user would type.
    EXPECT_EQ(std::get<project::Open>(open.command).duration, "1h");
    const auto gen =
        std::get<command::Generate>(convert({"generate", "-l", "999", "--no-symbols"}));
    EXPECT_EQ(*gen.length, 999u);
    EXPECT_TRUE(gen.no_symbols);
    EXPECT_FALSE(gen.no_digits);
    // The short option also accepts its value attached. Zero must arrive as a value that was
    // given, distinct from no length at all; the parser does not refuse it.
    const auto gen0 = std::get<command::Generate>(convert({"generate", "-l0"}));
    EXPECT_EQ(*gen0.length, 0u);
    const auto ids = std::get<command::InstallNativeHost>(
        convert({"install-native-host", "--extension-id", "a,b", "--extension-id=c"}));
    // Unlike --only, this option does not split at commas: "a,b" stays one entry, and only
    // repeating the option adds another.
    EXPECT_EQ(ids.extension_ids, (std::vector<std::string>{"a,b", "c"}));
    const auto shell = std::get<command::Completions>(convert({"completions", "powershell"}));
    EXPECT_EQ(shell.shell, Shell::powershell);
    // Project commands are nested: the outer variant holds command::Project, whose own variant
    // holds the subcommand, so two std::get calls are needed. A wrong alternative throws and fails
    // the test.
    const auto set = std::get<project::Set>(
        std::get<command::Project>(
            convert({"project", "set", "p", "K", "--ref", "r", "--field", "f", "--plain"}))
            .command);
    EXPECT_EQ(*set.reference, "r");
    EXPECT_TRUE(set.plain);
    // --ref and --value exclude each other, so a line with a reference must leave the value unset.
    EXPECT_FALSE(set.value);
}

TEST(CommandLine, AnUnresolvableSocketPathStopsOnlyTheCommandsThatNeedIt) {
    // Makes the run meet a failure to resolve the socket path, with this text as the reason.
    const nlohmann::json broken = {
        {"socket_error", "cannot resolve current user's home directory"}};
    // Even `generate` and the clipboard cleaner, here with a delay of 0, must stop with the same
    // message as `status`, and none of the three may send a request.
    for (const std::vector<std::string>& line :
         {std::vector<std::string>{"generate"}, {"__clear-clipboard", "0"}, {"status"}}) {
        const ToolRun r = run_tool(line, broken, "value");
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "tessaro: cannot resolve current user's home directory\n");
        EXPECT_TRUE(r.requests.empty());
    }
    // These two only print generated text, so the broken path must not stop them.
    EXPECT_EQ(run_tool({"completions", "bash"}, broken).code, 0);
    EXPECT_EQ(run_tool({"man"}, broken).code, 0);
}

// The definition made for one command line holds just the commands it names,
// and a line that parses over it matches what the whole definition matches.
TEST(CommandLine, TheNarrowedDefinitionParsesLikeTheWholeOne) {
    // A lambda cannot refer to itself by name, so it receives itself as the first argument in
    // order to descend into nested subcommands.
    const auto same = [](const auto& self, const args::Matches& a, const args::Matches& b) {
        // The negations reduce both sides to present or absent, which catches a subcommand on one
        // side only. After that, testing one side is enough before both are dereferenced.
        if (a.values != b.values || a.subcommand_name != b.subcommand_name ||
            !a.subcommand != !b.subcommand)
            return false;
        return !a.subcommand || self(self, *a.subcommand, *b.subcommand);
    };
    // The lines include command names in places where they are not commands, such as `read` after
    // `--`, along with global options, defaults and a nested subcommand. The narrowing must not
    // lose what such a line needs.
    const std::vector<std::vector<std::string>> lines = {
        {"read", "op://GitHub/password"},
        {"--json", "get", "read", "--field", "password"},  // a command's name as a value
        {"get", "--json", "x"},
        {"copy", "item", "--clear-after", "5"},
        {"project", "open", "p", "s", "--for", "2h"},
        {"run", "--project", "p", "--stage", "s", "--", "cmd", "read", "-x"},
        {"completions", "zsh"},
        {"edit", "sel", "title", "new"},
    };
    for (const auto& line : lines) {
        const args::Command narrow = command_definition_for(line);
        const auto quick = args::parse(narrow, line, "tessaro");
        const auto whole = args::parse(command_definition(), line, "tessaro");
        // ASSERT is needed here, not EXPECT: the comparison below dereferences both matches, which
        // requires that both lines parsed.
        ASSERT_FALSE(quick.stop) << line.front() << ": " << quick.stop->text;
        ASSERT_FALSE(whole.stop) << line.front();
        EXPECT_TRUE(same(same, *quick.matches, *whole.matches)) << line.front();
    }
    const args::Command read = command_definition_for({"read", "op://a/b"});
    // The size is asserted first because front() on an empty list is undefined.
    ASSERT_EQ(read.subcommands.size(), 1u);
    EXPECT_EQ(read.subcommands.front().name, "read");
    // Narrowing removes subcommands only; the options of the top level must all remain, or a line
    // with --json would no longer parse.
    EXPECT_EQ(read.args.size(), command_definition().args.size());
    // Named twice, made once; in the order of the whole definition.
    const args::Command two = command_definition_for({"read", "get", "read"});
    // The line names `read` first, yet `get` is expected first, so the order cannot come from the
    // line.
    ASSERT_EQ(two.subcommands.size(), 2u);
    EXPECT_EQ(two.subcommands[0].name, "get");
    EXPECT_EQ(two.subcommands[1].name, "read");
}

}  // namespace
}  // namespace cli::testing
