#pragma once

// The error texts the socket server answers with, in one place. Those that clients act on
// (vault_locked, not_found, remote_pending:<id>, queued:<id>, ...) are written by
// socket_protocol/reply_error.h, which also reads them on the clients' side.

#include <string>

#include "socket_protocol/reply_error.h"

namespace core::native::codes {

inline constexpr const char* kVaultLocked = ipc::reply_words::kVaultLocked.data();
inline constexpr const char* kNotFound = ipc::reply_words::kNotFound.data();
inline constexpr const char* kUnauthorized =
    "unauthorized: missing or wrong token; the tool reads it from the token file beside the "
    "socket, which Tessaro writes anew at each start";
inline constexpr const char* kBrowserOnly =
    "forbidden: this connection may only use get_status and the browser_* requests";
inline constexpr const char* kNotABridge =
    "forbidden: fills and tab answers are taken only from tessaro-native-host or `tessaro "
    "native-host` as installed (owned by root); reinstall Tessaro if this is the browser "
    "extension";
inline constexpr const char* kNoItems =
    "internal error: this build of the core cannot open items yet";
inline constexpr const char* kDenied = "denied: the request was refused in the Tessaro window";
inline constexpr const char* kExpired =
    "denied: nobody answered in the Tessaro window in time; run the command again and answer "
    "the dialog";
inline constexpr const char* kBusy =
    "busy: too many requests already wait for an answer in the Tessaro window; answer those "
    "first";

}  // namespace core::native::codes
