// The import, export, envelope and shared-vault calls through the core's
// dispatcher, with requests and replies as the bridge's bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "testing/temp_dir/temp_dir.h"
#include "vault_core/common/core_error.h"
#include "vault_core/core/core.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/exchange/exchange.h"
#include "vault_core/ffi/dispatcher.h"
#include "vault_core/ffi/wire_types.h"
#include "vault_core/sharing/shared_vaults.h"
#include "vault_core/sync/sync_service.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fn = wire::fn;

// The action starts at 255, a value no test here expects. The payload is whatever follows the
// action byte, and error is set only for action 1.
struct Reply {
    uint8_t action = 255;
    Bytes payload;
    std::optional<core::CoreError> error;
};

// One core and one data folder serve all tests of the suite, so items, the vault and its lock
// state carry over from one test to the next. Tests therefore call unlocked() first and don't
// assume an empty vault.
class CallsThroughTheDispatcher : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        tmp = new testkit::TempDir();
        core::CoreOptions o;
        o.account.dataDir = tmp->path() / "data";
        o.account.kdf = core::crypto::minimumParams();
        o.bundleKdf = core::crypto::minimumParams();
        theCore = new core::Core(std::move(o));
    }

    // Calls the dispatcher directly and gets the reply as a return value, so no port or callback
    // is involved. The first byte is the action; on action 1 the bytes after it are decoded as a
    // CoreError, while the payload keeps the same bytes raw.
    Reply call(const wire::FunctionInfo& f, const Bytes& args) {
        const auto w = ffi::Dispatcher::execute(theCore->dispatcher().registry(), f.number, args);
        Reply r;
        wire::Reader reader(w->data(), w->size());
        r.action = reader.u8();
        if (r.action == 1)
            r.error = core::CoreError::decode(reader);
        r.payload.assign(w->data() + 1, w->data() + w->size());
        return r;
    }
    // Uses EXPECT because GoogleTest's ASSERT macros need a function returning void. After a
    // failed call the test therefore goes on, and the error bytes are read as a T, so a second
    // failure may follow the first.
    template <class T>
    T ok(const wire::FunctionInfo& f, const Bytes& args) {
        const Reply r = call(f, args);
        EXPECT_EQ(r.action, 0) << (r.error ? core::describe(*r.error) : "");
        wire::Reader reader(r.payload);
        return wire::get<T>(reader);
    }
    // The vault is created once, because the shared core keeps it, but unlocked on every use,
    // because an earlier test may have locked it. The flag is set only after creation succeeded,
    // so a failed attempt is repeated by the next test. An ASSERT in here returns from this helper
    // only, not from the calling test.
    void unlocked() {
        static bool created = false;
        if (!created) {
            ASSERT_EQ(call(fn::vault::createVault,
                           wire::encoded(std::string("pw"), std::optional<std::string>{}))
                          .action,
                      0);
        }
        created = true;
        ASSERT_EQ(
            call(fn::vault::unlock, wire::encoded(std::string("pw"), std::optional<std::string>{}))
                .action,
            0);
    }

    static testkit::TempDir* tmp;
    static core::Core* theCore;
};
testkit::TempDir* CallsThroughTheDispatcher::tmp = nullptr;
core::Core* CallsThroughTheDispatcher::theCore = nullptr;

TEST_F(CallsThroughTheDispatcher, KdbxImportWithoutKeyFileEndsWithTheAbsentByte) {
    unlocked();
    std::ifstream in(
        std::filesystem::path(TESSARO_IMPORTER_FIXTURES) / "kdbx4_argon2id_chacha20.kdbx",
        std::ios::binary);
    const Bytes db(std::istreambuf_iterator<char>(in), {});
    // An absent optional is a single zero byte. Being the last argument, it is the last byte of
    // the request.
    const Bytes args = wire::encoded(db, std::string("correct horse"), std::optional<Bytes>{});
    EXPECT_EQ(args.back(), 0x00);
    const auto result = ok<ffi::ImportResultDto>(fn::vault::importKdbxDatabase, args);
    EXPECT_EQ(result.imported, 3u);
    EXPECT_EQ(result.skipped, 0u);
    // An answer without warnings: the counts, then an empty list.
    EXPECT_EQ(wire::encoded(result), (Bytes{3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    // The same database with another password shows that the error comes from the password and not
    // from the file.
    const Reply wrong = call(fn::vault::importKdbxDatabase,
                             wire::encoded(db, std::string("nope"), std::optional<Bytes>{}));
    ASSERT_EQ(wrong.action, 1);
    EXPECT_EQ(wrong.error->kind(), core::CoreError::Kind::invalidCredentials);
}

TEST_F(CallsThroughTheDispatcher, TextImportsAndALockedVault) {
    unlocked();
    // One header line and one data row, so exactly one item is imported.
    const auto r = ok<ffi::ImportResultDto>(
        fn::vault::importLastpassCsv,
        wire::encoded(std::string("url,username,password,name\nhttps://a.example,ann,pw,A\n")));
    EXPECT_EQ(r.imported, 1u);
    // The vault is still unlocked here, so the error can only concern the text itself.
    const Reply bad = call(fn::vault::importBitwardenJson, wire::encoded(std::string("not json")));
    ASSERT_EQ(bad.action, 1);
    EXPECT_EQ(bad.error->kind(), core::CoreError::Kind::invalidInput);
    // Locking has to follow the two imports above, which need an open vault. It also leaves the
    // shared core locked, which the unlocked() call of the next test undoes.
    ASSERT_EQ(call(fn::vault::lockVault, {}).action, 0);
    const Reply locked = call(fn::vault::import1PifText, wire::encoded(std::string("{}")));
    ASSERT_EQ(locked.action, 1);
    EXPECT_EQ(locked.error->kind(), core::CoreError::Kind::notUnlocked);
}

TEST_F(CallsThroughTheDispatcher, BundleAndEnvelopeRoundTrips) {
    unlocked();
    // Guarantees at least one item in the vault, even when this test runs alone.
    ok<ffi::ImportResultDto>(
        fn::vault::importLastpassCsv,
        wire::encoded(std::string("url,username,password,name\nhttps://b.example,bob,pw2,B\n")));
    // Taken before the export, so its size is the number of items the bundle is expected to hold.
    const auto list =
        ok<std::vector<ffi::ItemSummary>>(fn::vault::listItems, wire::encoded(ffi::ItemFilter{}));
    ASSERT_FALSE(list.empty());
    const std::string bundle = ok<std::string>(fn::vault::exportEncryptedBundle,
                                               wire::encoded(std::string("export password")));
    // The bundle goes back into the vault it came from. The count must still equal the whole list,
    // so items already present do not lower it.
    EXPECT_EQ(ok<uint32_t>(fn::vault::importEncryptedBundle,
                           wire::encoded(bundle, std::string("export password"))),
              static_cast<uint32_t>(list.size()));

    // Integers are little-endian: 604800 is 0x093A80, so its eight bytes are 80 3A 09 and five
    // zeros.
    const Bytes seal = wire::encoded(list[0].id, uint64_t{604800});
    EXPECT_EQ(Bytes(seal.end() - 8, seal.end()), (Bytes{0x80, 0x3A, 0x09, 0, 0, 0, 0, 0}));
    const auto env = ok<ffi::ShareEnvelopeDto>(fn::vault::createShareEnvelope, seal);
    // The envelope opens only together with the key returned beside it, so both travel in each of
    // the next two requests.
    const std::string json =
        ok<std::string>(fn::vault::openShareEnvelope, wire::encoded(env.envelope, env.key));
    EXPECT_NE(json.find("\"title\""), std::string::npos);
    const std::string id = ok<std::string>(fn::vault::importShareEnvelopeToVault,
                                           wire::encoded(env.envelope, env.key));
    EXPECT_FALSE(id.empty());
}

TEST_F(CallsThroughTheDispatcher, SharedVaultRequestsAndAnswers) {
    unlocked();
    // Shared vaults live where the vault syncs to.
    theCore->sync().configureFolder(core::sync::kLocalFolder, (tmp->path() / "sync").string(),
                                    std::nullopt, std::nullopt);
    // Before sharing is on: the request is the empty text, the answer absent.
    const Bytes self = wire::encoded(std::string());
    // A text is a four-byte length followed by its bytes, so the empty text is just a zero length.
    EXPECT_EQ(self, (Bytes{0, 0, 0, 0}));
    EXPECT_FALSE(
        ok<std::optional<ffi::IdentityInfo>>(fn::shared_vault::getSelfIdentity, self).has_value());

    const Bytes enable = wire::encoded(std::string("me@example.com"), std::string("pw"),
                                       std::optional<std::string>{}, std::optional<std::string>{});
    // The two absent optionals at the end take one zero byte each.
    EXPECT_EQ(Bytes(enable.end() - 2, enable.end()), (Bytes{0, 0}));
    const auto me = ok<ffi::IdentityInfo>(fn::shared_vault::enableSharing, enable);
    EXPECT_FALSE(me.fingerprint.empty());
    // Has to come before fetchRemoteIdentity below, which looks up this address and must find the
    // same fingerprint.
    EXPECT_EQ(call(fn::shared_vault::publishSelfIdentity, wire::encoded(std::string("pw"))).action,
              0);
    const Reply wrong =
        call(fn::shared_vault::publishSelfIdentity, wire::encoded(std::string("bad")));
    ASSERT_EQ(wrong.action, 1);
    EXPECT_EQ(wrong.error->kind(), core::CoreError::Kind::invalidCredentials);

    const auto vault = ok<ffi::SharedVaultSummary>(
        fn::shared_vault::createSharedVault,
        wire::encoded(std::string("me@example.com"), std::string("pw"), std::string("Family")));
    EXPECT_EQ(vault.role, "owner");
    const auto fetched = ok<ffi::IdentityInfo>(fn::shared_vault::fetchRemoteIdentity,
                                               wire::encoded(std::string("me@example.com")));
    EXPECT_EQ(fetched.fingerprint, me.fingerprint);
    const auto list =
        ok<std::vector<ffi::SharedVaultSummary>>(fn::shared_vault::listMySharedVaults, {});
    // The vault just created is the only one listed, and its creator is its only member.
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(ok<std::vector<ffi::MemberInfo>>(fn::shared_vault::listSharedMembers,
                                               wire::encoded(vault.id))
                  .size(),
              1u);

    // A second account to add and remove.
    const Bytes add = wire::encoded(std::string("me@example.com"), std::string("pw"), vault.id,
                                    std::string("other@example.com"), std::string(44, 'A'),
                                    std::string(44, 'A'), std::string("member"), true);
    // A bool takes one byte, so a trailing true ends the request with 0x01.
    EXPECT_EQ(add.back(), 0x01);
    const Bytes remove = wire::encoded(std::string("me@example.com"), std::string("pw"), vault.id,
                                       std::string("nobody@example.com"), true);
    EXPECT_EQ(remove.back(), 0x01);
    // This address was never added to the vault, so the password and the vault id are accepted and
    // the member lookup is what fails.
    const Reply missing = call(fn::shared_vault::removeSharedMember, remove);
    ASSERT_EQ(missing.action, 1);
    EXPECT_EQ(missing.error->kind(), core::CoreError::Kind::notFound);
    EXPECT_EQ(call(fn::shared_vault::clearIdentityPin, wire::encoded(std::string("me@example.com")))
                  .action,
              0);
    // Comes last because it replaces the identity: the fetch above compares against
    // me.fingerprint, which no longer matches once the rotation is done.
    const auto rotated = ok<ffi::IdentityInfo>(fn::shared_vault::rotateSelfIdentity,
                                               wire::encoded(std::string("pw")));
    EXPECT_NE(rotated.fingerprint, me.fingerprint);
}

}  // namespace
