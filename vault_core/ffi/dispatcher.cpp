/*
 * Takes a call from its request buffer to its reply. `dispatch` takes over the buffer and queues a
 * job, which has `execute` find the handler, run it and turn whatever it throws into a reply, and
 * then posts that reply to the caller's port. If no job can be queued, `dispatch` posts a failure
 * from the calling thread. Request buffers are allocated and resized here too, and they are freed
 * through one function that wipes them first.
 */
#include "vault_core/ffi/dispatcher.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vault_core/common/core_error.h"
#include "vault_core/ffi/test_hooks.h"
#include "wire_codec/wipe.h"

#ifdef TESSARO_TEST_HOOKS
#include <mutex>
#endif

namespace ffi {
namespace {

#ifdef TESSARO_TEST_HOOKS
std::mutex observerMutex;
test_hooks::ReleasedBufferObserver releasedBufferObserver;
#endif

// Every request buffer leaves through here, wiped: it held the call's
// arguments, a master password or an item body among them. The allocator's
// own size of the block counts, not what the caller says it is.
void releaseBuffer(uint8_t* buffer) noexcept {
    // A shared_ptr built from a null pointer with a deleter still calls the deleter, so null does
    // arrive here from `dispatch`.
    if (buffer == nullptr)
        return;
    const size_t size = malloc_usable_size(buffer);
    wire::secureZero(buffer, size);
#ifdef TESSARO_TEST_HOOKS
    {
        // The observer sees the block after the wipe and before the free. It runs with the mutex
        // held, so it must not release a buffer or set another observer, which would lock the same
        // mutex again.
        std::lock_guard lock(observerMutex);
        if (releasedBufferObserver)
            releasedBufferObserver(std::span<const uint8_t>(buffer, size));
    }
#endif
    std::free(buffer);
}

using wire::abi::Action;

// The first byte tells the caller how to read the rest: `error` is followed by an encoded
// CoreError, `panic` by a plain text.
std::unique_ptr<wire::Writer> failure(bool fallible, const std::string& message) {
    auto reply = std::make_unique<wire::Writer>();
    if (fallible) {
        reply->u8(static_cast<uint8_t>(Action::error));
        core::CoreError::internal(message).encode(*reply);
    } else {
        reply->u8(static_cast<uint8_t>(Action::panic));
        reply->text(message);
    }
    return reply;
}

}  // namespace

Dispatcher::Dispatcher(size_t workerThreads) : _workerThreads(workerThreads) {}

// The pool goes first: its running jobs still use the registry.
Dispatcher::~Dispatcher() {
    _pool.reset();
}

void Dispatcher::initMessaging() {
    // If the pool's constructor throws, the flag stays unset and the next call tries again.
    std::call_once(_started, [this] { _pool = std::make_unique<WorkerPool>(_workerThreads); });
}

void Dispatcher::dispatch(int32_t function, int64_t port, uint8_t* buffer, size_t length) {
    // Owns the buffer from here on, so it is wiped and freed on each path, also when the job is
    // never queued.
    std::shared_ptr<uint8_t> request(buffer, &releaseBuffer);
    try {
        initMessaging();
        if (_pool->post([this, function, port, request, length]() mutable {
                auto reply =
                    execute(_registry, function, std::span<const uint8_t>(request.get(), length));
                // Drops the job's share before the reply goes out. The wipe happens when the last
                // share goes, which may be the one in `dispatch` if that has not returned yet.
                request.reset();
                post(port, *reply);
            })) {
            return;
        }
    } catch (const std::exception&) {
        // No thread to run it on: the call is still answered, from here.
    }
    const FunctionInfo* info = FunctionTable::find(function);
    post(port,
         *failure(info != nullptr && info->fallible, "the core cannot run calls (shutting down)"));
}

std::unique_ptr<wire::Writer> Dispatcher::execute(const Registry& registry, int32_t function,
                                                  std::span<const uint8_t> request) noexcept {
    const Registry::Entry* entry = registry.find(function);
    // The entry comes first because extra functions are not in the table; the table still names a
    // function that has no handler here. A number found in neither gets a panic reply, as nothing
    // says it is fallible.
    const FunctionInfo* info = entry != nullptr ? &entry->info : FunctionTable::find(function);
    const bool fallible = info != nullptr && info->fallible;
    const std::string name = info != nullptr ? std::string(info->qualifiedName)
                                             : "core function " + std::to_string(function);
    try {
        if (info == nullptr)
            return failure(false, "no core function has the number " + std::to_string(function));
        if (entry == nullptr)
            return failure(fallible, name + " is not available in this core");
        // Built inside the try: if the handler throws halfway through its result, the partial
        // reply is dropped and a new one is made below.
        auto reply = std::make_unique<wire::Writer>();
        reply->u8(static_cast<uint8_t>(Action::result));
        wire::Reader args(request);
        entry->handler(args, *reply);
        return reply;
    } catch (const core::CoreError& e) {
        // A function that is not fallible has no error union in its reply, so the error travels as
        // panic text.
        if (!fallible)
            return failure(false, name + ": " + core::describe(e));
        // Encoded as thrown, so its own kind reaches the caller; `failure` would turn it into
        // `internal`.
        auto reply = std::make_unique<wire::Writer>();
        reply->u8(static_cast<uint8_t>(Action::error));
        e.encode(*reply);
        return reply;
    } catch (const wire::Unimplemented&) {
        return failure(fallible, name + ": the arguments hold an unknown union tag");
    } catch (const wire::DecodeError& e) {
        return failure(fallible, name + ": the arguments could not be read (" + e.what() + ")");
    } catch (const std::exception& e) {
        return failure(fallible, name + ": " + e.what());
    } catch (...) {
        return failure(fallible, name + ": failed with an unknown exception");
    }
}

void Dispatcher::refuse(TessaroPostMessageFn post, int32_t function, int64_t port, uint8_t* buffer,
                        const std::string& why) noexcept {
    // Released before the check below, so the arguments are wiped even when there is no way to
    // reply.
    releaseBuffer(buffer);
    if (post == nullptr)
        return;
    try {
        const FunctionInfo* info = FunctionTable::find(function);
        const auto reply = failure(info != nullptr && info->fallible, why);
        post(port, reply->data(), reply->size());
    } catch (const std::exception&) {
        // No memory for the reply: the caller's wait ends with its own timeout.
    }
}

void Dispatcher::post(int64_t port, const wire::Writer& reply) const {
    // Loaded once, so the pointer tested is the one called even if another is stored meanwhile.
    const TessaroPostMessageFn post = _post.load();
    if (post == nullptr) {
        std::fprintf(stderr,
                     "[Tessaro core] reply to port %lld dropped: messaging was never set up\n",
                     static_cast<long long>(port));
        return;
    }
    post(port, reply.data(), reply.size());
}

uint8_t* vecAlloc(size_t length) noexcept {
    // malloc(0) may return null, which the caller could not tell from running out of memory.
    return static_cast<uint8_t*>(std::malloc(length == 0 ? 1 : length));
}

uint8_t* vecResize(uint8_t* vector, size_t oldLength, size_t newLength) noexcept {
    (void)oldLength;
    // Null here means released; null for any other length means the allocation failed.
    if (newLength == 0) {
        releaseBuffer(vector);
        return nullptr;
    }
    // Not realloc: it would free the old block with the bytes written so far still in it.
    auto* grown = static_cast<uint8_t*>(std::malloc(newLength));
    // The old block is left untouched and still belongs to the caller.
    if (grown == nullptr)
        return nullptr;
    // The copy is bounded by the block's real size, not by `oldLength`. With 24 usable bytes,
    // growing to 100 copies 24 and shrinking to 16 copies 16.
    if (vector != nullptr)
        std::memcpy(grown, vector, std::min(newLength, malloc_usable_size(vector)));
    releaseBuffer(vector);
    return grown;
}

#ifdef TESSARO_TEST_HOOKS
void test_hooks::setReleasedBufferObserver(ReleasedBufferObserver observer) {
    std::lock_guard lock(observerMutex);
    releasedBufferObserver = std::move(observer);
}
#endif

}  // namespace ffi
