#include "vault_core/native/native_service.h"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "vault_core/crypto/random.h"
#include "vault_core/native/reply_codes.h"
#include "vault_core/vault_access/site_match.h"

namespace core::native {
namespace {

std::string freshToken() {
    const auto bytes = crypto::randomBytes(32);
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

// The second line of a report row for an applied write.
std::string savedSummary(const nlohmann::ordered_json& reply) {
    std::string out = reply.value("action", std::string("saved"));
    if (reply.contains("address") && reply["address"].is_string())
        out += " · " + reply["address"].get<std::string>();
    if (reply.contains("warning") && reply["warning"].is_string() &&
        !reply["warning"].get<std::string>().empty()) {
        out += " · " + reply["warning"].get<std::string>();
    }
    return out;
}

// The id a create from the inbox entry `entryId` gives its item: the same
// every time the entry is applied, shaped like the ids of other items.
std::string newItemIdFor(const std::string& entryId) {
    std::array<uint8_t, 16> b{};
    const std::string input = "tessaro ai inbox item\n" + entryId;
    crypto_generichash(b.data(), b.size(), reinterpret_cast<const unsigned char*>(input.data()),
                       input.size(), nullptr, 0);
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < b.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out.push_back('-');
        out.push_back(hex[b[i] >> 4]);
        out.push_back(hex[b[i] & 0x0F]);
    }
    return out;
}

}  // namespace

NativeService::NativeService(Account& account, NativeOptions options)
    : _state(account, std::move(options)),
      _dispatcher(_state),
      _listener(
          SocketListener::Settings{
              _state.options.maxConnections, _state.options.maxConnectionsPerPeer,
              _state.options.frameReadTimeout, _state.options.firstFrameTimeout,
              _state.options.maxQueuedPushBytes},
          [this](PeerConnection& c, std::string_view body) { return _dispatcher.handle(c, body); },
          [this](PeerConnection& c) { _state.browsers.connectionClosed(c); }) {}

NativeService::~NativeService() {
    stopNativeSocket();
}

void NativeService::startNativeSocket() {
    std::lock_guard lock(_startMutex);
    if (_listener.running())
        return;
    ipc_path::IpcPaths paths;
    if (_state.options.paths) {
        paths = *_state.options.paths;
    } else {
        try {
            paths = ipc_path::resolve(ipc_path::instance_from_env());
        } catch (const ipc_path::IpcPathError& e) {
            throw CoreError::io(e.what());
        }
    }
    const std::string token = freshToken();
    _state.setToken(token);
    if (_state.pushedUnlocked)
        _state.confirms.accept();
    _listener.start(paths, token);
    _paths = paths;
}

void NativeService::stopNativeSocket() {
    std::lock_guard lock(_startMutex);
    _state.confirms.cancelAll();
    _listener.stop();
}

std::optional<ipc_path::IpcPaths> NativeService::paths() const {
    std::lock_guard lock(_startMutex);
    return _paths;
}

std::optional<CliConfirmRequest> NativeService::pollPendingCliConfirm() {
    return _state.confirms.poll();
}

void NativeService::resolveCliConfirm(uint64_t id, bool allow) {
    _state.confirms.resolve(id, allow);
}

void NativeService::pushLockState(bool unlocked) {
    _state.pushedUnlocked = unlocked;
    if (unlocked) {
        _state.confirms.accept();
        // Approvals sent to the phone are moot: the clients see the unlock
        // and send their requests again.
        _state.remote.grantAllPending();
        applyInbox();
    } else {
        // Nobody can answer a dialog on the lock screen, and a grant does
        // not outlive the unlock it was given in.
        _state.confirms.cancelAll();
        _state.grants.clear();
        _state.browsers.clearFills();
    }
    _state.browsers.pushLockState(_state.unlocked());
}

bool NativeService::takeExternalMutation() {
    return _state.externalMutation.exchange(false);
}

std::vector<AiInboxEntry> NativeService::takeAiInboxReport() {
    applyInbox();
    std::lock_guard lock(_inboxMutex);
    std::vector<AiInboxEntry> out;
    out.swap(_report);
    return out;
}

void NativeService::applyInbox() {
    std::lock_guard lock(_inboxMutex);
    if (!_state.unlocked())
        return;
    std::optional<std::string> fingerprint;
    std::optional<crypto::SecretBytes> secret;
    try {
        fingerprint = _state.account.accountFingerprint();
        if (!fingerprint)
            return;
        secret = _state.account.withSession(
            [&](const Session& s) { return _state.inbox.secretKey(s, *fingerprint); });
    } catch (const CoreError&) {
        return;  // locked again meanwhile, or the store is unreadable: next unlock
    }
    const auto access = _state.vaultAccess();
    if (access) {
        struct Row {
            AiInbox::Stored entry;
            int64_t at = 0;
            std::optional<ipc::ParsedRequest> request;
        };
        std::vector<Row> rows;
        for (auto& e : _state.inbox.stored(secret ? &*secret : nullptr)) {
            Row row{std::move(e)};
            if (row.entry.payload) {
                const auto doc = nlohmann::json::parse(*row.entry.payload, nullptr, false);
                if (doc.is_object()) {
                    row.at = doc.value("at", int64_t{0});
                    try {
                        row.request = ipc::parse_native_request(doc.value("request", ""));
                    } catch (const ipc::RequestParseError&) {
                    }
                }
                sodium_memzero(row.entry.payload->data(), row.entry.payload->size());
            }
            rows.push_back(std::move(row));
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.at < b.at; });

        // One entry at a time, each retired only once its write is stored: a
        // crash in between leaves the rest queued and at most this one marked,
        // and applying that one again does not repeat its write.
        for (auto& row : rows) {
            if (!_state.inbox.begin(row.entry.id))
                continue;
            AiInboxEntry entry{row.at ? row.at : _state.clock.nowMs(), "", false, ""};
            if (row.request)
                entry.title = writeTitle(row.request->kind);
            if (!row.request || !isWrite(row.request->kind)) {
                entry.summary =
                    "could not be read (damaged, or queued under an earlier key); "
                    "ask the AI assistant to send it again";
            } else if (!queueableWhileLocked(row.request->kind)) {
                // The socket never queues these; a file that holds one was not put there by it.
                entry.summary = std::string(ipc::kind_type(row.request->kind)) +
                                " cannot wait for the unlock; ask the AI assistant to send it "
                                "again while the vault is unlocked";
            } else {
                vault_access::Caller caller{vault_access::CallerKind::ai, row.request->client,
                                            row.request->project, true, newItemIdFor(row.entry.id)};
                const vault_access::Outcome outcome =
                    vault_access::callVault(*access, caller, row.request->kind);
                if (!outcome.succeeded() && outcome.error == codes::kVaultLocked) {
                    // Locked while applying: the rest waits for the next unlock.
                    _state.inbox.release(row.entry.id);
                    break;
                }
                if (outcome.succeeded()) {
                    entry.saved = true;
                    _state.externalMutation = true;
                    if (const auto t = outcome.data->find("title");
                        t != outcome.data->end() && t->is_string() &&
                        !t->get<std::string>().empty()) {
                        entry.title = t->get<std::string>();
                    }
                    entry.summary = savedSummary(*outcome.data);
                } else {
                    entry.summary = outcome.error;
                }
            }
            _state.inbox.finish(row.entry.id);
            _report.push_back(std::move(entry));
        }
    }
    // After a key rotation the old pair is void: make the new one, so the
    // next locked period can queue again.
    try {
        _state.account.withSession(
            [&](const Session& s) { _state.inbox.ensureKey(s, *fingerprint); });
    } catch (const CoreError&) {
    }
}

std::optional<WaitingRequest> NativeService::waitingRequest(
    const std::optional<std::string>& remoteId) {
    // A wake for a request older than the command line's own wait has nobody left to show.
    constexpr int64_t kMaxAgeMs = 120'000;
    return _state.lockedWaits.find(remoteId, _state.clock.nowMs(), kMaxAgeMs);
}

std::optional<std::string> NativeService::requestActiveTabOrigin(
    const std::optional<std::string>& browser, uint32_t waitMs) {
    // The panel waits on this; never longer than a moment.
    return _state.browsers.requestActiveTabOrigin(
        browser, std::chrono::milliseconds(std::min(waitMs, 5000u)));
}

std::string NativeService::enqueueAutofill(const std::string& itemId, const std::string& origin,
                                           const std::optional<std::string>& field) {
    if (!_state.unlocked())
        throw CoreError::notUnlocked();
    if (itemId.empty())
        throw CoreError::invalidInput("no item to fill");
    const auto tab = vault_access::parseWebOrigin(origin);
    if (!tab)
        throw CoreError::invalidInput("the tab's origin must be an http or https address");
    const std::string which = field.value_or("all");
    if (which != "all" && which != "username" && which != "password")
        throw CoreError::invalidInput("field must be all, username or password");
    return std::to_string(_state.browsers.enqueueFill(itemId, *tab, which));
}

void NativeService::setVaultAccess(std::shared_ptr<vault_access::VaultAccess> access) {
    _state.setVaultAccess(std::move(access));
}

void NativeService::setRemoteApprovalRouter(vault_access::RemoteApprovals::Router router) {
    _state.remote.setRouter(std::move(router));
}

void NativeService::clockChanged() {
    _state.confirms.recheck();
}

}  // namespace core::native
