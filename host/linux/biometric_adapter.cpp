/*
 * Guards stored unlock keys with a fingerprint check. The channel handlers run as coroutines:
 * reading, writing and authenticating first await verify(), which talks to fprintd on the system
 * bus, and a key is read or stored only after a "match". While a check is suspended,
 * onVerifyStatus() and cancel() can run; both put the outcome in _verifyResult, drop _verifying
 * and emit canceled(), the one signal that resumes the wait. _verifying thus settles which of
 * verdict, cancel and timeout came first and counts.
 */
#include "host/linux/biometric_adapter.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusReply>

#include "app_core/platform/dbus_wait.h"
#include "app_core/platform/secret_service.h"
#include "app_core/platform/signal_wait.h"
#include "host/channel_registry.h"
#include "host/host_log.h"

namespace tessaro::host {
namespace {

const QString kFprint = QStringLiteral("net.reactivated.Fprint");
const QString kManager = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDevice = QStringLiteral("net.reactivated.Fprint.Device");

// Invalid or empty arguments leave their key out of the map, so a reply holds just what applies:
// readReply("auth_failed", {}, -1) gives {"status": "auth_failed", "code": -1}, with no "value" or
// "message".
QVariantMap readReply(const QString& status, const QVariant& value = {}, const QVariant& code = {},
                      const QString& message = {}) {
    QVariantMap reply{{QStringLiteral("status"), status}};
    if (value.isValid())
        reply.insert(QStringLiteral("value"), value);
    if (code.isValid())
        reply.insert(QStringLiteral("code"), code);
    if (!message.isEmpty())
        reply.insert(QStringLiteral("message"), message);
    return reply;
}

// One stored key per name (per vault).
platform::SecretService::Attributes keyAttributes(const QString& name) {
    platform::SecretService::Attributes attributes;
    attributes.insert(QStringLiteral("name"), name);
    return attributes;
}

QDBusMessage fprintCall(const QString& path, const QString& interface, const QString& method) {
    return QDBusMessage::createMethodCall(kFprint, path, interface, method);
}

// The connection that holds fprintd's name now; empty when nobody does.
QCoro::Task<QString> fprintOwner(QDBusConnection bus) {
    // GetNameOwner answers with the unique connection name, of the form ":1.42", or with an error
    // when nobody owns the name. It starts no service itself, so verify() asks after findReader()
    // has already called fprintd.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetNameOwner"));
    ask << kFprint;
    QDBusPendingReply<QString> owner = bus.asyncCall(ask, 3000);
    co_await platform::waitForReply(owner);
    QString name = owner.isError() ? QString() : owner.value();
    co_return name;
}

struct Reader {
    QString path;
    bool enrolled = false;
};

// fprintd's default reader and whether a finger is enrolled on it; none without a reader.
QCoro::Task<std::optional<Reader>> findReader() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        co_return std::nullopt;
    QDBusPendingReply<QDBusObjectPath> device =
        bus.asyncCall(fprintCall(QStringLiteral("/net/reactivated/Fprint/Manager"), kManager,
                                 QStringLiteral("GetDefaultDevice")),
                      3000);
    co_await platform::waitForReply(device);
    if (device.isError())
        co_return std::nullopt;
    Reader reader;
    reader.path = device.value().path();
    QDBusMessage list = fprintCall(reader.path, kDevice, QStringLiteral("ListEnrolledFingers"));
    list << QString();
    QDBusPendingReply<QStringList> fingers = bus.asyncCall(list, 3000);
    co_await platform::waitForReply(fingers);
    // fprintd reports a user without prints as an error, so an error here means not enrolled
    // rather than no reader; a timeout ends up the same way.
    reader.enrolled = !fingers.isError() && !fingers.value().isEmpty();
    std::optional<Reader> out = reader;
    co_return out;
}

}  // namespace

BiometricAdapter::BiometricAdapter(ChannelRegistry& registry)
    : _secrets(
          std::make_unique<platform::SecretService>(QStringLiteral("local.tessaro.BiometricKey"))) {
#ifdef TESSARO_TEST_HOOKS
    if (const int ms = qEnvironmentVariableIntValue("TESSARO_FINGERPRINT_LIMIT_MS"); ms > 0)
        _verifyLimit = std::chrono::milliseconds(ms);
#endif
    const QString keychain = QStringLiteral("local.tessaro.bio_keychain");
    const QString storage = QStringLiteral("local.tessaro.bio_storage");
    const auto text = [](const QVariant& args, const char* key) {
        return args.toMap().value(QLatin1String(key)).toString();
    };
    // The calls that wait for a finger pass kNoCallLimit: verify() bounds that wait itself with
    // _verifyLimit, and its D-Bus calls with 3 seconds each.
    registry.add(
        keychain, QStringLiteral("read"),
        [this, text](QVariant args, UiInstance) -> QCoro::Task<QVariant> {
            const QString name = text(args, "name");
            const QVariantMap reply = co_await read(name);
            co_return QVariant(reply);
        },
        kNoCallLimit);
    registry.add(keychain, QStringLiteral("cancel"),
                 [this](QVariant, UiInstance) -> QCoro::Task<QVariant> {
                     cancel();
                     co_return QVariant();
                 });
    registry.add(storage, QStringLiteral("canAuthenticate"),
                 [this](QVariant, UiInstance) -> QCoro::Task<QVariant> {
                     const QString status = co_await capability();
                     QVariantMap reply;
                     reply.insert(QStringLiteral("status"), status);
                     co_return QVariant(reply);
                 });
    registry.add(
        storage, QStringLiteral("write"),
        [this, text](QVariant args, UiInstance) -> QCoro::Task<QVariant> {
            // The check comes before the arguments are even looked at; any verdict but "match"
            // ends the call with auth_failed and stores nothing, with a message such as
            // "fingerprint check: no-match".
            const QString verdict = co_await verify();
            if (verdict != QLatin1String("match"))
                throw platform::HostChannelFailure(
                    QStringLiteral("auth_failed"),
                    QStringLiteral("fingerprint check: %1").arg(verdict));
            const QString name = text(args, "name");
            const QString value = text(args, "value");
            co_await write(name, value);
            co_return QVariant();
        },
        kNoCallLimit);
    registry.add(storage, QStringLiteral("delete"),
                 [this, text](QVariant args, UiInstance) -> QCoro::Task<QVariant> {
                     // Deleting asks for no fingerprint, so it also works when the reader is gone
                     // or the check cannot pass.
                     const QString name = text(args, "name");
                     co_await remove(name);
                     co_return QVariant();
                 });
    registry.add(
        storage, QStringLiteral("authenticate"),
        [this](QVariant, UiInstance) -> QCoro::Task<QVariant> {
            // Only yes or no goes back, so a cancel, a timeout and a missing reader all look like
            // a finger that did not match.
            const QString verdict = co_await verify();
            co_return QVariant(verdict == QLatin1String("match"));
        },
        kNoCallLimit);
}

// Defined here, where SecretService is a complete type; the header only declares it, and the
// unique_ptr could not destroy it there.
BiometricAdapter::~BiometricAdapter() = default;

bool BiometricAdapter::storageAvailable() {
    return platform::SecretService::available();
}

QCoro::Task<QString> BiometricAdapter::capability() {
    const std::optional<Reader> reader = co_await findReader();
    if (!reader)
        co_return QStringLiteral("noHardware");
    co_return reader->enrolled ? QStringLiteral("available") : QStringLiteral("noneEnrolled");
}

// fprintd sends intermediate results with done false, such as a request to retry, and these leave
// the check running. A final result that comes after a cancel or timeout finds _verifying false
// and is dropped, so it cannot overwrite the outcome.
void BiometricAdapter::onVerifyStatus(const QString& result, bool done) {
    if (!_verifying || !done)
        return;
    _verifyResult = result;
    _verifying = false;
    emit canceled();  // wakes the waiting check; _verifyResult says how it ended
}

void BiometricAdapter::cancel() {
    if (!_verifying)
        return;
    // Order matters: the waiting verify() may resume from inside the emit, and must already find
    // the result set and _verifying cleared.
    _verifyResult = QStringLiteral("canceled");
    _verifying = false;
    emit canceled();
}

QCoro::Task<QString> BiometricAdapter::verify() {
    if (_verifying)
        co_return QStringLiteral("error: a fingerprint check is already running");
    const std::optional<Reader> reader = co_await findReader();
    if (!reader)
        co_return QStringLiteral("no-device");
    if (!reader->enrolled)
        co_return QStringLiteral("no-fingers");
    QDBusConnection bus = QDBusConnection::systemBus();
    const QString path = reader->path;
    // The verdict is taken only from the connection that owns fprintd's name now, subscribed
    // before the check starts: no other program can answer for the reader, and a restarted
    // fprintd does not depend on QtDBus having noticed its new owner yet.
    const QString owner = co_await fprintOwner(bus);
    if (owner.isEmpty())
        co_return QStringLiteral("no-device");
    const QString signal = QStringLiteral("VerifyStatus");
    const char* slot = SLOT(onVerifyStatus(QString, bool));
    bus.connect(owner, path, kDevice, signal, this, slot);
    QDBusMessage claim = fprintCall(path, kDevice, QStringLiteral("Claim"));
    claim << QString();
    QDBusPendingReply<> claimed = bus.asyncCall(claim, 3000);
    co_await platform::waitForReply(claimed);
    // Claiming fails, for instance, when another program holds the reader; nothing was claimed
    // then, so no Release is due.
    if (claimed.isError()) {
        bus.disconnect(owner, path, kDevice, signal, this, slot);
        co_return QStringLiteral("error: ") + claimed.error().message();
    }
    // Set before VerifyStart is sent, since a verdict can arrive while its reply is still awaited
    // and onVerifyStatus() ignores whatever comes with _verifying false. Clearing the result keeps
    // the previous check's outcome out of this one.
    _verifying = true;
    _verifyResult.clear();
    QDBusMessage start = fprintCall(path, kDevice, QStringLiteral("VerifyStart"));
    start << QStringLiteral("any");
    QDBusPendingReply<> started = bus.asyncCall(start, 3000);
    co_await platform::waitForReply(started);
    QString result;
    if (started.isError()) {
        // VerifyStart failed, so VerifyStop is skipped, but the reader is still claimed and has to
        // reach the Release below.
        _verifying = false;
        result = QStringLiteral("error: ") + started.error().message();
    } else {
        // False when the verdict or a cancel already came during VerifyStart: the signal has then
        // been emitted, and waiting for it would run into the time limit.
        if (_verifying) {
            // A reader that never answers (a lost signal, a hung driver) must not hold the
            // check, and the reader, for ever.
            platform::SignalWait ended(this, &BiometricAdapter::canceled, _verifyLimit);
            const bool answered = co_await ended;
            // The second test covers a verdict or cancel that lands just as the limit runs out;
            // its result is kept instead of "timeout".
            if (!answered && _verifying) {
                _verifying = false;
                _verifyResult = QStringLiteral("timeout");
            }
        }
        result = _verifyResult;
        // fprintd wants the check stopped even after a final verdict, and before the reader is
        // released. Errors from both calls are ignored, since the outcome is already known.
        QDBusPendingReply<> stopped =
            bus.asyncCall(fprintCall(path, kDevice, QStringLiteral("VerifyStop")), 3000);
        co_await platform::waitForReply(stopped);
    }
    QDBusPendingReply<> released =
        bus.asyncCall(fprintCall(path, kDevice, QStringLiteral("Release")), 3000);
    co_await platform::waitForReply(released);
    bus.disconnect(owner, path, kDevice, signal, this, slot);
    if (result == QLatin1String("verify-match"))
        co_return QStringLiteral("match");
    if (result == QLatin1String("verify-no-match"))
        co_return QStringLiteral("no-match");
    if (result == QLatin1String("canceled") || result == QLatin1String("timeout"))
        co_return result;
    // Errors built above pass as they are; other fprintd results get the prefix, so
    // "verify-disconnected" becomes "error: verify-disconnected".
    co_return result.startsWith(QLatin1String("error")) ? result
                                                        : QStringLiteral("error: ") + result;
}

QCoro::Task<QVariantMap> BiometricAdapter::read(QString name) {
    const QString verdict = co_await verify();
    if (verdict == QLatin1String("canceled"))
        co_return readReply(QStringLiteral("canceled"));
    if (verdict == QLatin1String("no-device") || verdict == QLatin1String("no-fingers"))
        co_return readReply(QStringLiteral("invalidated"));
    if (verdict == QLatin1String("no-match"))
        co_return readReply(QStringLiteral("auth_failed"), {}, -1);
    if (verdict == QLatin1String("timeout"))
        co_return readReply(QStringLiteral("error"), {}, -2,
                            QStringLiteral("no finger was read in time; try again"));
    // Whatever is left, such as an "error: ..." text, goes to the caller as the message. Past this
    // line the verdict is "match", the only one for which the key is looked up.
    if (verdict != QLatin1String("match"))
        co_return readReply(QStringLiteral("error"), {}, -2, verdict);
    // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
    const platform::SecretService::Attributes attributes = keyAttributes(name);
    const std::optional<QString> value = co_await _secrets->lookup(attributes);
    if (!value)
        co_return readReply(QStringLiteral("not_found"));
    co_return readReply(QStringLiteral("ok"), *value);
}

// Does no check of its own: the channel handler has already awaited verify(), and a direct caller
// has to do the same first.
QCoro::Task<void> BiometricAdapter::write(QString name, QString value) {
    const platform::SecretService::Attributes attributes =
        keyAttributes(name);  // named: see read()
    const QString label = QStringLiteral("Tessaro biometric unlock key (%1)").arg(name);
    co_await _secrets->store(attributes, label, value);
}

QCoro::Task<void> BiometricAdapter::remove(QString name) {
    const platform::SecretService::Attributes attributes =
        keyAttributes(name);  // named: see read()
    co_await _secrets->clear(attributes);
}

}  // namespace tessaro::host
