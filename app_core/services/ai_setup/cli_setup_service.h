#pragma once

// The parts of the system outside the window: the command-line tool linked into
// ~/.local/bin, the browsers' native-messaging manifests (written by the tool), and which
// browsers are installed with the manifest in place.

#include <QList>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/setup_models.h"
#include "app_core/services/ai_setup/setup_environment.h"
#include "app_core/state/state.h"

namespace tessaro {

class CliSetupService {
public:
    explicit CliSetupService(SetupEnvironment environment = SetupEnvironment::fromProcess());
    // "$HOME/.local/bin/tessaro"; none when HOME is not set.
    std::optional<QString> linkPath() const;
    QCoro::Task<CliInstallResult> install() const;

private:
    CliInstallResult installNow() const;
    SetupEnvironment _env;
};

class ExtensionSetupService {
public:
    explicit ExtensionSetupService(SetupEnvironment environment = SetupEnvironment::fromProcess());
    QCoro::Task<ExtensionSetupResult> installManifests() const;

private:
    SetupEnvironment _env;
};

class BrowserDetectionService {
public:
    static inline const QString kManifestName = QStringLiteral("local.tessaro.host.json");
    explicit BrowserDetectionService(
        SetupEnvironment environment = SetupEnvironment::fromProcess());
    // The browsers in order (Chromium, which the Mac has no place for, last); empty without
    // HOME. Safari is never installed here.
    QList<BrowserStatus> detectAll() const;
    // Where the manifest of `kind` goes; none for Safari.
    std::optional<QString> manifestFolder(BrowserKind kind) const;

private:
    SetupEnvironment _env;
};

extern const state::Provider<std::shared_ptr<CliSetupService>> cliSetupServiceProvider;
extern const state::Provider<std::shared_ptr<ExtensionSetupService>> extensionSetupServiceProvider;

extern const state::FutureProvider<QList<BrowserStatus>> browserStatusesProvider;

}  // namespace tessaro
