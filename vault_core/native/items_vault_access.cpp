#include "vault_core/native/items_vault_access.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "base/ascii.h"
#include "vault_core/common/core_error.h"
#include "vault_core/items/item_fields.h"
#include "vault_core/items/text_fold.h"
#include "vault_core/native/credential_match.h"
#include "vault_core/native/item_body_json.h"
#include "vault_core/native/native.h"
#include "vault_core/native/site_match.h"
#include "vault_core/native/ssh_keys.h"
#include "vault_core/totp/totp.h"

namespace core::native {
namespace {

using namespace ipc::kinds;
using items::VaultScope;
using json = nlohmann::json;

const RequestRefused kNotFound("not_found");
// The client name of command-line reads in the access log.
constexpr std::string_view kCommandLine = "tessaro";

// --- who sees what

enum class Reach { none, useOnly, read };

struct Visibility {
    bool ai = false;
    // Items linked to a stage of a project opened to AI: whether any such
    // project is readable (not use-only). Loaded when first needed.
    bool linksLoaded = false;
    std::unordered_map<std::string, bool> linked;

    Reach reach(const ffi::ItemSummary& s) const {
        if (s.deletedAt)
            return Reach::none;
        if (!ai)
            return Reach::read;
        if (s.aiReadable)
            return s.aiUseOnly ? Reach::useOnly : Reach::read;
        const auto it = linked.find(s.id);
        if (it == linked.end())
            return Reach::none;
        return it->second ? Reach::read : Reach::useOnly;
    }
    // AI clients change only what was opened to them directly.
    bool writable(const ffi::ItemSummary& s) const { return !s.deletedAt && (!ai || s.aiReadable); }
    // Not from inside a visit of the items (the scan takes their lock).
    void loadLinks(items::Items& items) {
        if (!ai || linksLoaded)
            return;
        linksLoaded = true;
        items.forEachItem(VaultScope::all(), [&](const items::ItemView& view) {
            const auto& s = view.summary;
            if (s.deletedAt || !s.aiReadable)
                return;
            const auto* project = view.body.as<ffi::ItemBodyDto_Project>();
            if (!project)
                return;
            for (const auto& env : project->environments) {
                for (const auto& link : env.links) {
                    bool& readable = linked[link.itemId];
                    readable = readable || !s.aiUseOnly;
                }
            }
        });
    }
};

Visibility visibilityOf(const Caller& caller, items::Items& items, bool withLinks = true) {
    Visibility v;
    v.ai = caller.kind == CallerKind::ai;
    if (withLinks)
        v.loadLinks(items);
    return v;
}

enum class Want { read, write, projectRead, projectWrite, login };

bool admits(const Visibility& vis, const ffi::ItemSummary& s, Want want) {
    if (s.deletedAt)
        return false;
    const bool project = s.kind == "project";
    switch (want) {
        case Want::read:
            return vis.reach(s) != Reach::none;
        case Want::write:
            return vis.writable(s);
        case Want::projectRead:
            return project && (!vis.ai || s.aiReadable);
        case Want::projectWrite:
            return project && vis.writable(s);
        case Want::login:
            return s.kind == "login" && vis.reach(s) != Reach::none;
    }
    return false;
}

struct Picked {
    ffi::ItemDetail item;
    Reach reach = Reach::none;
};

// One item by id, else by a title that names exactly one item.
Picked pick(items::Items& items, Visibility& vis, std::string_view selector, Want want,
            const std::function<bool(const ffi::ItemSummary&)>& extra = {}) {
    const auto ok = [&](const ffi::ItemSummary& s) {
        return admits(vis, s, want) && (!extra || extra(s));
    };
    // Only items that are not opened to AI themselves need the project links.
    const bool reachMatters = want == Want::read || want == Want::login;
    if (auto byId = items.findItem(std::string(selector))) {
        if (reachMatters && !byId->summary.aiReadable)
            vis.loadLinks(items);
        if (ok(byId->summary)) {
            const Reach reach = vis.reach(byId->summary);  // before the item moves
            return {std::move(*byId), reach};
        }
    }
    if (reachMatters)
        vis.loadLinks(items);
    auto selection = items.selectItem(selector, VaultScope::all(),
                                      [&](const items::ItemView& v) { return ok(v.summary); });
    switch (selection.outcome) {
        case items::Selection::Outcome::found: {
            const Reach reach = vis.reach(selection.item->summary);
            return {std::move(*selection.item), reach};
        }
        case items::Selection::Outcome::ambiguous:
            throw RequestRefused("ambiguous");
        case items::Selection::Outcome::notFound:
            break;
    }
    throw kNotFound;
}

// --- fields

std::optional<std::string> usernameOf(const ffi::ItemBodyDto& body) {
    return body.visit([](const auto& b) -> std::optional<std::string> {
        using T = std::decay_t<decltype(b)>;
        if constexpr (std::is_same_v<T, ffi::ItemBodyDto_EmailAccount>)
            return b.address;
        else if constexpr (std::is_same_v<T, ffi::ItemBodyDto_BankAccount>)
            return b.onlineUsername;
        else if constexpr (requires { b.username; })
            return b.username;
        else
            return std::nullopt;
    });
}

std::vector<std::string> urlsOf(const ffi::ItemBodyDto& body) {
    std::vector<std::string> out;
    if (const auto* login = body.as<ffi::ItemBodyDto_Login>()) {
        for (const auto& u : login->urls)
            out.push_back(u.url);
    }
    return out;
}

std::optional<std::string> totpSeedOf(const ffi::ItemDetail& d) {
    if (const auto* login = d.body.as<ffi::ItemBodyDto_Login>(); login && login->totp)
        return login->totp;
    for (const auto& c : d.customFields) {
        if (c.fieldType == "otp" && !c.value.empty())
            return c.value;
    }
    return std::nullopt;
}

std::string currentCode(const std::string& seed) {
    try {
        return totp::generateTotp(seed).code;
    } catch (const CoreError&) {
        throw CoreError::invalidInput(
            "the one-time-password seed of this item is not valid; fix it in Tessaro");
    }
}

struct FieldPick {
    std::string name;
    std::optional<std::string> value;
    bool secret = false;
};

std::vector<items::ItemField> fieldsOf(const ffi::ItemDetail& d) {
    return items::itemFields(d.summary.title, d.body, d.customFields);
}

// The named field; "totp" is the current one-time code.
FieldPick pickField(const ffi::ItemDetail& d, std::string_view name) {
    if (base::equalsIgnoringAsciiCase(name, "totp")) {
        const auto seed = totpSeedOf(d);
        FieldPick out{"totp", std::nullopt, true};
        if (seed && !seed->empty())
            out.value = currentCode(*seed);
        return out;
    }
    const auto fields = fieldsOf(d);
    if (auto f = items::findField(fields, name))
        return {f->name, f->value, f->secret};
    std::string names;
    for (const auto& f : fields)
        names += (names.empty() ? "" : ", ") + f.name;
    throw CoreError::invalidInput("this " + d.summary.kind + " item has no field \"" +
                                  std::string(name) + "\"; its fields: " + names);
}

ipc::CliItemSummary summaryOf(const ffi::ItemSummary& s, const ffi::ItemBodyDto& body) {
    return {s.id,         s.title,     s.kind, usernameOf(body),
            urlsOf(body), s.updatedAt, s.tags, s.aiReadable};
}

ipc::CliItemDetail detailOf(const ffi::ItemDetail& d, bool useOnly, bool mask) {
    ipc::CliItemDetail out;
    out.id = d.summary.id;
    out.title = d.summary.title;
    out.kind = d.summary.kind;
    out.username = usernameOf(d.body);
    const auto masked = [&](std::optional<std::string> v) -> std::optional<std::string> {
        if (mask && v && !v->empty())
            return std::string(kMask);
        return v;
    };
    const auto fields = fieldsOf(d);
    if (const auto f = items::findField(fields, "password"); f && !f->custom)
        out.password = masked(f->value);
    out.urls = urlsOf(d.body);
    if (const auto* login = d.body.as<ffi::ItemBodyDto_Login>())
        out.totp_seed = masked(login->totp);
    if (const auto f = items::findField(fields, "notes"); f && !f->custom)
        out.notes = f->secret ? masked(f->value) : f->value;
    out.body = json(bodyToJson(d.body, d.customFields, mask));
    out.tags = d.summary.tags;
    out.ai_readable = d.summary.aiReadable;
    out.ai_use_only = useOnly;
    return out;
}

// --- stages

struct Alias {
    std::string_view alias, stage;
};
constexpr Alias kStageAliases[] = {
    {"prod", "production"},   {"线上", "production"},  {"正式", "production"},
    {"stg", "staging"},       {"预发", "staging"},     {"灰度", "staging"},
    {"local", "development"}, {"本地", "development"},
};

std::optional<std::string_view> aliasTarget(std::string_view name) {
    for (const auto& a : kStageAliases) {
        if (base::equalsIgnoringAsciiCase(a.alias, name))
            return a.stage;
    }
    return std::nullopt;
}

ffi::ProjectEnvironmentDto* findEnv(ffi::ItemBodyDto_Project& p, std::string_view name) {
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& e : p.environments) {
            if (pass == 0 ? e.name == name : base::equalsIgnoringAsciiCase(e.name, name))
                return &e;
        }
    }
    if (const auto target = aliasTarget(name))
        return findEnv(p, *target);
    return nullptr;
}

std::string stageNames(const ffi::ItemBodyDto_Project& p) {
    std::string out;
    for (const auto& e : p.environments)
        out += (out.empty() ? "" : ", ") + e.name;
    return out.empty() ? "(none yet)" : out;
}

[[noreturn]] void noSuchStage(const ffi::ItemBodyDto_Project& p, std::string_view stage) {
    throw RequestRefused("not_found: no stage \"" + std::string(stage) +
                         "\" in this project; its stages: " + stageNames(p) +
                         " (create one with project_set_env)");
}

const ffi::ItemBodyDto_Project& projectOf(const ffi::ItemDetail& d) {
    const auto* p = d.body.as<ffi::ItemBodyDto_Project>();
    if (!p)
        throw CoreError::invalidInput("the item is not a project");
    return *p;
}

std::string canonicalStage(ffi::ItemBodyDto_Project& p, std::string_view stage) {
    auto* env = findEnv(p, stage);
    if (!env)
        noSuchStage(p, stage);
    return env->name;
}

bool hasValueIn(const ffi::ProjectVariableDto& v, const std::string& stage) {
    for (const auto& value : v.values) {
        if (!value.stage || base::equalsIgnoringAsciiCase(*value.stage, stage))
            return true;
    }
    return false;
}

// --- writes

ffi::ItemInput inputOf(const ffi::ItemDetail& d) {
    ffi::ItemInput in;
    in.title = d.summary.title;
    in.subtitle = d.summary.subtitle;
    in.favorite = d.summary.favorite;
    in.tags = d.summary.tags;
    in.body = d.body;
    in.customFields = d.customFields;
    return in;
}

// Applies `edit` to the item's content and stores it; a write that raced
// another one is tried again on the new version.
template <class F>
ffi::ItemSummary rewrite(items::Items& items, ffi::ItemDetail d, F&& edit) {
    for (int attempt = 0;; ++attempt) {
        ffi::ItemInput in = inputOf(d);
        edit(in);
        try {
            return items.updateItem(d.summary.id, d.summary.version, in, d.summary.vaultId);
        } catch (const CoreError& e) {
            if (e.kind() != CoreError::Kind::versionConflict || attempt >= 4)
                throw;
        }
        auto again = items.findItem(d.summary.id);
        if (!again || again->summary.deletedAt)
            throw kNotFound;
        d = std::move(*again);
    }
}

ffi::ItemBodyDto_Project& projectIn(ffi::ItemInput& in) {
    auto* p = const_cast<ffi::ItemBodyDto_Project*>(in.body.as<ffi::ItemBodyDto_Project>());
    if (!p)
        throw CoreError::invalidInput("the item is not a project");
    return *p;
}

std::vector<std::string> cleanTags(const std::optional<std::vector<std::string>>& tags) {
    std::vector<std::string> out;
    for (const auto& t : tags.value_or(std::vector<std::string>{})) {
        const size_t first = t.find_first_not_of(" \t\r\n");
        if (first == std::string::npos)
            continue;
        std::string tag = t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1);
        if (std::find(out.begin(), out.end(), tag) == out.end())
            out.push_back(std::move(tag));
    }
    return out;
}

bool addTags(std::vector<std::string>& to, const std::vector<std::string>& tags) {
    bool changed = false;
    for (const auto& t : tags) {
        if (std::find(to.begin(), to.end(), t) == to.end()) {
            to.push_back(t);
            changed = true;
        }
    }
    return changed;
}

ParsedBody parseBodyJson(const std::string& text) {
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded())
        throw CoreError::invalidInput("body_json is not valid JSON text");
    ParsedBody parsed = bodyFromJson(doc);
    if (auto* key = const_cast<ffi::ItemBodyDto_SshKey*>(parsed.body.as<ffi::ItemBodyDto_SshKey>()))
        completeSshKey(*key);
    return parsed;
}

// A value sent back as the mask keeps the stored value: a client that read a
// masked body and changed another field must not overwrite the secret.
void keepMaskedValues(ffi::ItemBodyDto& fresh, const ffi::ItemBodyDto& old) {
    if (fresh.tag() != old.tag())
        return;
    const json stored = bodyToJson(old, {}, false);
    json sent = bodyToJson(fresh, {}, false);
    bool changed = false;
    for (auto& [name, value] : sent.items()) {
        if (value.is_string() && value.get<std::string>() == kMask && stored.contains(name)) {
            value = stored[name];
            changed = true;
        }
    }
    if (changed)
        fresh = bodyFromJson(sent).body;
}

std::vector<ffi::CustomFieldDto> mergedExtras(const std::vector<ffi::CustomFieldDto>& extras,
                                              const std::vector<ffi::CustomFieldDto>& old) {
    std::vector<ffi::CustomFieldDto> out;
    for (auto c : extras) {
        for (const auto& o : old) {
            if (o.key == c.key) {
                c.fieldType = o.fieldType;
                if (c.value == kMask)
                    c.value = o.value;
                break;
            }
        }
        c.position = static_cast<uint32_t>(out.size());
        out.push_back(std::move(c));
    }
    return out;
}

// A login body from the separate members of a create.
ffi::ItemBodyDto loginFrom(const CliCreate& r) {
    const auto opt = [](const std::optional<std::string>& s) {
        return s && !s->empty() ? s : std::nullopt;
    };
    ffi::ItemBodyDto_Login login;
    login.username = opt(r.username);
    login.password = opt(r.password);
    if (const auto url = opt(r.url))
        login.urls.push_back({*url, ffi::UrlMatchModeDto::baseDomain});
    login.totp = opt(r.totp);
    login.notes = opt(r.notes);
    if (login.totp)
        (void)currentCode(*login.totp);
    return ffi::ItemBodyDto::login(std::move(login));
}

struct Duplicates {
    std::optional<ffi::ItemDetail> same;
    std::vector<ffi::ItemSummary> near;
};

Duplicates findDuplicates(items::Items& items, const Visibility& vis,
                          const ffi::ItemBodyDto& body) {
    Duplicates out;
    const auto mine = credentialOf(body);
    if (!mine)
        return out;
    std::optional<std::string> sameId;
    items.forEachItem(VaultScope::all(), [&](const items::ItemView& v) {
        if (!vis.writable(v.summary))
            return;
        const auto theirs = credentialOf(v.body);
        if (!theirs)
            return;
        switch (compareCredentials(*mine, *theirs)) {
            case Likeness::same:
                if (!sameId)
                    sameId = v.summary.id;
                break;
            case Likeness::near:
                out.near.push_back(v.summary);
                break;
            case Likeness::different:
                break;
        }
    });
    if (sameId)
        out.same = items.findItem(*sameId);
    return out;
}

std::optional<std::string> nearWarning(const std::vector<ffi::ItemSummary>& near) {
    if (near.empty())
        return std::nullopt;
    std::string list;
    for (const auto& s : near)
        list += (list.empty() ? "" : "、") + ("「" + s.title + "」(" + s.id + ")");
    return "库里有近似条目 " + list +
           ":只差 host 或 key_id,照建了新条目 —— 多半是迁移或漏填,该改原条目";
}

std::string linkedWarning(const ffi::ItemSummary& s) {
    return "库里已有同一份凭据「" + s.title + "」(" + s.id +
           "),没有新建,已把它挂过来并补上这次的标签";
}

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
    const std::string upper = [&] {
        std::string s(key);
        for (char& c : s)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        return s;
    }();
    return kNames.contains(upper) || upper.starts_with("DYLD_") || upper.starts_with("LD_");
}

void checkVariableName(const Caller& caller, const std::string& key) {
    bool valid = !key.empty() && !(key[0] >= '0' && key[0] <= '9');
    for (const char c : key) {
        valid = valid && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                          (c >= '0' && c <= '9') || c == '_');
    }
    if (!valid) {
        throw CoreError::invalidInput(
            "variable names are letters, digits and _ (not first a digit): \"" + key + "\"");
    }
    if (caller.kind == CallerKind::ai && changesWhatRuns(key)) {
        throw CoreError::invalidInput("an AI client may not set " + key +
                                      ": it changes which code programs run; set it in Tessaro "
                                      "yourself if the project needs it");
    }
}

// An AI client points a project only at items it may reach, and at a
// use-only item only from a use-only project: a link or a reference from a
// readable project would open the item's secrets to AI.
void checkProjectMayPointAt(const ffi::ItemSummary& item, Reach reach, bool projectUseOnly) {
    if (reach == Reach::useOnly && !projectUseOnly) {
        throw RequestRefused("use_only: " + item.title +
                             " is use-only; only a use-only project may point at it");
    }
}

// The same for an item named by id in a project body.
void checkAiReach(items::Items& items, Visibility& vis, const std::string& itemId,
                  bool projectUseOnly) {
    if (!vis.ai)
        return;
    auto found = items.findItem(itemId);
    if (!found)
        throw kNotFound;
    vis.loadLinks(items);
    const Reach reach = vis.reach(found->summary);
    if (reach == Reach::none)
        throw kNotFound;
    checkProjectMayPointAt(found->summary, reach, projectUseOnly);
}

// A project body an AI client sent whole: what it adds is held to the same
// rules as the single project writes. Links, references and variables that
// the stored body already has stay as they are.
void checkAiProjectBody(const Caller& caller, items::Items& items, Visibility& vis,
                        const ffi::ItemBodyDto& fresh, const ffi::ItemBodyDto* stored,
                        bool projectUseOnly) {
    const auto* p = fresh.as<ffi::ItemBodyDto_Project>();
    if (caller.kind != CallerKind::ai || !p)
        return;
    const auto* old = stored ? stored->as<ffi::ItemBodyDto_Project>() : nullptr;
    std::set<std::string> known;
    std::map<std::string, const ffi::ProjectVariableDto*> oldVars;
    if (old) {
        for (const auto& env : old->environments) {
            for (const auto& link : env.links)
                known.insert(link.itemId);
        }
        for (const auto& var : old->variables) {
            oldVars[var.key] = &var;
            for (const auto& value : var.values) {
                if (value.refItemId)
                    known.insert(*value.refItemId);
            }
        }
    }
    for (const auto& env : p->environments) {
        for (const auto& link : env.links) {
            if (!known.contains(link.itemId))
                checkAiReach(items, vis, link.itemId, projectUseOnly);
        }
    }
    for (const auto& var : p->variables) {
        const auto before = oldVars.find(var.key);
        if (before == oldVars.end() || !(before->second->values == var.values))
            checkVariableName(caller, var.key);
        for (const auto& value : var.values) {
            if (value.refItemId && !known.contains(*value.refItemId))
                checkAiReach(items, vis, *value.refItemId, projectUseOnly);
        }
    }
}

// A shared value whose name looks like it belongs to one stage.
std::optional<std::string> sharedStageWarning(const ffi::ItemBodyDto_Project& p,
                                              const std::string& key) {
    std::set<std::string> words = {"PROD",        "PRODUCTION", "STAGING", "STG", "DEV",
                                   "DEVELOPMENT", "TEST",       "QA",      "UAT", "LOCAL"};
    for (const auto& e : p.environments) {
        std::string upper = e.name;
        for (char& c : upper)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        words.insert(upper);
    }
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find('_', start);
        if (end == std::string::npos)
            end = key.size();
        std::string word = key.substr(start, end - start);
        for (char& c : word)
            c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        if (!word.empty() && words.contains(word)) {
            return "变量名 " + key + " 看着属于某个环境(" + word +
                   "),这次落在了所有环境共用(*);只给一个环境用就传 stage";
        }
        start = end + 1;
    }
    return std::nullopt;
}

void setValue(ffi::ProjectVariableDto& var, const std::optional<std::string>& stage,
              std::string value) {
    for (auto& v : var.values) {
        const bool same =
            stage ? (v.stage && base::equalsIgnoringAsciiCase(*v.stage, *stage)) : !v.stage;
        if (same) {
            v = {v.stage, std::move(value), std::nullopt, std::nullopt};
            return;
        }
    }
    var.values.push_back({stage, std::move(value), std::nullopt, std::nullopt});
}

// Sets KEY in one stage (or shared); answers whether the variable is new.
bool putVariable(ffi::ItemBodyDto_Project& p, const std::string& key,
                 const std::optional<std::string>& stage, std::string value,
                 const std::optional<bool>& secret, const std::optional<std::string>& description) {
    for (auto& var : p.variables) {
        if (var.key == key) {
            if (secret)
                var.secret = *secret;
            if (description)
                var.description = description->empty() ? std::nullopt : description;
            setValue(var, stage, std::move(value));
            return false;
        }
    }
    ffi::ProjectVariableDto var;
    var.key = key;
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
std::string defaultField(const ffi::ItemBodyDto& body) {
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

// By title ignoring case, then by id.
template <class Rows, class IdOf>
void sortByTitle(Rows& rows, IdOf idOf) {
    // Each title folded once, not twice per comparison.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        keys.emplace_back(items::folded(rows[i].title), i);
    std::sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : idOf(rows[a.second]) < idOf(rows[b.second]);
    });
    Rows sorted;
    sorted.reserve(rows.size());
    for (const auto& key : keys)
        sorted.push_back(std::move(rows[key.second]));
    rows = std::move(sorted);
}

// The items the caller reaches that `keep(view, reach)` takes, by title.
template <class Keep>
ipc::CliListReply listed(items::Items& items, const Visibility& vis, Keep keep) {
    ipc::CliListReply out;
    items.forEachItem(VaultScope::all(), [&](const items::ItemView& v) {
        const Reach reach = vis.reach(v.summary);
        if (reach != Reach::none && keep(v, reach))
            out.items.push_back(summaryOf(v.summary, v.body));
    });
    sortByTitle(out.items, [](const auto& row) -> const std::string& { return row.id; });
    out.count = static_cast<uint32_t>(out.items.size());
    return out;
}

}  // namespace

// ----------------------------------------------------------------- class

ItemsVaultAccess::ItemsVaultAccess(Account& account, items::Items& items, items::AiAccessLog& log)
    : _account(account), _items(items), _log(log) {
    _lockListener = _account.addLockListener([this] {
        std::lock_guard lock(_grantMutex);
        _grants.clear();
    });
}

ItemsVaultAccess::~ItemsVaultAccess() {
    _account.removeLockListener(_lockListener);
}

void ItemsVaultAccess::logRead(const Caller& caller, const std::string& itemId,
                               const std::string& action, const std::optional<std::string>& field,
                               const std::optional<std::string>& detail) {
    // Reads by AI clients and by the command line. Sealed now, stored with
    // the other reads of the moment in one commit.
    const std::string client =
        caller.kind == CallerKind::ai ? caller.client.value_or("AI") : std::string(kCommandLine);
    _log.recordSoon({0, client, itemId, action, field, detail});
}

std::optional<int64_t> ItemsVaultAccess::grantedUntil(const std::string& projectId,
                                                      const std::string& stage) {
    std::lock_guard lock(_grantMutex);
    const auto it = _grants.find({projectId, stage});
    if (it == _grants.end() || it->second <= _account.now())
        return std::nullopt;
    return it->second;
}

// --- reads

ipc::CliListReply ItemsVaultAccess::list(const Caller& caller, const CliList& request) {
    if (request.kind && !kindTag(*request.kind))
        throw CoreError::invalidInput("unknown kind \"" + *request.kind +
                                      "\"; kinds: " + kindList());
    return listed(_items, visibilityOf(caller, _items), [&](const items::ItemView& v, Reach) {
        return !request.kind || v.summary.kind == *request.kind;
    });
}

ipc::CliListReply ItemsVaultAccess::search(const Caller& caller, const CliSearch& request) {
    const auto vis = visibilityOf(caller, _items);
    std::unordered_set<std::string> hits;
    for (const auto& s : _items.searchItemsDeep(request.query, VaultScope::all()))
        hits.insert(s.id);
    if (hits.empty())
        return {};
    const std::string terms = items::folded(request.query);
    return listed(_items, vis, [&](const items::ItemView& v, Reach reach) {
        if (!hits.contains(v.summary.id))
            return false;
        // A use-only note's text is its secret: a search must not find it by
        // that text, or the text could be read out one guess at a time.
        return reach != Reach::useOnly || !v.body.as<ffi::ItemBodyDto_SecureNote>() ||
               items::matchesAllTerms(
                   items::searchText(v.summary, v.body, v.customFields, v.attachments, false),
                   terms);
    });
}

ipc::CliItemDetail ItemsVaultAccess::get(const Caller& caller, const CliGet& request) {
    auto vis = visibilityOf(caller, _items, false);
    const Picked picked = pick(_items, vis, request.selector, Want::read);
    const bool useOnly = picked.reach == Reach::useOnly;
    const bool mask = useOnly && !request.for_run;
    ipc::CliItemDetail out = detailOf(picked.item, useOnly, mask);
    std::optional<std::string> field;
    if (request.field) {
        FieldPick f = pickField(picked.item, *request.field);
        field = f.name;
        out.selected_field = f.name;
        if (f.value && !f.value->empty())
            out.selected_field_value = mask && f.secret ? std::string(kMask) : std::move(*f.value);
    }
    logRead(caller, picked.item.summary.id, "cli_get", field,
            request.for_run ? std::optional<std::string>("for a program") : std::nullopt);
    return out;
}

ipc::ResolveReply ItemsVaultAccess::resolveRef(const Caller& caller, const CliResolveRef& request) {
    const std::string& ref = request.reference;
    auto vis = visibilityOf(caller, _items, false);
    const auto segments = [](std::string_view rest) {
        std::vector<std::string> out;
        size_t start = 0;
        while (true) {
            const size_t slash = rest.find('/', start);
            out.emplace_back(rest.substr(start, slash - start));
            if (slash == std::string_view::npos)
                break;
            start = slash + 1;
        }
        return out;
    };
    const auto join = [](const std::vector<std::string>& parts, size_t from, size_t to) {
        std::string out;
        for (size_t i = from; i < to; ++i)
            out += (i == from ? "" : "/") + parts[i];
        return out;
    };

    if (ref.starts_with("project://")) {
        const auto parts = segments(std::string_view(ref).substr(10));
        if (parts.size() < 3 || parts.back().empty() || parts[parts.size() - 2].empty() ||
            join(parts, 0, parts.size() - 2).empty()) {
            throw CoreError::invalidInput(
                "a project reference has the form project://project/stage/VARIABLE");
        }
        const std::string key = parts.back();
        const std::string stageName = parts[parts.size() - 2];
        Picked project = pick(_items, vis, join(parts, 0, parts.size() - 2), Want::projectRead);
        auto body = projectOf(project.item);
        const std::string stage = canonicalStage(body, stageName);
        const auto resolved = _items.resolveProjectStage(project.item.summary.id, stage,
                                                         project.item.summary.vaultId);
        for (const auto& v : resolved.variables) {
            if (v.key != key)
                continue;
            if (vis.ai && v.secret && !request.for_run)
                throw RequestRefused("use_only");
            if (v.error) {
                throw RequestRefused(*v.error + ": the variable " + key +
                                     " has no value in stage " + stage);
            }
            logRead(caller, project.item.summary.id, "cli_resolve_ref", key, stage);
            return {v.value.value_or("")};
        }
        throw kNotFound;
    }

    if (!ref.starts_with("op://")) {
        throw CoreError::invalidInput(
            "a reference has the form op://item/field or op://vault/item/field");
    }
    const auto parts = segments(std::string_view(ref).substr(5));
    if (parts.size() < 2 || parts.back().empty() || join(parts, 0, parts.size() - 1).empty()) {
        throw CoreError::invalidInput(
            "a reference has the form op://item/field or op://vault/item/field");
    }
    const std::string fieldName = parts.back();
    std::optional<Picked> found;
    const auto attempt = [&](const std::string& selector,
                             const std::function<bool(const ffi::ItemSummary&)>& extra) {
        if (found || selector.empty())
            return;
        try {
            found = pick(_items, vis, selector, Want::read, extra);
        } catch (const RequestRefused& e) {
            if (e.code() != "not_found")
                throw;
        }
    };
    if (parts.size() >= 3) {
        // The first segment may name the vault (its name or id, or a prefix).
        std::set<std::string> vaults;
        const std::string wanted = items::folded(parts[0]);
        for (const auto& v : _account.listVaults()) {
            if (items::folded(v.name).starts_with(wanted) ||
                items::folded(v.id).starts_with(wanted))
                vaults.insert(v.id);
        }
        const std::string item = join(parts, 1, parts.size() - 1);
        if (!vaults.empty()) {
            attempt(item, [&](const ffi::ItemSummary& s) {
                return s.vaultId && vaults.contains(*s.vaultId);
            });
        }
        attempt(item, {});
    }
    attempt(join(parts, 0, parts.size() - 1), {});
    if (!found)
        throw kNotFound;
    FieldPick f = pickField(found->item, fieldName);
    if (found->reach == Reach::useOnly && f.secret && !request.for_run)
        throw RequestRefused("use_only");
    if (!f.value || f.value->empty())
        throw RequestRefused("field_empty: " + f.name);
    logRead(caller, found->item.summary.id, "cli_resolve_ref", f.name,
            request.for_run ? std::optional<std::string>("for a program") : std::nullopt);
    return {std::move(*f.value)};
}

ipc::ProjectListReply ItemsVaultAccess::projectList(const Caller& caller, const ProjectList&) {
    auto vis = visibilityOf(caller, _items, false);
    ipc::ProjectListReply out;
    std::vector<std::pair<std::string, std::string>> grantKeys;
    _items.forEachItem(VaultScope::all(), [&](const items::ItemView& v) {
        if (!admits(vis, v.summary, Want::projectRead))
            return;
        const auto* p = v.body.as<ffi::ItemBodyDto_Project>();
        if (!p)
            return;
        ipc::ProjectSummary s{v.summary.id,         v.summary.title,   p->repo,
                              v.summary.aiReadable, v.summary.version, {}};
        for (const auto& e : p->environments) {
            ipc::ProjectStageSummary stage{e.name, false, std::nullopt, {}};
            for (const auto& var : p->variables) {
                if (hasValueIn(var, e.name))
                    stage.keys.push_back(var.key);
            }
            s.stages.push_back(std::move(stage));
        }
        out.items.push_back(std::move(s));
    });
    for (auto& p : out.items) {
        for (auto& s : p.stages)
            s.granted_until = grantedUntil(p.id, s.stage);
    }
    sortByTitle(out.items, [](const auto& row) -> const std::string& { return row.id; });
    out.count = static_cast<uint32_t>(out.items.size());
    return out;
}

ipc::ProjectGetReply ItemsVaultAccess::projectGet(const Caller& caller, const ProjectGet& request) {
    auto vis = visibilityOf(caller, _items, false);
    Picked project = pick(_items, vis, request.name, Want::projectRead);
    auto body = projectOf(project.item);
    const std::string stage = canonicalStage(body, request.stage);
    const auto resolved =
        _items.resolveProjectStage(project.item.summary.id, stage, project.item.summary.vaultId);
    const bool useOnly = vis.ai && project.item.summary.aiUseOnly;
    ipc::ProjectGetReply out{resolved.projectId,
                             resolved.project,
                             resolved.stage,
                             resolved.baseUrl,
                             false,
                             grantedUntil(resolved.projectId, resolved.stage),
                             {},
                             {}};
    for (const auto& v : resolved.variables) {
        if (request.keys &&
            std::find(request.keys->begin(), request.keys->end(), v.key) == request.keys->end()) {
            continue;
        }
        ipc::ProjectVariableReply var{v.key,   v.secret,    v.description, std::nullopt,
                                      v.error, v.refItemId, v.refField,    v.alsoSetIn};
        if (useOnly && v.secret && !request.for_run) {
            var.error = "use_only";
        } else if (request.with_values && !v.error) {
            var.value = v.value;
        }
        out.variables.push_back(std::move(var));
    }
    for (const auto& l : resolved.links)
        out.links.push_back({l.itemId, l.label, l.title, l.kind});
    if (request.with_values) {
        logRead(caller, resolved.projectId, "project_get", std::nullopt,
                "stage " + resolved.stage + (request.for_run ? ", for a program" : ""));
    }
    return out;
}

ipc::ProjectGrantReply ItemsVaultAccess::projectGrant(const Caller& caller,
                                                      const ProjectGrant& request) {
    auto vis = visibilityOf(caller, _items, false);
    Picked project = pick(_items, vis, request.name, Want::projectRead);
    auto body = projectOf(project.item);
    const std::string stage = canonicalStage(body, request.stage);
    if (request.seconds < 60 || request.seconds > 24 * 3600)
        throw CoreError::invalidInput("choose a duration from 60 seconds to 24 hours");
    const int64_t until = _account.now() + static_cast<int64_t>(request.seconds) * 1000;
    {
        std::lock_guard lock(_grantMutex);
        _grants[{project.item.summary.id, stage}] = until;
    }
    return {project.item.summary.title, stage, until};
}

// --- item writes

ipc::CliWriteReply ItemsVaultAccess::create(const Caller& caller, const CliCreate& request) {
    auto vis = visibilityOf(caller, _items, false);
    ParsedBody parsed = request.body_json && !request.body_json->empty()
                            ? parseBodyJson(*request.body_json)
                            : ParsedBody{loginFrom(request), {}};
    checkAiProjectBody(caller, _items, vis, parsed.body, nullptr, false);
    const auto tags = cleanTags(request.tags);
    auto dupes = findDuplicates(_items, vis, parsed.body);
    if (dupes.same) {
        const auto& same = dupes.same->summary;
        auto summary = same;
        bool changed = false;
        {
            std::vector<std::string> merged = same.tags;
            changed = addTags(merged, tags);
        }
        if (changed) {
            summary =
                rewrite(_items, *dupes.same, [&](ffi::ItemInput& in) { addTags(in.tags, tags); });
        }
        ipc::CliWriteReply out{summary.id, summary.title};
        out.warning = linkedWarning(summary);
        out.action = "linked_existing";
        return out;
    }
    ffi::ItemInput in;
    in.title = request.title;
    in.subtitle = usernameOf(parsed.body);
    in.tags = tags;
    in.body = std::move(parsed.body);
    in.customFields = std::move(parsed.extras);
    const bool ai = caller.kind == CallerKind::ai;
    const auto created = _items.createItem(in, std::nullopt, items::NewItemFlags{ai, false});
    ipc::CliWriteReply out{created.id, created.title};
    out.warning = nearWarning(dupes.near);
    out.action = "created";
    return out;
}

ipc::CliWriteReply ItemsVaultAccess::update(const Caller& caller, const CliUpdate& request) {
    auto vis = visibilityOf(caller, _items, false);
    Picked picked = pick(_items, vis, request.selector, Want::write);
    const ffi::ItemDetail& item = picked.item;
    const bool useOnly = picked.reach == Reach::useOnly;
    const auto refuseAddressChange = [&](const ffi::ItemBodyDto& fresh) {
        // A use-only login's password must not follow its address to a site
        // the AI client picked (a fill goes to the item's own sites).
        if (useOnly && urlsOf(fresh) != urlsOf(item.body)) {
            throw RequestRefused(
                "use_only: the web addresses of a use-only login can only be changed in Tessaro");
        }
    };
    ffi::ItemSummary summary;
    if (request.body_json && !request.body_json->empty()) {
        if (!request.field.empty()) {
            throw CoreError::invalidInput(
                "send either field and value, or body_json with an empty field; not both");
        }
        ParsedBody parsed = parseBodyJson(*request.body_json);
        keepMaskedValues(parsed.body, item.body);
        refuseAddressChange(parsed.body);
        checkAiProjectBody(caller, _items, vis, parsed.body, &item.body, item.summary.aiUseOnly);
        summary = rewrite(_items, item, [&](ffi::ItemInput& in) {
            in.body = parsed.body;
            in.customFields = mergedExtras(parsed.extras, in.customFields);
        });
    } else {
        if (!item.body.as<ffi::ItemBodyDto_Login>()) {
            throw CoreError::invalidInput("only login items change field by field; this is a " +
                                          item.summary.kind +
                                          " item (send its whole body instead)");
        }
        const std::string field = base::lowerAscii(request.field);
        const std::string& value = request.value;
        const std::optional<std::string> opt =
            value.empty() ? std::nullopt : std::optional<std::string>(value);
        if (field != "title" && field != "username" && field != "password" && field != "url" &&
            field != "notes" && field != "totp") {
            throw CoreError::invalidInput(
                "field must be one of title, username, password, url, notes, totp");
        }
        if (field == "title" && value.find_first_not_of(" \t\r\n") == std::string::npos)
            throw CoreError::invalidInput("the title cannot be empty");
        if (field == "totp" && opt)
            (void)currentCode(*opt);
        summary = rewrite(_items, item, [&](ffi::ItemInput& in) {
            auto login = *in.body.as<ffi::ItemBodyDto_Login>();
            if (field == "title") {
                in.title = value;
            } else if (field == "username") {
                login.username = opt;
                in.subtitle = opt;
            } else if (field == "password") {
                login.password = opt;
            } else if (field == "notes") {
                login.notes = opt;
            } else if (field == "totp") {
                login.totp = opt;
            } else if (!opt) {
                login.urls.clear();
            } else if (login.urls.empty()) {
                login.urls.push_back({value, ffi::UrlMatchModeDto::baseDomain});
            } else {
                login.urls.front().url = value;
            }
            ffi::ItemBodyDto fresh = ffi::ItemBodyDto::login(login);
            refuseAddressChange(fresh);
            in.body = std::move(fresh);
        });
    }
    ipc::CliWriteReply out{summary.id, summary.title};
    out.action = "updated";
    return out;
}

ipc::CliWriteReply ItemsVaultAccess::remove(const Caller& caller, const CliDelete& request) {
    auto vis = visibilityOf(caller, _items, false);
    Picked picked = pick(_items, vis, request.selector, Want::write);
    _items.deleteItem(picked.item.summary.id, picked.item.summary.vaultId);
    ipc::CliWriteReply out{picked.item.summary.id, picked.item.summary.title};
    out.action = "moved to trash";
    return out;
}

// --- project writes

ipc::CliWriteReply ItemsVaultAccess::projectSetVar(const Caller& caller,
                                                   const ProjectSetVar& request) {
    auto vis = visibilityOf(caller, _items, false);
    checkVariableName(caller, request.key);
    Picked project = pick(_items, vis, request.name, Want::projectWrite);
    auto body = projectOf(project.item);
    std::optional<std::string> stage;
    if (request.stage)
        stage = canonicalStage(body, *request.stage);
    const bool hasRef = request.ref_item.has_value();
    if (request.literal && hasRef)
        throw CoreError::invalidInput("give literal or ref_item with ref_field, not both");
    if (!request.literal && !hasRef)
        throw CoreError::invalidInput("give literal, or ref_item with ref_field");
    std::string value;
    if (request.literal) {
        value = *request.literal;
    } else {
        if (!request.ref_field || request.ref_field->empty())
            throw CoreError::invalidInput("ref_item needs ref_field (password, host, token, ...)");
        Picked source = pick(_items, vis, *request.ref_item, Want::read);
        const auto fields = fieldsOf(source.item);
        const auto f = items::findField(fields, *request.ref_field);
        if (!f) {
            throw CoreError::invalidInput("that item has no field \"" + *request.ref_field + "\"");
        }
        if (!f->value || f->value->empty())
            throw CoreError::invalidInput("the field \"" + f->name + "\" of that item is empty");
        // A copy into a variable the AI may read would show what it may only use.
        if (source.reach == Reach::useOnly && f->secret && !project.item.summary.aiUseOnly)
            throw RequestRefused("use_only");
        value = *f->value;
    }
    bool created = false;
    const auto summary = rewrite(_items, project.item, [&](ffi::ItemInput& in) {
        auto& p = projectIn(in);
        created = putVariable(p, request.key, stage, value, request.secret, request.description);
    });
    ipc::CliWriteReply out{summary.id, summary.title};
    out.stage = stage;
    out.key = request.key;
    out.address = address(summary.title, stage, request.key);
    if (!stage)
        out.warning = sharedStageWarning(body, request.key);
    out.action = created ? "created" : "updated";
    return out;
}

ipc::CliWriteReply ItemsVaultAccess::projectRemoveVar(const Caller& caller,
                                                      const ProjectRemoveVar& request) {
    auto vis = visibilityOf(caller, _items, false);
    Picked project = pick(_items, vis, request.name, Want::projectWrite);
    auto body = projectOf(project.item);
    std::optional<std::string> stage;
    if (request.stage)
        stage = canonicalStage(body, *request.stage);
    const auto summary = rewrite(_items, project.item, [&](ffi::ItemInput& in) {
        auto& p = projectIn(in);
        auto var = std::find_if(p.variables.begin(), p.variables.end(),
                                [&](const auto& v) { return v.key == request.key; });
        if (var == p.variables.end())
            throw kNotFound;
        if (!stage) {
            p.variables.erase(var);
            return;
        }
        auto value = std::find_if(var->values.begin(), var->values.end(), [&](const auto& v) {
            return v.stage && base::equalsIgnoringAsciiCase(*v.stage, *stage);
        });
        if (value == var->values.end()) {
            throw RequestRefused("not_found: " + request.key +
                                 " has no value of its own in stage " + *stage);
        }
        var->values.erase(value);
        if (var->values.empty())
            p.variables.erase(var);
    });
    ipc::CliWriteReply out{summary.id, summary.title};
    out.stage = stage;
    out.key = request.key;
    out.address = address(summary.title, stage, request.key);
    out.action = "removed";
    return out;
}

ipc::CliWriteReply ItemsVaultAccess::projectSetEnv(const Caller& caller,
                                                   const ProjectSetEnv& request) {
    auto vis = visibilityOf(caller, _items, false);
    if (request.stage.find_first_not_of(" \t\r\n") == std::string::npos)
        throw CoreError::invalidInput("the stage needs a name");
    checkBaseUrl(request.base_url);
    Picked project = pick(_items, vis, request.name, Want::projectWrite);
    std::string stage;
    bool created = false;
    const auto summary = rewrite(_items, project.item, [&](ffi::ItemInput& in) {
        auto& p = projectIn(in);
        if (auto* env = findEnv(p, request.stage)) {
            if (request.base_url)
                env->baseUrl = request.base_url->empty() ? std::nullopt : request.base_url;
            stage = env->name;
            created = false;
            return;
        }
        ffi::ProjectEnvironmentDto env;
        env.name = std::string(aliasTarget(request.stage).value_or(request.stage));
        env.baseUrl =
            request.base_url && !request.base_url->empty() ? request.base_url : std::nullopt;
        stage = env.name;
        created = true;
        p.environments.push_back(std::move(env));
    });
    ipc::CliWriteReply out{summary.id, summary.title};
    out.stage = stage;
    out.action = created ? "created" : "updated";
    return out;
}

ipc::CliWriteReply ItemsVaultAccess::projectLink(const Caller& caller, const ProjectLink& request) {
    auto vis = visibilityOf(caller, _items, false);
    Picked project = pick(_items, vis, request.name, Want::projectWrite);
    auto body = projectOf(project.item);
    const std::string stage = canonicalStage(body, request.stage);
    Picked item = pick(_items, vis, request.item, Want::read);
    checkProjectMayPointAt(item.item.summary, item.reach, project.item.summary.aiUseOnly);
    const std::string label = request.label.empty() ? item.item.summary.title : request.label;
    bool fresh = true;
    const auto summary = rewrite(_items, project.item, [&](ffi::ItemInput& in) {
        auto* env = findEnv(projectIn(in), stage);
        if (!env)
            throw kNotFound;
        fresh = true;
        for (auto& l : env->links) {
            if (l.itemId == item.item.summary.id) {
                l.label = label;
                fresh = false;
                return;
            }
        }
        env->links.push_back({item.item.summary.id, label});
    });
    ipc::CliWriteReply out{summary.id, summary.title};
    out.stage = stage;
    out.address = summary.title + "/" + stage + "/" + label;
    out.action = fresh ? "linked" : "updated";
    return out;
}

ipc::CliWriteReply ItemsVaultAccess::projectUnlink(const Caller& caller,
                                                   const ProjectUnlink& request) {
    auto vis = visibilityOf(caller, _items, false);
    Picked project = pick(_items, vis, request.name, Want::projectWrite);
    auto body = projectOf(project.item);
    const std::string stage = canonicalStage(body, request.stage);
    // The selector names a linked id, even of an item that is gone; else an item.
    std::string itemId = request.item;
    const auto* env = findEnv(body, stage);
    const bool linkedById = std::any_of(env->links.begin(), env->links.end(),
                                        [&](const auto& l) { return l.itemId == request.item; });
    if (!linkedById)
        itemId = pick(_items, vis, request.item, Want::read).item.summary.id;
    std::string label;
    const auto summary = rewrite(_items, project.item, [&](ffi::ItemInput& in) {
        auto* e = findEnv(projectIn(in), stage);
        auto it = e ? std::find_if(e->links.begin(), e->links.end(),
                                   [&](const auto& l) { return l.itemId == itemId; })
                    : decltype(e->links.begin()){};
        if (!e || it == e->links.end())
            throw RequestRefused("not_found: that item is not linked to stage " + stage);
        label = it->label;
        e->links.erase(it);
    });
    ipc::CliWriteReply out{summary.id, summary.title};
    out.stage = stage;
    out.address = summary.title + "/" + stage + "/" + label;
    out.action = "unlinked";
    return out;
}

ipc::CliWriteReply ItemsVaultAccess::projectCapture(const Caller& caller,
                                                    const ProjectCapture& request) {
    auto vis = visibilityOf(caller, _items, false);
    Picked project = pick(_items, vis, request.name, Want::projectWrite);
    auto body = projectOf(project.item);
    const std::string stage = canonicalStage(body, request.stage);
    if (request.as_variable)
        checkVariableName(caller, *request.as_variable);
    ParsedBody parsed = parseBodyJson(request.body_json);
    const std::vector<std::string> tags = {"project:" + project.item.summary.title, "env:" + stage};

    // The variable's value comes from the new body (or the same credential
    // already stored); check it before anything is written.
    auto dupes = findDuplicates(_items, vis, parsed.body);
    // The same credential, already stored: linking it here must not open
    // what it holds beyond what the user allowed.
    if (dupes.same)
        checkProjectMayPointAt(dupes.same->summary, vis.reach(dupes.same->summary),
                               project.item.summary.aiUseOnly);
    std::optional<std::string> value;
    if (request.as_variable) {
        const std::string field = request.ref_field.value_or(defaultField(parsed.body));
        ffi::ItemDetail probe;
        probe.summary.title = request.title;
        probe.summary.kind = std::string(parsed.body.kindText());
        probe.body = dupes.same ? dupes.same->body : parsed.body;
        probe.customFields = dupes.same ? dupes.same->customFields : parsed.extras;
        FieldPick f = pickField(probe, field);
        if (!f.value || f.value->empty()) {
            throw CoreError::invalidInput("the item has no value in \"" + f.name + "\" for " +
                                          *request.as_variable + "; pass ref_field");
        }
        value = std::move(f.value);
    }

    ffi::ItemSummary item;
    std::string action;
    if (dupes.same) {
        item = dupes.same->summary;
        std::vector<std::string> merged = item.tags;
        if (addTags(merged, tags))
            item =
                rewrite(_items, *dupes.same, [&](ffi::ItemInput& in) { addTags(in.tags, tags); });
        action = "linked_existing";
    } else {
        ffi::ItemInput in;
        in.title = request.title;
        in.subtitle = usernameOf(parsed.body);
        in.tags = tags;
        in.body = std::move(parsed.body);
        in.customFields = std::move(parsed.extras);
        const bool ai = caller.kind == CallerKind::ai;
        item = _items.createItem(in, project.item.summary.vaultId, items::NewItemFlags{ai, false});
        action = "created";
    }
    const std::string label = request.label.empty() ? item.title : request.label;
    const auto projectSummary = rewrite(_items, project.item, [&](ffi::ItemInput& in) {
        auto& p = projectIn(in);
        auto* env = findEnv(p, stage);
        if (!env)
            throw kNotFound;
        auto link = std::find_if(env->links.begin(), env->links.end(),
                                 [&](const auto& l) { return l.itemId == item.id; });
        if (link == env->links.end())
            env->links.push_back({item.id, label});
        else
            link->label = label;
        if (value)
            putVariable(p, *request.as_variable, stage, *value, std::nullopt, std::nullopt);
    });
    ipc::CliWriteReply out{item.id, item.title};
    out.stage = stage;
    if (request.as_variable) {
        out.key = request.as_variable;
        out.address = address(projectSummary.title, stage, *request.as_variable);
    }
    out.warning = dupes.same ? std::optional(linkedWarning(item)) : nearWarning(dupes.near);
    out.action = action;
    return out;
}

// --- fills

FillTarget ItemsVaultAccess::fillTarget(const Caller& caller, const AiFillLogin& request) {
    auto vis = visibilityOf(caller, _items, false);
    Picked picked = pick(_items, vis, request.selector, Want::login);
    logRead(caller, picked.item.summary.id, "ai_fill_login", "password",
            request.url ? request.url : std::optional<std::string>("the item's own address"));
    return {picked.item.summary.id, picked.item.summary.title, urlsOf(picked.item.body)};
}

std::vector<LoginOffer> ItemsVaultAccess::loginsForSite(const SiteMatcher& site) {
    std::vector<LoginOffer> out;
    _items.forEachItem(VaultScope::all(), [&](const items::ItemView& v) {
        const auto* login = v.body.as<ffi::ItemBodyDto_Login>();
        if (!login || v.summary.deletedAt)
            return;
        for (const auto& u : login->urls) {
            if (site.matches(u.url)) {
                out.push_back({v.summary.id, v.summary.title, login->username});
                return;
            }
        }
    });
    sortByTitle(out, [](const auto& row) -> const std::string& { return row.itemId; });
    if (out.size() > 200)
        out.resize(200);
    return out;
}

FillCredentials ItemsVaultAccess::fillCredentials(const std::string& itemId) {
    const auto item = _items.findItem(itemId);
    const auto* login = item ? item->body.as<ffi::ItemBodyDto_Login>() : nullptr;
    if (!login || item->summary.deletedAt)
        throw kNotFound;
    FillCredentials out{login->username, login->password, std::nullopt};
    if (login->totp && !login->totp->empty())
        out.totp = currentCode(*login->totp);
    return out;
}

void installItemsVaultAccess() {
    setVaultAccess(std::make_shared<ItemsVaultAccess>(Account::shared(), items::Items::shared(),
                                                      items::AiAccessLog::shared()));
}

}  // namespace core::native
