#pragma once

// The C entry points through which App reaches the vault core. The core is
// linked into the host executable and exports them; App finds them by name in
// the running process (dlsym), so neither side links against the other.
//
//   content hash         the version of the interface the core was built from
//   messaging set-up     App hands over its "post a message to a port" function,
//                        then asks the core to get ready to answer (once per UI instance)
//   byte vectors         request buffers live in the core's memory: App allocates
//                        one and grows it while writing; a new length of 0 releases it
//   dispatcher           returns at once, takes ownership of the request buffer and
//                        later posts exactly one reply message to the port, from a
//                        thread of its own
//
// A reply message is one action byte (0 result, 1 error union, 2 closed stream,
// 3 panic text) followed by its payload in the bridge's byte layout.

#include <stddef.h>
#include <stdint.h>

extern "C" {

// Posts one message to a reply port; the receiver copies the bytes. Returns
// false when the port is unknown or already closed. Callable from any thread.
typedef bool (*TessaroPostMessageFn)(int64_t port, const uint8_t* message, size_t length);

typedef int32_t (*TessaroContentHashFn)(void);
typedef void (*TessaroStorePostMessageFn)(TessaroPostMessageFn post);
// Returns 0 when the core is ready to answer.
typedef int32_t (*TessaroInitMessagingFn)(void);
// Returns nullptr when out of memory.
typedef uint8_t* (*TessaroVecAllocFn)(size_t length);
typedef uint8_t* (*TessaroVecResizeFn)(uint8_t* vector, size_t oldLength, size_t newLength);
typedef void (*TessaroDispatchFn)(int32_t function, int64_t port, uint8_t* buffer, size_t capacity,
                                  size_t length);
}

namespace wire::abi {

inline constexpr const char* kContentHashSymbol = "tessaro_core_content_hash";
inline constexpr const char* kStorePostMessageSymbol = "tessaro_core_store_post_message";
inline constexpr const char* kInitMessagingSymbol = "tessaro_core_init_messaging";
inline constexpr const char* kVecAllocSymbol = "tessaro_core_vec_alloc";
inline constexpr const char* kVecResizeSymbol = "tessaro_core_vec_resize";
inline constexpr const char* kDispatchSymbol = "tessaro_core_dispatch";

// Reply actions.
enum class Action : uint8_t { result = 0, error = 1, closedStream = 2, panic = 3 };

}  // namespace wire::abi
