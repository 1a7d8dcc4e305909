// The crypto, totp and biometric calls through the bridge against the real core.

#include <QRegularExpression>

#include "apps/tessaro/bridge_generated/api/biometric.h"
#include "apps/tessaro/bridge_generated/api/crypto.h"
#include "apps/tessaro/bridge_generated/api/totp.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "testing/real_core/real_core_fixture.h"

namespace {

using namespace bridge;
using bridge_test::awaitTask;
using bridge_test::ffiErrorOf;

// True for an empty value as well, so callers check the length separately.
bool allIn(const QString& value, const QString& alphabet) {
    for (const QChar c : value) {
        if (!alphabet.contains(c))
            return false;
    }
    return true;
}

const QString kLower = "abcdefghijklmnopqrstuvwxyz";
const QString kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
const QString kDigits = "0123456789";

// Nothing here needs an account or an unlocked vault.
using GeneratorThroughBridge = bridge_test::RealCoreTest;

TEST_F(GeneratorThroughBridge, OptionsShapeThePassword) {
    struct Case {
        const char* name;
        PasswordGeneratorOptions options;
        int length;
        // Left empty when the row makes no claim about the characters, as for the defaults; the
        // loop then skips that check.
        QString alphabet;
    };
    // Options that a row does not name keep their defaults, so the PIN row switches off three
    // classes and is left with digits. The look-alike row expects 26 + 26 + 10 = 62 characters
    // less the five in the pattern, 57 in all.
    const Case cases[] = {
        {"defaults", {}, 20, {}},
        {"PIN", {.length = 6, .lower = false, .upper = false, .symbols = false}, 6, kDigits},
        {"letters", {.length = 32, .digits = false, .symbols = false}, 32, kLower + kUpper},
        {"no look-alikes",
         {.length = 64, .symbols = false, .avoidAmbiguous = true},
         64,
         QString(kLower + kUpper + kDigits).remove(QRegularExpression("[01lIO]"))},
        {"custom set", {.length = 12, .customCharset = QString("xyz")}, 12, "xyz"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const GeneratedPassword p = awaitTask(crypto::generatePassword(c.options));
        EXPECT_EQ(p.value.size(), c.length);
        EXPECT_LE(p.score, 4);
        if (!c.alphabet.isEmpty()) {
            EXPECT_TRUE(allIn(p.value, c.alphabet)) << p.value.toStdString();
        }
    }
    // Two draws differ.
    EXPECT_NE(awaitTask(crypto::generatePassword({})).value,
              awaitTask(crypto::generatePassword({})).value);
    EXPECT_EQ(awaitTask(crypto::generatePassword({.length = 32})).score, 4);
}

TEST_F(GeneratorThroughBridge, OptionsThatCannotMakeAPasswordAreRefused) {
    // With all four classes off there is no character left to draw from.
    const PasswordGeneratorOptions none{
        .lower = false, .upper = false, .digits = false, .symbols = false};
    const FfiError empty = ffiErrorOf(crypto::generatePassword(none));
    EXPECT_EQ(empty.variant(), FfiError::Variant::invalidInput) << empty.toString().toStdString();
    EXPECT_FALSE(empty.field0Text().isEmpty());
    // Three ways to fail: a length of zero, a length far too large, and a custom set with one
    // character, which could produce just one password of a given length.
    for (const PasswordGeneratorOptions& bad :
         {PasswordGeneratorOptions{.length = 0}, PasswordGeneratorOptions{.length = 100000},
          PasswordGeneratorOptions{.customCharset = QString("a")}}) {
        EXPECT_EQ(ffiErrorOf(crypto::generatePassword(bad)).variant(),
                  FfiError::Variant::invalidInput);
    }
    EXPECT_EQ(ffiErrorOf(crypto::generatePassphrase({.words = 0, .separator = "-"})).variant(),
              FfiError::Variant::invalidInput);
}

TEST_F(GeneratorThroughBridge, PassphrasesAndScores) {
    const GeneratedPassword phrase = awaitTask(crypto::generatePassphrase(
        {.words = 6, .separator = "~", .capitalize = true, .includeNumber = true}));
    // Exactly six parts, although a number was asked for, means that the digit is attached to a
    // word and is not a part of its own. The upper-case check below also keeps it off the front of
    // a word.
    const QStringList words = phrase.value.split('~');
    ASSERT_EQ(words.size(), 6) << phrase.value.toStdString();
    for (const QString& w : words)
        EXPECT_TRUE(w.front().isUpper()) << w.toStdString();
    EXPECT_TRUE(phrase.value.contains(QRegularExpression("[0-9]")));
    EXPECT_LE(phrase.score, 4);

    awaitTask(crypto::warmPasswordScorer());
    const PasswordStrengthResult weak = awaitTask(crypto::evaluatePassword("password"));
    EXPECT_EQ(weak.score, 0);
    // Either form of advice will do, so the test does not depend on the scorer's wording.
    EXPECT_TRUE(weak.warning.has_value() || !weak.suggestions.isEmpty());
    EXPECT_EQ(awaitTask(crypto::evaluatePassword("vQ8#tz!Lm2@xR9pW&k4e")).score, 4);
}

// The seed "12345678901234567890" of the reference vectors, in Base32.
const QString kReferenceSeed = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";

// Asks for the code at a given time in milliseconds. totp::generateTotp() as used below takes the
// seed alone, so this goes through the call handler, where the optional time can be passed.
TotpCode totpAt(const QString& seed, uint64_t ms) {
    auto& calls = bridge_test::RealCoreTest::bridgeForTests().callHandler();
    return awaitTask(calls.call<TotpCode>(fn::totp::generateTotp, seed, std::optional(ms)));
}

using TotpThroughBridge = bridge_test::RealCoreTest;

TEST_F(TotpThroughBridge, CodesAtFixedTimes) {
    const QString eightDigits = "otpauth://totp/Example:ann?secret=" + kReferenceSeed + "&digits=8";
    // 59,000 ms is 59 s. With a period of 30 s this lies in the step from 30 to 60, so one second
    // remains.
    EXPECT_EQ(totpAt(eightDigits, 59'000),
              (TotpCode{.code = "94287082", .secondsRemaining = 1, .period = 30, .digits = 8}));
    EXPECT_EQ(totpAt(eightDigits, 1'111'111'109'000).code, "07081804");
    EXPECT_EQ(totpAt(eightDigits, 20'000'000'000'000).code, "65353130");
    // A bare secret as sites show it: grouped, lower case.
    EXPECT_EQ(totpAt("gezd gnbv gy3t qojq gezd gnbv gy3t qojq", 59'000).code, "287082");
}

TEST_F(TotpThroughBridge, NowAndInvalidSeeds) {
    const TotpCode now = awaitTask(totp::generateTotp(kReferenceSeed));
    EXPECT_EQ(now.code.size(), 6);
    EXPECT_EQ(now.period, 30u);
    // The range starts at 1, not 0: on a step boundary the next code is already current, with its
    // full 30 seconds left.
    EXPECT_GE(now.secondsRemaining, 1u);
    EXPECT_LE(now.secondsRemaining, 30u);
    // An empty seed, text outside the Base32 alphabet, and an otpauth address of the counter-based
    // hotp type, where the accepted one above is totp.
    for (const char* seed : {"", "not base32!",
                             "otpauth://hotp/x?secret="
                             "GEZDGNBVGY3TQOJQ"}) {
        EXPECT_EQ(ffiErrorOf(totp::generateTotp(seed)).variant(), FfiError::Variant::invalidInput)
            << seed;
    }
}

// This machine has no biometric storage: as on a Mac without Touch ID.
using BiometricThroughBridge = bridge_test::RealCoreTest;

// Enabling reports the missing storage as unavailable, whereas unlocking reports
// invalidCredentials, the same answer as for a wrong key. Disabling succeeds although nothing was
// enabled and the vault is locked.
TEST_F(BiometricThroughBridge, WithoutBiometricStorageItStaysOff) {
    EXPECT_FALSE(awaitTask(biometric::isBiometricEnabled()));
    awaitTask(vault::createVault("pw"));
    EXPECT_FALSE(awaitTask(biometric::isBiometricEnabled()));
    EXPECT_EQ(ffiErrorOf(biometric::enableBiometricUnlock()).toString(),
              "FfiError.unavailable(field0: biometric unlock is not available on this device)");
    awaitTask(vault::lockVault());
    awaitTask(biometric::disableBiometricUnlock());
    EXPECT_EQ(ffiErrorOf(biometric::unlockWithBiometric("a key")).toString(),
              "FfiError.invalidCredentials()");
    EXPECT_FALSE(awaitTask(vault::isUnlocked()));
}

class BiometricStorageThroughBridge : public bridge_test::RealCoreTest {
protected:
    // Set in the constructor because gtest runs it before SetUp(), so the flag is already in place
    // when SetUp() runs.
    BiometricStorageThroughBridge() { biometricStorage = true; }
};

// Follows one key through its life: issued by enabling, accepted while the vault is locked, and
// refused after disabling.
TEST_F(BiometricStorageThroughBridge, TheWrapperKeyUnlocksTheActiveVault) {
    awaitTask(vault::createVault("pw"));
    const BiometricEnableOutput on = awaitTask(biometric::enableBiometricUnlock());
    EXPECT_EQ(on.vaultId, "default");
    EXPECT_GE(on.wrapperKey.size(), 32);
    EXPECT_TRUE(awaitTask(biometric::isBiometricEnabled()));
    awaitTask(vault::lockVault());

    // Still on while locked, for the lock screen.
    EXPECT_TRUE(awaitTask(biometric::isBiometricEnabled()));
    // The wrong key must fail without side effects: the next line unlocks with the right one, so a
    // failed attempt neither uses up the key nor turns the feature off.
    EXPECT_EQ(ffiErrorOf(biometric::unlockWithBiometric(on.wrapperKey + "x")).toString(),
              "FfiError.invalidCredentials()");
    awaitTask(biometric::unlockWithBiometric(on.wrapperKey));
    EXPECT_TRUE(awaitTask(vault::isUnlocked()));

    awaitTask(biometric::disableBiometricUnlock());
    EXPECT_FALSE(awaitTask(biometric::isBiometricEnabled()));
    awaitTask(vault::lockVault());
    // This is the very key that worked above, so the refusal comes from disabling and not from the
    // key's form.
    EXPECT_EQ(ffiErrorOf(biometric::unlockWithBiometric(on.wrapperKey)).toString(),
              "FfiError.invalidCredentials()");
}

}  // namespace
