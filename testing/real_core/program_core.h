#pragma once

// The core a test program runs App's calls against when its tests share one: made over the
// environment at the first use (the data folder of TESSARO_DATA_DIR, the cheapest key derivation
// with TESSARO_TEST_FAST_KDF=1) or over the options a suite gives before that, and attached to
// the C entry points at every use, so a test that attached a core of its own before leaves it
// in charge again. It is never stopped: a call may still be answered while the program ends.

#include <cassert>
#include <utility>

#include "vault_core/core/core.h"

namespace testkit {

namespace detail {
inline core::Core*& programCoreSlot() {
    static core::Core* core = nullptr;
    return core;
}
}  // namespace detail

// Makes the program's core over `options`; only before its first use.
inline core::Core& makeProgramCore(core::CoreOptions options) {
    core::Core*& slot = detail::programCoreSlot();
    assert(slot == nullptr);
    slot = new core::Core(std::move(options));
    slot->attachEntryPoints();
    return *slot;
}

inline core::Core& programCore() {
    core::Core*& slot = detail::programCoreSlot();
    if (slot == nullptr)
        slot = new core::Core;
    slot->attachEntryPoints();
    return *slot;
}

}  // namespace testkit
