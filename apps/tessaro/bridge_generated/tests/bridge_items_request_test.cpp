// The exact requests the item, watchtower, AI access and sync calls write, against
// a scripted core that fails every call (only the request matters here).

#include <gtest/gtest.h>

#include <functional>

#include "apps/tessaro/bridge_generated/api/ai_access.h"
#include "apps/tessaro/bridge_generated/api/shared_vault.h"
#include "apps/tessaro/bridge_generated/api/sync.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/bridge_generated/api/vault_exchange.h"
#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "apps/tessaro/bridge_generated/api/watchtower.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "testing/fake_core/fake_core.h"
#include "testing/task_wait/await_task.h"

namespace {

using namespace bridge;
using bridge_test::awaitTask;
using bridge_test::failureOf;
using Bytes = fake_core::Bytes;

// Pins, byte by byte, what bridge calls send to the core. Each Case holds a call, the function
// number it must use and the request it must write; expectRequests() makes the fake core fail that
// function, runs the call and compares the latest recorded request. In these requests integers are
// little-endian, a text or byte array is a 32-bit length followed by its bytes, a bool is one
// byte, and an optional is 0x00 when absent or 0x01 followed by the value. The bridge must be
// initialised before the cases run, and the free functions also need a VeltoBridge::Scope.
struct Case {
    // Printed when a check fails, since many cases share one loop and some share a function
    // number.
    const char* name;
    int32_t function;
    // Starts the call, waits for it and returns the exception it ended in; a null result means
    // that it did not fail.
    std::function<std::exception_ptr()> call;
    Bytes request;
};

// Hides the result type, so calls with different results fit into one vector. T has to be spelled
// out at each use, because it cannot be deduced from a lambda passed as a std::function.
template <class T>
std::function<std::exception_ptr()> calling(std::function<QCoro::Task<T>()> start) {
    // Nothing is sent while the table is being built: the call starts when expectRequests() runs
    // the returned function, after the core has been scripted for it.
    return [start] { return failureOf(start()); };
}

// Runs every case against a core that fails it, and compares what it wrote.
void expectRequests(fake_core::FakeCore& core, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // The script has to be in place before the call, and it is set anew for each case, also
        // where neighbouring cases use the same number.
        core.script(c.function, [](const fake_core::Call&) { return fake_core::panic("stop"); });
        EXPECT_TRUE(c.call()) << c.name;  // the scripted panic
        // The fake core's record grows with each case, so the newest entry belongs to the call
        // just made.
        const auto calls = core.calls();
        // back() on an empty vector is undefined, so the check is fatal; it leaves this function
        // and skips the remaining cases.
        ASSERT_FALSE(calls.empty());
        // Checked apart from the bytes, because functions such as 84 and 85 send identical
        // requests and differ in the number alone.
        EXPECT_EQ(calls.back().function, c.function) << c.name;
        EXPECT_EQ(calls.back().request, c.request) << c.name;
    }
}

TEST(ItemCallRequests, EachCallWritesItsArgumentsInWireOrder) {
    fake_core::FakeCore core;
    VeltoBridge bridge;
    awaitTask(
        bridge.init(CoreLibrary(QStringLiteral("the fake core"), &fake_core::FakeCore::lookup)));
    // The vault::, watchtower:: and ai_access:: functions take no bridge, so the scope has to stay
    // open until the cases have run.
    VeltoBridge::Scope scope(bridge);
    // Some calls write more than they are given: listItems() sends a five-byte default filter and
    // purgeExpiredTrash() sends 30 (0x1E). Optionals show in getItem: "ab" is 2, 0, 0, 0, 'a',
    // 'b', followed by 0x00 for the active vault or by 0x01, 1, 0, 0, 0, 'v' for vault "v". The
    // scan's offset is a signed 32-bit number of minutes: 480 is 0x1E0, written E0 01 00 00, and
    // -300 is 0xFFFFFED4, written D4 FE FF FF.
    const std::vector<Case> cases = {
        {"listItems",
         84,
         calling<QList<ItemSummary>>([] { return vault::listItems(); }),
         {0x00, 0x01, 0x01, 0x00, 0x00}},
        {"listItemsAll",
         85,
         calling<QList<ItemSummary>>([] { return vault::listItemsAll(); }),
         {0x00, 0x01, 0x01, 0x00, 0x00}},
        {"getItem, active vault",
         54,
         calling<ItemDetail>([] { return vault::getItem("ab", std::nullopt); }),
         {2, 0, 0, 0, 'a', 'b', 0x00}},
        {"getItem, named vault",
         54,
         calling<ItemDetail>([] { return vault::getItem("ab", QStringLiteral("v")); }),
         {2, 0, 0, 0, 'a', 'b', 0x01, 1, 0, 0, 0, 'v'}},
        {"setAiAccess read",
         159,
         calling<ItemSummary>([] { return vault::setAiAccess("a", true, false, 7, std::nullopt); }),
         {1, 0, 0, 0, 'a', 0x01, 0x00, 7, 0, 0, 0, 0x00}},
        {"setAiAccess use",
         159,
         calling<ItemSummary>([] { return vault::setAiAccess("a", true, true, 7, std::nullopt); }),
         {1, 0, 0, 0, 'a', 0x01, 0x01, 7, 0, 0, 0, 0x00}},
        {"setAiAccess none",
         159,
         calling<ItemSummary>(
             [] { return vault::setAiAccess("a", false, false, 7, std::nullopt); }),
         {1, 0, 0, 0, 'a', 0x00, 0x00, 7, 0, 0, 0, 0x00}},
        {"setReminder cleared",
         164,
         calling<ItemSummary>(
             [] { return vault::setReminder("a", std::nullopt, 3, std::nullopt); }),
         {1, 0, 0, 0, 'a', 0x00, 3, 0, 0, 0, 0x00}},
        {"getItemHistory, main line",
         56,
         calling<ItemDetail>(
             [] { return vault::getItemHistory("a", 2, std::nullopt, std::nullopt); }),
         {1, 0, 0, 0, 'a', 2, 0, 0, 0, 0x00, 0x00}},
        {"restoreItemVersion, alternative",
         150,
         calling<ItemSummary>(
             [] { return vault::restoreItemVersion("a", 2, QStringLiteral("k"), std::nullopt); }),
         {1, 0, 0, 0, 'a', 2, 0, 0, 0, 0x01, 1, 0, 0, 0, 'k', 0x00}},
        {"moveItem",
         96,
         calling<QString>([] { return vault::moveItem("a", std::nullopt, "w"); }),
         {1, 0, 0, 0, 'a', 0x00, 1, 0, 0, 0, 'w'}},
        {"addAttachment",
         3,
         calling<AttachmentDto>([] {
             // The length is given because the data starts with a zero byte; without it QByteArray
             // would stop there and be empty. The request therefore has 2, 0, 0, 0 and then 0x00,
             // 0xFF.
             return vault::addAttachment("a", "f", "t", QByteArray("\x00\xFF", 2), std::nullopt);
         }),
         {1, 0, 0, 0, 'a', 1, 0, 0, 0, 'f', 1, 0, 0, 0, 't', 2, 0, 0, 0, 0x00, 0xFF, 0x00}},
        {"purgeExpiredTrash",
         112,
         calling<uint32_t>([] { return vault::purgeExpiredTrash(); }),
         {0x1E, 0x00, 0x00, 0x00}},
        {"backfillItemHosts", 12, calling<uint32_t>([] { return vault::backfillItemHosts(); }), {}},
        {"watchtowerScan at UTC+8 with the breach check",
         189,
         calling<WatchtowerReportDto>([] { return watchtower::watchtowerScan(true, 480); }),
         {0x00, 0x01, 0x01, 0x01, 0xE0, 0x01, 0x00, 0x00}},
        {"watchtowerScan at UTC-5",
         189,
         calling<WatchtowerReportDto>([] { return watchtower::watchtowerScan(false, -300); }),
         {0x00, 0x01, 0x00, 0x01, 0xD4, 0xFE, 0xFF, 0xFF}},
        {"aiAccessList",
         8,
         calling<QList<AiAccessEntryDto>>([] { return ai_access::aiAccessList(); }),
         {0x00, 0x00, 0x00, 0x00}},
    };
    // Runs the cases while the core, the bridge and the scope are all still alive.
    expectRequests(core, cases);
}

TEST(ExchangeAndSharingRequests, EachCallWritesItsArgumentsInWireOrder) {
    fake_core::FakeCore core;
    VeltoBridge bridge;
    awaitTask(
        bridge.init(CoreLibrary(QStringLiteral("the fake core"), &fake_core::FakeCore::lookup)));
    // Needed for the vault:: and shared_vault:: functions in the table, which find their bridge
    // through it.
    VeltoBridge::Scope scope(bridge);
    // The share lifetime is a 64-bit number of seconds: seven days are 7 * 86400 = 604800 =
    // 0x93A80, written 80 3A 09 and five zero bytes. addSharedMember() gets seven texts but ends
    // in 0x01, which the function adds itself. enableSharing() likewise writes two absent markers
    // although the caller leaves out one value. Single-letter arguments that differ within a call
    // make two swapped fields visible in the bytes.
    const std::vector<Case> cases = {
        {"importKdbxDatabase without a key file",
         66,
         calling<ImportResultDto>([] {
             // The password follows the database bytes, and the absent key file takes one 0x00 at
             // the end instead of an empty byte array.
             return vault::importKdbxDatabase(QByteArray("\x01\x02", 2), "p", std::nullopt);
         }),
         {2, 0, 0, 0, 0x01, 0x02, 1, 0, 0, 0, 'p', 0x00}},
        {"import1PuxBundle",
         62,
         calling<ImportResultDto>([] { return vault::import1PuxBundle(QByteArray("z", 1)); }),
         {1, 0, 0, 0, 'z'}},
        {"importCredentialExchangeJson",
         64,
         calling<ImportResultDto>([] { return vault::importCredentialExchangeJson("{}"); }),
         {2, 0, 0, 0, '{', '}'}},
        {"importEncryptedBundle",
         65,
         calling<uint32_t>([] { return vault::importEncryptedBundle("b", "p"); }),
         {1, 0, 0, 0, 'b', 1, 0, 0, 0, 'p'}},
        {"createShareEnvelope for seven days",
         28,
         calling<ShareEnvelopeDto>([] { return vault::createShareEnvelope("a", 604800); }),
         {1, 0, 0, 0, 'a', 0x80, 0x3A, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {"openShareEnvelope",
         103,
         calling<QString>([] { return vault::openShareEnvelope("e", "k"); }),
         {1, 0, 0, 0, 'e', 1, 0, 0, 0, 'k'}},
        {"getSelfIdentity",
         57,
         calling<std::optional<IdentityInfo>>([] { return shared_vault::getSelfIdentity(); }),
         {0x00, 0x00, 0x00, 0x00}},
        {"enableSharing without a nickname",
         44,
         calling<IdentityInfo>([] { return shared_vault::enableSharing("u", "p", std::nullopt); }),
         {1, 0, 0, 0, 'u', 1, 0, 0, 0, 'p', 0x00, 0x00}},
        {"addSharedMember, verified",
         4,
         calling<MemberInfo>(
             [] { return shared_vault::addSharedMember("u", "p", "v", "m", "x", "e", "r"); }),
         {1, 0,   0, 0, 'u', 1, 0,   0, 0, 'p', 1, 0,   0, 0, 'v', 1, 0,   0,
          0, 'm', 1, 0, 0,   0, 'x', 1, 0, 0,   0, 'e', 1, 0, 0,   0, 'r', 0x01}},
        {"removeSharedMember with key rotation",
         140,
         calling<void>([] { return shared_vault::removeSharedMember("u", "p", "v", "m", true); }),
         {1, 0, 0, 0, 'u', 1, 0, 0, 0, 'p', 1, 0, 0, 0, 'v', 1, 0, 0, 0, 'm', 0x01}},
        {"removeSharedMember without",
         140,
         calling<void>([] { return shared_vault::removeSharedMember("u", "p", "v", "m", false); }),
         {1, 0, 0, 0, 'u', 1, 0, 0, 0, 'p', 1, 0, 0, 0, 'v', 1, 0, 0, 0, 'm', 0x00}},
        {"clearIdentityPin",
         16,
         calling<void>([] { return shared_vault::clearIdentityPin("b"); }),
         {1, 0, 0, 0, 'b'}},
        {"prepareRecoveryKey",
         190,
         calling<QString>([] { return vault::prepareRecoveryKey(); }),
         {}},
        {"commitRecoveryKey",
         191,
         calling<void>([] { return vault::commitRecoveryKey("k"); }),
         {1, 0, 0, 0, 'k'}},
    };
    expectRequests(core, cases);
}

// The sync calls have methods only; the vault ids they always send absent are written by the
// entries themselves.
TEST(SyncCallRequests, EachCallWritesItsArgumentsInWireOrder) {
    fake_core::FakeCore core;
    VeltoBridge bridge;
    awaitTask(
        bridge.init(CoreLibrary(QStringLiteral("the fake core"), &fake_core::FakeCore::lookup)));
    // The methods belong to this bridge's api object, so no scope is opened in this test.
    VeltoBridgeApi& api = bridge.api();
    // A set of decisions is written as a count and then each key with its value. This one gives 1,
    // 0, 0, 0, then "a", then "local"; the empty set in the second case is just the four zero
    // bytes of the count.
    const SyncDecisions oneDecision{{QStringLiteral("a"), QStringLiteral("local")}};
    // Only the password is set, so in the bootstrap request the other secrets each appear as one
    // absent byte.
    const SyncSecrets webdavPassword{.password = QStringLiteral("p")};
    // The lambdas capture by reference, so api, the decision and the secrets have to outlive the
    // run at the end of the test. Ports take two bytes: 8443 is 0x20FB, written FB 20. The
    // discovery timeout takes four: 3000 is 0xBB8, written B8 0B 00 00. The added vault id is not
    // in one fixed place: syncNowWithDecisions has it first, configureLocalSync last.
    const std::vector<Case> cases = {
        {"syncNowWithDecisions: the vault id first",
         173,
         calling<SyncLogDto>([&] { return api.syncSyncNowWithDecisions(oneDecision); }),
         {0x00, 1, 0, 0, 0, 1, 0, 0, 0, 'a', 5, 0, 0, 0, 'l', 'o', 'c', 'a', 'l'}},
        {"syncNowWithDecisions, none",
         173,
         calling<SyncLogDto>([&] { return api.syncSyncNowWithDecisions({}); }),
         {0x00, 0, 0, 0, 0}},
        {"configureLocalSync",
         22,
         calling<void>([&] { return api.syncConfigureLocalSync("/x", QStringLiteral("lww")); }),
         {2, 0, 0, 0, '/', 'x', 0x01, 3, 0, 0, 0, 'l', 'w', 'w', 0x00}},
        {"configureLanSyncPaired: fingerprint, then token",
         21,
         calling<void>([&] {
             // Fingerprint and token are both texts, so a swap would still compile and decode; the
             // distinct letters 'f' and 't' fix their order. The port 1 before them is the pair 1,
             // 0.
             return api.syncConfigureLanSyncPaired("h", 1, "f", "t", QStringLiteral("lww"));
         }),
         {1, 0, 0, 0,   'h',  1, 0, 1, 0, 0,   0,   'f', 1,
          0, 0, 0, 't', 0x01, 3, 0, 0, 0, 'l', 'w', 'w', 0x00}},
        {"lanPair",
         74,
         calling<QString>([&] { return api.syncLanPair("10.0.0.2", 8443, "ab", "123456"); }),
         {8, 0, 0, 0,   '1', '0', '.', '0', '.', '0', '.', '2', 0xFB, 0x20, 2,
          0, 0, 0, 'a', 'b', 6,   0,   0,   0,   '1', '2', '3', '4',  '5',  '6'}},
        {"lanDiscover",
         73,
         calling<QList<LanPeerDto>>([&] { return api.syncLanDiscover(3000); }),
         {0xB8, 0x0B, 0x00, 0x00}},
        {"startLanSyncServer without a folder",
         168,
         calling<LanServerInfoDto>([&] { return api.syncStartLanSyncServer(std::nullopt); }),
         {0x00, 0x00}},
        {"getSyncStatus",
         58,
         calling<SyncStatusDto>([&] { return api.syncGetSyncStatus(); }),
         {0x00}},
        {"adoptRemoteVaultAndMerge",
         6,
         calling<AdoptResult>([&] { return api.syncAdoptAdoptRemoteVaultAndMerge("pw"); }),
         {2, 0, 0, 0, 'p', 'w', 0x00}},
        {"bootstrapVaultFromSync, WebDAV",
         13,
         calling<BootstrapResult>([&] {
             // After the three texts, the six absent settings are six 0x00 bytes. The secrets
             // follow with no marker of their own: 0x01 and "p" for the password, then six more
             // absent bytes. "m" has no 0x01 in front because it is required, and of the two
             // closing zeros one is the last argument and the other is added by the method.
             return api.syncBootstrapVaultFromSync("webdav", std::nullopt, QStringLiteral("u"),
                                                   QStringLiteral("n"), std::nullopt, std::nullopt,
                                                   std::nullopt, std::nullopt, std::nullopt,
                                                   std::nullopt, webdavPassword, "m", std::nullopt);
         }),
         {6,    0,    0,    0,    'w',  'e',  'b', 'd', 'a', 'v', 0x00, 0x01,
          1,    0,    0,    0,    'u',  0x01, 1,   0,   0,   0,   'n',  0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 1,   0,   0,   0,   'p',  0x00,
          0x00, 0x00, 0x00, 0x00, 0x00, 1,    0,   0,   0,   'm', 0x00, 0x00}},
    };
    // The bytes are compared whole, so a field added to a call, even an absent one, makes its case
    // fail until the expected request is extended.
    expectRequests(core, cases);
}

}  // namespace
