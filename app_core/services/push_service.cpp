/*
 * Takes a settled approval request out of two independent providers, the pending list and the
 * incoming holder, so a request held in only one of them still goes.
 */
#include "app_core/services/push_service.h"

#include <algorithm>

namespace tessaro {

void PushService::removePending(const QString& requestId) {
    const auto pending = _container.read(pendingRemoteRequestsProvider);
    // Without a match the provider is not written, so its value stays untouched.
    if (std::any_of(pending.begin(), pending.end(),
                    [&](const auto& r) { return r.id == requestId; })) {
        QList<RemoteApprovalRequest> kept;
        for (const auto& r : pending) {
            if (r.id != requestId)
                kept.push_back(r);
        }
        _container.set(pendingRemoteRequestsProvider, kept);
    }
    const auto incoming = _container.read(incomingRemoteRequestProvider);
    if (incoming && incoming->id == requestId)
        _container.set(incomingRemoteRequestProvider, std::optional<RemoteApprovalRequest>());
}

}  // namespace tessaro

namespace tessaro {

const state::Provider<std::shared_ptr<PushService>> pushServiceProvider{
    "pushServiceProvider", [](state::Ref ref) {
        auto service = std::make_shared<PushService>(ref.container());
        // Queued, so attach runs from the event loop after the provider has returned; the weak
        // pointer means a service dropped before then is neither kept alive nor called.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [weak = std::weak_ptr<PushService>(service)] {
                if (auto s = weak.lock())
                    s->attach();
            },
            Qt::QueuedConnection);
        return service;
    }};

}  // namespace tessaro
