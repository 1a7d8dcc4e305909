#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace tessaro {

// The active vault.
struct VaultInfo {
    QString id;
    int schemaVersion = 1;  // the storage format version, shown as "v" and the number
    std::optional<QString> name;

    // The id when it has at most 8 characters, else its first 8 and "…".
    QString vaultIdShort() const;
    bool operator==(const VaultInfo&) const = default;
};

struct VaultListEntry {
    QString id;
    QString name;
    bool operator==(const VaultListEntry&) const = default;
};

// A deleted vault that can still be restored.
struct DeletedVaultEntry {
    QString id;
    QString name;
    QDateTime deletedAt;
    int itemCount = 0;
    bool operator==(const DeletedVaultEntry&) const = default;
};

}  // namespace tessaro
