#pragma once

// Work that nobody awaits (a flow started by a click, a timer or a listener). Its failure goes
// to the uncaught-error handler of the process: the main window's start-up installs one that
// logs the error and files a crash report; until then it is only logged.
//
//     runDetached(lockAndLeave());

#include <exception>
#include <functional>

#include <qcoro/qcorotask.h>

namespace tessaro {

using UncaughtErrorHandler = std::function<void(std::exception_ptr)>;

// Replaces the handler; returns the one in force before. An empty one restores logging.
UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler handler);
void reportUncaught(std::exception_ptr error);

void runDetached(QCoro::Task<void> task);

}  // namespace tessaro
