// The tool's small engines: UTF-8 and white space, masking, the env-file and
// template scanners, the duration of `project open`, the export quoting and
// the project marker.
#include <gtest/gtest.h>

#include "cli/cli_error.h"
#include "cli/commands/env_file.h"
#include "cli/commands/output.h"
#include "cli/commands/output_pump.h"
#include "cli/commands/project_duration.h"
#include "cli/commands/template.h"
#include "cli/support/project_marker.h"
#include "cli/support/text.h"

namespace cli {
namespace {

TEST(Text, LossyDecodingGivesOneReplacementPerMaximalSubpart) {
    // U+FFFD, the replacement character, in UTF-8.
    const std::string r = "\xEF\xBF\xBD";
    // The literal is split because a hex escape takes every hex digit that follows it: `\xffb`
    // would be read as one escape.
    EXPECT_EQ(text::decode_lossy("a\xff"
                                 "b"),
              "a" + r + "b");
    EXPECT_EQ(text::decode_lossy("\xE2\x82"
                                 "A"),
              r + "A");                                        // truncated 3-byte sequence
    EXPECT_EQ(text::decode_lossy("\xF0\x9F\x98"), r);          // truncated 4-byte sequence
    // After E0 the next byte must be A0 to BF, and after ED it must be 80 to 9F. In this line and
    // the next the second byte is out of range, so the lead byte stands alone and each of the
    // three bytes gets its own replacement.
    EXPECT_EQ(text::decode_lossy("\xE0\x80\x80"), r + r + r);  // overlong: no subpart
    EXPECT_EQ(text::decode_lossy("\xED\xA0\x80"), r + r + r);  // surrogate
    // A complete two-byte character is kept, and the lone lead byte at the end of the input is
    // replaced.
    EXPECT_EQ(text::decode_lossy("\xC3\xA9\xC3"), "\xC3\xA9" + r);
    EXPECT_EQ(text::decode_lossy("中文"), "中文");
}

TEST(Text, CountsAndPadsScalarsAndWipes) {
    // Two Chinese characters and three letters are 5 scalars, though they take 9 bytes. Padding
    // counts the same way, so one character padded to 3 gets two spaces.
    EXPECT_EQ(text::count_scalars("密码abc"), 5u);
    EXPECT_EQ(text::pad_right("密", 3), "密  ");
    std::string secret = "hunter2";
    text::wipe(secret);
    EXPECT_TRUE(secret.empty());
}

struct MaskCase {
    std::string line;
    std::vector<std::string> secrets;
    std::string expected;
};

class Masking : public ::testing::TestWithParam<MaskCase> {};

TEST_P(Masking, ReplacesSecretsLongestFirstWithoutOverlap) {
    EXPECT_EQ(mask_secrets(GetParam().line, GetParam().secrets), GetParam().expected);
}

// In `xabcdefy` the longer secret has to win: masking `abcd` first would give `x****efy` and show
// the tail of the other. In `aaaaa` the match takes four letters and the search goes on behind it,
// which leaves one. A mask is four asterisks for a six-letter secret too, so it does not tell the
// length, and a secret listed twice is masked once.
INSTANTIATE_TEST_SUITE_P(Table, Masking,
                         ::testing::Values(MaskCase{"token=abcd\n", {"abcd"}, "token=****\n"},
                                           MaskCase{"xabcdefy", {"abcd", "abcdef"}, "x****y"},
                                           MaskCase{"aaaaa", {"aaaa"}, "****a"},
                                           MaskCase{"abcd abcd", {"abcd"}, "**** ****"},
                                           MaskCase{"nothing here", {"abcd"}, "nothing here"},
                                           MaskCase{"same", {}, "same"},
                                           MaskCase{"p1p2", {"p1p2", "p1p2"}, "****"}));

TEST(EnvFile, YieldsTrimmedPairsAndStopsAtTheFirstBadLine) {
    std::vector<std::pair<std::string, std::string>> seen;
    auto collect = [&](const std::string& n, const std::string& r) { seen.emplace_back(n, r); };
    // Mixes CRLF and LF endings and leaves the last line without one. The split is at the first
    // `=`, so `LAST=a=b` gives `a=b`. A `#` counts as a comment at the start of a line but stays
    // part of a value, and an empty value is allowed.
    for_each_env_file_line(
        "# comment\r\n\r\n  DB = op://db/password  \r\nX=op://a/b # not a comment\n"
        "EMPTY=\nLAST=a=b",
        collect);
    EXPECT_EQ(seen,
              (std::vector<std::pair<std::string, std::string>>{{"DB", "op://db/password"},
                                                                {"X", "op://a/b # not a comment"},
                                                                {"EMPTY", ""},
                                                                {"LAST", "a=b"}}));

    seen.clear();
    try {
        // The blank line is counted, so the bad line is number 3, as an editor would show it.
        for_each_env_file_line("A=op://x/y\n\nno equals here\n", collect);
        FAIL();
    } catch (const CliError& e) {
        EXPECT_EQ(e.message, "env-file 第 3 行:期望 NAME=op://...");
        EXPECT_EQ(e.exit_code, 1);
    }
    // Pairs reach the callback while the text is still being read, so a caller must expect to have
    // received some before the exception.
    EXPECT_EQ(seen.size(), 1u);  // the earlier line was already handed on
    try {
        for_each_env_file_line("=op://x/y", collect);
        FAIL();
    } catch (const CliError& e) {
        EXPECT_EQ(e.message, "env-file 第 1 行:空变量名");
    }
}

// `references` holds the lookups in the order they are made, repeats included.
struct TemplateCase {
    std::string tmpl;
    std::string expected;
    std::vector<std::string> references;
};

class Templates : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(Templates, ResolveOnlyReferencesAndCopyEverythingElse) {
    std::vector<std::string> asked;
    const std::string out = render_template(GetParam().tmpl, [&](const std::string& ref) {
        asked.push_back(ref);
        return "<" + ref + ">";
    });
    EXPECT_EQ(out, GetParam().expected);
    EXPECT_EQ(asked, GetParam().references);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Templates,
    ::testing::Values(
        TemplateCase{"plain text\nno newline at end", "plain text\nno newline at end", {}},
        TemplateCase{"a={{op://x/y}} b={{ op://x/y }} c={{\n\top://x/y\t\n}}",
                     "a=<op://x/y> b=<op://x/y> c=<op://x/y>",
                     {"op://x/y", "op://x/y", "op://x/y"}},
        TemplateCase{"{{ OP://x/y }}{{ project://p/s/k }}{{ word }}{{}}",
                     "{{ OP://x/y }}{{ project://p/s/k }}{{ word }}{{}}",
                     {}},
        TemplateCase{"{{ op:// }}", "<op://>", {"op://"}},
        TemplateCase{"head {{ op://x/y", "head {{ op://x/y", {}},
        TemplateCase{"{{ word {{ op://x/y }} tail", "{{ word {{ op://x/y }} tail", {}},
        TemplateCase{"{{{ op://x/y }}}", "{{{ op://x/y }}}", {}}));

TEST(Templates, AFailingReferenceStopsTheRendering) {
    int calls = 0;
    EXPECT_THROW(render_template("{{ op://a/1 }}{{ op://a/2 }}{{ op://a/3 }}",
                                 [&](const std::string&) -> std::string {
                                     if (++calls == 2)
                                         throw CliError("not_found");
                                     return "v";
                                 }),
                 CliError);
    // The second of three lookups throws. A count of 2 shows that the third was not tried.
    EXPECT_EQ(calls, 2);
}

TEST(ProjectDuration, ParsesUnitsAndRefusesEverythingElse) {
    // A number without a unit is seconds. One leading plus sign is accepted, as are spaces around
    // the number and its unit.
    EXPECT_EQ(parse_project_duration("1h"), 3600u);
    EXPECT_EQ(parse_project_duration("30m"), 1800u);
    EXPECT_EQ(parse_project_duration("90"), 90u);
    EXPECT_EQ(parse_project_duration("59s"), 59u);
    EXPECT_EQ(parse_project_duration(" 2 h "), 7200u);
    EXPECT_EQ(parse_project_duration("+5m"), 300u);
    // The last two entries overflow 64 bits. 18446744073709551616 is 2^64 itself. 5124095576030432
    // fits as a number but not once multiplied by 3600; one hour less would give
    // 18446744073709551600, which still fits.
    for (const char* bad : {"2H", "1.5h", "1h30m", "-5m", "", " ", "h", "+", "18446744073709551616",
                            "5124095576030432h"}) {
        EXPECT_FALSE(parse_project_duration(bad)) << bad;
    }
}

TEST(ProjectExport, QuotesValuesThatAShellOrDotenvWouldChange) {
    EXPECT_EQ(export_value("plain"), "plain");
    // The `&` forces the quotes; the next case shows that `?` and `=` do not.
    EXPECT_EQ(export_value("https://x.dev/?a=1&b=2"), "\"https://x.dev/?a=1&b=2\"");
    EXPECT_EQ(export_value("https://x.dev/path?q=1"), "https://x.dev/path?q=1");
    EXPECT_EQ(export_value(""), "\"\"");
    EXPECT_EQ(export_value("two words"), "\"two words\"");
    // The newline becomes backslash and `n`, so an exported value stays on one line.
    EXPECT_EQ(export_value("a\"b\\c\nd"), "\"a\\\"b\\\\c\\nd\"");
    EXPECT_EQ(export_value("tab\there#'"), "\"tab\there#'\"");
    // Values that would run a command when the file is sourced.
    EXPECT_EQ(export_value("$(rm -rf ~)"), "'$(rm -rf ~)'");
    EXPECT_EQ(export_value("`id`"), "'`id`'");
    EXPECT_EQ(export_value("a;id"), "\"a;id\"");
    // Single quotes cannot hold a single quote, so this value gets double quotes with the `$`
    // escaped, which keeps the shell from expanding it.
    EXPECT_EQ(export_value("it's $HOME"), "\"it's \\$HOME\"");
}

TEST(ProjectMarker, ReadsTheFirstNonEmptyProjectValue) {
    EXPECT_EQ(parse_project_marker("project = \"marlop\"\n"), "marlop");
    EXPECT_EQ(parse_project_marker("# header\r\n\r\nproject: 'a b'\r\n"), "a b");
    // A line with another key is skipped, and an empty project value does not end the search, so
    // the bare name on the third line is taken.
    EXPECT_EQ(parse_project_marker("name = x\nproject = \"\"\nbare-name\n"), "bare-name");
    // Both layers of quotes are removed, the double pair outside and the single pair inside.
    EXPECT_EQ(parse_project_marker("  \"'quoted'\"  "), "quoted");
    EXPECT_FALSE(parse_project_marker("project = \"\"\n"));
    EXPECT_FALSE(parse_project_marker(""));
}

}  // namespace
}  // namespace cli
