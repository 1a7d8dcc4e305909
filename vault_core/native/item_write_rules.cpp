/*
 * Holds the rules that writes through the socket go through before an item is stored. Bodies sent
 * as JSON are parsed first, then masked values and custom fields are matched with the stored item
 * so that a masked read can be sent back. Credentials are compared with the items the caller may
 * write, giving either one existing match or a list of near ones to warn about. Project bodies
 * from AI clients are checked against the caller's reach, whose link table is loaded on demand and
 * kept in the Visibility passed along.
 */
#include "vault_core/native/item_write_rules.h"

#include <algorithm>
#include <map>
#include <set>
#include "vault_core/native/credential_match.h"
#include "vault_core/native/item_field_pick.h"
#include "vault_core/native/project_rules.h"
#include "vault_core/native/ssh_keys.h"

namespace core::native::item_layer {

using namespace ipc::kinds;
using json = nlohmann::json;

// Id, vault and version are not part of the input; `rewrite` passes them separately and calls this
// again for each attempt, so an edit starts from the latest content.
items::ItemInput inputOf(const items::ItemDetail& d) {
    items::ItemInput in;
    in.title = d.summary.title;
    in.subtitle = d.summary.subtitle;
    in.favorite = d.summary.favorite;
    in.tags = d.summary.tags;
    in.body = d.body;
    in.customFields = d.customFields;
    return in;
}

// Trims each tag, drops blank ones and keeps the first of equal ones, case included: " a ", "",
// "b", "a" gives "a", "b". No list at all gives an empty one.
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
    // With exceptions turned off a syntax error comes back as a discarded value, so the caller
    // gets a CoreError and not the library's own exception.
    const json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded())
        throw CoreError::invalidInput("body_json is not valid JSON text");
    ParsedBody parsed = bodyFromJson(doc);
    // `as` hands out a const pointer; writing through it is allowed because `parsed` is a
    // non-const local.
    if (auto* key =
            const_cast<items::ItemBodyDto_SshKey*>(parsed.body.as<items::ItemBodyDto_SshKey>()))
        completeSshKey(*key);
    return parsed;
}

// A value sent back as the mask keeps the stored value: a client that read a
// masked body and changed another field must not overwrite the secret.
void keepMaskedValues(items::ItemBodyDto& fresh, const items::ItemBodyDto& old) {
    // Fields of different kinds do not correspond, so nothing is carried over.
    if (fresh.tag() != old.tag())
        return;
    // Going through JSON matches the fields by name without code for each kind. Both bodies are
    // written unmasked: the stored one to supply real values, the sent one so that a mask found in
    // it is what the client sent. Custom fields are left to mergedExtras.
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

// The result holds the sent fields only; a stored one that was not sent is not added back. A field
// whose key is already stored takes the stored type, and the stored value if it came as the mask.
// Positions are renumbered from 0 in the order sent.
std::vector<items::CustomFieldDto> mergedExtras(const std::vector<items::CustomFieldDto>& extras,
                                                const std::vector<items::CustomFieldDto>& old) {
    std::vector<items::CustomFieldDto> out;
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
items::ItemBodyDto loginFrom(const CliCreate& r) {
    // An empty text counts as not given, so no empty field is stored.
    const auto opt = [](const std::optional<std::string>& s) {
        return s && !s->empty() ? s : std::nullopt;
    };
    items::ItemBodyDto_Login login;
    login.username = opt(r.username);
    login.password = opt(r.password);
    if (const auto url = opt(r.url))
        login.urls.push_back({*url, items::UrlMatchModeDto::baseDomain});
    login.totp = opt(r.totp);
    login.notes = opt(r.notes);
    // The code is thrown away; computing it refuses a bad seed now, before the item is made.
    if (login.totp)
        (void)currentCode(*login.totp);
    return items::ItemBodyDto::login(std::move(login));
}

// A body without a credential gives an empty result. Items the caller may not write are skipped,
// which covers the trash and, for an AI client, whatever was not opened to it directly. The first
// identical credential becomes `same`, while all near ones are collected.
Duplicates findDuplicates(items::Items& items, const Visibility& vis,
                          const items::ItemBodyDto& body) {
    Duplicates out;
    const auto mine = credentialOf(body);
    if (!mine)
        return out;
    std::optional<std::string> sameId;
    items.reads().forEachItem(items::VaultScope::all(), [&](const items::ItemView& v) {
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
    // The full item is fetched after the scan, since the visit holds the items' lock; until then
    // only its id is kept.
    if (sameId)
        out.same = items.reads().findItem(*sameId);
    return out;
}

std::optional<std::string> nearWarning(const std::vector<items::ItemSummary>& near) {
    if (near.empty())
        return std::nullopt;
    std::string list;
    for (const auto& s : near)
        list += (list.empty() ? "" : "、") + ("「" + s.title + "」(" + s.id + ")");
    return "库里有近似条目 " + list +
           ":只差 host 或 key_id,照建了新条目 —— 多半是迁移或漏填,该改原条目";
}

// The text says that nothing was created and that the existing item was linked and tagged, so it
// fits only where the caller does both.
std::string linkedWarning(const items::ItemSummary& s) {
    return "库里已有同一份凭据「" + s.title + "」(" + s.id +
           "),没有新建,已把它挂过来并补上这次的标签";
}

// An AI client points a project only at items it may reach, and at a
// use-only item only from a use-only project: a link or a reference from a
// readable project would open the item's secrets to AI.
void checkProjectMayPointAt(const items::ItemSummary& item, Reach reach, bool projectUseOnly) {
    // Only use-only reach is judged here; a caller must have refused Reach::none already, as
    // checkAiReach does.
    if (reach == Reach::useOnly && !projectUseOnly) {
        throw vault_access::RequestRefused("use_only: " + item.title +
                                           " is use-only; only a use-only project may point at it");
    }
}

// The same for an item named by id in a project body.
void checkAiReach(items::Items& items, Visibility& vis, const std::string& itemId,
                  bool projectUseOnly) {
    if (!vis.ai)
        return;
    auto found = items.reads().findItem(itemId);
    if (!found)
        throw kNotFound;
    vis.loadLinks(items);
    const Reach reach = vis.reach(found->summary);
    // An item out of reach gets the same answer as an unknown id, so the reply does not reveal
    // that it exists.
    if (reach == Reach::none)
        throw kNotFound;
    checkProjectMayPointAt(found->summary, reach, projectUseOnly);
}

// A project body an AI client sent whole: what it adds is held to the same
// rules as the single project writes. Links, references and variables that
// the stored body already has stay as they are.
void checkAiProjectBody(const vault_access::Caller& caller, items::Items& items, Visibility& vis,
                        const items::ItemBodyDto& fresh, const items::ItemBodyDto* stored,
                        bool projectUseOnly) {
    const auto* p = fresh.as<items::ItemBodyDto_Project>();
    if (caller.kind != vault_access::CallerKind::ai || !p)
        return;
    const auto* old = stored ? stored->as<items::ItemBodyDto_Project>() : nullptr;
    // Links and variable references share one set, so an id the stored body used in either way may
    // appear again in both. Without a stored body everything counts as new.
    std::set<std::string> known;
    std::map<std::string, const projects::ProjectVariableDto*> oldVars;
    if (old) {
        for (const auto& env : old->environments) {
            for (const auto& link : env.links)
                known.insert(link.itemId);
        }
        for (const auto& var : old->variables) {
            // Points into the stored body, which must outlive the map.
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
        // The name is checked when the variable is new or its values changed; an untouched one
        // passes even if its name would be refused today.
        if (before == oldVars.end() || !(before->second->values == var.values))
            checkVariableName(caller, var.key);
        for (const auto& value : var.values) {
            if (value.refItemId && !known.contains(*value.refItemId))
                checkAiReach(items, vis, *value.refItemId, projectUseOnly);
        }
    }
}

}  // namespace core::native::item_layer
