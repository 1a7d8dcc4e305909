#pragma once

// Secure storage without a user-authentication requirement: the relay keys and the relay
// account token. On Linux the Secret Service (gnome-keyring, KeePassXC, KWallet), spoken over
// QtDBus on the event loop, so the UI thread never waits for the keyring; entries are found
// by the attribute "key".
//
//     auto store = secretServiceStorage();
//     co_await store->write("tessaro.relay_device_key", secret);
//     std::optional<QString> value = co_await store->read("tessaro.relay_device_key");

#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace tessaro {

// The store could not be reached or refused the request.
class SecureStorageError : public std::runtime_error {
public:
    explicit SecureStorageError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

class SecureStorage {
public:
    virtual ~SecureStorage() = default;
    // None when no entry has this key.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<void> write(QString key, QString value) = 0;
};

std::shared_ptr<SecureStorage> secretServiceStorage();

}  // namespace tessaro
