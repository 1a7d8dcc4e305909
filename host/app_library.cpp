/*
 * Loads the App library into this process and calls its entry points. The order is locate(),
 * load() with the path found, then startMain() or startPanel(), which use the symbols load()
 * stored. Failures are returned as false with a message in _error; an empty path from locate()
 * gets its message in load().
 */
#include "host/app_library.h"

#include <dlfcn.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "app_core/platform/app_entry.h"

namespace tessaro::host {

QString AppLibrary::locate() {
#ifdef TESSARO_TEST_HOOKS
    // A path named here wins over the search and isn't checked for existence; load() reports one
    // that can't be opened.
    QString named = qEnvironmentVariable("TESSARO_APP_LIBRARY");
    if (!named.isEmpty())
        return named;
#endif
    const QDir bin(QCoreApplication::applicationDirPath());
    // The first existing file wins, so a library beside the program hides an installed one.
    for (const QString& candidate :
         {QStringLiteral("libtessaro_app.so"), QStringLiteral("../lib/tessaro/libtessaro_app.so"),
          QStringLiteral("../lib/libtessaro_app.so")}) {
        const QFileInfo file(bin.filePath(candidate));
        if (file.isFile())
            return file.canonicalFilePath();
    }
    return {};
}

bool AppLibrary::load(const QString& path) {
    if (path.isEmpty()) {
        _error =
            QStringLiteral("libtessaro_app.so was not found beside the program; reinstall Tessaro");
        return false;
    }
    // Local symbols: App finds the core in the program itself, and nothing of App leaks into
    // the host's namespace.
    _handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    // RTLD_NOW resolves the library's functions during dlopen(), so a missing one is reported here
    // and not at some later call.
    if (_handle == nullptr) {
        _error = QStringLiteral("could not load %1: %2").arg(path, QString::fromUtf8(::dlerror()));
        return false;
    }
    _main = ::dlsym(_handle, platform::kAppMainSymbol);
    _panel = ::dlsym(_handle, platform::kAppQaMainSymbol);
    // Both symbols are required, even if just one of them will be started.
    if (_main == nullptr || _panel == nullptr) {
        _error = QStringLiteral("%1 lacks the entry points %2 and %3; reinstall Tessaro")
                     .arg(path, QLatin1String(platform::kAppMainSymbol),
                          QLatin1String(platform::kAppQaMainSymbol));
        return false;
    }
    return true;
}

// Needs a successful load() first, as `entry` is called without a null check.
bool AppLibrary::start(void* entry, const char* name, std::shared_ptr<platform::HostMessenger> host,
                       const QStringList& arguments) {
    // Lives on this stack frame, so the pointer handed over is valid only until the entry point
    // returns.
    platform::UiInstanceStart start{std::move(host), arguments};
    const int rc = reinterpret_cast<platform::AppEntryPoint>(entry)(&start);
    if (rc != 0) {
        _error = QStringLiteral("%1 could not start (%2)").arg(QLatin1String(name)).arg(rc);
        return false;
    }
    return true;
}

bool AppLibrary::startMain(std::shared_ptr<platform::HostMessenger> host,
                           const QStringList& arguments) {
    return start(_main, platform::kAppMainSymbol, std::move(host), arguments);
}

bool AppLibrary::startPanel(std::shared_ptr<platform::HostMessenger> host,
                            const QStringList& arguments) {
    return start(_panel, platform::kAppQaMainSymbol, std::move(host), arguments);
}

}  // namespace tessaro::host
