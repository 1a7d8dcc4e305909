/*
 * Answers the reads of the command line and of AI clients from the vault's items, and keeps the
 * timed openings of project stages. A read works out the caller's visibility, then either walks
 * the items and drops what the caller cannot reach, or finds one target through pick or openStage.
 * Secrets are masked or refused once the target is known, and what is logged is logged after those
 * checks. Stage openings live in memory behind _grantMutex and go when the account locks.
 */
#include "vault_core/native/items_vault_access.h"

#include <algorithm>
#include <set>

#include <sodium.h>

#include "vault_core/common/core_error.h"
#include "vault_core/items/text_fold.h"
#include "vault_core/native/item_body_json.h"
#include "vault_core/native/item_field_pick.h"
#include "vault_core/native/item_reach.h"
#include "vault_core/native/item_reference.h"
#include "vault_core/native/project_stage.h"

namespace core::native {

using namespace ipc::kinds;
using namespace item_layer;
using items::VaultScope;

namespace {

using json = nlohmann::json;

// The client name of command-line reads in the access log.
constexpr std::string_view kCommandLine = "tessaro";

// The items of `each` (forEachListed or forEachMatch) that the caller
// reaches and `keep(view, reach)` takes, by title; `each` visits them in that
// order already when `inOrder`.
template <class Each, class Keep>
ipc::CliListReply listed(const Visibility& vis, Each each, Keep keep, bool inOrder) {
    ipc::CliListReply out;
    // The index keeps every title folded: the order needs no folding here.
    std::vector<std::string> keys;
    each([&](const items::ItemView& v) {
        const Reach reach = vis.reach(v.summary);
        if (reach != Reach::none && keep(v, reach)) {
            out.items.push_back(summaryOf(v.summary, v.body));
            // A key is added together with its row, so that keys and out.items stay in step for
            // the sort.
            if (!inOrder)
                keys.emplace_back(v.foldedTitle);
        }
    });
    if (!inOrder) {
        sortByFoldedTitle(out.items, keys,
                          [](const auto& row) -> const std::string& { return row.id; });
    }
    // The keys are readable copies of item titles, so their bytes are wiped before the vector
    // frees them; sodium_memzero is not optimised away as a plain memset could be.
    for (std::string& key : keys)
        sodium_memzero(key.data(), key.size());
    out.count = static_cast<uint32_t>(out.items.size());
    return out;
}

}  // namespace

// ----------------------------------------------------------------- class

ItemsVaultAccess::ItemsVaultAccess(Account& account, items::Items& items, items::AiAccessLog& log)
    : _account(account), _items(items), _log(log) {
    // The callback keeps a bare `this`, so its id is stored for the destructor. An opening made
    // before a lock is gone after the next unlock.
    _lockListener = _account.addLockListener([this] {
        std::lock_guard lock(_grantMutex);
        _grants.clear();
    });
}

ItemsVaultAccess::~ItemsVaultAccess() {
    // Removed while the members still exist: a later lock would otherwise run the callback on a
    // destroyed mutex and map.
    _account.removeLockListener(_lockListener);
}

void ItemsVaultAccess::logRead(const vault_access::Caller& caller, const std::string& itemId,
                               const std::string& action, const std::optional<std::string>& field,
                               const std::optional<std::string>& detail) {
    // Reads by AI clients and by the command line. Sealed now, stored with
    // the other reads of the moment in one commit.
    const std::string client = caller.kind == vault_access::CallerKind::ai
                                   ? caller.client.value_or("AI")
                                   : std::string(kCommandLine);
    _log.recordSoon({0, client, itemId, action, field, detail});
}

// An opening is over at the very time it names: with until 5000, a call at 4999 gets 5000 and one
// at 5000 gets nothing. An entry that has run out stays in the map until a new grant replaces it
// or a lock clears it.
std::optional<int64_t> ItemsVaultAccess::grantedUntil(const std::string& projectId,
                                                      const std::string& stage) {
    std::lock_guard lock(_grantMutex);
    const auto it = _grants.find({projectId, stage});
    if (it == _grants.end() || it->second <= _account.now())
        return std::nullopt;
    return it->second;
}

// --- reads

namespace {

// An unknown kind is an error that lists the valid ones; as a plain filter it would give an empty
// list that looks like a vault without such items.
void checkKind(const CliList& request) {
    if (request.kind && !kindTag(*request.kind))
        throw CoreError::invalidInput("unknown kind \"" + *request.kind +
                                      "\"; kinds: " + kindList());
}

}  // namespace

ipc::CliListReply ItemsVaultAccess::list(const vault_access::Caller& caller,
                                         const CliList& request) {
    checkKind(request);
    // Without the files: right after an unlock the list need not wait for them (nor for the
    // search texts) of a big vault.
    const auto every = [&](const auto& visit) {
        _items.reads().forEachListed(VaultScope::all(), visit);
    };
    // The filter ignores reach, so use-only items are listed too.
    return listed(
        visibilityOf(caller, _items), every,
        [&](const items::ItemView& v, Reach) {
            return !request.kind || v.summary.kind == *request.kind;
        },
        true);
}

// Gives the rows of list as finished text, so the kind and reach tests here must stay equal to the
// ones there.
std::string ItemsVaultAccess::listText(const vault_access::Caller& caller, const CliList& request) {
    checkKind(request);
    const Visibility vis = visibilityOf(caller, _items);
    // Each row is copied into one record, reused, and written out at once: no
    // record per row, and (after the first row) no allocation per row.
    ipc::ListReplyWriter out(_listedRows.load(std::memory_order_relaxed));
    ipc::CliItemSummary row;
    _items.reads().forEachListed(VaultScope::all(), [&](const items::ItemView& v) {
        if ((request.kind && v.summary.kind != *request.kind) ||
            vis.reach(v.summary) == Reach::none)
            return;
        summaryInto(row, v.summary, v.body);
        out.add(row);
    });
    // The count is a hint for the room of the next reply, so relaxed order is enough: no other
    // data depends on it.
    _listedRows.store(out.rows(), std::memory_order_relaxed);
    return std::move(out).finish();
}

ipc::CliListReply ItemsVaultAccess::search(const vault_access::Caller& caller,
                                           const CliSearch& request) {
    const std::string terms = items::folded(request.query);
    const auto found = [&](const auto& visit) {
        _items.reads().forEachMatch(request.query, VaultScope::all(), visit);
    };
    // Matches are not taken to arrive by title, so the final false makes listed sort them. A
    // use-only note whose text alone holds the query is visited, fails matchesAllTerms on the
    // narrower text and is left out.
    return listed(
        visibilityOf(caller, _items), found,
        [&](const items::ItemView& v, Reach reach) {
            // A use-only note's text is its secret: a search must not find it by
            // that text, or the text could be read out one guess at a time.
            return reach != Reach::useOnly || !v.body.as<items::ItemBodyDto_SecureNote>() ||
                   items::matchesAllTerms(
                       items::searchText(v.summary, v.body, v.customFields, v.attachments, false),
                       terms);
        },
        false);
}

ipc::CliItemDetail ItemsVaultAccess::get(const vault_access::Caller& caller,
                                         const CliGet& request) {
    auto vis = visibilityOf(caller, _items, false);
    const Picked picked = pick(_items, vis, request.selector, Want::read);
    const bool useOnly = picked.reach == Reach::useOnly;
    // A use-only item is masked unless the read is for a program; with for_run it comes unmasked
    // but is still passed on as use-only.
    const bool mask = useOnly && !request.for_run;
    ipc::CliItemDetail out = detailOf(picked.item, useOnly, mask);
    std::optional<std::string> field;
    if (request.field) {
        FieldPick f = pickField(picked.item, *request.field);
        field = f.name;
        out.selected_field = f.name;
        // An empty field has its name in the reply but no value. Under a mask, a field that is not
        // secret still comes as it is.
        if (f.value && !f.value->empty())
            out.selected_field_value = mask && f.secret ? std::string(kMask) : std::move(*f.value);
    }
    // Logged after both picks, so a request refused by them leaves no entry; the field appears
    // under the name pickField settled on.
    logRead(caller, picked.item.summary.id, "cli_get", field,
            request.for_run ? std::optional<std::string>("for a program") : std::nullopt);
    return out;
}

// A reference names either a project variable or a field of an item. Both paths end in one plain
// value or a refusal, and are logged just before the value is returned.
ipc::ResolveReply ItemsVaultAccess::resolveRef(const vault_access::Caller& caller,
                                               const CliResolveRef& request) {
    auto vis = visibilityOf(caller, _items, false);
    const ValueReference ref = parseValueReference(request.reference);

    if (const auto* variable = std::get_if<VariableReference>(&ref)) {
        const OpenedStage opened =
            openStage(_items, vis, variable->project, variable->stage, Want::projectRead);
        const auto& project = opened.project.item.summary;
        const auto resolved =
            _items.reads().resolveProjectStage(project.id, opened.stage, project.vaultId);
        for (const auto& v : resolved.variables) {
            if (v.key != variable->key)
                continue;
            // Stricter than projectGet: an AI client gets a secret variable only for a program,
            // whether or not the project is use-only. Tested before the error, so that such a
            // caller is not told why a value is missing.
            if (vis.ai && v.secret && !request.for_run)
                throw vault_access::RequestRefused("use_only");
            if (v.error) {
                throw vault_access::RequestRefused(*v.error + ": the variable " + variable->key +
                                                   " has no value in stage " + opened.stage);
            }
            logRead(caller, project.id, "cli_resolve_ref", variable->key, opened.stage);
            return {v.value.value_or("")};
        }
        throw kNotFound;
    }

    const auto& field = std::get<FieldReference>(ref);
    std::optional<Picked> found;
    // Tries one reading of the reference. The first that finds an item wins and later calls do
    // nothing; not_found gives the next reading its turn, while another refusal ends the request.
    const auto attempt = [&](const std::string& selector,
                             const std::function<bool(const items::ItemSummary&)>& extra) {
        if (found || selector.empty())
            return;
        try {
            found = pick(_items, vis, selector, Want::read, extra);
        } catch (const vault_access::RequestRefused& e) {
            if (e.code() != "not_found")
                throw;
        }
    };
    // The readings go from narrow to wide: the item inside the vaults whose name or id begins with
    // the given text, the same selector without that limit, and last field.item. With `work`,
    // vaults named `work` and `workshop` both take part.
    if (field.vault) {
        std::set<std::string> vaults;
        const std::string wanted = items::folded(*field.vault);
        for (const auto& v : _account.listVaults()) {
            if (items::folded(v.name).starts_with(wanted) ||
                items::folded(v.id).starts_with(wanted))
                vaults.insert(v.id);
        }
        if (!vaults.empty()) {
            attempt(*field.inVault, [&](const items::ItemSummary& s) {
                return s.vaultId && vaults.contains(*s.vaultId);
            });
        }
        attempt(*field.inVault, {});
    }
    attempt(field.item, {});
    if (!found)
        throw kNotFound;
    FieldPick f = pickField(found->item, field.field);
    if (found->reach == Reach::useOnly && f.secret && !request.for_run)
        throw vault_access::RequestRefused("use_only");
    // Asked after the use-only test, so a caller who may not see the secret does not learn that it
    // is empty.
    if (!f.value || f.value->empty())
        throw vault_access::RequestRefused("field_empty: " + f.name);
    logRead(caller, found->item.summary.id, "cli_resolve_ref", f.name,
            request.for_run ? std::optional<std::string>("for a program") : std::nullopt);
    return {std::move(*f.value)};
}

ipc::ProjectListReply ItemsVaultAccess::projectList(const vault_access::Caller& caller,
                                                    const ProjectList&) {
    auto vis = visibilityOf(caller, _items, false);
    ipc::ProjectListReply out;
    std::vector<std::pair<std::string, std::string>> grantKeys;
    _items.reads().forEachItem(VaultScope::all(), [&](const items::ItemView& v) {
        if (!admits(vis, v.summary, Want::projectRead))
            return;
        const auto* p = v.body.as<items::ItemBodyDto_Project>();
        if (!p)
            return;
        ipc::ProjectSummary s{v.summary.id,         v.summary.title,   p->repo,
                              v.summary.aiReadable, v.summary.version, {}};
        for (const auto& e : p->environments) {
            ipc::ProjectStageSummary stage{e.name, false, std::nullopt, {}};
            for (const auto& var : p->variables) {
                // Just the variable's name goes out: the list shows which stages have a value
                // without giving it.
                if (hasValueIn(var, e.name))
                    stage.keys.push_back(var.key);
            }
            s.stages.push_back(std::move(stage));
        }
        out.items.push_back(std::move(s));
    });
    // Filled in after the walk, so that _grantMutex is not taken inside the item visitor.
    for (auto& p : out.items) {
        for (auto& s : p.stages)
            s.granted_until = grantedUntil(p.id, s.stage);
    }
    sortByTitle(out.items, [](const auto& row) -> const std::string& { return row.id; });
    out.count = static_cast<uint32_t>(out.items.size());
    return out;
}

ipc::ProjectGetReply ItemsVaultAccess::projectGet(const vault_access::Caller& caller,
                                                  const ProjectGet& request) {
    auto vis = visibilityOf(caller, _items, false);
    auto opened = openStage(_items, vis, request.name, request.stage, Want::projectRead);
    auto& [project, body, stage] = opened;
    const auto resolved = _items.reads().resolveProjectStage(project.item.summary.id, stage,
                                                             project.item.summary.vaultId);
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
        // A key the project does not have is left out without an error. No list means all
        // variables, while a list that is present but empty gives none.
        if (request.keys &&
            std::find(request.keys->begin(), request.keys->end(), v.key) == request.keys->end()) {
            continue;
        }
        ipc::ProjectVariableReply var{v.key,   v.secret,    v.description, std::nullopt,
                                      v.error, v.refItemId, v.refField,    v.alsoSetIn};
        // A withheld variable stays in the reply, marked use_only in place of an error it may have
        // had. This holds without with_values too, so the caller can see beforehand what it would
        // not get.
        if (useOnly && v.secret && !request.for_run) {
            var.error = "use_only";
        } else if (request.with_values && !v.error) {
            var.value = v.value;
        }
        out.variables.push_back(std::move(var));
    }
    for (const auto& l : resolved.links)
        out.links.push_back({l.itemId, l.label, l.title, l.kind});
    // Names, links and errors alone are not logged; a request for values is, even if some were
    // withheld.
    if (request.with_values) {
        logRead(caller, resolved.projectId, "project_get", std::nullopt,
                "stage " + resolved.stage + (request.for_run ? ", for a program" : ""));
    }
    return out;
}

// The opening is shown as granted_until by projectList and projectGet; no access test here looks
// at it.
ipc::ProjectGrantReply ItemsVaultAccess::projectGrant(const vault_access::Caller& caller,
                                                      const ProjectGrant& request) {
    auto vis = visibilityOf(caller, _items, false);
    auto opened = openStage(_items, vis, request.name, request.stage, Want::projectRead);
    auto& [project, body, stage] = opened;
    if (request.seconds < 60 || request.seconds > 24 * 3600UL)
        throw CoreError::invalidInput("choose a duration from 60 seconds to 24 hours");
    // Times are in milliseconds: 90 seconds give now plus 90000.
    const int64_t until = _account.now() + static_cast<int64_t>(request.seconds) * 1000;
    {
        std::lock_guard lock(_grantMutex);
        // A new grant replaces the old one for the same stage, even when it ends sooner.
        _grants[{project.item.summary.id, stage}] = until;
    }
    return {project.item.summary.title, stage, until};
}

}  // namespace core::native
