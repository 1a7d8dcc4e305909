/*
 * Serves the UI's calls about the desktop session through handlers that the adapters' constructors
 * register in a ChannelRegistry. Arguments and results travel as QVariant, and a refused or failed
 * call leaves its handler as an exception. Login start is kept as a file on disk and release news
 * is read from the cached app config, so neither has a copy in memory that could go stale. The
 * updater and the credential hand-over also post events, which go to the main UI instance.
 * Handlers that capture "this" need their adapter to live as long as the registry may call them.
 */
#include "host/linux/session_adapters.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>

#include <nlohmann/json.hpp>

#include "app_core/models/app_config.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "host/channel_registry.h"
#include "host/host_log.h"

namespace tessaro::host {

// ---- launch at login

LaunchAtLoginAdapter::LaunchAtLoginAdapter(ChannelRegistry& registry, QString program)
    : _program(std::move(program)) {
    const QString channel = QStringLiteral("local.tessaro.launch_at_login");
    // The handler holds a bare pointer to this adapter, so the adapter must neither move nor die
    // while the registry can still call it.
    registry.add(
        channel, QStringLiteral("get"),
        [this](QVariant, UiInstance) -> QCoro::Task<QVariant> { co_return QVariant(get()); });
    registry.add(channel, QStringLiteral("set"),
                 [this](QVariant args, UiInstance) -> QCoro::Task<QVariant> {
                     const QVariant enabled = args.toMap().value(QStringLiteral("enabled"));
                     // The type is checked instead of converting: a missing key gives an invalid
                     // QVariant, which toBool() would turn into false, and the call would then
                     // delete the autostart entry.
                     if (enabled.typeId() != QMetaType::Bool)
                         throw std::invalid_argument("\"enabled\" must be true or false");
                     co_return QVariant(set(enabled.toBool()));
                 });
}

QString LaunchAtLoginAdapter::entryPath() {
    // GenericConfigLocation is the user's config folder without an application name added, which
    // is where desktops look for "autostart".
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/autostart/tessaro-desktop.desktop");
}

QVariantMap LaunchAtLoginAdapter::get() const {
    bool enabled = false;
    if (QFile::exists(entryPath())) {
        QSettings entry(entryPath(), QSettings::IniFormat);
        entry.beginGroup(QStringLiteral("Desktop Entry"));
        // A key that is absent reads as an empty string and so leaves the entry enabled. Just the
        // exact texts "true" for Hidden and "false" for the GNOME key switch it off, so a
        // desktop's settings tool can disable the entry without deleting it.
        enabled = entry.value(QStringLiteral("Hidden")).toString() != QLatin1String("true") &&
                  entry.value(QStringLiteral("X-GNOME-Autostart-enabled")).toString() !=
                      QLatin1String("false");
    }
    return {{QStringLiteral("supported"), true}, {QStringLiteral("enabled"), enabled}};
}

// Turning off removes the file, turning on rewrites it from scratch, which also drops a Hidden key
// left by another tool. Both ways end in get(), so the caller receives what is on disk afterwards
// and not merely what it asked for.
QVariantMap LaunchAtLoginAdapter::set(bool enabled) {
    const QString path = entryPath();
    if (!enabled) {
        // An entry that is already gone counts as success; a file that exists and cannot be
        // deleted is an error.
        if (QFile::exists(path) && !QFile::remove(path))
            throw std::runtime_error("could not remove " + path.toStdString() +
                                     "; check the folder's permissions");
        return get();
    }
    // The result is not needed here: if the folder could not be made, opening the file below fails
    // and reports it.
    QDir().mkpath(QFileInfo(path).path());
    // QSaveFile writes to a temporary file and puts it in place at commit(), so a failure half way
    // leaves an earlier entry intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("could not write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    // Exec quoting per the desktop entry rules: the path in double quotes, with \ " ` $ escaped.
    QString quoted = _program;
    // The backslash must come first. With "a$b" the result is "a\$b"; were the backslash handled
    // after "$", the one just added would be doubled to "a\\$b".
    for (const char* c : {"\\", "\"", "`", "$"})
        quoted.replace(QLatin1String(c), QLatin1String("\\") + QLatin1String(c));
    const QString text = QStringLiteral(
                             "[Desktop Entry]\nType=Application\nName=Tessaro\n"
                             "Exec=\"%1\"\nIcon=tessaro\nTerminal=false\n"
                             "X-GNOME-Autostart-enabled=true\n")
                             .arg(quoted);
    file.write(text.toUtf8());
    // commit() also fails when the write() before it failed, so this one check covers both.
    if (!file.commit())
        throw std::runtime_error("could not write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    return get();
}

// ---- updater

UpdaterAdapter::UpdaterAdapter(ChannelRegistry& registry, QString version,
                               QString preferencesFolder)
    : _registry(registry),
      _version(std::move(version)),
      _preferencesFolder(std::move(preferencesFolder)) {
    const QString channel = QStringLiteral("local.tessaro.updater");
    registry.add(
        channel, QStringLiteral("state"),
        [this](QVariant, UiInstance) -> QCoro::Task<QVariant> { co_return QVariant(state()); });
    registry.add(channel, QStringLiteral("check"),
                 [this](QVariant, UiInstance) -> QCoro::Task<QVariant> {
                     check();
                     co_return QVariant();
                 });
    registry.add(channel, QStringLiteral("installNow"),
                 [](QVariant, UiInstance) -> QCoro::Task<QVariant> {
                     throw platform::HostChannelFailure(
                         QStringLiteral("unsupported"),
                         QStringLiteral(
                             "Updates come from your system's package manager; update the tessaro "
                             "package there"));
                     // Not reached, but the co_return makes this lambda a coroutine: the exception
                     // above is then stored in the task and thrown where the caller awaits it,
                     // instead of straight out of the call.
                     co_return QVariant();
                 });
    registry.declareEvents(channel,
                           {QStringLiteral("checkStarted"), QStringLiteral("updateAvailable"),
                            QStringLiteral("noUpdate"), QStringLiteral("checkFailed"),
                            QStringLiteral("readyToInstall")});
}

// Two answers come back: the newer version, if there is one, and through haveConfig whether a
// readable config was found at all. An empty result alone cannot tell "up to date" from "nothing
// known", which check() reports as different events.
std::optional<QString> UpdaterAdapter::newerRelease(bool* haveConfig) const {
    *haveConfig = false;
    const QString folder =
        _preferencesFolder.isEmpty() ? KeyValueStore::defaultFolder() : _preferencesFolder;
    if (!QFile::exists(folder + QStringLiteral("/preferences.ini")))
        return std::nullopt;
    PreferencesService preferences(KeyValueStore::open(folder));
    const auto text = preferences.appConfigJson();
    if (!text || text->isEmpty())
        return std::nullopt;
    try {
        // Both the JSON parser and fromJson may throw on a damaged cache; the catch below turns
        // that into "no config" so that state() and check() still answer.
        const AppConfig config = AppConfig::fromJson(nlohmann::json::parse(text->toStdString()));
        *haveConfig = true;
        if (!config.latest)
            return std::nullopt;
        const auto latest = AppConfig::parseVersion(config.latest->version);
        const auto ours = AppConfig::parseVersion(_version);
        // A negative comparison means this program is older: with ours 1.4.0 and latest 1.5.0 the
        // result is "1.5.0", with equal versions nothing. A version that does not parse also gives
        // nothing, while haveConfig stays true, so check() posts "noUpdate".
        if (latest && ours && AppConfig::compareVersions(*ours, *latest) < 0)
            return config.latest->version;
    } catch (const std::exception&) {
        *haveConfig = false;
    }
    return std::nullopt;
}

QVariantMap UpdaterAdapter::state() const {
    bool haveConfig = false;
    const auto newer = newerRelease(&haveConfig);
    // All three keys are present in each answer, null where nothing is known. readyVersion stays
    // null because the host never downloads a package.
    QVariantMap out{{QStringLiteral("readyVersion"), QVariant()},
                    {QStringLiteral("version"), newer ? QVariant(*newer) : QVariant()},
                    {QStringLiteral("lastCheck"), QVariant()}};
    if (haveConfig) {
        const QString folder =
            _preferencesFolder.isEmpty() ? KeyValueStore::defaultFolder() : _preferencesFolder;
        // The time is that of the last fetch of the app config, not of the last check() call. It
        // is divided by 1000 on the way out, so a stored 1500 becomes 1.5; zero or less leaves
        // lastCheck null.
        const qint64 fetched = PreferencesService(KeyValueStore::open(folder)).appConfigFetchedAt();
        if (fetched > 0)
            out.insert(QStringLiteral("lastCheck"), static_cast<double>(fetched) / 1000.0);
    }
    return out;
}

// Looks at the cached config and starts no fetch. The outcome is posted after "checkStarted" and
// before the "check" call completes, and it goes to the main instance even when another instance
// asked.
void UpdaterAdapter::check() {
    const QString channel = QStringLiteral("local.tessaro.updater");
    _registry.post(UiInstance::main, channel, QStringLiteral("checkStarted"));
    bool haveConfig = false;
    const auto newer = newerRelease(&haveConfig);
    if (!haveConfig)
        _registry.post(UiInstance::main, channel, QStringLiteral("checkFailed"));
    else if (newer)
        _registry.post(UiInstance::main, channel, QStringLiteral("updateAvailable"),
                       QVariantMap{{QStringLiteral("version"), *newer}});
    else
        _registry.post(UiInstance::main, channel, QStringLiteral("noUpdate"));
}

// ---- facilities Linux does not have

UnavailableFacilities::UnavailableFacilities(ChannelRegistry& registry) {
    // Captures nothing, so the registered copies do not depend on this object's lifetime. The null
    // result lets shared UI code make these calls without asking which system it runs on.
    const auto nothing = [](QVariant, UiInstance) -> QCoro::Task<QVariant> {
        co_return QVariant();
    };
    registry.add(QStringLiteral("local.tessaro.secure_input"), QStringLiteral("enable"), nothing);
    registry.add(QStringLiteral("local.tessaro.secure_input"), QStringLiteral("disable"), nothing);
    // iCloud Drive is a folder that the machine keeps in step elsewhere; one may be named
    // (TESSARO_ICLOUD_CONTAINER), else there is none.
    registry.add(QStringLiteral("local.tessaro.icloud"), QStringLiteral("containerURL"),
                 [](QVariant, UiInstance) -> QCoro::Task<QVariant> {
                     // Read at each call, with an unset and an empty variable treated alike: both
                     // answer null.
                     const QString folder = qEnvironmentVariable("TESSARO_ICLOUD_CONTAINER");
                     co_return folder.isEmpty() ? QVariant() : QVariant(folder);
                 });
    registry.add(QStringLiteral("local.tessaro.icloud"), QStringLiteral("warmUp"),
                 [](QVariant, UiInstance) -> QCoro::Task<QVariant> { co_return QVariant(0); });
}

// ---- incoming credentials

AutofillAdapter::AutofillAdapter(ChannelRegistry& registry) : _registry(registry) {
    const QString channel = QStringLiteral("local.tessaro.autofill");
    registry.add(channel, QStringLiteral("takeCredentialExchange"),
                 [this](QVariant, UiInstance) -> QCoro::Task<QVariant> {
                     if (!_waiting)
                         co_return QVariant();
                     // The text is copied out before the reset destroys it. Clearing it here is
                     // what makes the hand-out happen once; the next call gets null until
                     // handOver() runs again.
                     QString text = *_waiting;
                     _waiting.reset();
                     co_return QVariant(text);
                 });
    registry.declareEvents(
        channel, {QStringLiteral("credentialExchangeReady"), QStringLiteral("pendingSavesReady")});
}

// The text is stored before the event is posted, so a UI that reacts at once finds it waiting. A
// second hand-over before the first was taken replaces it.
void AutofillAdapter::handOver(QString exchangeJson) {
    _waiting = std::move(exchangeJson);
    _registry.post(UiInstance::main, QStringLiteral("local.tessaro.autofill"),
                   QStringLiteral("credentialExchangeReady"));
}

}  // namespace tessaro::host
