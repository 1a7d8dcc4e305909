/*
 * Lets a desktop ask the user's phone to approve a read, and lets the phone answer. On the desktop
 * route() records a request and desktopStart() starts a thread in exchange(), which posts it
 * sealed and polls until settle() opens the answer; a grant then serves later reads through
 * serveFromGrant() or coversRead(). On the phone openRequest() authenticates the request and
 * answer() runs it against the vault and seals the result. _mutex guards the tracked requests, log
 * rows, grant and keys, and is not held during network calls. route() declines until an
 * authentication key has been learnt.
 */
#include "vault_core/relay/relay.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "socket_protocol/native_request.h"
#include "vault_core/common/bounded_json.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/random.h"
#include "vault_core/store/store.h"
#include "vault_core/sync_stores/http_client.h"
#include "vault_core/vault_access/call_vault.h"

namespace core::relay {

using json = nlohmann::json;
using ordered = nlohmann::ordered_json;

namespace {

constexpr size_t kLogRows = 500;
// What the relay web service and a phone's sealed answers may be, before they are parsed.
constexpr JsonLimits kRelayJson{.maxBytes = size_t{4} * 1024 * 1024};
constexpr const char* kUnauthenticated =
    "relay_unauthenticated: the answer was not sealed by one of your devices";

std::string toBase64(const uint8_t* data, size_t size) {
    // The length macro counts the closing NUL that sodium writes, which pop_back() then drops: 32
    // bytes give 45 here and 44 characters of text.
    std::string out(sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), data, size, sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

std::optional<std::vector<uint8_t>> fromBase64(const std::string& text) {
    // Base64 never decodes to more bytes than it has characters, so the text's length is room
    // enough (44 characters give 32 bytes). With no end pointer passed, sodium refuses trailing
    // characters. Empty text decodes to an empty vector, not to nullopt, which is why callers
    // check the length.
    std::vector<uint8_t> out(text.size());
    size_t size = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &size, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0) {
        return std::nullopt;
    }
    out.resize(size);
    return out;
}

// A key for one purpose ("request", "answer"), from the authentication key.
std::vector<uint8_t> purposeKey(const std::string& authKey, std::string_view purpose) {
    // A keyed BLAKE2b hash with the purpose as its message: "request", "answer", "store" and
    // "group" give unrelated keys from one secret. Anything but 32 decoded bytes throws, so
    // seal(), open(), storeKeyOf() and groupId() throw on a malformed key.
    const auto key = fromBase64(authKey);
    if (!key || key->size() != 32)
        throw CoreError::invalidInput("the relay authentication key is not one of ours");
    std::vector<uint8_t> out(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    crypto_generichash(out.data(), out.size(), reinterpret_cast<const uint8_t*>(purpose.data()),
                       purpose.size(), key->data(), key->size());
    return out;
}

// Binds a sealed text to its purpose and its request, so that nothing sealed
// for one request opens for another.
std::string associated(std::string_view purpose, const std::string& id) {
    return "tessaro relay " + std::string(purpose) + " v2\n" + id;
}

// Returns base64 of nonce, ciphertext and tag in that order, the layout open() takes apart. The
// nonce is 24 bytes and the tag 16, so 100 bytes of text become 140 and then 188 characters. The
// purpose and id are authenticated but not included; the opener must supply the same ones.
std::string seal(const std::string& authKey, std::string_view purpose, const std::string& id,
                 const std::string& plaintext) {
    auto key = purposeKey(authKey, purpose);
    const std::string ad = associated(purpose, id);
    std::vector<uint8_t> out(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + plaintext.size() +
                             crypto_aead_xchacha20poly1305_ietf_ABYTES);
    // A fresh random nonce per message: reusing one under the same key would break the cipher, and
    // 24 random bytes make a repeat negligible without a counter.
    randombytes_buf(out.data(), crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
    unsigned long long written = 0;
    crypto_aead_xchacha20poly1305_ietf_encrypt(
        out.data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES, &written,
        reinterpret_cast<const uint8_t*>(plaintext.data()), plaintext.size(),
        reinterpret_cast<const uint8_t*>(ad.data()), ad.size(), nullptr, out.data(), key.data());
    sodium_memzero(key.data(), key.size());
    return toBase64(out.data(), out.size());
}

// The reverse of seal(). Undecodable or short text, a wrong purpose or id, and a failed tag end
// alike as nullopt, with no hint which it was; a malformed authentication key throws instead.
std::optional<std::string> open(const std::string& authKey, std::string_view purpose,
                                const std::string& id, const std::string& sealed) {
    auto key = purposeKey(authKey, purpose);
    const auto bytes = fromBase64(sealed);
    constexpr size_t kOverhead =
        crypto_aead_xchacha20poly1305_ietf_NPUBBYTES + crypto_aead_xchacha20poly1305_ietf_ABYTES;
    // Must come before the subtraction below, which would wrap around for fewer than 40 bytes.
    // Exactly 40 is a valid empty text.
    if (!bytes || bytes->size() < kOverhead)
        return std::nullopt;
    const std::string ad = associated(purpose, id);
    std::string out(bytes->size() - kOverhead, '\0');
    unsigned long long size = 0;
    const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(
        reinterpret_cast<uint8_t*>(out.data()), &size, nullptr,
        bytes->data() + crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
        bytes->size() - crypto_aead_xchacha20poly1305_ietf_NPUBBYTES,
        reinterpret_cast<const uint8_t*>(ad.data()), ad.size(), bytes->data(), key.data());
    sodium_memzero(key.data(), key.size());
    if (rc != 0)
        return std::nullopt;
    out.resize(size);
    return out;
}

// The log and the running grant, each value sealed and bound to its row.
constexpr const char* kTables = R"(
CREATE TABLE IF NOT EXISTS relay_log (
    seq INTEGER PRIMARY KEY AUTOINCREMENT,
    sealed BLOB NOT NULL
);
CREATE TABLE IF NOT EXISTS relay_grant (
    slot INTEGER PRIMARY KEY CHECK (slot = 1),
    until_ms INTEGER NOT NULL,
    sealed BLOB NOT NULL
);
)";

// Sealing and opening must build this binding from the same row number, as decimal text ("7"),
// hence one helper for addRowLocked(), saveRowLocked() and history().
crypto::RowBinding rowBinding(const std::string& seq) {
    return crypto::RowBinding{"relay_log", "sealed", seq, "", 1};
}

crypto::RowBinding grantBinding() {
    return crypto::RowBinding{"relay_grant", "sealed", "1", "", 1};
}

// The store key is derived afresh from the authentication key, so the same account finds its old
// rows and another account's key opens none of them.
crypto::SecretBytes storeKeyOf(const std::string& authKey) {
    auto key = purposeKey(authKey, "store");
    auto out = crypto::SecretBytes::copyOf(key);
    sodium_memzero(key.data(), key.size());
    return out;
}

template <class T>
std::optional<T> openRecord(const crypto::SecretBytes& key, const crypto::RowBinding& row,
                            const std::vector<uint8_t>& sealed) {
    auto plain = crypto::open(key, row, sealed);
    if (!plain)
        return std::nullopt;  // sealed under an earlier key, or damaged
    std::optional<T> out;
    try {
        wire::Reader r(reinterpret_cast<const uint8_t*>(plain->data()), plain->size());
        out = wire::get<T>(r);
    } catch (const std::exception&) {
    }
    sodium_memzero(plain->data(), plain->size());
    return out;
}

// Sixteen hash bytes as 32 hex characters; the buffer's 33rd holds the NUL that is dropped.
// route() and coversRead() keep and compare these digests in place of the socket's and the peer's
// own keys.
std::string digestHex(const std::string& text) {
    uint8_t out[16];
    crypto_generichash(out, sizeof out, reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                       nullptr, 0);
    std::string hex(sizeof out * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), out, sizeof out);
    hex.pop_back();
    return hex;
}

// Accepts exactly a 32-byte seed in base64, the form generateDeviceKey() makes. Callers wipe the
// returned copy once the key pair is expanded.
std::vector<uint8_t> deviceSeed(const std::string& secret) {
    auto seed = fromBase64(secret);
    if (!seed || seed->size() != crypto_sign_SEEDBYTES)
        throw CoreError::invalidInput("the relay device secret is not one of ours");
    return *seed;
}

// What a socket request asks, in the relay's words.
struct Asked {
    std::string action, target;
    std::optional<std::string> field, scope;
};

// Maps a request to the words sent to the phone, where kindOf() reverses it, so the two must
// change together. A ProjectGet for "shop", stage "production", with values becomes action
// "project", target "shop", field "production", scope "values". Nullopt makes route() decline the
// request and coversRead() say no.
std::optional<Asked> askedOf(const ipc::NativeRequestKind& kind) {
    using namespace ipc::kinds;
    if (const auto* k = std::get_if<CliGet>(&kind))
        return Asked{"get", k->selector, k->field, std::nullopt};
    if (const auto* k = std::get_if<CliResolveRef>(&kind))
        return Asked{"ref", k->reference, std::nullopt, std::nullopt};
    if (const auto* k = std::get_if<CliSearch>(&kind))
        return Asked{"search", k->query, std::nullopt, std::nullopt};
    if (const auto* k = std::get_if<CliList>(&kind))
        return Asked{"list", k->kind.value_or(""), std::nullopt, std::nullopt};
    if (std::holds_alternative<ProjectList>(kind))
        return Asked{"projects", "", std::nullopt, std::nullopt};
    if (const auto* k = std::get_if<ProjectGet>(&kind)) {
        return Asked{"project", k->name, k->stage,
                     k->with_values ? std::optional<std::string>("values") : std::nullopt};
    }
    // Fills open a page here, and grants change this desktop: not from afar.
    return std::nullopt;
}

// The request a phone runs against its own vault to answer.
ipc::NativeRequestKind kindOf(const RelayRequestDto& r) {
    using namespace ipc::kinds;
    if (r.action == "get")
        return CliGet{r.target, r.field, false};
    if (r.action == "ref")
        return CliResolveRef{r.target, false};
    if (r.action == "search")
        return CliSearch{r.target};
    // The empty target is how askedOf() writes a list without a kind.
    if (r.action == "list")
        return CliList{r.target.empty() ? std::nullopt : std::optional<std::string>(r.target)};
    if (r.action == "projects")
        return ProjectList{};
    if (r.action == "project")
        return ProjectGet{r.target, r.field.value_or(""), r.scope == "values", std::nullopt, false};
    throw CoreError::invalidInput("a phone cannot answer a request to " + r.action);
}

ordered requestJson(const RelayRequestDto& r) {
    // Absent fields are written as null, which optText() reads back as none in openRequest().
    // expires_at is in seconds, unlike the milliseconds the desktop compares against.
    ordered j = {{"id", r.id},
                 {"client", r.client},
                 {"client_verified", r.clientVerified},
                 {"item_ref", r.itemRef ? json(*r.itemRef) : json()},
                 {"action", r.action},
                 {"target", r.target},
                 {"field", r.field ? json(*r.field) : json()},
                 {"scope", r.scope ? json(*r.scope) : json()},
                 {"expires_at", r.expiresAt}};
    // The public half of the key a grant's account key is sealed to.
    if (!r.extra.empty())
        j["grant_key"] = r.extra;
    return j;
}

std::optional<std::string> optText(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

RelayLogDto logRow(int64_t at, const RelayRequestDto& r, std::string outcome) {
    RelayLogDto row;
    row.at = at;
    row.client = r.client;
    row.clientVerified = r.clientVerified;
    row.itemRef = r.itemRef;
    row.action = r.action;
    row.target = r.target;
    row.field = r.field;
    row.scope = r.scope;
    row.outcome = std::move(outcome);
    return row;
}

// The reply body of the relay web service as an object; what went wrong otherwise.
json replyObject(const sync::HttpResponse& response, const std::string& what) {
    const std::string text = response.text();
    // An empty reply counts as an empty object, so callers fall back to their defaults. Text that
    // does not parse becomes null and is judged only after the status, so a refusal in plain text
    // still reports its code, as in "relay poll refused: 404".
    json body = text.empty() ? json::object() : parseBoundedJson(text, kRelayJson).value_or(json());
    if (response.status >= 400) {
        std::string message = std::to_string(response.status);
        if (body.is_object() && body.contains("detail") && body["detail"].is_string())
            message += " " + body["detail"].get<std::string>();
        throw CoreError::unavailable("relay " + what + " refused: " + message);
    }
    if (!body.is_object())
        throw CoreError::unavailable("relay " + what + ": the reply is not a JSON object");
    return body;
}

// One POST to the relay web service, its reply as an object.
json postTo(sync::HttpClient& client, const std::string& apiBase, const std::string& token,
            const std::string& path, const std::string& body, const char* what) {
    sync::HttpRequest request;
    request.method = "POST";
    request.url = apiBase + path;
    request.headers = {"Authorization: Bearer " + token, "Content-Type: application/json"};
    request.body = {reinterpret_cast<const uint8_t*>(body.data()), body.size()};
    return replyObject(client.send(request), what);
}

sync::HttpOptions relayHttp() {
    sync::HttpOptions http;
    http.connectTimeout = std::chrono::seconds(10);
    http.stallTimeout = std::chrono::seconds(15);
    return http;
}

}  // namespace

// One woken request, from the socket's open() to its settling.
struct Relay::Tracked {
    RelayRequestDto request;
    bool ai = false;
    // In milliseconds and used for the desktop's own checks; request.expiresAt is the same moment
    // in whole seconds.
    int64_t expiresAtMs = 0;
    // Set once the request is handed over or failed by putAnswer(); desktopStatus() reports
    // nothing before that.
    bool started = false;
    bool done = false;
    RelayDesktopStatusDto status{"sent", std::nullopt};
    int64_t logSeq = 0;  // 0 until it has a row in the log
    // Written in desktopStart() before its thread is created, so exchange() may read it without
    // the lock.
    std::string deviceSecret;
    // Who asks what (a digest of the socket's key), and whether the running
    // grant covers it.
    std::string scope;
    bool viaGrant = false;
    // Who asks (a digest of the peer's key), and the key pair a grant's
    // account key is sealed to (a tool at a terminal only; memory only).
    std::string peer;
    std::vector<uint8_t> grantPublic;
    crypto::SecretBytes grantSecret;
};

Relay::Relay(Account& account, vault_access::RemoteApprovals& approvals, AccessSource access,
             RelayOptions options)
    : _account(account),
      _approvals(approvals),
      _access(std::move(access)),
      _options(std::move(options)) {}

Relay::~Relay() {
    // The threads use this object, so they must have ended before its members are destroyed.
    stopAll();
}

int64_t Relay::nowMs() const {
    if (_options.now)
        return _options.now();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void Relay::install() {
    // Both callbacks capture this, so the approvals must not run them once this object is gone.
    // route() takes a request over for the phone; coversRead() answers whether the running grant's
    // keys may serve a read.
    _approvals.setRouter([this](const vault_access::RemoteApprovalRequest& r) { return route(r); });
    _approvals.setGrantCheck(
        [this](const vault_access::RemoteApprovalRequest& r) { return coversRead(r); });
}

// --- keys

RelayKeyPair Relay::generateDeviceKey() {
    std::vector<uint8_t> seed(crypto_sign_SEEDBYTES);
    randombytes_buf(seed.data(), seed.size());
    RelayKeyPair pair;
    pair.secret = toBase64(seed.data(), seed.size());
    pair.publicKey = devicePubkey(pair.secret);
    sodium_memzero(seed.data(), seed.size());
    return pair;
}

std::string Relay::devicePubkey(const std::string& secret) {
    auto seed = deviceSeed(secret);
    std::vector<uint8_t> pk(crypto_sign_PUBLICKEYBYTES);
    std::vector<uint8_t> sk(crypto_sign_SECRETKEYBYTES);
    crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
    sodium_memzero(sk.data(), sk.size());
    sodium_memzero(seed.data(), seed.size());
    return toBase64(pk.data(), pk.size());
}

std::string Relay::authKey() {
    // The same on every device that opened the account, and nothing else
    // can be learnt from it.
    auto key = _account.withSession([](const Session& s) {
        // Part of the protocol: the account key is the hash key and this text the message. Devices
        // with different texts would derive different authentication keys and could not open each
        // other's messages.
        static constexpr std::string_view kContext = "tessaro relay authentication v2";
        std::vector<uint8_t> out(32);
        crypto_generichash(out.data(), out.size(),
                           reinterpret_cast<const uint8_t*>(kContext.data()), kContext.size(),
                           s.accountKey().data(), s.accountKey().size());
        auto text = toBase64(out.data(), out.size());
        sodium_memzero(out.data(), out.size());
        return text;
    });
    // Taken only after the session callback has returned: other methods call into _account while
    // holding _mutex, so locking inside the callback would nest the two the other way round.
    std::lock_guard lock(_mutex);
    learnAuthKeyLocked(key);
    return key;
}

std::string Relay::groupId(const std::string& authKey) {
    // The first 16 of the 32 derived bytes, as 32 hex characters, identify the account's devices
    // to the web service without giving it the authentication key. The method takes _mutex itself,
    // so callers must not hold it.
    const auto key = purposeKey(authKey, "group");
    {
        std::lock_guard lock(_mutex);
        learnAuthKeyLocked(authKey);
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < 16; ++i) {
        out += kHex[key[i] >> 4];
        out += kHex[key[i] & 0xf];
    }
    return out;
}

// --- desktop role

bool Relay::route(const vault_access::RemoteApprovalRequest& r) {
    ipc::ParsedRequest parsed;
    try {
        parsed = ipc::parse_native_request(r.request);
    } catch (const std::exception&) {
        return false;
    }
    const auto asked = askedOf(parsed.kind);
    if (!asked)
        return false;
    auto tracked = std::make_shared<Tracked>();
    auto& q = tracked->request;
    q.id = r.id;
    q.client = r.ai ? r.client.value_or("AI") : "tessaro";
    // An AI client names itself; only the tool at a terminal is known here.
    q.clientVerified = !r.ai;
    q.action = asked->action;
    q.target = asked->target;
    q.field = asked->field;
    q.scope = asked->scope;
    // Division rounds down, so the phone sees an expiry up to 999 ms earlier than the desktop's,
    // not later.
    q.expiresAt = r.expiresAtMs / 1000;
    tracked->ai = r.ai;
    tracked->expiresAtMs = r.expiresAtMs;
    tracked->scope = digestHex(r.key);
    if (!r.peer.empty())
        tracked->peer = digestHex(r.peer);
    // Only the tool at a terminal can be allowed for a while: it gets a key
    // for the grant's account key.
    if (!r.ai && !tracked->peer.empty()) {
        tracked->grantPublic.resize(crypto_box_PUBLICKEYBYTES);
        tracked->grantSecret = crypto::SecretBytes(crypto_box_SECRETKEYBYTES);
        crypto_box_keypair(tracked->grantPublic.data(), tracked->grantSecret.data());
        q.extra = toBase64(tracked->grantPublic.data(), tracked->grantPublic.size());
    }
    std::lock_guard lock(_mutex);
    // Without a learnt authentication key no log row or grant can be sealed, so the relay declines
    // until authKey() or groupId() has supplied one.
    if (_stopping || !_storeKey)
        return false;
    // Entries leave the map here once expired, settled or not. A running exchange() holds its own
    // shared pointer, so its record outlives the removal.
    std::erase_if(_tracked, [&](const auto& t) { return t.second->expiresAtMs <= nowMs(); });
    if (_grant && _grant->untilMs <= nowMs())
        endGrantLocked("expired");
    // A request without a key is excluded, since such requests would all share one digest. This is
    // only a first guess: serveFromGrant() checks the grant again before it answers, and
    // exchange() falls back to asking the phone.
    tracked->viaGrant = _grant && !r.key.empty() && _grant->scope == tracked->scope;
    // A read the grant answers is one of the grant's items, not a row of its own.
    if (!tracked->viaGrant)
        ensureRowLocked(*tracked);
    _tracked[r.id] = std::move(tracked);
    return true;
}

// Says whether a read may use the account keys that a grant opened. Unlike serveFromGrant(), which
// repeats one stored reply for the same request, this covers different reads by the same peer
// while the grant lasts. AI clients and requests without a peer are refused outright.
bool Relay::coversRead(const vault_access::RemoteApprovalRequest& r) {
    if (r.ai || r.peer.empty())
        return false;
    std::string target;
    try {
        const auto asked = askedOf(ipc::parse_native_request(r.request).kind);
        if (!asked)
            return false;
        target = asked->target;
    } catch (const std::exception&) {
        return false;
    }
    const std::string peer = digestHex(r.peer);
    GrantKeys keys;
    {
        std::lock_guard lock(_mutex);
        if (_stopping || !keysStandLocked() || _keys->peer != peer)
            return false;
        keys = *_keys;
    }
    // Revoked on the phone ("Lock now")? Asked for every read, outside the lock; a relay that
    // cannot say sends the read to the phone the ordinary way.
    bool standing = false;
    try {
        sync::HttpClient client(relayHttp());
        const json reply =
            postTo(client, keys.apiBase, keys.token,
                   "/relay/requests/" + sync::urlEncode(keys.requestId) + "/poll", "", "poll");
        // A reply without the member means the grant has not been revoked.
        standing = !reply.value("revoked", false);
    } catch (const std::exception&) {
        return false;
    }
    // The grant may have ended, or given way to a newer one, during the poll; both are ruled out
    // again before anything is recorded.
    std::lock_guard lock(_mutex);
    if (!_keys || _keys->requestId != keys.requestId || !keysStandLocked())
        return false;
    if (!standing) {
        revokeGrantLocked();
        return false;
    }
    // keysStandLocked() returned true, so _grant is set and belongs to these keys. A target is
    // listed once however often it is read.
    auto& items = _grant->items;
    if (std::find(items.begin(), items.end(), target) == items.end())
        items.push_back(target);
    if (auto* row = rowLocked(_grant->logSeq)) {
        row->items = items;
        saveRowLocked(_grant->logSeq);
    }
    saveGrantLocked();
    return true;
}

// Checks the running keys and also ends what no longer stands, so a false result may have closed
// the grant. Keys are valid only beside a grant with the same request id. Time is checked before
// the lock state, so a grant that is both expired and overtaken by an unlock is logged as
// "expired".
bool Relay::keysStandLocked() {
    if (!_keys)
        return false;
    if (!_grant || _grant->requestId != _keys->requestId) {
        _account.closeGrant();
        _keys.reset();
        return false;
    }
    if (_grant->untilMs <= nowMs()) {
        endGrantLocked("expired");
        return false;
    }
    // Unlocked here: the user is at the computer, and the grant is over. Locked here (the
    // windows' lock, the lock screen): so is the grant.
    if (!_account.isOpenForGrant()) {
        endGrantLocked(_account.isUnlockedHere() ? "unlocked_here" : "locked_here");
        return false;
    }
    return true;
}

// Runs on a thread of its own for one grant that handed over keys, and returns once that grant is
// gone. Each round waits, checks the grant locally through keysStandLocked(), then asks the relay
// whether the phone revoked it. The local check ends an expired grant or one overtaken by a lock
// even when the relay cannot be reached.
void Relay::watchGrant(std::string grantId) {
    sync::HttpClient client(relayHttp());
    for (;;) {
        GrantKeys keys;
        {
            std::unique_lock lock(_mutex);
            const auto gone = [&] { return _stopping || !_keys || _keys->requestId != grantId; };
            _wake.wait_for(lock, std::chrono::milliseconds(_options.grantCheckMs), gone);
            if (gone() || !keysStandLocked())
                return;
            keys = *_keys;
        }
        bool revoked = false;
        try {
            const json reply =
                postTo(client, keys.apiBase, keys.token,
                       "/relay/requests/" + sync::urlEncode(grantId) + "/poll", "", "poll");
            revoked = reply.value("revoked", false);
        } catch (const std::exception&) {
            continue;  // the relay cannot say now: asked again at the next check
        }
        if (!revoked)
            continue;
        std::lock_guard lock(_mutex);
        // Compared by id again, since a newer grant may have been taken up during the request and
        // must not be revoked for this one.
        if (_keys && _keys->requestId == grantId && _grant && _grant->requestId == grantId) {
            revokeGrantLocked();
        }
        return;
    }
}

// --- the sealed store

void Relay::learnAuthKeyLocked(const std::string& authKey) {
    // Learning the same key again changes nothing. A different key drops the cached rows, since
    // they were sealed under the old one, but a grant in memory stays. If there is none, the
    // stored grant is read back; only its reply can then be repeated, through serveFromGrant(),
    // because the access a grant opened is kept in _keys and not stored.
    auto key = storeKeyOf(authKey);
    if (_storeKey && crypto::constantTimeEqual(_storeKey->span(), key.span()))
        return;
    _storeKey = std::move(key);
    _rows.clear();
    if (_grant)
        return;
    // The grant that ran before the core was restarted.
    try {
        _account.store().writeLog([&](store::Database& db) {
            db.exec(kTables);
            auto q = db.query("SELECT sealed FROM relay_grant WHERE slot = 1");
            if (q.step())
                _grant = openRecord<Grant>(*_storeKey, grantBinding(), q.blob(0));
        });
    } catch (const std::exception&) {
        // An unreadable store keeps no grant: the phone is asked again.
    }
}

// The store's failures never end an exchange: the request is still
// answered, only its row is missing from the log.
int64_t Relay::addRowLocked(RelayLogDto row) {
    if (!_storeKey)
        return 0;
    int64_t seq = 0;
    try {
        _account.store().writeLog([&](store::Database& db) {
            db.exec(kTables);
            // The seal is bound to the row's number, which exists only after the insert; so an
            // empty row goes in first and is filled in the next step.
            db.run("INSERT INTO relay_log (sealed) VALUES (x'')");
            auto q = db.query("SELECT last_insert_rowid()");
            q.step();
            seq = q.int64(0);
            db.run("UPDATE relay_log SET sealed = ? WHERE seq = ?",
                   crypto::seal(*_storeKey, rowBinding(std::to_string(seq)), wire::encoded(row)),
                   seq);
            // Keeps the newest 500 numbers: writing row 501 deletes row 1 and leaves 2 to 501.
            db.run("DELETE FROM relay_log WHERE seq <= ?", seq - int64_t(kLogRows));
        });
    } catch (const std::exception&) {
        return 0;
    }
    _rows[seq] = std::move(row);
    while (_rows.size() > kLogRows)
        _rows.erase(_rows.begin());
    return seq;
}

// Finds rows added by this process only; one from an earlier run gives nullptr, so callers must
// test the result. The pointer is good only while the lock is held.
RelayLogDto* Relay::rowLocked(int64_t seq) {
    const auto it = _rows.find(seq);
    return it == _rows.end() ? nullptr : &it->second;
}

void Relay::saveRowLocked(int64_t seq) {
    const auto* row = rowLocked(seq);
    if (!row || !_storeKey)
        return;
    try {
        _account.store().writeLog([&](store::Database& db) {
            db.run("UPDATE relay_log SET sealed = ? WHERE seq = ?",
                   crypto::seal(*_storeKey, rowBinding(std::to_string(seq)), wire::encoded(*row)),
                   seq);
        });
    } catch (const std::exception&) {
    }
}

void Relay::saveGrantLocked() {
    if (!_storeKey)
        return;
    try {
        _account.store().writeLog([&](store::Database& db) {
            db.exec(kTables);
            // No grant in memory means none in the store, so ending one calls this too. Below, the
            // encoded plaintext is wiped because it contains the phone's reply.
            if (!_grant) {
                db.run("DELETE FROM relay_grant");
                return;
            }
            auto plain = wire::encoded(*_grant);
            const auto sealed =
                crypto::seal(*_storeKey, grantBinding(), std::span<const uint8_t>(plain));
            sodium_memzero(plain.data(), plain.size());
            db.run("INSERT OR REPLACE INTO relay_grant (slot, until_ms, sealed) VALUES (1, ?, ?)",
                   _grant->untilMs, sealed);
        });
    } catch (const std::exception&) {
    }
}

void Relay::ensureRowLocked(Tracked& t) {
    // A request that route() expected the grant to cover gets its row here, once exchange() turns
    // to the phone.
    if (t.logSeq == 0)
        t.logSeq = addRowLocked(logRow(nowMs(), t.request, "pending"));
}

std::optional<RelayPendingDto> Relay::pending(const std::string& id) {
    std::lock_guard lock(_mutex);
    const auto it = _tracked.find(id);
    if (it == _tracked.end() || it->second->done || it->second->expiresAtMs <= nowMs())
        return std::nullopt;
    const auto& q = it->second->request;
    return RelayPendingDto{q.id, q.client, q.itemRef, q.action};
}

void Relay::desktopStart(const std::string& apiBase, const std::string& accountToken,
                         const std::string& deviceSecret, const std::string& authKey,
                         const std::string& id) {
    std::shared_ptr<Tracked> tracked;
    {
        std::lock_guard lock(_mutex);
        const auto it = _tracked.find(id);
        if (it == _tracked.end() || it->second->started || it->second->done || _stopping)
            return;  // unknown, already handed over, or settled: nothing to do
        tracked = it->second;
        tracked->started = true;
        try {
            learnAuthKeyLocked(authKey);
        } catch (const std::exception&) {
            // Not one of ours: sealing the request fails and reports it.
        }
        tracked->deviceSecret = deviceSecret;
        // Added while the lock is held, so stopAll() either finds the thread in _threads or has
        // set _stopping before the check above.
        _threads.emplace_back(&Relay::exchange, this, tracked, apiBase, accountToken, authKey);
    }
}

// Updates what desktopStatus() reports and, when outcome is not empty, the log row too. The two
// can differ: a request just sent has the status "sent" while its row still reads "pending". Call
// with the lock held.
void Relay::setStatus(Tracked& t, std::string status, std::optional<std::string> detail,
                      std::string outcome) {
    t.status = {std::move(status), std::move(detail)};
    if (auto* row = rowLocked(t.logSeq); row && !outcome.empty()) {
        row->outcome = std::move(outcome);
        saveRowLocked(t.logSeq);
    }
}

void Relay::exchange(std::shared_ptr<Tracked> tracked, std::string apiBase, std::string token,
                     std::string authKey) {
    const std::string id = tracked->request.id;
    // Takes the lock itself, so it must be called without it.
    const auto fail = [&](const std::string& text) {
        {
            std::lock_guard lock(_mutex);
            setStatus(*tracked, "failed", text, "failed");
            tracked->done = true;
        }
        // The phone could not be asked; the client's wait goes on, so that the unlock here that
        // the panel then offers ("unlock here instead") still answers it.
    };
    sync::HttpClient client(relayHttp());
    const auto post = [&](const std::string& path, const std::string& body, const char* what) {
        return postTo(client, apiBase, token, path, body, what);
    };

    // Covered by the running grant: answered here, unless it was revoked.
    const auto stands = [&](const std::string& grantId) {
        const json reply =
            post("/relay/requests/" + sync::urlEncode(grantId) + "/poll", "", "poll");
        return !reply.value("revoked", false);
    };
    if (tracked->viaGrant && serveFromGrant(*tracked, stands))
        return;
    {
        std::lock_guard lock(_mutex);
        ensureRowLocked(*tracked);
    }

    // Hand the request over, sealed; signed with this device's key so the
    // relay web service knows which registered device sends it.
    try {
        // The signature covers the sealed base64 text, so the web service can check it against
        // "device" without reading the request.
        const std::string sealed =
            seal(authKey, "request", id, requestJson(tracked->request).dump());
        auto seed = deviceSeed(tracked->deviceSecret);
        std::vector<uint8_t> pk(crypto_sign_PUBLICKEYBYTES), sk(crypto_sign_SECRETKEYBYTES);
        crypto_sign_seed_keypair(pk.data(), sk.data(), seed.data());
        sodium_memzero(seed.data(), seed.size());
        std::vector<uint8_t> signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr,
                             reinterpret_cast<const uint8_t*>(sealed.data()), sealed.size(),
                             sk.data());
        sodium_memzero(sk.data(), sk.size());
        // groupId() locks _mutex, so this body must be built before the lock further down is
        // taken.
        const ordered body = {{"id", id},
                              {"vault_group", groupId(authKey)},
                              {"device", toBase64(pk.data(), pk.size())},
                              {"expires_at", tracked->request.expiresAt},
                              {"sealed", sealed},
                              {"signature", toBase64(signature.data(), signature.size())}};
        const json reply = post("/relay/requests", body.dump(), "request");
        const int peers = reply.value("peers", 0);
        const bool delivered = reply.value("delivered", false);
        // Held to the end of the try block. Should something throw meanwhile, it is released
        // before the handler runs, which fail() depends on to lock again.
        std::lock_guard lock(_mutex);
        if (auto* row = rowLocked(tracked->logSeq)) {
            row->delivered = delivered;
            saveRowLocked(tracked->logSeq);
        }
        // An empty outcome leaves the row at "pending". Even with no peers the loop below still
        // polls, until the request is settled, fails or lapses.
        setStatus(*tracked,
                  peers == 0  ? "no_peers"
                  : delivered ? "sent"
                              : "not_delivered",
                  std::nullopt, peers == 0 ? "no_peers" : "");
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }

    // Then wait for the phone's answer.
    for (;;) {
        {
            std::unique_lock lock(_mutex);
            _wake.wait_for(lock, std::chrono::milliseconds(_options.pollIntervalMs),
                           [&] { return _stopping || tracked->done; });
            if (_stopping || tracked->done)
                return;
            // No longer pending means the question was settled without the phone; the clock tells
            // a lapse from an unlock at this computer.
            if (!_approvals.isPending(id)) {
                // Unlocked here (the client asks again), or lapsed.
                const bool lapsed = tracked->expiresAtMs <= nowMs();
                setStatus(*tracked, lapsed ? "expired" : "unlocked_here", std::nullopt,
                          lapsed ? "expired" : "unlocked_here");
                tracked->done = true;
                return;
            }
        }
        json reply;
        try {
            reply = post("/relay/requests/" + sync::urlEncode(id) + "/poll", "", "poll");
        } catch (const std::exception& e) {
            fail(e.what());
            return;
        }
        const std::string state = reply.value("state", std::string());
        if (state == "answered" && reply.contains("envelope") && reply["envelope"].is_string()) {
            settle(*tracked, reply["envelope"].get<std::string>(), authKey, apiBase, token);
            return;
        }
        if (state == "expired") {
            std::lock_guard lock(_mutex);
            setStatus(*tracked, "expired", std::nullopt, "expired");
            tracked->done = true;
            _approvals.fail(id, "remote_expired");
            return;
        }
    }
}

namespace {

// The account key a phone's grant sealed to the request's own key; none when it sent none.
std::optional<crypto::SecretBytes> grantKeyOf(const json& answer, const std::vector<uint8_t>& pk,
                                              const crypto::SecretBytes& sk) {
    // The value must be exactly 80 bytes: the sealed box adds 48 to the 32 of the key. A mismatch
    // gives nullopt, and settle() then takes the grant as one without keys.
    const auto text = optText(answer, "key");
    if (!text || pk.empty() || sk.empty())
        return std::nullopt;
    const auto sealed = fromBase64(*text);
    if (!sealed || sealed->size() != crypto_box_SEALBYTES + 32)
        return std::nullopt;
    crypto::SecretBytes key(sealed->size() - crypto_box_SEALBYTES);
    if (crypto_box_seal_open(key.data(), sealed->data(), sealed->size(), pk.data(), sk.data()) != 0)
        return std::nullopt;
    return key;
}

}  // namespace

// Opens the phone's answer and settles the request by it. The first part runs without the lock:
// parse, authenticate, open the keys handed over. From the lock onwards the status, the reply to
// the client and the new grant are put in place in one go, so that other methods taking _mutex do
// not see them half done.
void Relay::settle(Tracked& t, const std::string& envelope, const std::string& authKey,
                   const std::string& apiBase, const std::string& token) {
    const std::string& id = t.request.id;
    const json outer = parseBoundedJson(envelope, kRelayJson).value_or(json());
    std::optional<std::string> inner;
    if (outer.is_object() && optText(outer, "id") == id && optText(outer, "sealed"))
        inner = open(authKey, "answer", id, outer["sealed"].get<std::string>());
    const json answer = inner ? parseBoundedJson(*inner, kRelayJson).value_or(json()) : json();
    if (!answer.is_object()) {
        {
            std::lock_guard lock(_mutex);
            setStatus(t, "failed", kUnauthenticated, "failed");
            t.done = true;
        }
        _approvals.fail(id, "relay_unauthenticated");
        return;
    }
    const std::string kind = answer.value("kind", std::string());
    const uint32_t minutes = answer.value("minutes", 0u);
    // A grant for a while opens the keys it handed over before the client hears the answer, so
    // that what it reads next finds them; closed again unless the grant takes them.
    bool keysOpen = false;
    if (kind == "grant" && minutes > 0 && t.request.clientVerified) {
        if (auto key = grantKeyOf(answer, t.grantPublic, t.grantSecret)) {
            try {
                keysOpen = _account.openForGrant(std::move(*key));
            } catch (const std::exception&) {
                // Not this account's key: the grant still hands over its reply.
            }
        }
    }
    // Done whether or not a key was opened: the secret half has no use after this one answer.
    t.grantSecret.wipe();
    std::lock_guard lock(_mutex);
    // Keys that no grant took are closed again, unless an earlier grant still holds them.
    struct CloseUnlessTaken {
        Relay& relay;
        bool open;
        // The guard is declared after the lock, so it is destroyed first and reads _keys with
        // _mutex still held. The early returns below thus close unused keys as well.
        ~CloseUnlessTaken() {
            if (open && !relay._keys)
                relay._account.closeGrant();
        }
    } unused{*this, keysOpen};
    t.done = true;
    // An answer that arrives too late is dropped, whatever it says.
    if (t.expiresAtMs <= nowMs()) {
        setStatus(t, "expired", std::nullopt, "expired");
        return;
    }
    if (kind == "deny") {
        setStatus(t, "denied", std::nullopt, "denied");
        _approvals.resolve(id, false);
        return;
    }
    const auto reply = answer.find("reply");
    if ((kind != "allow" && kind != "grant") || reply == answer.end() || !reply->is_object()) {
        setStatus(t, "failed", "the phone's answer holds no reply", "failed");
        _approvals.fail(id, "remote_failed: the phone's answer holds no reply");
        return;
    }
    _approvals.answer(id, ordered(*reply));
    if (kind == "allow") {
        setStatus(t, "answered", std::nullopt, "answered");
        return;
    }
    setStatus(t, "granted", std::to_string(minutes), "granted:" + std::to_string(minutes));
    if (minutes > 0) {
        // The account already holds the new keys at this point, so keysOpen keeps endGrantLocked()
        // from closing them along with the old grant.
        if (_grant)
            endGrantLocked("merged", keysOpen);
        // Fifteen minutes end 900,000 ms from now. The cast keeps the product in 64 bits; in 32
        // unsigned bits it would wrap from 71,583 minutes on.
        _grant = Grant{id,      t.request.client,   nowMs() + int64_t(minutes) * 60'000,
                       minutes, {t.request.target}, t.logSeq,
                       t.scope, reply->dump()};
        if (auto* row = rowLocked(t.logSeq)) {
            row->items = _grant->items;
            saveRowLocked(t.logSeq);
        }
        saveGrantLocked();
        // A thread started after stopAll() swapped _threads would not be joined by it; so when
        // stopping, the keys are not taken and the guard closes them.
        if (keysOpen && !_stopping) {
            _keys = GrantKeys{id, t.peer, apiBase, token};
            unused.open = false;
            _threads.emplace_back(&Relay::watchGrant, this, id);
        }
    }
}

// Answers a request with the reply stored in the running grant, after stands() confirmed it with
// the relay. The scope digest must match, as the stored reply fits only the request it was given
// for. False means that nothing was answered and the phone has to be asked.
bool Relay::serveFromGrant(Tracked& t, const std::function<bool(const std::string&)>& stands) {
    std::string grantId;
    {
        std::lock_guard lock(_mutex);
        if (!_grant || _grant->scope != t.scope || _grant->untilMs <= nowMs())
            return false;
        grantId = _grant->requestId;
    }
    bool standing = false;
    try {
        standing = stands(grantId);
    } catch (const std::exception&) {
        return false;  // the relay cannot say: the phone is asked the ordinary way
    }
    std::lock_guard lock(_mutex);
    // The poll ran without the lock, so the grant is identified and timed once more.
    if (!_grant || _grant->requestId != grantId)
        return false;
    if (!standing) {
        revokeGrantLocked();
        return false;
    }
    if (_grant->untilMs <= nowMs()) {
        endGrantLocked("expired");
        return false;
    }
    auto& items = _grant->items;
    if (std::find(items.begin(), items.end(), t.request.target) == items.end())
        items.push_back(t.request.target);
    if (auto* row = rowLocked(_grant->logSeq)) {
        row->items = items;
        saveRowLocked(_grant->logSeq);
    }
    saveGrantLocked();
    t.done = true;
    t.status = {"granted", std::to_string(_grant->minutes)};
    _approvals.answer(
        t.request.id,
        parseBoundedJson<ordered>(_grant->reply, kRelayJson).value_or(ordered::object()));
    return true;
}

std::optional<RelayDesktopStatusDto> Relay::desktopStatus(const std::string& id) {
    std::lock_guard lock(_mutex);
    const auto it = _tracked.find(id);
    if (it == _tracked.end() || !it->second->started)
        return std::nullopt;
    return it->second->status;
}

// Only a failure is recorded; the answer and flag parameters are ignored. Setting started makes
// desktopStatus() report it and desktopStart() ignore the id, and the notification ends an
// exchange already waiting.
void Relay::putAnswer(const std::string& id, const std::optional<std::string>&, bool,
                      const std::optional<std::string>& error) {
    const std::string text = error.value_or("the desktop could not ask the phone");
    {
        std::lock_guard lock(_mutex);
        const auto it = _tracked.find(id);
        if (it == _tracked.end() || it->second->done)
            return;
        it->second->started = true;
        it->second->done = true;
        setStatus(*it->second, "failed", text, "failed");
        _wake.notify_all();
    }
    // As a failed exchange: the client keeps waiting for an unlock here.
}

std::optional<RelayGrantDto> Relay::activeGrant() {
    std::lock_guard lock(_mutex);
    // Called for its effect: it ends a grant whose keys no longer stand. A grant without keys is
    // not covered by it, hence the separate time check.
    keysStandLocked();
    if (_grant && _grant->untilMs <= nowMs())
        endGrantLocked("expired");
    if (!_grant)
        return std::nullopt;
    // Rounds up, so a running grant does not show 0: with 1 ms left this gives 1, with 59,001 ms
    // it gives 60.
    const auto left = (_grant->untilMs - nowMs() + 999) / 1000;
    return RelayGrantDto{_grant->client, static_cast<uint32_t>(left), false};
}

// The one place where a grant ends: keys first, then the log row, then the stored copy. keepKeys
// leaves the account's keys open for a caller that has just opened new ones, yet _keys is reset
// either way, which also stops the old watcher.
void Relay::endGrantLocked(std::string reason, bool keepKeys) {
    if (_keys) {
        if (!keepKeys)
            _account.closeGrant();
        _keys.reset();
        _wake.notify_all();
    }
    if (!_grant)
        return;
    if (auto* row = rowLocked(_grant->logSeq)) {
        row->items = _grant->items;
        row->endReason = std::move(reason);
        saveRowLocked(_grant->logSeq);
    }
    sodium_memzero(_grant->reply.data(), _grant->reply.size());
    _grant.reset();
    // With _grant empty this deletes the stored row, so a restart does not bring the grant back.
    saveGrantLocked();
}

void Relay::revokeGrantLocked() {
    if (_grant) {
        // Changed in memory only; endGrantLocked() saves the row.
        if (auto* row = rowLocked(_grant->logSeq))
            row->outcome = "revoked";
    }
    endGrantLocked("revoked");
}

bool Relay::endGrantHere() {
    std::lock_guard lock(_mutex);
    const bool had = _grant.has_value();
    endGrantLocked("ended_here");
    return had;
}

std::vector<RelayLogDto> Relay::history() {
    // The log names items: only for someone who can open the vault.
    const auto key = storeKeyOf(authKey());
    std::lock_guard lock(_mutex);
    return _account.store().write([&](store::Database& db) {
        db.exec(kTables);
        std::vector<RelayLogDto> out;
        auto q = db.query("SELECT seq, sealed FROM relay_log ORDER BY seq DESC");
        // Read from the store, not from _rows, so rows of earlier runs appear too. Those sealed
        // under another key are left out.
        while (q.step()) {
            if (auto row =
                    openRecord<RelayLogDto>(key, rowBinding(std::to_string(q.int64(0))), q.blob(1)))
                out.push_back(std::move(*row));
        }
        return out;
    });
}

// --- phone role

std::string Relay::answer(const RelayRequestDto& request, const std::string& kind,
                          uint32_t minutes) {
    // The order matters for the log: the vault is read, the reply sealed, and only then is the row
    // written, so a failure on the way logs no answer. A denial skips the vault altogether.
    const std::string auth = authKey();
    ordered inner = {{"kind", kind}, {"minutes", minutes}, {"expires_at", request.expiresAt}};
    if (kind != "deny") {
        const auto access = _access();
        if (!access)
            throw CoreError::internal("this build of the core cannot open items");
        vault_access::Caller caller;
        // Both conditions are needed to count as the terminal; a request that fails either is run
        // as an AI caller under the name it gave.
        caller.kind = request.clientVerified && request.client == "tessaro"
                          ? vault_access::CallerKind::terminal
                          : vault_access::CallerKind::ai;
        if (caller.kind == vault_access::CallerKind::ai)
            caller.client = request.client;
        auto outcome = vault_access::callVault(*access, caller, kindOf(request));
        if (!outcome.succeeded())
            throw CoreError::invalidInput("the request cannot be answered: " + outcome.error);
        inner["reply"] = std::move(*outcome.data);
    }
    // A grant for a while to the tool at a terminal hands over the account key, sealed to the
    // key the desktop made for this request: only that desktop, and only now, can open it.
    const auto grantKey = fromBase64(request.extra);
    if (kind == "grant" && minutes > 0 && request.clientVerified && grantKey &&
        grantKey->size() == crypto_box_PUBLICKEYBYTES) {
        const std::string sealed = _account.withSession([&](const Session& s) {
            const auto& key = s.accountKey();
            std::vector<uint8_t> out(crypto_box_SEALBYTES + key.size());
            crypto_box_seal(out.data(), key.data(), key.size(), grantKey->data());
            return toBase64(out.data(), out.size());
        });
        inner["key"] = sealed;
    }
    std::string plain = inner.dump();
    const ordered outer = {
        {"v", 2}, {"id", request.id}, {"sealed", seal(auth, "answer", request.id, plain)}};
    sodium_memzero(plain.data(), plain.size());
    logPhone(request, kind == "grant"  ? "granted:" + std::to_string(minutes)
                      : kind == "deny" ? "denied"
                                       : "answered");
    return outer.dump();
}

void Relay::logPhone(const RelayRequestDto& request, std::string outcome) {
    auto row = logRow(nowMs(), request, std::move(outcome));
    row.device = "phone";
    row.delivered = true;
    std::lock_guard lock(_mutex);
    addRowLocked(std::move(row));
}

std::string Relay::answerAllow(const RelayRequestDto& request) {
    return answer(request, "allow", 0);
}

std::string Relay::answerDeny(const RelayRequestDto& request) {
    return answer(request, "deny", 0);
}

std::string Relay::answerGrant(const RelayRequestDto& request, uint32_t minutes) {
    return answer(request, "grant", minutes);
}

RelayPreviewDto Relay::preview(const std::string& target, const std::optional<std::string>& field) {
    _account.withSession([](const Session&) {});
    RelayPreviewDto out{target, target, field.value_or(""), false};
    const auto access = _access();
    if (!access)
        return out;
    // A reference names the item and the field: op://<item>/<field>.
    std::string selector = target;
    std::optional<std::string> wanted = field;
    if (selector.starts_with("op://")) {
        const auto rest = selector.substr(5);
        const auto slash = rest.find('/');
        selector = rest.substr(0, slash);
        if (slash != std::string::npos)
            wanted = rest.substr(slash + 1);
    }
    try {
        const auto item =
            access->get(vault_access::Caller{}, ipc::kinds::CliGet{selector, wanted, false});
        out.resolvedTarget = item.id;
        out.itemTitle = item.title;
        out.resolvedField = item.selected_field.value_or(wanted.value_or(""));
        out.revealsValue = item.ai_readable && !item.ai_use_only;
    } catch (const std::exception&) {
        // Not an item (a search, a list): the target itself is what is shown.
    }
    return out;
}

RelayRequestDto Relay::openRequest(const std::string& authKey, const std::string& id,
                                   const std::string& sealed) {
    const auto text = open(authKey, "request", id, sealed);
    // The id inside the sealed text is compared as well as the one bound by open(). Missing
    // members take defaults below: an absent client_verified means an unverified client.
    const json j = text ? parseBoundedJson(*text, kRelayJson).value_or(json()) : json();
    if (!j.is_object() || optText(j, "id") != id)
        throw CoreError::invalidInput(
            "relay_unauthenticated: the request was not sealed by one of your devices");
    RelayRequestDto r;
    r.id = id;
    r.client = j.value("client", std::string());
    r.clientVerified = j.value("client_verified", false);
    r.itemRef = optText(j, "item_ref");
    r.action = j.value("action", std::string());
    r.target = j.value("target", std::string());
    r.field = optText(j, "field");
    r.scope = optText(j, "scope");
    r.expiresAt = j.value("expires_at", int64_t{0});
    r.extra = optText(j, "grant_key").value_or("");
    return r;
}

void Relay::stopAll() {
    std::vector<std::thread> threads;
    {
        // Swapped out under the lock and joined without it, because the threads need _mutex to see
        // _stopping and return. A request already on the network is finished first, so this can
        // block for a while.
        std::lock_guard lock(_mutex);
        _stopping = true;
        threads.swap(_threads);
    }
    _wake.notify_all();
    for (auto& t : threads) {
        if (t.joinable())
            t.join();
    }
    std::lock_guard lock(_mutex);
    // Cleared so that the relay can take requests again after a stop.
    _stopping = false;
}

}  // namespace core::relay
