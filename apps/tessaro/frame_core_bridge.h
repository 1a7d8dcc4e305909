#pragma once

// The window coordinator's core operations over the bridge of the main window's instance.

#include <memory>

#include "vault_ui/app/frame_core.h"

namespace bridge {
class VeltoBridge;
}

namespace tessaro {

std::shared_ptr<FrameCore> bridgeFrameCore(bridge::VeltoBridge& bridge);

}  // namespace tessaro
