/*
 * Writes rows sealed under their vault's key into the store with plain SQL, and reads them back in
 * clear. Each insert takes the session first and opens the store write inside it, so a locked
 * account fails before a row is written. A binding names the table, column, row id, vault and
 * version of a value. openAllRows rebuilds it from the stored columns, so what the SQL stores and
 * what the binding said at sealing must agree, or the value does not open.
 */
#include "vault_core/account/testing/sealed_rows.h"

#include "vault_core/crypto/random.h"
#include "vault_core/store/database.h"

namespace core::testing {

using crypto::RowBinding;
using store::Database;

namespace {

// Takes an open database and session, so that insertItem and insertItems can each call it inside
// their own write.
void insertItemRow(Database& db, const Session& s, const std::string& id,
                   const std::string& vaultId, const std::string& head, const std::string& body,
                   std::optional<int64_t> deletedAt, int64_t now) {
    // The version is the literal 1 in the SQL and again in both bindings. Change them together,
    // since openAllRows binds with the stored version.
    db.run(
        "INSERT INTO items (id, vault_id, version, created_at, updated_at, deleted_at, head, "
        "body) VALUES (?, ?, 1, ?, ?, ?, ?, ?)",
        id, vaultId, now, now, deletedAt,
        s.sealForVault(RowBinding{"items", "head", id, vaultId, 1}, head),
        s.sealForVault(RowBinding{"items", "body", id, vaultId, 1}, body));
}

}  // namespace

// The id is made before sealing because the binding includes it. When the session or the write
// throws, the caller gets no id.
std::string insertItem(Account& account, const std::string& vaultId, const std::string& head,
                       const std::string& body, std::optional<int64_t> deletedAt) {
    std::string id = crypto::randomUuid();
    account.withSession([&](const Session& s) {
        account.store().write([&](Database& db) {
            insertItemRow(db, s, id, vaultId, head, body, deletedAt, account.now());
        });
    });
    return id;
}

// One session and one write surround the whole loop. A count of zero returns an empty list but
// still needs an unlocked account.
std::vector<std::string> insertItems(Account& account, const std::string& vaultId, size_t count,
                                     const std::string& prefix) {
    std::vector<std::string> ids;
    account.withSession([&](const Session& s) {
        account.store().write([&](Database& db) {
            for (size_t i = 0; i < count; ++i) {
                ids.push_back(crypto::randomUuid());
                const std::string n = std::to_string(i);
                // For prefix "item" and i = 2 the username is user2 and the password item-pw-2,
                // followed by notes of 120 letters n. The prefix goes in unescaped, so it must
                // hold no quote or backslash if the body is to stay valid JSON.
                std::string body = "{\"username\":\"user";
                body.append(n).append("\",\"password\":\"").append(prefix).append("-pw-");
                body.append(n).append("\",\"notes\":\"").append(120, 'n').append("\"}");
                std::string title = prefix;
                title.append(" ").append(n);
                insertItemRow(db, s, ids.back(), vaultId, title, body, std::nullopt, account.now());
            }
        });
    });
    return ids;
}

void insertHistory(Account& account, const std::string& itemId, const std::string& vaultId,
                   uint64_t version, const std::string& content) {
    account.withSession([&](const Session& s) {
        account.store().write([&](Database& db) {
            // The history row has an id of its own, and the binding uses that id, not itemId. The
            // caller's version is both stored and bound.
            const std::string id = crypto::randomUuid();
            db.run(
                "INSERT INTO item_history (id, item_id, vault_id, version, recorded_at, content) "
                "VALUES (?, ?, ?, ?, ?, ?)",
                id, itemId, vaultId, version, account.now(),
                s.sealForVault(RowBinding{"item_history", "content", id, vaultId, version},
                               content));
        });
    });
}

std::string insertAttachment(Account& account, const std::string& itemId,
                             const std::string& vaultId, const std::string& fileName,
                             const std::string& data) {
    std::string id = crypto::randomUuid();
    account.withSession([&](const Session& s) {
        account.store().write([&](Database& db) {
            // File name and data are sealed apart, each bound to its own column, so neither opens
            // as the other.
            db.run(
                "INSERT INTO attachments (id, item_id, vault_id, version, created_at, meta, "
                "data) VALUES (?, ?, ?, 1, ?, ?, ?)",
                id, itemId, vaultId, account.now(),
                s.sealForVault(RowBinding{"attachments", "meta", id, vaultId, 1}, fileName),
                s.sealForVault(RowBinding{"attachments", "data", id, vaultId, 1}, data));
        });
    });
    return id;
}

// Goes through the three tables in turn within one session and one read. The items query has no
// filter on deleted_at, so trashed items are returned too.
OpenedRows openAllRows(Account& account) {
    return account.withSession([&](const Session& s) {
        return account.store().read([&](Database& db) {
            OpenedRows out;
            auto items = db.prepare("SELECT id, vault_id, version, head, body FROM items");
            while (items.step()) {
                const std::string id = items.text(0), vault = items.text(1);
                // Without a key for the vault the row cannot be opened, and trying would throw and
                // end the whole read.
                if (!s.hasVault(vault))
                    continue;
                // The column is read as a signed integer while the binding takes an unsigned
                // version.
                const auto version = static_cast<uint64_t>(items.int64(2));
                out.items[id] = {
                    vault, version,
                    s.openForVault(RowBinding{"items", "head", id, vault, version}, items.blob(3)),
                    s.openForVault(RowBinding{"items", "body", id, vault, version}, items.blob(4))};
            }
            auto history = db.prepare("SELECT id, vault_id, version, content FROM item_history");
            while (history.step()) {
                const std::string id = history.text(0), vault = history.text(1);
                if (!s.hasVault(vault))
                    continue;
                out.history.push_back(
                    s.openForVault(RowBinding{"item_history", "content", id, vault,
                                              static_cast<uint64_t>(history.int64(2))},
                                   history.blob(3)));
            }
            auto files = db.prepare("SELECT id, vault_id, version, meta, data FROM attachments");
            while (files.step()) {
                const std::string id = files.text(0), vault = files.text(1);
                if (!s.hasVault(vault))
                    continue;
                const auto version = static_cast<uint64_t>(files.int64(2));
                // A file a.txt holding aaa comes out as "a.txt:aaa".
                out.attachments.push_back(
                    s.openForVault(RowBinding{"attachments", "meta", id, vault, version},
                                   files.blob(3)) +
                    ":" +
                    s.openForVault(RowBinding{"attachments", "data", id, vault, version},
                                   files.blob(4)));
            }
            return out;
        });
    });
}

}  // namespace core::testing
