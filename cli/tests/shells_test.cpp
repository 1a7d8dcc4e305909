// The generated completion scripts in real shells, and the manual page under mandoc.
#include <gtest/gtest.h>

#include <regex>

#include "testing/programs/process_runner.h"

namespace cli::testing {
namespace {

using namespace tessaro_test;

// Gives each test its own temporary directory, removed afterwards, so no test can pick up a script
// that another one wrote.
class Shells : public ::testing::Test {
protected:
    void SetUp() override { dir = make_temp_dir(); }
    void TearDown() override { remove_tree(dir); }
    // Returns what `tessaro completions <shell>` prints. The exit code is checked with EXPECT, so
    // a failing run is recorded with its error text, yet the caller goes on with whatever was
    // printed.
    std::string generate(const std::string& shell) {
        const ProcessOutput r = run_process(tessaro_path(), {"completions", shell});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return r.out;
    }
    std::string dir;
};

TEST_F(Shells, NoScriptOrPageMentionsAHiddenCommand) {
    // The hyphen is in the excluded class on both sides, so `native-host` is not found inside
    // `install-native-host`, which has to stay visible. `open` inside a longer word is passed over
    // in the same way.
    const std::regex hidden(R"((^|[^-\w])(__clear-clipboard|native-host|mcp|open)([^-\w]|$))");
    for (const std::string shell : {"bash", "elvish", "fish", "powershell", "zsh"}) {
        const std::string script = generate(shell);
        // An empty script would pass the hidden-name check, so two visible commands must be found
        // first.
        EXPECT_NE(script.find("status"), std::string::npos) << shell;
        EXPECT_NE(script.find("install-native-host"), std::string::npos) << shell;
        EXPECT_FALSE(std::regex_search(script, hidden)) << shell;
    }
    const std::string page = run_process(tessaro_path(), {"man"}).out;
    EXPECT_FALSE(std::regex_search(page, hidden));
    EXPECT_NE(page.find("v0.2.0"), std::string::npos);
}

TEST_F(Shells, ManPageIsLintClean) {
    write_text(dir + "/tessaro.1", run_process(tessaro_path(), {"man"}).out);
    const ProcessOutput lint =
        run_process("/usr/bin/mandoc", {"-Tlint", "-W", "all", dir + "/tessaro.1"});
    EXPECT_EQ(lint.exit_code, 0) << lint.out << lint.err;
    // Both streams must be empty, so any message fails the test, even one that leaves the exit
    // code at 0.
    EXPECT_EQ(lint.out + lint.err, "");
}

TEST_F(Shells, BashCompletesCommandsAndShells) {
    write_text(dir + "/tessaro.bash", generate("bash"));
    // Bash fills COMP_WORDS and COMP_CWORD before it calls a completion function, so setting them
    // by hand needs no terminal. COMP_CWORD counts from zero: in `tessaro --json project ex` the
    // word to complete is number 3, and the function has to get past the flag to see `project`.
    const ProcessOutput r = run_process(
        "/bin/bash",
        {"-c", "source /usr/share/bash-completion/bash_completion; source " + dir +
                   "/tessaro.bash; complete -p tessaro;"
                   "COMP_WORDS=(tessaro st); COMP_CWORD=1; _tessaro; echo \"1:${COMPREPLY[*]}\";"
                   "COMP_WORDS=(tessaro --json project ex); COMP_CWORD=3; _tessaro; echo "
                   "\"2:${COMPREPLY[*]}\";"
                   "COMP_WORDS=(tessaro completions z); COMP_CWORD=2; _tessaro; echo "
                   "\"3:${COMPREPLY[*]}\""});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("-F _tessaro tessaro"), std::string::npos);
    // COMPREPLY is joined with spaces, so the newline right after `status` proves it was the sole
    // candidate.
    EXPECT_NE(r.out.find("1:status\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2:export\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3:zsh\n"), std::string::npos) << r.out;
}

TEST_F(Shells, FishCompletesCommandsAndShells) {
    write_text(dir + "/tessaro.fish", generate("fish"));
    // `complete -C` prints the candidates for a command line, one per line, with a tab before the
    // description. The `==` lines separate the three answers.
    const ProcessOutput r = run_process(
        "/usr/bin/fish",
        {"--no-config", "-c",
         "source " + dir +
             "/tessaro.fish; complete -C 'tessaro st'; echo ==;"
             "complete -C 'tessaro project ex'; echo ==; complete -C 'tessaro completions e'"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "status\t检查 vault 桌面进程是否可用 + 是否已解锁。\n==\n"
              "export\t把某环境导出成 .env 文本(stdout;-o 文件以 0600 创建)。\n==\nelvish\n");
}

TEST_F(Shells, ZshCompletesThroughItsCompletionSystem) {
    // compinit looks in fpath for files whose names start with an underscore, hence `_tessaro`
    // with no extension.
    write_text(dir + "/_tessaro", generate("zsh"));
    // An interactive zsh on a pseudo-terminal: type, press Tab, then a key
    // bound to a widget that saves the edited line.
    const std::string driver =
        "zmodload zsh/zpty\n"
        "zpty -b z 'zsh -f -i'\n"
        "zpty -w z 'PS1=; fpath=(" +
        dir +
        " $fpath); autoload -Uz compinit; compinit -u -D;"
        " save() { print -r -- \"<$BUFFER>\" > " +
        dir + "/line.tmp && mv " + dir + "/line.tmp " + dir +
        "/line }; zle -N save; bindkey \"^T\" save'\n"
        "zpty -n -w z $'tessaro st\\t\\x14'\n"
        "for i in {1..600}; do [[ -f " +
        dir +
        "/line ]] && break; sleep 0.1; done\n"
        "zpty -d z\n"
        "cat " +
        dir + "/line\n";
    // The `-n` on the second write sends no newline, so the line is edited but not run. `\x14` is
    // Ctrl-T, the key bound to `save`. That widget renames a finished file into place, so the
    // loop, which polls for about a minute (600 times 0.1 s), cannot read a half-written one.
    write_text(dir + "/driver.zsh", driver);
    const ProcessOutput r = run_process("/usr/bin/zsh", {"-f", dir + "/driver.zsh"});
    // The space before `>` is added by zsh after a unique match; without a completion the line
    // would still read `tessaro st`.
    EXPECT_EQ(r.out, "<tessaro status >\n") << r.err;
}

TEST_F(Shells, ElvishCompleterOffersTheCommands) {
    write_text(dir + "/tessaro.elv", generate("elvish"));
    // Outside an interactive session elvish has no edit: module; stand one in
    // that holds the completer map and builds plain candidates.
    const ProcessOutput r = run_process(
        "/usr/bin/elvish", {"-norc", "-c",
                            "use str\n"
                            "var e = (ns [&complex-candidate~={|t &display=''| put $t} "
                            "&completion:=(ns [&arg-completer=[&]])])\n"
                            "eval (slurp < " +
                                dir +
                                "/tessaro.elv) &ns=(ns [&edit:=$e])\n"
                                "var c = $e[completion:]\n"
                                "$c[arg-completer][tessaro] tessaro st | each {|x| if "
                                "(str:has-prefix $x st) { echo $x } }\n"
                                "$c[arg-completer][tessaro] tessaro --json project ex | each {|x| "
                                "if (str:has-prefix $x ex) { echo $x } }\n"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The prefix filter in the script stands in for elvish's editor, which narrows a completer's
    // candidates itself.
    EXPECT_EQ(r.out, "status\nexport\n");
}

TEST_F(Shells, PowershellScriptRegistersACompleterForEveryVisibleCommand) {
    // PowerShell is not packaged here; check the script's shape instead.
    const std::string script = generate("powershell");
    EXPECT_NE(script.find("Register-ArgumentCompleter -Native -CommandName 'tessaro'"),
              std::string::npos);
    // Command words are joined with semicolons. The leading spaces and the ` {` tie each match to
    // the line that opens a block, not to a mention elsewhere.
    for (const char* path : {"'tessaro'", "'tessaro;status'", "'tessaro;project;export'"}) {
        EXPECT_NE(script.find(std::string("        ") + path + " {"), std::string::npos) << path;
    }
    EXPECT_NE(script.find("[CompletionResult]::new('zsh', 'zsh'"), std::string::npos);
}

}  // namespace
}  // namespace cli::testing
