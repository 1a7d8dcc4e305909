#pragma once

// The platform seams of a UI instance: its clock, its host channels and the lifecycle.
// Tests bind a fake clock and a fake host here.

#include <memory>

#include "app_core/platform/app_lifecycle.h"
#include "app_core/platform/clock.h"
#include "app_core/platform/host_channel.h"
#include "app_core/state/state.h"

namespace tessaro {

inline const state::Provider<std::shared_ptr<platform::Clock>> clockProvider{
    "clockProvider", [](state::Ref) { return platform::systemClock(); }};

// Until start-up binds the host program, every channel is missing.
inline const state::Provider<std::shared_ptr<platform::HostMessenger>> hostMessengerProvider{
    "hostMessengerProvider", [](state::Ref) -> std::shared_ptr<platform::HostMessenger> {
        return std::make_shared<platform::DetachedHostMessenger>();
    }};

inline const state::Provider<std::shared_ptr<platform::AppLifecycle>> appLifecycleProvider{
    "appLifecycleProvider", [](state::Ref) { return platform::AppLifecycle::forApplication(); }};

}  // namespace tessaro
