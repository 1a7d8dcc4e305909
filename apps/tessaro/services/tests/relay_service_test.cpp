// The relay service over the real core of this process (its socket server and relay module,
// through the bridge), a stand-in relay web service and phone on 127.0.0.1, and the Secret
// Service of the test's own D-Bus session.

#include "apps/tessaro/services/tests/relay_fixture.h"
#include "testing/real_core/program_core.h"

namespace tessaro {
namespace {

using namespace relay_testing;
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using bridge_test::awaitTask;
using relay_test::kPassword;
using relay_test::kToken;
// Registration, the keys in the Secret Service, a wake followed to the phone's answer, and
// the real tool getting the value.
TEST_F(RelayServiceTest, ALockedReadIsApprovedOnThePhoneEndToEnd) {
    await(service->registerDevice());
    const std::string secret = secretTool({"lookup", "key", RelayService::kDeviceKey});
    ASSERT_FALSE(secret.empty());
    const std::string pubkey = testkit::programCore().relay().devicePubkey(secret);
    bool registered = false;
    const json log = server->post("/_test/log", json::object()).second;
    for (const auto& s : log["seen"]) {
        if (s["path"] == "/api/devices/register" &&
            s["body"].get<std::string>().find("1.2.3") != std::string::npos) {
            EXPECT_EQ(s["authorization"], std::string("Bearer ") + kToken);
            EXPECT_EQ(s["body"],
                      R"({"pubkey":")" + pubkey + R"(","os":"macos","app_version":"1.2.3"})");
            registered = true;
        }
    }
    EXPECT_TRUE(registered) << server->post("/_test/log", json::object()).second.dump();

    await(native::startNativeSocket());
    await(native::pushLockState(true));
    await(service->rememberAuthKey());
    const std::string authKey = secretTool({"lookup", "key", RelayService::kAuthKey});
    EXPECT_EQ(authKey, testkit::programCore().relay().authKey());
    // An unchanged key is not written or registered again.
    const auto before = seenPaths().size();
    await(service->rememberAuthKey());
    EXPECT_EQ(seenPaths().size(), before);
    lockDesktop();

    // The real tool on the locked desktop; its wake is written down instead of opened.
    const std::string links = *root + "/links", opener = *root + "/opener";
    tessaro_test::write_text(opener, "#!/bin/sh\necho \"$1\" >> '" + links + "'\n");
    fs::permissions(opener, fs::perms::owner_all);
    tessaro_test::ProcessOptions o;
    o.env = {{"TESSARO_OPEN_PROGRAM", opener},
             {"TESSARO_CALLER", "human"},
             {"TESSARO_REMOTE_WAIT_SECS", "30"}};
    auto tool = std::async(std::launch::async, [o] {
        return tessaro_test::run_process(tessaro_test::tessaro_path(),
                                         {"read", "op://GitHub/password"}, o);
    });
    std::string id;
    ASSERT_TRUE(pumpUntil([&] {
        const std::string text = fs::exists(links) ? tessaro_test::read_text(links) : "";
        const auto at = text.find("remote=");
        if (at != std::string::npos)
            id = text.substr(at + 7, text.find('\n', at) - at - 7);
        return !id.empty();
    }));

    ASSERT_TRUE(testkit::programCore().relay().pending(id)) << id;
    auto wake = service->handleWake(QString::fromStdString(id));
    // The phone finds the request, and answers it with the item.
    std::optional<core::relay::RelayRequestDto> received;
    ASSERT_TRUE(pumpUntil([&] {
        const auto inbox =
            server
                ->post("/relay/inbox",
                       {{"vault_group", phone->relay->groupId(phone->relay->authKey())}})
                .second;
        for (const auto& r : inbox["requests"]) {
            if (r["id"] == id)
                received =
                    core::relay::Relay::openRequest(phone->relay->authKey(), id, r["sealed"]);
        }
        return received.has_value();
    })) << (container->read(remoteApprovalStatusProvider)
                ? container->read(remoteApprovalStatusProvider)
                      ->detail.value_or("no detail")
                      .toStdString()
                : "no status");
    server->post("/relay/requests/" + id + "/answer",
                 {{"envelope", phone->relay->answerAllow(*received)}});
    awaitTask(wake);
    EXPECT_EQ(container->read(remoteApprovalStatusProvider)->phase, RemoteApprovalPhase::answered);
    const auto out = tool.get();
    EXPECT_EQ(out.out, "gh-secret-1\n") << out.err;

    // Nothing secret outside the Secret Service: the preferences folder holds no key.
    for (const auto& e : fs::recursive_directory_iterator(*root + "/home")) {
        if (e.is_regular_file()) {
            const auto text = tessaro_test::read_text(e.path());
            EXPECT_EQ(text.find(secret), std::string::npos) << e.path();
            EXPECT_EQ(text.find(authKey), std::string::npos) << e.path();
        }
    }
}

TEST_F(RelayServiceTest, TheWakeFollowsTheCoreEvery400msForAtMost190Seconds) {
    auto fake = std::make_shared<fakes::FakeClock>();
    container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        clockProvider.overrideWithValue(std::static_pointer_cast<platform::Clock>(fake)),
    });
    service = std::make_shared<RelayService>(*container, QString::fromStdString(server->base),
                                             secretServiceStorage(), [] { return QString(); });
    unlockDesktop();
    await(service->rememberAuthKey());
    lockDesktop();
    const std::string id = lockedRead("op://Mail/password");

    bool done = false;
    auto runner = [](std::shared_ptr<RelayService> s, QString id, bool* done) -> QCoro::Task<void> {
        co_await s->handleWake(id);
        *done = true;
    }(service, QString::fromStdString(id), &done);
    // Handed over; the first status query waits for the first 400 ms.
    ASSERT_TRUE(pumpUntil([&] { return fake->activeTimerCount() == 1; }));
    EXPECT_FALSE(container->read(remoteApprovalStatusProvider));
    fake->advance(399ms);
    QCoreApplication::processEvents();
    EXPECT_FALSE(container->read(remoteApprovalStatusProvider));
    fake->advance(1ms);
    ASSERT_TRUE(
        pumpUntil([&] { return container->read(remoteApprovalStatusProvider).has_value(); }));
    EXPECT_EQ(container->read(remoteApprovalStatusProvider)->phase, RemoteApprovalPhase::sent);

    // Nobody answers: the wait ends at 190 s, with the last status kept.
    int steps = 1;
    while (!done && steps < 1000) {
        ASSERT_TRUE(pumpUntil([&] { return done || fake->activeTimerCount() == 1; }));
        if (done)
            break;
        fake->advance(400ms);
        ++steps;
    }
    EXPECT_TRUE(done);
    EXPECT_EQ(steps, 190'000 / 400);  // queries at 0.4 s, 0.8 s, ... 190 s; then the deadline
    EXPECT_EQ(container->read(remoteApprovalStatusProvider)->phase, RemoteApprovalPhase::sent);
    await(relay::relayPutAnswer(QString::fromStdString(id), QStringLiteral("test over")));
}

// A newly started App finds its pairing in the Secret Service: the same device key and the
// vault group of the stored authentication key, with nothing generated again.
TEST_F(RelayServiceTest, ANewlyStartedAppRegistersWithTheStoredPairing) {
    await(native::startNativeSocket());
    unlockDesktop();
    await(service->rememberAuthKey());
    lockDesktop();
    const std::string secret = secretTool({"lookup", "key", RelayService::kDeviceKey});
    const std::string authKey = secretTool({"lookup", "key", RelayService::kAuthKey});
    ASSERT_FALSE(secret.empty());
    ASSERT_FALSE(authKey.empty());

    container = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
        clockProvider.overrideWithValue(clock),
    });
    service = std::make_shared<RelayService>(*container, QString::fromStdString(server->base),
                                             secretServiceStorage(),
                                             [] { return QStringLiteral("2.0.0"); });
    await(service->registerDevice());
    EXPECT_EQ(secretTool({"lookup", "key", RelayService::kDeviceKey}), secret);
    std::string body;
    const json log = server->post("/_test/log", json::object()).second;
    for (const auto& seen : log["seen"]) {
        if (seen["path"] == "/api/devices/register")
            body = seen["body"];
    }
    auto& core = testkit::programCore().relay();
    EXPECT_EQ(body, R"({"pubkey":")" + core.devicePubkey(secret) +
                        R"(","os":"macos","app_version":"2.0.0","vault_group":")" +
                        core.groupId(authKey) + R"("})");
    // And the locked core sends reads to the phone again.
    const std::string id = lockedRead("op://Mail/password");
    EXPECT_TRUE(core.pending(id));
    await(relay::relayPutAnswer(QString::fromStdString(id), QStringLiteral("test over")));
}

// The account token the user enters in the window: kept in the keyring (trimmed), and this
// device registers with the relay under it at once; removed, the device has no token.
TEST_F(RelayServiceTest, TheAccountTokenEnteredInTheWindowIsKeptInTheKeyringAndRegisters) {
    const auto registrations = [&] {
        std::vector<std::string> seen;
        const json log = server->post("/_test/log", json::object()).second;
        for (const auto& s : log["seen"])
            if (s["path"] == "/api/devices/register")
                seen.push_back(s["authorization"].is_string() ? s["authorization"] : "");
        return seen;
    };
    ASSERT_TRUE(await(service->hasAccountToken()));
    await(service->setAccountToken(std::nullopt));
    EXPECT_FALSE(await(service->hasAccountToken()));
    EXPECT_EQ(secretTool({"lookup", "key", RelayService::kTokenKey}), "");

    const size_t before = registrations().size();
    await(service->setAccountToken(QStringLiteral("  %1\n").arg(QString::fromLatin1(kToken))));
    EXPECT_TRUE(await(service->hasAccountToken()));
    EXPECT_EQ(secretTool({"lookup", "key", RelayService::kTokenKey}), kToken);
    const auto after = registrations();
    ASSERT_EQ(after.size(), before + 1);
    EXPECT_EQ(after.back(), std::string("Bearer ") + kToken);
}

TEST_F(RelayServiceTest, AWakeForAnUnknownRequestChangesNothing) {
    await(service->handleWake(QStringLiteral("no-such-request")));
    EXPECT_FALSE(container->read(remoteApprovalStatusProvider));
}

TEST_F(RelayServiceTest, PhoneRoleAnswersSettleAndReportTheRelaysRefusals) {
    unlockDesktop();
    await(service->rememberAuthKey());
    lockDesktop();
    const std::string id = lockedRead("op://GitHub/username");
    const std::string otherId = lockedRead("op://Mail/username");
    // Handed over to the relay web service, as a wake does.
    const std::string secret = secretTool({"lookup", "key", RelayService::kDeviceKey});
    const std::string key = secretTool({"lookup", "key", RelayService::kAuthKey});
    for (const auto& r : {id, otherId})
        testkit::programCore().relay().desktopStart(server->base, kToken, secret, key, r);
    ASSERT_TRUE(pumpUntil([&] {
        const auto inbox =
            server->post("/relay/inbox", {{"vault_group", phone->relay->groupId(key)}}).second;
        int found = 0;
        for (const auto& r : inbox["requests"])
            found += r["id"] == id || r["id"] == otherId;
        return found == 2;
    }));
    unlockDesktop();  // this device now answers as the phone of its own account
    core::relay::RelayRequestDto dto;
    dto.id = id;
    dto.client = "tessaro";
    dto.clientVerified = true;
    dto.action = "ref";
    dto.target = "op://GitHub/username";
    dto.expiresAt = QDateTime::currentSecsSinceEpoch() + 600;
    auto request = requestOf(dto);
    auto other = request;
    other.id = QString::fromStdString(otherId);
    container->set(pendingRemoteRequestsProvider, QList<RemoteApprovalRequest>{request, other});
    container->set(incomingRemoteRequestProvider, std::optional<RemoteApprovalRequest>(request));

    const auto preview = await(service->preview(request));
    EXPECT_EQ(preview.itemTitle, "GitHub");
    EXPECT_TRUE(preview.revealsValue);

    // The relay refuses with a status: the message carries detail, message, or the raw body.
    struct Refusal {
        int status;
        const char* body;
        const char* message;
    };
    for (const auto& r :
         {Refusal{500, R"({"detail":"x"})", "500 x"}, Refusal{500, R"({"message":"y"})", "500 y"},
          Refusal{500, R"({"other":1})", R"(500 {"other":1})"}}) {
        server->post("/_test/fail", {{"status", r.status}, {"body", r.body}});
        try {
            await(service->deny(request));
            ADD_FAILURE() << "no failure for " << r.body;
        } catch (const RelayHttpError& e) {
            EXPECT_EQ(std::string(e.what()), r.message);
        }
    }
    server->post("/_test/fail", {{"status", 200}, {"body", "[1]"}});
    EXPECT_THROW(await(service->deny(request)), RelayDecodeError);
    EXPECT_EQ(container->read(pendingRemoteRequestsProvider).size(),
              2);  // a plain failure settles nothing
    // Nor does one whose text holds 409 or 410 elsewhere than in its status: in a detail, or in
    // the request's id within the address an undecodable reply names.
    auto digits = request;
    digits.id = QStringLiteral("req-409-410");
    container->set(pendingRemoteRequestsProvider, QList<RemoteApprovalRequest>{request, digits});
    server->post("/_test/fail", {{"status", 500}, {"body", R"({"detail":"410 gone"})"}});
    EXPECT_THROW(await(service->deny(request)), RelayHttpError);
    server->post("/_test/fail", {{"status", 200}, {"body", "[1]"}});
    EXPECT_THROW(await(service->deny(digits)), RelayDecodeError);
    EXPECT_EQ(container->read(pendingRemoteRequestsProvider),
              (QList<RemoteApprovalRequest>{request, digits}));
    container->set(pendingRemoteRequestsProvider, QList<RemoteApprovalRequest>{request, other});

    // A grant for 10 minutes is published; the next request is offered 450 ms later.
    const auto before = QDateTime::currentDateTime();
    await(service->grant(request, 10));
    const auto grant = container->read(activeRemoteGrantProvider);
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->requestId, request.id);
    EXPECT_GE(grant->expiresAt, before.addSecs(600));
    EXPECT_EQ(container->read(pendingRemoteRequestsProvider), QList<RemoteApprovalRequest>{other});
    EXPECT_FALSE(container->read(incomingRemoteRequestProvider));
    ASSERT_TRUE(
        pumpUntil([&] { return container->read(incomingRemoteRequestProvider).has_value(); }, 3s));
    EXPECT_EQ(container->read(incomingRemoteRequestProvider)->id, other.id);

    // Answering again: the relay says 409; the request is settled anyway and the caller told.
    container->set(pendingRemoteRequestsProvider, QList<RemoteApprovalRequest>{request});
    try {
        await(service->answerItem(request));
        ADD_FAILURE() << "a second answer was accepted";
    } catch (const RelayHttpError& e) {
        EXPECT_EQ(std::string(e.what()), "409 already answered");
    }
    EXPECT_TRUE(container->read(pendingRemoteRequestsProvider).isEmpty());

    // Revoking another request leaves the grant; revoking its own ends it.
    await(service->revoke(other.id));
    EXPECT_TRUE(container->read(activeRemoteGrantProvider));
    await(service->revoke(request.id));
    EXPECT_FALSE(container->read(activeRemoteGrantProvider));

    // A grant of 0 minutes answers once and publishes nothing.
    auto once = other;
    await(service->grant(once, 0));
    EXPECT_FALSE(container->read(activeRemoteGrantProvider));

    // The phone-role rows come back marked as this device's.
    const auto history = await(service->history());
    ASSERT_GE(history.size(), 3);
    EXPECT_EQ(history[0].outcome, "mine:granted:0");
    EXPECT_TRUE(history[0].mine);
    EXPECT_EQ(history[0].request.id, QString::number(history[0].at.toMSecsSinceEpoch()));
    // Rows are written when the envelope is sealed: the refused item answer is one of them.
    EXPECT_EQ(history[1].outcome, "mine:answered");
    EXPECT_EQ(history[2].outcome, "mine:granted:10");
    lockDesktop();
}

}  // namespace
}  // namespace tessaro
