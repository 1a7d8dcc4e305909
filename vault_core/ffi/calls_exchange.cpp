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

// Two kinds of calls meet here. Imports from other managers go through importWith, which checks
// the lock, parses and then commits; the bundle and envelope calls go straight to Exchange.
class ExchangeCalls {
public:
    explicit ExchangeCalls(const CoreParts& core) : _core(core) {}

    // Parsing may take long (a key derivation, a large file): a locked vault is
    // refused before it starts.
    template <class F>
    ImportResultDto importWith(F&& read) {
        if (!_core.account.isUnlocked())
            throw core::CoreError::notUnlocked();
        // read() is evaluated before commitImport is entered, so a reader that throws leaves the
        // vault untouched.
        return imp::commitImport(_core.items, read());
    }

    ImportResultDto import1PuxBundle(const std::vector<uint8_t>& data) {
        // The lambda may capture `data` by reference because importWith runs it before returning;
        // the same holds for the other readers.
        return importWith([&] { return imp::read1Pux(data); });
    }

    ImportResultDto import1PifText(const std::string& text) {
        return importWith([&] { return imp::read1Pif(text); });
    }

    ImportResultDto importBitwardenJson(const std::string& text) {
        return importWith([&] { return imp::readBitwardenJson(text); });
    }

    ImportResultDto importKdbxDatabase(const std::vector<uint8_t>& data,
                                       const std::string& password,
                                       const std::optional<std::vector<uint8_t>>& keyFile) {
        // The reader also gets the core's Derivations, the same object that the crypto module's
        // allowCostlyDerivation and cancelCostlyDerivation act on, because opening this format
        // derives a key from the password.
        return importWith(
            [&] { return imp::readKdbx(data, password, keyFile, _core.derivations); });
    }

    ImportResultDto importLastpassCsv(const std::string& text) {
        return importWith([&] { return imp::readLastpassCsv(text); });
    }

    ImportResultDto importCredentialExchangeJson(const std::string& text) {
        return importWith([&] { return imp::readCredentialExchange(text); });
    }

    // Does not need importWith: Exchange itself refuses a locked vault with notUnlocked. The
    // result is the number of items added, not an ImportResultDto.
    uint32_t importEncryptedBundle(const std::string& bundle, const std::string& password) {
        return _core.exchange.importEncryptedBundle(bundle, password);
    }

    // Exchange refuses a password that is too short, such as "short", as invalid input.
    std::string exportEncryptedBundle(const std::string& password) {
        return _core.exchange.exportEncryptedBundle(password);
    }

    // The lifetime is in seconds: 900 gives an expiresAt 900'000 milliseconds ahead. Zero is
    // invalid input, and an unknown item id is reported as notFound.
    ShareEnvelopeDto createShareEnvelope(const std::string& itemId, uint64_t ttlSeconds) {
        return _core.exchange.createShareEnvelope(itemId, ttlSeconds);
    }

    // Answers the item as JSON text for display, whereas importShareEnvelopeToVault answers the id
    // of the new item it creates. Both need the envelope together with its key.
    std::string openShareEnvelope(const std::string& envelope, const std::string& key) {
        return _core.exchange.openShareEnvelope(envelope, key);
    }

    std::string importShareEnvelopeToVault(const std::string& envelope, const std::string& key) {
        return _core.exchange.importShareEnvelopeToVault(envelope, key);
    }

private:
    const CoreParts _core;
};

}  // namespace

void registerExchangeCalls(Registry& r, const CoreParts& core) {
    // The calls share one object, which the shared pointer passed to each typed() keeps available
    // after this function returns.
    const auto calls = std::make_shared<ExchangeCalls>(core);
    // These names belong to the vault module's list, although the calls are implemented apart from
    // the other vault calls.
    r.add(fn::vault::import1PuxBundle, typed(calls, &ExchangeCalls::import1PuxBundle));
    r.add(fn::vault::import1PifText, typed(calls, &ExchangeCalls::import1PifText));
    r.add(fn::vault::importBitwardenJson, typed(calls, &ExchangeCalls::importBitwardenJson));
    r.add(fn::vault::importKdbxDatabase, typed(calls, &ExchangeCalls::importKdbxDatabase));
    r.add(fn::vault::importLastpassCsv, typed(calls, &ExchangeCalls::importLastpassCsv));
    r.add(fn::vault::importCredentialExchangeJson,
          typed(calls, &ExchangeCalls::importCredentialExchangeJson));
    r.add(fn::vault::importEncryptedBundle, typed(calls, &ExchangeCalls::importEncryptedBundle));
    r.add(fn::vault::exportEncryptedBundle, typed(calls, &ExchangeCalls::exportEncryptedBundle));
    r.add(fn::vault::createShareEnvelope, typed(calls, &ExchangeCalls::createShareEnvelope));
    r.add(fn::vault::openShareEnvelope, typed(calls, &ExchangeCalls::openShareEnvelope));
    r.add(fn::vault::importShareEnvelopeToVault,
          typed(calls, &ExchangeCalls::importShareEnvelopeToVault));
}

}  // namespace ffi
