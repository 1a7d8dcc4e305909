#pragma once

// In-app navigation paths that several screens and services write the same way. Ids are
// inserted unchanged.

#include <QString>

namespace tessaro::AppRoutes {

inline QString itemPath(const QString& id) {
    return QStringLiteral("/item/") + id;
}
inline QString editItemPath(const QString& id) {
    return QStringLiteral("/item/") + id + QStringLiteral("/edit");
}
inline QString sharedVaultMembersPath(const QString& vaultId) {
    return QStringLiteral("/settings/shared-vaults/") + vaultId;
}

}  // namespace tessaro::AppRoutes
