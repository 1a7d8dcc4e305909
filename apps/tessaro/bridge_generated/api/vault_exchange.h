#pragma once

// The core's vault module, the calls that move items across the vault's
// boundary: imports of other managers' export files (App reads the file and
// hands over its content), the encrypted bundle of the whole active vault, and
// the share envelope that seals one item for another person. Imports and the
// bundle write into the active vault. Every call fails with FfiError
// (invalidCredentials for a wrong password or key, invalidInput for content in
// the wrong format, corrupted for a damaged file, notUnlocked while locked).

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <optional>

#include "apps/tessaro/bridge_generated/call_list.h"
#include "apps/tessaro/bridge_generated/wire_types.h"

// The entries' form: call_list.h.
#define TESSARO_VAULT_EXCHANGE_CALLS(X)                                                          \
    X(vault, import1PuxBundle, vaultImport1PuxBundle, bridge::ImportResultDto,                   \
      ARG(QByteArray, data))                                                                     \
    X(vault, import1PifText, vaultImport1PifText, bridge::ImportResultDto, ARG(QString, text))   \
    X(vault, importBitwardenJson, vaultImportBitwardenJson, bridge::ImportResultDto,             \
      ARG(QString, text))                                                                        \
    /* The database's bytes, its master password and, when chosen, its key file. */              \
    X(vault, importKdbxDatabase, vaultImportKdbxDatabase, bridge::ImportResultDto,               \
      ARG(QByteArray, data), ARG(QString, password), ARG(std::optional<QByteArray>, keyFile))    \
    X(vault, importLastpassCsv, vaultImportLastpassCsv, bridge::ImportResultDto,                 \
      ARG(QString, text))                                                                        \
    X(vault, importCredentialExchangeJson, vaultImportCredentialExchangeJson,                    \
      bridge::ImportResultDto, ARG(QString, text))                                               \
    /* A .tqvault bundle's text and its password; how many items were added. */                  \
    X(vault, importEncryptedBundle, vaultImportEncryptedBundle, uint32_t, ARG(QString, bundle),  \
      ARG(QString, password))                                                                    \
    X(vault, exportEncryptedBundle, vaultExportEncryptedBundle, QString, ARG(QString, password)) \
    /* Seals one item of the active vault for `ttlSeconds` seconds. */                           \
    X(vault, createShareEnvelope, vaultCreateShareEnvelope, bridge::ShareEnvelopeDto,            \
      ARG(QString, itemId), ARG(uint64_t, ttlSeconds))                                           \
    /* The shared item as the text of a JSON object; nothing is stored. */                       \
    X(vault, openShareEnvelope, vaultOpenShareEnvelope, QString, ARG(QString, envelope),         \
      ARG(QString, key))                                                                         \
    /* Stores the shared item as a new item of the active vault; its id. */                      \
    X(vault, importShareEnvelopeToVault, vaultImportShareEnvelopeToVault, QString,               \
      ARG(QString, envelope), ARG(QString, key))

TESSARO_VAULT_EXCHANGE_CALLS(TESSARO_CALL_DECLARE_FUNCTION)
