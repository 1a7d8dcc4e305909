/*
 * Stores, finds and deletes keyring items by sending D-Bus calls and awaiting the replies on the
 * event loop. Lookup and clear begin with a search that also unlocks what it finds; store begins
 * by finding or making the default collection. Lookup and store then open a session, which has to
 * exist before a secret can travel, and a guard closes it when the coroutine ends. An operation
 * that needs the user's consent answers with a prompt path, and runPrompt sees that through. Error
 * replies become exceptions in call() and end the whole operation.
 */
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
#include <memory>
#include <stdexcept>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include "app_core/platform/dbus_wait.h"
#include "app_core/platform/signal_wait.h"

namespace tessaro::platform::secret_detail {

// The (oayays) secret of the Secret Service API: session, parameters, value, content type.
struct Secret {
    QDBusObjectPath session;
    // The 16-byte IV in an encrypted session; empty in a plain one.
    QByteArray parameters;
    // Ciphertext in an encrypted session, otherwise the UTF-8 text itself.
    QByteArray value;
    QString contentType;
};

// D-Bus structures carry no field names, so the order here has to match the signature (oayays) and
// the reading operator below.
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
    // Starts as true, so a prompt counts as accepted only once Completed has said so.
    bool dismissed = true;
    QVariant result;
signals:
    void finished();
public slots:
    // The fields are set before the emit because finished resumes the waiting coroutine inside it.
    // Nothing may touch the members after the emit: the coroutine may have run to its end and
    // destroyed this object.
    void onCompleted(bool wasDismissed, const QDBusVariant& value) {
        completed = true;
        dismissed = wasDismissed;
        result = value.variant();
        emit finished();
    }
};

}  // namespace tessaro::platform::secret_detail

// The macro has to stand outside any namespace and ahead of the first QVariant that holds a
// Secret.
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
// An object path on D-Bus cannot be empty, so the service sends "/" where there is no prompt or no
// object.
const QString kNoObject = QStringLiteral("/");
constexpr int kCallMs = 10'000;

// QtDBus can only marshal a custom type once it is registered. The static initializer does this on
// the first call and makes later calls free of effect.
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

// Sends a message and gives the reply's arguments, throwing on an error reply, a timeout included.
// The message is taken by value so that the coroutine owns it while suspended.
QCoro::Task<QVariantList> call(QDBusMessage message, int timeoutMs = kCallMs) {
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(message, timeoutMs);
    co_await waitForReply(pending);
    const QDBusMessage reply = pending.reply();
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw std::runtime_error("Secret Service: " + reply.errorMessage().toStdString());
    QVariantList arguments = reply.arguments();
    co_return arguments;
}

// An invalid variant, such as value(1) of a reply with one argument, gives an empty path. That is
// why callers test for an empty path as well as for "/".
QString pathOf(const QVariant& v) {
    return qvariant_cast<QDBusObjectPath>(v).path();
}

// qdbus_cast takes a ready list as well as a raw QDBusArgument still to be unpacked; a missing
// argument gives an empty list.
QList<QDBusObjectPath> pathsOf(const QVariant& v) {
    return qdbus_cast<QList<QDBusObjectPath>>(v);
}

// Runs a prompt (an unlock dialog of the keyring) to its end; gives the prompt's result.
QCoro::Task<QVariant> runPrompt(QString prompt) {
    PromptWaiter waiter;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Subscribed before Prompt is called, since a Completed signal sent before the subscription
    // would be lost and the wait would never end.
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
    // Tested after the disconnect, so an accepted and a dismissed prompt both drop the
    // subscription first.
    if (waiter.dismissed)
        throw std::runtime_error("Secret Service: the keyring prompt was dismissed");
    QVariant result = waiter.result;
    co_return result;
}

// A session with the service. Secrets cross the bus encrypted under `key` (AES-128-CBC with
// PKCS#7 padding, a fresh IV each), agreed by Diffie-Hellman over the IETF 1024-bit group and
// HKDF-SHA256, as the Secret Service API's "dh-ietf1024-sha256-aes128-cbc-pkcs7" has it. Only a
// service that does not offer that algorithm gets the "plain" session, as libsecret does too.
struct Session {
    QString path;
    QByteArray key;  // empty: plain
    Session() = default;
    // QByteArray shares its buffer between copies. With a second holder of the key, data() in the
    // destructor would detach and wipe a fresh copy instead of the real bytes, so a session can
    // only be moved.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Session(Session&& other) noexcept : path(std::move(other.path)), key(std::move(other.key)) {
        // Leaves the source without a key, so its destructor has nothing to wipe.
        other.key.clear();
    }
    ~Session() {
        if (!key.isEmpty())
            OPENSSL_cleanse(key.data(), size_t(key.size()));
    }
};

// RFC 2409's second Oakley group: 1024 bits, generator 2.
constexpr const char* kIetf1024Prime =
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404"
    "DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7"
    "ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF";
// 1024 bits / 8: the width at which public and shared numbers are written out.
constexpr int kPrimeBytes = 128;

using BigNum = std::unique_ptr<BIGNUM, void (*)(BIGNUM*)>;
using BnContext = std::unique_ptr<BN_CTX, void (*)(BN_CTX*)>;

// Takes ownership of a fresh number and turns a null from a failed allocation into an exception.
// BN_clear_free wipes the number as it is released.
BigNum bigNum(BIGNUM* n) {
    if (!n)
        throw std::runtime_error("Secret Service: out of memory for the session keys");
    return BigNum(n, BN_clear_free);
}

// Pads with leading zeros to 128 bytes: a number that needs 127 bytes gets one zero in front. Both
// sides must hash the same bytes, so a shared secret without its padding would give a different
// key about once in 256 sessions.
QByteArray fixedBytes(const BIGNUM* n) {
    QByteArray out(kPrimeBytes, Qt::Uninitialized);
    if (BN_bn2binpad(n, reinterpret_cast<unsigned char*>(out.data()), kPrimeBytes) != kPrimeBytes)
        throw std::runtime_error("Secret Service: a session key does not fit the group");
    return out;
}

// HKDF-SHA256 of the shared secret, no salt and no info, 16 bytes.
QByteArray sessionKey(QByteArray shared) {
    QByteArray key(16, Qt::Uninitialized);
    std::unique_ptr<EVP_PKEY_CTX, void (*)(EVP_PKEY_CTX*)> kdf(
        EVP_PKEY_CTX_new_id(EVP_PKEY_HKDF, nullptr), EVP_PKEY_CTX_free);
    // Goes in as the room in the buffer and comes back as the bytes written, which is why it is
    // compared again at the end of the chain.
    size_t length = size_t(key.size());
    const bool ok =
        kdf && EVP_PKEY_derive_init(kdf.get()) == 1 &&
        EVP_PKEY_CTX_set_hkdf_md(kdf.get(), EVP_sha256()) == 1 &&
        EVP_PKEY_CTX_set1_hkdf_key(kdf.get(),
                                   reinterpret_cast<const unsigned char*>(shared.constData()),
                                   int(shared.size())) == 1 &&
        EVP_PKEY_derive(kdf.get(), reinterpret_cast<unsigned char*>(key.data()), &length) == 1 &&
        length == size_t(key.size());
    // The outcome is held in ok so that the shared secret is wiped on failure too, before the
    // throw.
    OPENSSL_cleanse(shared.data(), size_t(shared.size()));
    if (!ok)
        throw std::runtime_error("Secret Service: the session key could not be derived");
    return key;
}

// Runs one whole encryption or decryption; OpenSSL adds or checks the PKCS#7 padding by default.
QByteArray aes128cbc(bool encrypt, const QByteArray& key, const QByteArray& iv,
                     const QByteArray& in) {
    // OpenSSL reads 16 bytes from each pointer without knowing the array's size, so a reply with
    // short or empty parameters has to stop here.
    if (key.size() != 16 || iv.size() != 16)
        throw std::runtime_error("Secret Service: a secret without its session parameters");
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(),
                                                                   EVP_CIPHER_CTX_free);
    // Padding adds 1 to 16 bytes, so this is room enough: 20 bytes of input become 32 in a buffer
    // of 36, and 16 become 32 in a buffer of 32.
    QByteArray out(in.size() + 16, Qt::Uninitialized);
    int n = 0;
    int total = 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.constData());
    const auto* v = reinterpret_cast<const unsigned char*>(iv.constData());
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    // The comma expression saves the count from the update in total before the final step
    // overwrites n.
    const bool ok =
        ctx &&
        EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) == 1 &&
        EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(in.constData()),
                         int(in.size())) == 1 &&
        (total = n, EVP_CipherFinal_ex(ctx.get(), o + total, &n) == 1);
    if (!ok) {
        // A failed decryption may already have written part of the clear text.
        OPENSSL_cleanse(out.data(), size_t(out.size()));
        throw std::runtime_error(encrypt ? "Secret Service: the secret could not be encrypted"
                                         : "Secret Service: a secret that does not decrypt");
    }
    // Cuts the buffer to what was written. Decrypting the 32 bytes of a 20-byte secret gives 16
    // from the update and 4 from the final step.
    out.truncate(total + n);
    return out;
}

QCoro::Task<Session> openSession() {
    // Must be null, so that BN_hex2bn allocates the number itself.
    BIGNUM* raw = nullptr;
    if (BN_hex2bn(&raw, kIetf1024Prime) == 0)
        throw std::runtime_error("Secret Service: no group for the session");
    const BigNum prime = bigNum(raw);
    const BnContext context(BN_CTX_new(), BN_CTX_free);
    const BigNum two = bigNum(BN_new());
    const BigNum secret = bigNum(BN_secure_new());
    const BigNum mine = bigNum(BN_new());
    BN_set_word(two.get(), 2);
    // A private exponent in [2, p - 2].
    const BigNum range = bigNum(BN_dup(prime.get()));
    // The random number is below p - 3, and adding 2 shifts it into place. With p = 23 the range
    // is 20, the draw 0 to 19 and the exponent 2 to 21, which is p - 2.
    BN_sub_word(range.get(), 3);
    if (!context || BN_priv_rand_range(secret.get(), range.get()) != 1 ||
        BN_add_word(secret.get(), 2) != 1 ||
        BN_mod_exp(mine.get(), two.get(), secret.get(), prime.get(), context.get()) != 1)
        throw std::runtime_error("Secret Service: the session keys could not be made");

    QDBusMessage open = method(kServicePath, kServiceIface, QStringLiteral("OpenSession"));
    open << QStringLiteral("dh-ietf1024-sha256-aes128-cbc-pkcs7")
         << QVariant::fromValue(QDBusVariant(fixedBytes(mine.get())));
    // Sent without call(), whose exception carries the message but not the error name that the
    // fallback depends on.
    QDBusPendingCall pending = QDBusConnection::sessionBus().asyncCall(open, kCallMs);
    co_await waitForReply(pending);
    const QDBusMessage reply = pending.reply();
    Session session;
    if (reply.type() == QDBusMessage::ErrorMessage) {
        // Any other error, a timeout among them, ends the operation instead of falling back to an
        // unencrypted session.
        if (reply.errorName() != QLatin1String("org.freedesktop.DBus.Error.NotSupported"))
            throw std::runtime_error("Secret Service: " + reply.errorMessage().toStdString());
        QDBusMessage plain = method(kServicePath, kServiceIface, QStringLiteral("OpenSession"));
        plain << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
        const QVariantList opened = co_await call(plain);
        if (opened.size() < 2)
            throw std::runtime_error("Secret Service: no session");
        // The reply holds the algorithm's output first and the session path second. The key stays
        // empty, which tells sealed() and opened() that the session is plain.
        session.path = pathOf(opened.at(1));
        co_return session;
    }
    const QVariantList arguments = reply.arguments();
    if (arguments.size() < 2)
        throw std::runtime_error("Secret Service: no session");
    session.path = pathOf(arguments.at(1));
    // The service's public number arrives as bytes inside a variant. An empty array reads as the
    // number 0 and is refused below.
    const QByteArray theirs = qvariant_cast<QDBusVariant>(arguments.at(0)).variant().toByteArray();
    const BigNum peer = bigNum(BN_bin2bn(reinterpret_cast<const unsigned char*>(theirs.constData()),
                                         int(theirs.size()), nullptr));
    // A peer key of 0, 1 or p - 1 (or beyond p) would make the shared secret guessable.
    const BigNum top = bigNum(BN_dup(prime.get()));
    BN_sub_word(top.get(), 1);
    // Accepts 2 to p - 2; for p = 23 that is 2 to 21.
    if (BN_cmp(peer.get(), BN_value_one()) <= 0 || BN_cmp(peer.get(), top.get()) >= 0)
        throw std::runtime_error("Secret Service: the service's session key is not usable");
    const BigNum shared = bigNum(BN_secure_new());
    // Both sides reach the same number. With p = 23 and exponents 6 and 5 the public numbers are
    // 18 and 9, and 9^6 and 18^5 are both 3 modulo 23.
    if (BN_mod_exp(shared.get(), peer.get(), secret.get(), prime.get(), context.get()) != 1)
        throw std::runtime_error("Secret Service: the session keys could not be agreed");
    session.key = sessionKey(fixedBytes(shared.get()));
    co_return session;
}

// The value of `secret` as it travels in `session`.
Secret sealed(const Session& session, const QString& text) {
    QByteArray plain = text.toUtf8();
    Secret secret{QDBusObjectPath(session.path), QByteArray(), QByteArray(),
                  QStringLiteral("text/plain")};
    if (session.key.isEmpty()) {
        secret.value = plain;
        return secret;
    }
    // CBC needs a new IV for each secret, or equal texts would give equal ciphertext under one
    // key. It travels beside the value because the receiver needs it to decrypt.
    secret.parameters = QByteArray(16, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(secret.parameters.data()), 16) != 1)
        throw std::runtime_error("Secret Service: no random bytes for the secret");
    secret.value = aes128cbc(true, session.key, secret.parameters, plain);
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    return secret;
}

// The reverse of sealed(). It wipes the decrypted bytes, while the returned text is left to the
// caller.
QString opened(const Session& session, const Secret& secret) {
    if (session.key.isEmpty())
        return QString::fromUtf8(secret.value);
    QByteArray plain = aes128cbc(false, session.key, secret.parameters, secret.value);
    QString text = QString::fromUtf8(plain);
    OPENSSL_cleanse(plain.data(), size_t(plain.size()));
    return text;
}

// Does not wait for the reply, so a destructor, which cannot co_await, can call it.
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
    // SearchItems answers with two lists, unlocked items first and locked ones second.
    QList<QDBusObjectPath> unlocked = pathsOf(found.value(0));
    const QList<QDBusObjectPath> locked = pathsOf(found.value(1));
    if (locked.isEmpty())
        co_return unlocked;
    QDBusMessage unlock = method(kServicePath, kServiceIface, QStringLiteral("Unlock"));
    unlock << QVariant::fromValue(locked);
    const QVariantList opened = co_await call(unlock);
    // Unlock gives the items it could open at once, then a prompt for the rest, whose result lists
    // what the user opened. One item found unlocked, one opened at once and one through the prompt
    // make a list of three, in that order.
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
    // An unset alias comes back as "/", not as an error.
    QString path = pathOf(reply.value(0));
    if (!path.isEmpty() && path != kNoObject)
        co_return path;
    // A keyring without a default collection yet: make one, as libsecret does.
    QDBusMessage create = method(kServicePath, kServiceIface, QStringLiteral("CreateCollection"));
    create << QVariantMap{{QStringLiteral("org.freedesktop.Secret.Collection.Label"),
                           QStringLiteral("Default keyring")}}
           << QStringLiteral("default");
    // -1 selects QtDBus's own default time limit in place of kCallMs.
    const QVariantList made = co_await call(create, -1);
    path = pathOf(made.value(0));
    const QString prompt = pathOf(made.value(1));
    // When the user has to be asked, the reply has "/" as the collection and the real path arrives
    // as the prompt's result.
    if ((path.isEmpty() || path == kNoObject) && !prompt.isEmpty() && prompt != kNoObject)
        path = pathOf(co_await runPrompt(prompt));
    if (path.isEmpty() || path == kNoObject)
        throw std::runtime_error("Secret Service: no default collection");
    co_return path;
}

}  // namespace

SecretService::SecretService(QString schema, bool anySchema)
    : _schema(std::move(schema)), _anySchema(anySchema) {
    // Done here so that the types are known before a member coroutine sends its first message.
    registerTypes();
}

// Works on its own copy; insert replaces an xdg:schema entry that the caller may have passed.
SecretService::Attributes SecretService::withSchema(Attributes attributes) const {
    attributes.insert(QStringLiteral("xdg:schema"), _schema);
    return attributes;
}

// These are blocking calls to the bus daemon, not to the keyring, and they do not start the
// service.
bool SecretService::available() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr)
        return false;
    if (bus.interface()->isServiceRegistered(kService))
        return true;
    // A service that is installed but not running still counts, because the bus starts it when the
    // first message is sent to it.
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
    // Returns before a session is opened, so a miss costs no key exchange.
    if (items.isEmpty())
        co_return std::nullopt;
    const Session session = co_await openSession();
    // A named local, so the session stays open until the coroutine ends; a temporary would close
    // it before GetSecret is sent.
    const SessionGuard guard{session.path};
    // When several items match, the first is taken, and search() puts those that were already
    // unlocked in front.
    QDBusMessage get = method(items.first().path(), kItemIface, QStringLiteral("GetSecret"));
    get << QVariant::fromValue(QDBusObjectPath(session.path));
    const QVariantList reply = co_await call(get);
    const Secret secret = qdbus_cast<Secret>(reply.value(0));
    std::optional<QString> out = opened(session, secret);
    co_return out;
}

QCoro::Task<void> SecretService::store(Attributes attributes, QString label, QString secret) {
    attributes = withSchema(attributes);
    // Comes before the session because making a collection may wait on the user.
    const QString collection = co_await defaultCollection();
    const Session session = co_await openSession();
    const SessionGuard guard{session.path};
    const QVariantMap properties{{QStringLiteral("org.freedesktop.Secret.Item.Label"), label},
                                 {QStringLiteral("org.freedesktop.Secret.Item.Attributes"),
                                  QVariant::fromValue(attributes)}};
    const Secret value = sealed(session, secret);
    QDBusMessage create = method(collection, kCollectionIface, QStringLiteral("CreateItem"));
    // The final true asks for replacement of an item with the same attributes; false would add a
    // second one.
    create << properties << QVariant::fromValue(value) << true;
    const QVariantList made = co_await call(create);
    // A locked collection asks the user first; the item is made when the prompt completes.
    const QString prompt = pathOf(made.value(1));
    // The guard is still alive here, so the session that the secret was encrypted for outlasts the
    // prompt.
    if (!prompt.isEmpty() && prompt != kNoObject)
        co_await runPrompt(prompt);
}

QCoro::Task<void> SecretService::clear(Attributes attributes) {
    // Every argument of an awaited call is a named value: g++ 12 destroys a temporary made in
    // a co_await's expression a second time after the coroutine resumes (here it corrupted the
    // heap and brought the desktop down at a later allocation).
    Attributes wanted = _anySchema ? attributes : withSchema(attributes);
    // With _anySchema the search leaves the schema out, and that also matches items that carry
    // one, so a single search covers both kinds.
    const QList<QDBusObjectPath> items = co_await search(wanted);
    // Items go one at a time; an error or a dismissed prompt throws and leaves the remaining ones
    // in place.
    for (const QDBusObjectPath& item : items) {
        QDBusMessage remove = method(item.path(), kItemIface, QStringLiteral("Delete"));
        const QVariantList reply = co_await call(remove);
        // Delete answers with the prompt alone, so it is at index 0 here, not 1 as for Unlock and
        // CreateItem.
        const QString prompt = pathOf(reply.value(0));
        if (!prompt.isEmpty() && prompt != kNoObject)
            co_await runPrompt(prompt);
    }
}

}  // namespace tessaro::platform

#include "secret_service.moc"
