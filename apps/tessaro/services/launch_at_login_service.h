#pragma once

// Launch at login as the host reports it on "local.tessaro.launch_at_login"; its state is
// launchAtLoginProvider (none while unknown or unsupported).

#include <QVariant>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

namespace tessaro {

class LaunchAtLoginService {
public:
    explicit LaunchAtLoginService(state::Ref ref) : _ref(std::move(ref)) {}
    QCoro::Task<void> refresh();
    QCoro::Task<void> setEnabled(bool enabled);

private:
    void apply(const QVariant& reply);
    state::Ref _ref;
};

extern const state::Provider<std::shared_ptr<LaunchAtLoginService>> launchAtLoginServiceProvider;

}  // namespace tessaro
