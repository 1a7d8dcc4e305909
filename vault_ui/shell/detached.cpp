/*
 * Runs coroutines whose result nobody takes, passing what they throw to one process-wide handler,
 * or to the debug log while none is set.
 */
#include "vault_ui/shell/detached.h"

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"

namespace tessaro {
namespace {

UncaughtErrorHandler& handler() {
    static UncaughtErrorHandler h;
    return h;
}

// Takes the task by value so that it lives in this coroutine's frame until it finishes, even after
// runDetached has returned.
QCoro::Task<void> guarded(QCoro::Task<void> task) {
    try {
        co_await task;
    } catch (...) {
        reportUncaught(std::current_exception());
    }
}

}  // namespace

UncaughtErrorHandler setUncaughtErrorHandler(UncaughtErrorHandler h) {
    return std::exchange(handler(), std::move(h));
}

void reportUncaught(std::exception_ptr error) {
    if (handler()) {
        handler()(error);
        return;
    }
    platform::debugLog(QStringLiteral("[Tessaro] uncaught: ") + platform::errorText(error));
}

void runDetached(QCoro::Task<void> task) {
    auto running = guarded(std::move(task));
    (void)running;
}

}  // namespace tessaro
