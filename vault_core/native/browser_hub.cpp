/*
 * Browser extensions talk to the app here over connections that stay open, with requests arriving
 * through handle and pushes going out to the connections that said hello. A fill is queued by
 * enqueueFill, announced to the extensions and fetched once by takeFill; a tab question waits in
 * requestActiveTabOrigin until answerQuery or connectionClosed wakes it. Connections are held as
 * raw pointers, so connectionClosed has to run before one is destroyed. One mutex guards the
 * announced and refused connections, the fills and the queries; it is not recursive, so pushToAll
 * must be called without it.
 */
#include "vault_core/native/browser_hub.h"

#include <algorithm>

#include "base/ascii.h"
#include "socket_protocol/frame.h"
#include "socket_protocol/reply_writer.h"
#include "vault_core/native/reply_codes.h"
#include "vault_core/vault_access/call_vault.h"
#include "vault_core/vault_access/vault_access.h"

namespace core::native {
namespace {

using ordered = nlohmann::ordered_json;

// Bridges drop frames over 1 MiB; a login list never needs that many rows.
constexpr size_t kMaxOffers = 200;
// What the rows of one login list may take, leaving room for the envelope.
constexpr size_t kMaxLoginsBytes = ipc::frame::kMaxBridgeBody - 16 * 1024;

// A member of the wrong type counts as absent, so a malformed request leads to an error reply or
// is ignored instead of throwing.
std::optional<std::string> textMember(const nlohmann::json& request, const char* name) {
    const auto it = request.find(name);
    if (it == request.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

// An absent value is sent as null, so the member is present in the reply either way.
ordered optionalText(const std::optional<std::string>& v) {
    return v ? ordered(*v) : ordered(nullptr);
}

}  // namespace

std::string okEnvelope(const std::optional<std::string>& id, const nlohmann::ordered_json& data) {
    ordered out = ordered::object();
    if (id)
        out["id"] = *id;
    out["ok"] = true;
    out["data"] = data;
    return ipc::compact(out);
}

std::string errorEnvelope(const std::optional<std::string>& id, const std::string& error) {
    return ipc::serialize_error_envelope(id, error);
}

BrowserHub::BrowserHub(NativeClock& clock, int64_t fillTtlMs, size_t maxFills,
                       std::function<bool(const PeerIdentity&)> isBridge)
    : _clock(clock), _fillTtlMs(fillTtlMs), _maxFills(maxFills), _isBridge(std::move(isBridge)) {}

// The check itself runs without the lock, so a slow look at one peer doesn't hold up the other
// connections. Only refusals are remembered; a pass is checked afresh at the next request.
bool BrowserHub::fromBridge(PeerConnection& connection) {
    {
        std::lock_guard lock(_mutex);
        if (_refused.contains(&connection))
            return false;
    }
    // Looked at while the peer is connected, so its pid is still its own; and
    // at every request, as a tracer may take the bridge over at any time. A
    // refusal is final for the connection.
    if (_isBridge(connection.peer()))
        return true;
    std::lock_guard lock(_mutex);
    _refused.insert(&connection);
    return false;
}

std::string browserFamily(std::string name) {
    // The names an extension may give its browser, and the family the desktop asks by.
    static const std::pair<const char*, const char*> aliases[] = {
        {"chromium", "chrome"},     {"chromium-browser", "chrome"}, {"google-chrome", "chrome"},
        {"msedge", "edge"},         {"microsoft-edge", "edge"},     {"brave-browser", "brave"},
        {"firefox-esr", "firefox"},
    };
    // Lower-casing comes first because the aliases are compared exactly: "Google-Chrome" becomes
    // "google-chrome" and then "chrome". A name outside the table is its own family.
    name = base::lowerAscii(name);
    for (const auto& [alias, family] : aliases)
        if (name == alias)
            return family;
    return name;
}

// Requests pass their checks in a fixed order: the bridge check for the types that need it, then
// the lock state, the vault access and the origin. The first that fails decides the error sent
// back. The second part of the reply is work to run after the frame is out, used only by hello.
FrameReply BrowserHub::handle(PeerConnection& connection, const nlohmann::json& request,
                              const std::optional<std::string>& id, bool unlocked,
                              const std::shared_ptr<vault_access::VaultAccess>& access) {
    const std::string type = request.value("type", "");
    if ((type == "browser_hello" || type == "browser_active_tab" || type == "browser_take_fill") &&
        !fromBridge(connection)) {
        return {errorEnvelope(id, codes::kNotABridge), {}};
    }
    if (type == "browser_hello") {
        const std::string browser = browserFamily(textMember(request, "browser").value_or(""));
        if (browser.empty())
            return {errorEnvelope(id, "invalid request: missing field `browser`"), {}};
        // The connection receives pushes only after its hello reply is out,
        // so the reply is always the first frame the extension reads.
        return {okEnvelope(id, {{"protocol_version", kProtocolVersion}, {"unlocked", unlocked}}),
                [this, &connection, browser] { announce(connection, browser); }};
    }
    // The reply is ok even when the answer is ignored, for instance because its query has already
    // ended.
    if (type == "browser_active_tab") {
        answerQuery(connection, request);
        return {okEnvelope(id, ordered::object()), {}};
    }
    if (type == "browser_take_fill" || type == "browser_logins") {
        if (!unlocked)
            return {errorEnvelope(id, codes::kVaultLocked), {}};
        if (!access)
            return {errorEnvelope(id, codes::kNoItems), {}};
        const auto page = vault_access::parseWebOrigin(textMember(request, "origin").value_or(""));
        if (!page)
            return {errorEnvelope(id, "invalid request: `origin` must be an http or https address"),
                    {}};
        return type == "browser_take_fill" ? takeFill(*page, id, access)
                                           : logins(*page, id, access);
    }
    return {errorEnvelope(id, "invalid request: unknown type `" + type + "`"), {}};
}

void BrowserHub::announce(PeerConnection& connection, std::string browser) {
    std::lock_guard lock(_mutex);
    // A second hello on the same connection replaces the browser name, so a connection is never
    // announced twice.
    _announced[&connection] = Announced{&connection, std::move(browser)};
}

// Forgets the connection everywhere its address is kept. A later connection may get the same
// address, and a leftover entry would make it inherit a refusal or an announcement.
void BrowserHub::connectionClosed(PeerConnection& connection) {
    std::lock_guard lock(_mutex);
    _announced.erase(&connection);
    _refused.erase(&connection);
    for (auto& [qid, q] : _queries)
        q.waitingFor.erase(&connection);
    // A query whose last awaited connection has just left can end now instead of running into its
    // timeout.
    _answered.notify_all();
}

size_t BrowserHub::announcedCount() {
    std::lock_guard lock(_mutex);
    return _announced.size();
}

void BrowserHub::pushToAll(const nlohmann::ordered_json& message) {
    // The text is built once, before the lock is taken, and the same body goes to every
    // connection.
    const std::string body = ipc::compact(message);
    // A connection can only go away after connectionClosed, which waits for
    // our lock; pushes only queue, so holding it never waits for a peer. A
    // failed push means the extension left or stopped reading.
    std::lock_guard lock(_mutex);
    for (const auto& [c, a] : _announced)
        c->pushFrame(body);
}

void BrowserHub::pushLockState(bool unlocked) {
    pushToAll({{"type", "lock_state"}, {"unlocked", unlocked}});
}

// Registers a query, asks the matching connections and sleeps until an origin arrives, nobody is
// left to answer, or the time is up. The lock is held from registration until the wait releases
// it, so an answer can't be processed before the set of awaited connections is complete.
std::optional<std::string> BrowserHub::requestActiveTabOrigin(
    const std::optional<std::string>& browser, std::chrono::milliseconds wait) {
    std::unique_lock lock(_mutex);
    const std::optional<std::string> wanted =
        browser ? std::optional(browserFamily(*browser)) : std::nullopt;
    const uint64_t qid = _nextQuery++;
    Query& query = _queries[qid];
    for (const auto& [c, a] : _announced) {
        if (!wanted || a.browser == *wanted)
            query.waitingFor.insert(c);
    }
    const std::string body = ipc::compact(ordered{{"type", "active_tab_query"}, {"query_id", qid}});
    // A connection that can't take the question is dropped from the set, as waiting for it would
    // only use up the time. erase returns the next iterator, so the loop advances in just one of
    // its branches.
    for (auto it = query.waitingFor.begin(); it != query.waitingFor.end();) {
        if ((*it)->pushFrame(body)) {
            ++it;
        } else {
            it = query.waitingFor.erase(it);
        }
    }
    // The condition is tested before sleeping: with no matching extension the set is empty and the
    // call returns at once with none.
    _answered.wait_for(lock, wait, [&] {
        const Query& q = _queries[qid];
        return q.origin.has_value() || q.waitingFor.empty();
    });
    auto origin = std::move(_queries[qid].origin);
    // From here on a late answer finds no query and is dropped. Ids are not reused, so it can't be
    // taken for the answer to a newer question.
    _queries.erase(qid);
    return origin;
}

void BrowserHub::answerQuery(PeerConnection& connection, const nlohmann::json& request) {
    const auto qid = request.find("query_id");
    // A missing, negative or textual id is ignored without an error.
    if (qid == request.end() || !qid->is_number_unsigned())
        return;
    const auto origin = textMember(request, "origin");
    std::lock_guard lock(_mutex);
    const auto it = _queries.find(qid->get<uint64_t>());
    // erase returns how many were removed, so this both checks that the connection was asked and
    // uses up its one answer.
    if (it == _queries.end() || !it->second.waitingFor.erase(&connection))
        return;  // not asked of this connection, or too late
    // The first origin that parses wins. An absent or unusable one still counts as that
    // connection's answer: if two browsers were asked and one sends nothing useful, the query goes
    // on waiting for the other.
    if (origin && !it->second.origin) {
        if (const auto parsed = vault_access::parseWebOrigin(*origin))
            it->second.origin = parsed->text();
    }
    _answered.notify_all();
}

// Stores the fill first and announces it afterwards, so an extension that reacts at once finds it
// in the queue. The notice carries neither the item id nor the field, only what a page needs to
// recognise its own fill.
uint64_t BrowserHub::enqueueFill(std::string itemId, vault_access::WebOrigin origin,
                                 std::string field) {
    uint64_t id;
    ordered notice;
    {
        std::lock_guard lock(_mutex);
        const int64_t now = _clock.nowMs();
        // A fill is gone at the very moment it expires: queued at 1000 with a lifetime of 60000,
        // it is dropped from 61000 on. Clearing these out first means a live fill is pushed out
        // only when the queue is still full.
        std::erase_if(_fills, [&](const Fill& f) { return f.expiresAt <= now; });
        // New fills go to the back, so the front is the oldest. With a limit of 2 and two live
        // fills, the older one gives way.
        while (_fills.size() >= _maxFills)
            _fills.pop_front();
        id = _nextFill++;
        // The notice has to be built before the origin is moved into the queue below.
        notice = {{"type", "fill_ready"},
                  {"fill_id", id},
                  {"origin", origin.text()},
                  {"expires_at", now + _fillTtlMs}};
        _fills.push_back(
            Fill{id, std::move(itemId), std::move(origin), std::move(field), now + _fillTtlMs});
    }
    // This stands outside the block because pushToAll takes the same lock.
    pushToAll(notice);
    return id;
}

// Does nothing when the fill has already been taken or has expired.
void BrowserHub::cancelFill(uint64_t id) {
    std::lock_guard lock(_mutex);
    std::erase_if(_fills, [&](const Fill& f) { return f.id == id; });
}

void BrowserHub::clearFills() {
    // No push goes out for this; an extension that asks afterwards gets a null fill.
    std::lock_guard lock(_mutex);
    _fills.clear();
}

// Takes the oldest live fill that matches the page's site and only then reads the values from the
// vault, without the lock. As the fill has left the queue by then, two requests can't both receive
// it, and one whose values can't be read is not put back.
FrameReply BrowserHub::takeFill(const vault_access::WebOrigin& page,
                                const std::optional<std::string>& id,
                                const std::shared_ptr<vault_access::VaultAccess>& access) {
    const vault_access::SiteMatcher site(page);
    std::optional<Fill> fill;
    {
        std::lock_guard lock(_mutex);
        const int64_t now = _clock.nowMs();
        std::erase_if(_fills, [&](const Fill& f) { return f.expiresAt <= now; });
        const auto it = std::find_if(_fills.begin(), _fills.end(),
                                     [&](const Fill& f) { return site.matches(f.origin); });
        if (it != _fills.end()) {
            fill = *it;  // handed out once
            _fills.erase(it);
        }
    }
    // Nothing queued for this page is a normal outcome, so the reply is ok with a null fill.
    if (!fill)
        return {okEnvelope(id, {{"fill", nullptr}}), {}};
    vault_access::FillCredentials values;
    try {
        values = access->fillCredentials(fill->itemId);
    } catch (const std::exception& e) {
        return {errorEnvelope(id, vault_access::errorTextOf(e)), {}};
    }
    // The one-time code goes out only with "all". For "username" the password is sent as null, and
    // the other way round.
    const bool all = fill->field == "all";
    ordered out = {{"fill_id", fill->id},
                   {"item_id", fill->itemId},
                   {"origin", fill->origin.text()},
                   {"field", fill->field}};
    out["username"] =
        optionalText(all || fill->field == "username" ? values.username : std::nullopt);
    out["password"] =
        optionalText(all || fill->field == "password" ? values.password : std::nullopt);
    out["totp"] = optionalText(all ? values.totp : std::nullopt);
    return {okEnvelope(id, {{"fill", out}}), {}};
}

FrameReply BrowserHub::logins(const vault_access::WebOrigin& page,
                              const std::optional<std::string>& id,
                              const std::shared_ptr<vault_access::VaultAccess>& access) {
    const vault_access::SiteMatcher site(page);
    std::vector<vault_access::LoginOffer> offers;
    try {
        offers = access->loginsForSite(site);
    } catch (const std::exception& e) {
        return {errorEnvelope(id, vault_access::errorTextOf(e)), {}};
    }
    // Rows that would take the reply past what a bridge carries are left out,
    // and the reply says how many.
    ordered rows = ordered::array();
    size_t size = 0;
    size_t omitted = 0;
    for (const auto& o : offers) {
        ordered row = {
            {"item_id", o.itemId}, {"title", o.title}, {"username", optionalText(o.username)}};
        // The extra byte stands for the comma between rows, so the running total doesn't fall
        // short of the array's real length.
        const size_t rowSize = ipc::compact(row).size() + 1;
        // The loop goes on after leaving a row out, so a shorter one further down may still fit,
        // and the count covers every row dropped: 250 short logins give 200 rows and 50 omitted.
        if (rows.size() >= kMaxOffers || size + rowSize > kMaxLoginsBytes) {
            ++omitted;
            continue;
        }
        size += rowSize;
        rows.push_back(std::move(row));
    }
    ordered data = {{"origin", page.text()}, {"site", site.site()}, {"logins", rows}};
    // The member is present only when something was left out, so its absence means the list is
    // complete.
    if (omitted > 0)
        data["omitted"] = omitted;
    return {okEnvelope(id, data), {}};
}

}  // namespace core::native
