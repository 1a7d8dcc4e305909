#pragma once

// Secure storage without a user-authentication requirement: the relay keys and the relay
// account token. On Linux the Secret Service (gnome-keyring, KWallet), reached through
// libsecret; entries are found by the attribute "key".
//
//     auto store = secretServiceStorage();
//     store->write("tessaro.relay_device_key", secret);
//     std::optional<QString> value = store->read("tessaro.relay_device_key");

#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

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
    virtual std::optional<QString> read(const QString& key) = 0;
    virtual void write(const QString& key, const QString& value) = 0;
};

std::shared_ptr<SecureStorage> secretServiceStorage();

}  // namespace tessaro
