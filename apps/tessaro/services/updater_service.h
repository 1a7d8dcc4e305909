#pragma once

// The in-app updater's state as the host reports it on "local.tessaro.updater", and the
// mobile build's self-updater, which the desktop only carries as an inert object.

#include <QString>
#include <QVariant>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app_core/models/update_state.h"
#include "app_core/state/state.h"

namespace tessaro {

class AppUpdaterService : public std::enable_shared_from_this<AppUpdaterService> {
public:
    explicit AppUpdaterService(state::Ref ref) : _ref(std::move(ref)) {}
    // Installs the handler for the host's notices, then refreshes.
    QCoro::Task<void> attach();
    QCoro::Task<void> refresh();
    void handleNotice(const QString& method, const QVariant& args);

private:
    state::Ref _ref;
};

// The folded state of a "state" reply.
UpdateState foldUpdateState(const UpdateState& current, const QVariantMap& reply);

class AndroidUpdater {
public:
    double progress() const { return _progress; }
    bool busy() const { return _busy; }

private:
    double _progress = 0.0;
    bool _busy = false;
};

extern const state::Provider<std::shared_ptr<AppUpdaterService>> appUpdaterServiceProvider;

}  // namespace tessaro
