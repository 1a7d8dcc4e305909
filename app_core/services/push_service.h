#pragma once

// Keeps the list of phone-approval requests waiting on this device tidy when one is settled.

#include <QCoreApplication>
#include <QString>
#include <memory>

#include "app_core/state/provider_container.h"

#include "app_core/services/providers.h"

namespace tessaro {

class PushService {
public:
    explicit PushService(state::ProviderContainer& container) : _container(container) {}

    // Nothing to set up on this platform; completes at once.
    void attach() {}
    // Drops the request from the pending list and from the incoming holder.
    void removePending(const QString& requestId);

private:
    state::ProviderContainer& _container;
};

// One per container; `attach` runs once, as soon as the current task ends.
extern const state::Provider<std::shared_ptr<PushService>> pushServiceProvider;

}  // namespace tessaro
