// Links handed over by the host, and the readiness handshake.
#include "apps/tessaro/services/deep_link_service.h"

#include "app_core/services/core_services.h"
#include "app_core/services/providers.h"
#include "apps/tessaro/services/tests/service_fixture.h"

using namespace tessaro;
using namespace std::chrono_literals;

namespace {

// Notes the ids passed to handleWake and answers the rest trivially; preview and grant are passed
// on to the no-op service.
class RecordingApprovals final : public RemoteApprovalService {
public:
    QStringList wakes;
    QCoro::Task<void> handleWake(QString id) override {
        wakes << id;
        co_return;
    }
    QCoro::Task<void> registerDevice() override { co_return; }
    QCoro::Task<void> rememberAuthKey() override { co_return; }
    QCoro::Task<RemoteApprovalPreview> preview(RemoteApprovalRequest r) override {
        return _noop.preview(r);
    }
    QCoro::Task<void> grant(RemoteApprovalRequest r, int m) override { return _noop.grant(r, m); }
    QCoro::Task<void> deny(RemoteApprovalRequest) override { co_return; }
    QCoro::Task<void> answerItem(RemoteApprovalRequest) override { co_return; }
    QCoro::Task<void> revoke(QString) override { co_return; }
    QCoro::Task<QList<RemoteApprovalRecord>> history() override { co_return {}; }
    QCoro::Task<std::optional<RemoteGrant>> activeGrantHere() override { co_return std::nullopt; }
    QCoro::Task<void> endGrantHere() override { co_return; }

private:
    NoopRemoteApprovalService _noop;
};

class DeeplinkTest : public PlatformServiceTest {
protected:
    void SetUp() override {
        auto o = baseOverrides();
        // The override has to be in the list before the container is built, so that the deep link
        // service read from it wakes this recorder.
        o.push_back(remoteApprovalServiceProvider.overrideWithValue(
            std::static_pointer_cast<RemoteApprovalService>(approvals)));
        container = std::make_unique<state::ProviderContainer>(std::move(o));
        // attach() asks the host for "ready", so the answer must be scripted first; without it
        // attach() would go into its retries, which wait for the clock.
        host->answer("tessaro/deeplink", "ready", QVariant());
        service = container->read(deeplinkServiceProvider);
        wait(service->attach());
    }
    void open(const QString& url) {
        wait(host->callApp("tessaro/deeplink", "urlOpened", QVariantMap{{"url", url}}));
    }

    std::shared_ptr<RecordingApprovals> approvals = std::make_shared<RecordingApprovals>();
    std::shared_ptr<DeeplinkService> service;
};

TEST_F(DeeplinkTest, UnlockStampsTheTimeAndWakesOnlyWithARealRemoteId) {
    // The remote id decodes to two spaces and is empty once trimmed: the unlock time is stamped,
    // but nothing is woken.
    open("tessaro://unlock?remote=%20%20");
    EXPECT_EQ(container->read(deeplinkUnlockRequestedProvider), clock->now().toMSecsSinceEpoch());
    EXPECT_TRUE(approvals->wakes.isEmpty());
    // The upper-case scheme still matches, and " r-7 " is trimmed to "r-7". The log line keeps
    // only scheme and operation, so the id and the source stay out of it.
    open("TESSARO://unlock?source=mcp&remote=%20r-7%20");
    EXPECT_EQ(approvals->wakes, QStringList{"r-7"});
    EXPECT_EQ(log.filter("deeplink received: ").last(),
              "[Tessaro] deeplink received: tessaro://unlock");
}

TEST_F(DeeplinkTest, OauthRedirectsArePublishedEachTime) {
    open("tessaro://oauth/dropbox?code=X&state=Y");
    const auto first = container->read(deeplinkOauthCallbackProvider);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->provider, "dropbox");
    EXPECT_EQ(first->code, "X");
    EXPECT_FALSE(first->error.has_value());
    EXPECT_EQ(first->state, "Y");
    // The same link again must count as a new event; the clock moves 5 ms so that the two
    // receivedAt values can differ.
    clock->advance(5ms);
    open("tessaro://oauth/dropbox?code=X&state=Y");
    EXPECT_NE(container->read(deeplinkOauthCallbackProvider)->receivedAt, first->receivedAt);
    open("tessaro://oauth");
    EXPECT_EQ(log.filter("oauth deeplink without provider: ").size(), 1);
}

TEST_F(DeeplinkTest, IntentsAndOtherForms) {
    open("tessaro://intent/search");
    EXPECT_EQ(container->read(pendingQuickActionProvider), "search");
    open("tessaro://intent/nope");
    EXPECT_EQ(log.filter("[Tessaro] deeplink unknown intent: nope").size(), 1);
    open("tessaro://create?host=example.com&title=Mail");
    EXPECT_EQ(container->read(deeplinkCreateRequestedProvider),
              (DeeplinkCreateRequest{QString("example.com"), QString("Mail")}));
    open("tessaro://frobnicate");
    EXPECT_EQ(log.filter("[Tessaro] deeplink unknown op: frobnicate").size(), 1);
    // Neither call below may add a log line: the first has a foreign scheme, the second passes a
    // bare string where the handler expects a map with "url".
    const int lines = log.lines().size();
    open("https://example.com/unlock");
    wait(host->callApp("tessaro/deeplink", "urlOpened",
                       QVariant(QStringLiteral("tessaro://unlock"))));
    EXPECT_EQ(log.lines().size(), lines);
    // Locked: the lock intent does nothing (the auto-lock service is not even asked for).
    open("tessaro://intent/lock");
}

TEST_F(DeeplinkTest, TheHandshakeRetriesOnlyWhileTheHostSideIsMissing) {
    // With no "ready" on the host side the call counts as missing, which is the case that is
    // retried.
    host->forget("tessaro/deeplink", "ready");
    host->clearCalls();
    // Not waited for yet: the retries depend on the clock, which the loop moves by 5 times 200 ms
    // while the task is pending.
    auto attach = service->attach();
    for (int i = 0; i < 5; ++i)
        clock->advance(200ms);
    wait(std::move(attach));
    EXPECT_EQ(host->callsTo("tessaro/deeplink", "ready").size(), 5);
    EXPECT_EQ(log.filter("gave up after 5 attempts").size(), 1);

    host->clearCalls();
    // A host that answers with an error is there, so asking again is pointless: one call, no
    // retry.
    host->fail("tessaro/deeplink", "ready", "denied", "no");
    wait(service->attach());
    EXPECT_EQ(host->callsTo("tessaro/deeplink", "ready").size(), 1);
    EXPECT_EQ(log.filter("not retryable").size(), 1);
}

}  // namespace
