// Credential-exchange data handed over by the host, imported while unlocked.
#include "apps/tessaro/services/incoming_credentials.h"

#include "app_core/services/core_services.h"
#include "app_core/services/providers.h"
#include "apps/tessaro/services/tests/service_fixture.h"

using namespace tessaro;

namespace {

// Import service that keeps the text it is given and returns a preset outcome, so a test can see
// what reached the importer and choose the counts shown in the message. The other formats return
// an empty outcome.
class RecordingImport final : public ImportService {
public:
    QStringList texts;
    // Three items imported and two skipped, which is what the message in the first test spells
    // out.
    ImportOutcome outcome{3, 2, {}};
    QCoro::Task<ImportOutcome> importCredentialExchange(QString json) override {
        texts << json;
        co_return outcome;
    }
    QCoro::Task<ImportOutcome> import1Pux(QByteArray) override { co_return {}; }
    QCoro::Task<ImportOutcome> import1Pif(QString) override { co_return {}; }
    QCoro::Task<ImportOutcome> importBitwardenJson(QString) override { co_return {}; }
    QCoro::Task<ImportOutcome> importKdbx(QByteArray, std::optional<QByteArray>, QString) override {
        co_return {};
    }
    QCoro::Task<ImportOutcome> importLastPassCsv(QString) override { co_return {}; }
};

class IncomingTest : public PlatformServiceTest {
protected:
    void SetUp() override {
        auto o = baseOverrides();
        o.push_back(importServiceProvider.overrideWithValue(
            std::static_pointer_cast<ImportService>(importer)));
        // The container is replaced before the service is read from it, since the service has to
        // find the recording importer. The message callback goes in before attach, so no host
        // notice can arrive without a listener.
        container = std::make_unique<state::ProviderContainer>(std::move(o));
        service = container->read(incomingCredentialsProvider);
        service->setMessageCallback([this](QString t) { shown << t; });
        service->attach();
    }
    void exchange(QVariant text) {
        host->answer("local.tessaro.autofill", "takeCredentialExchange", std::move(text));
    }
    // The notice carries no data. The service fetches the text with takeCredentialExchange, so
    // exchange has to be set up before this call.
    void notice() { wait(host->callApp("local.tessaro.autofill", "credentialExchangeReady")); }

    // Created with the fixture, before SetUp puts it into the overrides, and shared with the
    // container so that tests can read it afterwards.
    std::shared_ptr<RecordingImport> importer = std::make_shared<RecordingImport>();
    std::shared_ptr<IncomingCredentials> service;
    QStringList shown;
};

TEST_F(IncomingTest, ANoticeWhileLockedWaitsForTheUnlock) {
    exchange(QString(R"({"items": []})"));
    notice();
    // While locked, the data is not even fetched: it stays with the host until processAfterUnlock
    // asks for it.
    EXPECT_TRUE(host->callsTo("local.tessaro.autofill", "takeCredentialExchange").isEmpty());
    container->set(isUnlockedProvider, true);
    wait(service->processAfterUnlock());
    EXPECT_EQ(importer->texts, QStringList{R"({"items": []})"});
    EXPECT_EQ(shown, QStringList{"已从「密码」App 导入 3 条,跳过 2 条"});
}

TEST_F(IncomingTest, ErrorsEmptyAnswersAndTexts) {
    container->set(isUnlockedProvider, true);
    service->setTexts(IncomingCredentialsTexts::english());
    // An error in the answer ends in the failure message and never reaches the importer.
    exchange(QString(R"({"error": "denied"})"));
    notice();
    EXPECT_TRUE(importer->texts.isEmpty());
    EXPECT_EQ(shown, QStringList{"Import from Passwords failed. Please try again"});
    // An error key holding null is no error, so this text is imported. One item and none skipped
    // gives the singular form without the skipped part.
    exchange(QString(R"({"error": null})"));
    importer->outcome = {1, 0, {}};
    notice();
    EXPECT_EQ(importer->texts.size(), 1);
    EXPECT_EQ(shown.last(), "Imported 1 item from Passwords");
    shown.clear();
    // An empty text and a null answer both mean there is nothing to import, and neither shows a
    // message.
    exchange(QString());
    notice();
    exchange(QVariant());
    wait(host->callApp("local.tessaro.autofill", "pendingSavesReady"));
    EXPECT_TRUE(shown.isEmpty());
    exchange(QString("not json"));
    notice();
    EXPECT_EQ(shown, QStringList{"Import from Passwords failed. Please try again"});
    // Counted over the whole test: only the text that is not JSON is logged this way, not the
    // host's own error answer above, though both show the same message.
    EXPECT_EQ(log.filter("[Tessaro] credential exchange import failed: ").size(), 1);
    // A failed import must release the busy state too.
    EXPECT_FALSE(service->busy());
    EXPECT_EQ(IncomingCredentialsTexts::english().exchangeDone(3, 2),
              "Imported 3 items from Passwords, skipped 2");
}

}  // namespace
