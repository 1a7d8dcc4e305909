#pragma once

// SSH keys of ssh_key items: a new Ed25519 key in OpenSSH's own format when
// the item comes without one, and the public half read from an OpenSSH
// private key (its public part is stored in the clear, so this works for
// keys under a passphrase too).

#include "vault_core/items/item_records.h"

namespace core::native {

// Fills an empty private key with a new Ed25519 key, and the public key,
// fingerprint ("SHA256:...") and key type from the private key when it is
// in the OpenSSH format. Keys in other formats keep what the caller gave.
void completeSshKey(items::ItemBodyDto_SshKey& key);

}  // namespace core::native
