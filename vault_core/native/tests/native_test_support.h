/*
 * Each test gets a NativeService of its own over a fresh account, and the fixture holds both ends
 * of the conversation. A request given to call or callAsync goes through the client exchange to
 * the socket, and an item request the service lets through ends in RecordingVaultAccess, where
 * calls() shows what arrived and on whose behalf. Confirmations are answered from the test's
 * thread, with nextConfirm to fetch one and the service to resolve it, so a request that waits has
 * to be sent with callAsync. SetUp starts the service and TearDown destroys it while the account,
 * clock and folders it uses still exist.
 */
#pragma once

// Shared set-up of the socket server tests: a real account in a temporary
// data folder, a real server on a temporary socket, a clock the test moves,
// clients that speak through the command-line client library or raw frames,
// and a recording stand-in for the item layer (which this module only calls
// through its interface).

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ipc_client/round_trip.h"
#include "socket_protocol/frame.h"
#include "socket_protocol/reply_reader.h"
#include "socket_protocol/reply_writer.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/native/native_clock.h"
#include "vault_core/native/native_service.h"
#include "vault_core/vault_access/site_match.h"
#include "vault_core/vault_access/vault_access.h"

namespace core::native::testing {

// The mutex is needed because a test advances the time on its own thread while requests are being
// handled on others.
class ManualClock final : public NativeClock {
public:
    int64_t nowMs() override {
        std::lock_guard lock(_mutex);
        return _now;
    }
    // Changes the number nowMs returns and wakes nobody. When a request is already waiting, follow
    // it with service->clockChanged() so that the waiter looks at the time again.
    void advance(int64_t ms) {
        std::lock_guard lock(_mutex);
        _now += ms;
    }

private:
    std::mutex _mutex;
    // A fixed start keeps results independent of the machine's clock: after advance(121'000) nowMs
    // returns 1'700'000'121'000.
    int64_t _now = 1'700'000'000'000;
};

// Records every call with the caller, and answers with plain records built
// from the request. `refuse` makes the next calls of a kind fail with a code.
class RecordingVaultAccess final : public vault_access::VaultAccess {
public:
    struct Call {
        // The name that ipc::kind_type gives the request, such as cli_get for CliGet; refuse uses
        // the same names as keys.
        std::string type;
        vault_access::Caller caller;
        ipc::NativeRequestKind kind;
    };

    // Returns a copy made under the lock, so a test can walk through it while further requests are
    // being recorded.
    std::vector<Call> calls() {
        std::lock_guard lock(_mutex);
        return _calls;
    }
    // The refusal stays in force for every later call of that type, and a second refuse for the
    // same type replaces the code. A type that matches no request has no effect.
    void refuse(const std::string& type, const std::string& code) {
        std::lock_guard lock(_mutex);
        _refusals[type] = code;
    }

    // Items the browser-side calls know: id, title, user name, addresses, password.
    struct Login {
        std::string id, title, username, password;
        std::vector<std::string> urls;
    };
    // Fill this before requests are in flight: fillTarget, loginsForSite and fillCredentials read
    // it without taking the mutex.
    std::vector<Login> logins;

    // Ignores the request's contents and returns one fixed item. As in the other methods that call
    // record, recording comes first, so a refusal set by the test is thrown before an answer is
    // built.
    ipc::CliListReply list(const vault_access::Caller& c, const ipc::kinds::CliList& r) override {
        record(c, r);
        // The number after the items agrees with their count: 1 here, 0 for the empty result of
        // search.
        return {{ipc::CliItemSummary{
                    "i1", "GitHub", "login", "alice", {"https://github.com"}, 1, {}, true}},
                1};
    }
    ipc::CliListReply search(const vault_access::Caller& c,
                             const ipc::kinds::CliSearch& r) override {
        record(c, r);
        return {{}, 0};
    }
    // Echoes the selector as the title, so any selector finds an item. A test of a missing item
    // therefore has to use refuse.
    ipc::CliItemDetail get(const vault_access::Caller& c, const ipc::kinds::CliGet& r) override {
        record(c, r);
        ipc::CliItemDetail d;
        d.id = "i1";
        d.title = r.selector;
        d.kind = "login";
        d.password = "s3cret";
        d.selected_field = r.field;
        // The field name is not looked up: whichever field is asked for, its value is s3cret.
        // Without a field the value stays unset.
        if (r.field)
            d.selected_field_value = "s3cret";
        d.body = nlohmann::json{{"type", "login"}};
        return d;
    }
    ipc::ResolveReply resolveRef(const vault_access::Caller& c,
                                 const ipc::kinds::CliResolveRef& r) override {
        record(c, r);
        return {"resolved:" + r.reference};
    }
    ipc::ProjectListReply projectList(const vault_access::Caller& c,
                                      const ipc::kinds::ProjectList& r) override {
        record(c, r);
        return {};
    }
    ipc::ProjectGetReply projectGet(const vault_access::Caller& c,
                                    const ipc::kinds::ProjectGet& r) override {
        record(c, r);
        return {"p1", r.name, r.stage, std::nullopt, false, std::nullopt, {}, {}};
    }
    ipc::ProjectGrantReply projectGrant(const vault_access::Caller& c,
                                        const ipc::kinds::ProjectGrant& r) override {
        record(c, r);
        return {r.name, r.stage, 0};
    }
    ipc::CliWriteReply create(const vault_access::Caller& c,
                              const ipc::kinds::CliCreate& r) override {
        record(c, r);
        return write("created", r.title);
    }
    ipc::CliWriteReply update(const vault_access::Caller& c,
                              const ipc::kinds::CliUpdate& r) override {
        record(c, r);
        return write("updated", r.selector);
    }
    ipc::CliWriteReply remove(const vault_access::Caller& c,
                              const ipc::kinds::CliDelete& r) override {
        record(c, r);
        return write("moved to trash", r.selector);
    }
    ipc::CliWriteReply projectSetVar(const vault_access::Caller& c,
                                     const ipc::kinds::ProjectSetVar& r) override {
        record(c, r);
        auto w = write("updated", r.name);
        w.key = r.key;
        w.address = r.name + "/" + r.stage.value_or("*") + "/" + r.key;
        return w;
    }
    ipc::CliWriteReply projectRemoveVar(const vault_access::Caller& c,
                                        const ipc::kinds::ProjectRemoveVar& r) override {
        record(c, r);
        return write("removed", r.name);
    }
    ipc::CliWriteReply projectSetEnv(const vault_access::Caller& c,
                                     const ipc::kinds::ProjectSetEnv& r) override {
        record(c, r);
        return write("updated", r.name);
    }
    ipc::CliWriteReply projectLink(const vault_access::Caller& c,
                                   const ipc::kinds::ProjectLink& r) override {
        record(c, r);
        return write("linked", r.name);
    }
    ipc::CliWriteReply projectUnlink(const vault_access::Caller& c,
                                     const ipc::kinds::ProjectUnlink& r) override {
        record(c, r);
        return write("unlinked", r.name);
    }
    ipc::CliWriteReply projectCapture(const vault_access::Caller& c,
                                      const ipc::kinds::ProjectCapture& r) override {
        record(c, r);
        return write("created", r.title);
    }
    // Compares the title exactly, including case, and the first match wins. An unknown title is
    // refused with not_found after the call has been recorded.
    vault_access::FillTarget fillTarget(const vault_access::Caller& c,
                                        const ipc::kinds::AiFillLogin& r) override {
        record(c, r);
        for (const auto& l : logins) {
            if (l.title == r.selector)
                return {l.id, l.title, l.urls};
        }
        throw vault_access::RequestRefused("not_found");
    }
    // Receives no caller and does not go through record, so these lookups are missing from calls()
    // and refuse cannot make them fail.
    std::vector<vault_access::LoginOffer> loginsForSite(
        const vault_access::SiteMatcher& site) override {
        std::vector<vault_access::LoginOffer> out;
        for (const auto& l : logins) {
            for (const auto& u : l.urls) {
                if (site.matches(u)) {
                    out.push_back({l.id, l.title, l.username});
                    // Stops at the first matching address, so a login with two addresses on the
                    // same site is offered once.
                    break;
                }
            }
        }
        return out;
    }
    // Looks up by id, the first value fillTarget and loginsForSite hand out, not by title. Like
    // loginsForSite it records nothing.
    vault_access::FillCredentials fillCredentials(const std::string& itemId) override {
        for (const auto& l : logins) {
            if (l.id == itemId)
                return {l.username, l.password, std::nullopt};
        }
        throw vault_access::RequestRefused("not_found");
    }

private:
    // Shared first step of the methods that take a caller. It throws when the type is refused,
    // which ends the calling method before it answers.
    template <class K>
    void record(const vault_access::Caller& c, const K& request) {
        std::lock_guard lock(_mutex);
        // The concrete request is turned into the general kind, which gives the type name and can
        // be stored next to other requests.
        const ipc::NativeRequestKind kind = request;
        const std::string type(ipc::kind_type(kind));
        // Stored before the refusal is checked, so a refused request still counts in calls(). A
        // test that expects an empty list thus proves that the item layer was not reached at all.
        _calls.push_back({type, c, kind});
        if (const auto it = _refusals.find(type); it != _refusals.end())
            throw vault_access::RequestRefused(it->second);
    }
    // The id is derived from the title, so GitHub becomes item-GitHub and tests can predict it.
    static ipc::CliWriteReply write(const std::string& action, const std::string& title) {
        ipc::CliWriteReply w;
        w.id = "item-" + title;
        w.title = title;
        w.action = action;
        return w;
    }

    std::mutex _mutex;
    std::vector<Call> _calls;
    std::map<std::string, std::string> _refusals;
};

// A connection that speaks raw frames.
class RawClient {
public:
    // A failed connect does not throw; it shows in connected(), so a test can also expect a
    // refusal.
    explicit RawClient(const std::filesystem::path& socket) {
        _fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds. As addr starts zeroed, the path stays
        // terminated.
        std::strncpy(addr.sun_path, socket.c_str(), sizeof addr.sun_path - 1);
        _connected = ::connect(_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
        // A receive that gets no data for 20 seconds returns an error instead of blocking the test
        // for good.
        timeval tv{20, 0};
        ::setsockopt(_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~RawClient() { ::close(_fd); }
    // The destructor closes the descriptor, so a copy would close the same number twice.
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connected() const { return _connected; }
    // write_all and read_exact return something true on failure, hence the negation here and the
    // early returns in read. Use this instead of send to write a frame that is cut short or has a
    // wrong length.
    bool sendRaw(std::string_view bytes) { return !ipc::frame::write_all(_fd, bytes); }
    // Writes the four length bytes and then the body; when the prefix cannot be written the body
    // is not tried.
    bool send(std::string_view body) {
        const auto prefix = ipc::frame::length_prefix(static_cast<uint32_t>(body.size()));
        return sendRaw(std::string_view(prefix.data(), 4)) && sendRaw(body);
    }
    // The string made by dump lives until the end of the whole expression, so the view stays valid
    // while send runs.
    bool send(const nlohmann::json& body) { return send(std::string_view(body.dump())); }
    // The next frame's body; none when the connection ended.
    std::optional<std::string> read() {
        char length[4];
        if (ipc::frame::read_exact(_fd, length, 4))
            return std::nullopt;
        // The buffer gets its full size from the prefix because read_exact fills a given number of
        // bytes. A connection that ends in the middle of the body gives none, not a partial text.
        std::string body(ipc::frame::decode_length(length), '\0');
        if (ipc::frame::read_exact(_fd, body.data(), body.size()))
            return std::nullopt;
        return body;
    }
    // None means that no frame came. A frame that is not JSON throws out of parse instead, so the
    // two cases cannot be confused.
    std::optional<nlohmann::json> readJson() {
        auto body = read();
        if (!body)
            return std::nullopt;
        return nlohmann::json::parse(*body);
    }

private:
    int _fd = -1;
    bool _connected = false;
};

// A running server over an account that is created unlocked.
class NativeServerTest : public ::testing::Test {
protected:
    static constexpr const char* kPassword = "correct horse battery";

    // Creates only the account. The service has to wait for SetUp, because options() is virtual
    // and a call from this constructor would not reach an override in a derived fixture.
    NativeServerTest() {
        // The test process speaks for browsers itself, though it is no
        // installed bridge; the tests of that check turn this off again.
        ::setenv("TESSARO_VERIFY_CALLER", "0", 1);
        AccountOptions a;
        a.dataDir = data.path();
        a.kdf = crypto::minimumParams();
        account = std::make_unique<Account>(a);
        account->createVault(kPassword);
    }

    // Derived fixtures override this to change settings. They should keep o.clock pointing at the
    // fixture's clock, or advance has no effect on the service; the pointer owns nothing.
    virtual NativeOptions options() {
        NativeOptions o;
        o.paths = ipc_path::IpcPaths{ipcDir(), ipcDir() / "native.sock", ipcDir() / "cli.token"};
        o.clock = &clock;
        return o;
    }
    std::filesystem::path ipcDir() const { return sockets.path() / "ipc"; }
    // A fixture whose options() names other paths must override this and tokenPath as well, since
    // call takes its address and token from here and not from the options.
    virtual std::filesystem::path socketPath() const { return ipcDir() / "native.sock"; }
    virtual std::filesystem::path tokenPath() const { return ipcDir() / "cli.token"; }

    void SetUp() override {
        service = std::make_unique<NativeService>(*account, options());
        // The item layer is set before the socket opens, so no early request is answered as if
        // there were none.
        service->setVaultAccess(access);
        service->startNativeSocket();
        // The service is told the lock state separately from the account, here as in lock and
        // unlock. createVault left the account unlocked, so the first state is true.
        service->pushLockState(true);
    }
    void TearDown() override { service.reset(); }

    void lock() {
        // The account is locked before the service hears of it, so whatever the service does in
        // response already meets a locked account.
        account->lockVault();
        service->pushLockState(false);
    }
    void unlock(const std::string& password = kPassword) {
        account->unlock(password);
        service->pushLockState(true);
    }

    // One request through the command-line client's exchange and its strict
    // reply reader, with the test's token file.
    template <class T>
    ipc::Result<T> call(const ipc::NativeRequestKind& kind,
                        ipc::ClientTag tag = ipc::ClientTag::Cli) {
        auto body = ipc::exchange(socketPath(), tokenPath(), kind, 30, tag);
        if (!body)
            return ipc::fail(body.error());
        // Each failure has its own text: a transport error is passed on, an unreadable reply
        // begins with "parse response: ", and a reply that is not ok gives the server's code
        // unchanged, so tests can compare it with the constants in codes.
        auto envelope = ipc::parse_envelope<T>(body.value());
        if (!envelope)
            return ipc::fail("parse response: " + envelope.error());
        if (!envelope.value().ok)
            return ipc::fail(envelope.value().error.value_or("unknown error"));
        if (!envelope.value().data)
            return ipc::fail("empty response data");
        return std::move(*envelope.value().data);
    }
    // The same on another thread, for requests that wait for the desktop.
    template <class T>
    std::future<ipc::Result<T>> callAsync(ipc::NativeRequestKind kind,
                                          ipc::ClientTag tag = ipc::ClientTag::Cli) {
        // The async policy forces a thread at once; a deferred task would not send anything until
        // get(). The kind is moved into the lambda because it must outlive this call. The future's
        // destructor waits for the thread, so a test that leaves early still waits for its request
        // to end.
        return std::async(std::launch::async,
                          [this, kind = std::move(kind), tag] { return call<T>(kind, tag); });
    }
    template <class T>
    std::string errorOf(const ipc::NativeRequestKind& kind,
                        ipc::ClientTag tag = ipc::ClientTag::Cli) {
        auto r = call<T>(kind, tag);
        EXPECT_FALSE(r.ok());
        // An unexpected success has already failed the test above; the empty string avoids asking
        // a good result for its error.
        return r.ok() ? std::string() : r.error();
    }

    // Waits (bounded) until the server holds a confirmation for the window.
    std::optional<CliConfirmRequest> nextConfirm() {
        // Uses real time, because the manual clock stands still here. An unanswered confirmation
        // is handed out again by each poll, so resolve the current one before using this to fetch
        // the next.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto r = service->pollPendingCliConfirm())
                return r;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

    // Members are destroyed in reverse order, so the folders declared first go last. Keep the
    // service at the end, since it refers to the account and the clock.
    testkit::TempDir data;
    testkit::TempDir sockets;
    ManualClock clock;
    std::unique_ptr<Account> account;
    // Shared with the service, so the test can still read calls() after a request has finished.
    std::shared_ptr<RecordingVaultAccess> access = std::make_shared<RecordingVaultAccess>();
    std::unique_ptr<NativeService> service;
};

}  // namespace core::native::testing
