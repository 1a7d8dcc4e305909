#pragma once

// A door for tests into the core's request buffers. It exists only in builds
// configured with TESSARO_TEST_HOOKS, never in a shipped build.

#ifdef TESSARO_TEST_HOOKS

#include <cstdint>
#include <functional>
#include <span>

namespace ffi::test_hooks {

// Called with the whole memory of every request buffer the core releases
// (after a call, when a buffer grows, when App gives one back), just before it
// is freed, on the thread that frees it. An empty function removes the observer.
using ReleasedBufferObserver = std::function<void(std::span<const uint8_t> buffer)>;
void setReleasedBufferObserver(ReleasedBufferObserver observer);

}  // namespace ffi::test_hooks

#endif
