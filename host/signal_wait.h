#pragma once

// The coroutine signal wait lives with App's platform seams; the host uses the same one.

#include "app_core/platform/signal_wait.h"

namespace tessaro::host {
using platform::SignalWait;
}  // namespace tessaro::host
