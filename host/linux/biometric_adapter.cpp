#include "host/linux/biometric_adapter.h"

#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingReply>
#include <QDBusReply>

#include "host/blocking_worker.h"
#include "host/channel_registry.h"
#include "host/dbus_wait.h"
#include "host/host_log.h"
#include "host/signal_wait.h"

namespace tessaro::host {
namespace {

const QString kFprint = QStringLiteral("net.reactivated.Fprint");
const QString kManager = QStringLiteral("net.reactivated.Fprint.Manager");
const QString kDevice = QStringLiteral("net.reactivated.Fprint.Device");

const SecretSchema* keySchema() {
    static const SecretSchema schema = {
        "local.tessaro.BiometricKey",
        SECRET_SCHEMA_NONE,
        {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

QString takeError(GError* error) {
    const QString text =
        error ? QString::fromUtf8(error->message) : QStringLiteral("unknown failure");
    if (error)
        g_error_free(error);
    return text;
}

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

QDBusMessage fprintCall(const QString& path, const QString& interface, const QString& method) {
    return QDBusMessage::createMethodCall(kFprint, path, interface, method);
}

}  // namespace

BiometricAdapter::BiometricAdapter(ChannelRegistry& registry)
    : _secrets(std::make_unique<BlockingWorker>(QStringLiteral("secret-service"))) {
    const QString keychain = QStringLiteral("local.tessaro.bio_keychain");
    const QString storage = QStringLiteral("local.tessaro.bio_storage");
    const auto text = [](const QVariant& args, const char* key) {
        return args.toMap().value(QLatin1String(key)).toString();
    };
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
                     const QString name = text(args, "name");
                     co_await remove(name);
                     co_return QVariant();
                 });
    registry.add(
        storage, QStringLiteral("authenticate"),
        [this](QVariant, UiInstance) -> QCoro::Task<QVariant> {
            const QString verdict = co_await verify();
            co_return QVariant(verdict == QLatin1String("match"));
        },
        kNoCallLimit);

    QDBusConnection::systemBus().connect(kFprint, QString(), kDevice,
                                         QStringLiteral("VerifyStatus"), this,
                                         SLOT(onVerifyStatus(QString, bool)));
}

BiometricAdapter::~BiometricAdapter() = default;

bool BiometricAdapter::storageAvailable() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    const QString name = QStringLiteral("org.freedesktop.secrets");
    if (bus.interface()->isServiceRegistered(name))
        return true;
    const QDBusReply<QStringList> activatable =
        bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(name);
}

QCoro::Task<QString> BiometricAdapter::capability() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        co_return QStringLiteral("noHardware");
    QDBusPendingReply<QDBusObjectPath> device =
        bus.asyncCall(fprintCall(QStringLiteral("/net/reactivated/Fprint/Manager"), kManager,
                                 QStringLiteral("GetDefaultDevice")),
                      3000);
    co_await waitForReply(device);
    if (device.isError())
        co_return QStringLiteral("noHardware");
    QDBusMessage list =
        fprintCall(device.value().path(), kDevice, QStringLiteral("ListEnrolledFingers"));
    list << QString();
    QDBusPendingReply<QStringList> fingers = bus.asyncCall(list, 3000);
    co_await waitForReply(fingers);
    if (fingers.isError() || fingers.value().isEmpty())
        co_return QStringLiteral("noneEnrolled");
    co_return QStringLiteral("available");
}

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
    _verifyResult = QStringLiteral("canceled");
    _verifying = false;
    emit canceled();
}

QCoro::Task<QString> BiometricAdapter::verify() {
    if (_verifying)
        co_return QStringLiteral("error: a fingerprint check is already running");
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected())
        co_return QStringLiteral("no-device");
    QDBusPendingReply<QDBusObjectPath> device =
        bus.asyncCall(fprintCall(QStringLiteral("/net/reactivated/Fprint/Manager"), kManager,
                                 QStringLiteral("GetDefaultDevice")),
                      3000);
    co_await waitForReply(device);
    if (device.isError())
        co_return QStringLiteral("no-device");
    const QString path = device.value().path();
    QDBusMessage list = fprintCall(path, kDevice, QStringLiteral("ListEnrolledFingers"));
    list << QString();
    QDBusPendingReply<QStringList> fingers = bus.asyncCall(list, 3000);
    co_await waitForReply(fingers);
    if (fingers.isError() || fingers.value().isEmpty())
        co_return QStringLiteral("no-fingers");
    QDBusMessage claim = fprintCall(path, kDevice, QStringLiteral("Claim"));
    claim << QString();
    QDBusPendingReply<> claimed = bus.asyncCall(claim, 3000);
    co_await waitForReply(claimed);
    if (claimed.isError())
        co_return QStringLiteral("error: ") + claimed.error().message();
    _verifying = true;
    _verifyResult.clear();
    QDBusMessage start = fprintCall(path, kDevice, QStringLiteral("VerifyStart"));
    start << QStringLiteral("any");
    QDBusPendingReply<> started = bus.asyncCall(start, 3000);
    co_await waitForReply(started);
    QString result;
    if (started.isError()) {
        _verifying = false;
        result = QStringLiteral("error: ") + started.error().message();
    } else {
        if (_verifying) {
            SignalWait ended(this, &BiometricAdapter::canceled);
            co_await ended;
        }
        result = _verifyResult;
        QDBusPendingReply<> stopped =
            bus.asyncCall(fprintCall(path, kDevice, QStringLiteral("VerifyStop")), 3000);
        co_await waitForReply(stopped);
    }
    QDBusPendingReply<> released =
        bus.asyncCall(fprintCall(path, kDevice, QStringLiteral("Release")), 3000);
    co_await waitForReply(released);
    if (result == QLatin1String("verify-match"))
        co_return QStringLiteral("match");
    if (result == QLatin1String("verify-no-match"))
        co_return QStringLiteral("no-match");
    if (result == QLatin1String("canceled"))
        co_return QStringLiteral("canceled");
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
    if (verdict != QLatin1String("match"))
        co_return readReply(QStringLiteral("error"), {}, -2, verdict);
    const QVariant value = co_await _secrets->run([name]() -> QVariant {
        GError* error = nullptr;
        gchar* secret = secret_password_lookup_sync(keySchema(), nullptr, &error, "name",
                                                    name.toUtf8().constData(), nullptr);
        if (error != nullptr)
            throw std::runtime_error("Secret Service: " + takeError(error).toStdString());
        if (secret == nullptr)
            return {};
        const QString out = QString::fromUtf8(secret);
        secret_password_free(secret);
        return out;
    });
    if (!value.isValid())
        co_return readReply(QStringLiteral("not_found"));
    co_return readReply(QStringLiteral("ok"), value);
}

QCoro::Task<void> BiometricAdapter::write(QString name, QString value) {
    co_await _secrets->run([name, value]() -> QVariant {
        GError* error = nullptr;
        const QByteArray label =
            QStringLiteral("Tessaro biometric unlock key (%1)").arg(name).toUtf8();
        const gboolean ok = secret_password_store_sync(
            keySchema(), SECRET_COLLECTION_DEFAULT, label.constData(), value.toUtf8().constData(),
            nullptr, &error, "name", name.toUtf8().constData(), nullptr);
        if (!ok)
            throw std::runtime_error("Secret Service: " + takeError(error).toStdString());
        return {};
    });
}

QCoro::Task<void> BiometricAdapter::remove(QString name) {
    co_await _secrets->run([name]() -> QVariant {
        GError* error = nullptr;
        secret_password_clear_sync(keySchema(), nullptr, &error, "name", name.toUtf8().constData(),
                                   nullptr);
        if (error != nullptr)
            throw std::runtime_error("Secret Service: " + takeError(error).toStdString());
        return {};
    });
}

}  // namespace tessaro::host
