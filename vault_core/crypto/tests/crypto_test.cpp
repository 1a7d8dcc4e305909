/*
 * Exercises the crypto module through its public functions: sealing, password derivation, recovery
 * keys, tags, guarded memory and random values. Most cases take a result that works, change one
 * input at a time and expect a different or absent result. Keys and salts are random on every run,
 * so the checks compare outcomes and shapes instead of fixed bytes. The derivation cases run real
 * Argon2id, mostly at the cheapest settings to stay quick.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "vault_core/common/core_error.h"
#include "vault_core/crypto/aead.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/crypto/keyed_tag.h"
#include "vault_core/crypto/random.h"
#include "vault_core/crypto/recovery_key.h"
#include "vault_core/crypto/secret_bytes.h"

namespace {

using namespace core::crypto;

// The binding holds only views; they stay valid because they point at string literals.
const RowBinding kRow{"items", "body", "item-1", "default", 3};

TEST(Aead, SealedValueOpensOnlyForItsOwnRow) {
    const SecretBytes key = SecretBytes::random(32);
    const auto sealed = seal(key, kRow, std::string_view("correct horse"));
    // "correct horse" is 13 characters, and sealing adds a fixed 41 bytes, so the sealed size is
    // 54.
    ASSERT_EQ(sealed.size(), kSealOverhead + 13);
    EXPECT_EQ(open(key, kRow, sealed), "correct horse");

    // Moving the value to any other row, column, vault or version must fail.
    const RowBinding others[] = {
        {"item_history", "body", "item-1", "default", 3},
        {"items", "head", "item-1", "default", 3},
        {"items", "body", "item-2", "default", 3},
        {"items", "body", "item-1", "work", 3},
        {"items", "body", "item-1", "default", 4},
        // Field boundaries are length-prefixed: shifting bytes between fields is another row.
        {"items", "bodyitem-1", "", "default", 3},
    };
    // Each entry but the last changes a single field of kRow, so a failure names the field that is
    // not bound.
    for (const auto& other : others) {
        EXPECT_FALSE(open(key, other, sealed))
            << other.table << "/" << other.column << "/" << other.rowId << "/" << other.vaultId;
    }
    // The right row with another key must fail as well.
    EXPECT_FALSE(open(SecretBytes::random(32), kRow, sealed));
}

TEST(Aead, TamperedOrTruncatedValuesFail) {
    const SecretBytes key = SecretBytes::random(32);
    const auto sealed = seal(key, kRow, std::string_view("secret"));
    // Flips one bit in every position in turn: format byte, nonce, ciphertext and tag. Byte 0
    // fails the format comparison, the others the tag check.
    for (size_t i = 0; i < sealed.size(); ++i) {
        auto bad = sealed;
        bad[i] ^= 0x01;
        EXPECT_FALSE(open(key, kRow, bad)) << "byte " << i;
    }
    // The sealed value has 47 bytes. At 46 it still passes the length check and fails on its tag,
    // while 3 bytes or none stop at the length check.
    EXPECT_FALSE(open(key, kRow, std::span(sealed).first(sealed.size() - 1)));
    EXPECT_FALSE(open(key, kRow, std::span(sealed).first(3)));
    EXPECT_FALSE(open(key, kRow, std::vector<uint8_t>{}));
}

TEST(Aead, SameValueSealsDifferentlyEachTime) {
    const SecretBytes key = SecretBytes::random(32);
    // The random nonce makes two seals of the same text differ.
    EXPECT_NE(seal(key, kRow, std::string_view("x")), seal(key, kRow, std::string_view("x")));
    // An empty text is a valid value: it opens to an empty string, not to an absent result.
    EXPECT_EQ(open(key, kRow, seal(key, kRow, std::string_view(""))), "");
}

TEST(Aead, WrappedKeysOpenIntoGuardedMemory) {
    const SecretBytes wrapping = SecretBytes::random(32);
    const SecretBytes inner = SecretBytes::random(32);
    const auto sealed = seal(wrapping, kRow, inner.span());
    const auto back = openSecret(wrapping, kRow, sealed);
    ASSERT_TRUE(back);
    EXPECT_TRUE(constantTimeEqual(back->span(), inner.span()));
    // The same wrapping key with another binding must not give the inner key back.
    EXPECT_FALSE(openSecret(wrapping, {"vaults", "key_wrap", "x", "x", 1}, sealed));
}

TEST(SecretBytes, MovesAndWipes) {
    SecretBytes a = SecretBytes::random(32);
    // Taken before the move, because afterwards a no longer holds the bytes.
    const std::vector<uint8_t> copy(a.data(), a.data() + a.size());
    SecretBytes b = std::move(a);
    // NOLINTNEXTLINE(bugprone-use-after-move): a moved-from secret must hold nothing
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(constantTimeEqual(b.span(), copy));
    b.wipe();
    EXPECT_TRUE(b.empty());
    // Looks at the last of the 16 bytes to see that the zeroing reaches the end.
    EXPECT_EQ(SecretBytes(16).span()[15], 0);
    EXPECT_FALSE(constantTimeEqual(std::vector<uint8_t>{1, 2}, std::vector<uint8_t>{1, 3}));
    // Spans of unequal length compare as different, even where the shared part matches.
    EXPECT_FALSE(constantTimeEqual(std::vector<uint8_t>{1, 2}, std::vector<uint8_t>{1}));
}

TEST(Kdf, DerivesTheSameKeyOnlyForTheSamePasswordSaltAndParameters) {
    // The minimum settings keep the repeated derivations here fast.
    const auto p = minimumParams();
    const auto salt = randomBytes(kKdfSaltSize);
    const SecretBytes a = deriveKey("pw", salt, p);
    EXPECT_EQ(a.size(), kKeySize);
    EXPECT_TRUE(constantTimeEqual(a.span(), deriveKey("pw", salt, p).span()));
    EXPECT_FALSE(constantTimeEqual(a.span(), deriveKey("pW", salt, p).span()));
    EXPECT_FALSE(constantTimeEqual(a.span(), deriveKey("pw", randomBytes(16), p).span()));
    auto q = p;
    // One more pass is still within the usable range, so this derives a different key and does not
    // throw.
    q.opsLimit += 1;
    EXPECT_FALSE(constantTimeEqual(a.span(), deriveKey("pw", salt, q).span()));
}

TEST(Kdf, RejectsUnusableStoredParameters) {
    const auto salt = randomBytes(kKdfSaltSize);
    auto bad = minimumParams();
    // Each of the three sets is the valid minimum with one field spoiled, so each part of isUsable
    // is tested alone.
    bad.algorithm = 1;  // Argon2i
    KdfParams badOps = minimumParams();
    badOps.opsLimit = 0;
    KdfParams hugeMem = minimumParams();
    // This is 1 TiB, far over the 4 GiB limit; it must be refused before anything is allocated.
    hugeMem.memLimit = 1ULL << 40;
    for (const auto& p : {bad, badOps, hugeMem}) {
        // Caught by hand because the kind matters: corrupted means a damaged record, not a lack of
        // memory.
        try {
            deriveKey("pw", salt, p);
            ADD_FAILURE() << "accepted unusable parameters";
        } catch (const core::CoreError& e) {
            EXPECT_EQ(e.kind(), core::CoreError::Kind::corrupted);
        }
    }
    // The settings are fine here, but the salt has 8 bytes where 16 are required.
    EXPECT_THROW(deriveKey("pw", randomBytes(8), minimumParams()), core::CoreError);
}

TEST(Kdf, CalibrationNeverGoesBelowTheInteractiveFloor) {
    const auto floor = interactiveParams();
    EXPECT_EQ(atLeastInteractive(minimumParams()), floor);
    // Both costs are above the floor already, so raising to the floor must leave them alone.
    const KdfParams strong{floor.algorithm, 5, 512ULL << 20};
    EXPECT_EQ(atLeastInteractive(strong), strong);

    // Timing differs between machines, so only the bounds of the result are checked, not its
    // speed.
    const auto p = calibrate(0.5);
    EXPECT_TRUE(isUsable(p));
    EXPECT_GE(p.opsLimit, floor.opsLimit);
    EXPECT_GE(p.memLimit, floor.memLimit);
    // A target no machine can meet still gets the floor, not less.
    EXPECT_EQ(calibrate(0.0001), floor);
}

TEST(RecoveryKey, GeneratedKeysHaveTheirShapeAndDiffer) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const auto k = generateRecoveryKey();
        // Three characters for "TQ-", 25 symbols and the 4 dashes between groups make 32.
        ASSERT_EQ(k.size(), 3 + 25 + 4) << k;
        EXPECT_EQ(k.substr(0, 3), "TQ-");
        // The first group fills positions 3 to 7, so dashes follow at 8 and then every 6
        // characters.
        for (size_t pos : {8u, 14u, 20u, 26u})
            EXPECT_EQ(k[pos], '-') << k;
        const auto canonical = normalizeRecoveryKey(k);
        ASSERT_TRUE(canonical) << k;
        EXPECT_EQ(canonical->size(), 25u);
        seen.insert(*canonical);
    }
    // With 125 random bits a repeat among 50 keys is practically impossible, so one would point to
    // a broken generator.
    EXPECT_EQ(seen.size(), 50u);
}

TEST(RecoveryKey, TypedKeysAreNormalized) {
    const struct {
        const char* typed;
        const char* canonical;  // nullptr: not a key
    } cases[] = {
        {"TQ-7K2QD-M9XWA-0PZ4R-HV3NB-8CJT6", "7K2QDM9XWA0PZ4RHV3NB8CJT6"},
        {"tq-7k2qd-m9xwa-0pz4r-hv3nb-8cjt6", "7K2QDM9XWA0PZ4RHV3NB8CJT6"},
        {"  7K2QD M9XWA 0PZ4R HV3NB 8CJT6 ", "7K2QDM9XWA0PZ4RHV3NB8CJT6"},
        {"TQ-7K2QD-M9XWA-OPZ4R-HV3NB-8CJT6", "7K2QDM9XWA0PZ4RHV3NB8CJT6"},  // O for 0
        {"TQ-7K2QD-M9XWA-0PZ4R-HV3NB-8CJTI", "7K2QDM9XWA0PZ4RHV3NB8CJT1"},  // I for 1
        {"TQ-7K2QD-M9XWA-0PZ4R-HV3NB-8CJT", nullptr},                       // too short
        {"TQ-7K2QD-M9XWA-0PZ4R-HV3NB-8CJT66", nullptr},                     // too long
        {"TQ-7K2QD-M9XWA-0PZ4R-HV3NB-8CJTU", nullptr},                      // U is not a symbol
        {"", nullptr},
    };
    // The short and long rows fail on length: with TQ they have 26 and 28 characters, so the
    // prefix is not even removed. The row with U has the right length and fails on the symbol.
    for (const auto& c : cases) {
        const auto got = normalizeRecoveryKey(c.typed);
        if (c.canonical == nullptr) {
            EXPECT_FALSE(got) << c.typed;
        } else {
            EXPECT_EQ(got, std::optional<std::string>(c.canonical)) << c.typed;
        }
    }
}

TEST(RecoveryKey, WrappingKeyDependsOnKeyAndSalt) {
    const auto salt = randomBytes(kRecoverySaltSize);
    const auto a = recoveryWrappingKey("7K2QDM9XWA0PZ4RHV3NB8CJT6", salt);
    EXPECT_TRUE(
        constantTimeEqual(a.span(), recoveryWrappingKey("7K2QDM9XWA0PZ4RHV3NB8CJT6", salt).span()));
    // Only the last symbol differs, 7 for 6.
    EXPECT_FALSE(
        constantTimeEqual(a.span(), recoveryWrappingKey("7K2QDM9XWA0PZ4RHV3NB8CJT7", salt).span()));
    // The same key under a fresh salt must give another wrapping key.
    EXPECT_FALSE(constantTimeEqual(
        a.span(), recoveryWrappingKey("7K2QDM9XWA0PZ4RHV3NB8CJT6", randomBytes(16)).span()));
}

TEST(Fingerprint, IsShortStableAndKeySpecific) {
    const SecretBytes key = SecretBytes::random(32);
    const auto f = accountFingerprint(key);
    EXPECT_EQ(f.size(), 24u) << f;
    // Two devices can compare fingerprints only if the same key always gives the same text.
    EXPECT_EQ(f, accountFingerprint(key));
    EXPECT_NE(f, accountFingerprint(SecretBytes::random(32)));
    // Groups of four digits put a dash at every fifth position, starting at 4.
    for (size_t pos : {4u, 9u, 14u, 19u})
        EXPECT_EQ(f[pos], '-') << f;
}

TEST(KeyedTag, EqualTextsAgreeOnlyUnderOneKeyPurposeAndDomain) {
    const SecretBytes vault = SecretBytes::random(32);
    const SecretBytes other = SecretBytes::random(32);
    const TagKey tags(vault, "rowtags1");
    const uint64_t tag = tags.digest("title", "github");
    // A second TagKey built from the same inputs must agree, so tags stay comparable after the key
    // is derived again.
    EXPECT_EQ(TagKey(vault, "rowtags1").digest("title", "github"), tag);
    // Another text, domain, parent key or purpose: another digest.
    EXPECT_NE(tags.digest("title", "gitlab"), tag);
    EXPECT_NE(tags.digest("title", ""), tag);
    EXPECT_NE(tags.digest("name", "github"), tag);
    // The joined letters are the same as in "title" and "github"; only the hashed domain length, 6
    // against 5, tells them apart.
    EXPECT_NE(tags.digest("titleg", "ithub"), tag);
    EXPECT_NE(TagKey(other, "rowtags1").digest("title", "github"), tag);
    EXPECT_NE(TagKey(vault, "rowtags2").digest("title", "github"), tag);
    // A key of the wrong size or a purpose of the wrong length is refused.
    EXPECT_THROW(TagKey(SecretBytes::random(16), "rowtags1"), core::CoreError);
    // "short" has 5 characters, and the purpose must have exactly 8.
    EXPECT_THROW(TagKey(vault, "short"), core::CoreError);
}

TEST(Random, UuidsAndTokens) {
    const auto u = randomUuid();
    ASSERT_EQ(u.size(), 36u);
    // Position 14 follows 8 digits, a dash, 4 digits and a dash: it is the version digit.
    EXPECT_EQ(u[14], '4');
    EXPECT_NE(u, randomUuid());
    const auto t = randomToken(16);
    EXPECT_EQ(t.size(), 16u);
    // npos means that no character outside the alphabet was found.
    EXPECT_EQ(t.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789"), std::string::npos);
}

}  // namespace
