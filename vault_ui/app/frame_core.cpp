/*
 * Defines the provider of the core operations; it has no default, so reading it unbound fails.
 */
#include "vault_ui/app/frame_core.h"

namespace tessaro {

const state::Provider<std::shared_ptr<FrameCore>> frameCoreProvider{
    "frameCoreProvider", state::mustBeBound<std::shared_ptr<FrameCore>>(
                             "frameCoreProvider must be overridden by host app")};

}  // namespace tessaro
