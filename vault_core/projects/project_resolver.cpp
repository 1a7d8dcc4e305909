/*
 * Turns a project and a stage name into a flat record with a value or an error for each variable
 * and a title for each link that can be found. resolveStage() picks the stage through findStage(),
 * then passes the stage's stored name, not the caller's spelling, to resolveVariable(). Other
 * items are reached through the lookups alone, and a variable without a value does not stop the
 * others.
 */
#include "vault_core/projects/project_resolver.h"

#include "base/ascii.h"
#include "vault_core/common/core_error.h"

namespace core::projects {
namespace {

// The value a variable holds for the stage: its own, else the shared one.
const ffi::VariableValueDto* valueFor(const ffi::ProjectVariableDto& v, std::string_view stage) {
    // Three passes set the precedence: exact stage name, then the name in another ASCII case, then
    // the value without a stage. With values for "Staging" and "staging", the stage "staging" gets
    // the second whatever their order.
    for (const auto& value : v.values) {
        if (value.stage && *value.stage == stage)
            return &value;
    }
    for (const auto& value : v.values) {
        if (value.stage && base::equalsIgnoringAsciiCase(*value.stage, stage))
            return &value;
    }
    for (const auto& value : v.values) {
        if (!value.stage)
            return &value;
    }
    return nullptr;
}

ffi::ResolvedVariableDto resolveVariable(const ffi::ProjectVariableDto& v,
                                         const ffi::ItemBodyDto_Project& project,
                                         const std::string& stage, const ItemLookups& lookups) {
    ffi::ResolvedVariableDto out;
    out.key = v.key;
    out.secret = v.secret;
    out.description = v.description;
    const ffi::VariableValueDto* value = valueFor(v, stage);
    if (!value) {
        out.error = std::string(kUnset);
        // Reaching here means there is no shared value, since valueFor() would have returned it;
        // so the stages listed have a value of their own.
        for (const auto& env : project.environments) {
            if (env.name != stage && valueFor(v, env.name) != nullptr)
                out.alsoSetIn.push_back(env.name);
        }
        return out;
    }
    if (!value->refItemId) {
        // A literal without text counts as set and empty, whereas a reference to an empty field
        // below is an error.
        out.value = value->value.value_or("");
        return out;
    }
    out.refItemId = value->refItemId;
    out.refField = value->refField.value_or("");
    const FieldLookup found = lookups.field(*out.refItemId, *out.refField);
    if (!found.itemExists || !found.fieldExists) {
        out.error = std::string(kBrokenRef);
    } else if (!found.value || found.value->empty()) {
        out.error = std::string(kFieldEmpty);
    } else {
        out.value = found.value;
    }
    return out;
}

}  // namespace

const ffi::ProjectEnvironmentDto* findStage(const ffi::ItemBodyDto_Project& project,
                                            std::string_view name) {
    for (const auto& env : project.environments) {
        if (env.name == name)
            return &env;
    }
    for (const auto& env : project.environments) {
        if (base::equalsIgnoringAsciiCase(env.name, name))
            return &env;
    }
    return nullptr;
}

ffi::ResolvedStageDto resolveStage(const std::string& projectId, const std::string& projectTitle,
                                   const ffi::ItemBodyDto_Project& project, std::string_view stage,
                                   const ItemLookups& lookups) {
    const ffi::ProjectEnvironmentDto* env = findStage(project, stage);
    if (!env)
        throw CoreError::notFound();
    ffi::ResolvedStageDto out;
    out.projectId = projectId;
    out.project = projectTitle;
    out.stage = env->name;
    out.baseUrl = env->baseUrl;
    out.protected_ = env->protected_;
    for (const auto& v : project.variables)
        out.variables.push_back(resolveVariable(v, project, env->name, lookups));
    for (const auto& link : env->links) {
        ffi::ResolvedLinkDto resolved{.itemId = link.itemId, .label = link.label};
        // A link whose item is not found keeps its id and label but gets no title or kind.
        if (auto item = lookups.item(link.itemId)) {
            resolved.title = item->title;
            resolved.kind = item->kind;
        }
        out.links.push_back(std::move(resolved));
    }
    return out;
}

}  // namespace core::projects
