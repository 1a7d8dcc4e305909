// glib's headers name struct members "signals", which Qt defines as a macro: libsecret first.
#include <libsecret/secret.h>

#include "apps/tessaro/services/secure_storage.h"

namespace tessaro {
namespace {

const SecretSchema* schema() {
    static const SecretSchema s = [] {
        SecretSchema out{};
        out.name = "local.tessaro.secure";
        // Entries written by other tools (secret-tool) carry their own schema name.
        out.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
        out.attributes[0] = {"key", SECRET_SCHEMA_ATTRIBUTE_STRING};
        return out;
    }();
    return &s;
}

[[noreturn]] void fail(GError* error, const char* what) {
    const QString message = QStringLiteral("secure storage %1 failed: %2")
                                .arg(QLatin1String(what), QString::fromUtf8(error->message));
    g_error_free(error);
    throw SecureStorageError(message);
}

class SecretServiceStorage final : public SecureStorage {
public:
    std::optional<QString> read(const QString& key) override {
        GError* error = nullptr;
        const QByteArray k = key.toUtf8();
        gchar* value =
            secret_password_lookup_sync(schema(), nullptr, &error, "key", k.constData(), nullptr);
        if (error != nullptr)
            fail(error, "read");
        if (value == nullptr)
            return std::nullopt;
        QString out = QString::fromUtf8(value);
        secret_password_free(value);  // wipes the copy
        return out;
    }

    void write(const QString& key, const QString& value) override {
        GError* error = nullptr;
        const QByteArray k = key.toUtf8();
        QByteArray v = value.toUtf8();
        const QByteArray label = "Tessaro " + k;
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.constData(),
                                   v.constData(), nullptr, &error, "key", k.constData(), nullptr);
        v.fill('\0');
        if (error != nullptr)
            fail(error, "write");
    }
};

}  // namespace

std::shared_ptr<SecureStorage> secretServiceStorage() {
    return std::make_shared<SecretServiceStorage>();
}

}  // namespace tessaro
