// The socket itself: where and how it listens, its files, its frames, the
// token, and the requests that need no items (status, generation).

#include <sys/stat.h>

#include <future>

#include "testing/fake_socket_server/test_support.h"
#include "testing/programs/open_descriptors.h"
#include "testing/programs/test_programs.h"
#include "vault_core/common/core_error.h"
#include "vault_core/native/private_file.h"
#include "vault_core/native/reply_codes.h"
#include "vault_core/native/tests/native_test_support.h"

namespace core::native::testing {
namespace {

using namespace ipc::kinds;

// Uses lstat so that a symbolic link at the path is judged itself and not its target. The mask
// drops the file type bits and leaves the nine permission bits that the tests compare with values
// such as 0600.
mode_t modeOf(const std::filesystem::path& p) {
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// A missing file reads as an empty string, so a comparison that only asks for a difference can
// also pass without a file. Tests that rely on the text need a second check, such as its length or
// a request that is answered.
std::string tokenText(const std::filesystem::path& p) {
    return readFileIfPresent(p).value_or("");
}

using SocketServerTest = NativeServerTest;

// The fixture has already started the server, so the first half looks at the files of that start,
// and the stop and second start then show that both files are removed and that the token is not
// reused.
TEST_F(SocketServerTest, PrivateFilesAndAFreshTokenOnEachStart) {
    EXPECT_EQ(modeOf(ipcDir()), 0700u);
    EXPECT_EQ(modeOf(socketPath()), 0600u);
    EXPECT_EQ(modeOf(tokenPath()), 0600u);
    const std::string first = tokenText(tokenPath());
    EXPECT_EQ(first.size(), 65u);  // 32 random bytes in hex, and a line feed

    service->stopNativeSocket();
    EXPECT_FALSE(std::filesystem::exists(socketPath()));
    EXPECT_FALSE(std::filesystem::exists(tokenPath()));
    service->startNativeSocket();
    // An absent file would also differ from the first token; the status request below shows that
    // the restarted server really answers.
    EXPECT_NE(tokenText(tokenPath()), first);
    EXPECT_TRUE(call<ipc::StatusReply>(GetStatus{}).ok());
}

TEST_F(SocketServerTest, AnOldTokenNoLongerWorksAfterARestart) {
    // Must be read before the stop, which deletes the token file.
    const auto old = ipc::read_token(tokenPath());
    service->stopNativeSocket();
    service->startNativeSocket();
    RawClient client(socketPath());
    // The request is built by hand to carry the outdated token, because the helpers that take the
    // token path would pick up the new one.
    client.send(nlohmann::json{{"id", "cli"}, {"token", *old}, {"type", "get_status"}});
    EXPECT_EQ(client.readJson()->value("error", ""), codes::kUnauthorized);
}

TEST_F(SocketServerTest, NarrowsAWiderSocketFolder) {
    service->stopNativeSocket();
    // The folder is widened while the server is stopped, so it is the start that has to bring 0755
    // back to 0700.
    ASSERT_EQ(::chmod(ipcDir().c_str(), 0755), 0);
    service->startNativeSocket();
    EXPECT_EQ(modeOf(ipcDir()), 0700u);
}

TEST_F(SocketServerTest, ReplacesAStaleSocketFile) {
    service->stopNativeSocket();
    // A socket file whose server is gone: bound once, never listening now.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath().c_str(), sizeof addr.sun_path - 1);
    // bind creates the file, and closing the descriptor does not remove it. What stays is a socket
    // file that refuses connections, which is how a crashed server leaves its path.
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
    ASSERT_TRUE(std::filesystem::is_socket(socketPath()));

    // The start has to tell this leftover from a live socket and from a file of another type; the
    // next two tests cover those cases, and both of them must fail.
    service->startNativeSocket();
    EXPECT_TRUE(call<ipc::StatusReply>(GetStatus{}).ok());
}

TEST_F(SocketServerTest, NeverTakesOverTheSocketOfARunningInstance) {
    const std::string token = tokenText(tokenPath());
    // Built from the same options as the fixture's service, so it aims at the same socket path
    // while the first one is still listening.
    NativeService second(*account, options());
    try {
        second.startNativeSocket();
        // FAIL records the failure and returns from the test; it is reached only if the start did
        // not throw.
        FAIL() << "a second instance took over a live socket";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::unavailable);
        EXPECT_NE(e.message().find("already serving"), std::string::npos);
    }
    // The first instance and its token are untouched.
    EXPECT_EQ(tokenText(tokenPath()), token);
    EXPECT_TRUE(call<ipc::StatusReply>(GetStatus{}).ok());
}

TEST_F(SocketServerTest, RefusesSomethingElseAtTheSocketPath) {
    service->stopNativeSocket();
    // A regular file could be someone's data, so the start must report an io error here, unlike
    // the unavailable error for a socket that another instance serves.
    writePrivateFile(socketPath(), "not a socket");
    try {
        service->startNativeSocket();
        FAIL() << "started over a regular file";
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::io);
        EXPECT_NE(e.message().find("is not a socket"), std::string::npos);
    }
}

TEST_F(SocketServerTest, StatusFollowsTheLockState) {
    auto status = call<ipc::StatusReply>(GetStatus{});
    ASSERT_TRUE(status.ok()) << status.error();
    // Only the second value changes in this test: it is the unlocked flag, true here and false
    // after lock(). The other two stay the same, so locking must not make the server look absent.
    EXPECT_EQ(status.value(), (ipc::StatusReply{true, true, 1}));

    lock();
    status = call<ipc::StatusReply>(GetStatus{});
    ASSERT_TRUE(status.ok()) << status.error();
    EXPECT_EQ(status.value(), (ipc::StatusReply{true, false, 1}));

    // The core's own lock state counts even before the desktop says so.
    unlock();
    // Locks the account directly instead of through the fixture's lock(), so the service can learn
    // of it only by asking the account when the request comes in.
    account->lockVault();
    EXPECT_FALSE(call<ipc::StatusReply>(GetStatus{}).value().unlocked);
}

// Sends 11 kinds of request under both client tags, less the two skipped pairs, which makes 20
// refusals. A new kind that needs items belongs in this list.
TEST_F(SocketServerTest, WhileLockedEverythingButStatusAndGenerationWaitsForTheUnlock) {
    lock();
    const std::vector<ipc::NativeRequestKind> kinds = {CliList{},
                                                       CliSearch{"git"},
                                                       CliGet{"GitHub", "password", false},
                                                       CliResolveRef{"op://a/b"},
                                                       CliCreate{"T"},
                                                       CliUpdate{"GitHub", "url", "x"},
                                                       CliDelete{"GitHub"},
                                                       ProjectList{},
                                                       ProjectGet{"p", "prod", true},
                                                       ProjectSetVar{"p", "K"},
                                                       AiFillLogin{"GitHub"}};
    for (const auto& kind : kinds) {
        for (const auto tag : {ipc::ClientTag::Cli, ipc::ClientTag::Mcp}) {
            // AI writes that add things are queued instead (ai_inbox_test).
            if (tag == ipc::ClientTag::Mcp && (std::holds_alternative<CliCreate>(kind) ||
                                               std::holds_alternative<ProjectSetVar>(kind)))
                continue;
            // exchange returns the raw body, so one loop can check the error of kinds whose typed
            // replies differ.
            auto body = ipc::exchange(socketPath(), tokenPath(), kind, 10, tag);
            ASSERT_TRUE(body.ok());
            const auto reply = nlohmann::json::parse(body.value());
            EXPECT_EQ(reply.value("error", ""), "vault_locked") << ipc::kind_type(kind);
        }
    }
    // No recorded call means that the lock is checked before access is consulted, so a locked
    // vault never leads to a question about a request that cannot be met.
    EXPECT_TRUE(access->calls().empty());
    EXPECT_TRUE(call<ipc::CliGenerateReply>(CliGenerate{}).ok());
}

TEST_F(SocketServerTest, GeneratesWithTheRequestedClasses) {
    lock();
    // The result may hold only capitals and digits, without look-alike characters. The checks
    // below derive the permitted set from the output alone.
    auto r = call<ipc::CliGenerateReply>(CliGenerate{32, false, true, true, false, true});
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r.value().password.size(), 32u);
    for (const char c : r.value().password) {
        // Starting the digits at 2 already rules out 0 and 1, and lower-case l fails as well; the
        // search on the next line is what catches O and I.
        EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '9')) << c;
        EXPECT_EQ(std::string("0O1lI").find(c), std::string::npos);
    }
    EXPECT_GT(r.value().entropy_bits, 150.0);

    auto defaults = call<ipc::CliGenerateReply>(CliGenerate{});
    ASSERT_TRUE(defaults.ok());
    EXPECT_EQ(defaults.value().password.size(), 20u);

    // 0 and 257 are the nearest values outside the range 1 to 256. They must be refused with a
    // reason and not be clamped to the nearest valid length.
    EXPECT_EQ(errorOf<ipc::CliGenerateReply>(CliGenerate{0}), "invalid length 0: choose 1 to 256");
    EXPECT_EQ(errorOf<ipc::CliGenerateReply>(CliGenerate{257}),
              "invalid length 257: choose 1 to 256");
    // The four flags after the length are the character classes. The last flag keeps its default
    // and cannot make up for an empty set.
    EXPECT_EQ(errorOf<ipc::CliGenerateReply>(CliGenerate{12, false, false, false, false}),
              "invalid options: leave at least one character class on");
}

// The whole table runs over one connection, so it also shows that a refusal, even for a bad token,
// does not end the connection: the later rows still get their answers.
TEST_F(SocketServerTest, TokenAndClientTagDecideWhatAConnectionMayAsk) {
    RawClient client(socketPath());
    const auto token = *ipc::read_token(tokenPath());
    struct Case {
        nlohmann::json request;
        std::string error;  // empty: answered
    };
    // The token rows cover a missing token, a wrong one, the right one with a character added (a
    // match of the beginning is not enough) and a number in place of a string. The rows with a
    // valid token then show that the id decides which vocabulary is open: the same token is
    // refused cli_get when the id starts with ext-.
    const std::vector<Case> cases = {
        {{{"id", "cli"}, {"type", "get_status"}}, codes::kUnauthorized},
        {{{"id", "cli"}, {"token", "wrong"}, {"type", "cli_list"}, {"kind", nullptr}},
         codes::kUnauthorized},
        {{{"id", "cli"}, {"token", token + "x"}, {"type", "get_status"}}, codes::kUnauthorized},
        {{{"id", "cli"}, {"token", 5}, {"type", "get_status"}}, codes::kUnauthorized},
        // A bridge relaying an extension message gets status and nothing of the tool's vocabulary.
        {{{"id", "ext-\"7\""}, {"token", token}, {"type", "get_status"}}, ""},
        {{{"id", "ext-\"7\""},
          {"token", token},
          {"type", "cli_get"},
          {"selector", "x"},
          {"field", nullptr}},
         codes::kBrowserOnly},
        {{{"id", "cli"}, {"token", token}, {"type", "cli_search"}},
         "invalid request: missing field `query`"},
        {{{"id", "cli"}, {"token", token}, {"type", "cli_teleport"}},
         "invalid request: unknown type `cli_teleport`"},
        {{{"id", "cli"}, {"token", token}, {"type", "get_status"}}, ""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(client.send(c.request));
        const auto reply = client.readJson();
        ASSERT_TRUE(reply) << c.request.dump();
        // The id is echoed in refusals too, so a client can match an error to its request.
        EXPECT_EQ((*reply)["id"], c.request["id"]);
        if (c.error.empty()) {
            EXPECT_EQ((*reply)["ok"], true) << reply->dump();
        } else {
            EXPECT_EQ((*reply)["ok"], false);
            EXPECT_EQ(reply->value("error", ""), c.error) << c.request.dump();
        }
    }
}

TEST_F(SocketServerTest, BadFramesAreAnsweredOrClosedAndTheServerGoesOn) {
    const auto token = *ipc::read_token(tokenPath());
    const nlohmann::json status = {{"id", "cli"}, {"token", token}, {"type", "get_status"}};
    {
        // Malformed bodies on one connection: each answered, the connection stays usable.
        RawClient client(socketPath());
        // Covers text that is not JSON, valid JSON that is not an object, a frame of length 0, an
        // object cut short, and a string whose bytes are not valid UTF-8. The frame length is
        // right in each case, so the server still knows where the next frame begins and can keep
        // the connection.
        for (const std::string body :
             {"not json", "[1,2]", "", "{\"id\":\"cli\"", "\"\xff\xfe\""}) {
            ASSERT_TRUE(client.send(std::string_view(body)));
            const auto reply = client.readJson();
            ASSERT_TRUE(reply) << body;
            EXPECT_EQ(reply->value("error", ""),
                      "invalid request: a frame must hold one JSON object");
        }
        ASSERT_TRUE(client.send(status));
        EXPECT_EQ(client.readJson()->value("ok", false), true);
    }
    {
        // One byte over the limit: answered with the reason, then closed.
        RawClient client(socketPath());
        // Only the four length bytes are sent, never a body. The server has to refuse from the
        // announced size alone; if it waited for the body, no answer would come.
        const auto prefix = ipc::frame::length_prefix(1024 * 1024 + 1);
        ASSERT_TRUE(client.sendRaw(std::string_view(prefix.data(), 4)));
        const auto reply = client.readJson();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->value("error", ""), "request too large: 1048577 bytes (at most 1048576)");
        // After an oversized announcement the stream cannot be picked up again without reading the
        // body, so the connection ends here, unlike with the malformed bodies above.
        EXPECT_FALSE(client.read());
    }
    {
        // Exactly the limit is read and answered.
        RawClient client(socketPath());
        std::string big = status.dump();
        // Inserts a pad field before the closing brace. The text around the filler takes 9 bytes:
        // 8 for the comma, key, colon and opening quote, and 1 for the closing quote. The filler
        // is therefore 1048576 minus the old size minus 9, and the total lands exactly on the
        // limit.
        big.insert(
            big.size() - 1,
            ",\"pad\":\"" + std::string(std::size_t{1024} * 1024 - big.size() - 9, 'x') + "\"");
        ASSERT_EQ(big.size(), 1024u * 1024u);
        ASSERT_TRUE(client.send(std::string_view(big)));
        EXPECT_EQ(client.readJson()->value("ok", false), true);
    }
    {
        // A frame that stops half-way, then the peer goes.
        RawClient client(socketPath());
        const auto prefix = ipc::frame::length_prefix(100);
        ASSERT_TRUE(client.sendRaw(std::string_view(prefix.data(), 4)));
        // Delivers 6 of the 100 announced bytes; the client then goes out of scope while the
        // server is still waiting for the other 94.
        ASSERT_TRUE(client.sendRaw("{\"id\":"));
    }
    // A fresh request shows that none of the bad connections above took the server down.
    EXPECT_TRUE(call<ipc::StatusReply>(GetStatus{}).ok());
}

// Each oversized field must be named in the error along with its size and limit. The texts are
// compared literally, so rewording a message means changing this table too.
TEST_F(SocketServerTest, WritesTooLargeToListOrSuggestAreRefusedWithTheReason) {
    const std::string huge(std::size_t{100} * 1024, 'u');
    CliCreate longName{"t", huge};
    CliCreate longTitle{std::string(3000, 't')};
    CliCreate manyUrls{"t"};
    nlohmann::json urls = nlohmann::json::array();
    // The 20,000 addresses come to roughly 509,000 bytes. That is about half the frame limit, so
    // the frame is accepted and it is the check on the body that must refuse it.
    for (int i = 0; i < 20'000; ++i)
        urls.push_back("https://a.example/" + std::to_string(i));
    manyUrls.body_json = nlohmann::json{{"type", "login"}, {"urls", urls}}.dump();
    CliCreate bodyName{"t"};
    bodyName.body_json = nlohmann::json{{"type", "login"}, {"username", huge}}.dump();
    // The last field holds 61440 bytes, far over the 2048 that bound the names and titles, and
    // must still be accepted: the small limit does not apply to it.
    CliCreate fits{"t", "alice", "pw", "https://a.example",
                   std::string(std::size_t{60} * 1024, 'n')};
    const std::vector<std::pair<ipc::NativeRequestKind, std::string>> cases = {
        {longName, "invalid input: the user name is 102400 bytes; at most 2048 fit"},
        {longTitle, "invalid input: the title is 3000 bytes; at most 2048 fit"},
        {manyUrls, "invalid input: the body is "},
        {bodyName, "invalid input: `username` is 102400 bytes; at most 2048 fit"},
        {CliUpdate{"GitHub", "username", huge},
         "invalid input: the new username is 102400 bytes; at most 2048 fit"},
    };
    for (const auto& [kind, error] : cases) {
        // Both tags must get the same refusal, although for Mcp some writes take another path than
        // for Cli.
        for (const auto tag : {ipc::ClientTag::Mcp, ipc::ClientTag::Cli}) {
            const std::string e = errorOf<ipc::CliWriteReply>(kind, tag);
            // rfind from position 0 matches only at the start of the text. This lets the row for
            // the body leave out the exact byte count, which depends on how the JSON is written.
            EXPECT_EQ(e.rfind(error, 0), 0u) << e;
        }
    }
    // Has to stand before the accepted write at the end; up to here every request was refused on
    // size, without access being consulted.
    EXPECT_TRUE(access->calls().empty());
    // A list in a body that is small enough as a whole is still bounded.
    CliCreate someUrls{"t"};
    // 21 entries is one over the limit of 20, while the body itself is only a few hundred bytes,
    // so the check on the whole body cannot be what refuses it.
    someUrls.body_json =
        nlohmann::json{{"type", "login"}, {"urls", std::vector<std::string>(21, "https://a.b")}}
            .dump();
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(someUrls, ipc::ClientTag::Mcp),
              "invalid input: `urls` has 21 entries; at most 20 fit");
    EXPECT_TRUE(call<ipc::CliWriteReply>(fits, ipc::ClientTag::Mcp).ok());
}

// Shortens the time allowed for reading a frame to 200 ms and keeps the other options of the base
// fixture, so that a stall shows quickly.
class StalledFrameTest : public NativeServerTest {
    NativeOptions options() override {
        auto o = NativeServerTest::options();
        o.frameReadTimeout = std::chrono::milliseconds(200);
        return o;
    }
};

TEST_F(StalledFrameTest, AFrameThatStallsHalfWayIsClosed) {
    RawClient client(socketPath());
    const auto prefix = ipc::frame::length_prefix(100);
    ASSERT_TRUE(client.sendRaw(std::string_view(prefix.data(), 4)));
    // 6 of 100 bytes arrive and the connection stays open, so only the server's own time-out can
    // end the wait.
    ASSERT_TRUE(client.sendRaw("{\"id\":"));
    EXPECT_FALSE(client.read());  // closed by the server, not by our 20-second time-out
    EXPECT_TRUE(call<ipc::StatusReply>(GetStatus{}).ok());
}

// 16 threads send 25 frames each, 400 requests in total. Each thread keeps one connection for its
// frames, which tests reuse and concurrency together.
TEST_F(SocketServerTest, ManyFramesPerConnectionAndManyConnectionsAtOnce) {
    const auto token = *ipc::read_token(tokenPath());
    constexpr int kClients = 16;
    constexpr int kFrames = 25;
    std::vector<std::future<int>> results;
    results.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
        // The lambda captures the test's locals by reference, so the futures must be finished
        // before those go out of scope; the loop at the end waits for each one.
        results.push_back(std::async(std::launch::async, [&] {
            RawClient client(socketPath());
            int ok = 0;
            for (int f = 0; f < kFrames; ++f) {
                const nlohmann::json request = {{"id", "cli"},
                                                {"token", token},
                                                {"type", "cli_generate"},
                                                {"length", 12 + f % 5}};
                // The length runs from 12 to 16 and changes with each frame, so a reply that
                // belongs to the frame before has the wrong size and is not counted.
                if (!client.send(request))
                    break;
                const auto reply = client.readJson();
                if (reply &&
                    (*reply)["data"]["password"].get<std::string>().size() == size_t(12 + f % 5))
                    ++ok;
            }
            return ok;
        }));
    }
    for (auto& r : results)
        EXPECT_EQ(r.get(), kFrames);
}

// Both limits are 2, and a third client of this process is expected to wait for a place.
// PerPeerLimitTest raises only the total and gets a busy answer instead.
class ConnectionLimitTest : public NativeServerTest {
protected:
    // Protected, unlike in the other fixtures here, because PerPeerLimitTest builds on this
    // version by calling it.
    NativeOptions options() override {
        auto o = NativeServerTest::options();
        o.maxConnections = 2;
        o.maxConnectionsPerPeer = 2;
        // Applies to connections that have not yet completed a frame. One that has may stay idle
        // beyond these 300 ms, which the tests below rely on to keep places occupied.
        o.firstFrameTimeout = std::chrono::milliseconds(300);
        return o;
    }
    // Reads the token file at each call, so the request fits the server that is running at that
    // moment.
    nlohmann::json status() const {
        return {{"id", "cli"}, {"token", *ipc::read_token(tokenPath())}, {"type", "get_status"}};
    }
};

TEST_F(ConnectionLimitTest, OverTheLimitAClientWaitsForAPlaceInsteadOfBeingReset) {
    // Held by pointer so that the test can close this connection, and only this one, half-way
    // through.
    auto a = std::make_unique<RawClient>(socketPath());
    RawClient b(socketPath());
    // Both have completed a frame, so they may rest and keep their places.
    ASSERT_TRUE(a->send(status()) && a->read());
    ASSERT_TRUE(b.send(status()) && b.read());
    RawClient c(socketPath());
    // Connecting and sending work although both places are taken: the kernel completes the
    // connection from the listen queue and buffers the bytes until the server turns to them.
    ASSERT_TRUE(c.connected());
    ASSERT_TRUE(c.send(status()));
    // Reads on another thread, so that the client can already be waiting when the place is freed.
    auto waiting = std::async(std::launch::async, [&] { return c.readJson(); });
    // Gives up a place; b keeps the other one, so c can be served only because of this.
    a.reset();
    const auto reply = waiting.get();
    ASSERT_TRUE(reply) << "reset or closed without a reply";
    EXPECT_EQ((*reply)["ok"], true);
}

TEST_F(ConnectionLimitTest, SilentConnectionsAreClosedSoTheyHoldNoPlace) {
    RawClient silent1(socketPath());
    RawClient silent2(socketPath());
    // One connection more than there are places. If silent clients kept theirs, the status request
    // at the end could not get through.
    RawClient half(socketPath());
    // A frame begun but never finished counts as silent too.
    const auto prefix = ipc::frame::length_prefix(100);
    half.sendRaw(std::string_view(prefix.data(), 4));
    EXPECT_FALSE(silent1.read());
    EXPECT_FALSE(silent2.read());
    EXPECT_FALSE(half.read());
    EXPECT_TRUE(call<ipc::StatusReply>(GetStatus{}).ok());
}

// With 8 places in total and still 2 per peer, the limit per peer is the one that is reached
// first.
class PerPeerLimitTest : public ConnectionLimitTest {
    NativeOptions options() override {
        auto o = ConnectionLimitTest::options();
        o.maxConnections = 8;
        return o;
    }
};

// Here the third client is told that it is busy and does not wait: the places it lacks are held by
// its own program, while others are still free.
TEST_F(PerPeerLimitTest, OneProgramCannotTakeEveryPlace) {
    RawClient a(socketPath());
    RawClient b(socketPath());
    ASSERT_TRUE(a.send(status()) && a.read());
    ASSERT_TRUE(b.send(status()) && b.read());
    RawClient third(socketPath());
    ASSERT_TRUE(third.send(status()));
    const auto busy = third.readJson();
    ASSERT_TRUE(busy);
    EXPECT_EQ((*busy)["ok"], false);
    EXPECT_EQ((*busy)["error"].get<std::string>().rfind("busy: this program already holds 2", 0),
              0u)
        << busy->dump();
    // Another program still gets in.
    ipc_test::Child other({tessaro_test::builtProgram("native_test_client"), socketPath().string(),
                           tokenPath().string(), R"({"id":"cli","type":"get_status"})"});
    EXPECT_EQ(nlohmann::json::parse(other.read_line())["ok"], true);
}

// Every descriptor the server takes (its socket, its wake-up, each thread's own, each
// connection's) is given back: after the connections that were served, answered busy or
// closed for silence, and once it stops.
TEST_F(PerPeerLimitTest, EveryDescriptorItTakesIsGivenBack) {
    // Drops the service that the fixture started, so that the count below is taken with no server
    // running. Counting with it alive would hide descriptors that it never gives back.
    service.reset();
    const size_t before = tessaro_test::openDescriptors();
    // Called by hand to start a new server after the baseline has been taken.
    SetUp();
    {
        // The clients live in inner blocks so that their own descriptors are closed before the
        // final count; one left open would look like a leak of the server.
        RawClient a(socketPath());
        RawClient b(socketPath());
        ASSERT_TRUE(a.send(status()) && a.read());
        ASSERT_TRUE(b.send(status()) && b.read());
        RawClient third(socketPath());
        ASSERT_TRUE(third.send(status()));
        const auto busy = third.readJson();
        ASSERT_TRUE(busy);
        EXPECT_EQ((*busy)["ok"], false);
    }
    {
        RawClient silent(socketPath());
        EXPECT_FALSE(silent.read());  // closed by the server for its silence
    }
    EXPECT_TRUE(call<ipc::StatusReply>(GetStatus{}).ok());
    // Ends the server before counting, so that its listening socket and the descriptors of its
    // threads must be gone too.
    service.reset();
    // Needs an exact match: a single descriptor kept per connection or per start would make the
    // count higher.
    EXPECT_EQ(tessaro_test::openDescriptors(), before);
}

class BusyServerTest : public NativeServerTest {
    NativeOptions options() override {
        auto o = NativeServerTest::options();
        // Four places for the 24 threads of the test below, so most of them have to wait at some
        // point.
        o.maxConnections = 4;
        return o;
    }
};

// 24 threads make 20 requests each, 480 in total. The count per thread must be complete, so one
// request that is reset or refused fails the test.
TEST_F(BusyServerTest, ManyMoreClientsThanPlacesAllGetTheirAnswers) {
    constexpr int kClients = 24;
    constexpr int kRequests = 20;
    std::vector<std::future<int>> results;
    results.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
        results.push_back(std::async(std::launch::async, [&] {
            int ok = 0;
            for (int r = 0; r < kRequests; ++r)
                ok += call<ipc::StatusReply>(GetStatus{}).ok() ? 1 : 0;
            return ok;
        }));
    }
    for (auto& r : results)
        EXPECT_EQ(r.get(), kRequests);
}

// Uses no fixture, because the point is the default location: the service gets no options here,
// and its paths must agree with those that the tool's functions work out by themselves.
TEST(NativeSocketPaths, ListensWhereTheToolLooksAndTheToolsRoundTripGetsThrough) {
    testkit::TempDir data;
    // Has to be set before the paths are worked out on either side. Declared after the folder, it
    // is also undone before the folder is removed.
    testkit::ScopedEnv env("TESSARO_DATA_DIR", data.path().c_str());
    AccountOptions a;
    a.dataDir = data.path();
    a.kdf = crypto::minimumParams();
    Account account(a);
    NativeService service(account);
    service.startNativeSocket();
    const auto paths = service.paths();
    // paths() may be empty, so this stops the test before the dereferences below.
    ASSERT_TRUE(paths);
    EXPECT_EQ(paths->socket, ipc_path::socket_path());
    EXPECT_EQ(paths->token, ipc_path::token_path());

    auto status = ipc::round_trip<ipc::StatusReply>(ipc_path::socket_path(), GetStatus{}, 10,
                                                    ipc::ClientTag::Cli);
    ASSERT_TRUE(status.ok()) << status.error();
    // The second value is false because this account was never unlocked; the server answers a
    // status request all the same.
    EXPECT_EQ(status.value(), (ipc::StatusReply{true, false, 1}));
    service.stopNativeSocket();
    EXPECT_FALSE(std::filesystem::exists(ipc_path::socket_path()));
    EXPECT_FALSE(std::filesystem::exists(ipc_path::token_path()));
}

}  // namespace
}  // namespace core::native::testing
