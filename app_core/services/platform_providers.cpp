/*
 * Supplies the default clock, host messenger and lifecycle, each from a callback that ignores its
 * Ref and so depends on no other provider.
 */
#include "app_core/services/platform_providers.h"

namespace tessaro {

const state::Provider<std::shared_ptr<platform::Clock>> clockProvider{
    "clockProvider", [](state::Ref) { return platform::systemClock(); }};

const state::Provider<std::shared_ptr<platform::HostMessenger>> hostMessengerProvider{
    "hostMessengerProvider", [](state::Ref) -> std::shared_ptr<platform::HostMessenger> {
        // The lambda's declared return type converts this to the base pointer.
        return std::make_shared<platform::DetachedHostMessenger>();
    }};

const state::Provider<std::shared_ptr<platform::AppLifecycle>> appLifecycleProvider{
    "appLifecycleProvider", [](state::Ref) { return platform::AppLifecycle::forApplication(); }};

}  // namespace tessaro
