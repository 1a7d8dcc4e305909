#include "vault_core/items/ai_access_log.h"

#include "vault_core/crypto/random.h"
#include "vault_core/items/item_input.h"
#include "vault_core/items/secure_wipe.h"
#include "vault_core/items/stored_item.h"

namespace core::items {

using store::Database;

AiAccessLog& AiAccessLog::shared() {
    static AiAccessLog* instance = new AiAccessLog(Account::shared());
    return *instance;
}

void AiAccessLog::record(ffi::AiAccessEntryDto entry) {
    std::vector<ffi::AiAccessEntryDto> one;
    one.push_back(std::move(entry));
    recordAll(std::move(one));
}

void AiAccessLog::recordAll(std::vector<ffi::AiAccessEntryDto> entries) {
    if (entries.empty())
        return;
    const int64_t now = _account.now();
    for (auto& entry : entries) {
        if (entry.at == 0)
            entry.at = now;
        entry.client = truncatedUtf8(entry.client, 200);
        entry.itemId = truncatedUtf8(entry.itemId, 100);
        entry.action = truncatedUtf8(entry.action, 100);
        if (entry.field)
            entry.field = truncatedUtf8(*entry.field, 100);
        if (entry.detail)
            entry.detail = truncatedUtf8(*entry.detail, 1000);
    }
    _account.withSession([&](const Session& s) {
        std::vector<std::pair<std::string, std::vector<uint8_t>>> rows;
        for (const auto& entry : entries) {
            std::string id = crypto::randomUuid();
            auto plain = encodeStored(entry);
            auto sealed = s.sealForAccount(
                aiLogBinding(id),
                std::string_view(reinterpret_cast<const char*>(plain.data()), plain.size()));
            wipeValue(plain);
            rows.emplace_back(std::move(id), std::move(sealed));
        }
        _account.store().write([&](Database& db) {
            for (size_t i = 0; i < rows.size(); ++i) {
                db.run("INSERT INTO ai_access_log (id, at, entry) VALUES (?, ?, ?)", rows[i].first,
                       entries[i].at, rows[i].second);
            }
            db.run(
                "DELETE FROM ai_access_log WHERE id IN (SELECT id FROM ai_access_log "
                "ORDER BY at DESC, rowid DESC LIMIT -1 OFFSET ?)",
                static_cast<int64_t>(kMaxEntries));
        });
    });
    wipeValue(entries);
}

std::vector<ffi::AiAccessEntryDto> AiAccessLog::list(uint32_t limit) {
    return _account.withSession([&](const Session& s) {
        return _account.store().read([&](Database& db) {
            std::vector<ffi::AiAccessEntryDto> out;
            auto q =
                db.query("SELECT id, entry FROM ai_access_log ORDER BY at DESC, rowid DESC LIMIT ?",
                         limit == 0 ? int64_t{-1} : int64_t{limit});
            while (q.step()) {
                std::string plain = s.openForAccount(aiLogBinding(q.text(0)), q.blob(1));
                out.push_back(decodeStored<ffi::AiAccessEntryDto>(plain, "AI access entry"));
                wipeValue(plain);
            }
            return out;
        });
    });
}

}  // namespace core::items
