#pragma once

// The core's native module: the application socket server through which the
// command-line tool, the MCP server and the browser bridges reach the vault,
// and the desktop's side of it.

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace native {

// Starts listening (once, after app::ping); a failure (FfiError) is only logged.
QCoro::Task<void> startNativeSocket();
// After every unlock (true) and lock (false).
QCoro::Task<void> pushLockState(bool unlocked);
// True once after the vault was changed through the socket.
QCoro::Task<bool> takeExternalMutation();
// The request that waits for the user, if any; one dialog at a time.
QCoro::Task<std::optional<bridge::CliConfirmRequest>> pollPendingCliConfirm();
// Answers a request exactly once; allow only when the user chose Allow.
QCoro::Task<void> resolveCliConfirm(uint64_t id, bool allow);
// The AI writes applied at the last unlock, each reported once.
QCoro::Task<QList<bridge::AiInboxEntry>> takeAiInboxReport();
// The origin of the active tab of that browser ("chrome", "firefox", ...), or
// none when its extension did not answer in a moment.
QCoro::Task<std::optional<QString>> requestActiveTabOrigin(std::optional<QString> browser);
// Queues a fill of the item into the tab of `origin`: field "all",
// "username", "password", or absent for the panel's open-and-fill. FfiError
// for a locked vault or a bad origin.
QCoro::Task<QString> enqueueAutofill(QString itemId, QString origin, std::optional<QString> field);

}  // namespace native
