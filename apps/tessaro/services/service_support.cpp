/*
 * Sorts and words a stored exception by rethrowing it into typed catch clauses, and lets a task
 * run unawaited with its failure logged through the same wording.
 */
#include "apps/tessaro/services/service_support.h"

#include "app_core/platform/debug_log.h"
#include "apps/tessaro/bridge_generated/ffi_error.h"

namespace tessaro::ffi_support {

bool isNotUnlocked(const std::exception_ptr& error) {
    if (!error)
        return false;
    try {
        std::rethrow_exception(error);
    } catch (const bridge::FfiError& e) {
        return e.variant() == bridge::FfiError::Variant::notUnlocked;
    } catch (...) {
    }
    return false;
}

QString textOf(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const bridge::FfiError& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
    }
    return QStringLiteral("unknown error");
}

void detach(QCoro::Task<void> task, QString what) {
    // The task and text are parameters, not captures: parameters are moved into the coroutine
    // frame, while captures would die with this temporary lambda at the first suspension.
    [](QCoro::Task<void> t, QString w) -> QCoro::Task<void> {
        try {
            co_await t;
        } catch (...) {
            platform::debugLog(QStringLiteral("[Tessaro] ") + w + textOf(std::current_exception()));
        }
    }(std::move(task), std::move(what));
}

}  // namespace tessaro::ffi_support
