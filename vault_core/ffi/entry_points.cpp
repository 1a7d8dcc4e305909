/*
 * Connects App's C calls to whichever dispatcher is attached. Entry points that use the dispatcher
 * hold the mutex shared, so calls can enter side by side; attaching and detaching hold it
 * exclusively and so wait for them. The post function is kept here as well as in the dispatcher,
 * because it may arrive before a core does and is needed to refuse calls without one.
 */
#include "vault_core/ffi/entry_points.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <shared_mutex>
#include <type_traits>

#include "vault_core/ffi/dispatcher.h"

// Keeps the symbol visible and emitted although nothing in the program need refer to it; App looks
// it up by name.
#define TESSARO_CORE_EXPORT __attribute__((visibility("default"), used))

// A lookup by name checks no types, so a signature that drifts from the shared ABI header has to
// fail here, at compile time.
static_assert(std::is_same_v<decltype(&tessaro_core_content_hash), TessaroContentHashFn>);
static_assert(
    std::is_same_v<decltype(&tessaro_core_store_post_message), TessaroStorePostMessageFn>);
static_assert(std::is_same_v<decltype(&tessaro_core_init_messaging), TessaroInitMessagingFn>);
static_assert(std::is_same_v<decltype(&tessaro_core_vec_alloc), TessaroVecAllocFn>);
static_assert(std::is_same_v<decltype(&tessaro_core_vec_resize), TessaroVecResizeFn>);
static_assert(std::is_same_v<decltype(&tessaro_core_dispatch), TessaroDispatchFn>);

namespace ffi {
namespace {

// The one registered pointer of the process: which core's dispatcher App's calls go to.
std::shared_mutex attachedMutex;
Dispatcher* attached = nullptr;  // guarded by attachedMutex
std::atomic<TessaroPostMessageFn> appPost{nullptr};

}  // namespace

void attachEntryPoints(Dispatcher& dispatcher) {
    std::unique_lock lock(attachedMutex);
    // Done under the exclusive lock: a post function stored at the same time is either already in
    // `appPost` or finds this dispatcher attached, so it is not missed.
    dispatcher.storePostMessage(appPost.load());
    attached = &dispatcher;
}

void detachEntryPoints(Dispatcher& dispatcher) {
    std::unique_lock lock(attachedMutex);
    // After attaching A and then B, detaching A must leave B in place.
    if (attached == &dispatcher)
        attached = nullptr;
}

}  // namespace ffi

extern "C" {

TESSARO_CORE_EXPORT int32_t tessaro_core_content_hash(void) {
    return ffi::kContentHash;
}

TESSARO_CORE_EXPORT void tessaro_core_store_post_message(TessaroPostMessageFn post) {
    std::shared_lock lock(ffi::attachedMutex);
    ffi::appPost.store(post);
    if (ffi::attached != nullptr)
        ffi::attached->storePostMessage(post);
}

// Returns 0 on success, also without a core, and 1 when the workers could not start. The exception
// stops here because it must not cross the C boundary.
TESSARO_CORE_EXPORT int32_t tessaro_core_init_messaging(void) {
    try {
        std::shared_lock lock(ffi::attachedMutex);
        // Without a core yet, the one attached later starts its workers with its first call.
        if (ffi::attached != nullptr)
            ffi::attached->initMessaging();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[Tessaro core] messaging set-up failed: %s\n", e.what());
        return 1;
    }
}

TESSARO_CORE_EXPORT uint8_t* tessaro_core_vec_alloc(size_t length) {
    return ffi::vecAlloc(length);
}

TESSARO_CORE_EXPORT uint8_t* tessaro_core_vec_resize(uint8_t* vector, size_t oldLength,
                                                     size_t newLength) {
    return ffi::vecResize(vector, oldLength, newLength);
}

TESSARO_CORE_EXPORT void tessaro_core_dispatch(int32_t function, int64_t port, uint8_t* buffer,
                                               size_t capacity, size_t length) {
    if (length > capacity) {
        // A caller that claims more bytes than it has would make us read foreign memory.
        std::fprintf(stderr,
                     "[Tessaro core] call %d refused: %zu bytes claimed in a %zu-byte buffer\n",
                     function, length, capacity);
        // The call still goes on, with no argument bytes, so that it gets its reply: a handler
        // that expects arguments fails to decode them.
        length = 0;
    }
    // Held until the job is queued, not until it has run, so a detach does not wait for running
    // handlers.
    std::shared_lock lock(ffi::attachedMutex);
    if (ffi::attached == nullptr) {
        ffi::Dispatcher::refuse(ffi::appPost.load(), function, port, buffer,
                                "the core is not running");
        return;
    }
    ffi::attached->dispatch(function, port, buffer, length);
}

}  // extern "C"
