/*
 * Keeps the paired devices in two places: rows in the database, and a map from token digest to
 * device id that answers logins without unsealing anything. load fills the map from the sealed
 * rows, pair and revoke change the database first and the map second, and authenticate looks only
 * in the map. _mutex guards the map alone, so no database call runs while it is held.
 */
#include "vault_core/lan/lan_devices.h"

#include <sodium.h>

#include "vault_core/crypto/random.h"
#include "vault_core/store/database.h"
#include "vault_core/sync_stores/digest.h"

namespace core::lan {

using store::Database;

namespace {

constexpr size_t kMaxNameBytes = 64;

crypto::RowBinding verifierBinding(const std::string& id) {
    return {"lan_devices", "verifier", id, "", 1};
}

std::string digestOf(const std::string& token) {
    return sync::digestHex(std::span(reinterpret_cast<const uint8_t*>(token.data()), token.size()),
                           32);
}

// A name from the other device, kept printable and short.
std::string cleanName(const std::string& name) {
    std::string out;
    for (unsigned char c : name) {
        if (c >= 0x20 && c != 0x7f)
            out.push_back(static_cast<char>(c));
    }
    // With 63 ASCII bytes and a two-byte "é", the cut at 64 leaves the lead byte 0xC3 at the end,
    // and the last step removes it: 63 bytes remain.
    if (out.size() > kMaxNameBytes) {
        out.resize(kMaxNameBytes);
        // Never end inside a UTF-8 sequence.
        while (!out.empty() && (static_cast<unsigned char>(out.back()) & 0xC0) == 0x80)
            out.pop_back();
        if (!out.empty() && (static_cast<unsigned char>(out.back()) & 0x80))
            out.pop_back();
    }
    return out;
}

}  // namespace

DeviceRegistry::DeviceRegistry(Account& account) : _account(account) {}

void DeviceRegistry::load() {
    // Filled outside the lock and moved in whole, so a row that fails to open throws and leaves
    // the old map as it was.
    std::map<std::string, std::string> loaded;
    _account.withSession([&](const Session& s) {
        _account.store().read([&](Database& db) {
            auto q = db.prepare("SELECT id, verifier FROM lan_devices");
            while (q.step()) {
                const std::string id = q.text(0);
                loaded.emplace(s.openForAccount(verifierBinding(id), q.blob(1)), id);
            }
        });
    });
    std::lock_guard lock(_mutex);
    _byVerifier = std::move(loaded);
}

DeviceRegistry::Paired DeviceRegistry::pair(const std::string& name) {
    Paired p{crypto::randomUuid(), crypto::randomToken(43)};
    const std::string verifier = digestOf(p.token);
    _account.withSession([&](const Session& s) {
        _account.store().write([&](Database& db) {
            db.run(
                "INSERT INTO lan_devices (id, name, paired_at, last_seen_at, verifier) VALUES "
                "(?, ?, ?, NULL, ?)",
                p.deviceId, cleanName(name), _account.now(),
                s.sealForAccount(verifierBinding(p.deviceId), verifier));
        });
    });
    // Reached only once the row is written; if the write throws, no token enters the map.
    std::lock_guard lock(_mutex);
    _byVerifier.emplace(verifier, p.deviceId);
    return p;
}

std::optional<std::string> DeviceRegistry::authenticate(const std::string& token) {
    std::string id;
    {
        std::lock_guard lock(_mutex);
        const auto it = _byVerifier.find(digestOf(token));
        if (it == _byVerifier.end())
            return std::nullopt;
        // The id is copied out because revoke may erase the entry once the lock is released.
        id = it->second;
    }
    _account.store().write([&](Database& db) {
        db.run("UPDATE lan_devices SET last_seen_at = ? WHERE id = ?", _account.now(), id);
    });
    return id;
}

std::vector<LanDevice> DeviceRegistry::list() {
    return _account.store().read([](Database& db) {
        std::vector<LanDevice> out;
        auto q = db.prepare(
            "SELECT id, name, paired_at, last_seen_at FROM lan_devices ORDER BY paired_at, id");
        // A device that has not connected since pairing has a NULL last_seen_at, which becomes 0
        // here.
        while (q.step())
            out.push_back({q.text(0), q.text(1), q.int64(2), q.optionalInt64(3).value_or(0)});
        return out;
    });
}

bool DeviceRegistry::revoke(const std::string& deviceId) {
    const bool removed = _account.store().write([&](Database& db) {
        db.run("DELETE FROM lan_devices WHERE id = ?", deviceId);
        return db.changes() > 0;
    });
    std::lock_guard lock(_mutex);
    // The map is keyed by digest, so finding a device id means going through all entries.
    std::erase_if(_byVerifier, [&](const auto& e) { return e.second == deviceId; });
    return removed;
}

}  // namespace core::lan
