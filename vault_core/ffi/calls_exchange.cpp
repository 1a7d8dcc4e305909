// The vault module's calls that move items across the vault's boundary:
// imports of other managers' exports, the encrypted bundle and the share
// envelope. All act on the active vault.

#include "vault_core/account/account.h"
#include "vault_core/exchange/exchange.h"
#include "vault_core/ffi/calls.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/importers/importers.h"
#include "vault_core/items/items.h"

namespace ffi {
namespace {

namespace imp = core::importers;
using core::exchange::Exchange;

// Parsing may take long (a key derivation, a large file): a locked vault is
// refused before it starts.
template <class F>
ImportResultDto importWith(F&& read) {
    if (!core::Account::shared().isUnlocked())
        throw core::CoreError::notUnlocked();
    return imp::commitImport(core::items::Items::shared(), read());
}

ImportResultDto import1PuxBundle(const std::vector<uint8_t>& data) {
    return importWith([&] { return imp::read1Pux(data); });
}

ImportResultDto import1PifText(const std::string& text) {
    return importWith([&] { return imp::read1Pif(text); });
}

ImportResultDto importBitwardenJson(const std::string& text) {
    return importWith([&] { return imp::readBitwardenJson(text); });
}

ImportResultDto importKdbxDatabase(const std::vector<uint8_t>& data, const std::string& password,
                                   const std::optional<std::vector<uint8_t>>& keyFile) {
    return importWith([&] { return imp::readKdbx(data, password, keyFile); });
}

ImportResultDto importLastpassCsv(const std::string& text) {
    return importWith([&] { return imp::readLastpassCsv(text); });
}

ImportResultDto importCredentialExchangeJson(const std::string& text) {
    return importWith([&] { return imp::readCredentialExchange(text); });
}

uint32_t importEncryptedBundle(const std::string& bundle, const std::string& password) {
    return Exchange::shared().importEncryptedBundle(bundle, password);
}

std::string exportEncryptedBundle(const std::string& password) {
    return Exchange::shared().exportEncryptedBundle(password);
}

ShareEnvelopeDto createShareEnvelope(const std::string& itemId, uint64_t ttlSeconds) {
    return Exchange::shared().createShareEnvelope(itemId, ttlSeconds);
}

std::string openShareEnvelope(const std::string& envelope, const std::string& key) {
    return Exchange::shared().openShareEnvelope(envelope, key);
}

std::string importShareEnvelopeToVault(const std::string& envelope, const std::string& key) {
    return Exchange::shared().importShareEnvelopeToVault(envelope, key);
}

}  // namespace

void registerExchangeCalls(Registry& r) {
    r.add(fn::vault::import1PuxBundle, typed(&import1PuxBundle));
    r.add(fn::vault::import1PifText, typed(&import1PifText));
    r.add(fn::vault::importBitwardenJson, typed(&importBitwardenJson));
    r.add(fn::vault::importKdbxDatabase, typed(&importKdbxDatabase));
    r.add(fn::vault::importLastpassCsv, typed(&importLastpassCsv));
    r.add(fn::vault::importCredentialExchangeJson, typed(&importCredentialExchangeJson));
    r.add(fn::vault::importEncryptedBundle, typed(&importEncryptedBundle));
    r.add(fn::vault::exportEncryptedBundle, typed(&exportEncryptedBundle));
    r.add(fn::vault::createShareEnvelope, typed(&createShareEnvelope));
    r.add(fn::vault::openShareEnvelope, typed(&openShareEnvelope));
    r.add(fn::vault::importShareEnvelopeToVault, typed(&importShareEnvelopeToVault));
}

}  // namespace ffi
