// AI writes while locked: queued sealed (nothing readable on disk), applied
// at the next unlock through the item layer, reported once.

#include <sodium.h>

#include "vault_core/native/private_file.h"
#include "vault_core/native/tests/native_test_support.h"

namespace core::native::testing {
namespace {

using namespace ipc::kinds;

class AiInboxTest : public NativeServerTest {
protected:
    std::filesystem::path inboxDir() const { return data.path() / "ai_inbox"; }

    std::string queue(const ipc::NativeRequestKind& kind) {
        const std::string e = errorOf<ipc::CliWriteReply>(kind, ipc::ClientTag::Mcp);
        EXPECT_TRUE(e.starts_with("queued:")) << e;
        return e.substr(7);
    }
    std::vector<std::filesystem::path> inboxFiles(const std::string& suffix) const {
        std::vector<std::filesystem::path> out;
        for (const auto& e : std::filesystem::directory_iterator(inboxDir())) {
            if (e.path().string().ends_with(suffix))
                out.push_back(e.path());
        }
        return out;
    }
};

TEST_F(AiInboxTest, WritesQueuedWhileLockedAreSealedAppliedAtUnlockAndReportedOnce) {
    lock();
    const std::string marker = "Marker-Title-7f3a";
    const std::string first =
        queue(CliCreate{marker, "alice", "pw-9c1e", std::nullopt, std::nullopt});
    clock.advance(1000);
    const std::string second = queue(ProjectSetVar{"shop", "API_TOKEN", "production", "tok-5d2b"});
    EXPECT_NE(first, second);
    EXPECT_TRUE(access->calls().empty());

    // On disk: one sealed file per write, no title, user name or value in clear.
    const auto files = inboxFiles(".sealed");
    ASSERT_EQ(files.size(), 2u);
    for (const auto& f : files) {
        const std::string content = *readFileIfPresent(f);
        for (const auto* secret :
             {marker.c_str(), "alice", "pw-9c1e", "API_TOKEN", "tok-5d2b", "shop"})
            EXPECT_EQ(content.find(secret), std::string::npos) << secret;
    }

    // Changes to existing items are not queued: they wait for the unlock.
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliDelete{"GitHub"}, ipc::ClientTag::Mcp),
              "vault_locked");
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliUpdate{"GitHub", "url", "x"}, ipc::ClientTag::Mcp),
              "vault_locked");
    // A terminal's write is never queued: it needs the desktop's answer.
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliCreate{"by hand"}), "vault_locked");

    account->unlock(kPassword);
    service->pushLockState(true);
    const auto calls = access->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].type, "cli_create");
    EXPECT_EQ(std::get<CliCreate>(calls[0].kind).title, marker);
    EXPECT_EQ(std::get<CliCreate>(calls[0].kind).password, "pw-9c1e");
    EXPECT_EQ(std::get<ProjectSetVar>(calls[1].kind).literal, "tok-5d2b");
    for (const auto& c : calls) {
        EXPECT_EQ(c.caller.kind, vault_access::CallerKind::ai);
        EXPECT_TRUE(c.caller.fromInbox);
    }
    EXPECT_TRUE(service->takeExternalMutation());

    const auto report = service->takeAiInboxReport();
    ASSERT_EQ(report.size(), 2u);
    EXPECT_EQ(report[0], (AiInboxEntry{1'700'000'000'000, marker, true, "created"}));
    EXPECT_EQ(report[1], (AiInboxEntry{1'700'000'001'000, "shop", true,
                                       "updated · shop/production/API_TOKEN"}));
    EXPECT_TRUE(service->takeAiInboxReport().empty());
    EXPECT_TRUE(inboxFiles(".sealed").empty());
    EXPECT_TRUE(inboxFiles(".applying").empty());

    // The next unlock applies nothing again.
    lock();
    unlock();
    EXPECT_EQ(access->calls().size(), 2u);
    EXPECT_TRUE(service->takeAiInboxReport().empty());
}

TEST_F(AiInboxTest, AWriteTheItemLayerRefusesIsReportedAsNotSaved) {
    access->refuse("project_link", "not_found");
    lock();
    queue(ProjectLink{"shop", "staging", "db", "database"});
    unlock();
    const auto report = service->takeAiInboxReport();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_EQ(report[0].title, "shop");
    EXPECT_FALSE(report[0].saved);
    EXPECT_EQ(report[0].summary, "not_found");
    EXPECT_FALSE(service->takeExternalMutation());
}

TEST_F(AiInboxTest, TheReportIsReadyWhenAskedRightAfterTheUnlock) {
    lock();
    queue(CliCreate{"quick"});
    // The desktop may ask for the report before its lock-state push is handled.
    account->unlock(kPassword);
    service->pushLockState(true);
    EXPECT_EQ(service->takeAiInboxReport().size(), 1u);
}

TEST_F(AiInboxTest, WritesWaitWhileNoItemLayerIsThere) {
    service->setVaultAccess(nullptr);
    lock();
    queue(CliCreate{"kept"});
    unlock();
    EXPECT_TRUE(service->takeAiInboxReport().empty());
    EXPECT_EQ(inboxFiles(".sealed").size(), 1u);

    service->setVaultAccess(access);
    lock();
    unlock();
    EXPECT_EQ(service->takeAiInboxReport().size(), 1u);
}

TEST_F(AiInboxTest, AfterACrashWhileApplyingNothingQueuedIsLost) {
    lock();
    const std::string half = queue(CliCreate{"half"});
    clock.advance(1000);
    queue(CliCreate{"after"});
    // What a crash while applying leaves: the entry being applied marked,
    // the rest still queued.
    std::filesystem::rename(inboxDir() / (half + ".sealed"), inboxDir() / (half + ".applying"));
    unlock();
    const auto calls = access->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(std::get<CliCreate>(calls[0].kind).title, "half");
    EXPECT_EQ(std::get<CliCreate>(calls[1].kind).title, "after");
    // Each create carries an id fixed by its entry, so a second run finds it.
    ASSERT_TRUE(calls[0].caller.newItemId && calls[1].caller.newItemId);
    EXPECT_NE(*calls[0].caller.newItemId, *calls[1].caller.newItemId);
    const auto report = service->takeAiInboxReport();
    ASSERT_EQ(report.size(), 2u);
    EXPECT_TRUE(report[0].saved && report[1].saved);
    EXPECT_TRUE(inboxFiles(".applying").empty());
    EXPECT_TRUE(inboxFiles(".sealed").empty());
}

TEST_F(AiInboxTest, AnEntryOfAKindTheSocketNeverQueuesIsNotApplied) {
    // Sealed by hand to the inbox's public key, as anyone could.
    const auto key = nlohmann::json::parse(*readFileIfPresent(inboxDir() / "key.json"));
    std::vector<unsigned char> pub(crypto_box_PUBLICKEYBYTES);
    const std::string hex = key["public_key"];
    ASSERT_EQ(
        sodium_hex2bin(pub.data(), pub.size(), hex.data(), hex.size(), nullptr, nullptr, nullptr),
        0);
    lock();
    for (const char* request : {R"({"id":"mcp","type":"cli_delete","selector":"GitHub"})",
                                R"({"id":"mcp","type":"cli_update","selector":"GitHub",)"
                                R"("field":"password","value":"x"})"}) {
        const std::string payload = nlohmann::json{{"at", 1}, {"request", request}}.dump();
        std::string sealed(payload.size() + crypto_box_SEALBYTES, '\0');
        crypto_box_seal(reinterpret_cast<unsigned char*>(sealed.data()),
                        reinterpret_cast<const unsigned char*>(payload.data()), payload.size(),
                        pub.data());
        writePrivateFile(inboxDir() / (std::string("byhand") + request[24] + ".sealed"), sealed);
    }
    unlock();
    EXPECT_TRUE(access->calls().empty());
    const auto report = service->takeAiInboxReport();
    ASSERT_EQ(report.size(), 2u);
    for (const auto& r : report) {
        EXPECT_FALSE(r.saved);
        EXPECT_NE(r.summary.find("cannot wait for the unlock"), std::string::npos) << r.summary;
    }
    EXPECT_TRUE(inboxFiles(".sealed").empty());
}

TEST_F(AiInboxTest, ADamagedEntryIsReportedAndDropped) {
    lock();
    const std::string id = queue(CliCreate{"damaged"});
    writePrivateFile(inboxDir() / (id + ".sealed"), std::string(80, 'x'));
    unlock();
    const auto report = service->takeAiInboxReport();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_FALSE(report[0].saved);
    EXPECT_NE(report[0].summary.find("could not be read"), std::string::npos);
    EXPECT_TRUE(inboxFiles(".sealed").empty());
}

TEST_F(AiInboxTest, AfterAKeyRotationNothingIsQueuedUntilTheNextUnlock) {
    account->changeMasterPasswordAndRotateKeys(kPassword, "new password");
    service->pushLockState(false);
    // The inbox key was wrapped under the old account key: no write may be
    // sealed to it now, or it could never be opened.
    EXPECT_EQ(errorOf<ipc::CliWriteReply>(CliCreate{"too early"}, ipc::ClientTag::Mcp),
              "vault_locked");
    unlock("new password");
    lock();
    queue(CliCreate{"after rotation"});
    unlock("new password");
    const auto report = service->takeAiInboxReport();
    ASSERT_EQ(report.size(), 1u);
    EXPECT_TRUE(report[0].saved);
}

TEST_F(AiInboxTest, TheInboxKeyIsWrappedNotStoredInTheClear) {
    const auto key = nlohmann::json::parse(*readFileIfPresent(inboxDir() / "key.json"));
    EXPECT_EQ(key["fingerprint"], *account->accountFingerprint());
    EXPECT_EQ(key["public_key"].get<std::string>().size(), 64u);
    // A sealed 32-byte secret is longer than the secret in hex would be alone.
    EXPECT_GT(key["secret_key"].get<std::string>().size(), 64u + 2 * 40u);
}

}  // namespace
}  // namespace core::native::testing
