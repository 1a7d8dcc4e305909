#pragma once

// The contract between the desktop host program (`tessaro-desktop`) and the App library
// (`libtessaro_app.so`) it loads.
//
// The host creates the QApplication, links the vault core (its entry points are found by the
// bridge with dlsym(RTLD_DEFAULT)), loads the App library and looks up the two entry points
// below by name. It calls each once, on the GUI thread, with the messenger of that UI
// instance's named channels: the main window first, then the quick access panel. An entry
// point starts its instance's start-up (asynchronous: it goes on in the event loop) and
// returns at once; the host then runs the event loop. The two instances share nothing but the
// process, the event loop and the core; each has its own ProviderContainer and VeltoBridge,
// and they reach each other only through the host, which relays between their channels.
//
//     using Entry = int (*)(const tessaro::platform::UiInstanceStart*);
//     auto entry = reinterpret_cast<Entry>(dlsym(app, tessaro::platform::kAppMainSymbol));
//     tessaro::platform::UiInstanceStart start{messenger, arguments};
//     entry(&start);                        // 0: start-up began; anything else: it could not
//
// `start` only needs to live for the duration of the call: the instance keeps its own copy of
// the messenger.

#include <QStringList>
#include <memory>

#include "app_core/platform/host_channel.h"

namespace tessaro::platform {

struct UiInstanceStart {
    // This instance's channels to the host; never null.
    std::shared_ptr<HostMessenger> host;
    // The program's command-line arguments after the program name (for example a tessaro://
    // URL the program was started with is handed over through "tessaro/deeplink", not here).
    QStringList arguments;
};

// Entry point of the main window's UI instance.
inline constexpr const char* kAppMainSymbol = "tessaroAppMain";
// Entry point of the quick access panel's UI instance.
inline constexpr const char* kAppQaMainSymbol = "tessaroAppQaMain";

using AppEntryPoint = int (*)(const UiInstanceStart*);

}  // namespace tessaro::platform
