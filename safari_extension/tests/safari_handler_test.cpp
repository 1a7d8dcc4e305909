/*
 * Tests the handler against real Unix sockets, mostly with a scripted server program in the
 * application's place. Many tests call do_forward directly and compare the dictionary it returns;
 * the others go through begin_request and look at the answer given to the context. The fixture
 * supplies the queues, the container and a recording logger, so a test can check which thread
 * answered, whether background work was started and what was logged. Exchanges that went to the
 * background deliver nothing until the test runs the main queue itself.
 */
#include "safari_extension/safari_web_extension_handler.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

#include "safari_extension/main_queue.h"
#include "safari_extension/tests/safari_test_support.h"
#include "socket_protocol/frame.h"
#include "testing/temp_dir/temp_dir.h"

using nlohmann::json;
using safari::ExtensionContext;
using safari::ExtensionItem;
using safari::SafariWebExtensionHandler;
using safari_test::open_fds;
using safari_test::RecordingLogger;
using safari_test::ServerProgram;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
constexpr std::size_t kMaxBody = ipc::frame::kMaxBridgeBody;

namespace {

const std::regex kGeneratedId("safari-[0-9A-F]{8}");

json error(const std::string& code) {
    return {{"ok", false}, {"error", code}};
}

class SafariHandlerTest : public ::testing::Test {
protected:
    // The handler's queues refer to the fixture, so a test must wait for its answer before it
    // ends. Passing nullopt stands for a missing container.
    std::shared_ptr<SafariWebExtensionHandler> handler(std::optional<fs::path> container) {
        SafariWebExtensionHandler::Setup setup;
        setup.main = [this](SafariWebExtensionHandler::Work work) { queue.post(std::move(work)); };
        setup.background = [this](SafariWebExtensionHandler::Work work) {
            // Counted on the thread that hands the work over, so the number is already right when
            // begin_request returns.
            ++background_items;
            std::thread(std::move(work)).detach();
        };
        setup.container = [container] { return container; };
        setup.log = log;
        return SafariWebExtensionHandler::create(std::move(setup));
    }

    fs::path container() const { return dir.path() / "group"; }
    fs::path socket() const { return container() / "ipc" / "native.sock"; }

    // A message of exactly `size` request bytes.
    static json message_of_request_size(std::size_t size) {
        // The message has its own id, which replaces the generated one, so the request's size is
        // the same each time. Every 'p' adds one byte to the encoded text: with a base of 40
        // bytes, a size of 100 needs 60 of them.
        json message = {{"id", "big"}, {"type", "probe"}, {"pad", ""}};
        const std::size_t base = SafariWebExtensionHandler::build_request(message).dump().size();
        message["pad"] = std::string(size - base, 'p');
        return message;
    }

    // The path has to be short, since the socket lies further below it and must still fit into
    // sun_path.
    testkit::TempDir dir{testkit::short_path};
    safari::MainQueue queue;
    std::shared_ptr<RecordingLogger> log = std::make_shared<RecordingLogger>();
    std::atomic<int> background_items{0};
};

}  // namespace

TEST(SafariRequest, GeneratedIdUnlessTheMessageBringsOne) {
    const std::string id = SafariWebExtensionHandler::generated_request_id();
    EXPECT_TRUE(std::regex_match(id, kGeneratedId)) << id;
    // Two draws of 32 random bits are equal about once in four billion runs.
    EXPECT_NE(SafariWebExtensionHandler::generated_request_id(), id);

    struct Case {
        json message;
        json request;
    };
    // The fixed id makes whole requests comparable. An id in the message wins even when it is a
    // number, and text, an array, null and an empty object all leave the generated id alone.
    const Case cases[] = {
        {{{"type", "fill"}, {"url", "https://a.example/"}},
         {{"id", "safari-0000ABCD"}, {"type", "fill"}, {"url", "https://a.example/"}}},
        {{{"id", "mine"}, {"type", "fill"}}, {{"id", "mine"}, {"type", "fill"}}},
        {{{"id", 5}}, {{"id", 5}}},
        {"just text", {{"id", "safari-0000ABCD"}}},
        {json::array({1, 2}), {{"id", "safari-0000ABCD"}}},
        {nullptr, {{"id", "safari-0000ABCD"}}},
        {json::object(), {{"id", "safari-0000ABCD"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SafariWebExtensionHandler::build_request(c.message, "safari-0000ABCD"), c.request)
            << c.message.dump();
    }
}

TEST_F(SafariHandlerTest, RequestsReachTheApplicationAndItsReplyComesBack) {
    // The requests without a type are answered from the entry with the empty key. Its body is
    // given as raw text, with a nested array and a null, to show that the reply comes back
    // unchanged.
    ServerProgram server(socket(),
                         {{"fill", {{{"data", {{"queued", true}}}}}},
                          {"", {{{"body", R"({"id":"x","ok":true,"extra":[1,{"a":null}]})"}}}}},
                         dir.path());
    ASSERT_TRUE(server.ready());
    const auto h = handler(container());
    const json fill = h->do_forward(socket(), {{"type", "fill"}, {"url", "https://a.example/"}});
    EXPECT_EQ(h->do_forward(socket(), "not an object"),
              json::parse(R"({"id":"x","ok":true,"extra":[1,{"a":null}]})"));
    // The reply carries the id of the request, so this shows that the message's own id was the one
    // sent.
    EXPECT_EQ(h->do_forward(socket(), {{"id", "own"}, {"type", "fill"}})["id"], "own");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The id was generated inside do_forward, so the expected reply takes it from the request the
    // server recorded.
    EXPECT_EQ(fill, json({{"id", requests[0]["id"]}, {"ok", true}, {"data", {{"queued", true}}}}));
    EXPECT_TRUE(std::regex_match(requests[0]["id"].get<std::string>(), kGeneratedId));
    EXPECT_EQ(requests[0].size(), 3u);  // id, type, url: nothing else is added
    EXPECT_EQ(requests[0]["url"], "https://a.example/");
    EXPECT_EQ(requests[1].size(), 1u);  // the generated id alone
    EXPECT_TRUE(std::regex_match(requests[1]["id"].get<std::string>(), kGeneratedId));
    EXPECT_EQ(requests[2], json({{"id", "own"}, {"type", "fill"}}));
}

// Each case is one exchange with its own server, or with none, and must return exactly the
// expected dictionary and leave as many descriptors open as before.
TEST_F(SafariHandlerTest, EveryFailureIsAnsweredAndNoSocketStaysOpen) {
    std::string pad_object = R"({"pad":")";
    // The opening part has 8 bytes and the closing quote and brace have 2, so kMaxBody - 10
    // letters make the object exactly kMaxBody bytes long.
    pad_object += std::string(kMaxBody - pad_object.size() - 2, 'x') + "\"}";
    ASSERT_EQ(pad_object.size(), kMaxBody);

    struct Case {
        std::string name;
        std::optional<json> replies;  // none: no application
        json message;
        json expected;
    };
    // The cases follow the exchange's ways to fail. Silence and an early close both end while the
    // length is being read; a length of 100 with only 5 bytes behind it ends in the body. The two
    // cases of exactly the limit must succeed, which together with the cases one byte over pins
    // the comparison on both sides.
    const Case cases[] = {
        {"connection closed without a reply",
         json{{"probe", {{{"close", true}}}}},
         {{"type", "probe"}},
         error("recv_length_failed")},
        {"no reply within the time-out",
         json{{"probe", {{{"silent", true}}}}},
         {{"type", "probe"}},
         error("recv_length_failed")},
        {"reply over the limit",
         json{{"probe", {{{"length", kMaxBody + 1}}}}},
         {{"type", "probe"}},
         error("response_too_large")},
        {"reply cut short",
         json{{"probe", {{{"length", 100}, {"body", "{\"a\":"}}}}},
         {{"type", "probe"}},
         error("recv_body_failed")},
        {"empty reply",
         json{{"probe", {{{"body", ""}}}}},
         {{"type", "probe"}},
         error("decode_failed")},
        {"array reply",
         json{{"probe", {{{"body", "[1]"}}}}},
         {{"type", "probe"}},
         error("decode_failed")},
        {"reply not JSON",
         json{{"probe", {{{"body", "{oops"}}}}},
         {{"type", "probe"}},
         error("decode_failed")},
        {"reply of exactly the limit",
         json{{"probe", {{{"length", kMaxBody}, {"body", pad_object}}}}},
         {{"type", "probe"}},
         json::parse(pad_object)},
        {"request of exactly the limit",
         json{{"probe", {{{"body", R"({"ok":true})"}}}}},
         message_of_request_size(kMaxBody),
         {{"ok", true}}},
        // Refused before any connection: with no application it would be vault_not_running.
        {"request over the limit", std::nullopt, message_of_request_size(kMaxBody + 1),
         error("request_too_large")},
        {"message that cannot be encoded",
         std::nullopt,
         {{"type", "probe"}, {"title", "\xff\xfe"}},
         error("encode_failed")},
    };
    const auto h = handler(container());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir work{testkit::short_path};
        // Destroyed at the end of each round, before its work directory, so the next case can use
        // the same socket path and the cases without replies find no server.
        std::optional<ServerProgram> server;
        if (c.replies) {
            server.emplace(socket(), *c.replies, work.path());
            ASSERT_TRUE(server->ready());
        }
        // Taken after the server has started, so that descriptors the test holds for it are in
        // both counts.
        const int before = open_fds();
        EXPECT_EQ(h->do_forward(socket(), c.message), c.expected);
        EXPECT_EQ(open_fds(), before);
    }
    const auto lines = log->lines();
    // Of all these failures only the encoding one writes a log line; the others are told by their
    // code alone.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("error [VeltoSafari] encode failed: ")) << lines[0];
}

// Nothing has created the socket file, so connect fails with ENOENT. The reason appears in the
// answer's detail and in the log, but the path only in the log.
TEST_F(SafariHandlerTest, ApplicationNotRunning) {
    const auto h = handler(container());
    const int before = open_fds();
    const json expected = {
        {"ok", false},
        {"error", "vault_not_running"},
        {"detail", "Tessaro desktop app 没在跑或 socket 路径不对(No such file or directory)"}};
    EXPECT_EQ(h->do_forward(socket(), {{"type", "probe"}}), expected);
    EXPECT_EQ(open_fds(), before);
    EXPECT_EQ(log->lines(),
              std::vector<std::string>{"error [VeltoSafari] connect " + socket().string() +
                                       " failed: No such file or directory"});
}

TEST_F(SafariHandlerTest, SocketFailuresBeforeConnecting) {
    // A container deep enough that the socket path and its zero exceed 104 bytes.
    fs::path deep = dir.path();
    // "/ipc/native.sock" and the zero take 17 bytes, so the loop stops once the container's path
    // has 88 or more. Each round adds 2 bytes.
    while ((deep / "ipc" / "native.sock").native().size() + 1 <= safari::kSunPathSize)
        deep /= "d";
    const auto h = handler(deep);
    ASSERT_TRUE(h->socket_path());
    EXPECT_EQ(h->do_forward(*h->socket_path(), "x"), error("socket_path_too_long"));
    // One level up is the last path that met the loop's condition, so it fits. The exchange then
    // gets as far as connect, which finds no socket.
    fs::path fits = deep.parent_path();
    EXPECT_EQ(h->do_forward(fits / "ipc" / "native.sock", "x")["error"], "vault_not_running");

    // No descriptor left for the socket.
    const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    ::close(probe);
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit low = old;
    // open returns the lowest free descriptor number. With the limit set to that number, every
    // number below it is in use and socket() must fail.
    low.rlim_cur = static_cast<rlim_t>(probe);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Only the call itself runs under the low limit; the old one is back before the result is
    // checked, as reporting a failure may need descriptors.
    const json result = h->do_forward(socket(), "x");
    ::setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(result, error("socket_create_failed"));
}

TEST_F(SafariHandlerTest, AStalledSendFails) {
    // A listener that never accepts: the request fills the socket's buffer and stalls.
    fs::create_directories(socket().parent_path());
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket().c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The kernel completes a connect to a listening Unix socket without an accept, so do_forward
    // gets past connect and hangs in the send.
    ASSERT_EQ(::listen(listener, 1), 0);
    const auto h = handler(container());
    const int before = open_fds();
    // The send gives up when SO_SNDTIMEO runs out, so this test takes about kSocketTimeout.
    EXPECT_EQ(h->do_forward(socket(), message_of_request_size(kMaxBody)), error("send_failed"));
    EXPECT_EQ(open_fds(), before);
    ::close(listener);
}

// Follows one message through begin_request, the background thread and the main queue back to the
// context.
TEST_F(SafariHandlerTest, AnswersArriveOnTheMainQueue) {
    ServerProgram server(socket(), {{"probe", {{{"data", {{"fine", true}}}}}}}, dir.path());
    ASSERT_TRUE(server.ready());
    const auto h = handler(container());
    std::optional<std::vector<ExtensionItem>> answer;
    std::thread::id answered_on;
    const auto context = std::make_shared<ExtensionContext>(
        std::vector<safari::InputItem>{ExtensionItem{
            json{{"message", {{"id", "m1"}, {"type", "probe"}, {"secret", "hunter2"}}}}}},
        [&](std::vector<ExtensionItem> items) {
            answered_on = std::this_thread::get_id();
            answer = std::move(items);
        });
    h->begin_request(context);
    // This cannot race with the background thread: the answer is set only by work on the main
    // queue, which does not run before run_until below.
    EXPECT_FALSE(answer);  // begin_request returned before the exchange
    // The 60 seconds only bound a failing run; run_until returns as soon as the answer is there.
    ASSERT_TRUE(queue.run_until([&] { return answer.has_value(); }, 60s));
    EXPECT_EQ(answered_on, std::this_thread::get_id());
    EXPECT_EQ(background_items, 1);
    ASSERT_EQ(answer->size(), 1u);
    // The reply lies under the same key that the message came in.
    EXPECT_EQ((*answer)[0].user_info,
              json({{"message", {{"id", "m1"}, {"ok", true}, {"data", {{"fine", true}}}}}}));
    // The message is received in the log, its content is not.
    EXPECT_EQ(log->lines(),
              std::vector<std::string>{"info [VeltoSafari] received message: <private>"});
}

// Without a container there is no path to connect to, so forward_to_vault completes before it
// touches either queue.
TEST_F(SafariHandlerTest, NoContainerIsAnsweredAtOnceOnTheCallingThread) {
    const auto h = handler(std::nullopt);
    std::optional<std::vector<ExtensionItem>> answer;
    const auto context = std::make_shared<ExtensionContext>(
        std::vector<safari::InputItem>{ExtensionItem{json{{"message", {{"type", "probe"}}}}}},
        [&](std::vector<ExtensionItem> items) { answer = std::move(items); });
    h->begin_request(context);
    // The optional is set even though this test never calls run_until.
    ASSERT_TRUE(answer);  // already, before any queue ran
    EXPECT_EQ(background_items, 0);
    ASSERT_EQ(answer->size(), 1u);
    EXPECT_EQ((*answer)[0].user_info, json({{"message", error("app_group_unavailable")}}));
    EXPECT_EQ(log->lines(),
              (std::vector<std::string>{"info [VeltoSafari] received message: <private>",
                                        "error [VeltoSafari] app group container unavailable"}));
}

TEST_F(SafariHandlerTest, RequestsWithoutAMessageGetNoItems) {
    const auto h = handler(container());
    // In order: no item, an item of another kind, no user info, user info without the key, and a
    // message in the second item, which is not looked at.
    const std::vector<std::vector<safari::InputItem>> requests = {
        {},
        {safari::OtherInputItem{}},
        {ExtensionItem{std::nullopt}},
        {ExtensionItem{json{{"other", 1}}}},
        {ExtensionItem{json{{"other", 1}}}, ExtensionItem{json{{"message", "second item"}}}},
    };
    for (const auto& items : requests) {
        std::optional<std::vector<ExtensionItem>> answer;
        h->begin_request(std::make_shared<ExtensionContext>(
            items, [&](std::vector<ExtensionItem> out) { answer = std::move(out); }));
        // The answer must be there but empty: the context is completed with no items, not left
        // waiting and not given an error dictionary.
        ASSERT_TRUE(answer);
        EXPECT_TRUE(answer->empty());
    }
    EXPECT_EQ(background_items, 0);
    // The "received message" line is written only after a message was found, so the log stays
    // empty.
    EXPECT_TRUE(log->lines().empty());
}

TEST(SafariReplyItem, AMissingReplyIsNoResponse) {
    EXPECT_EQ(SafariWebExtensionHandler::reply_item(std::nullopt).user_info,
              json({{"message", error("no_response")}}));
    // A reply that is present is wrapped under the message key and otherwise left alone.
    EXPECT_EQ(SafariWebExtensionHandler::reply_item(json{{"ok", true}}).user_info,
              json({{"message", {{"ok", true}}}}));
}

TEST(SafariContainer, LiesInTheUsersHomeDirectory) {
    const auto container = SafariWebExtensionHandler::app_group_container();
    ASSERT_TRUE(container);
    EXPECT_EQ(container->filename(), "T7W2NQ5RJL.tessaro");
    EXPECT_EQ(container->parent_path().filename(), "Group Containers");
    // The environment has no say.
    testkit::ScopedEnv home("HOME", "/elsewhere");
    // The same path as before HOME was changed shows that the home comes from the user database.
    EXPECT_EQ(SafariWebExtensionHandler::app_group_container(), container);
}

TEST(SafariSystemLog, TheJournalIsUsedOnlyWhenItsSocketIsThere) {
    testkit::TempDir tmp{testkit::short_path};
    EXPECT_FALSE(safari::SystemLogger::journal_running(tmp / "missing"));
    // An ordinary file at the path is not enough; journal_running also asks for the socket file
    // type.
    std::ofstream(tmp / "file") << "x";
    EXPECT_FALSE(safari::SystemLogger::journal_running(tmp / "file"));
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, (tmp / "journal").c_str());
    // bind creates the socket file. Nobody has to listen on it, since the check looks at the file
    // and does not connect.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_TRUE(safari::SystemLogger::journal_running(tmp / "journal"));
    ::close(fd);
}
