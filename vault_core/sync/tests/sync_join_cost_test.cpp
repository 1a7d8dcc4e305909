// Joining a vault whose key file names a key derivation costlier than this
// program would choose: asked for first, run only once agreed.

#include <gtest/gtest.h>

#include "testing/sync/sync_test_support.h"
#include "vault_core/derivation/costly_derivation.h"
#include "vault_core/sync/remote_format.h"

namespace core::sync::testing {
namespace {

namespace fs = std::filesystem;
using Cost = wire::schema::ErrorCostPayload<wire::schema::StdSide>;

TEST(CostlyJoin, AKeyFileAskingMoreThanOursIsJoinedOnlyOnceAgreed) {
    SyncFolder location;
    const std::string folder = location.path();
    Device a;
    a.kdf = crypto::KdfParams{crypto::minimumParams().algorithm, 1, uint64_t{264} << 20};
    a.restart();
    a.account->createVault("correct horse");
    location.configure(a);
    a.add("Mail", "mail-1");
    a.syncNow();

    Device b;
    const BootstrapRequest r = location.joining("correct horse");
    const auto joinError = [&] {
        try {
            b.sync->bootstrap(r);
        } catch (const CoreError& e) {
            return e;
        }
        ADD_FAILURE() << "joined";
        return CoreError::internal("none");
    };

    // A key file rewritten to ask 4 GiB and 64 passes: refused at once, saying what it takes.
    const fs::path keyFile = fs::path(folder) / remote::kKeyFileName;
    const auto original = filesUnder(folder).at(remote::kKeyFileName);
    auto file = remote::decodeKeyFile(
        std::span(reinterpret_cast<const uint8_t*>(original.data()), original.size()));
    file.body.kdf.memLimit = uint64_t{4} << 30;
    file.body.kdf.opsLimit = 64;
    const auto rewritten = remote::encodeKeyFile(file);
    {
        std::ofstream out(keyFile, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(rewritten.data()),
                  static_cast<std::streamsize>(rewritten.size()));
    }
    const CoreError huge = joinError();
    ASSERT_EQ(huge.kind(), CoreError::Kind::costlyDerivation) << describe(huge);
    EXPECT_EQ(std::get<Cost>(huge.payload()).memory, uint64_t{4} << 30);
    EXPECT_FALSE(b.account->accountExists());

    // The key file as it was, a little costlier than ours: agreed to, the device joins.
    {
        std::ofstream out(keyFile, std::ios::binary | std::ios::trunc);
        out << original;
    }
    const CoreError asked = joinError();
    ASSERT_EQ(asked.kind(), CoreError::Kind::costlyDerivation) << describe(asked);
    EXPECT_FALSE(b.account->accountExists());
    b.sync->derivations().allow(std::get<Cost>(asked.payload()).ticket);
    b.sync->bootstrap(r);
    EXPECT_TRUE(b.account->isUnlocked());
    EXPECT_EQ(passwords(b).at("Mail"), "mail-1");
}

}  // namespace
}  // namespace core::sync::testing
