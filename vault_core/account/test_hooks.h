#pragma once

// Doors for tests into the middle of long operations. They exist only in
// builds configured with TESSARO_TEST_HOOKS, never in a shipped build.

#ifdef TESSARO_TEST_HOOKS

#include <cstdint>
#include <functional>

namespace core::test_hooks {

enum class RekeyStage {
    rowResealed,   // one more sealed value re-encrypted (inside the transaction)
    beforeCommit,  // everything re-encrypted, not yet committed
    afterCommit,   // committed, the core not yet locked
};

// Called at each stage of a key rotation with the number of values re-encrypted so far.
using RekeyHook = std::function<void(RekeyStage stage, uint32_t resealed)>;
void setRekeyHook(RekeyHook hook);
void runRekeyHook(RekeyStage stage, uint32_t resealed);

}  // namespace core::test_hooks

#endif
