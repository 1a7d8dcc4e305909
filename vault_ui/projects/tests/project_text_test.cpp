// The texts a project stage is used through, read back by what reads them for real: the .env
// copy by python-dotenv, the command line by sh.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "testing/programs/process_runner.h"
#include "vault_ui/projects/project_text.h"

using namespace tessaro;
using namespace tessaro::ui;

namespace {

ResolvedVariable valued(const QString& key, std::optional<QString> value) {
    ResolvedVariable v;
    v.key = key;
    v.value = std::move(value);
    return v;
}

}  // namespace

TEST(ProjectText, DotenvQuoting) {
    struct Case {
        QString value;
        QString written;
    };
    const Case cases[] = {
        {"abc", "abc"},
        {"https://x.example/a?b=1", "https://x.example/a?b=1"},
        {"a b", "\"a b\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"back\\slash here", "\"back\\\\slash here\""},
        {"line1\nline2", "\"line1\\nline2\""},
        {"tab\there", "\"tab\there\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"#hash", "\"#hash\""},
        {"it's", "\"it's\""},
        // "$" and "`" expand in double quotes when a shell sources the file: single quotes.
        {"pa$$word", "'pa$$word'"},
        {"`id`", "'`id`'"},
        {"${HOME}/x", "'${HOME}/x'"},
        // Single quotes cannot hold these: the double-quoted form.
        {"it's $5", "\"it's $5\""},
        {"a\\$b", "\"a\\\\$b\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dotenvQuote(c.value), c.written) << c.value.toStdString();
}

TEST(ProjectText, DotenvTextListsOnlyValuesInOrderWithoutAFinalLineFeed) {
    ResolvedStage stage;
    stage.stage = "production";
    stage.variables << valued("KEY", "abc") << valued("UNSET", std::nullopt)
                    << valued("SPACED", "a b") << valued("EMPTY", QString());
    EXPECT_EQ(dotenvText(stage), "KEY=abc\nSPACED=\"a b\"\nEMPTY=\"\"");
}

TEST(ProjectText, PythonDotenvReadsTheCopyBackToTheOriginalValues) {
    const QList<QPair<QString, QString>> values = {
        {"PLAIN", "abc123"},
        {"SPACES", "  two  spaces  "},
        {"DOUBLE", "say \"hi\" twice \"\""},
        {"SINGLE", "it's mine"},
        {"HASH", "before # after"},
        {"HASH_START", "#start"},
        {"DOLLAR", "pa$$word $HOME"},
        {"BRACED", "${HOME}/not-expanded"},
        {"BACKTICK", "`uname`"},
        {"BACKSLASH", "C:\\path\\to\\n-not-a-newline"},
        {"NEWLINES", "first\nsecond\n\nfourth"},
        {"MIXED", "it's \"$5\"\\ \n# done"},
        {"EMPTY", ""},
        {"UNICODE", "密码 🔑 é"},
        {"URL", "postgres://user:p%40ss@db.example:5432/app?ssl=true"},
    };
    ResolvedStage stage;
    stage.stage = "production";
    for (const auto& [key, value] : values)
        stage.variables << valued(key, value);
    tessaro_test::ProcessOptions o;
    o.input = dotenvText(stage).toStdString();
    const auto r = tessaro_test::run_process(
        TESSARO_PYTHON3,
        {"-c",
         "import io, json, sys\n"
         "from dotenv import dotenv_values\n"
         "text = sys.stdin.buffer.read().decode('utf-8')\n"
         "sys.stdout.write(json.dumps([dotenv_values(stream=io.StringIO(text)),\n"
         "    dotenv_values(stream=io.StringIO(text), interpolate=False)]))\n"},
        o);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const QJsonArray both = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    ASSERT_EQ(both.size(), 2) << r.out;
    // The default reading expands ${NAME} wherever it stands (its own templating); everything
    // else reads back as it was.
    const QJsonObject expanded = both[0].toObject();
    const QJsonObject literal = both[1].toObject();
    ASSERT_EQ(literal.size(), values.size()) << r.out;
    for (const auto& [key, value] : values) {
        EXPECT_EQ(literal.value(key).toString(), value) << key.toStdString() << " in " << o.input;
        if (!value.contains(QLatin1String("${"))) {
            EXPECT_EQ(expanded.value(key).toString(), value) << key.toStdString();
        }
    }
}

TEST(ProjectText, ShellQuoting) {
    struct Case {
        QString in;
        QString out;
    };
    const Case cases[] = {
        {"production", "production"},
        {"a-b_c./d", "a-b_c./d"},
        {"My App", "'My App'"},
        {"Bob's app", "'Bob'\\''s app'"},
        {"", "''"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(shellQuote(c.in), c.out) << c.in.toStdString();
}

TEST(ProjectText, TheCommandLinePassesNamesThroughShUnchanged) {
    const QStringList names = {
        "production",
        "My App",
        "Bob's \"quoted\" app",
        "$(touch /tmp/x) `id` ${HOME}",
        "semi;colon & pipe | glob * ?",
        "back\\slash",
        "line\nbreak",
        "tab\tand  spaces",
        "-dash-start",
        "中文 项目",
        "",
        "!bang #hash ~tilde",
    };
    for (const QString& name : names) {
        // The copied line, with its placeholder command replaced by one that shows the words.
        QString line = projectRunCommand(name, name + QStringLiteral("-stage"));
        ASSERT_TRUE(line.endsWith(QStringLiteral(" -- <命令>"))) << line.toStdString();
        line.chop(QStringLiteral(" -- <命令>").size());
        line.replace(QStringLiteral("tessaro run"), QStringLiteral("printf '%s\\0'"));
        const auto r = tessaro_test::run_process(TESSARO_SH, {"-c", line.toStdString()});
        ASSERT_EQ(r.exit_code, 0) << r.err << " for " << line.toStdString();
        const std::string expected = std::string("--project") + '\0' + name.toStdString() + '\0' +
                                     "--stage" + '\0' + name.toStdString() + "-stage" + '\0';
        EXPECT_EQ(r.out, expected) << line.toStdString();
    }
}
