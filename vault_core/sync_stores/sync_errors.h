#pragma once

// The errors of sync with the texts the screens look for in them (they match
// on phrases such as "vault_rekeyed" or "backend unavailable", so each
// condition is worded here once). A message never holds item content.

#include <string>

#include "vault_core/common/core_error.h"

namespace core::sync::errors {

inline CoreError notConfigured() {
    return CoreError::invalidInput("sync not configured");
}

inline CoreError backendUnavailable(const std::string& detail) {
    return CoreError::unavailable("backend unavailable: " + detail);
}

inline CoreError vaultRekeyed() {
    return CoreError::unavailable(
        "vault_rekeyed: the keys of this vault were changed on another device; reconnect this "
        "device with the new master password");
}

inline CoreError keyFileUntagged() {
    return CoreError::corrupted(
        "the key file at the sync location lost its version tag: another device runs an older "
        "Tessaro; update it, then sync again");
}

inline CoreError keyFileChanged() {
    return CoreError::corrupted(
        "the version tag does not match: the key file at the sync location was changed outside "
        "Tessaro, so nothing was synced");
}

// Stored credentials of the back-end are missing or no longer accepted.
inline CoreError credentialsMissing(const std::string& provider) {
    // The provider's name ends at the ";" (the screens read it up to there).
    return CoreError::invalidInput("sync_credentials_missing:" + provider +
                                   "; sign in again in the sync settings");
}

// A WebDAV folder that does not exist and cannot be made.
inline CoreError folderCannotBeCreated(const std::string& folder, const std::string& why) {
    return CoreError::invalidInput("the WebDAV folder " + folder +
                                   " does not exist and cannot be created, 无法自动创建: " + why);
}

inline CoreError lanUnreachable(const std::string& hostPort, const std::string& cause) {
    return CoreError::unavailable("backend unavailable: lan unreachable " + hostPort + ": " +
                                  cause);
}

inline CoreError lanUnpaired() {
    return CoreError::unavailable(
        "lan_unpaired: this device was removed on the other computer; pair it again");
}

inline CoreError lanPairingRejected() {
    return CoreError::invalidInput(
        "lan pairing rejected: the code is wrong or has expired; enter the code shown now");
}

// The location holds an index older than one this device has already seen: in the lineage
// it follows (an earlier generation), one it saw replaced, or one written before it.
inline CoreError olderState(const std::string& what) {
    return CoreError::corrupted(
        "older state refused: the sync location holds an older copy of this vault than this "
        "device has already seen (" +
        what +
        "), as when it was restored from an old backup or put back by someone else; nothing "
        "was synced and nothing on this device changed");
}

inline CoreError lanNotPublished() {
    return CoreError::unavailable("lan peer has not published a vault yet");
}

}  // namespace core::sync::errors
