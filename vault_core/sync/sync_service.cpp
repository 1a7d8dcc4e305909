/*
 * Stores how a vault syncs, runs that sync, and moves this device onto keys found at a sync
 * location. The configure calls check their input, build a SyncConfig with its secrets and pass
 * both to save(); syncNow() later loads them, opens the back-end and hands it to a SyncEngine.
 * Bootstrap, adopt and rejoin read the remote key file with the master password, take its keys
 * over together with fresh sync tables, and then run the engine themselves. A mutex per vault
 * keeps runs and configuration changes of one vault apart, and it is taken before a session or a
 * database transaction is asked for.
 */
#include "vault_core/sync/sync_service.h"

#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "vault_core/crypto/random.h"
#include "vault_core/derivation/costly_derivation.h"
#include "vault_core/sync_stores/folder_store.h"
#include "vault_core/sync_stores/sync_errors.h"
#include "vault_core/sync_stores/webdav_store.h"

namespace core::sync {

using store::Database;

namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for bytes above 127.
std::string lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Returns the value so that a check and an assignment fit in one expression. Only the empty text
// is refused; a text of blanks passes.
std::string requireText(const std::string& value, const char* what) {
    if (value.empty())
        throw CoreError::invalidInput(std::string(what) + " is empty");
    return value;
}

// Every item id of the vault (trashed and archived ones too).
std::vector<std::string> itemIds(items::Items& items, const std::string& vaultId) {
    std::vector<std::string> ids;
    for (const auto& s : items.reads().listItems(items::VaultScope::of(vaultId)))
        ids.push_back(s.id);
    return ids;
}

}  // namespace

// The whole key file is kept because its body is needed later to open vault names and keys.
// Callers move accountKey out when they take the keys over, so whatever needs it, such as
// openVaultKey, has to run before that.
struct SyncService::RemoteKeys {
    KeyFileRead read;
    PortableKeys keys;
    crypto::SecretBytes accountKey;
};

// Members are initialised in the order the class declares them: _options comes first and the later
// ones read it, not the moved-from parameter. _ownDerivations has to precede _derivations, which
// refers to it when the caller gave none.
SyncService::SyncService(Account& account, items::Items& items, SyncServiceOptions options)
    : _account(account),
      _items(items),
      _options(std::move(options)),
      _ownDerivations(
          _options.derivations != nullptr ? nullptr : std::make_unique<derivation::Derivations>()),
      _derivations(_options.derivations != nullptr ? *_options.derivations : *_ownDerivations),
      _dropbox(_options.backends.dropbox),
      _lan(std::make_unique<lan::LanService>(account, _options.lan)) {}

SyncService::~SyncService() = default;

// _mutex guards the map alone and is released on return. The reference stays valid because entries
// are never erased and each mutex lives on the heap. The mutex is not recursive, so code that
// holds it must not call save(), syncNow() or another locking method for the same vault.
std::mutex& SyncService::runMutex(const std::string& vaultId) {
    std::lock_guard lock(_mutex);
    auto& m = _runMutexes[vaultId];
    if (!m)
        m = std::make_unique<std::mutex>();
    return *m;
}

// Absent and empty both mean "lww". The comparison is exact, so "LWW" is refused.
std::string SyncService::strategyOf(const OptionalText& strategy) {
    if (!strategy || strategy->empty())
        return "lww";
    if (*strategy != "lww" && *strategy != "manual") {
        throw CoreError::invalidInput("the conflict strategy is \"lww\" or \"manual\", not \"" +
                                      *strategy + "\"");
    }
    return *strategy;
}

// Callers hold the vault's run mutex, so save() and disable() cannot change the configuration
// between this read and its use.
SyncConfig SyncService::requireConfig(const std::string& vaultId) {
    auto config =
        _account.store().read([&](Database& db) { return tables::loadConfig(db, vaultId); });
    if (!config)
        throw errors::notConfigured();
    return std::move(*config);
}

// Takes the run mutex itself, so a caller must not hold it. A new configuration therefore waits
// for a run of this vault to end instead of changing the location under it.
void SyncService::save(const std::string& vaultId, SyncConfig config,
                       const SyncSecretValues& secrets) {
    config.vaultId = vaultId;
    config.remoteVault = crypto::randomUuid();  // until a run finds this vault at the location
    // sharingVault() orders vaults by this time when the active one does not sync.
    config.configuredAt = _account.now();
    // Mutex first, session second, as in a run: syncNow() locks and openStore() then asks for a
    // session. The reverse order here could leave the two waiting for each other.
    std::lock_guard run(runMutex(vaultId));
    _account.withSession([&](const Session& s) {
        // The dirty marks belong in the same transaction: without them, items sent to the earlier
        // location could pass for sent to the new one too.
        _account.store().write([&](Database& db) {
            tables::saveConfig(db, s, config, secrets);
            tables::markAllDirty(db, vaultId);
        });
    });
}

// For callers that hold no session: both the read of the secrets and the callback for renewed ones
// open a session of their own, and sessions do not nest. openLocation() is the counterpart for a
// caller that has one.
std::unique_ptr<BlobStore> SyncService::openStore(const SyncConfig& config) {
    const auto secrets = _account.withSession([&](const Session& s) {
        return _account.store().read(
            [&](Database& db) { return tables::loadSecrets(db, s, config.vaultId); });
    });
    // Copied because the store may keep the callback longer than the caller's config lives. The
    // callback also holds this service, which must outlive the store.
    const std::string vaultId = config.vaultId;
    BackendContext context{_options.backends, *_lan, [this, vaultId](const SyncSecretValues& v) {
                               _account.withSession([&](const Session& s) {
                                   _account.store().write([&](Database& db) {
                                       tables::saveSecrets(db, s, vaultId, v);
                                   });
                               });
                           }};
    return openBackend(config, secrets, context);
}

std::unique_ptr<BlobStore> SyncService::openLocation(const Session& session,
                                                     const OptionalText& vaultId) {
    // Null covers the time before the first vault only when no id is given; an id that is given
    // goes to resolveVaultId() in any case.
    if (!vaultId && !_account.accountExists())
        return nullptr;
    const std::string vault = _account.resolveVaultId(vaultId);
    // Configuration and secrets come from the same read() call, as this method does not hold the
    // run mutex that would keep save() out between two calls.
    auto [config, secrets] = _account.store().read([&](Database& db) {
        auto c = tables::loadConfig(db, vault);
        SyncSecretValues v = c ? tables::loadSecrets(db, session, vault) : SyncSecretValues{};
        return std::pair{std::move(c), std::move(v)};
    });
    if (!config)
        return nullptr;
    const Session* held = &session;
    BackendContext context{
        _options.backends, *_lan, [this, held, vault](const SyncSecretValues& v) {
            _account.store().write([&](Database& db) { tables::saveSecrets(db, *held, vault, v); });
        }};
    return openBackend(*config, secrets, context);
}

OptionalText SyncService::sharingVault() {
    if (!_account.accountExists())
        return std::nullopt;
    const std::string active = _account.resolveVaultId(std::nullopt);
    return _account.store().read([&](Database& db) -> OptionalText {
        if (tables::loadConfig(db, active))
            return active;
        // Trashed vaults are skipped, and the id breaks ties so that repeated calls agree. With
        // vaults set up at times 100 and 200 and an active vault that does not sync, the one from
        // 100 is returned.
        auto q = db.query(
            "SELECT c.vault_id FROM sync_config c JOIN vaults v ON v.id = c.vault_id "
            "WHERE v.deleted_at IS NULL ORDER BY c.configured_at, c.vault_id LIMIT 1");
        if (!q.step())
            return std::nullopt;
        return q.text(0);
    });
}

// ----------------------------------------------------------- configuration

void SyncService::configureFolder(const std::string& provider, const std::string& folder,
                                  const OptionalText& strategy, const OptionalText& vaultId) {
    const std::string vault = _account.resolveVaultId(vaultId);
    // An empty path is refused before prepare() sees it.
    FolderStore::prepare(requireText(folder, "the sync folder"));
    SyncConfig c;
    // Stored as given. status() and startLanServer() treat the location as a local folder just for
    // kLocalFolder, kIcloud and kLanShare.
    c.provider = provider;
    // Normalised as text, without looking at the disk: "/a/./b/../c" becomes "/a/c", and symbolic
    // links are not followed. disable() compares this spelling with the folder the LAN server
    // shares.
    c.location = std::filesystem::path(folder).lexically_normal().string();
    c.conflictStrategy = strategyOf(strategy);
    save(vault, std::move(c), {});
}

void SyncService::configureWebdav(const std::string& url, const std::string& username,
                                  const OptionalText& password, const OptionalText& fingerprint,
                                  const OptionalText& strategy, const OptionalText& vaultId) {
    const std::string vault = _account.resolveVaultId(vaultId);
    SyncConfig c;
    c.provider = kWebdav;
    c.location = WebdavStore::normalizeUrl(url);
    c.username = requireText(username, "the WebDAV user name");
    c.certFingerprint = normalizeFingerprint(fingerprint);
    c.conflictStrategy = strategyOf(strategy);
    SyncSecretValues secrets;
    // An absent password becomes an empty one; a password stored earlier is not looked up here.
    secrets.password = password.value_or("");
    save(vault, std::move(c), secrets);
}

// Uses the same normalisation and checks as configureWebdav(), so the settings tried are the ones
// that would be stored. It needs neither a vault nor a session, and a failure can reach the caller
// only as an exception.
void SyncService::testWebdav(const std::string& url, const std::string& username,
                             const std::string& password, const OptionalText& fingerprint) {
    WebdavStore store({WebdavStore::normalizeUrl(url),
                       requireText(username, "the WebDAV user name"), password,
                       normalizeFingerprint(fingerprint)});
    store.check();
}

void SyncService::configureDropbox(const std::string& accessToken, const OptionalText& refreshToken,
                                   const OptionalText& folder, const OptionalText& strategy,
                                   const OptionalText& vaultId) {
    const std::string vault = _account.resolveVaultId(vaultId);
    SyncConfig c;
    c.provider = kDropbox;
    c.location = DropboxStore::normalizeFolder(folder);
    c.conflictStrategy = strategyOf(strategy);
    SyncSecretValues secrets;
    secrets.accessToken = requireText(accessToken, "the Dropbox access token");
    // An empty refresh token counts as absent, so the field stays unset instead of holding an
    // empty text.
    if (refreshToken && !refreshToken->empty())
        secrets.refreshToken = *refreshToken;
    save(vault, std::move(c), secrets);
}

// Expects a token from a pairing that is already done; bootstrap() can also pair by itself from a
// code.
void SyncService::configureLanPaired(const std::string& host, uint16_t port,
                                     const std::string& fingerprint, const std::string& token,
                                     const OptionalText& strategy, const OptionalText& vaultId) {
    const std::string vault = _account.resolveVaultId(vaultId);
    if (port == 0)
        throw CoreError::invalidInput("the port of the other computer is 0");
    SyncConfig c;
    c.provider = kLan;
    c.lanHost = requireText(host, "the address of the other computer");
    c.lanPort = port;
    // Folded to lower case so that "AB12" and "ab12" are stored alike; bootstrap() does the same.
    c.lanFingerprint = lower(requireText(fingerprint, "the fingerprint of the other computer"));
    c.conflictStrategy = strategyOf(strategy);
    SyncSecretValues secrets;
    secrets.lanToken = requireText(token, "the pairing token");
    save(vault, std::move(c), secrets);
}

void SyncService::disable(const OptionalText& vaultId) {
    const std::string vault = _account.resolveVaultId(vaultId);
    // Waits for a run in progress, which would otherwise go on writing sync state for a
    // configuration that is gone.
    std::lock_guard run(runMutex(vault));
    // Read before the delete, because its location decides below whether the LAN server is sharing
    // this vault's folder.
    const auto config =
        _account.store().read([&](Database& db) { return tables::loadConfig(db, vault); });
    _account.store().write([&](Database& db) { tables::deleteConfig(db, vault); });
    // A share of this vault's folder ends with its sync.
    if (config && config->location &&
        _lan->servedFolder() == std::filesystem::path(*config->location))
        _lan->stop();
}

// Reads the configuration, the state and the conflicts without a session, which is why it needs no
// unlocked account. It takes no run mutex either, so it does not wait for a run.
SyncStatus SyncService::status(const OptionalText& vaultId) {
    // Before the first vault (the first start) nothing syncs.
    if (!vaultId && !_account.accountExists()) {
        SyncStatus st;
        st.state = "off";
        return st;
    }
    const std::string vault = _account.resolveVaultId(vaultId);
    return _account.store().read([&](Database& db) {
        SyncStatus st;
        const auto config = tables::loadConfig(db, vault);
        if (!config) {
            st.state = "off";
            return st;
        }
        const SyncState state = tables::loadState(db, vault);
        st.configured = true;
        st.provider = config->provider;
        // For these providers the location is a path on this device. Other providers use the same
        // field for a URL or a remote folder, which must not show up as a local path.
        if (config->provider == kLocalFolder || config->provider == kIcloud ||
            config->provider == kLanShare) {
            st.localPath = config->location;
        }
        if (config->provider == kWebdav) {
            st.webdavUrl = config->location;
            st.username = config->username;
        }
        st.conflictStrategy = config->conflictStrategy;
        if (config->provider == kLan)
            st.detail = config->lanFingerprint;
        st.lastErrorAt = state.lastErrorAt;
        st.lastSuccessAt = state.lastSuccessAt;
        st.lastError = state.lastError;
        st.warnings = state.warnings;
        st.pendingCount = static_cast<uint32_t>(tables::loadConflicts(db, vault).size());
        // An error counts until a later success. Error at 100 and success at 200 is not failing; a
        // new error at 300 is. Equal times count as success, and an error without any success is
        // failing.
        const bool failing = state.lastErrorAt &&
                             (!state.lastSuccessAt || *state.lastErrorAt > *state.lastSuccessAt);
        // The first match wins: a failure hides open conflicts, though pendingCount still reports
        // them, and conflicts hide "synced". "waiting" is left for a configured vault with no
        // success, failure or conflict recorded.
        st.state = failing               ? "error"
                   : st.pendingCount > 0 ? "conflicts"
                   : state.lastSuccessAt ? "synced"
                                         : "waiting";
        return st;
    });
}

// Makes this device forget which remote index it last saw, along with its entries and conflicts,
// and asks for the index to be published again. Nothing is sent here; that is left to the next
// run.
void SyncService::resetRemoteIndexAnchor(const OptionalText& vaultId) {
    const std::string vault = _account.resolveVaultId(vaultId);
    std::lock_guard run(runMutex(vault));
    // Called for its exception, so that a vault without sync gets no state row.
    requireConfig(vault);
    _account.store().write([&](Database& db) {
        // Loaded and changed rather than built anew, so that the other fields, such as the last
        // success and the published wrap, survive.
        SyncState state = tables::loadState(db, vault);
        state.republish = true;
        state.indexId.reset();
        state.generation.reset();
        state.manifestEtag.reset();
        tables::saveState(db, vault, state);
        tables::clearEntries(db, vault);
        tables::saveConflicts(db, vault, {});
        tables::markAllDirty(db, vault);
    });
}

// ------------------------------------------------------------------- runs

SyncLog SyncService::syncNow(const OptionalText& vaultId, const Decisions& decisions) {
    const std::string vault = _account.resolveVaultId(vaultId);
    std::lock_guard run(runMutex(vault));
    const SyncConfig config = requireConfig(vault);
    auto store = openStore(config);
    return SyncEngine(_account, _items, *store, config, _options.hooks).run(decisions);
}

// ------------------------------------------------- joining, adopting, rejoining

SyncService::RemoteKeys SyncService::openRemoteKeys(BlobStore& store, const std::string& password) {
    auto read = readKeyFile(store);
    if (!read)
        throw CoreError::notFound();
    RemoteKeys out{std::move(*read), {}, {}};
    out.keys = portableOf(out.read.file.body);
    // The key file names its own derivation; more than this program ever chooses runs only
    // with the user's consent.
    const auto& kdf = out.keys.kdf;
    // Salt and cost together name this derivation to _derivations, so a key file with other
    // settings counts as another one. With algorithm 2, opsLimit 3 and memLimit 65536, the salt
    // bytes are followed by "sync-join:2:3:65536".
    std::vector<uint8_t> settings(out.keys.kdfSalt.begin(), out.keys.kdfSalt.end());
    const std::string params = "sync-join:" + std::to_string(kdf.algorithm) + ":" +
                               std::to_string(kdf.opsLimit) + ":" + std::to_string(kdf.memLimit);
    settings.insert(settings.end(), params.begin(), params.end());
    std::vector<uint8_t> key =
        _derivations.run(settings, derivation::argon2Cost(kdf.memLimit, kdf.opsLimit), [&] {
            const crypto::SecretBytes k = Account::openPortableKeys(out.keys, password);
            return std::vector<uint8_t>(k.data(), k.data() + k.size());
        });
    // run() hands the key back in a plain vector, so it is copied into SecretBytes and this vector
    // is wiped. sodium_memzero is used because a compiler may drop a memset on a buffer that is
    // not read again.
    out.accountKey = crypto::SecretBytes::copyOf(key);
    sodium_memzero(key.data(), key.size());
    // The tag can be checked only with the account key, hence after the derivation. Callers read
    // the vault records in the body once this has returned.
    verifyKeyFileTag(out.accountKey, out.read.file);
    return out;
}

// Time plus a random token keeps two backups of the same moment apart, which matters because
// VACUUM INTO refuses a target file that already has content. The folder is limited to its owner
// since the backups are full copies of the database.
std::filesystem::path SyncService::backupPath(const char* what) {
    const auto dir = _account.store().dataDir() / "backups";
    std::filesystem::create_directories(dir);
    ::chmod(dir.c_str(), 0700);
    return dir / (std::string(what) + "-" + std::to_string(_account.now()) + "-" +
                  crypto::randomToken(6) + ".db");
}

BootstrapResult SyncService::bootstrap(const BootstrapRequest& r) {
    // This check also protects existing data: the handler at the end resets the local data when
    // the first run fails, which is acceptable only if there was nothing before the join.
    if (_account.accountExists() || _account.anyVaultExists())
        throw CoreError::alreadyExists();
    requireText(r.masterPassword, "the master password");
    SyncConfig config;
    // The joined vault gets the default id on this device; its id at the location is kept apart in
    // remoteVault.
    config.vaultId = Account::kDefaultVaultId;
    config.provider = r.provider;
    config.conflictStrategy = "lww";
    config.configuredAt = _account.now();
    SyncSecretValues secrets;
    if (r.provider == kLocalFolder || r.provider == kIcloud) {
        config.location = requireText(r.folder.value_or(""), "the sync folder");
    } else if (r.provider == kWebdav) {
        config.location = WebdavStore::normalizeUrl(r.webdavUrl.value_or(""));
        config.username = requireText(r.webdavUser.value_or(""), "the WebDAV user name");
        config.certFingerprint = normalizeFingerprint(r.webdavFingerprint);
        secrets.password = r.secrets.password.value_or("");
    } else if (r.provider == kDropbox) {
        // The folder the settings offer first, unless the caller names another.
        config.location =
            DropboxStore::normalizeFolder(r.folder ? r.folder : std::string("/Tessaro"));
        secrets.accessToken =
            requireText(r.secrets.accessToken.value_or(""), "the Dropbox access token");
        secrets.refreshToken = r.secrets.refreshToken;
    } else if (r.provider == kLan) {
        config.lanHost = requireText(r.lanHost.value_or(""), "the address of the other computer");
        config.lanPort = r.lanPort.value_or(0);
        config.lanFingerprint =
            lower(requireText(r.lanFingerprint.value_or(""), "the fingerprint"));
        // A token from an earlier pairing wins; the code is used, with a call to the other
        // computer, only when there is none.
        if (r.lanToken && !r.lanToken->empty()) {
            secrets.lanToken = r.lanToken;
        } else if (r.lanCode && !r.lanCode->empty()) {
            secrets.lanToken =
                _lan->pair(*config.lanHost, *config.lanPort, *config.lanFingerprint, *r.lanCode)
                    .token;
        } else {
            throw CoreError::invalidInput("pair with the other computer first");
        }
    } else {
        throw CoreError::invalidInput("a vault cannot be joined from \"" + r.provider + "\"");
    }
    // No callback for renewed secrets: at this point there is no account whose session could store
    // them.
    const BackendContext context{_options.backends, *_lan, {}};
    auto store = openBackend(config, secrets, context);
    RemoteKeys remote = openRemoteKeys(*store, r.masterPassword);
    // A reference into remote, and chosen points into the same list. Both stay valid below because
    // only accountKey is moved out of remote.
    const auto& vaults = remote.read.file.body.vaults;
    if (vaults.empty())
        throw CoreError::notFound();
    const remote::VaultKeyRecord* chosen = &vaults.front();
    if (r.targetVault) {
        const auto it = std::find_if(vaults.begin(), vaults.end(),
                                     [&](const auto& v) { return v.vaultUuid == *r.targetVault; });
        if (it == vaults.end())
            throw CoreError::notFound();
        chosen = &*it;
    } else if (vaults.size() > 1) {
        // The ids are joined by commas without blanks and end at the first blank: two vaults a and
        // b give "MULTIPLE_VAULTS:a,b the sync location ...". The caller can then ask again with
        // targetVault set.
        std::string ids;
        for (const auto& v : vaults)
            ids += (ids.empty() ? "" : ",") + v.vaultUuid;
        throw CoreError::invalidInput("MULTIPLE_VAULTS:" + ids +
                                      " the sync location holds several vaults; pick one");
    }
    config.remoteVault = chosen->vaultUuid;
    // Name and key are opened here because the next call moves the account key away.
    PortableVault vault{remote::openVaultName(remote.accountKey, remote.read.file.body, *chosen),
                        remote::openVaultKey(remote.accountKey, remote.read.file.body, *chosen)};
    _account.joinAccount(remote.keys, std::move(remote.accountKey), std::move(vault),
                         [&](Database& db, const Session& s) {
                             tables::saveConfig(db, s, config, secrets);
                             SyncState state;
                             // Records the password wrap that the key file at the location already
                             // holds.
                             state.publishedWrap = remote.keys.passwordWrap;
                             tables::saveState(db, config.vaultId, state);
                         });
    try {
        // This first run brings the items, so its failure undoes the join, whereas adopt and
        // rejoin tolerate a failed run. The lock is released before the handler resets the data.
        std::lock_guard run(runMutex(config.vaultId));
        SyncEngine(_account, _items, *store, config, _options.hooks).run();
    } catch (...) {
        // Nothing half-joined stays behind: the next try starts afresh.
        _account.resetLocalData();
        throw;
    }
    return {config.vaultId, remote.keys.accountId};
}

// Replaces this device's keys with those of the other account, puts the remote items beside the
// local ones and leaves the rest to a run. Where both sides have an item with the same id, the
// remote one takes its place and the local one goes along as its previous state.
AdoptResult SyncService::adoptRemoteVaultAndMerge(const std::string& masterPassword,
                                                  const OptionalText& vaultId) {
    const std::string vault = _account.resolveVaultId(vaultId);
    std::lock_guard run(runMutex(vault));
    SyncConfig config = requireConfig(vault);
    auto store = openStore(config);
    RemoteKeys remote = openRemoteKeys(*store, masterPassword);
    // The same account needs no takeover; a normal run handles it.
    if (remote.keys.accountId == _account.portableKeys().accountId) {
        throw CoreError::invalidInput(
            "the vault at the sync location is this account's own; sync normally");
    }
    const auto& vaults = remote.read.file.body.vaults;
    if (vaults.empty())
        throw CoreError::notFound();
    const auto& chosen = vaults.front();
    crypto::SecretBytes vaultKey =
        remote::openVaultKey(remote.accountKey, remote.read.file.body, chosen);
    const remote::VaultSeal seal{vaultKey, remote.keys.accountId, chosen.vaultUuid,
                                 remote.keys.keyGeneration};
    // Fetched in full before anything local is changed, so a broken connection here leaves the
    // device untouched.
    RemoteSnapshot snap = fetchSnapshot(*store, seal);

    // The local items as they are now, under the keys they are stored with.
    std::map<std::string, items::SyncedItem> locals;
    for (auto& item : _items.sync().syncedItems(vault, itemIds(_items, vault)))
        locals.emplace(item.row.id, std::move(item));
    std::vector<items::SyncedWrite> writes;
    std::set<std::string> remoteIds;
    for (auto& item : snap.items) {
        // Copied, because the item is moved into the write a few lines below while the id is still
        // needed.
        const std::string id = item.row.id;
        remoteIds.insert(id);
        items::SyncedWrite w;
        w.item = std::move(item);
        if (auto l = locals.find(id); l != locals.end()) {
            w.previous = l->second;
            w.previousLost = true;
            // The version must end up above the local one it replaces. Remote 3 over local 5 gives
            // 6; remote 9 over local 5 stays 9.
            w.item.row.version = std::max(w.item.row.version, l->second.row.version + 1);
        }
        w.attachmentData = std::move(snap.attachmentData[id]);
        writes.push_back(std::move(w));
    }
    // Counts items that exist only here. With local a, b, c and remote b, d, merged is 2 (a and
    // c).
    uint32_t merged = 0;
    for (const auto& [id, item] : locals)
        merged += remoteIds.contains(id) ? 0 : 1;

    const auto backup = backupPath("before-adopt");
    takeOverWithBackup(
        backup, vault, remote.keys, std::move(remote.accountKey),
        crypto::SecretBytes::copyOf(vaultKey.span()), [&](Database& db, const Session& s) {
            const auto result =
                items::ItemSync::writeSynced(db, s, vault, writes, {}, _account.now());
            // The ids that were really written, which need not be all that were asked for; the
            // entries and the dirty marks below depend on the difference.
            const std::set<std::string> written(result.written.begin(), result.written.end());
            // Updated directly because save() would set a new random remote id and wait for the
            // run mutex this method already holds. The config in memory gets the same id further
            // down, since the engine is given that copy.
            db.run("UPDATE sync_config SET remote_vault = ? WHERE vault_id = ?", chosen.vaultUuid,
                   vault);
            tables::clearEntries(db, vault);
            for (const auto& e : snap.entries) {
                SyncEntry entry{e.itemId,  e.hash,      e.contentHash,
                                e.version, e.updatedAt, std::nullopt};
                // syncedHash marks content both sides agree on, so it is set only where the remote
                // item is now the local one.
                if (written.contains(e.itemId))
                    entry.syncedHash = e.contentHash;
                tables::saveEntry(db, vault, entry);
            }
            tables::saveShards(db, vault, snap.shards);
            for (const auto& [itemId, files] : snap.attachmentHashes)
                tables::saveAttachments(db, vault, itemId, files);
            // Starts from an empty state, which drops the errors, times and index position of the
            // former account. Without a manifest at the location the index fields stay unset.
            SyncState state;
            if (snap.manifest) {
                state.indexId = snap.manifest->indexId;
                state.generation = snap.manifest->generation;
                state.manifestEtag = snap.manifestEtag;
            }
            state.publishedWrap = remote.keys.passwordWrap;
            tables::saveState(db, vault, state);
            tables::saveConflicts(db, vault, {});
            // The order matters: everything is marked and then the items just written are cleared,
            // so what remains is what the location lacks. With local a, b, c and remote b, d all
            // written, a and c stay dirty.
            tables::markAllDirty(db, vault);
            tables::clearDirty(db, vault, {}, 0, written);
        });
    config.remoteVault = chosen.vaultUuid;
    // The items were moved out of snap, but the vector keeps its length, so the count still holds.
    AdoptResult result{merged, static_cast<uint32_t>(snap.items.size()), vault, std::nullopt};
    try {
        SyncEngine(_account, _items, *store, config, _options.hooks).run();
    } catch (const CoreError& e) {
        // This device holds the merged vault; the next sync sends it.
        result.message =
            "the merge could not be sent to the sync location this time: " + describe(e);
    }
    return result;
}

// For a vault whose account keys were changed on another device: takes the new keys over while
// keeping track of which local items were already in sync, so that unsynced changes are not lost.
RejoinResult SyncService::rejoinRekeyedVault(const std::string& masterPassword,
                                             const OptionalText& vaultId) {
    const std::string vault = _account.resolveVaultId(vaultId);
    std::lock_guard run(runMutex(vault));
    const SyncConfig config = requireConfig(vault);
    auto store = openStore(config);
    const PortableKeys local = _account.portableKeys();
    {
        // Looks at the key file before the costly derivation, so that a missing file, another
        // account or unchanged keys are reported without it. The generation must be strictly
        // higher: with 3 here, 3 at the location is refused and 4 goes on.
        const auto read = readKeyFile(*store);
        if (!read)
            throw CoreError::notFound();
        if (read->file.body.accountId != local.accountId)
            throw CoreError::foreignVault();
        if (read->file.body.keyGeneration <= local.keyGeneration) {
            throw CoreError::invalidInput(
                "the keys of this vault were not changed on another device; sync again");
        }
    }
    RemoteKeys remote = openRemoteKeys(*store, masterPassword);
    const auto& vaults = remote.read.file.body.vaults;
    // Matched by the id a run has recorded. After save() alone, remoteVault is still a random id
    // and no record matches.
    const auto mine = std::find_if(vaults.begin(), vaults.end(), [&](const auto& v) {
        return v.vaultUuid == config.remoteVault;
    });
    if (mine == vaults.end())
        throw CoreError::notFound();
    crypto::SecretBytes newKey =
        remote::openVaultKey(remote.accountKey, remote.read.file.body, *mine);
    // Copied because the session's own key is not to be used after withSession() returns.
    const crypto::SecretBytes oldKey = _account.withSession(
        [&](const Session& s) { return crypto::SecretBytes::copyOf(s.vaultKey(vault).span()); });

    // What this device has not synced yet goes up after the rejoin; what it
    // did sync is known to match under the new key as well.
    const auto locals = _items.sync().syncedItems(vault, itemIds(_items, vault));
    std::set<std::string> ids;
    for (const auto& l : locals)
        ids.insert(l.row.id);
    const auto entries =
        _account.store().read([&](Database& db) { return tables::loadEntries(db, vault, ids); });
    // Content hashes depend on the vault key, so the same item hashes differently under the old
    // and the new one. The old hash shows whether an item is unchanged since its last sync; the
    // new one is what gets stored.
    const auto oldContent = remote::contentKey(oldKey);
    const auto newContent = remote::contentKey(newKey);
    std::vector<SyncEntry> agreed;
    for (const auto& l : locals) {
        const auto e = entries.find(l.row.id);
        if (e != entries.end() && e->second.syncedHash == localContentHash(oldContent, l)) {
            // Only the agreed content is carried over; the fields that describe the remote copy
            // stay empty, as the entry under the old keys no longer describes it.
            agreed.push_back({l.row.id, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                              localContentHash(newContent, l)});
        }
    }
    // Includes items that never had an entry. With 10 local items of which 7 match their synced
    // hash, 3 are reported as changed.
    const auto changed = static_cast<uint32_t>(locals.size() - agreed.size());

    const auto backup = backupPath("before-rejoin");
    takeOverWithBackup(backup, vault, remote.keys, std::move(remote.accountKey), std::move(newKey),
                       [&](Database& db, const Session&) {
                           tables::clearEntries(db, vault);
                           for (const auto& e : agreed)
                               tables::saveEntry(db, vault, e);
                           SyncState state;
                           state.publishedWrap = remote.keys.passwordWrap;
                           tables::saveState(db, vault, state);
                           tables::saveConflicts(db, vault, {});
                           // The agreed items are marked as well; their entries saved above hold
                           // the hash by which a run can tell that nothing changed.
                           tables::markAllDirty(db, vault);
                       });
    try {
        SyncEngine(_account, _items, *store, config, _options.hooks).run();
    } catch (const CoreError&) {
        // The vault is rejoined; the run's failure is in the status and the next one retries.
    }
    return {changed, vault};
}

// Callers hold the run mutex of the vault and must have finished all reads that need the old keys.
void SyncService::takeOverWithBackup(
    const std::filesystem::path& backup, const std::string& vaultId, const PortableKeys& keys,
    crypto::SecretBytes accountKey, crypto::SecretBytes vaultKey,
    const std::function<void(Database&, const Session&)>& alsoInTransaction) {
    // VACUUM INTO writes one complete file, including changes still in a write-ahead log that a
    // plain file copy could miss.
    _account.store().read([&](Database& db) { db.run("VACUUM INTO ?", backup.string()); });
    ::chmod(backup.c_str(), 0600);
    // Removes the backup on return and on an exception alike. It lives until the function is left,
    // so the file is still there when the handler below restores from it. The error_code form
    // keeps the destructor from throwing while another exception is under way.
    struct RemoveBackup {
        std::filesystem::path path;
        ~RemoveBackup() {
            std::error_code ec;
            std::filesystem::remove(path, ec);
        }
    } removeBackup{backup};
    std::map<std::string, crypto::SecretBytes> vaultKeys;
    // The takeover stays outside the try block: when it fails, its transaction rolls back and no
    // backup has to be restored.
    vaultKeys.emplace(vaultId, std::move(vaultKey));
    // One transaction: a failure up to its commit leaves everything as it was.
    _account.takeOverKeys(keys, std::move(accountKey), std::move(vaultKeys), alsoInTransaction);
    // Drops what the item layer worked out from the old content before items are read again. The
    // handler does the same before it restores, for what was read under the new keys.
    _items.housekeeping().invalidate();
    try {
#ifdef TESSARO_TEST_HOOKS
        if (_options.hooks.stage)
            _options.hooks.stage("afterTakeover");
#endif
        // Every item must open under the new keys before they are kept.
        _items.sync().syncedItems(vaultId, itemIds(_items, vaultId));
    } catch (...) {
        _items.housekeeping().invalidate();
        _account.restoreDatabase(backup);
        throw;
    }
}

// ------------------------------------------------------------------- LAN

LanServerInfo SyncService::startLanServer(const OptionalText& folder, const OptionalText& vaultId) {
    const std::string vault = _account.resolveVaultId(vaultId);
    const auto config =
        _account.store().read([&](Database& db) { return tables::loadConfig(db, vault); });
    std::filesystem::path served;
    if (folder && !folder->empty()) {
        FolderStore::prepare(*folder);
        served = *folder;
    } else if (config && config->location &&
               (config->provider == kLocalFolder || config->provider == kIcloud ||
                config->provider == kLanShare)) {
        served = *config->location;
    } else if (!config) {
        // No sync yet: the vault syncs into a folder of its own that the server shares.
        served = _account.store().dataDir() / "lan_share" / vault;
        std::filesystem::create_directories(served);
        ::chmod(served.c_str(), 0700);
        SyncConfig c;
        // With this provider stored, the next call finds the folder through the branch above and
        // shares it again. Here just the configuration is saved; no run is started to fill the
        // folder.
        c.provider = kLanShare;
        c.location = served.string();
        save(vault, std::move(c), {});
    } else {
        // What is left are configurations without a local folder to share, such as WebDAV or
        // Dropbox.
        throw CoreError::invalidInput(
            "this device syncs with " + config->provider +
            "; the new device can use the same sync method instead of connecting here");
    }
    return _lan->start(served);
}

// The resolved id is not used further: the service has one LAN server, so this stops it whichever
// vault's folder it shares.
void SyncService::stopLanServer(const OptionalText& vaultId) {
    _account.resolveVaultId(vaultId);
    _lan->stop();
}

}  // namespace core::sync
