#pragma once

// For tests: the CoreError a call throws.

#include <gtest/gtest.h>

#include <functional>

#include "vault_core/common/core_error.h"

namespace core::testing {

// Runs `f` and returns the CoreError it throws (a test failure when none).
inline CoreError errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CoreError& e) {
        return e;
    }
    ADD_FAILURE() << "expected a CoreError";
    return CoreError::internal("no error");
}

inline CoreError::Kind kindOf(const std::function<void()>& f) {
    return errorOf(f).kind();
}

}  // namespace core::testing
