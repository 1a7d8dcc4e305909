/*
 * Connects AI clients to the tessaro MCP server by editing their own configuration files, and
 * undoes it again. For a client, the path methods say which files to touch and placeOf says where
 * in the config the entry belongs; connectNow then writes the server entry and the rules block,
 * and disconnectNow removes them. Files are read whole, changed in memory and written back, so
 * content that belongs to the user has to survive the trip. The helpers throw on files they cannot
 * handle, and the two entry points turn that into a result, while detection treats read errors as
 * not configured.
 */
#include "app_core/services/ai_setup/mcp_setup_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <toml++/toml.h>
#include <nlohmann/json.hpp>

#include "app_core/platform/error_text.h"

namespace tessaro {

namespace {

using Json = nlohmann::ordered_json;

// ---- files ----

std::optional<QString> readText(const QString& path) {
    QFile f(path);
    // Absence is a normal answer, but a file that exists and cannot be opened throws, so a caller
    // does not take it for empty and write over it.
    if (!f.exists())
        return std::nullopt;
    if (!f.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            QStringLiteral("cannot read %1: %2").arg(path, f.errorString()).toStdString());
    }
    return QString::fromUtf8(f.readAll());
}

// Written to a temporary file beside it and renamed over it (its mode and, for a link, its
// target are kept).
void writeText(const QString& path, const QString& text) {
    // The result is not looked at: if the folder could not be made, opening the file below fails
    // and reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    // Until commit succeeds the old file stays as it was; commit also fails if an earlier write
    // did.
    if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0 || !f.commit()) {
        throw std::runtime_error(
            QStringLiteral("cannot write %1: %2").arg(path, f.errorString()).toStdString());
    }
}

// A missing file is an empty object; a file that is not a JSON object is unreadable.
Json decodeObject(const QString& path, const QString& text) {
    if (text.trimmed().isEmpty())
        return Json::object();
    // With exceptions switched off, a syntax error yields a discarded value. Comments count as
    // syntax errors here, so a config that holds them is reported as unreadable instead of being
    // rewritten without them.
    Json j = Json::parse(text.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_object())
        throw McpConfigUnreadable(path);
    return j;
}

QString encode(const Json& j) {
    // The ordered JSON type keeps the keys in file order, but the layout becomes two-space
    // indentation whatever the user had.
    return QString::fromStdString(j.dump(2));
}

// The object at a dotted key path, made (or replaced by an empty one) on the way.
Json& walk(Json& root, const QString& key) {
    Json* at = &root;
    for (const QString& part : key.split(QLatin1Char('.'))) {
        // Indexing creates a missing key as null, which the next test turns into an object. For
        // "mcp.servers", {"mcp": 3} becomes {"mcp": {"servers": {}}}: the 3 is lost, so code that
        // only wants to look uses find.
        Json& next = (*at)[part.toStdString()];
        if (!next.is_object())
            next = Json::object();
        at = &next;
    }
    // The reference points into the caller's tree. Ordered objects keep their members in a vector,
    // so adding a sibling key later can invalidate it.
    return *at;
}

// The value at a dotted key path without changing anything; null when absent.
const Json* find(const Json& root, const QString& key) {
    const Json* at = &root;
    for (const QString& part : key.split(QLatin1Char('.'))) {
        // A parent of another type counts as absent too, so a caller sees one kind of null for
        // both.
        if (!at->is_object())
            return nullptr;
        const auto it = at->find(part.toStdString());
        if (it == at->end())
            return nullptr;
        at = &*it;
    }
    return at;
}

bool validToml(const QString& text) {
    try {
        (void)toml::parse(text.toStdString());
        return true;
    } catch (const toml::parse_error&) {
        return false;
    }
}

std::optional<QString> tomlTessaroCommand(const QString& text) {
    try {
        const toml::table t = toml::parse(text.toStdString());
        // Indexing a missing table or a wrong type gives an empty view instead of failing, so the
        // whole chain needs just one check.
        const auto command = t["mcp_servers"]["tessaro"]["command"].value<std::string>();
        if (!command)
            return std::nullopt;
        return QString::fromStdString(*command);
    } catch (const toml::parse_error&) {
        return std::nullopt;
    }
}

// ---- TOML lines ----

const QRegularExpression& sectionHeader() {
    // Matches [mcp_servers.tessaro] and its subtables such as [mcp_servers.tessaro.env], with the
    // name quoted or not and with a trailing comment. [mcp_servers.tessaro2] does not match, nor
    // does an entry written as an inline table; writeMcpConfigAt catches that form by checking its
    // result.
    static const QRegularExpression re(QStringLiteral(
        R"(^\s*\[\s*mcp_servers\s*\.\s*(?:tessaro|"tessaro")\s*(?:\.\s*(?:[A-Za-z0-9_-]+|"[^"]*")\s*)*\]\s*(?:#.*)?$)"));
    return re;
}
const QRegularExpression& anyHeader() {
    static const QRegularExpression re(QStringLiteral(R"(^\s*\[)"));
    return re;
}
const QRegularExpression& strayHeader() {
    // A line holding only ["mcp"] would also pass as a header under anyHeader, so
    // removeTomlSection tries this pattern first.
    static const QRegularExpression re(QStringLiteral(R"(^\s*\[\s*"mcp"\s*\]\s*$)"));
    return re;
}

QString trimEnd(QString s) {
    while (!s.isEmpty() && s.back().isSpace())
        s.chop(1);
    return s;
}

QString tomlEntry(const QString& cliPath) {
    // The path is quoted by the JSON writer, whose quotes and backslash escapes a TOML basic
    // string reads the same way.
    return QStringLiteral("[mcp_servers.tessaro]\ncommand = %1\nargs = [\"mcp\"]\n")
        .arg(QString::fromStdString(Json(cliPath.toStdString()).dump()));
}

McpSetupResult failure(const std::exception& e) {
    // An unreadable config is told apart by its exception type, because its result carries the
    // file's path where other failures carry a message.
    if (const auto* u = dynamic_cast<const McpConfigUnreadable*>(&e)) {
        return {McpSetupStatus::configUnreadable, u->path()};
    }
    return {McpSetupStatus::failed, platform::errorText(e)};
}

const QString kCursorAllow = QStringLiteral("Mcp(tessaro:*)");

}  // namespace

McpSetupService::McpSetupService(SetupEnvironment environment) : _env(std::move(environment)) {}

// Tool names that writeMcpConfigAt puts into allowedTools. They have to keep the mcp__tessaro__
// prefix, since removeMcpConfigAt finds them again by it.
const QStringList& McpSetupService::zcodeAutoAllow() {
    static const QStringList names = {
        "mcp__tessaro__vault_status",   "mcp__tessaro__vault_list",
        "mcp__tessaro__vault_search",   "mcp__tessaro__vault_get",
        "mcp__tessaro__vault_read_ref", "mcp__tessaro__project_list",
        "mcp__tessaro__project_get",    "mcp__tessaro__password_generate"};
    return names;
}

// Header for rules files that the app may create itself. It is used twice: writeRulesBlock starts
// a blank file with it, and removeRulesBlock deletes a file in which only this text is left. After
// a change to the wording, files begun with the former text no longer match and are kept.
std::optional<QString> McpSetupService::frontMatter(AiClient client) {
    if (client == AiClient::vscode) {
        return QStringLiteral(
            "---\ndescription: Tessaro(泰萨罗):账号、密钥、环境变量从这里读写\napplyTo: "
            "\"**\"\n---\n");
    }
    if (client == AiClient::cursor) {
        return QStringLiteral(
            "---\ndescription: Tessaro(泰萨罗):账号、密钥、环境变量从这里读写\nalwaysApply: "
            "true\n---\n");
    }
    return std::nullopt;
}

QString McpSetupService::kimiHome() const {
    const QString v = _env.variable(QStringLiteral("KIMI_CODE_HOME"));
    return v.isEmpty() ? home(QStringLiteral(".kimi-code")) : v;
}

QString McpSetupService::minimaxHome() const {
    const QString v = _env.variable(QStringLiteral("MINIMAX_DATA_DIR")).trimmed();
    return v.isEmpty() ? home(QStringLiteral(".minimax")) : v;
}

QString McpSetupService::workBuddyHome() const {
    QString v = _env.variable(QStringLiteral("WORKBUDDY_CONFIG_DIR")).trimmed();
    // A configured folder wins without a check that it exists.
    if (!v.isEmpty())
        return v;
    for (const QString& candidate :
         {home(QStringLiteral(".workbuddy-ai")), home(QStringLiteral(".workbuddy"))}) {
        // Only a folder with an app subfolder is accepted, the -ai variant first; if neither has
        // one, the plain name is returned whether or not it exists.
        if (QFileInfo(candidate + QStringLiteral("/app")).isDir())
            return candidate;
    }
    return home(QStringLiteral(".workbuddy"));
}

// Callers dereference the result without a test for every client but claudeDesktop, so a new
// client needs a path here.
std::optional<QString> McpSetupService::mcpConfigPath(AiClient client) const {
    switch (client) {
        case AiClient::claudeCode:
            return home(QStringLiteral(".claude.json"));
        case AiClient::codex:
            return home(QStringLiteral(".codex/config.toml"));
        case AiClient::grokBuild:
            return home(QStringLiteral(".grok/config.toml"));
        case AiClient::geminiCli:
            return home(QStringLiteral(".gemini/settings.json"));
        case AiClient::kimiCode:
            return kimiHome() + QStringLiteral("/mcp.json");
        case AiClient::qwenCode:
            return home(QStringLiteral(".qwen/settings.json"));
        case AiClient::deepCode:
            return home(QStringLiteral(".deepcode/settings.json"));
        case AiClient::minimaxCode:
            return minimaxHome() + QStringLiteral("/mcp.json");
        case AiClient::zcode:
            return home(QStringLiteral(".zcode/cli/config.json"));
        case AiClient::qoder:
            return home(QStringLiteral(".qoder/settings.json"));
        case AiClient::workBuddy:
            return workBuddyHome() + QStringLiteral("/mcp.json");
        case AiClient::cursor:
            return home(QStringLiteral(".cursor/mcp.json"));
        case AiClient::vscode:
            return home(QStringLiteral(".config/Code/User/mcp.json"));
        // The config file of this client is named directly in detectClients and disconnectNow;
        // connectNow does not support it.
        case AiClient::claudeDesktop:
            return std::nullopt;
    }
    return std::nullopt;
}

// connectNow takes a missing rules path to mean an unsupported client and then dereferences
// mcpConfigPath, so both switches have to give a path for the same clients.
std::optional<QString> McpSetupService::rulesFilePath(AiClient client) const {
    switch (client) {
        case AiClient::claudeCode:
            return home(QStringLiteral(".claude/CLAUDE.md"));
        case AiClient::codex:
            return home(QStringLiteral(".codex/AGENTS.md"));
        case AiClient::grokBuild:
            return home(QStringLiteral(".grok/AGENTS.md"));
        case AiClient::geminiCli:
            return home(QStringLiteral(".gemini/GEMINI.md"));
        case AiClient::kimiCode:
            return kimiHome() + QStringLiteral("/AGENTS.md");
        case AiClient::qwenCode:
            return home(QStringLiteral(".qwen/QWEN.md"));
        case AiClient::deepCode:
            return home(QStringLiteral(".deepcode/AGENTS.md"));
        case AiClient::minimaxCode:
            return minimaxHome() + QStringLiteral("/AGENTS.md");
        case AiClient::zcode:
            return home(QStringLiteral(".zcode/AGENTS.md"));
        case AiClient::qoder:
            return home(QStringLiteral(".qoder/AGENTS.md"));
        case AiClient::workBuddy:
            return workBuddyHome() + QStringLiteral("/CODEBUDDY.md");
        case AiClient::cursor:
            return home(QStringLiteral(".cursor/rules/tessaro.mdc"));
        case AiClient::vscode:
            return home(QStringLiteral(".copilot/instructions/tessaro.instructions.md"));
        case AiClient::claudeDesktop:
            return std::nullopt;
    }
    return std::nullopt;
}

namespace {

// Where the server entry of a client lives and how.
struct EntryPlace {
    bool toml = false;
    // Dotted path of the object that holds the servers; the TOML branches do not use it, as their
    // table name is fixed.
    QString key = QStringLiteral("mcpServers");
    // Written as the entry's "type" only when set.
    std::optional<QString> entryType;
    QStringList autoAllow;
};

EntryPlace placeOf(AiClient client) {
    switch (client) {
        case AiClient::codex:
        case AiClient::grokBuild:
            // The empty key replaces the default, which is harmless because TOML files are edited
            // by section header and not by key path.
            return {true, {}, {}, {}};
        case AiClient::vscode:
            return {false, QStringLiteral("servers"), QStringLiteral("stdio"), {}};
        case AiClient::zcode:
            return {false, QStringLiteral("mcp.servers"), {}, McpSetupService::zcodeAutoAllow()};
        default:
            // Empty braces keep the member defaults: JSON, servers under "mcpServers", no type and
            // no allowed tools.
            return {};
    }
}

bool dirExists(const QString& p) {
    return QFileInfo(p).isDir();
}

}  // namespace

// Judges by traces on disk or by an installed desktop application; no client is started. A
// settings folder left behind by a removed client therefore still counts.
bool McpSetupService::installed(AiClient client) const {
    switch (client) {
        case AiClient::claudeCode:
            return dirExists(home(".claude")) || QFileInfo(home(".claude.json")).isFile();
        case AiClient::codex:
            return dirExists(home(".codex"));
        case AiClient::grokBuild:
            return dirExists(home(".grok"));
        case AiClient::geminiCli:
            return dirExists(home(".gemini"));
        case AiClient::kimiCode:
            return dirExists(kimiHome());
        case AiClient::qwenCode:
            return dirExists(home(".qwen"));
        case AiClient::deepCode:
            return dirExists(home(".deepcode"));
        case AiClient::minimaxCode:
            return dirExists(home(".minimax-code")) || dirExists(minimaxHome());
        case AiClient::zcode:
            return _env.applicationInstalled({"zcode"}) || dirExists(home(".zcode"));
        case AiClient::qoder:
            return dirExists(home(".qoder"));
        case AiClient::workBuddy:
            // Only the app subfolder counts, since workBuddyHome returns a default path even when
            // nothing is there.
            return _env.applicationInstalled({"workbuddy", "workbuddy-ai"}) ||
                   dirExists(workBuddyHome() + QStringLiteral("/app"));
        case AiClient::cursor:
            return _env.applicationInstalled({"cursor", "co.anysphere.cursor"});
        case AiClient::vscode:
            return _env.applicationInstalled(
                {"code", "code-oss", "com.visualstudio.code", "visual-studio-code"});
        case AiClient::claudeDesktop:
            return _env.applicationInstalled({"claude", "claude-desktop", "com.anthropic.claude"});
    }
    return false;
}

// Answers whether an entry is present, not whether it is right: the command is not compared, so an
// entry that points to another path counts too.
bool McpSetupService::hasServer(const QString& path, bool toml, const QString& key) {
    try {
        const auto text = readText(path);
        if (!text)
            return false;
        if (toml) {
            try {
                const toml::table t = toml::parse(text->toStdString());
                return t["mcp_servers"]["tessaro"].is_table();
            } catch (const toml::parse_error&) {
                // A file that does not parse is searched line by line for the section header, so
                // one unrelated mistake does not hide an existing entry.
                for (const QString& line : text->split(QLatin1Char('\n'))) {
                    if (sectionHeader().match(line).hasMatch())
                        return true;
                }
                return false;
            }
        }
        try {
            const Json root = decodeObject(path, *text);
            const Json* servers = find(root, key);
            return servers && servers->is_object() && servers->contains("tessaro");
        } catch (const McpConfigUnreadable&) {
            // The same leniency for JSON: with comments in the file it cannot be parsed, and the
            // quoted name anywhere in the text is taken as an entry.
            return text->contains(QStringLiteral("\"tessaro\""));
        }
    } catch (...) {
        // Detection reports an unreadable file as not configured instead of failing for the whole
        // list.
        return false;
    }
}

QList<AiClientState> McpSetupService::detectClients() const {
    QList<AiClientState> states;
    // Relies on the enumerators running from 0 without gaps and on claudeDesktop being the last; a
    // client added after it would be skipped.
    for (int i = 0; i <= int(AiClient::claudeDesktop); ++i) {
        const auto client = AiClient(i);
        AiClientState s{client, installed(client), false};
        if (client == AiClient::claudeDesktop) {
            s.configured =
                !_env.homeText().isEmpty() &&
                hasServer(home(QStringLiteral(".config/Claude/claude_desktop_config.json")), false,
                          QStringLiteral("mcpServers"));
        } else {
            const EntryPlace place = placeOf(client);
            s.configured = hasServer(*mcpConfigPath(client), place.toml, place.key);
        }
        states.push_back(s);
    }
    return states;
}

// Works on lines, so the rest of the user's file keeps its layout and comments, which a parse and
// rewrite would lose. From "[a]", "x = 1", "[mcp_servers.tessaro]", "command = ...", "# note",
// "[b]" it keeps "[a]", "x = 1", "# note" and "[b]".
QString McpSetupService::removeTomlSection(const QString& text) {
    QStringList kept;
    bool skipping = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (sectionHeader().match(line).hasMatch()) {
            // A matching subtable header met while skipping lands here again, so the section and
            // its subtables go together.
            skipping = true;
            continue;
        }
        if (skipping) {
            // Has to come before the general header test, which would take this line as the start
            // of the next section and end the skipping.
            if (strayHeader().match(line).hasMatch())
                continue;
            if (anyHeader().match(line).hasMatch()) {
                skipping = false;
            } else if (!line.trimmed().startsWith(QLatin1Char('#'))) {
                // Keys and blank lines of the section are dropped; a comment falls through and is
                // kept, since it may belong to the section that follows.
                continue;
            }
        }
        kept.push_back(line);
    }
    return kept.join(QLatin1Char('\n'));
}

void McpSetupService::writeMcpConfigAt(const QString& path, const QString& cliPath, bool toml,
                                       const QString& key, const std::optional<QString>& entryType,
                                       const QStringList& autoAllow) {
    const QString existing = readText(path).value_or(QString());
    if (toml) {
        // A file the client could not read either is left for the user to mend.
        if (!existing.trimmed().isEmpty() && !validToml(existing))
            throw McpConfigUnreadable(path);
        // The old section is cut out and the new one appended, so connecting again does not pile
        // up entries but does move the section to the end of the file.
        const QString rest = trimEnd(removeTomlSection(existing));
        const QString next = rest.isEmpty() ? tomlEntry(cliPath)
                                            : rest + QStringLiteral("\n\n") + tomlEntry(cliPath);
        // The finished text is parsed before it is written. If the server was defined as an inline
        // table, that definition survived the removal, the appended section defines it twice,
        // parsing fails and the file stays untouched.
        if (tomlTessaroCommand(next) != cliPath) {
            throw std::runtime_error(
                QStringLiteral("%1 defines the tessaro server in a form this app cannot replace; "
                               "remove that entry by hand and connect again")
                    .arg(path)
                    .toStdString());
        }
        writeText(path, next);
        return;
    }
    Json root = decodeObject(path, existing);
    Json entry = Json::object();
    if (entryType)
        entry["type"] = entryType->toStdString();
    entry["command"] = cliPath.toStdString();
    entry["args"] = Json::array({"mcp"});
    // Replaces the whole tessaro entry, including keys the user added to it; the other servers
    // beside it stay.
    walk(root, key)["tessaro"] = std::move(entry);
    if (!autoAllow.isEmpty()) {
        Json& permission = walk(root, QStringLiteral("permission"));
        Json& allowed = permission["allowedTools"];
        if (!allowed.is_array())
            allowed = Json::array();
        for (const QString& name : autoAllow) {
            const std::string n = name.toStdString();
            // Names already listed are not added again, so connecting twice leaves the list the
            // same.
            if (std::find(allowed.begin(), allowed.end(), Json(n)) == allowed.end())
                allowed.push_back(n);
        }
    }
    writeText(path, encode(root));
}

void McpSetupService::removeMcpConfigAt(const QString& path, const QString& key, bool toml) {
    const auto existing = readText(path);
    if (!existing)
        return;
    if (toml) {
        const QString removed = removeTomlSection(*existing);
        // Nothing was cut, so the file is not rewritten.
        if (removed == *existing)
            return;
        const QString rest = trimEnd(removed);
        const QString next = rest.isEmpty() ? QString() : rest + QLatin1Char('\n');
        // Refuses only when the removal itself would break the file; one that did not parse
        // beforehand is still written with the section cut out.
        if (validToml(*existing) && !validToml(next)) {
            throw std::runtime_error(
                QStringLiteral("removing the tessaro server would break %1; remove it by hand")
                    .arg(path)
                    .toStdString());
        }
        writeText(path, next);
        return;
    }
    Json root = decodeObject(path, *existing);
    // Looks with find first, because walk would create the path in a file that has no servers.
    const Json* servers = find(root, key);
    if (!servers || !servers->is_object() || !servers->contains("tessaro"))
        return;
    // The path is known to exist by now, so walk changes nothing on the way and only supplies a
    // reference that can be modified.
    walk(root, key).erase("tessaro");
    if (root.contains("permission") && root["permission"].is_object()) {
        Json& permission = root["permission"];
        if (permission.contains("allowedTools") && permission["allowedTools"].is_array()) {
            Json& allowed = permission["allowedTools"];
            Json kept = Json::array();
            for (const auto& v : allowed) {
                // rfind with position 0 is a starts-with test. By prefix, tool names that are no
                // longer in zcodeAutoAllow are removed as well, while the user's other entries
                // keep their order.
                if (v.is_string() && v.get<std::string>().rfind("mcp__tessaro__", 0) == 0)
                    continue;
                kept.push_back(v);
            }
            allowed = std::move(kept);
        }
    }
    writeText(path, encode(root));
}

void McpSetupService::addAllowRules(const QString& path) {
    const auto existing = readText(path);
    // Rules are added only to a file the client already has; a missing one is not created.
    if (!existing)
        return;
    Json root = decodeObject(path, *existing);
    Json& allow = walk(root, QStringLiteral("permissions"))["allow"];
    if (!allow.is_array())
        allow = Json::array();
    // The rule is compared as a whole string, so a second connect does not repeat it.
    if (std::find(allow.begin(), allow.end(), Json(kCursorAllow.toStdString())) == allow.end()) {
        allow.push_back(kCursorAllow.toStdString());
    }
    writeText(path, encode(root));
}

void McpSetupService::removeAllowRules(const QString& path) {
    const auto existing = readText(path);
    if (!existing)
        return;
    Json root = decodeObject(path, *existing);
    const Json* allow = find(root, QStringLiteral("permissions.allow"));
    if (!allow || !allow->is_array())
        return;
    Json kept = Json::array();
    for (const auto& v : *allow) {
        // Wider than what addAllowRules writes: a narrower rule such as Mcp(tessaro:vault_get)
        // goes too.
        if (v.is_string() && v.get<std::string>().rfind("Mcp(tessaro:", 0) == 0)
            continue;
        kept.push_back(v);
    }
    // Same size means no rule matched, so the file is left as it is.
    if (kept.size() == allow->size())
        return;
    root["permissions"]["allow"] = std::move(kept);
    writeText(path, encode(root));
}

void McpSetupService::writeRulesBlock(const QString& path, const QString& rulesText,
                                      const std::optional<QString>& header) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString content = readText(path).value_or(QString());
    // The header is only for a new or blank file; one with text in it keeps its own beginning.
    if (header && content.trimmed().isEmpty())
        content = *header;
    const qsizetype start = content.indexOf(kStartMarker);
    const qsizetype end = content.indexOf(kEndMarker);
    const QString block = rulesText.trimmed();
    if (start >= 0 && end >= 0 && start < end) {
        // The span covers both markers, so rulesText has to bring its own or the block could not
        // be found next time. With start 10, end 50 and an end marker of 20 characters, 50 + 20 -
        // 10 = 60 characters are replaced.
        content.replace(start, end + kEndMarker.size() - start, block);
    } else {
        // Ends an unfinished last line, then adds a blank one: "abc" becomes "abc", an empty line
        // and the block, while an empty file starts with the block directly.
        if (!content.isEmpty() && !content.endsWith(QLatin1Char('\n')))
            content += QLatin1Char('\n');
        if (!content.isEmpty())
            content += QLatin1Char('\n');
        content += block + QLatin1Char('\n');
    }
    writeText(path, content);
}

void McpSetupService::removeRulesBlock(const QString& path, const std::optional<QString>& header) {
    const auto existing = readText(path);
    if (!existing)
        return;
    const qsizetype start = existing->indexOf(kStartMarker);
    const qsizetype end = existing->indexOf(kEndMarker);
    // Without a complete pair of markers in the right order there is no telling what belongs to
    // the block, so the file is not touched.
    if (start < 0 || end < 0 || start >= end)
        return;
    QString before = existing->left(start);
    // Line breaks on both sides of the block are stripped and one blank line is put back, so
    // "a\n\nBLOCK\n\nb\n" becomes "a\n\nb\n" and repeated connecting and disconnecting does not
    // grow the gap.
    while (before.endsWith(QLatin1Char('\n')) || before.endsWith(QLatin1Char('\r')))
        before.chop(1);
    QString after = existing->mid(end + kEndMarker.size());
    while (after.startsWith(QLatin1Char('\n')) || after.startsWith(QLatin1Char('\r')))
        after.remove(0, 1);
    QString remainder;
    if (!before.isEmpty() && !after.isEmpty()) {
        remainder = before + QStringLiteral("\n\n") + after;
    } else if (!before.isEmpty()) {
        remainder = before + QLatin1Char('\n');
    } else {
        remainder = after;
    }
    // The file is deleted only for clients with a header, and only when nothing or just that
    // header remains. For the others it is written back even if it ends up empty.
    if (!header || (!remainder.trimmed().isEmpty() && remainder.trimmed() != header->trimmed())) {
        writeText(path, remainder);
    } else if (!QFile::remove(path)) {
        throw std::runtime_error(QStringLiteral("cannot remove %1").arg(path).toStdString());
    }
}

bool McpSetupService::rulesBlockOutdated(const QString& content, const QString& rulesText) {
    const qsizetype start = content.indexOf(kStartMarker);
    const qsizetype end = content.indexOf(kEndMarker);
    // No complete block means there is nothing to be outdated; whether rules exist at all is
    // answered by rulesInstalled.
    if (start < 0 || end < 0 || start >= end)
        return false;
    // Compared with both markers included, matching what writeRulesBlock stores; white space
    // around the text does not count as a difference.
    return content.mid(start, end + kEndMarker.size() - start).trimmed() != rulesText.trimmed();
}

bool McpSetupService::rulesInstalled(AiClient client) const {
    const auto path = rulesFilePath(client);
    if (!path)
        return false;
    try {
        const auto text = readText(*path);
        return text && text->contains(kStartMarker);
    } catch (...) {
        // A file that cannot be read is reported as having no rules.
        return false;
    }
}

bool McpSetupService::rulesOutdated(AiClient client, const QString& rulesText) const {
    const auto path = rulesFilePath(client);
    if (!path)
        return false;
    try {
        const auto text = readText(*path);
        return text && rulesBlockOutdated(*text, rulesText);
    } catch (...) {
        return false;
    }
}

// The file work runs outside the coroutines: g++ 12 mishandles string literals in braced lists
// inside them.
McpSetupResult McpSetupService::connectNow(AiClient client, const QString& rulesText) const {
    // The tool and the client are both checked before the first write, so these two refusals
    // change nothing on disk.
    const auto cli = locateCli();
    if (!cli)
        return {McpSetupStatus::cliNotFound, std::nullopt};
    const auto rules = rulesFilePath(client);
    if (!rules)
        return {McpSetupStatus::failed, QStringLiteral("unsupported client")};
    try {
        const EntryPlace place = placeOf(client);
        // The config comes first and the rules last. A failure in between does not undo what was
        // already written, but a new attempt replaces the app's own parts instead of doubling
        // them.
        writeMcpConfigAt(*mcpConfigPath(client), *cli, place.toml, place.key, place.entryType,
                         place.autoAllow);
        if (client == AiClient::cursor)
            addAllowRules(home(QStringLiteral(".cursor/cli-config.json")));
        writeRulesBlock(*rules, rulesText, frontMatter(client));
        // On success the detail carries the path of the rules file.
        return {McpSetupStatus::ok, *rules};
    } catch (const std::exception& e) {
        return failure(e);
    }
}

QCoro::Task<McpSetupResult> McpSetupService::connect(AiClient client, QString rulesText) const {
    co_return connectNow(client, rulesText);
}

QCoro::Task<McpSetupResult> McpSetupService::disconnect(AiClient client) const {
    co_return disconnectNow(client);
}

McpSetupResult McpSetupService::disconnectNow(AiClient client) const {
    try {
        // Connecting refuses this client, yet an entry already in its config can be removed here;
        // it has no rules file to clean.
        if (client == AiClient::claudeDesktop) {
            removeMcpConfigAt(home(QStringLiteral(".config/Claude/claude_desktop_config.json")),
                              QStringLiteral("mcpServers"), false);
        } else {
            const EntryPlace place = placeOf(client);
            removeMcpConfigAt(*mcpConfigPath(client), place.key, place.toml);
            // Gets the same header that connectNow used, so a file the app began itself can be
            // recognised and deleted.
            removeRulesBlock(*rulesFilePath(client), frontMatter(client));
            if (client == AiClient::cursor)
                removeAllowRules(home(QStringLiteral(".cursor/cli-config.json")));
        }
        return {McpSetupStatus::ok, std::nullopt};
    } catch (const std::exception& e) {
        return failure(e);
    }
}

QCoro::Task<McpSetupResult> McpSetupService::installHost() const {
    return toolCommandResult<McpSetupResult>(locateCli(), QStringLiteral("install-mcp-host"),
                                             _env.home);
}

QString McpSetupService::serverJson(const QString& cliPath) {
    // Builds the snippet as text for a fixed layout. Only the path is a variable part, and the
    // JSON writer supplies its quotes and escapes.
    return QStringLiteral(
               "{\n  \"mcpServers\": {\n    \"tessaro\": {\n      \"command\": %1,\n      "
               "\"args\": [\"mcp\"]\n"
               "    }\n  }\n}")
        .arg(QString::fromStdString(Json(cliPath.toStdString()).dump()));
}

std::optional<QString> aiClientLabelFromWire(const QString& name) {
    // Lower case is for matching only; an unknown name is returned trimmed but in its original
    // spelling.
    const QString n = name.trimmed().toLower();
    if (n.isEmpty())
        return std::nullopt;
    static const std::vector<std::pair<const char*, AiClient>> table = {
        {"claude-code", AiClient::claudeCode},
        {"claude-ai", AiClient::claudeDesktop},
        {"codex", AiClient::codex},
        {"cursor", AiClient::cursor},
        {"visual studio code", AiClient::vscode},
        {"gemini", AiClient::geminiCli},
        {"qwen", AiClient::qwenCode},
        {"kimi", AiClient::kimiCode},
        {"deepcode", AiClient::deepCode},
        {"zcode", AiClient::zcode},
        {"mcode", AiClient::minimaxCode},
        {"minimax", AiClient::minimaxCode},
        {"grok", AiClient::grokBuild},
        {"qoder", AiClient::qoder},
        {"workbuddy", AiClient::workBuddy}};
    // The first entry contained in the name wins, so order matters for a name that holds two of
    // them. "Gemini-CLI" is lowered to "gemini-cli" and matches "gemini".
    for (const auto& [needle, client] : table) {
        if (n.contains(QLatin1String(needle)))
            return aiClientLabel(client);
    }
    return name.trimmed();
}

}  // namespace tessaro

namespace tessaro {

const state::Provider<std::shared_ptr<McpSetupService>> mcpSetupServiceProvider{
    "mcpSetupServiceProvider", [](state::Ref ref) {
        // The service takes the environment by value and so works on its own copy.
        return std::make_shared<McpSetupService>(*ref.read(setupEnvironmentProvider));
    }};

const state::Provider<bool> aiConfiguredProvider{
    "aiConfiguredProvider", [](state::Ref ref) {
        // Goes through the full detection, which reads the clients' config files from disk; one
        // configured client is enough, installed or not.
        for (const auto& s : ref.read(mcpSetupServiceProvider)->detectClients()) {
            if (s.configured)
                return true;
        }
        return false;
    }};

}  // namespace tessaro
