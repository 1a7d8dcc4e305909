/*
 * Folds the compared fields of each project type into its hash, from links and variable values up
 * to the whole project, so equal values hash equally.
 */
#include "app_core/models/project.h"

namespace tessaro {

namespace {
// Absent gives 0 while a present text is hashed from seed 1, which normally keeps an empty text
// apart from an absent one.
size_t optHash(const std::optional<QString>& s) {
    return s ? qHashMulti(1, *s) : 0;
}

template <class L>
size_t listHash(const L& list) {
    // Each step seeds the next, so order matters; an empty list gives 0.
    size_t h = 0;
    for (const auto& e : list)
        h = qHashMulti(h, qHash(e));
    return h;
}
}  // namespace

size_t qHash(const ProjectLink& l, size_t seed) noexcept {
    return qHashMulti(seed, l.itemId, l.label);
}

size_t qHash(const ProjectEnvironment& e, size_t seed) noexcept {
    return qHashMulti(seed, e.name, optHash(e.baseUrl), listHash(e.links), e.isProtected);
}

size_t qHash(const VariableValue& v, size_t seed) noexcept {
    return qHashMulti(seed, optHash(v.stage), optHash(v.value), optHash(v.refItemId),
                      optHash(v.refField));
}

size_t qHash(const ProjectVariable& v, size_t seed) noexcept {
    return qHashMulti(seed, v.key, v.secret, optHash(v.description), listHash(v.values));
}

size_t qHash(const ProjectData& p, size_t seed) noexcept {
    return qHashMulti(seed, optHash(p.repo), listHash(p.environments), listHash(p.variables));
}

}  // namespace tessaro
