#pragma once

// The small adapters of the desktop session:
//   "local.tessaro.launch_at_login"  an XDG autostart entry, $XDG_CONFIG_HOME/autostart/
//                                    tessaro-desktop.desktop ("get": it exists and is not
//                                    hidden; "set": written or removed)
//   "local.tessaro.updater"          packages install updates here, so the host only reports the
//                                    newest release named in the cached app config and never
//                                    installs anything
//   "local.tessaro.secure_input"     Linux has no secure keyboard entry (grabbing the keyboard
//                                    would break other input); accepted and ignored
//   "local.tessaro.icloud"           no iCloud container: no path, nothing to warm up
//   "local.tessaro.autofill"         no system credential hand-over; in builds with test hooks
//                                    the control socket hands over a credential-exchange file

#include <QObject>
#include <QString>
#include <QVariant>
#include <optional>

namespace tessaro::host {

class ChannelRegistry;

class LaunchAtLoginAdapter {
public:
    // `program` is the path written into the autostart entry.
    LaunchAtLoginAdapter(ChannelRegistry& registry, QString program);
    static QString entryPath();
    QVariantMap get() const;
    QVariantMap set(bool enabled);

private:
    QString _program;
};

class UpdaterAdapter {
public:
    // `version` is this program's version; `preferencesFolder` where App keeps its preferences
    // (empty: the usual one).
    UpdaterAdapter(ChannelRegistry& registry, QString version, QString preferencesFolder = {});
    QVariantMap state() const;

private:
    // The newest release of the cached app config when it is newer than this program.
    std::optional<QString> newerRelease(bool* haveConfig) const;
    void check();

    ChannelRegistry& _registry;
    QString _version;
    QString _preferencesFolder;
};

class UnavailableFacilities {
public:
    explicit UnavailableFacilities(ChannelRegistry& registry);
};

class AutofillAdapter {
public:
    explicit AutofillAdapter(ChannelRegistry& registry);
    // Keeps one exchange text and tells the main window; it is handed out once.
    void handOver(QString exchangeJson);

private:
    ChannelRegistry& _registry;
    std::optional<QString> _waiting;
};

}  // namespace tessaro::host
