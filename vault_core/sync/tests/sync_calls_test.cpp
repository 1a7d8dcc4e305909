// The sync, sync_adopt and LAN calls through the core's dispatcher, with
// requests and replies as bytes in the bridge's layout, against a core over
// the settings of the environment (its data folder set up before it starts).

#include <gtest/gtest.h>

#include <cstdlib>

#include "testing/temp_dir/temp_dir.h"
#include "vault_core/core/core.h"
#include "vault_core/ffi/dispatcher.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/items/items.h"
#include "vault_core/sync/sync_service.h"
#include "wire_codec/schema/sync_types.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Side = wire::schema::StdSide;

// Each test builds a request as bytes, sends it through call, and reads the reply, whose first
// byte tells a result from an error: result expects the first, errorText the second. Where a
// layout matters, the test compares the raw reply. One core serves the whole suite, created after
// the environment is set, and its account data is wiped before each test, so a test makes its own
// vault and must not count on an earlier one.
testkit::TempDir& dataDir() {
    // Made on first use and never deleted, so the directory cannot disappear at exit while the
    // core, which is not deleted either, still uses it.
    static auto* dir = new testkit::TempDir;
    return *dir;
}

class SyncCalls : public ::testing::Test {
protected:
    static inline core::Core* theCore = nullptr;

    // The variables must be set before the core is built. Port 0 lets the system choose a free
    // port, so tests take the port from the server's reply.
    static void SetUpTestSuite() {
        ::setenv("TESSARO_DATA_DIR", dataDir().path().c_str(), 1);
        ::setenv("TESSARO_TEST_FAST_KDF", "1", 1);
        ::setenv("TESSARO_LAN_BIND_ADDRESS", "127.0.0.1", 1);
        ::setenv("TESSARO_LAN_PORT", "0", 1);
        // The setup can run again in the same process, for example when the tests are repeated;
        // the existing core is then kept.
        if (theCore == nullptr)
            theCore = new core::Core;
    }
    void SetUp() override {
        // A test that stopped at a fatal assertion may have left its server running, so that is
        // ended before the data under it is wiped.
        theCore->sync().lan().stop();
        theCore->account().resetLocalData();
    }

    // The reply message of one call.
    static Bytes call(const wire::FunctionInfo& f, const Bytes& request) {
        // The function is found by its number in the registry. A failing call still returns a
        // reply, with the error encoded in it, so callers look at the first byte.
        return ffi::Dispatcher::execute(theCore->dispatcher().registry(), f.number, request)
            ->toVector();
    }
    template <class T>
    static T result(const wire::FunctionInfo& f, const Bytes& request) {
        const Bytes reply = call(f, request);
        wire::Reader r(reply);
        const uint8_t action = r.u8();
        // Action 0 is followed by the value and action 1 by an encoded CoreError; anything else is
        // read as text for the failure message.
        if (action != 0) {
            ADD_FAILURE() << f.qualifiedName << " answered action " << int(action) << ": "
                          << (action == 1 ? core::describe(core::CoreError::decode(r)) : r.text());
            // The failure recorded above does not stop the test, so the caller goes on with a
            // default value and later checks may fail as well.
            return T{};
        }
        return wire::get<T>(r);
    }
    static std::string errorText(const wire::FunctionInfo& f, const Bytes& request) {
        const Bytes reply = call(f, request);
        wire::Reader r(reply);
        // The reverse of result: a call that succeeds is the failure here, and the empty text
        // returned then matches no expected message.
        if (r.u8() != 1) {
            ADD_FAILURE() << f.qualifiedName << " did not fail";
            return {};
        }
        return core::describe(core::CoreError::decode(r));
    }
};

// One zero byte is an optional value that is absent. It is the whole request for calls whose
// single argument is an optional vault id.
const Bytes kAbsent{0};

// The expected reply is 26 bytes: the action, the configured flag and five absent texts make 7,
// "off" with its four-byte length, low byte first, makes 7 more, and the last 12 are four absent
// fields, the empty list's four-byte count and the four-byte pending count.
TEST_F(SyncCalls, AnUnconfiguredVaultAnswersItsStatusInTheLayoutAppReads) {
    // action, configured, five absent texts, the state "off", four absent
    // fields, the empty warning list, the pending count.
    const Bytes expected{0,   0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'o', 'f',
                         'f', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,   0};
    // Before any vault exists (the first start) as after.
    EXPECT_EQ(call(wire::fn::sync::getSyncStatus, kAbsent), expected);
    theCore->account().createVault("pw");
    EXPECT_EQ(call(wire::fn::sync::getSyncStatus, kAbsent), expected);
    // Also while locked.
    theCore->account().lockVault();
    EXPECT_EQ(call(wire::fn::sync::getSyncStatus, kAbsent), expected);
}

TEST_F(SyncCalls, TheRequestsOfAppDecodeAndWithoutSyncSaySo) {
    // With a vault present, the errors below are about sync and not about a missing vault.
    theCore->account().createVault("pw");
    // syncNowWithDecisions with one decision (item a, "local"): the vault id first.
    const Bytes decisions{0, 1, 0, 0, 0, 1, 0, 0, 0, 'a', 5, 0, 0, 0, 'l', 'o', 'c', 'a', 'l'};
    const std::string notConfigured = "FfiError.invalidInput(field0: sync not configured)";
    // The bytes are an absent vault id, a count of 1, then "a" and "local", each after its
    // four-byte length. Reaching the "not configured" answer shows that the request was decoded.
    EXPECT_EQ(errorText(wire::fn::sync::syncNowWithDecisions, decisions), notConfigured);
    EXPECT_EQ(errorText(wire::fn::sync::syncNow, kAbsent), notConfigured);
    // adoptRemoteVaultAndMerge for the password pw; rejoinRekeyedVault the same.
    const Bytes password{2, 0, 0, 0, 'p', 'w', 0};
    // The length 2, the letters of the password, and one absent optional; both calls take the same
    // layout.
    EXPECT_EQ(errorText(wire::fn::sync_adopt::adoptRemoteVaultAndMerge, password), notConfigured);
    EXPECT_EQ(errorText(wire::fn::rekey::rejoinRekeyedVault, password), notConfigured);
    EXPECT_EQ(errorText(wire::fn::sync::resetRemoteIndexAnchor, kAbsent), notConfigured);
    // A Dropbox wait without a sign-in fails; the cancel never does.
    EXPECT_NE(errorText(wire::fn::sync::dropboxOauthWait, {}).find("no Dropbox sign-in"),
              std::string::npos);
    // Only the action byte comes back: success, with no value after it.
    EXPECT_EQ(call(wire::fn::sync::dropboxOauthCancel, {}), Bytes{0});
}

TEST_F(SyncCalls, AFolderSyncRunsAndReportsThroughTheCalls) {
    theCore->account().createVault("pw");
    core::items::ItemInput in;
    in.title = "Mail";
    in.body = core::items::ItemBodyDto::password({.password = "secret", .notes = std::nullopt});
    theCore->items().writes().createItem(in, std::nullopt);
    testkit::TempDir folder;
    // The order is fixed by the call: the folder, the conflict strategy, then the optional vault
    // id.
    const auto configure = wire::encoded(folder.path().string(), std::optional<std::string>("lww"),
                                         std::optional<std::string>());
    EXPECT_EQ(call(wire::fn::sync::configureLocalSync, configure), Bytes{0});
    // The one item created above is the one upload.
    const auto log = result<wire::schema::SyncLogDto<Side>>(wire::fn::sync::syncNow, kAbsent);
    EXPECT_EQ(log.uploaded, 1u);
    EXPECT_FALSE(log.noChanges);
    const auto status =
        result<wire::schema::SyncStatusDto<Side>>(wire::fn::sync::getSyncStatus, kAbsent);
    EXPECT_TRUE(status.configured);
    EXPECT_EQ(status.provider, std::optional<std::string>("local_folder"));
    EXPECT_EQ(status.localPath, folder.path().string());
    EXPECT_EQ(status.conflictStrategy, std::optional<std::string>("lww"));
    EXPECT_TRUE(status.lastSuccessAt.has_value());
    EXPECT_EQ(call(wire::fn::sync::disableSync, kAbsent), Bytes{0});
    EXPECT_FALSE(result<wire::schema::SyncStatusDto<Side>>(wire::fn::sync::getSyncStatus, kAbsent)
                     .configured);
    // A strategy the engine does not know is refused.
    EXPECT_EQ(errorText(wire::fn::sync::configureLocalSync,
                        wire::encoded(folder.path().string(), std::optional<std::string>("newest"),
                                      std::optional<std::string>())),
              "FfiError.invalidInput(field0: the conflict strategy is \"lww\" or \"manual\", not "
              "\"newest\")");
}

TEST_F(SyncCalls, TheLanServerStartsWithAWindowThatClosesOnRequest) {
    theCore->account().createVault("pw");
    using Info = wire::schema::LanServerInfoDto<Side>;
    // startLanSyncServer without a folder: 00 | 00.
    const auto info = result<Info>(wire::fn::sync::startLanSyncServer, Bytes{0, 0});
    EXPECT_TRUE(info.running);
    EXPECT_EQ(info.pairingCode.size(), 6u);
    EXPECT_EQ(info.address, "127.0.0.1");
    // Compares the whole reply, so the status must still show the same pairing code while the
    // window is open.
    EXPECT_EQ(result<Info>(wire::fn::sync::lanSyncServerStatus, {}), info);
    EXPECT_TRUE(result<bool>(wire::fn::sync::lanPairingOpen, {}));
    EXPECT_EQ(call(wire::fn::sync::closeLanPairing, {}), Bytes{0});
    EXPECT_FALSE(result<bool>(wire::fn::sync::lanPairingOpen, {}));
    // Action 0 and a four-byte count of zero: opening and closing a window registers no device.
    EXPECT_EQ(call(wire::fn::sync::lanPairedDevices, {}), (Bytes{0, 0, 0, 0, 0}));
    // The device pairs with itself here by the code of a new window.
    const auto again = result<Info>(wire::fn::sync::startLanSyncServer, Bytes{0, 0});
    const auto paired = result<wire::schema::LanPairedDto<Side>>(
        wire::fn::sync::lanPairByCode,
        wire::encoded(std::string("127.0.0.1"), again.port, again.fingerprint, again.pairingCode));
    EXPECT_EQ(paired.fingerprint, again.fingerprint);
    EXPECT_FALSE(paired.token.empty());
    const auto devices =
        result<std::vector<wire::schema::LanDeviceDto<Side>>>(wire::fn::sync::lanPairedDevices, {});
    // Fatal, because the first device's id is needed for the revocation.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_TRUE(result<bool>(wire::fn::sync::lanRevokeDevice, wire::encoded(devices[0].id)));
    EXPECT_EQ(call(wire::fn::sync::stopLanSyncServer, kAbsent), Bytes{0});
    EXPECT_FALSE(result<Info>(wire::fn::sync::lanSyncServerStatus, {}).running);
}

}  // namespace
