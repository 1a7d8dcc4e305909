#pragma once

// The platform seams of a UI instance: its clock, its host channels and the lifecycle.
// Tests bind a fake clock and a fake host here.

#include <memory>

#include "app_core/platform/app_lifecycle.h"
#include "app_core/platform/clock.h"
#include "app_core/platform/host_channel.h"
#include "app_core/state/state.h"

namespace tessaro {

extern const state::Provider<std::shared_ptr<platform::Clock>> clockProvider;

// Until start-up binds the host program, every channel is missing.
extern const state::Provider<std::shared_ptr<platform::HostMessenger>> hostMessengerProvider;

extern const state::Provider<std::shared_ptr<platform::AppLifecycle>> appLifecycleProvider;

}  // namespace tessaro
