#pragma once

// The core's native module: the application socket server through which the
// command-line tool, the MCP server and the browser bridges reach the vault,
// and the desktop's side of it.

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_NATIVE_CALLS(X)                                                             \
    /* Starts listening (once, after app::ping); a failure (FfiError) is only logged. */    \
    X(native, startNativeSocket, nativeStartNativeSocket, void)                             \
    /* After every unlock (true) and lock (false). */                                       \
    X(native, pushLockState, nativePushLockState, void, ARG(bool, unlocked))                \
    /* True once after the vault was changed through the socket. */                         \
    X(native, takeExternalMutation, nativeTakeExternalMutation, bool)                       \
    /* The request that waits for the user, if any; one dialog at a time. */                \
    X(native, pollPendingCliConfirm, nativePollPendingCliConfirm,                           \
      std::optional<bridge::CliConfirmRequest>)                                             \
    /* Answers a request exactly once; allow only when the user chose Allow. */             \
    X(native, resolveCliConfirm, nativeResolveCliConfirm, void, ARG(uint64_t, id),          \
      ARG(bool, allow))                                                                     \
    /* The AI writes applied at the last unlock, each reported once. */                     \
    X(native, takeAiInboxReport, nativeTakeAiInboxReport, QList<bridge::AiInboxEntry>)      \
    /* The origin of the active tab of that browser ("chrome", "firefox", ...),             \
       or none when its extension did not answer within 350 ms. */                          \
    X(native, requestActiveTabOrigin, nativeRequestActiveTabOrigin, std::optional<QString>, \
      ARG(std::optional<QString>, browser), FIXED(uint32_t, 350))                           \
    /* Queues a fill of the item into the tab of `origin`: field "all",                     \
       "username", "password", or absent for the panel's open-and-fill.                     \
       FfiError for a locked vault or a bad origin. */                                      \
    X(native, enqueueAutofill, nativeEnqueueAutofill, QString, ARG(QString, itemId),        \
      ARG(QString, origin), ARG(std::optional<QString>, field))

TESSARO_NATIVE_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
