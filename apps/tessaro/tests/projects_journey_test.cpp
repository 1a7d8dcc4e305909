// A developer project made in the real tessaro-desktop under an X server with real clicks,
// typing and the real clipboard: two stages, values pasted as .env text (refused first when
// the text is no .env), one stage's own value, one read from another item's password. What the
// window shows is then what `tessaro run` injects and what `tessaro mcp` reports; the copied
// .env text reads back through python-dotenv and the copied command line runs through sh; the
// AI center counts the AI's reads and takes every item back from AI. Each step leaves a
// picture in $TESSARO_E2E_SHOTS.
#include <gtest/gtest.h>

#include <QThread>
#include <filesystem>
#include <future>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "apps/tessaro/tests/real_desktop.h"

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using tessaro::e2e::clipboard;
using tessaro::e2e::RealDesktop;
using tessaro::e2e::shown;
using tessaro::e2e::typeInto;
using tessaro::e2e::waitUntil;

constexpr const char* kProjectsPassword = "Correct-Horse-Battery-42";
// A title a shell would split and quote: a space, an apostrophe, a dollar sign.
const QString kTitle = QStringLiteral("Shop's web $1");
const std::string kDbPassword = "db pa$$ \"word\" #1\\x";

// The clipboard as another program of the session sets and reads it.
void setClipboard(RealDesktop& d, const QString& text) {
    QProcess x;
    x.setProcessEnvironment(d.session().environment());
    x.start(QStringLiteral("xclip"),
            {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")});
    x.write(text.toUtf8());
    x.closeWriteChannel();
    ASSERT_TRUE(x.waitForFinished(10000));
}

// Chooses the menu entry at `index` (from the top) of the open popup menu by keyboard.
void chooseMenuEntry(RealDesktop& d, int index) {
    QThread::msleep(300);
    ASSERT_TRUE(d.key(QStringLiteral("Home")));
    for (int i = 0; i < index; ++i)
        ASSERT_TRUE(d.key(QStringLiteral("Down")));
    ASSERT_TRUE(d.key(QStringLiteral("Return")));
}

std::string mcpCall(int id, const std::string& tool, const json& args) {
    return json{{"jsonrpc", "2.0"},
                {"id", id},
                {"method", "tools/call"},
                {"params", {{"name", tool}, {"arguments", args}}}}
               .dump() +
           "\n";
}

// `tessaro mcp` in the session, as an AI client starts it: the replies, in order.
std::vector<json> mcp(RealDesktop& d, const std::string& calls) {
    tessaro_test::ProcessOptions o;
    const auto& env = d.session().environment();
    for (const char* name : {"HOME", "TESSARO_DATA_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                             "XDG_RUNTIME_DIR", "XDG_CACHE_HOME"})
        o.env[name] = env.value(QString::fromLatin1(name)).toStdString();
    o.env["TESSARO_MCP_NO_WAKE"] = "1";
    o.env["CLAUDECODE"] = std::nullopt;
    o.input = json{{"jsonrpc", "2.0"},
                   {"id", 1},
                   {"method", "initialize"},
                   {"params",
                    {{"protocolVersion", "2025-06-18"},
                     {"capabilities", json::object()},
                     {"clientInfo", {{"name", "claude-code"}, {"version", "1"}}}}}}
                  .dump() +
              "\n" + calls;
    const auto out = tessaro_test::run_process(tessaro_test::tessaro_path(), {"mcp"}, o);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    std::vector<json> replies;
    std::istringstream lines(out.out);
    for (std::string line; std::getline(lines, line);)
        replies.push_back(json::parse(line));
    return replies;
}

// KEY=value pairs of `env` output (values may hold line breaks: only known keys start lines).
std::map<std::string, std::string> envOf(const std::string& out,
                                         const std::vector<std::string>& keys) {
    std::map<std::string, std::string> found;
    for (const std::string& key : keys) {
        const std::string start = key + "=";
        size_t at = out.rfind("\n" + start);
        at = at == std::string::npos ? (out.starts_with(start) ? 0 : std::string::npos) : at + 1;
        if (at == std::string::npos)
            continue;
        size_t end = out.size();
        for (const std::string& other : keys) {
            const size_t next = out.find("\n" + other + "=", at);
            if (next != std::string::npos && next < end && next > at)
                end = next;
        }
        std::string value = out.substr(at + start.size(), end - at - start.size());
        if (!value.empty() && value.back() == '\n')
            value.pop_back();
        found[key] = value;
    }
    return found;
}

TEST(ProjectsJourney, AProjectMadeInTheWindowIsWhatTheToolsSee) {
    if (qEnvironmentVariableIsEmpty("TESSARO_E2E_SHOTS"))
        qputenv("TESSARO_E2E_SHOTS",
                (qEnvironmentVariable("TESSARO_BIN_DIR") + "/../projects_journey_shots").toUtf8());
    RealDesktop desktop;
    desktop.session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    desktop.session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    ASSERT_TRUE(desktop.start());
    ASSERT_EQ(desktop.control(QStringLiteral("create ") + kProjectsPassword), "ok");
    ASSERT_TRUE(desktop.stop());
    ASSERT_TRUE(desktop.start());
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kProjectsPassword), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));

    // The database login the project reads its password from, made by the terminal.
    auto made = desktop.tessaroAsync(
        {"create", "Orders DB", "--username", "shop", "--password", kDbPassword});
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("Confirm new item")));
    ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));
    ASSERT_EQ(made.get().exit_code, 0);

    // A new project: its three usual stages, staging removed.
    ASSERT_TRUE(desktop.click(QStringLiteral("newItemButton")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("newItem:project")); }));
    ASSERT_TRUE(desktop.click(QStringLiteral("newItem:project")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("projectEditor")); }));
    typeInto(desktop, QStringLiteral("itemEditTitle"), kTitle);
    ASSERT_TRUE(desktop.click(QStringLiteral("projectEnvChip:1")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text projectVarsTitle"),
                                QStringLiteral("Variables · staging")));
    ASSERT_TRUE(desktop.click(QStringLiteral("projectEnvDelete")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text projectVarsTitle"),
                                QStringLiteral("Variables · development")));
    EXPECT_FALSE(shown(desktop, QStringLiteral("projectEnvChip:2")));
    desktop.shot(QStringLiteral("01-project-two-stages"));

    // Pasted .env text: one line is not enough, nor a line that is no variable; then two
    // variables, shared by every stage.
    for (const QString& refused :
         {QStringLiteral("ONLY=one"), QStringLiteral("APP_NAME=shop\nthis is prose\nB=2")}) {
        setClipboard(desktop, refused);
        ASSERT_TRUE(desktop.click(QStringLiteral("projectPasteEnv")));
        EXPECT_TRUE(desktop.waitFor(QStringLiteral("toast"),
                                    QStringLiteral("No KEY=value variables in the clipboard")));
    }
    EXPECT_TRUE(shown(desktop, QStringLiteral("projectNoVariables")));
    setClipboard(desktop, QStringLiteral("# pasted\nexport APP_NAME=\"Shop # 1\"\n"
                                         "GREETING='say \"hi\", $USER'\n"));
    ASSERT_TRUE(desktop.click(QStringLiteral("projectPasteEnv")));
    EXPECT_TRUE(desktop.waitFor(
        QStringLiteral("toast"),
        QStringLiteral("2 variables recognized, placed in \"shared by all environments\"; switch "
                       "environment above to scope them")));
    desktop.shot(QStringLiteral("02-pasted"));

    // Production: a value of its own, and one read from the database login's password.
    ASSERT_TRUE(desktop.click(QStringLiteral("projectEnvChip:1")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text projectVarsTitle"),
                                QStringLiteral("Variables · production")));
    ASSERT_TRUE(desktop.click(QStringLiteral("projectAddVar")));
    QThread::msleep(300);  // the new name field takes the keyboard after its first frame
    ASSERT_TRUE(desktop.type(QStringLiteral("API_URL")));
    typeInto(desktop, QStringLiteral("projectVarValue:0"),
             QStringLiteral("https://api.shop.example/v1?a=1 & b"));
    ASSERT_TRUE(desktop.click(QStringLiteral("projectAddVar")));
    QThread::msleep(300);
    ASSERT_TRUE(desktop.type(QStringLiteral("DB_PASSWORD")));
    ASSERT_TRUE(desktop.click(QStringLiteral("projectVarMore:0")));
    // secret, description, share, clear, use a field of another item, delete
    chooseMenuEntry(desktop, 4);
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("projectRefSearch")); }));
    ASSERT_TRUE(desktop.type(QStringLiteral("orders")));
    ASSERT_TRUE(desktop.click(QStringLiteral("projectRefItem:0")));
    desktop.shot(QStringLiteral("03-reference-fields"));
    // A login's fields: user name, then password.
    ASSERT_TRUE(desktop.click(QStringLiteral("projectRefField:1")));
    ASSERT_TRUE(waitUntil([&] { return !shown(desktop, QStringLiteral("projectRefSearch")); }));
    desktop.shot(QStringLiteral("04-project-editor"));
    ASSERT_TRUE(desktop.click(QStringLiteral("itemEditSave")));
    ASSERT_TRUE(waitUntil([&] { return !shown(desktop, QStringLiteral("itemEditSave")); }));

    // The detail: production's values, the password read from the login.
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("projectStageChip:1")); }));
    ASSERT_TRUE(desktop.click(QStringLiteral("projectStageChip:1")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("text projectDetailVarsTitle"),
                                QStringLiteral("Variables · production")));
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("projectCopyDotenv")); }));
    desktop.shot(QStringLiteral("05-project-detail"));

    // Copy as .env: python-dotenv reads back every value.
    ASSERT_TRUE(desktop.click(QStringLiteral("projectCopyDotenv")));
    QString dotenv;
    ASSERT_TRUE(waitUntil([&] {
        dotenv = clipboard(desktop);
        return dotenv.contains(QLatin1String("DB_PASSWORD="));
    })) << dotenv.toStdString();
    tessaro_test::ProcessOptions py;
    py.input = dotenv.toStdString();
    const auto read = tessaro_test::run_process(
        TESSARO_PYTHON3,
        {"-c",
         "import io, json, sys\nfrom dotenv import dotenv_values\n"
         "text = sys.stdin.buffer.read().decode('utf-8')\n"
         "sys.stdout.write(json.dumps(dotenv_values(stream=io.StringIO(text))))\n"},
        py);
    ASSERT_EQ(read.exit_code, 0) << read.err;
    const json values = json::parse(read.out);
    const std::map<std::string, std::string> expected = {
        {"APP_NAME", "Shop # 1"},
        {"GREETING", "say \"hi\", $USER"},
        {"API_URL", "https://api.shop.example/v1?a=1 & b"},
        {"DB_PASSWORD", kDbPassword},
    };
    ASSERT_EQ(values.size(), expected.size()) << read.out;
    for (const auto& [key, value] : expected)
        EXPECT_EQ(values.value(key, std::string("<missing>")), value) << key;

    // The copied command line, its placeholder replaced by `env`, run by sh: the names pass
    // through unchanged and the stage is injected.
    ASSERT_TRUE(desktop.click(QStringLiteral("projectRunCommand")));
    QString line;
    ASSERT_TRUE(waitUntil([&] {
        line = clipboard(desktop);
        return line.startsWith(QLatin1String("tessaro run"));
    }));
    EXPECT_EQ(line.toStdString(),
              "tessaro run --project 'Shop'\\''s web $1' --stage production -- <命令>");
    line.replace(QStringLiteral("<命令>"), QStringLiteral("env"));
    auto shell = std::async(std::launch::async, [&desktop, cmd = line.toStdString()] {
        tessaro_test::ProcessOptions o;
        const auto& env = desktop.session().environment();
        for (const char* name : {"HOME", "TESSARO_DATA_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                 "XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "DISPLAY"})
            o.env[name] = env.value(QString::fromLatin1(name)).toStdString();
        o.env["PATH"] =
            fs::path(tessaro_test::tessaro_path()).parent_path().string() + ":/usr/bin:/bin";
        o.env["TESSARO_CALLER"] = "human";
        o.env["TESSARO_MCP_NO_WAKE"] = "1";
        o.env["CLAUDECODE"] = std::nullopt;
        return tessaro_test::run_process("/bin/sh", {"-c", cmd}, o);
    });
    // The window asks before the terminal gets the stage's values.
    ASSERT_TRUE(waitUntil([&] {
        const QString d = desktop.probe(QStringLiteral("dialog"));
        return !d.isEmpty() && d != QLatin1String("none");
    }));
    desktop.shot(QStringLiteral("06-run-confirm"));
    ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));
    const auto ran = shell.get();
    ASSERT_EQ(ran.exit_code, 0) << ran.err;
    std::vector<std::string> keys;
    keys.reserve(expected.size());
    for (const auto& [key, value] : expected)
        keys.push_back(key);
    const auto injected = envOf(ran.out, keys);
    EXPECT_EQ(injected, expected);

    // Open to AI (Use & view) from the detail's More menu, then what `tessaro mcp` reports.
    ASSERT_TRUE(desktop.click(QStringLiteral("detailMore")));
    // The menu's AI row names the item's level of the moment.
    QString aiRow;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (const char* level : {"No access", "Use, hidden", "Use & view"}) {
                const QString name = QStringLiteral("menu:AI access · ") + QLatin1String(level);
                const QString where = desktop.probe(QStringLiteral("where ") + name, 2000);
                if (where != QLatin1String("none") && !where.startsWith(QLatin1String("error")))
                    aiRow = name;
            }
            return !aiRow.isEmpty();
        },
        std::chrono::seconds(10)));
    ASSERT_TRUE(desktop.click(aiRow));
    QThread::msleep(300);
    desktop.shot(QStringLiteral("07-ai-access"));
    ASSERT_TRUE(desktop.click(QStringLiteral("menu:Use & view · AI sees the secret")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("toast"),
                                QStringLiteral("Use & view: AI can see this secret")));
    const auto replies = mcp(desktop, mcpCall(2, "project_list", json::object()) +
                                          mcpCall(3, "project_get",
                                                  {{"name", kTitle.toStdString()},
                                                   {"stage", "production"},
                                                   {"with_values", true}}));
    ASSERT_EQ(replies.size(), 3u);
    const json listed = replies[1]["result"]["structuredContent"];
    ASSERT_EQ(replies[1]["result"]["isError"], false) << replies[1].dump();
    ASSERT_EQ(listed["items"].size(), 1u) << listed.dump();
    EXPECT_EQ(listed["items"][0]["title"], kTitle.toStdString());
    std::vector<std::string> stages;
    for (const auto& s : listed["items"][0]["stages"])
        stages.push_back(s["stage"]);
    EXPECT_EQ(stages, (std::vector<std::string>{"development", "production"}));
    const json got = replies[2]["result"]["structuredContent"];
    ASSERT_EQ(replies[2]["result"]["isError"], false) << replies[2].dump();
    std::map<std::string, std::string> reported;
    for (const auto& v : got["variables"])
        if (v["value"].is_string())
            reported[v["key"]] = v["value"];
    EXPECT_EQ(reported, expected);
    for (const auto& v : got["variables"]) {
        if (v["key"] == "DB_PASSWORD") {
            EXPECT_TRUE(v["ref_item_id"].is_string()) << "not a reference: " << v.dump();
        }
    }

    // The AI center, on the phone-sized window, opened by its link: both reads of the stage are
    // counted and listed, newest first (the AI's, named by its client, then the terminal's
    // `tessaro run`), and "Revoke all" takes every item back.
    const QString window = desktop.session()
                               .run(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow")})
                               .trimmed();
    desktop.session().run(
        QStringLiteral("xdotool"),
        {QStringLiteral("windowsize"), window, QStringLiteral("390"), QStringLiteral("844")});
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("mobileTabBar")); }))
        << "no phone layout";
    QProcess link;
    link.setProcessEnvironment(desktop.session().environment());
    link.start(qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro-desktop"),
               {QStringLiteral("tessaro://intent/ai-center")});
    ASSERT_TRUE(link.waitForFinished(20000));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("AiCenterPage")));
    EXPECT_TRUE(
        desktop.waitFor(QStringLiteral("text aiStatShared"), QStringLiteral("Shared with AI 1")));
    EXPECT_TRUE(
        desktop.waitFor(QStringLiteral("text aiStatReads"), QStringLiteral("7-day reads 2")));
    desktop.shot(QStringLiteral("07-ai-center"));
    ASSERT_TRUE(desktop.click(QStringLiteral("aiStatReads")));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("texts aiAccessRowTitle"), kTitle + "|" + kTitle));
    EXPECT_TRUE(desktop.waitFor(
        QStringLiteral("texts aiAccessRow"),
        kTitle + QStringLiteral(",Project variables · stage production · Claude Code|") + kTitle +
            QStringLiteral(",Project variables · stage production, for a program · tessaro")));
    desktop.shot(QStringLiteral("08-ai-center-reads"));
    ASSERT_TRUE(desktop.click(QStringLiteral("aiStatShared")));
    ASSERT_TRUE(desktop.click(QStringLiteral("aiRevokeAll")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"),
                                QStringLiteral("Revoke AI access to all items?")));
    ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));
    EXPECT_TRUE(
        desktop.waitFor(QStringLiteral("toast"), QStringLiteral("Revoked AI access to 1 item")));
    EXPECT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("aiSharedEmpty")); }));
    desktop.shot(QStringLiteral("09-ai-center-revoked"));
    const auto after = mcp(desktop, mcpCall(2, "project_list", json::object()) +
                                        mcpCall(3, "vault_list", json::object()));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[1]["result"]["structuredContent"]["items"].size(), 0u) << after[1].dump();
    EXPECT_EQ(after[2]["result"]["structuredContent"]["items"].size(), 0u) << after[2].dump();
    EXPECT_TRUE(desktop.stop());
}

}  // namespace
