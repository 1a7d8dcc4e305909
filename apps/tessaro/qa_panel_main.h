#pragma once

// The quick access panel's UI instance: its own bridge and container, bound like the main
// window's but with the items of every vault, started by the entry point tessaroAppQaMain.
//
//     auto panel = co_await qaPanelMain({.host = messenger});   // keeps running while held

#include <memory>

#include <qcoro/qcorotask.h>

#include "app_core/platform/host_channel.h"

namespace bridge {
class VeltoBridge;
}
namespace tessaro::state {
class ProviderContainer;
}

namespace tessaro {

class QaPanelApp;

struct QaPanelStartOptions {
    std::shared_ptr<platform::HostMessenger> host;
    QString preferencesFolder;  // empty: the usual one
};

class QaPanelInstance {
public:
    QaPanelInstance();
    ~QaPanelInstance();
    QaPanelApp& panel() { return *_panel; }
    state::ProviderContainer& container() { return *_container; }

private:
    friend QCoro::Task<std::unique_ptr<QaPanelInstance>> qaPanelMain(QaPanelStartOptions options);
    std::unique_ptr<bridge::VeltoBridge> _bridge;
    std::unique_ptr<state::ProviderContainer> _container;
    std::unique_ptr<QaPanelApp> _panel;
};

// A failure of the bridge, the preferences or the first lock-state read ends the start.
QCoro::Task<std::unique_ptr<QaPanelInstance>> qaPanelMain(QaPanelStartOptions options);

}  // namespace tessaro
