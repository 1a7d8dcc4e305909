#include "apps/tessaro/services/secure_storage.h"

#include "app_core/platform/secret_service.h"

namespace tessaro {
namespace {

// Outside the coroutines: g++ 12 rejects these braced lists inside them.
platform::SecretService::Attributes attributesOf(const QString& key) {
    return {{QStringLiteral("key"), key}};
}

class SecretServiceStorage final : public SecureStorage {
public:
    // The schema name the entries have always been written with; entries other tools wrote
    // under the same "key" are read too.
    SecretServiceStorage() : _secrets(QStringLiteral("local.tessaro.secure"), true) {}

    QCoro::Task<std::optional<QString>> read(QString key) override {
        try {
            // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
            const platform::SecretService::Attributes attributes = attributesOf(key);
            std::optional<QString> value = co_await _secrets.lookup(attributes);
            co_return value;
        } catch (const std::exception& e) {
            throw SecureStorageError(QStringLiteral("secure storage read failed: ") +
                                     QString::fromUtf8(e.what()));
        }
    }

    QCoro::Task<void> write(QString key, QString value) override {
        try {
            const platform::SecretService::Attributes attributes = attributesOf(key);
            const QString label = QStringLiteral("Tessaro ") + key;
            co_await _secrets.store(attributes, label, value);
        } catch (const std::exception& e) {
            throw SecureStorageError(QStringLiteral("secure storage write failed: ") +
                                     QString::fromUtf8(e.what()));
        }
    }

private:
    platform::SecretService _secrets;
};

}  // namespace

std::shared_ptr<SecureStorage> secretServiceStorage() {
    return std::make_shared<SecretServiceStorage>();
}

}  // namespace tessaro
