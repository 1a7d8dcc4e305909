// Every importer against damaged and hostile files: seeded random mutations
// of a good export (truncation, flipped bytes, inserted noise) and values no
// export holds. Each run either yields a batch or refuses the file with the
// importers' own errors; nothing else escapes, nothing crashes.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "base/utf8.h"
#include "vault_core/common/core_error.h"
#include "vault_core/importers/importers.h"
#include "vault_core/importers/kdbx_container.h"
#include "vault_core/importers/tests/test_zip.h"

#include <zlib.h>

namespace core::importers {
namespace {

// The agreements to costly key derivations these tests' imports share, as a core keeps them.
core::derivation::Derivations& derivations() {
    static core::derivation::Derivations kept;
    return kept;
}

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes file(const std::string& name) {
    std::ifstream in(fs::path(TESSARO_IMPORTER_FIXTURES) / name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string asText(const Bytes& b) {
    return std::string(b.begin(), b.end());
}

struct Format {
    const char* name;
    std::function<Bytes()> seed;
    std::function<ImportBatch(const Bytes&)> read;
    bool text;  // the bridge hands it over as UTF-8 text
};

void PrintTo(const Format& f, std::ostream* os) {
    *os << f.name;
}

// Runs the reader and checks what may come out.
void expectContained(const Format& f, const Bytes& input) {
    try {
        ImportBatch b = f.read(input);
        for (const auto& item : b.items()) {
            EXPECT_FALSE(item.input.title.empty());
            EXPECT_TRUE(base::isValidUtf8(item.input.title));
            // Everything handed to the store survives the bridge's strict reader.
            const Bytes wireBytes = wire::encoded(item.input);
            wire::Reader r(wireBytes);
            EXPECT_NO_THROW(wire::get<items::ItemInput>(r));
        }
    } catch (const CoreError& e) {
        const auto k = e.kind();
        EXPECT_TRUE(k == CoreError::Kind::invalidInput || k == CoreError::Kind::corrupted ||
                    k == CoreError::Kind::invalidCredentials)
            << describe(e);
    }
}

Bytes onePuxSeed() {
    return testing::makeZip({{"export.data", asText(file("onepassword8/export.data"))},
                             {"files/doc1__passport.pdf", "PDF"}});
}

const Format kFormats[] = {
    {"lastpass", [] { return file("lastpass.csv"); },
     [](const Bytes& b) { return readLastpassCsv(asText(b)); }, true},
    {"bitwarden", [] { return file("bitwarden.json"); },
     [](const Bytes& b) { return readBitwardenJson(asText(b)); }, true},
    {"onepif", [] { return file("onepassword7.1pif/data.1pif"); },
     [](const Bytes& b) { return read1Pif(asText(b)); }, true},
    {"cxf", [] { return file("credential_exchange.json"); },
     [](const Bytes& b) { return readCredentialExchange(asText(b)); }, true},
    {"onepux", onePuxSeed, [](const Bytes& b) { return read1Pux(b); }, false},
    {"kdbx3", [] { return file("kdbx3_aeskdf_aes.kdbx"); },
     [](const Bytes& b) { return readKdbx(b, "correct horse", std::nullopt, derivations()); },
     false},
    {"kdbx4", [] { return file("kdbx4_argon2id_chacha20.kdbx"); },
     [](const Bytes& b) { return readKdbx(b, "correct horse", std::nullopt, derivations()); },
     false},
};

class ImporterFuzz : public ::testing::TestWithParam<Format> {};

TEST_P(ImporterFuzz, MutatedFilesAreReadOrRefusedCleanly) {
    const Format& f = GetParam();
    const Bytes seed = f.seed();
    ASSERT_FALSE(seed.empty());
    std::mt19937 rng(20240601);
    // The key derivation of a database makes each run cost; fewer rounds there.
    const int rounds = std::string(f.name).starts_with("kdbx") ? 40 : 300;
    for (int i = 0; i < rounds; ++i) {
        Bytes b = seed;
        switch (i % 4) {
            case 0:  // truncated
                b.resize(rng() % b.size());
                break;
            case 1:  // flipped bytes
                for (int k = 0; k < 1 + static_cast<int>(rng() % 8); ++k)
                    b[rng() % b.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
                break;
            case 2: {  // inserted noise
                Bytes noise(1 + rng() % 64);
                for (auto& x : noise)
                    x = static_cast<uint8_t>(rng());
                b.insert(b.begin() + static_cast<long>(rng() % b.size()), noise.begin(),
                         noise.end());
                break;
            }
            default:  // random bytes
                b.resize(rng() % 512);
                for (auto& x : b)
                    x = static_cast<uint8_t>(rng());
        }
        if (f.text && !base::isValidUtf8(asText(b))) {
            const std::string valid = base::sanitizeUtf8(asText(b));
            b.assign(valid.begin(), valid.end());
        }
        expectContained(f, b);
    }
}

INSTANTIATE_TEST_SUITE_P(Seeded, ImporterFuzz, ::testing::ValuesIn(kFormats));

TEST(ImporterHostileValues, HugeTitlesControlCharactersAndDeepNesting) {
    const std::string huge(size_t{1024} * 1024, 'T');
    const std::string bw = R"({"items":[{"type":1,"name":")" + huge +
                           R"(","login":{"password":"p"}},)"
                           R"({"type":1,"name":"a\u0001b\u0007c\u001b[31m","notes":")" +
                           std::string(size_t{2} * 1024 * 1024, 'n') +
                           R"(","login":{"password":"p"}}]})";
    ImportBatch b = readBitwardenJson(bw);
    ASSERT_EQ(b.size(), 1u);
    EXPECT_EQ(b.items()[0].input.title.size(), 1000u);  // cut, with a warning
    EXPECT_EQ(b.skipped(), 1u);                         // larger than an item may be
    EXPECT_FALSE(b.warnings().empty());

    ImportBatch c = readBitwardenJson(
        R"({"items":[{"type":2,"name":"a\u0001b\u0007c\u001b[31m","notes":"x"}]})");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c.items()[0].input.title, "abc[31m");  // control characters leave titles
}

TEST(ImporterHostileValues, ZipBombsAreStoppedAtTheirCap) {
    // An attachment that inflates past the 50 MiB an attachment may hold.
    const std::string zeros(size_t{60} * 1024 * 1024, '\0');
    const Bytes bomb = testing::makeZip({{"export.data", asText(file("onepassword8/export.data"))},
                                         {"files/doc1__passport.pdf", zeros}});
    EXPECT_LT(bomb.size(), 1024u * 1024);
    try {
        read1Pux(bomb);
        FAIL();
    } catch (const CoreError& e) {
        EXPECT_EQ(e.kind(), CoreError::Kind::corrupted);
    }
    // The gzip payload of a database: the same cap.
    Bytes gz;
    {
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        const std::string big(size_t{4} * 1024 * 1024, 'a');
        gz.resize(deflateBound(&z, big.size()));
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(big.data()));
        z.avail_in = static_cast<uInt>(big.size());
        z.next_out = gz.data();
        z.avail_out = static_cast<uInt>(gz.size());
        deflate(&z, Z_FINISH);
        gz.resize(z.total_out);
        deflateEnd(&z);
    }
    EXPECT_THROW(kdbx::gunzip(gz, size_t{1024} * 1024), CoreError);
    EXPECT_EQ(kdbx::gunzip(gz, size_t{8} * 1024 * 1024).size(), 4u * 1024 * 1024);
}

}  // namespace
}  // namespace core::importers
