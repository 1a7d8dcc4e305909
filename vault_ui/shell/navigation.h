#pragma once

// What screens need of the router, without depending on it: moving between locations and the
// location the router shows now. The router of the main window binds both (see
// vault_ui/router/app_router.h); tests bind a recording navigation.

#include <QString>
#include <memory>

#include "app_core/state/state.h"

namespace tessaro {

class Navigation {
public:
    virtual ~Navigation() = default;
    // Replaces the whole page stack with the pages of `location`.
    virtual void go(const QString& location) = 0;
    // Puts the page of `location` on top of the current ones.
    virtual void push(const QString& location) = 0;
    // Back to the page below the top one; nothing when there is none.
    virtual void pop() = 0;
    // The path of the location shown now (without query or fragment).
    virtual QString location() const = 0;
};

inline const state::Provider<std::shared_ptr<Navigation>> navigationProvider{
    "navigationProvider", state::mustBeBound<std::shared_ptr<Navigation>>(
                              "navigationProvider must be overridden by host app")};

// The path of the route the router matched last; the router sets it after every navigation.
inline const state::StateProvider<QString> matchedLocationProvider{"matchedLocationProvider",
                                                                   QString()};

}  // namespace tessaro
