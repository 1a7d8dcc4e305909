#pragma once

// STAND-IN, to be replaced: the few core-backed services the window frame needs (the item
// list, the vault facts, lock and unlock) and its platform services (the host's
// "syncLockState"), over the bridge, until apps/tessaro/services binds the real ones through
// buildFfiOverrides. Their bindings come first in the list, so the real ones win as soon as
// they exist; then delete this folder.

#include <vector>

#include "app_core/state/state.h"

namespace bridge {
class VeltoBridge;
}

namespace tessaro {

std::vector<state::Override> coreStandInOverrides(bridge::VeltoBridge& bridge);

}  // namespace tessaro
