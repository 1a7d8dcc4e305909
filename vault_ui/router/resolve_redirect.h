#pragma once

// The rules that keep a locked or new user on the onboarding and unlock pages. Pure: the
// router calls them with the current flags before every navigation and on every refresh.

#include <QString>
#include <optional>

#include "app_core/models/item_kind.h"

namespace tessaro {

struct RedirectFlags {
    bool hasAccount = false;
    bool hasVault = false;
    bool introSeen = false;
    bool unlocked = false;
};

// Where to go instead of `path` (without query or fragment), or none to stay.
std::optional<QString> resolveRedirect(const RedirectFlags& flags, const QString& path);

// The location the router opens first: /unlock, /restore, /welcome or /intro.
QString firstLocation(bool hasVault, bool hasAccount, bool introSeen);

// The kind a "/item/new/:kind" location names: the values' own names ("secureNote") in their
// declared order; anything else is a login.
ItemKind itemKindFromRouteParam(const QString& kind);

}  // namespace tessaro
