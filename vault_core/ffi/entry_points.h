#pragma once

// The C entry points the core exports for App (see wire_codec/core_abi.h).
// They land in the executable's dynamic symbol table through the link options
// of tessaro_core_ffi, so App finds them with dlsym(RTLD_DEFAULT, ...).

#include "wire_codec/core_abi.h"

namespace ffi {

class Dispatcher;

// The version of the interface this core was built from.
inline constexpr int32_t kContentHash = -236695259;

// The dispatcher the entry points hand calls to: that of the program's core, one at a time
// (a later attach takes over). Without one, a call is answered "the core is not running".
// The post function App handed over stays with the entry points, so a core attached after it
// replies through it too.
void attachEntryPoints(Dispatcher& dispatcher);
// Lets go of `dispatcher` if it is the attached one; returns once no entry point uses it.
void detachEntryPoints(Dispatcher& dispatcher);

}  // namespace ffi

extern "C" {
int32_t tessaro_core_content_hash(void);
void tessaro_core_store_post_message(TessaroPostMessageFn post);
int32_t tessaro_core_init_messaging(void);
uint8_t* tessaro_core_vec_alloc(size_t length);
uint8_t* tessaro_core_vec_resize(uint8_t* vector, size_t oldLength, size_t newLength);
void tessaro_core_dispatch(int32_t function, int64_t port, uint8_t* buffer, size_t capacity,
                           size_t length);
}
