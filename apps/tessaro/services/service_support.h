#pragma once

// Small helpers the core-backed services share: what kind of failure an exception is, its text
// for logs and screens, and starting a task nobody waits for.

#include <QString>
#include <exception>

#include <qcoro/qcorotask.h>

namespace tessaro::ffi_support {

// The core reported the vault locked.
bool isNotUnlocked(const std::exception_ptr& error);
// The FfiError text form ("FfiError.versionConflict(stored: 4, expected: 3)"), else what().
QString textOf(const std::exception_ptr& error);

// Runs `task` to its end without anyone waiting; a failure that escapes it is logged as
// "[Tessaro] " + `what` + the error.
void detach(QCoro::Task<void> task, QString what);

}  // namespace tessaro::ffi_support
