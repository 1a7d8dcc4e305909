// Times the vault's imports and its encrypted export on a fresh vault, for
// bench/exchange_vs_keepassxc.sh to set beside keepassxc-cli:
//
//   exchange_bench import-kdbx <file.kdbx> <password>
//   exchange_bench import-csv <lastpass.csv>
//   exchange_bench export <item count>
//
// Each prints one line: what, items, milliseconds (the key derivations of
// the database or bundle included: they are part of what a user waits for).

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/vault_core/bench_vault.h"
#include "vault_core/account/account.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/exchange/exchange.h"
#include "vault_core/importers/importers.h"
#include "vault_core/items/items.h"

namespace {

// Reads the bytes unchanged, with the empty braces standing for the end iterator. A path that
// cannot be opened yields an empty vector, not an error.
std::vector<uint8_t> readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

}  // namespace

int main(int argc, char** argv) {
    // This checks only what the commands have in common. An import-kdbx without its password has
    // argc 3 and passes here, then misses the argc == 4 test below and ends in the last branch,
    // also with code 2.
    if (argc < 3) {
        std::fprintf(
            stderr,
            "usage: exchange_bench import-kdbx FILE PASSWORD | import-csv FILE | export COUNT\n");
        return 2;
    }
    const std::string what = argv[1];
    // The process id keeps runs at the same time from sharing a data folder.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("tessaro-exchange-bench-" + std::to_string(::getpid()));
    core::AccountOptions options;
    options.dataDir = dir;
    options.kdf = core::crypto::minimumParams();
    int rc = 0;
    {
        // The block ends the lives of the account and of what is built on it before their folder
        // is removed below.
        core::Account account(options);
        account.createVault("bench");
        core::items::Items items(account);
        core::derivation::Derivations derivations;
        core::exchange::Exchange exchange(account, items, derivations,
                                          core::exchange::defaultBundleKdf());
        // Started once the vault exists, so creating it is not counted. For the imports the time
        // covers reading the file, parsing it and committing the items.
        const auto start = std::chrono::steady_clock::now();
        if (what == "import-kdbx" && argc == 4) {
            auto batch =
                core::importers::readKdbx(readFile(argv[2]), argv[3], std::nullopt, derivations);
            const auto r = core::importers::commitImport(items, std::move(batch));
            std::printf("tessaro import kdbx\t%u\t%.0f\n", r.imported, msSince(start));
        } else if (what == "import-csv") {
            const auto bytes = readFile(argv[2]);
            auto batch = core::importers::readLastpassCsv(std::string(bytes.begin(), bytes.end()));
            const auto r = core::importers::commitImport(items, std::move(batch));
            std::printf("tessaro import csv\t%u\t%.0f\n", r.imported, msSince(start));
        } else if (what == "export") {
            // Filling the vault is preparation for the export, so this branch ignores the clock
            // above and starts its own once the items are stored.
            items.writes().createItems(core::bench::vaultContent(std::stoul(argv[2])),
                                       std::nullopt);
            const auto begin = std::chrono::steady_clock::now();
            // The bundle's key comes from defaultBundleKdf(), not from the minimum parameters the
            // vault itself was given, so the time includes the derivation a default export has.
            const std::string bundle = exchange.exportEncryptedBundle("bench export password");
            std::printf("tessaro export bundle\t%zu\t%.0f\t(%zu bytes)\n",
                        items.reads().listItems(core::items::VaultScope::active()).size(),
                        msSince(begin), bundle.size());
        } else {
            std::fprintf(stderr, "unknown command %s\n", what.c_str());
            // Sets the code instead of returning, so that the folder is still removed.
            rc = 2;
        }
    }
    std::filesystem::remove_all(dir);
    return rc;
}
