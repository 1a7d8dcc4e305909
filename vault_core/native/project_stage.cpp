/*
 * Finds a project and one of its stages from the names a caller gives. `openStage` builds on
 * `openProject`, which picks the item and copies its body, and then on `canonicalStage`, which
 * goes through `findEnv` to the stored name. A stage that is not found is refused with the list of
 * existing ones.
 */
#include "vault_core/native/project_stage.h"

#include "base/ascii.h"
#include "vault_core/common/core_error.h"
#include "vault_core/vault_access/vault_access.h"

namespace core::native::item_layer {
namespace {

struct Alias {
    std::string_view alias, stage;
};
constexpr Alias kStageAliases[] = {
    {"prod", "production"},   {"线上", "production"},  {"正式", "production"},
    {"stg", "staging"},       {"预发", "staging"},     {"灰度", "staging"},
    {"local", "development"}, {"本地", "development"},
};

}  // namespace

// The view returned points into the constant table, so it stays valid after the call.
std::optional<std::string_view> aliasTarget(std::string_view name) {
    for (const auto& a : kStageAliases) {
        if (base::equalsIgnoringAsciiCase(a.alias, name))
            return a.stage;
    }
    return std::nullopt;
}

projects::ProjectEnvironmentDto* findEnv(items::ItemBodyDto_Project& p, std::string_view name) {
    // An exact match wins over one that ignores case: with stages "Prod" and "prod", the name
    // "prod" finds the second.
    for (int pass = 0; pass < 2; ++pass) {
        for (auto& e : p.environments) {
            if (pass == 0 ? e.name == name : base::equalsIgnoringAsciiCase(e.name, name))
                return &e;
        }
    }
    // Aliases come last, so a stage really named "prod" is found before "production". No target in
    // the table is itself an alias, so this recurses once at most; a new entry must keep that.
    if (const auto target = aliasTarget(name))
        return findEnv(p, *target);
    return nullptr;
}

namespace {

std::string stageNames(const items::ItemBodyDto_Project& p) {
    std::string out;
    for (const auto& e : p.environments)
        out += (out.empty() ? "" : ", ") + e.name;
    return out.empty() ? "(none yet)" : out;
}

[[noreturn]] void noSuchStage(const items::ItemBodyDto_Project& p, std::string_view stage) {
    throw vault_access::RequestRefused("not_found: no stage \"" + std::string(stage) +
                                       "\" in this project; its stages: " + stageNames(p) +
                                       " (create one with project_set_env)");
}

}  // namespace

const items::ItemBodyDto_Project& projectOf(const items::ItemDetail& d) {
    const auto* p = d.body.as<items::ItemBodyDto_Project>();
    if (!p)
        throw CoreError::invalidInput("the item is not a project");
    return *p;
}

std::string canonicalStage(items::ItemBodyDto_Project& p, std::string_view stage) {
    auto* env = findEnv(p, stage);
    if (!env)
        noSuchStage(p, stage);
    return env->name;
}

bool hasValueIn(const projects::ProjectVariableDto& v, const std::string& stage) {
    for (const auto& value : v.values) {
        // A shared value counts for every stage.
        if (!value.stage || base::equalsIgnoringAsciiCase(*value.stage, stage))
            return true;
    }
    return false;
}

items::ItemBodyDto_Project& projectIn(items::ItemInput& in) {
    // `in` itself is modifiable, so the const is cast away to let callers edit the body in place.
    auto* p = const_cast<items::ItemBodyDto_Project*>(in.body.as<items::ItemBodyDto_Project>());
    if (!p)
        throw CoreError::invalidInput("the item is not a project");
    return *p;
}

OpenedProject openProject(items::Items& items, Visibility& vis, std::string_view name, Want want) {
    Picked project = pick(items, vis, name, want);
    // The body is copied out before `project` is moved from on the next line.
    auto body = projectOf(project.item);
    return {std::move(project), std::move(body)};
}

OpenedStage openStage(items::Items& items, Visibility& vis, std::string_view name,
                      std::string_view stage, Want want) {
    auto [project, body] = openProject(items, vis, name, want);
    // This must run while `body` is still whole, as the return moves it away.
    std::string canonical = canonicalStage(body, stage);
    return {std::move(project), std::move(body), std::move(canonical)};
}

}  // namespace core::native::item_layer
