#pragma once

// Finding and starting the App library (libtessaro_app.so): it is looked for beside the host
// program (the same folder, then ../lib/tessaro and ../lib), and in builds with test hooks
// $TESSARO_APP_LIBRARY names another one.

#include <QString>
#include <QStringList>
#include <memory>

#include "app_core/platform/host_channel.h"

namespace tessaro::host {

class AppLibrary {
public:
    // The library's path, or an empty text when none is found.
    static QString locate();

    // Loads the library and looks up both entry points. On failure, error() says why.
    bool load(const QString& path);
    const QString& error() const { return _error; }

    // Calls an entry point; false (with error()) when it reported that it could not start.
    bool startMain(std::shared_ptr<platform::HostMessenger> host, const QStringList& arguments);
    bool startPanel(std::shared_ptr<platform::HostMessenger> host, const QStringList& arguments);

private:
    bool start(void* entry, const char* name, std::shared_ptr<platform::HostMessenger> host,
               const QStringList& arguments);

    void* _handle = nullptr;  // never closed: App's code runs until the process ends
    void* _main = nullptr;
    void* _panel = nullptr;
    QString _error;
};

}  // namespace tessaro::host
