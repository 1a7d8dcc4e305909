/*
 * Carries out the changes asked for by the command line and by AI clients: items are created,
 * edited or moved to the trash, and projects get variables, stages and links. An edit finds its
 * target with the caller's visibility, checks the request, then hands rewrite a callback that
 * changes the item input it is given; the summary that comes back fills the reply. Callbacks look
 * up stages, variables and links again in that input, not in the copy picked earlier, and can
 * still refuse by throwing.
 */
#include "vault_core/native/items_vault_access.h"

#include <algorithm>

#include "base/ascii.h"
#include "vault_core/common/core_error.h"
#include "vault_core/native/item_field_pick.h"
#include "vault_core/native/item_reach.h"
#include "vault_core/native/item_write_rules.h"
#include "vault_core/native/project_rules.h"
#include "vault_core/native/project_stage.h"

namespace core::native {

using namespace ipc::kinds;
using namespace item_layer;
using items::VaultScope;

// --- item writes

ipc::CliWriteReply ItemsVaultAccess::create(const vault_access::Caller& caller,
                                            const CliCreate& request) {
    // A repeated request with the same id finds the item made the first time and is answered as
    // created, with nothing written. This comes before the search for duplicates, which could
    // otherwise answer linked_existing.
    if (caller.newItemId) {
        if (const auto applied = _items.reads().findItem(*caller.newItemId)) {
            ipc::CliWriteReply out{applied->summary.id, applied->summary.title};
            out.action = "created";
            return out;
        }
    }
    auto vis = visibilityOf(caller, _items, false);
    // A JSON body wins over the separate login fields; an empty one counts as absent.
    ParsedBody parsed = request.body_json && !request.body_json->empty()
                            ? parseBodyJson(*request.body_json)
                            : ParsedBody{loginFrom(request), {}};
    checkAiProjectBody(caller, _items, vis, parsed.body, nullptr, false);
    const auto tags = cleanTags(request.tags);
    auto dupes = findDuplicates(_items, vis, parsed.body);
    // The same credential is already stored, so no second item is made. Of the request only the
    // tags are used; its title is dropped and the reply carries the stored one.
    if (dupes.same) {
        const auto& same = dupes.same->summary;
        auto summary = same;
        bool changed = false;
        {
            // Merged into a copy first, to learn whether a tag is new: with a and b stored, asking
            // for b rewrites nothing, while asking for c does.
            std::vector<std::string> merged = same.tags;
            changed = addTags(merged, tags);
        }
        if (changed) {
            summary =
                rewrite(_items, *dupes.same, [&](items::ItemInput& in) { addTags(in.tags, tags); });
        }
        ipc::CliWriteReply out{summary.id, summary.title};
        out.warning = linkedWarning(summary);
        out.action = "linked_existing";
        return out;
    }
    items::ItemInput in;
    in.title = request.title;
    // Must be read before the body is moved into the input below.
    in.subtitle = usernameOf(parsed.body);
    in.tags = tags;
    in.body = std::move(parsed.body);
    in.customFields = std::move(parsed.extras);
    const bool ai = caller.kind == vault_access::CallerKind::ai;
    // The caller's id goes into the new item, which is what lets the check at the top recognise a
    // repeat.
    const auto created =
        _items.writes()
            .createItems({items::NewItem{std::move(in), false, std::nullopt, {}, caller.newItemId}},
                         std::nullopt, items::NewItemFlags{ai, false})
            .front();
    ipc::CliWriteReply out{created.id, created.title};
    out.warning = nearWarning(dupes.near);
    out.action = "created";
    return out;
}

ipc::CliWriteReply ItemsVaultAccess::update(const vault_access::Caller& caller,
                                            const CliUpdate& request) {
    auto vis = visibilityOf(caller, _items, false);
    Picked picked = pick(_items, vis, request.selector, Want::write);
    const items::ItemDetail& item = picked.item;
    const bool useOnly = picked.reach == Reach::useOnly;
    // Both ways of editing pass this test before the new body is put in place. It compares the
    // whole address list, so an added, dropped or replaced address is refused for a use-only
    // login.
    const auto refuseAddressChange = [&](const items::ItemBodyDto& fresh) {
        // A use-only login's password must not follow its address to a site
        // the AI client picked (a fill goes to the item's own sites).
        if (useOnly && urlsOf(fresh) != urlsOf(item.body)) {
            throw vault_access::RequestRefused(
                "use_only: the web addresses of a use-only login can only be changed in Tessaro");
        }
    };
    items::ItemSummary summary;
    if (request.body_json && !request.body_json->empty()) {
        if (!request.field.empty()) {
            throw CoreError::invalidInput(
                "send either field and value, or body_json with an empty field; not both");
        }
        ParsedBody parsed = parseBodyJson(*request.body_json);
        // Comes before the checks and the rewrite, so that masks sent back by a client that read
        // the item masked give way to the stored values.
        keepMaskedValues(parsed.body, item.body);
        refuseAddressChange(parsed.body);
        checkAiProjectBody(caller, _items, vis, parsed.body, &item.body, item.summary.aiUseOnly);
        summary = rewrite(_items, item, [&](items::ItemInput& in) {
            in.body = parsed.body;
            in.customFields = mergedExtras(parsed.extras, in.customFields);
        });
    } else {
        if (!item.body.as<items::ItemBodyDto_Login>()) {
            throw CoreError::invalidInput("only login items change field by field; this is a " +
                                          item.summary.kind +
                                          " item (send its whole body instead)");
        }
        const std::string field = base::lowerAscii(request.field);
        const std::string& value = request.value;
        // An empty value clears the field, so it becomes an absent value and not an empty text;
        // the title is the exception and is refused below.
        const std::optional<std::string> opt =
            value.empty() ? std::nullopt : std::optional<std::string>(value);
        if (field != "title" && field != "username" && field != "password" && field != "url" &&
            field != "notes" && field != "totp") {
            throw CoreError::invalidInput(
                "field must be one of title, username, password, url, notes, totp");
        }
        if (field == "title" && value.find_first_not_of(" \t\r\n") == std::string::npos)
            throw CoreError::invalidInput("the title cannot be empty");
        // The result is dropped: the secret is put through the code computation before it is
        // stored, so that an error there ends the update with nothing written.
        if (field == "totp" && opt)
            (void)currentCode(*opt);
        summary = rewrite(_items, item, [&](items::ItemInput& in) {
            auto login = *in.body.as<items::ItemBodyDto_Login>();
            if (field == "title") {
                in.title = value;
            } else if (field == "username") {
                login.username = opt;
                // The subtitle repeats the user name, as set in create, so the two must change
                // together.
                in.subtitle = opt;
            } else if (field == "password") {
                login.password = opt;
            } else if (field == "notes") {
                login.notes = opt;
            } else if (field == "totp") {
                login.totp = opt;
            } else if (!opt) {
                // Of the allowed names only url is left here. Empty clears the whole list; a value
                // replaces the first address and keeps its match mode and the others: a, b with c
                // becomes c, b.
                login.urls.clear();
            } else if (login.urls.empty()) {
                login.urls.push_back({value, items::UrlMatchModeDto::baseDomain});
            } else {
                login.urls.front().url = value;
            }
            items::ItemBodyDto fresh = items::ItemBodyDto::login(login);
            refuseAddressChange(fresh);
            in.body = std::move(fresh);
        });
    }
    ipc::CliWriteReply out{summary.id, summary.title};
    out.action = "updated";
    return out;
}

ipc::CliWriteReply ItemsVaultAccess::remove(const vault_access::Caller& caller,
                                            const CliDelete& request) {
    auto vis = visibilityOf(caller, _items, false);
    Picked picked = pick(_items, vis, request.selector, Want::write);
    // Trashed by the id and vault of the picked copy, which still supplies the title for the reply
    // afterwards.
    _items.writes().deleteItem(picked.item.summary.id, picked.item.summary.vaultId);
    ipc::CliWriteReply out{picked.item.summary.id, picked.item.summary.title};
    out.action = "moved to trash";
    return out;
}

// --- project writes

ipc::CliWriteReply ItemsVaultAccess::projectSetVar(const vault_access::Caller& caller,
                                                   const ProjectSetVar& request) {
    auto vis = visibilityOf(caller, _items, false);
    checkVariableName(caller, request.key);
    auto [project, body] = openProject(_items, vis, request.name, Want::projectWrite);
    // No stage means the value shared by the stages. A named one is turned into the project's own
    // name for it, so that prod can reach a stage called production.
    std::optional<std::string> stage;
    if (request.stage)
        stage = canonicalStage(body, *request.stage);
    // Exactly one source is allowed. Presence counts, not content: an empty literal is accepted as
    // a value.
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
            throw vault_access::RequestRefused("use_only");
        // The value is copied at this moment. The variable keeps no tie to the source item, so a
        // later change there does not reach it.
        value = *f->value;
    }
    bool created = false;
    const auto summary = rewrite(_items, project.item, [&](items::ItemInput& in) {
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

ipc::CliWriteReply ItemsVaultAccess::projectRemoveVar(const vault_access::Caller& caller,
                                                      const ProjectRemoveVar& request) {
    auto vis = visibilityOf(caller, _items, false);
    auto [project, body] = openProject(_items, vis, request.name, Want::projectWrite);
    std::optional<std::string> stage;
    if (request.stage)
        stage = canonicalStage(body, *request.stage);
    const auto summary = rewrite(_items, project.item, [&](items::ItemInput& in) {
        auto& p = projectIn(in);
        auto var = std::find_if(p.variables.begin(), p.variables.end(),
                                [&](const auto& v) { return v.key == request.key; });
        if (var == p.variables.end())
            throw kNotFound;
        // Without a stage the whole variable goes, together with the values of its stages.
        if (!stage) {
            p.variables.erase(var);
            return;
        }
        // A value without a stage is the shared one and is passed over, so removing one stage does
        // not delete it.
        auto value = std::find_if(var->values.begin(), var->values.end(), [&](const auto& v) {
            return v.stage && base::equalsIgnoringAsciiCase(*v.stage, *stage);
        });
        if (value == var->values.end()) {
            throw vault_access::RequestRefused("not_found: " + request.key +
                                               " has no value of its own in stage " + *stage);
        }
        var->values.erase(value);
        // A variable is not left behind without values. If production was its one value, removing
        // that removes the variable; with a shared value beside it, the variable stays.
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

ipc::CliWriteReply ItemsVaultAccess::projectSetEnv(const vault_access::Caller& caller,
                                                   const ProjectSetEnv& request) {
    auto vis = visibilityOf(caller, _items, false);
    if (request.stage.find_first_not_of(" \t\r\n") == std::string::npos)
        throw CoreError::invalidInput("the stage needs a name");
    checkBaseUrl(request.base_url);
    // Picked without openStage, because the stage may not exist yet.
    Picked project = pick(_items, vis, request.name, Want::projectWrite);
    std::string stage;
    bool created = false;
    const auto summary = rewrite(_items, project.item, [&](items::ItemInput& in) {
        auto& p = projectIn(in);
        if (auto* env = findEnv(p, request.stage)) {
            // Without base_url the address stays as it is, an empty one clears it, and another one
            // replaces it.
            if (request.base_url)
                env->baseUrl = request.base_url->empty() ? std::nullopt : request.base_url;
            stage = env->name;
            created = false;
            return;
        }
        projects::ProjectEnvironmentDto env;
        // A new stage is stored under the name its alias stands for, so prod creates production; a
        // name that is no alias is kept as typed.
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

ipc::CliWriteReply ItemsVaultAccess::projectLink(const vault_access::Caller& caller,
                                                 const ProjectLink& request) {
    auto vis = visibilityOf(caller, _items, false);
    auto opened = openStage(_items, vis, request.name, request.stage, Want::projectWrite);
    auto& [project, body, stage] = opened;
    Picked item = pick(_items, vis, request.item, Want::read);
    // Tested before the write, with the caller's reach to the item and the project's use-only
    // mark, since a link makes the item visible through the project.
    checkProjectMayPointAt(item.item.summary, item.reach, project.item.summary.aiUseOnly);
    const std::string label = request.label.empty() ? item.item.summary.title : request.label;
    bool fresh = true;
    const auto summary = rewrite(_items, project.item, [&, &stage = stage](items::ItemInput& in) {
        // Looked up again in the input, because that object is the one being written; body is a
        // separate copy.
        auto* env = findEnv(projectIn(in), stage);
        if (!env)
            throw kNotFound;
        // Set again on entry, so that the answer stays right if the callback runs more than once.
        fresh = true;
        for (auto& l : env->links) {
            // One link per item and stage: linking again changes the label and adds nothing.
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

ipc::CliWriteReply ItemsVaultAccess::projectUnlink(const vault_access::Caller& caller,
                                                   const ProjectUnlink& request) {
    auto vis = visibilityOf(caller, _items, false);
    auto opened = openStage(_items, vis, request.name, request.stage, Want::projectWrite);
    auto& [project, body, stage] = opened;
    // The selector names a linked id, even of an item that is gone; else an item.
    std::string itemId = request.item;
    const auto* env = findEnv(body, stage);
    const bool linkedById = std::any_of(env->links.begin(), env->links.end(),
                                        [&](const auto& l) { return l.itemId == request.item; });
    // An id that is linked skips pick, which would refuse an item that can no longer be found and
    // so keep its link from being removed.
    if (!linkedById)
        itemId = pick(_items, vis, request.item, Want::read).item.summary.id;
    std::string label;
    const auto summary = rewrite(_items, project.item, [&, &stage = stage](items::ItemInput& in) {
        auto* e = findEnv(projectIn(in), stage);
        auto it = e ? std::find_if(e->links.begin(), e->links.end(),
                                   [&](const auto& l) { return l.itemId == itemId; })
                    : decltype(e->links.begin()){};
        // The test of e comes first, so the empty iterator made for a missing stage is not
        // compared.
        if (!e || it == e->links.end())
            throw vault_access::RequestRefused("not_found: that item is not linked to stage " +
                                               stage);
        // Kept before the link is erased, as the address in the reply still names it.
        label = it->label;
        e->links.erase(it);
    });
    ipc::CliWriteReply out{summary.id, summary.title};
    out.stage = stage;
    out.address = summary.title + "/" + stage + "/" + label;
    out.action = "unlinked";
    return out;
}

ipc::CliWriteReply ItemsVaultAccess::projectCapture(const vault_access::Caller& caller,
                                                    const ProjectCapture& request) {
    auto vis = visibilityOf(caller, _items, false);
    auto opened = openStage(_items, vis, request.name, request.stage, Want::projectWrite);
    auto& [project, body, stage] = opened;
    if (request.as_variable)
        checkVariableName(caller, *request.as_variable);
    ParsedBody parsed = parseBodyJson(request.body_json);
    // For project shop and stage staging these are project:shop and env:staging; an item that was
    // already stored gets them too.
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
        // A throwaway item, not stored, so that pickField can work before the real one exists.
        // With a duplicate it takes that item's body and fields, so the variable gets what is
        // stored and not what was sent.
        items::ItemDetail probe;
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

    items::ItemSummary item;
    std::string action;
    // The item is settled before the project is written, because the link needs its id.
    if (dupes.same) {
        item = dupes.same->summary;
        std::vector<std::string> merged = item.tags;
        if (addTags(merged, tags))
            item =
                rewrite(_items, *dupes.same, [&](items::ItemInput& in) { addTags(in.tags, tags); });
        action = "linked_existing";
    } else {
        items::ItemInput in;
        in.title = request.title;
        in.subtitle = usernameOf(parsed.body);
        in.tags = tags;
        in.body = std::move(parsed.body);
        in.customFields = std::move(parsed.extras);
        const bool ai = caller.kind == vault_access::CallerKind::ai;
        // The new item goes into the vault of the project that will link to it.
        item = _items.writes().createItem(in, project.item.summary.vaultId,
                                          items::NewItemFlags{ai, false});
        action = "created";
    }
    const std::string label = request.label.empty() ? item.title : request.label;
    // Link and variable go into one rewrite, so that the project is not saved with one and without
    // the other.
    const auto projectSummary =
        rewrite(_items, project.item, [&, &stage = stage](items::ItemInput& in) {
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
            // Set for this stage, not as a shared value; secret and description are left unset for
            // putVariable to settle.
            if (value)
                putVariable(p, *request.as_variable, stage, *value, std::nullopt, std::nullopt);
        });
    // The reply names the item and not the project, unlike the other project writes; the project
    // appears just in the variable's address.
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

}  // namespace core::native
