// A sync killed at any moment (SIGKILL of a forked process, as a crash or a
// power cut that the page cache survives) leaves the local vault and the
// sync location whole, and the next runs converge. A full disk at the sync
// location ends the run with its error and loses nothing.

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "testing/sync/sync_test_support.h"

namespace core::sync::testing {
namespace {

class SyncCrash : public ::testing::Test {
protected:
    void SetUp() override {
        a.account->createVault("pw");
        a.sync->configureFolder(kLocalFolder, folder(), std::nullopt, std::nullopt);
        for (int i = 0; i < 20; ++i)
            a.add("Item " + std::to_string(i), "p0-" + std::to_string(i));
        a.syncNow();
        BootstrapRequest r;
        r.provider = kLocalFolder;
        r.folder = folder();
        r.masterPassword = "pw";
        b.sync->bootstrap(r);
    }

    std::string folder() const { return (location.path() / "Tessaro").string(); }

    // Runs `child` over a's folder in a forked process; a lets go of it meanwhile.
    int inChild(const std::function<void(Device&)>& child, std::function<void(pid_t)> parent = {}) {
        a.close();
        const pid_t pid = ::fork();
        if (pid == 0) {
            try {
                a.open();
                a.account->unlock("pw");
                child(a);
            } catch (...) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        if (parent)
            parent(pid);
        int status = 0;
        ::waitpid(pid, &status, 0);
        a.open();
        a.account->unlock("pw");
        return status;
    }

    // Both sides whole: every item of a opens, b syncs without a warning, and
    // after a full round both hold the same.
    void expectWholeAndConverging(const std::string& when) {
        SCOPED_TRACE(when);
        const auto onA = passwords(a);
        EXPECT_GE(onA.size(), 20u);
        const auto first = b.syncNow();
        EXPECT_TRUE(first.warnings.empty()) << first.warnings.front();
        a.syncNow();
        b.syncNow();
        EXPECT_EQ(passwords(a), passwords(b));
    }

    // Edits and syncs until killed.
    static void churn(Device& d, int seed) {
        for (int n = 0;; ++n) {
            d.edit("Item " + std::to_string((seed + n) % 20),
                   "p" + std::to_string(seed) + "-" + std::to_string(n));
            if (n % 3 == 0)
                d.add("New " + std::to_string(seed) + "-" + std::to_string(n), "x");
            d.syncNow();
        }
    }

    testkit::TempDir location;
    Device a;
    Device b;
};

#ifdef TESSARO_TEST_HOOKS
TEST_F(SyncCrash, AKillAtEveryStageOfARunLeavesBothSidesWhole) {
    for (const char* stage : {"start", "uploadFiles", "beforeFlush", "beforeManifest",
                              "afterManifest", "beforeLocal", "afterLocal"}) {
        const int killed = inChild([&](Device& d) {
            SyncServiceOptions o = Device::withStages([&](const char* s) {
                if (std::string_view(s) == stage)
                    ::raise(SIGKILL);
            });
            SyncService staged(*d.account, *d.items, o);
            d.edit("Item 3", std::string("staged-") + stage);
            d.add(std::string("Added at ") + stage, "y");
            staged.syncNow(std::nullopt);
        });
        ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << stage;
        expectWholeAndConverging(stage);
    }
}
#endif

TEST_F(SyncCrash, AKillAtARandomMomentLeavesBothSidesWhole) {
    std::mt19937 random(20250611);
    for (int round = 0; round < 8; ++round) {
        const int status =
            inChild([&](Device& d) { churn(d, round); },
                    [&](pid_t pid) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(20 + random() % 150));
                        ::kill(pid, SIGKILL);
                    });
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself in round " << round;
        expectWholeAndConverging("round " + std::to_string(round));
    }
}

TEST_F(SyncCrash, AFullDiskAtTheLocationEndsTheRunAndLosesNothing) {
    // A small file system of its own under the sync folder, in a mount namespace of the child.
    const int status = inChild([&](Device& d) {
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount("tmpfs", (folder() + "/").c_str(), "tmpfs", 0, "size=64k") != 0) {
            ::_exit(77);
        }
        // The mount hides the folder's files: publish anew onto the small disk.
        d.sync->disable(std::nullopt);
        d.sync->configureFolder(kLocalFolder, folder(), std::nullopt, std::nullopt);
        const auto item = d.byTitle().at("Item 1");
        d.items->attachments().addAttachment(item.summary.id, "big.bin", "application/octet-stream",
                                             std::vector<uint8_t>(size_t{200} * 1024, 7),
                                             std::nullopt);
        const auto before = passwords(d);
        try {
            d.syncNow();
            ::_exit(4);  // it fit after all
        } catch (const CoreError& e) {
            if (e.kind() != CoreError::Kind::io || e.message().find("is full") == std::string::npos)
                ::_exit(5);
        }
        if (passwords(d) != before)
            ::_exit(6);
        if (d.sync->status(std::nullopt).lastError->find("is full") == std::string::npos)
            ::_exit(7);
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no mount namespace for a small file system here";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace core::sync::testing
