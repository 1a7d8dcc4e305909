/*
 * Translates item kinds to and from two sets of names, the core's and the routes', using one
 * table. Both directions rely on the table position being equal to the enumerator's number.
 */
#include "app_core/models/item_kind.h"

#include <optional>

namespace tessaro {

namespace {
struct KindNames {
    const char* core;
    const char* value;
};
// Rows must stay in the order of ItemKind and kAllItemKinds: writing a name indexes by the
// enumerator, reading one returns the kind at the matching row.
constexpr std::array<KindNames, 19> kNames = {{
    {"login", "login"},
    {"password", "password"},
    {"secure_note", "secureNote"},
    {"credit_card", "creditCard"},
    {"identity", "identity"},
    {"wifi", "wifi"},
    {"api_token", "apiToken"},
    {"database", "database"},
    {"server", "server"},
    {"ssh_key", "sshKey"},
    {"software_license", "softwareLicense"},
    {"bank_account", "bankAccount"},
    {"passport", "passport"},
    {"driver_license", "driverLicense"},
    {"email_account", "emailAccount"},
    {"membership", "membership"},
    {"reward_program", "rewardProgram"},
    {"custom_item", "customItem"},
    {"project", "project"},
}};
}  // namespace

QString itemKindName(ItemKind kind) {
    return QString::fromLatin1(kNames[static_cast<size_t>(kind)].core);
}

ItemKind itemKindFromName(const QString& name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (name == QLatin1String(kNames[i].core))
            return kAllItemKinds[i];
    }
    // An unknown name does not survive a round trip: itemKindName writes it back as "custom_item".
    return ItemKind::customItem;
}

QString itemKindValueName(ItemKind kind) {
    return QString::fromLatin1(kNames[static_cast<size_t>(kind)].value);
}

std::optional<ItemKind> itemKindFromValueName(const QString& name) {
    for (size_t i = 0; i < kNames.size(); ++i) {
        if (name == QLatin1String(kNames[i].value))
            return kAllItemKinds[i];
    }
    // Unlike the core names there is no fallback, so the caller can tell an unknown name from a
    // real customItem.
    return std::nullopt;
}

}  // namespace tessaro
