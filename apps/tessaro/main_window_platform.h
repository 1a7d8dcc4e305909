#pragma once

// The main window's platform services over the host's channels: deep links, the hotkey and its
// configuration, launch at login, the updater, credentials handed over by the system, secure
// keyboard entry, the biometric prompt's texts and the reminder notifications; and the vault
// list's own steps on a lock (the core-backed list).

#include <memory>

#include "app_core/state/state.h"

namespace tessaro {

class MainWindowPlatform;

std::shared_ptr<MainWindowPlatform> makeMainWindowPlatform(state::Ref ref);

// The binding of mainWindowPlatformProvider and of the hooks the hotkey service uses when the
// panel changed the lock state.
std::vector<state::Override> mainWindowPlatformOverrides();

}  // namespace tessaro
