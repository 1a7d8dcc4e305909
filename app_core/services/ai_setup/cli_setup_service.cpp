/*
 * Links the command-line tool into the user's home, has that tool install the browsers' manifests,
 * and reports which browsers are present with a manifest in place. The three services share no
 * state; each works from its own copy of the setup environment, which supplies the home folder,
 * the tool's location and the check for installed applications. Expected failures of the link step
 * come back as a status with a text, not as exceptions. The providers at the end build the
 * services from the shared environment.
 */
#include "app_core/services/ai_setup/cli_setup_service.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tessaro {

CliSetupService::CliSetupService(SetupEnvironment environment) : _env(std::move(environment)) {}

std::optional<QString> CliSetupService::linkPath() const {
    if (!_env.home)
        return std::nullopt;
    return *_env.home + QStringLiteral("/.local/bin/tessaro");
}

QCoro::Task<CliInstallResult> CliSetupService::install() const {
    // Nothing is awaited here, so the file work is done on the caller's thread in one go.
    co_return installNow();
}

// Outside the coroutine: g++ 12 mishandles string literals in braced lists inside one.
CliInstallResult CliSetupService::installNow() const {
    // Looked up before anything is created, so a missing tool leaves the file system untouched.
    const auto cli = _env.locateCli();
    if (!cli)
        return CliInstallResult{CliInstallStatus::cliNotFound, std::nullopt, std::nullopt};
    const auto link = linkPath();
    if (!link)
        return CliInstallResult{CliInstallStatus::failed, std::nullopt,
                                QStringLiteral("HOME 未设置")};
    const QFileInfo at(*link);
    if (!QDir().mkpath(at.absolutePath())) {
        return CliInstallResult{
            CliInstallStatus::failed, std::nullopt,
            QStringLiteral("cannot create the folder %1").arg(at.absolutePath())};
    }
    // Tested first because isDir and exists follow links: a link to a folder would pass as a
    // folder, and a dangling link as nothing at all. A link is replaced whatever it points to,
    // while a real file is left alone and reported as occupied.
    if (at.isSymLink()) {
        if (!QFile::remove(*link)) {
            return CliInstallResult{CliInstallStatus::failed, std::nullopt,
                                    QStringLiteral("cannot replace the link %1").arg(*link)};
        }
    } else if (at.isDir()) {
        return CliInstallResult{
            CliInstallStatus::failed, std::nullopt,
            QStringLiteral("%1 is a folder; move it away and try again").arg(*link)};
    } else if (at.exists()) {
        return CliInstallResult{CliInstallStatus::occupied, std::nullopt, std::nullopt};
    }
    // QFile::link does not overwrite an existing name, which is why an old link had to be removed
    // above.
    if (!QFile::link(*cli, *link)) {
        return CliInstallResult{CliInstallStatus::failed, std::nullopt,
                                QStringLiteral("cannot create the link %1").arg(*link)};
    }
    return CliInstallResult{CliInstallStatus::ok, *link, std::nullopt};
}

ExtensionSetupService::ExtensionSetupService(SetupEnvironment environment)
    : _env(std::move(environment)) {}

QCoro::Task<ExtensionSetupResult> ExtensionSetupService::installManifests() const {
    // The lookup result is handed on as it is, so a missing tool is not decided here.
    return toolCommandResult<ExtensionSetupResult>(
        _env.locateCli(), QStringLiteral("install-native-host"), _env.home);
}

BrowserDetectionService::BrowserDetectionService(SetupEnvironment environment)
    : _env(std::move(environment)) {}

std::optional<QString> BrowserDetectionService::manifestFolder(BrowserKind kind) const {
    // HOME is not checked here; detectAll does that before it asks for a folder.
    const QString home = _env.homeText();
    switch (kind) {
        case BrowserKind::chrome:
            return home + QStringLiteral("/.config/google-chrome/NativeMessagingHosts");
        case BrowserKind::safari:
            return std::nullopt;
        case BrowserKind::firefox:
            return home + QStringLiteral("/.mozilla/native-messaging-hosts");
        case BrowserKind::edge:
            return home + QStringLiteral("/.config/microsoft-edge/NativeMessagingHosts");
        case BrowserKind::brave:
            return home +
                   QStringLiteral("/.config/BraveSoftware/Brave-Browser/NativeMessagingHosts");
        case BrowserKind::chromium:
            return home + QStringLiteral("/.config/chromium/NativeMessagingHosts");
    }
    // Reached only by a value outside the enumerators; there is no default case, so a compiler can
    // warn when a new browser is not handled.
    return std::nullopt;
}

QList<BrowserStatus> BrowserDetectionService::detectAll() const {
    if (!_env.home)
        return {};
    // One browser goes by different desktop entry names depending on how it was packaged, for
    // example the Flatpak id com.google.Chrome beside google-chrome, so several are offered.
    const auto desktopIds = [](BrowserKind kind) -> QStringList {
        switch (kind) {
            case BrowserKind::chrome:
                return {"google-chrome", "google-chrome-stable", "com.google.Chrome"};
            case BrowserKind::safari:
                return {};
            case BrowserKind::firefox:
                return {"firefox", "firefox-esr", "org.mozilla.firefox"};
            case BrowserKind::edge:
                return {"microsoft-edge", "microsoft-edge-stable", "com.microsoft.Edge"};
            case BrowserKind::brave:
                return {"brave-browser", "com.brave.Browser"};
            case BrowserKind::chromium:
                return {"chromium", "chromium-browser", "org.chromium.Chromium"};
        }
        return {};
    };
    QList<BrowserStatus> out;
    // This list fixes the order of the result; a browser missing from it would not be reported
    // even if the switches above know it.
    for (const auto kind : {BrowserKind::chrome, BrowserKind::safari, BrowserKind::firefox,
                            BrowserKind::edge, BrowserKind::brave, BrowserKind::chromium}) {
        BrowserStatus s{kind, false, false};
        // Safari keeps both flags false. The test also guards the dereference below, since
        // manifestFolder has no value for it.
        if (kind != BrowserKind::safari) {
            s.installed = _env.applicationInstalled(desktopIds(kind));
            // Checked apart from the browser itself: a manifest can be present while the browser
            // is not, and the other way round.
            s.hostInstalled =
                QFileInfo::exists(*manifestFolder(kind) + QLatin1Char('/') + kManifestName);
        }
        out.push_back(s);
    }
    return out;
}

}  // namespace tessaro

namespace tessaro {

const state::Provider<std::shared_ptr<CliSetupService>> cliSetupServiceProvider{
    "cliSetupServiceProvider", [](state::Ref ref) {
        return std::make_shared<CliSetupService>(*ref.read(setupEnvironmentProvider));
    }};

const state::Provider<std::shared_ptr<ExtensionSetupService>> extensionSetupServiceProvider{
    "extensionSetupServiceProvider", [](state::Ref ref) {
        return std::make_shared<ExtensionSetupService>(*ref.read(setupEnvironmentProvider));
    }};

const state::FutureProvider<QList<BrowserStatus>> browserStatusesProvider{
    "browserStatusesProvider",
    [](state::Ref ref) -> QCoro::Task<QList<BrowserStatus>> {
        // The service is a temporary; that is enough because detectAll returns its list by value.
        co_return BrowserDetectionService(*ref.read(setupEnvironmentProvider)).detectAll();
    },
    state::Lifetime::autoDispose};

}  // namespace tessaro
