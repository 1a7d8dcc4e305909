#pragma once

// "tessaro/foreground_app": the application whose window is active, from the window manager's
// _NET_ACTIVE_WINDOW, the window's _NET_WM_PID and the program behind /proc/<pid>/exe. The
// reply is {"identity": program path, "name": display name, "iconPng": PNG bytes}, or null
// when no window is active.

#include <QVariant>
#include <memory>

#include <qcoro/qcorotask.h>

namespace tessaro::host {

class ChannelRegistry;
class X11Connection;
class BlockingWorker;

class ForegroundAdapter {
public:
    ForegroundAdapter(ChannelRegistry& registry, std::shared_ptr<X11Connection> x11);
    ~ForegroundAdapter();

    QCoro::Task<QVariant> capture();

private:
    std::shared_ptr<X11Connection> _x11;
    std::unique_ptr<BlockingWorker> _worker;
};

}  // namespace tessaro::host
