#pragma once

// The main window's auto lock: the service of autoLockServiceProvider, created on its first
// read. Its lock clears the unlocked flag first and then locks the core; the host's
// "systemWillLock" notice (screen lock, sleep) locks while unlocked, whatever the timeout.

#include "app_core/state/state.h"

namespace tessaro {

state::Override autoLockServiceOverride();

}  // namespace tessaro
