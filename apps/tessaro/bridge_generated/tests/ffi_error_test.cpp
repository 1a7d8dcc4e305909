/*
 * Checks the error type that crosses the bridge: its wire bytes, its printed text, its equality
 * and hash, and its dispatch to handlers. A table of cases drives one parameterised test, which
 * encodes the error of a row, decodes the bytes of the same row and compares both results with it.
 * Separate tests cover what a table of valid values cannot: an unknown tag, a payload that ends
 * early, unequal values, and handler selection through a full set of patterns.
 */
#include "apps/tessaro/bridge_generated/ffi_error.h"

#include <gtest/gtest.h>

namespace {

using bridge::FfiError;
using Bytes = std::vector<uint8_t>;

struct ErrorCase {
    const char* name;
    FfiError error;
    // Serves both directions: the expected output of encode() and the input of decode().
    Bytes wire;
    // Expected from both toString() and what(), so the two must agree to the byte, in UTF-8.
    const char* text;
};

// gtest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of a dump of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class FfiErrorTable : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FfiErrorTable, EncodesDecodesAndPrintsExactly) {
    const auto& c = GetParam();
    wire::Writer w;
    c.error.encode(w);
    EXPECT_EQ(w.toVector(), c.wire);

    // Decoding starts from the table's bytes and not from the writer's output, so a mistake made
    // the same way in encode() and decode() cannot cancel out.
    wire::Reader r(c.wire);
    const FfiError decoded = FfiError::decode(r);
    EXPECT_EQ(decoded, c.error);
    EXPECT_EQ(decoded.toString().toStdString(), c.text);
    EXPECT_STREQ(decoded.what(), c.text);
    // The decoded object was built separately from the one in the table, so this holds equal
    // values to equal hashes, as hashed containers require.
    EXPECT_EQ(decoded.hash(), c.error.hash());
}

// A row's bytes are a little-endian 32-bit tag followed by the fields in order, without padding.
// For example, versionConflict(3, 2) is tag 6, then 3 and 2 in four bytes each. In
// costlyDerivation the memory value 1 << 31 fills eight bytes as 0, 0, 0, 0x80, 0, 0, 0, 0. Text
// carries its own 32-bit byte count, so an empty text is four zero bytes. The lambda at the end
// turns row names into test names, which gtest requires to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Variants, FfiErrorTable,
    ::testing::Values(
        ErrorCase{"notUnlocked", FfiError::notUnlocked(), {0, 0, 0, 0}, "FfiError.notUnlocked()"},
        ErrorCase{"invalidCredentials",
                  FfiError::invalidCredentials(),
                  {1, 0, 0, 0},
                  "FfiError.invalidCredentials()"},
        ErrorCase{"notFound", FfiError::notFound(), {2, 0, 0, 0}, "FfiError.notFound()"},
        ErrorCase{
            "alreadyExists", FfiError::alreadyExists(), {3, 0, 0, 0}, "FfiError.alreadyExists()"},
        ErrorCase{"unsupportedSchema",
                  FfiError::unsupportedSchema(7),
                  {4, 0, 0, 0, 7, 0},
                  "FfiError.unsupportedSchema(field0: 7)"},
        ErrorCase{"schemaTooOld",
                  FfiError::schemaTooOld(65535),
                  {5, 0, 0, 0, 0xFF, 0xFF},
                  "FfiError.schemaTooOld(field0: 65535)"},
        ErrorCase{"versionConflict",
                  FfiError::versionConflict(3, 2),
                  {6, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0},
                  "FfiError.versionConflict(stored: 3, expected: 2)"},
        ErrorCase{"corrupted",
                  FfiError::corrupted("bad tag"),
                  {7, 0, 0, 0, 7, 0, 0, 0, 'b', 'a', 'd', ' ', 't', 'a', 'g'},
                  "FfiError.corrupted(field0: bad tag)"},
        ErrorCase{
            "syncConflict", FfiError::syncConflict(), {8, 0, 0, 0}, "FfiError.syncConflict()"},
        ErrorCase{"invalidInput",
                  FfiError::invalidInput("name is empty"),
                  {9,   0,   0,   0,   13,  0,   0,   0,   'n', 'a', 'm',
                   'e', ' ', 'i', 's', ' ', 'e', 'm', 'p', 't', 'y'},
                  "FfiError.invalidInput(field0: name is empty)"},
        ErrorCase{"invalidInputWithParenthesis",
                  FfiError::invalidInput("a) b"),
                  {9, 0, 0, 0, 4, 0, 0, 0, 'a', ')', ' ', 'b'},
                  "FfiError.invalidInput(field0: a) b)"},
        ErrorCase{"io", FfiError::io(""), {10, 0, 0, 0, 0, 0, 0, 0}, "FfiError.io(field0: )"},
        ErrorCase{"unavailable",
                  FfiError::unavailable("x"),
                  {11, 0, 0, 0, 1, 0, 0, 0, 'x'},
                  "FfiError.unavailable(field0: x)"},
        ErrorCase{"remoteIndexLostAboveSignedMax",
                  FfiError::remoteIndexLost(18446744073709551615ULL),
                  {12, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                  "FfiError.remoteIndexLost(field0: 18446744073709551615)"},
        ErrorCase{
            "foreignVault", FfiError::foreignVault(), {13, 0, 0, 0}, "FfiError.foreignVault()"},
        ErrorCase{"internal",
                  FfiError::internal("\xE9\x94\x99"),
                  {14, 0, 0, 0, 3, 0, 0, 0, 0xE9, 0x94, 0x99},
                  "FfiError.internal(field0: \xE9\x94\x99)"},
        ErrorCase{
            "costlyDerivation",
            FfiError::costlyDerivation(uint64_t{90}, uint64_t{1} << 31, QString("ab")),
            {15, 0, 0, 0, 90, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 2, 0, 0, 0, 'a', 'b'},
            "FfiError.costlyDerivation(seconds: 90, memory: 2147483648, ticket: ab)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FfiError, UnknownTagFailsWithUnimplemented) {
    // Tag 16 is one past costlyDerivation, the highest tag in the table; a variant added with this
    // tag needs a new value here.
    const Bytes b{16, 0, 0, 0};
    wire::Reader r(b);
    try {
        FfiError::decode(r);
        FAIL() << "expected an unimplemented failure";
    } catch (const wire::Unimplemented& e) {
        EXPECT_STREQ(e.what(), "");
    }
}

TEST(FfiError, TruncatedPayloadFailsTheDecoding) {
    // Tag 6 announces two 32-bit fields, but the bytes stop after the first.
    const Bytes b{6, 0, 0, 0, 3, 0, 0, 0};
    wire::Reader r(b);
    EXPECT_THROW(FfiError::decode(r), wire::DecodeError);
}

TEST(FfiError, EqualityIsVariantAndPayload) {
    EXPECT_EQ(FfiError::io("disk"), FfiError::io("disk"));
    // The payloads are equal, so the variant alone has to make the difference.
    EXPECT_NE(FfiError::io("disk"), FfiError::unavailable("disk"));
    EXPECT_NE(FfiError::io("disk"), FfiError::io("net"));
    EXPECT_EQ(FfiError::notFound(), FfiError::notFound());
    // The same two numbers swapped: fields are compared by position.
    EXPECT_NE(FfiError::versionConflict(3, 2), FfiError::versionConflict(2, 3));
}

TEST(FfiError, WhenCallsTheHandlerOfTheVariantWithItsPayload) {
    // Designated initialisers must follow the declaration order of the struct's members, so a new
    // handler has to be inserted at its declared place. All handlers return QString, the type that
    // when() then yields.
    const bridge::FfiErrorPatterns<QString> patterns{
        .notUnlocked = [] { return QString("locked"); },
        .invalidCredentials = [] { return QString("creds"); },
        .notFound = [] { return QString("missing"); },
        .alreadyExists = [] { return QString("exists"); },
        .unsupportedSchema = [](uint16_t s) { return QString("new %1").arg(s); },
        .schemaTooOld = [](uint16_t s) { return QString("old %1").arg(s); },
        .versionConflict = [](uint32_t s, uint32_t e) { return QString("%1/%2").arg(s).arg(e); },
        .corrupted = [](const QString& t) { return "corrupt " + t; },
        .syncConflict = [] { return QString("sync"); },
        .invalidInput = [](const QString& t) { return "input " + t; },
        .io = [](const QString& t) { return "io " + t; },
        .unavailable = [](const QString& t) { return "down " + t; },
        .remoteIndexLost = [](uint64_t n) { return QString::number(n); },
        .foreignVault = [] { return QString("foreign"); },
        .internal = [](const QString& t) { return "internal " + t; },
        .costlyDerivation =
            [](uint64_t s, uint64_t m, const QString& t) {
                // Chained arg() calls fill the lowest remaining marker, so the free text goes in
                // last; a "%" inside it cannot be taken for a marker by a later call.
                return QString("%1s %2B %3").arg(s).arg(m).arg(t);
            },
    };
    EXPECT_EQ(FfiError::versionConflict(3, 2).when(patterns), "3/2");
    EXPECT_EQ(FfiError::notUnlocked().when(patterns), "locked");
    EXPECT_EQ(FfiError::invalidInput("x").when(patterns), "input x");
    EXPECT_EQ(FfiError::schemaTooOld(2).when(patterns), "old 2");
    EXPECT_EQ(FfiError::remoteIndexLost(9).when(patterns), "9");
    EXPECT_EQ(FfiError::foreignVault().when(patterns), "foreign");
    EXPECT_EQ(FfiError::costlyDerivation(uint64_t{5}, uint64_t{7}, QString("t")).when(patterns),
              "5s 7B t");
}

}  // namespace
