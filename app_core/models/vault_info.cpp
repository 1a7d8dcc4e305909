/*
 * Shortens long vault ids; a 9-character id still yields 9 characters.
 */
#include "app_core/models/vault_info.h"

namespace tessaro {

QString VaultInfo::vaultIdShort() const {
    if (id.size() <= 8)
        return id;
    return id.left(8) + QChar(0x2026);
}

}  // namespace tessaro
