#pragma once

// Readers of other password managers' export files. Each turns the whole
// file into an ImportBatch (nothing is stored; see commitImport) and throws
// CoreError for a file it cannot take as a whole (import_batch.h).

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vault_core/derivation/costly_derivation.h"
#include "vault_core/importers/import_batch.h"

namespace core::importers {

// LastPass CSV: url, username, password, totp, extra, name, grouping, fav.
ImportBatch readLastpassCsv(std::string_view text);
// An unencrypted Bitwarden JSON export.
ImportBatch readBitwardenJson(std::string_view text);
// 1Password 7's interchange file (data.1pif): JSON objects, one per line,
// between separator lines.
ImportBatch read1Pif(std::string_view text);
// 1Password 8's export (.1pux): a ZIP with export.data and the files.
ImportBatch read1Pux(std::span<const uint8_t> data);
// The credential exchange format (CXF) JSON the system hands over.
ImportBatch readCredentialExchange(std::string_view text);
// A KeePass database (KDBX 3.1 or 4), opened with its master password and,
// when it has one, its key file.
// A costly key derivation runs through `derivations` (the user's agreement).
ImportBatch readKdbx(std::span<const uint8_t> data, const std::string& password,
                     const std::optional<std::vector<uint8_t>>& keyFile,
                     derivation::Derivations& derivations);

}  // namespace core::importers
