#pragma once

// An auth service for tests of what happens around a lock: lock() calls `onLock` (which can
// record the order of events, or count) and then, when told to fail, throws the error the core
// throws when it cannot write, as the core-backed service would. Everything else does nothing.
//
//     int locks = 0;
//     auto auth = std::make_shared<tessaro::fakes::RecordingAuth>([&] { ++locks; }, true);
//     ProviderContainer c({authServiceProvider.overrideWithValue(
//         std::shared_ptr<tessaro::AuthService>(auth))});

#include <QString>
#include <functional>
#include <stdexcept>
#include <utility>

#include <qcoro/qcorotask.h>

#include "app_core/services/auth_service.h"

namespace tessaro::fakes {

class RecordingAuth final : public AuthService {
public:
    explicit RecordingAuth(std::function<void()> onLock, bool fail = false)
        : _onLock(std::move(onLock)), _fail(fail) {}

    QCoro::Task<void> unlock(QString) override { co_return; }
    QCoro::Task<void> createVault(QString) override { co_return; }
    QCoro::Task<void> bootstrapFromSync(SyncBootstrapRequest) override { co_return; }
    QCoro::Task<void> changeMasterPassword(QString, QString) override { co_return; }
    QCoro::Task<KeyRotationResult> changeMasterPasswordAndRotateKeys(QString, QString) override {
        co_return {};
    }
    QCoro::Task<void> lock() override {
        _onLock();
        if (_fail)
            throw std::runtime_error("FfiError.io(field0: disk full)");
        co_return;
    }

private:
    std::function<void()> _onLock;
    bool _fail;
};

}  // namespace tessaro::fakes
