/*
 * Forwards each call to the NativeService that shared() returns and keeps no state of its own, so
 * results and exceptions reach the caller unchanged.
 */
#include "vault_core/native/native.h"

#include "vault_core/native/native_service.h"

namespace core::native {

void startNativeSocket() {
    NativeService::shared().startNativeSocket();
}
std::optional<CliConfirmRequest> pollPendingCliConfirm() {
    return NativeService::shared().pollPendingCliConfirm();
}
void resolveCliConfirm(uint64_t id, bool allow) {
    NativeService::shared().resolveCliConfirm(id, allow);
}
void pushLockState(bool unlocked) {
    NativeService::shared().pushLockState(unlocked);
}
// Reading clears the flag, so of two pollers only one sees a given change.
bool takeExternalMutation() {
    return NativeService::shared().takeExternalMutation();
}
// Applies the inbox first, so entries still queued while the vault is unlocked can appear in this
// same report.
std::vector<AiInboxEntry> takeAiInboxReport() {
    return NativeService::shared().takeAiInboxReport();
}
// The service caps waitMs at 5000: a caller passing 8000 gets 5000.
std::optional<std::string> requestActiveTabOrigin(const std::optional<std::string>& browser,
                                                  uint32_t waitMs) {
    return NativeService::shared().requestActiveTabOrigin(browser, waitMs);
}
std::string enqueueAutofill(const std::string& itemId, const std::string& origin,
                            const std::optional<std::string>& field) {
    return NativeService::shared().enqueueAutofill(itemId, origin, field);
}
void setVaultAccess(std::shared_ptr<VaultAccess> access) {
    NativeService::shared().setVaultAccess(std::move(access));
}

}  // namespace core::native
