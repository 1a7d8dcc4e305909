#pragma once

#include <QHashFunctions>
#include <QString>
#include <array>
#include <optional>

namespace tessaro {

// The order is fixed: label tables and menus index by it.
enum class ItemKind {
    login,
    password,
    secureNote,
    creditCard,
    identity,
    wifi,
    apiToken,
    database,
    server,
    sshKey,
    softwareLicense,
    bankAccount,
    passport,
    driverLicense,
    emailAccount,
    membership,
    rewardProgram,
    customItem,
    project,
};

inline constexpr std::array<ItemKind, 19> kAllItemKinds = {
    ItemKind::login,      ItemKind::password,        ItemKind::secureNote,
    ItemKind::creditCard, ItemKind::identity,        ItemKind::wifi,
    ItemKind::apiToken,   ItemKind::database,        ItemKind::server,
    ItemKind::sshKey,     ItemKind::softwareLicense, ItemKind::bankAccount,
    ItemKind::passport,   ItemKind::driverLicense,   ItemKind::emailAccount,
    ItemKind::membership, ItemKind::rewardProgram,   ItemKind::customItem,
    ItemKind::project,
};

// The name in the core's records: "secure_note", "credit_card", ...
QString itemKindName(ItemKind kind);
// Any name outside the table, "custom_item" included, reads as customItem.
ItemKind itemKindFromName(const QString& name);
// The value's own name ("secureNote"), as routes write it.
QString itemKindValueName(ItemKind kind);
std::optional<ItemKind> itemKindFromValueName(const QString& name);

inline size_t qHash(ItemKind k, size_t seed = 0) noexcept {
    return ::qHash(static_cast<int>(k), seed);
}

}  // namespace tessaro
