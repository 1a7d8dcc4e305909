#include "vault_core/items/stored_item.h"

#include "vault_core/common/core_error.h"

namespace core::items {

void throwUndecodable(std::string_view what) {
    throw CoreError::corrupted("a stored " + std::string(what) +
                               " could not be read; it may come from a newer version of Tessaro "
                               "or the vault file may be damaged");
}

}  // namespace core::items
