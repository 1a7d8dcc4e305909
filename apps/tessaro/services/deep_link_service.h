#pragma once

// tessaro:// links opened by the system, as the host hands them over on "tessaro/deeplink":
// unlock requests (with an optional phone approval to wait for), create requests, OAuth
// redirects and intents. Lives in the main window only.

#include <QString>
#include <QVariant>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

namespace tessaro {

struct DeeplinkCreateRequest {
    std::optional<QString> host;
    std::optional<QString> title;
    bool operator==(const DeeplinkCreateRequest&) const = default;
};

class DeeplinkService : public std::enable_shared_from_this<DeeplinkService> {
public:
    explicit DeeplinkService(state::Ref ref) : _ref(std::move(ref)) {}

    // Installs the handler, then tells the host it may deliver links (retried while the host
    // side is not registered yet).
    QCoro::Task<void> attach();
    // One call from the host; anything but a well-formed "urlOpened" is ignored.
    QCoro::Task<void> handleCall(QString method, QVariant args);

private:
    QCoro::Task<void> handleUrl(QString text);

    state::Ref _ref;
};

extern const state::StateProvider<qint64> deeplinkUnlockRequestedProvider;
extern const state::StateProvider<std::optional<DeeplinkCreateRequest>>
    deeplinkCreateRequestedProvider;

std::shared_ptr<DeeplinkService> makeDeeplinkService(state::Ref ref);
// Reading it creates the service and attaches it as soon as the current task ends.
extern const state::Provider<std::shared_ptr<DeeplinkService>> deeplinkServiceProvider;

}  // namespace tessaro
