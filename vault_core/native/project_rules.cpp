/*
 * Checks and applies changes to a project's variables in memory. `checkVariableName` refuses
 * malformed names and, for AI callers, those that `changesWhatRuns` recognises. `putVariable`
 * finds or adds the variable and leaves the value to `setValue`, where a value without a stage is
 * the one shared by all stages. The other functions warn about stage words in names, build
 * addresses, choose a default field and check URL schemes. Nothing is saved here: changes stay in
 * the objects passed in.
 */
#include "vault_core/native/project_rules.h"

#include <set>
#include "base/ascii.h"
#include "vault_core/common/core_error.h"

namespace core::native::item_layer {

// Variable names that change which code a program runs: an AI client may
// not set them, or a project's next `tessaro run` would run what it chose.
bool changesWhatRuns(std::string_view key) {
    static const std::set<std::string, std::less<>> kNames = {"PATH",
                                                              "LD_PRELOAD",
                                                              "LD_LIBRARY_PATH",
                                                              "LD_AUDIT",
                                                              "NODE_OPTIONS",
                                                              "NODE_PATH",
                                                              "PYTHONPATH",
                                                              "PYTHONSTARTUP",
                                                              "PYTHONHOME",
                                                              "BASH_ENV",
                                                              "ENV",
                                                              "PERL5OPT",
                                                              "PERL5LIB",
                                                              "RUBYOPT",
                                                              "RUBYLIB",
                                                              "PROMPT_COMMAND",
                                                              "IFS",
                                                              "SHELLOPTS",
                                                              "GIT_SSH_COMMAND",
                                                              "GIT_EXEC_PATH",
                                                              "JAVA_TOOL_OPTIONS",
                                                              "_JAVA_OPTIONS",
                                                              "DOTNET_STARTUP_HOOKS",
                                                              "GCONV_PATH"};
    // Compared in upper case, so "Path" and "ld_preload" are caught as well. Only ASCII letters
    // are changed, whatever the locale.
    const std::string upper = [&] {
        std::string s(key);
        for (char& c : s)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return s;
    }();
    // The two prefixes cover the dynamic loader's variables as a family, so one that is not in the
    // list, such as LD_DEBUG, is refused too.
    return kNames.contains(upper) || upper.starts_with("DYLD_") || upper.starts_with("LD_");
}

void checkVariableName(const vault_access::Caller& caller, const std::string& key) {
    // An empty name is invalid, and testing it first keeps `key[0]` from being read on an empty
    // string.
    bool valid = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
    for (const char c : key) {
        valid = valid && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '_');
    }
    if (!valid) {
        throw CoreError::invalidInput(
            "variable names are letters, digits and _ (not first a digit): \"" + key + "\"");
    }
    // Only AI callers meet this rule; a person at a terminal may set PATH.
    if (caller.kind == vault_access::CallerKind::ai && changesWhatRuns(key)) {
        throw CoreError::invalidInput("an AI client may not set " + key +
                                      ": it changes which code programs run; set it in Tessaro "
                                      "yourself if the project needs it");
    }
}

// A shared value whose name looks like it belongs to one stage.
std::optional<std::string> sharedStageWarning(const items::ItemBodyDto_Project& p,
                                              const std::string& key) {
    std::set<std::string> words = {"PROD",        "PRODUCTION", "STAGING", "STG", "DEV",
                                   "DEVELOPMENT", "TEST",       "QA",      "UAT", "LOCAL"};
    // The project's own stage names count as well, in upper case like the fixed words.
    for (const auto& e : p.environments) {
        std::string upper = e.name;
        for (char& c : upper)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        words.insert(upper);
    }
    size_t start = 0;
    // Splits the name at underscores and compares whole words: DB_STAGING_URL gives DB, STAGING
    // and URL and matches on STAGING, while LATEST does not match TEST.
    while (start <= key.size()) {
        size_t end = key.find('_', start);
        if (end == std::string::npos)
            end = key.size();
        std::string word = key.substr(start, end - start);
        for (char& c : word)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        // Empty words come from a leading, trailing or doubled underscore and are skipped. The
        // first match ends the search, so a name yields at most one warning.
        if (!word.empty() && words.contains(word)) {
            std::string hint = "变量名 " + key;
            hint += " 看着属于某个环境(";
            hint += word;
            hint += "),这次落在了所有环境共用(*);只给一个环境用就传 stage";
            return hint;
        }
        // After the last word `end` is the key's size, so `start` passes it and the loop ends.
        start = end + 1;
    }
    return std::nullopt;
}

void setValue(projects::ProjectVariableDto& var, const std::optional<std::string>& stage,
              std::string value) {
    for (auto& v : var.values) {
        // No stage asked for matches only the shared value, and a named stage only a value with
        // that stage, so setting one never overwrites the other.
        const bool same =
            stage ? (v.stage && base::equalsIgnoringAsciiCase(*v.stage, *stage)) : !v.stage;
        if (same) {
            // The stored spelling of the stage is kept: setting "PROD" on a value stored for
            // "prod" leaves "prod". The two fields after the value are cleared, so nothing kept
            // with the old value stays beside the new one.
            v = {v.stage, std::move(value), std::nullopt, std::nullopt};
            return;
        }
    }
    var.values.push_back({stage, std::move(value), std::nullopt, std::nullopt});
}

// Sets KEY in one stage (or shared); answers whether the variable is new.
bool putVariable(items::ItemBodyDto_Project& p, const std::string& key,
                 const std::optional<std::string>& stage, std::string value,
                 const std::optional<bool>& secret, const std::optional<std::string>& description) {
    for (auto& var : p.variables) {
        // Keys are compared exactly, so "Key" and "KEY" are two variables.
        if (var.key == key) {
            // For an existing variable an absent `secret` or `description` means leave it as it
            // is, while an empty description removes the stored one.
            if (secret)
                var.secret = *secret;
            if (description)
                var.description = description->empty() ? std::nullopt : description;
            setValue(var, stage, std::move(value));
            return false;
        }
    }
    projects::ProjectVariableDto var;
    var.key = key;
    // A new variable is secret unless the caller says otherwise, so leaving the flag out never
    // exposes a value.
    var.secret = secret.value_or(true);
    var.description = description && !description->empty() ? description : std::nullopt;
    setValue(var, stage, std::move(value));
    p.variables.push_back(std::move(var));
    return true;
}

std::string address(const std::string& project, const std::optional<std::string>& stage,
                    const std::string& key) {
    return project + "/" + stage.value_or("*") + "/" + key;
}

// The field a captured item's variable takes when none is named.
std::string defaultField(const items::ItemBodyDto& body) {
    switch (body.tag()) {
        case 6:
            return "token";
        case 7:
            return "connection_string";
        case 9:
            return "private_key";
        default:
            return "password";
    }
}

void checkBaseUrl(const std::optional<std::string>& url) {
    if (!url || url->empty())
        return;
    const auto scheme = url->find("://");
    if (scheme == std::string::npos)
        return;  // a bare host: opened as https
    const std::string s = base::lowerAscii(std::string_view(*url).substr(0, scheme));
    if (s != "http" && s != "https")
        throw CoreError::invalidInput("base_url must be an http or https address");
}

}  // namespace core::native::item_layer
