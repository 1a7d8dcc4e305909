#pragma once

// The D-Bus reply wait lives with App's platform seams; the host uses the same one.

#include "app_core/platform/dbus_wait.h"

namespace tessaro::host {
using platform::waitForReply;
}  // namespace tessaro::host
