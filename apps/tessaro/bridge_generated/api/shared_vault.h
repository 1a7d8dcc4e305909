#pragma once

// The core's shared_vault module: this account's sharing identity, pins of
// other accounts' identities (trust on first use), shared vaults and their
// members. Calls that use this account's private keys take its user id and
// master password (invalidCredentials when it is wrong). `vaultId` here is a
// shared vault's id, never the item calls' vault selector. Every call fails
// with FfiError.

#include <QList>
#include <QString>
#include <optional>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_SHARED_VAULT_CALLS(X)                                                              \
    X(shared_vault, listMySharedVaults, sharedVaultListMySharedVaults,                             \
      QList<bridge::SharedVaultSummary>)                                                           \
    X(shared_vault, listSharedMembers, sharedVaultListSharedMembers, QList<bridge::MemberInfo>,    \
      ARG(QString, vaultId))                                                                       \
    X(shared_vault, createSharedVault, sharedVaultCreateSharedVault, bridge::SharedVaultSummary,   \
      ARG(QString, userId), ARG(QString, masterPassword), ARG(QString, name))                      \
    /* Makes this device's identity key pairs; does not publish them. The                          \
       profile extra is a value every caller sends absent. */                                      \
    X(shared_vault, enableSharing, sharedVaultEnableSharing, bridge::IdentityInfo,                 \
      ARG(QString, userId), ARG(QString, masterPassword),                                          \
      ARG(std::optional<QString>, displayName), FIXED(std::optional<QString>))                     \
    /* The member's keys are those of the identity just fetched; `verified` is                     \
       always true (the caller asks only after the fingerprint was compared). */                   \
    X(shared_vault, addSharedMember, sharedVaultAddSharedMember, bridge::MemberInfo,               \
      ARG(QString, userId), ARG(QString, masterPassword), ARG(QString, vaultId),                   \
      ARG(QString, memberAccountId), ARG(QString, memberX25519PublicKey),                          \
      ARG(QString, memberEd25519PublicKey), ARG(QString, role), FIXED(bool, true))                 \
    /* With `rotateKey` the vault's key is replaced for the remaining members. */                  \
    X(shared_vault, removeSharedMember, sharedVaultRemoveSharedMember, void, ARG(QString, userId), \
      ARG(QString, masterPassword), ARG(QString, vaultId), ARG(QString, memberAccountId),          \
      ARG(bool, rotateKey))                                                                        \
    /* Pins the identity on first fetch; pinState "changed" when it differs later. */              \
    X(shared_vault, fetchRemoteIdentity, sharedVaultFetchRemoteIdentity, bridge::IdentityInfo,     \
      ARG(QString, accountId))                                                                     \
    /* This device's identity, absent while sharing is off (the account id is                      \
       always the empty text). */                                                                  \
    X(shared_vault, getSelfIdentity, sharedVaultGetSelfIdentity,                                   \
      std::optional<bridge::IdentityInfo>, FIXED(QString))                                         \
    /* Fails while no sync storage is configured; the identity stays in force. */                  \
    X(shared_vault, publishSelfIdentity, sharedVaultPublishSelfIdentity, void,                     \
      ARG(QString, masterPassword))                                                                \
    X(shared_vault, rotateSelfIdentity, sharedVaultRotateSelfIdentity, bridge::IdentityInfo,       \
      ARG(QString, masterPassword))                                                                \
    /* Forgets the pinned keys of one account (to accept a changed identity). */                   \
    X(shared_vault, clearIdentityPin, sharedVaultClearIdentityPin, void, ARG(QString, accountId))

TESSARO_SHARED_VAULT_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
