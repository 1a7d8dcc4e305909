#include "app_core/platform/secret_service.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <stdexcept>

#include "app_core/platform/dbus_wait.h"
#include "app_core/platform/signal_wait.h"

namespace tessaro::platform::secret_detail {

// The (oayays) secret of the Secret Service API: session, parameters, value, content type.
struct Secret {
    QDBusObjectPath session;
    QByteArray parameters;
    QByteArray value;
    QString contentType;
};

QDBusArgument& operator<<(QDBusArgument& out, const Secret& s) {
    out.beginStructure();
    out << s.session << s.parameters << s.value << s.contentType;
    out.endStructure();
    return out;
}

const QDBusArgument& operator>>(const QDBusArgument& in, Secret& s) {
    in.beginStructure();
    in >> s.session >> s.parameters >> s.value >> s.contentType;
    in.endStructure();
    return in;
}

// Waits for a prompt's Completed signal.
class PromptWaiter : public QObject {
    Q_OBJECT
public:
    bool completed = false;
    bool dismissed = true;
    QVariant result;
signals:
    void finished();
public slots:
    void onCompleted(bool wasDismissed, const QDBusVariant& value) {
        completed = true;
        dismissed = wasDismissed;
        result = value.variant();
        emit finished();
    }
};

}  // namespace tessaro::platform::secret_detail

Q_DECLARE_METATYPE(tessaro::platform::secret_detail::Secret)

namespace tessaro::platform {
namespace {

using secret_detail::PromptWaiter;
using secret_detail::Secret;

const QString kService = QStringLiteral("org.freedesktop.secrets");
const QString kServicePath = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceIface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionIface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemIface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kPromptIface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kNoObject = QStringLiteral("/");
constexpr int kCallMs = 10'000;

void registerTypes() {
    static const bool once = [] {
        qDBusRegisterMetaType<Secret>();
        qDBusRegisterMetaType<QMap<QString, QString>>();
        return true;
    }();
    (void)once;
}

QDBusMessage method(const QString& path, const QString& iface, const QString& name) {
    return QDBusMessage::createMethodCall(kService, path, iface, name);
}

QCoro::Task<QVariantList> call(QDBusMessage message, int timeoutMs = kCallMs) {
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, timeoutMs);
    co_await waitForReply(pending);
    const QDBusMessage reply = pending.reply();
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw std::runtime_error("Secret Service: " + reply.errorMessage().toStdString());
    QVariantList arguments = reply.arguments();
    co_return arguments;
}

QString pathOf(const QVariant& v) {
    return qvariant_cast<QDBusObjectPath>(v).path();
}

QList<QDBusObjectPath> pathsOf(const QVariant& v) {
    return qdbus_cast<QList<QDBusObjectPath>>(v);
}

// Runs a prompt (an unlock dialog of the keyring) to its end; gives the prompt's result.
QCoro::Task<QVariant> runPrompt(QString prompt) {
    PromptWaiter waiter;
    QDBusConnection bus = QDBusConnection::sessionBus();
    bus.connect(kService, prompt, kPromptIface, QStringLiteral("Completed"), &waiter,
                SLOT(onCompleted(bool, QDBusVariant)));
    SignalWait finished(&waiter, &PromptWaiter::finished);
    QDBusMessage start = method(prompt, kPromptIface, QStringLiteral("Prompt"));
    start << QString();
    co_await call(start);
    // A prompt that needs no dialog completes while the Prompt call is still being answered:
    // the wait only hears what comes after it starts.
    if (!waiter.completed)
        co_await finished;
    bus.disconnect(kService, prompt, kPromptIface, QStringLiteral("Completed"), &waiter,
                   SLOT(onCompleted(bool, QDBusVariant)));
    if (waiter.dismissed)
        throw std::runtime_error("Secret Service: the keyring prompt was dismissed");
    QVariant result = waiter.result;
    co_return result;
}

QCoro::Task<QString> openSession() {
    QDBusMessage open = method(kServicePath, kServiceIface, QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QVariantList reply = co_await call(open);
    if (reply.size() < 2)
        throw std::runtime_error("Secret Service: no session");
    co_return pathOf(reply.at(1));
}

void closeSession(const QString& session) {
    QDBusConnection::sessionBus().asyncCall(
        method(session, QStringLiteral("org.freedesktop.Secret.Session"), QStringLiteral("Close")));
}

// Closes a session when the operation that opened it ends, however it ends.
struct SessionGuard {
    QString path;
    ~SessionGuard() { closeSession(path); }
};

// The items with these attributes, unlocked first when the keyring holds them locked.
QCoro::Task<QList<QDBusObjectPath>> search(SecretService::Attributes attributes) {
    QDBusMessage find = method(kServicePath, kServiceIface, QStringLiteral("SearchItems"));
    find << QVariant::fromValue(attributes);
    const QVariantList found = co_await call(find);
    QList<QDBusObjectPath> unlocked = pathsOf(found.value(0));
    const QList<QDBusObjectPath> locked = pathsOf(found.value(1));
    if (locked.isEmpty())
        co_return unlocked;
    QDBusMessage unlock = method(kServicePath, kServiceIface, QStringLiteral("Unlock"));
    unlock << QVariant::fromValue(locked);
    const QVariantList opened = co_await call(unlock);
    unlocked += pathsOf(opened.value(0));
    const QString prompt = pathOf(opened.value(1));
    if (!prompt.isEmpty() && prompt != kNoObject)
        unlocked += pathsOf(co_await runPrompt(prompt));
    co_return unlocked;
}

QCoro::Task<QString> defaultCollection() {
    QDBusMessage alias = method(kServicePath, kServiceIface, QStringLiteral("ReadAlias"));
    alias << QStringLiteral("default");
    const QVariantList reply = co_await call(alias);
    QString path = pathOf(reply.value(0));
    if (!path.isEmpty() && path != kNoObject)
        co_return path;
    // A keyring without a default collection yet: make one, as libsecret does.
    QDBusMessage create = method(kServicePath, kServiceIface, QStringLiteral("CreateCollection"));
    create << QVariantMap{{QStringLiteral("org.freedesktop.Secret.Collection.Label"),
                           QStringLiteral("Default keyring")}}
           << QStringLiteral("default");
    const QVariantList made = co_await call(create, -1);
    path = pathOf(made.value(0));
    const QString prompt = pathOf(made.value(1));
    if ((path.isEmpty() || path == kNoObject) && !prompt.isEmpty() && prompt != kNoObject)
        path = pathOf(co_await runPrompt(prompt));
    if (path.isEmpty() || path == kNoObject)
        throw std::runtime_error("Secret Service: no default collection");
    co_return path;
}

}  // namespace

SecretService::SecretService(QString schema, bool anySchema)
    : _schema(std::move(schema)), _anySchema(anySchema) {
    registerTypes();
}

SecretService::Attributes SecretService::withSchema(Attributes attributes) const {
    attributes.insert(QStringLiteral("xdg:schema"), _schema);
    return attributes;
}

bool SecretService::available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    if (bus.interface()->isServiceRegistered(kService))
        return true;
    const QDBusReply<QStringList> activatable =
        bus.interface()->call(QStringLiteral("ListActivatableNames"));
    return activatable.isValid() && activatable.value().contains(kService);
}

QCoro::Task<std::optional<QString>> SecretService::lookup(Attributes attributes) {
    Attributes ours = withSchema(attributes);  // named: see clear()
    QList<QDBusObjectPath> items = co_await search(ours);
    // Our own entry first; then one another tool wrote under the same attributes.
    if (items.isEmpty() && _anySchema)
        items = co_await search(attributes);
    if (items.isEmpty())
        co_return std::nullopt;
    const QString opened = co_await openSession();
    const SessionGuard session{opened};
    QDBusMessage get = method(items.first().path(), kItemIface, QStringLiteral("GetSecret"));
    get << QVariant::fromValue(QDBusObjectPath(session.path));
    const QVariantList reply = co_await call(get);
    const Secret secret = qdbus_cast<Secret>(reply.value(0));
    std::optional<QString> out = QString::fromUtf8(secret.value);
    co_return out;
}

QCoro::Task<void> SecretService::store(Attributes attributes, QString label, QString secret) {
    attributes = withSchema(attributes);
    const QString collection = co_await defaultCollection();
    const QString opened = co_await openSession();
    const SessionGuard session{opened};
    const QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Item.Label"), label},
                                 {QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                                  QVariant::fromValue(attributes)}};
    const Secret value{QDBusObjectPath(session.path), QByteArray(), secret.toUtf8(),
                       QStringLiteral("text/plain")};
    QDBusMessage create = method(collection, kCollectionIface, QStringLiteral("CreateItem"));
    create << properties << QVariant::fromValue(value) << true;
    const QVariantList made = co_await call(create);
    // A locked collection asks the user first; the item is made when the prompt completes.
    const QString prompt = pathOf(made.value(1));
    if (!prompt.isEmpty() && prompt != kNoObject)
        co_await runPrompt(prompt);
}

QCoro::Task<void> SecretService::clear(Attributes attributes) {
    // Every argument of an awaited call is a named value: g++ 12 destroys a temporary made in
    // a co_await's expression a second time after the coroutine resumes (here it corrupted the
    // heap and brought the desktop down at a later allocation).
    Attributes wanted = _anySchema ? attributes : withSchema(attributes);
    const QList<QDBusObjectPath> items = co_await search(wanted);
    for (const QDBusObjectPath& item : items) {
        QDBusMessage remove = method(item.path(), kItemIface, QStringLiteral("Delete"));
        const QVariantList reply = co_await call(remove);
        const QString prompt = pathOf(reply.value(0));
        if (!prompt.isEmpty() && prompt != kNoObject)
            co_await runPrompt(prompt);
    }
}

}  // namespace tessaro::platform

#include "secret_service.moc"
