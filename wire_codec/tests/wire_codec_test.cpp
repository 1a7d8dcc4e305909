/*
 * Pins down the byte format that wire::Writer and wire::Reader share, then checks that wire::wipe
 * blanks text and bytes in place. Two parameterized tables drive the fixed cases: one turns a
 * writer callback into bytes and compares them exactly, the other feeds malformed bytes to a
 * reader callback and expects an exception. Separate tests read a hand-built buffer, round-trip
 * mixed kinds and move a writer between caller-supplied blocks. The bytes carry no type or field
 * marks, so reads have to follow the order of the writes.
 */
#include "wire_codec/wire_codec.h"

#include <cmath>
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include "wire_codec/schema/all_types.h"
#include "wire_codec/schema/std_side.h"
#include "wire_codec/wipe.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Each call starts from a fresh Writer, so a case's expected bytes begin at offset 0 and never
// depend on another case.
Bytes encode(const std::function<void(wire::Writer&)>& f) {
    wire::Writer w;
    f(w);
    return w.toVector();
}

struct EncodeCase {
    const char* name;
    std::function<void(wire::Writer&)> write;
    Bytes expected;
};

// gtest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace as
// EncodeCase. A failure then shows the case name instead of a raw dump of the struct.
void PrintTo(const EncodeCase& c, std::ostream* os) {
    *os << c.name;
}

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTable, WritesExactBytes) {
    EXPECT_EQ(encode(GetParam().write), GetParam().expected);
}

// Numbers are little-endian at their full width: 8443 is 0x20FB and gives FB 20, and -330 in two's
// complement ends in FEB6 and gives B6 FE followed by six FF. Texts, byte strings and lists start
// with a four-byte count, which for text counts bytes, not characters. The last argument turns
// each name into part of the gtest test name, so names must be unique and use only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, EncodeTable,
    ::testing::Values(
        EncodeCase{"empty_text", [](auto& w) { w.text(""); }, {0, 0, 0, 0}},
        EncodeCase{"abc", [](auto& w) { w.text("abc"); }, {3, 0, 0, 0, 0x61, 0x62, 0x63}},
        EncodeCase{
            "e_acute_counts_bytes", [](auto& w) { w.text("\xC3\xA9"); }, {2, 0, 0, 0, 0xC3, 0xA9}},
        EncodeCase{
            "absent_optional",
            [](auto& w) { w.optional(std::optional<uint32_t>{}, [&](uint32_t v) { w.u32(v); }); },
            {0}},
        EncodeCase{"present_u32_350",
                   [](auto& w) {
                       // One presence byte comes before the value: 350 is 0x15E, hence 1, then 5E
                       // 01 00 00. An absent optional is the single byte 0 with no value after it.
                       w.optional(std::optional<uint32_t>{350}, [&](uint32_t v) { w.u32(v); });
                   },
                   {1, 0x5E, 0x01, 0, 0}},
        EncodeCase{"empty_list",
                   [](auto& w) {
                       w.list(std::vector<std::string>{}, [&](const std::string& s) { w.text(s); });
                   },
                   {0, 0, 0, 0}},
        EncodeCase{
            "list_of_texts",
            [](auto& w) {
                // The list count covers elements, and each text still has its own length: 4 bytes
                // for the count 2, 5 for "a" and 4 for the empty text, 13 in all.
                w.list(std::vector<std::string>{"a", ""}, [&](const std::string& s) { w.text(s); });
            },
            {2, 0, 0, 0, 1, 0, 0, 0, 'a', 0, 0, 0, 0}},
        EncodeCase{"true", [](auto& w) { w.boolean(true); }, {1}},
        EncodeCase{"false", [](auto& w) { w.boolean(false); }, {0}},
        EncodeCase{"u64_max",
                   [](auto& w) { w.u64(std::numeric_limits<uint64_t>::max()); },
                   {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        EncodeCase{"u16_8443", [](auto& w) { w.u16(8443); }, {0xFB, 0x20}},
        EncodeCase{"i32_minus_one", [](auto& w) { w.i32(-1); }, {0xFF, 0xFF, 0xFF, 0xFF}},
        EncodeCase{"i64_minus_330",
                   [](auto& w) { w.i64(-330); },
                   {0xB6, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        EncodeCase{"real_one", [](auto& w) { w.f64(1.0); }, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},
        EncodeCase{"bytes",
                   [](auto& w) {
                       w.bytes(Bytes{1, 7});
                   },
                   {2, 0, 0, 0, 1, 7}},
        EncodeCase{"enum_index", [](auto& w) { w.enumIndex(3); }, {3, 0, 0, 0}},
        // An unpaired surrogate (CESU form) and a stray continuation byte each become U+FFFD.
        EncodeCase{"ill_formed_becomes_replacement",
                   [](auto& w) { w.text("a\x80"); },
                   {4, 0, 0, 0, 'a', 0xEF, 0xBF, 0xBD}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WireReader, ReadsTheExamplesBack) {
    // The layout is the optional 350 at offsets 0 to 4, the text's length at 5 to 8, its letters
    // at 9 to 11, the u64 at 12 to 19 and the boolean byte at 20.
    Bytes b{1,    0x5E, 0x01, 0,    0,    3,    0,    0,    0,    0x61, 0x62,
            0x63, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 2};
    wire::Reader r(b);
    EXPECT_EQ(r.optional([&] { return r.u32(); }), std::optional<uint32_t>(350));
    EXPECT_EQ(r.text(), "abc");
    EXPECT_EQ(r.u64(), 18446744073709551615ULL);
    EXPECT_TRUE(r.boolean()) << "any non-zero byte reads as true";
    EXPECT_EQ(r.remaining(), 0u);

    // The same text read in place: a view of the buffer's own bytes.
    wire::Reader again(b);
    (void)again.optional([&] { return again.u32(); });
    const std::string_view view = again.textView();
    EXPECT_EQ(view, "abc");
    // Offset 9 is 1 presence byte, 4 value bytes and 4 length bytes. Comparing addresses proves
    // that nothing was copied, so a view is usable only while the buffer lives unchanged.
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(view.data()), b.data() + 9);
    EXPECT_EQ(again.u64(), 18446744073709551615ULL);
}

TEST(WireReader, RoundTripsEveryKind) {
    wire::Writer w;
    w.boolean(true);
    w.u8(200);
    w.u16(65535);
    w.u32(4000000000u);
    w.u64(1ULL << 63);
    w.i32(std::numeric_limits<int32_t>::min());
    // This has the same bit pattern as the u64 1 << 63 above; only the top bit is set, so a sign
    // mix-up in either reader would show.
    w.i64(std::numeric_limits<int64_t>::min());
    w.f64(-0.5);
    w.f64(std::numeric_limits<double>::infinity());
    w.text("泰萨罗 🔑");
    w.bytes(Bytes{0, 255});
    w.list(std::vector<std::pair<std::string, uint32_t>>{{"weak_password", 2}}, [&](const auto& p) {
        w.text(p.first);
        w.u32(p.second);
    });
    w.unionTag(14);
    const auto bytes = w.toVector();

    wire::Reader r(bytes);
    EXPECT_TRUE(r.boolean());
    EXPECT_EQ(r.u8(), 200);
    EXPECT_EQ(r.u16(), 65535);
    EXPECT_EQ(r.u32(), 4000000000u);
    EXPECT_EQ(r.u64(), 1ULL << 63);
    EXPECT_EQ(r.i32(), std::numeric_limits<int32_t>::min());
    EXPECT_EQ(r.i64(), std::numeric_limits<int64_t>::min());
    EXPECT_EQ(r.f64(), -0.5);
    EXPECT_TRUE(std::isinf(r.f64()));
    EXPECT_EQ(r.text(), "泰萨罗 🔑");
    EXPECT_EQ(r.bytes(), (Bytes{0, 255}));
    auto pairs = r.list([&] {
        // The name is read in its own statement because the evaluation order of function arguments
        // is unspecified; two reads inside make_pair could take the number first.
        auto name = r.text();
        return std::make_pair(name, r.u32());
    });
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].first, "weak_password");
    EXPECT_EQ(pairs[0].second, 2u);
    // The argument is the number of known variants, so 14 is the highest tag accepted here. Tag 15
    // is the failing case in the table below.
    EXPECT_EQ(r.unionTag(15), 14);
}

struct DecodeFailure {
    const char* name;
    Bytes bytes;
    std::function<void(wire::Reader&)> read;
    bool unimplemented;
};

void PrintTo(const DecodeFailure& c, std::ostream* os) {
    *os << c.name;
}

class DecodeFailures : public ::testing::TestWithParam<DecodeFailure> {};

TEST_P(DecodeFailures, FailTheDecoding) {
    const auto& c = GetParam();
    wire::Reader r(c.bytes);
    if (c.unimplemented) {
        // Written out instead of using EXPECT_THROW because the message is checked too:
        // Unimplemented must carry an empty one.
        try {
            c.read(r);
            FAIL() << "expected Unimplemented";
        } catch (const wire::Unimplemented& e) {
            EXPECT_STREQ(e.what(), "");
        }
    } else {
        EXPECT_THROW(c.read(r), wire::DecodeError);
    }
}

// Range limits are exclusive: enumIndex(3) accepts 0 to 2, so 3 fails. The text cases cover
// distinct UTF-8 errors: C0 AF is an overlong "/", ED A0 80 encodes the surrogate U+D800, F4 90 80
// 80 is U+110000, one past the last code point, and E6 B3 lacks its third byte. Only the unknown
// union tag expects Unimplemented; the others expect DecodeError.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeFailures,
    ::testing::Values(
        DecodeFailure{"empty_buffer_u32", {}, [](auto& r) { r.u32(); }, false},
        DecodeFailure{"short_u64", {1, 2, 3}, [](auto& r) { r.u64(); }, false},
        DecodeFailure{
            "text_longer_than_buffer", {5, 0, 0, 0, 'a'}, [](auto& r) { r.text(); }, false},
        DecodeFailure{
            "negative_count", {0xFF, 0xFF, 0xFF, 0xFF}, [](auto& r) { r.bytes(); }, false},
        DecodeFailure{"optional_missing_value",
                      {1},
                      [](auto& r) { r.optional([&] { return r.u32(); }); },
                      false},
        DecodeFailure{"list_missing_elements",
                      {2, 0, 0, 0, 1, 0, 0, 0, 'x'},
                      [](auto& r) { r.list([&] { return r.text(); }); },
                      false},
        DecodeFailure{"lone_continuation", {1, 0, 0, 0, 0x80}, [](auto& r) { r.text(); }, false},
        DecodeFailure{"overlong_slash", {2, 0, 0, 0, 0xC0, 0xAF}, [](auto& r) { r.text(); }, false},
        DecodeFailure{
            "surrogate", {3, 0, 0, 0, 0xED, 0xA0, 0x80}, [](auto& r) { r.text(); }, false},
        DecodeFailure{
            "above_max", {4, 0, 0, 0, 0xF4, 0x90, 0x80, 0x80}, [](auto& r) { r.text(); }, false},
        DecodeFailure{
            "truncated_sequence", {2, 0, 0, 0, 0xE6, 0xB3}, [](auto& r) { r.text(); }, false},
        DecodeFailure{
            "view_longer_than_buffer", {5, 0, 0, 0, 'a'}, [](auto& r) { r.textView(); }, false},
        DecodeFailure{
            "view_surrogate", {3, 0, 0, 0, 0xED, 0xA0, 0x80}, [](auto& r) { r.textView(); }, false},
        DecodeFailure{"enum_out_of_range", {3, 0, 0, 0}, [](auto& r) { r.enumIndex(3); }, false},
        DecodeFailure{
            "enum_negative", {0xFF, 0xFF, 0xFF, 0xFF}, [](auto& r) { r.enumIndex(3); }, false},
        DecodeFailure{"unknown_union_tag", {15, 0, 0, 0}, [](auto& r) { r.unionTag(15); }, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WireReader, IgnoresTrailingBytes) {
    Bytes b{7, 0, 0, 0, 9, 9, 9};
    wire::Reader r(b);
    EXPECT_EQ(r.u32(), 7u);
    EXPECT_EQ(r.remaining(), 3u);
}

TEST(WireWriter, GrowsAnOutsideBufferThroughItsResizeFunction) {
    // Keeps every block alive until the test ends. When the outer vector reallocates, the inner
    // vectors are moved and their storage stays put, so the old pointer is still valid for the
    // copy in the callback.
    std::vector<std::vector<uint8_t>> blocks;
    blocks.emplace_back(8);
    int grows = 0;
    wire::Writer w(blocks.back().data(), 8, [&](uint8_t* old, size_t oldCap, size_t newCap) {
        ++grows;
        blocks.emplace_back(newCap);
        std::copy(old, old + oldCap, blocks.back().data());
        return blocks.back().data();
    });
    const std::string long_text(100, 'x');
    w.text(long_text);
    EXPECT_GT(grows, 0);
    // The text needs 104 bytes, a 4-byte length and 100 letters, against the 8 supplied at first.
    EXPECT_GE(w.capacity(), 104u);
    wire::Reader r(w.data(), w.size());
    EXPECT_EQ(r.text(), long_text);
}

}  // namespace

namespace {

// Also true for an empty string, so this check alone can't tell a zeroed text from a cleared one.
bool allZero(const std::string& s) {
    return s.find_first_not_of('\0') == std::string::npos;
}

TEST(Wipe, ZeroesEveryTextAndByteInsideAValueAndKeepsItsShape) {
    using S = wire::schema::StdSide;
    wire::schema::ItemInput<S> input{
        .title = "Bank",
        .tags = {"money"},
        .body = wire::schema::ItemBodyDto<S>(
            wire::schema::ItemBodyDto_Login<S>{.username = "ann",
                                               .password = "hunter2 and more",
                                               .urls = {{.url = "https://bank.example"}}}),
        .customFields = {{.key = "PIN", .value = "1234", .fieldType = "concealed", .position = 3}}};
    std::vector<uint8_t> attachment{1, 2, 3};
    std::pair<std::string, uint32_t> pair{"key", 5};

    wire::wipe(input);
    wire::wipe(attachment);
    wire::wipe(pair);

    EXPECT_TRUE(allZero(input.title) && allZero(input.tags.at(0)));
    const auto* login = input.body.as<wire::schema::ItemBodyDto_Login<S>>();
    ASSERT_NE(login, nullptr);
    // "hunter2 and more" has 16 characters; an unchanged size shows that the text was overwritten,
    // not emptied.
    EXPECT_EQ(login->password->size(), 16u);
    EXPECT_TRUE(allZero(*login->password) && allZero(*login->username) &&
                allZero(login->urls.at(0).url));
    EXPECT_TRUE(allZero(input.customFields.at(0).key) && allZero(input.customFields.at(0).value));
    EXPECT_EQ(input.customFields.at(0).position, 3u) << "scalars are left alone";
    EXPECT_EQ(attachment, (Bytes{0, 0, 0}));
    EXPECT_TRUE(allZero(pair.first));
    EXPECT_EQ(pair.second, 5u);
}

}  // namespace
