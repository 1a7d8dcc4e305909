#pragma once

// The Secret Service client lives with App's platform seams (App keeps its relay keys there
// too); the host's adapters use the same one.

#include "app_core/platform/secret_service.h"

namespace tessaro::host {
using platform::SecretService;
}  // namespace tessaro::host
