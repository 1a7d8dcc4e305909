/*
 * Seals the head and the body of an item row: each is encoded with its format byte, sealed under a
 * binding of row id, vault and version, and its plain bytes wiped before the sealed ones are
 * returned.
 */
#include "vault_core/items/stored_item.h"

#include "vault_core/account/session.h"
#include "vault_core/common/core_error.h"
#include "vault_core/items/secure_wipe.h"

namespace core::items {

std::vector<uint8_t> sealHead(const Session& s, const ItemRow& row, const StoredHead& head) {
    auto plain = encodeStored(head);
    // The version is part of the binding, so row.version must already be the one the row is stored
    // with.
    auto sealed = s.sealForVault(headBinding(row.id, row.vaultId, row.version), plain);
    wipeValue(plain);
    return sealed;
}

std::vector<uint8_t> sealBody(const Session& s, const ItemRow& row, const StoredBody& body) {
    auto plain = encodeStored(body);
    auto sealed = s.sealForVault(bodyBinding(row.id, row.vaultId, row.version), plain);
    wipeValue(plain);
    return sealed;
}

void throwUndecodable(std::string_view what) {
    throw CoreError::corrupted("a stored " + std::string(what) +
                               " could not be read; it may come from a newer version of Tessaro "
                               "or the vault file may be damaged");
}

}  // namespace core::items
