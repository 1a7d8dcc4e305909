/*
 * Answers one request frame from a socket client. `handle` parses it, passes browser requests to
 * the hub, checks the token and tells terminal from AI callers by the request's id. `dispatch`
 * then answers what needs no vault, hands over to `whileLocked` when the vault is locked, and
 * otherwise asks the user where needed before the vault is called. `needOf` sorts requests by what
 * they need, which decides on confirming, queueing and the mutation flag. Failures travel as texts
 * in an Outcome, and `finish` wraps either result in a reply.
 */
#include "vault_core/native/request_dispatcher.h"

#include <sodium.h>

#include <cmath>

#include "socket_protocol/frame.h"
#include "socket_protocol/reply_writer.h"
#include "vault_core/crypto/secret_bytes.h"
#include "vault_core/generator/password_generator.h"
#include "vault_core/native/confirm_text.h"
#include "vault_core/native/reply_codes.h"
#include "vault_core/native/url_opener.h"
#include "vault_core/native/write_bounds.h"
#include "vault_core/vault_access/site_match.h"

namespace core::native {

using vault_access::Caller;
using vault_access::CallerKind;
using vault_access::callVault;
using vault_access::errorTextOf;
using vault_access::FillTarget;
using vault_access::Outcome;
using vault_access::parseWebOrigin;
using vault_access::RemoteApprovalRequest;
using vault_access::SiteMatcher;
using vault_access::VaultAccess;
using vault_access::WebOrigin;

namespace {

using namespace ipc::kinds;
using ordered = nlohmann::ordered_json;

// What a request needs of the vault.
enum class Need { nothing, read, secretRead, write };

// Chosen at compile time from the request's type; only `ProjectGet` also looks at a field. The
// result drives the confirmation, the handling while locked and the mutation flag, so moving a
// type to another branch changes all three.
Need needOf(const ipc::NativeRequestKind& kind) {
    return std::visit(
        [](const auto& k) {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, GetStatus> || std::is_same_v<K, CliGenerate> ||
                          std::is_same_v<K, CliRemotePoll>) {
                return Need::nothing;
            } else if constexpr (std::is_same_v<K, CliGet> || std::is_same_v<K, CliResolveRef> ||
                                 std::is_same_v<K, AiFillLogin>) {
                return Need::secretRead;
            } else if constexpr (std::is_same_v<K, ProjectGet>) {
                // Names only (what `run` checks first) reveal no secret.
                return k.with_values ? Need::secretRead : Need::read;
            } else if constexpr (std::is_same_v<K, CliList> || std::is_same_v<K, CliSearch> ||
                                 std::is_same_v<K, ProjectList> ||
                                 std::is_same_v<K, ProjectGrant>) {
                return Need::read;
            } else {
                // A type not named above counts as a write, so a newly added one is confirmed at a
                // terminal until it is sorted elsewhere.
                return Need::write;
            }
        },
        kind);
}

// Only these three reads carry the flag. `confirmIfNeeded` uses it to choose how long the dialog
// may wait.
bool forRun(const ipc::NativeRequestKind& kind) {
    if (const auto* get = std::get_if<CliGet>(&kind))
        return get->for_run;
    if (const auto* ref = std::get_if<CliResolveRef>(&kind))
        return ref->for_run;
    if (const auto* project = std::get_if<ProjectGet>(&kind))
        return project->for_run;
    return false;
}

template <class R>
Outcome record(const R& reply) {
    return Outcome::ok(ipc::to_json(reply));
}

// The largest reply the clients join from continued frames.
constexpr size_t kMaxReply = ipc::frame::kMaxJoinedReply;

std::string finish(const std::optional<std::string>& id, Outcome outcome) {
    // An outcome holds text that is already JSON, a JSON value, or an error, tried in that order.
    std::string body = outcome.text   ? ipc::serialize_ok_envelope(id, std::move(*outcome.text))
                       : outcome.data ? okEnvelope(id, *outcome.data)
                                      : errorEnvelope(id, outcome.error);
    // Measured on the finished envelope, since that is what gets sent. An oversized reply becomes
    // a short error, so the client gets an answer it can read.
    if (body.size() > kMaxReply) {
        body = errorEnvelope(id, "internal error: the reply is " + std::to_string(body.size()) +
                                     " bytes, more than the socket carries; narrow the request");
    }
    return body;
}

}  // namespace

bool isWrite(const ipc::NativeRequestKind& kind) {
    return needOf(kind) == Need::write;
}

// Changes and removals of existing items wait for the unlock instead, so the
// user never finds an item changed or gone by a write they did not see.
bool queueableWhileLocked(const ipc::NativeRequestKind& kind) {
    return std::holds_alternative<CliCreate>(kind) || std::holds_alternative<ProjectSetVar>(kind) ||
           std::holds_alternative<ProjectSetEnv>(kind) ||
           std::holds_alternative<ProjectLink>(kind) ||
           std::holds_alternative<ProjectCapture>(kind);
}

// Writes the request out again from its parsed form, without the token. The inbox stores this text
// and the remote approval key contains it, so equal requests from one peer must give equal text.
std::string requestText(const ipc::ParsedRequest& request) {
    ipc::NativeRequest out{request.id};
    out.client = request.client;
    out.project = request.project;
    out.kind = &request.kind;
    return ipc::NativeRequest::serialize(out);
}

std::string writeTitle(const ipc::NativeRequestKind& kind) {
    return std::visit(
        [](const auto& k) -> std::string {
            // Takes the first of these members that the type has, so a request with both a key and
            // a name gives its key. A type with none of them gives an empty title.
            if constexpr (requires { k.title; }) {
                return k.title;
            } else if constexpr (requires { k.key; }) {
                return k.key;
            } else if constexpr (requires { k.name; }) {
                return k.name;
            } else if constexpr (requires { k.selector; }) {
                return k.selector;
            } else {
                return std::string();
            }
        },
        kind);
}

bool RequestDispatcher::tokenMatches(const nlohmann::json& request) const {
    const auto it = request.find("token");
    // Copied once, so the emptiness test and the comparison use the same token even if `setToken`
    // runs in between.
    const std::string expected = _state.token();
    // While no token has been set, every request that needs one is refused, even one that sends an
    // empty token.
    if (it == request.end() || !it->is_string() || expected.empty())
        return false;
    // Compare fixed-size digests in constant time, so neither the content nor
    // the length of the token leaks through timing.
    const auto digest = [](const std::string& s) {
        std::array<uint8_t, crypto_generichash_BYTES> out{};
        crypto_generichash(out.data(), out.size(), reinterpret_cast<const unsigned char*>(s.data()),
                           s.size(), nullptr, 0);
        return out;
    };
    const auto given = it->get_ref<const std::string&>();
    return crypto::constantTimeEqual(digest(given), digest(expected));
}

FrameReply RequestDispatcher::handle(PeerConnection& connection, std::string_view body) {
    // Parsing without exceptions: malformed text gives a discarded value, which the next test
    // turns into an error reply.
    const auto doc = nlohmann::json::parse(body, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return {errorEnvelope(std::nullopt, "invalid request: a frame must hold one JSON object"),
                {}};
    }
    // Read before anything else can fail, so later errors still carry the client's id. An id that
    // is not a string is left out of those replies.
    std::optional<std::string> id;
    if (const auto it = doc.find("id"); it != doc.end() && it->is_string())
        id = it->get<std::string>();
    const auto typeIt = doc.find("type");
    const std::string type =
        typeIt != doc.end() && typeIt->is_string() ? typeIt->get<std::string>() : "";

    // The browser vocabulary needs no token: the bridges have none to send.
    if (type.starts_with("browser_")) {
        FrameReply reply =
            _state.browsers.handle(connection, doc, id, _state.unlocked(), _state.vaultAccess());
        // The bridges drop anything larger, and the extension would wait forever.
        if (reply.body.size() > ipc::frame::kMaxBridgeBody) {
            reply.body = errorEnvelope(id,
                                       "internal error: the answer is too large for the browser; "
                                       "open the item in Tessaro instead");
        }
        return reply;
    }
    // Checked before the request is read in full, so a client without the token learns nothing
    // about which requests are valid.
    if (!tokenMatches(doc))
        return {errorEnvelope(id, codes::kUnauthorized), {}};

    ipc::ParsedRequest request;
    try {
        request = ipc::read_native_request(doc);
    } catch (const ipc::RequestParseError& e) {
        return {errorEnvelope(id, e.what()), {}};
    }
    Caller caller;
    // The id names the kind of client, and the kind decides which rules apply: a terminal is asked
    // in the window, an AI client is held to its own limits. With another id only `GetStatus`
    // passes, and `dispatch` answers that before it looks at `caller`.
    if (request.id == "cli") {
        caller.kind = CallerKind::terminal;
    } else if (request.id == "mcp") {
        caller.kind = CallerKind::ai;
        caller.client = request.client;
        caller.project = request.project;
    } else if (!std::holds_alternative<GetStatus>(request.kind)) {
        // Anything else is a browser bridge relaying its extension's messages.
        return {errorEnvelope(id, codes::kBrowserOnly), {}};
    }
    return {finish(id, dispatch(connection, request, caller)), {}};
}

Outcome RequestDispatcher::dispatch(PeerConnection& connection, const ipc::ParsedRequest& request,
                                    const Caller& caller) {
    const auto& kind = request.kind;
    // These three need nothing from the vault, so they come before the lock check and work while
    // it is locked.
    if (std::holds_alternative<GetStatus>(kind))
        return record(ipc::StatusReply{true, _state.unlocked(), 1});
    if (const auto* generate = std::get_if<CliGenerate>(&kind))
        return this->generate(*generate);
    if (const auto* poll = std::get_if<CliRemotePoll>(&kind))
        return remotePoll(*poll);

    // Comes before the lock check, so an oversized write is neither queued in the inbox nor shown
    // in a dialog.
    if (const auto oversized = oversizedWrite(kind))
        return Outcome::fail(*oversized);
    if (!_state.unlocked())
        return whileLocked(connection, request, caller);
    // This copy keeps the object alive while the user is being asked, even if `setVaultAccess`
    // replaces it meanwhile.
    const auto access = _state.vaultAccess();
    if (!access)
        return Outcome::fail(codes::kNoItems);
    // May wait for the user, so it comes after the checks that can refuse at once.
    if (const auto refusal = confirmIfNeeded(connection, kind, caller))
        return Outcome::fail(*refusal);

    Outcome outcome = std::holds_alternative<AiFillLogin>(kind)
                          ? fillLogin(*access, caller, std::get<AiFillLogin>(kind))
                          : callVault(*access, caller, kind);
    // Set only after success: a refused or failed write leaves nothing new for the desktop to
    // load.
    if (outcome.succeeded() && isWrite(kind))
        _state.externalMutation = true;
    return outcome;
}

// Gives nothing when the request may go on, and otherwise the error text for the client.
std::optional<std::string> RequestDispatcher::confirmIfNeeded(PeerConnection& connection,
                                                              const ipc::NativeRequestKind& kind,
                                                              const Caller& caller) {
    // AI callers are held to what the user opened to AI, by the item layer;
    // a person at a terminal is asked in the desktop window instead.
    if (caller.kind != CallerKind::terminal)
        return std::nullopt;
    const Need need = needOf(kind);
    // Lists and searches pass without a dialog; only writes and reads that reveal a secret are
    // asked about.
    if (need != Need::write && need != Need::secretRead)
        return std::nullopt;

    const auto& o = _state.options;
    std::optional<std::string> terminal;
    int64_t ttl = o.confirmTtlMs;
    // For a write `terminal` stays empty, so a read grant never skips a write's dialog and an
    // allowed write never opens a grant. Without a terminal key each secret read is asked about
    // anew.
    if (need == Need::secretRead) {
        terminal = connection.peer().terminalKey();
        if (terminal && _state.grants.active(*terminal))
            return std::nullopt;
        if (forRun(kind))
            ttl = o.runReadConfirmTtlMs;
    }
    // A client that gave up (time-out, Ctrl-C) ends its request, and the window's dialog with it.
    const auto abandoned = [&connection] { return connection.peerGone(); };
    switch (_state.confirms.ask(confirmOp(kind), confirmDetail(kind), ttl, abandoned)) {
        case CliConfirmQueue::Answer::allowed:
            // An allowed read lets this terminal read without asking until the grant ends.
            if (terminal)
                _state.grants.grant(*terminal, o.readGrantMs);
            return std::nullopt;
        case CliConfirmQueue::Answer::denied:
            return codes::kDenied;
        case CliConfirmQueue::Answer::expired:
            return codes::kExpired;
        case CliConfirmQueue::Answer::busy:
            return codes::kBusy;
        // The question was withdrawn and not refused, so the client hears that the vault is
        // locked.
        case CliConfirmQueue::Answer::cancelled:
            return codes::kVaultLocked;
    }
    // Reached only by a value that no case handles, and that counts as a refusal.
    return codes::kDenied;
}

// Handles what arrives while the vault is locked. A queueable AI write goes to the inbox, other
// writes fail at once, and a read may be answered under a phone grant or sent to the phone for
// approval. Requests that must wait for the unlock are recorded in `lockedWaits`, with the remote
// id when there is one.
Outcome RequestDispatcher::whileLocked(PeerConnection& connection,
                                       const ipc::ParsedRequest& request, const Caller& caller) {
    const auto& kind = request.kind;
    const Need need = needOf(kind);
    // What the client waits for, should it wake the desktop: the desktop names the client and
    // the request from here, never from the wake link's text.
    WaitingRequest waiting{caller.kind == CallerKind::ai ? caller.client.value_or("AI") : "tessaro",
                           confirmAction(kind), caller.kind == CallerKind::ai, _state.clock.nowMs(),
                           std::nullopt};
    if (need == Need::write) {
        // A person at a terminal can unlock and run the command again, so only AI writes are
        // queued, and of those only the kinds in `queueableWhileLocked`.
        if (caller.kind != CallerKind::ai || !queueableWhileLocked(kind)) {
            _state.lockedWaits.record(std::move(waiting));
            return Outcome::fail(codes::kVaultLocked);
        }
        try {
            // The inbox files entries under the account's fingerprint; without one there is no
            // place to queue, and the client gets the plain locked answer.
            const auto fingerprint = _state.account.accountFingerprint();
            if (!fingerprint)
                return Outcome::fail(codes::kVaultLocked);
            // Holds the time and the whole request text, which is what applying the write later
            // needs.
            const ordered payload = {{"at", _state.clock.nowMs()},
                                     {"request", requestText(request)}};
            // A queued write is answered through the error channel, with the id in the text,
            // because it has not been carried out yet.
            if (const auto qid = _state.inbox.enqueue(*fingerprint, payload.dump()))
                return Outcome::fail(
                    ipc::reply_error_text({.code = ipc::ReplyCode::queued, .id = *qid}));
        } catch (const std::exception& e) {
            return Outcome::fail(errorTextOf(e));
        }
        // No inbox key for this account yet (first unlock after a rotation), or full.
        return Outcome::fail(codes::kVaultLocked);
    }
    // A read may be sent on to the user's phone when a relay is set up.
    const auto& peer = connection.peer();
    // Names the terminal when its key is known, so separate commands from one shell share it:
    // "1000/1000:50:50@900". Without a key the pid stands in, as in "1000/77", and each new
    // process counts as another peer.
    const std::string peerKey =
        std::to_string(peer.uid) + "/" + peer.terminalKey().value_or(std::to_string(peer.pid));
    // Peer and request together: the same read repeated from one terminal gives the same key, and
    // a different read needs its own approval.
    const std::string key = peerKey + "/" + requestText(request);
    RemoteApprovalRequest remote;
    remote.detail = confirmDetail(kind);
    remote.client = caller.client;
    remote.request = requestText(request);
    remote.ai = caller.kind == CallerKind::ai;
    remote.peer = peerKey;
    // The phone let this peer read for a while: it reads as the phone allowed, without asking.
    if (_state.remote.coveredByGrant(remote)) {
        // Without an access object the grant cannot be used, and the request goes on to ask the
        // phone.
        if (const auto access = _state.vaultAccess())
            return callVault(*access, caller, kind);
    }
    if (auto pending = _state.remote.open(key, std::move(remote))) {
        // The text must be built before the next statement moves the id out of `pending`.
        std::string text = ipc::reply_error_text(
            {.code = ipc::ReplyCode::remote_pending, .id = pending->id, .again = pending->again});
        waiting.remoteId = std::move(pending->id);
        _state.lockedWaits.record(std::move(waiting));
        return Outcome::fail(std::move(text));
    }
    // No approval could be opened, so the wait is recorded without a remote id and only the
    // desktop can help.
    _state.lockedWaits.record(std::move(waiting));
    return Outcome::fail(codes::kVaultLocked);
}

Outcome RequestDispatcher::generate(const CliGenerate& request) {
    generator::PasswordGeneratorOptions options;
    // Left out, the length is 20, all four character classes are on and ambiguous characters are
    // allowed.
    options.length = request.length.value_or(20);
    if (options.length < generator::kMinPasswordLength ||
        options.length > generator::kMaxPasswordLength) {
        return Outcome::fail("invalid length " + std::to_string(options.length) +
                             ": choose 1 to 256");
    }
    options.lower = request.lowercase.value_or(true);
    options.upper = request.uppercase.value_or(true);
    options.digits = request.digits.value_or(true);
    options.symbols = request.symbols.value_or(true);
    options.avoidAmbiguous = request.exclude_ambiguous.value_or(false);
    // With each class off there would be no character to choose from.
    if (!options.lower && !options.upper && !options.digits && !options.symbols)
        return Outcome::fail("invalid options: leave at least one character class on");
    try {
        auto generated = generator::generatePassword(options);
        // Each wipe follows the step that has used the value: the reply is built before the first,
        // the outcome before the second. Only the outcome then carries the password on to the
        // client.
        ipc::CliGenerateReply reply{generated.value, generated.estimate};
        sodium_memzero(generated.value.data(), generated.value.size());
        auto out = record(reply);
        sodium_memzero(reply.password.data(), reply.password.size());
        return out;
    } catch (const std::exception& e) {
        return Outcome::fail(errorTextOf(e));
    }
}

Outcome RequestDispatcher::remotePoll(const CliRemotePoll& request) {
    auto answer = _state.remote.poll(request.wake_id);
    // The answer is either an error code or the JSON reply, so past this test the JSON is certain
    // to be there.
    if (auto* code = std::get_if<std::string>(&answer))
        return Outcome::fail(std::move(*code));
    return Outcome::ok(std::move(std::get<ordered>(answer)));
}

// Opens the item's page in the browser and queues a fill for it. The reply names the item and the
// address but never holds the password, which is left to the browser side.
Outcome RequestDispatcher::fillLogin(VaultAccess& access, const Caller& caller,
                                     const AiFillLogin& request) {
    FillTarget target;
    try {
        target = access.fillTarget(caller, request);
    } catch (const std::exception& e) {
        return Outcome::fail(errorTextOf(e));
    }
    // The page must be one of the item's own sites: a fill never carries a
    // login to an address the caller picked elsewhere.
    std::optional<WebOrigin> origin;
    std::string url;
    if (request.url) {
        origin = parseWebOrigin(*request.url);
        if (!origin)
            return Outcome::fail("invalid input: url must be an http or https address");
        const SiteMatcher page(*origin);
        // One matching site is enough. An item without any addresses matches nothing, so a given
        // url is then refused.
        bool ours = false;
        for (const auto& u : target.urls)
            ours = ours || page.matches(u);
        if (!ours) {
            return Outcome::fail("url_mismatch: " + *request.url +
                                 " is not one of the item's sites; leave url out to use the item's "
                                 "own address");
        }
        // The page opens at the full address the caller gave, while the fill is tied to its origin
        // only.
        url = *request.url;
    } else {
        for (const auto& u : target.urls) {
            if ((origin = parseWebOrigin(u, true))) {
                url = u.find("://") == std::string::npos ? "https://" + u : u;
                break;
            }
        }
        if (!origin)
            return Outcome::fail("no_url: the item has no web address to open; pass url");
    }
    // Taken before the page opens, so the note tells whether an extension was connected
    // beforehand.
    const bool browserConnected = _state.browsers.announcedCount() > 0;
    // Queued before the page opens, so the fill is already waiting when the page loads. If the
    // opener cannot start, the fill is withdrawn again and does not linger for a later visit to
    // that site.
    const uint64_t fill = _state.browsers.enqueueFill(target.itemId, *origin, "all");
    if (!openUrl(_state.options.openUrlCommand, url)) {
        _state.browsers.cancelFill(fill);
        return Outcome::fail("internal error: could not start " +
                             _state.options.openUrlCommand.front() + " to open the page");
    }
    // Without a connected extension the request still succeeds, since the page does open, and the
    // note tells the user to copy the password by hand.
    const std::string note =
        browserConnected ? "" : "(浏览器扩展还没有连上 Tessaro:页面打开后请手动复制密码)";
    return record(ipc::FillLoginReply{target.itemId, target.title, url, true, note});
}

}  // namespace core::native
