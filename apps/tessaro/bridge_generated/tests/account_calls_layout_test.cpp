// The account, vaults, rekey, crypto, totp and biometric calls against a
// scripted fake core: the function number and the exact request bytes of each
// call, the error decoder it reads an error reply with, and results decoded
// from known bytes.

#include <gtest/gtest.h>

#include <functional>

#include "apps/tessaro/bridge_generated/api/biometric.h"
#include "apps/tessaro/bridge_generated/api/crypto.h"
#include "apps/tessaro/bridge_generated/api/rekey.h"
#include "apps/tessaro/bridge_generated/api/totp.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/bridge_generated/api/vaults.h"
#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "testing/fake_core/fake_core.h"
#include "testing/task_wait/await_task.h"

namespace {

using namespace bridge;
using bridge_test::awaitTask;
using bridge_test::failureOf;
using fake_core::Bytes;

using wire::encoded;

// The left side is taken by value, so constants such as kAbsent can be extended without being
// changed.
Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Drops the result so that calls of different result types fit one function type; an exception of
// the awaited task still passes through to the caller.
template <class T>
QCoro::Task<void> discard(QCoro::Task<T> task) {
    co_await task;
}

// An optional is written as a presence byte, with its value following only after a 1. This single
// 0 is therefore a whole absent argument.
const Bytes kAbsent{0x00};
const QString kNone;

// One row of the call table: what to start, and what the fake core must then have received.
struct CallCase {
    // Must begin with the qualified name in the function table; a suffix such as " PIN" may follow
    // to tell apart several cases of one function.
    const char* name;
    int32_t number;
    // Deferred, because the reply has to be scripted before the call is made.
    std::function<QCoro::Task<void>()> start;
    Bytes request;
    // Whether an error reply is decoded to an FfiError (true) or surfaces as an UnexpectedReply
    // (false).
    bool fallible;
};

// Wraps a call without starting it. The callable is captured by value, since the table outlives
// the expression that made it.
template <class F>
std::function<QCoro::Task<void>()> call(F f) {
    return [f] { return discard(f()); };
}

// Expected requests are mostly spelled out as bytes, so that a layout change cannot alter both
// sides of the comparison at once. Where encoded() is used instead, the case checks the order and
// types of the arguments rather than the byte layout itself.
std::vector<CallCase> callCases() {
    const QString pw = QStringLiteral("pw");
    // A text is its UTF-8 length in four little-endian bytes, then the bytes: 2, 0, 0, 0 for the
    // two letters of "pw".
    const Bytes text_pw{2, 0, 0, 0, 'p', 'w'};
    return {
        {"vault::accountExists", 1, call([] { return vault::accountExists(); }), {}, false},
        {"vault::anyVaultExists", 9, call([] { return vault::anyVaultExists(); }), {}, false},
        {"vault::isUnlocked", 71, call([] { return vault::isUnlocked(); }), {}, false},
        {"vault::masterPasswordHint",
         93,
         call([] { return vault::masterPasswordHint(); }),
         {},
         false},
        {"vault::createVault", 30, call([pw] { return vault::createVault(pw); }), text_pw + kAbsent,
         true},
        // The password and the absent vault selector, nothing else.
        {"vault::unlock", 179, call([pw] { return vault::unlock(pw); }), text_pw + kAbsent, true},
        {"vault::lockVault", 91, call([] { return vault::lockVault(); }), {}, true},
        {"vault::changeMasterPassword", 14,
         call([] { return vault::changeMasterPassword("old", "new"); }),
         encoded(QString("old"), QString("new")) + kAbsent, true},
        {"vault::setMasterPasswordHint absent", 163,
         call([] { return vault::setMasterPasswordHint(std::nullopt); }), kAbsent, true},
        {"vault::setMasterPasswordHint", 163,
         call([] { return vault::setMasterPasswordHint(QStringLiteral("cat")); }),
         Bytes{1, 3, 0, 0, 0, 'c', 'a', 't'}, true},
        {"vault::setupRecoveryKey", 167, call([] { return vault::setupRecoveryKey(); }), {}, true},
        {"vault::resetMasterPasswordWithRecoveryKey", 144,
         call([] { return vault::resetMasterPasswordWithRecoveryKey("TQ-1", "new"); }),
         encoded(QString("TQ-1"), QString("new")), true},
        {"vault::resetLocalData", 143, call([] { return vault::resetLocalData(); }), {}, true},
        {"vault::getVaultInfo", 59, call([] { return vault::getVaultInfo(); }), {}, true},
        {"vault::vaultItemCount", 184, call([] { return vault::vaultItemCount("work"); }),
         encoded(QString("work")), true},
        {"vault::verifyMasterPassword", 186, call([] { return vault::verifyMasterPassword("pw"); }),
         encoded(QString("pw")), true},

        {"vaults::accountFingerprint",
         2,
         call([] { return vaults::accountFingerprint(); }),
         {},
         false},
        {"vaults::newVaultId", 97, call([] { return vaults::newVaultId(); }), {}, false},
        // id, name and the empty third text.
        {"vaults::createNamedVault", 27,
         call([] { return vaults::createNamedVault("home", "Work"); }),
         Bytes{4, 0, 0, 0, 'h', 'o', 'm', 'e', 4, 0, 0, 0, 'W', 'o', 'r', 'k', 0, 0, 0, 0}, true},
        {"vaults::currentVaultId", 32, call([] { return vaults::currentVaultId(); }), {}, true},
        {"vaults::deleteVault", 34, call([] { return vaults::deleteVault("work"); }),
         encoded(QString("work")), true},
        {"vaults::listDeletedVaults",
         81,
         call([] { return vaults::listDeletedVaults(); }),
         {},
         true},
        {"vaults::listVaults", 90, call([] { return vaults::listVaults(); }), {}, true},
        {"vaults::purgeDeletedVault", 111, call([] { return vaults::purgeDeletedVault("work"); }),
         encoded(QString("work")), true},
        {"vaults::renameVault", 141, call([] { return vaults::renameVault("work", "Büro"); }),
         encoded(QString("work"), QStringLiteral("Büro")), true},
        {"vaults::restoreDeletedVault", 148,
         call([] { return vaults::restoreDeletedVault("work"); }), encoded(QString("work")), true},
        {"vaults::setActiveVault", 158, call([] { return vaults::setActiveVault("default"); }),
         encoded(QString("default")), true},

        // The current password first, then the new one.
        {"rekey::changeMasterPasswordAndRotateKeys", 15,
         call([] { return rekey::changeMasterPasswordAndRotateKeys("cur", "nu"); }),
         Bytes{3, 0, 0, 0, 'c', 'u', 'r', 2, 0, 0, 0, 'n', 'u'}, true},
        {"rekey::rejoinRekeyedVault", 117, call([pw] { return rekey::rejoinRekeyedVault(pw); }),
         text_pw + kAbsent, true},

        // Length 20, four classes on, look-alikes allowed, no custom set.
        {"crypto::generatePassword defaults", 51, call([] { return crypto::generatePassword({}); }),
         Bytes{20, 0, 0, 0, 1, 1, 1, 1, 0, 0}, true},
        {"crypto::generatePassword PIN", 51, call([] {
             // Length 6 in four bytes, then lower 0, upper 0, digits 1, symbols 0, look-alikes not
             // avoided 0, and 0 for the absent custom set.
             return crypto::generatePassword(
                 {.length = 6, .lower = false, .upper = false, .digits = true, .symbols = false});
         }),
         Bytes{6, 0, 0, 0, 0, 0, 1, 0, 0, 0}, true},
        {"crypto::generatePassword custom set", 51, call([] {
             // Length 8, the four classes left at their default 1, avoidAmbiguous 1, then presence
             // byte 1 and the text "ab" with its length 2.
             return crypto::generatePassword(
                 {.length = 8, .avoidAmbiguous = true, .customCharset = QString("ab")});
         }),
         Bytes{8, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 'a', 'b'}, true},
        {"crypto::generatePassphrase", 50, call([] {
             // Word count 4, the separator as a text of length 1, then capitalize 1 and
             // includeNumber 0.
             return crypto::generatePassphrase(
                 {.words = 4, .separator = "-", .capitalize = true, .includeNumber = false});
         }),
         Bytes{4, 0, 0, 0, 1, 0, 0, 0, '-', 1, 0}, true},
        {"crypto::evaluatePassword", 46, call([] { return crypto::evaluatePassword("é"); }),
         Bytes{2, 0, 0, 0, 0xC3, 0xA9}, true},
        {"crypto::warmPasswordScorer",
         188,
         call([] { return crypto::warmPasswordScorer(); }),
         {},
         false},
        {"crypto::allowCostlyDerivation", 192,
         call([] { return crypto::allowCostlyDerivation("t1"); }), Bytes{2, 0, 0, 0, 't', '1'},
         true},
        {"crypto::costlyDerivationElapsed", 193,
         call([] { return crypto::costlyDerivationElapsed("t1"); }), Bytes{2, 0, 0, 0, 't', '1'},
         true},
        {"crypto::cancelCostlyDerivation", 194,
         call([] { return crypto::cancelCostlyDerivation("t1"); }), Bytes{2, 0, 0, 0, 't', '1'},
         true},

        // The seed, then the absent time.
        {"totp::generateTotp", 52, call([] { return totp::generateTotp("JBSW"); }),
         Bytes{4, 0, 0, 0, 'J', 'B', 'S', 'W', 0}, true},

        {"biometric::isBiometricEnabled", 69, call([] { return biometric::isBiometricEnabled(); }),
         kAbsent, true},
        {"biometric::enableBiometricUnlock", 43,
         call([] { return biometric::enableBiometricUnlock(); }), kAbsent, true},
        {"biometric::disableBiometricUnlock", 35,
         call([] { return biometric::disableBiometricUnlock(); }), kAbsent, true},
        {"biometric::unlockWithBiometric", 180,
         call([] { return biometric::unlockWithBiometric("key"); }),
         Bytes{3, 0, 0, 0, 'k', 'e', 'y', 0}, true},
    };
}

// Members are destroyed in reverse order: the scope ends before its bridge, and the bridge goes
// before the library and the fake core it was set up with.
class AccountCallsWithFakeCore : public ::testing::Test {
protected:
    // Runs before each test body and waits for initialization to finish, so no test calls into a
    // bridge that is still starting.
    void SetUp() override { awaitTask(bridge.init(library)); }

    // The reply every call of `number` gets: action 0 and `payload`.
    void answer(int32_t number, Bytes payload) {
        // The payload is captured by copy, because the script runs after this function has
        // returned.
        core.script(number,
                    [payload](const fake_core::Call&) { return fake_core::result(payload); });
    }

    fake_core::FakeCore core;
    CoreLibrary library{QStringLiteral("the fake core"), &fake_core::FakeCore::lookup};
    VeltoBridge bridge;
    VeltoBridge::Scope scope{bridge};
};

// Gives each call the same error reply, then checks the request that arrived and the exception
// that came out. One reply serves both kinds of function, since only the table decides how it is
// read.
TEST_F(AccountCallsWithFakeCore, EachCallSendsItsNumberAndArgumentsAndReadsErrorsAsItsTableSays) {
    // The four bytes are the variant tag 2 in little-endian order, which decodes to notFound; that
    // variant needs no payload after it.
    const Bytes notFound = fake_core::error({2, 0, 0, 0});
    for (const CallCase& c : callCases()) {
        SCOPED_TRACE(c.name);
        // An ASSERT leaves the whole test, so a number missing from the table ends the loop here
        // instead of dereferencing null; the trace names the case.
        const wire::FunctionInfo* info = wire::FunctionTable::find(c.number);
        ASSERT_NE(info, nullptr);
        // A prefix test, not equality, because of suffixes such as " custom set" in the case
        // names.
        EXPECT_TRUE(std::string_view(c.name).starts_with(info->qualifiedName));
        EXPECT_EQ(info->fallible, c.fallible);
        // Capturing by reference is enough: the reply is declared outside the loop and outlives
        // each call made in it.
        core.script(c.number, [&](const fake_core::Call&) { return Bytes(notFound); });

        const auto failure = failureOf(c.start());
        ASSERT_TRUE(failure);
        const auto calls = core.calls();
        ASSERT_FALSE(calls.empty());
        // Recorded calls accumulate over the loop, so the last one is the call just made.
        EXPECT_EQ(calls.back().function, c.number);
        EXPECT_EQ(calls.back().request, c.request);
        try {
            // Rethrown so that the catch clauses can tell the two outcomes apart by type; an
            // exception of another type leaves the test body and fails it.
            std::rethrow_exception(failure);
        } catch (const FfiError& e) {
            EXPECT_TRUE(c.fallible) << "decoded an error for a function without error decoder";
            EXPECT_EQ(e, FfiError::notFound());
        } catch (const UnexpectedReply& e) {
            EXPECT_FALSE(c.fallible) << e.what();
            // The raw reply is kept whole: action 1, then the four tag bytes. The length 5 is
            // passed explicitly because the literal contains zero bytes and would otherwise end
            // after 0x02.
            EXPECT_EQ(e.rawReply(), QByteArray("\x01\x02\x00\x00\x00", 5));
        }
    }
}

// Both functions have no error decoder, so an absent result has to arrive as an empty optional.
TEST_F(AccountCallsWithFakeCore, AbsentAnswersAreValuesNotErrors) {
    answer(fn::vaults::accountFingerprint.number, kAbsent);
    answer(fn::vault::masterPasswordHint.number, kAbsent);
    EXPECT_EQ(awaitTask(vaults::accountFingerprint()), std::nullopt);
    EXPECT_EQ(awaitTask(vault::masterPasswordHint()), std::nullopt);
    // Scripting the same number again replaces the earlier answer, so the next call gets a present
    // text.
    answer(fn::vaults::accountFingerprint.number, encoded(std::optional<QString>("4F1A-09C2")));
    EXPECT_EQ(awaitTask(vaults::accountFingerprint()), QStringLiteral("4F1A-09C2"));
}

TEST_F(AccountCallsWithFakeCore, VaultInfoWithoutNameStillReadsTheCounts) {
    // The absent name is one byte between updatedAt and the counts. Were it not consumed,
    // itemCount would be read from 00 07 00 00, giving 1792 instead of 7.
    answer(fn::vault::getVaultInfo.number,
           encoded(QString("default"), uint16_t{2}, int64_t{10}, int64_t{20}) + kAbsent +
               encoded(uint32_t{7}, uint32_t{1}, uint32_t{3}));
    EXPECT_EQ(awaitTask(vault::getVaultInfo()), (VaultInfoDto{.vaultId = "default",
                                                              .schemaVersion = 2,
                                                              .createdAt = 10,
                                                              .updatedAt = 20,
                                                              .itemCount = 7,
                                                              .trashCount = 1,
                                                              .attachmentCount = 3}));
}

TEST_F(AccountCallsWithFakeCore, RecordsAreReadFieldByField) {
    // No warnings: the result ends with the count 00 00 00 00.
    answer(fn::rekey::changeMasterPasswordAndRotateKeys.number,
           Bytes{5, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0});
    // The thirteen bytes split into 5 and 2 as four-byte numbers, one byte 1 for
    // recoveryKeyCleared, and the four-byte count of warnings.
    EXPECT_EQ(
        awaitTask(rekey::changeMasterPasswordAndRotateKeys("a", "b")),
        (RotateKeysResult{.rotatedItems = 5, .rotatedAttachments = 2, .recoveryKeyCleared = true}));

    // Text, eight bytes of real, then the score: skipping the real would read 0x00 as the score.
    answer(fn::crypto::generatePassword.number, encoded(QString("x7!"), 19.5) + Bytes{3});
    const GeneratedPassword p = awaitTask(crypto::generatePassword({}));
    EXPECT_EQ(p.value, "x7!");
    // Exact comparison works because 19.5 has an exact binary representation.
    EXPECT_EQ(p.estimate, 19.5);
    EXPECT_EQ(p.score, 3);

    // The first name has 5 UTF-16 units but 15 UTF-8 bytes, so a length counted in the wrong unit
    // would break the fields after it. The negative time checks that the sign survives.
    answer(fn::vaults::listVaults.number,
           encoded(QList<VaultRef>{{"default", "默认保险库", 1, true}, {"w", "Work", -2, false}}));
    const QList<VaultRef> list = awaitTask(vaults::listVaults());
    // Stops the test on a wrong size, before the elements are indexed.
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].name, QStringLiteral("默认保险库"));
    EXPECT_TRUE(list[0].active);
    EXPECT_EQ(list[1].createdAt, -2);

    // The three numbers differ from one another, so fields read in the wrong order would show.
    answer(fn::totp::generateTotp.number,
           encoded(QString("287082"), uint32_t{11}, uint32_t{30}, uint32_t{6}));
    EXPECT_EQ(awaitTask(totp::generateTotp("JBSWY3DPEHPK3PXP")),
              (TotpCode{.code = "287082", .secondsRemaining = 11, .period = 30, .digits = 6}));
}

}  // namespace
