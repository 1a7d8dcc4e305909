#pragma once

// Runs core calls and answers each with exactly one reply message.
//
// `dispatch` returns at once: the call runs on the worker pool and its reply is
// posted to the caller's port with the post function App handed over. A call
// never takes the process down: an unknown number, a handler's exception or
// arguments that do not decode become a reply. For a fallible function that
// reply is the error union (a core::CoreError as it is, anything else as
// `internal`); for the others it is a panic text.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>

#include "vault_core/ffi/registry.h"
#include "vault_core/ffi/worker_pool.h"
#include "wire_codec/core_abi.h"

namespace ffi {

class Dispatcher {
public:
    // Without functions: its core registers them (registerAllCalls).
    explicit Dispatcher(size_t workerThreads = WorkerPool::defaultSize());
    ~Dispatcher();

    Registry& registry() { return _registry; }

    void storePostMessage(TessaroPostMessageFn post) { _post.store(post); }
    // Starts the worker pool (once).
    void initMessaging();
    // Takes ownership of `buffer` (allocated with vecAlloc/vecResize).
    void dispatch(int32_t function, int64_t port, uint8_t* buffer, size_t length);

    // Runs one call on the calling thread; the result is the reply message.
    static std::unique_ptr<wire::Writer> execute(const Registry& registry, int32_t function,
                                                 std::span<const uint8_t> request) noexcept;
    // The reply to a call no core can run (`why` says why); `buffer` is released.
    static void refuse(TessaroPostMessageFn post, int32_t function, int64_t port, uint8_t* buffer,
                       const std::string& why) noexcept;

private:
    void post(int64_t port, const wire::Writer& reply) const;

    Registry _registry;
    std::atomic<TessaroPostMessageFn> _post{nullptr};
    size_t _workerThreads;
    std::once_flag _started;
    std::unique_ptr<WorkerPool> _pool;
};

// Request buffers in the core's memory (malloc); resizing to 0 releases one.
// Every buffer is zeroed before it is freed, also the old one when it grows.
uint8_t* vecAlloc(size_t length) noexcept;
uint8_t* vecResize(uint8_t* vector, size_t oldLength, size_t newLength) noexcept;

}  // namespace ffi
