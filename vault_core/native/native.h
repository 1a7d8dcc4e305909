#pragma once

// The native module's calls as the desktop makes them, on the process-wide
// NativeService (see native_service.h).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vault_core/native/native_types.h"

namespace core::native {

class VaultAccess;

void startNativeSocket();
std::optional<CliConfirmRequest> pollPendingCliConfirm();
void resolveCliConfirm(uint64_t id, bool allow);
void pushLockState(bool unlocked);
bool takeExternalMutation();
std::vector<AiInboxEntry> takeAiInboxReport();
std::optional<std::string> requestActiveTabOrigin(const std::optional<std::string>& browser,
                                                  uint32_t waitMs);
std::string enqueueAutofill(const std::string& itemId, const std::string& origin,
                            const std::optional<std::string>& field);

// Where the item layer plugs in.
void setVaultAccess(std::shared_ptr<VaultAccess> access);

}  // namespace core::native
