// tessaro-core-harness: the real vault core with its socket server, for
// end-to-end tests and benchmarks of the clients (the command-line tool, the
// MCP server, the browser bridges) until the desktop program exists. Built
// only with TESSARO_TEST_HOOKS.
//
//   tessaro-core-harness [--seed N] [--confirm allow|deny|pending] [--locked]
//                        [--stdin-control] [--password-env NAME]
//                        [--open-url-command PROGRAM] [--phone]
//
// The account of $TESSARO_DATA_DIR (or the usual data folder under $HOME) is
// created, or unlocked, with the password in the environment variable NAME
// (TESSARO_HARNESS_PASSWORD when not given), using the cheapest key
// derivation. A new account with --seed gets the named test items and N
// generated ones (see seed.cpp). Confirmations the server asks for are
// allowed, denied, or left to expire, as --confirm says (allow when not
// given). --locked leaves the vault locked after the start. Pages that AI
// fills open go to PROGRAM (with the address as its argument; nothing is
// opened when not given). With --phone, reads that arrive while the vault is
// locked are sent to a stand-in for the user's phone: each prints "phone ID:
// DETAIL", and the control lines "approve ID" and "deny ID" answer it.
//
// Prints "ready" once listening, then one line per event: "confirm OP:
// DETAIL" for each confirmation answered, "inbox saved|failed TITLE: SUMMARY"
// for each queued AI write applied at an unlock. SIGUSR1 unlocks, SIGUSR2
// locks; with --stdin-control the lines "unlock", "lock" and "quit" do the
// same and the end of standard input quits, and "active-tab BROWSER" asks the
// connected browser for its tab as the quick access panel does, printing
// "active-tab ORIGIN" (or "active-tab none"). SIGTERM and SIGINT quit.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "testing/core_harness/seed.h"
#include "vault_core/core/core.h"
#include "vault_core/native/native_service.h"

namespace {

enum class Policy { allow, deny, pending };

std::mutex outMutex;
void say(const std::string& line) {
    std::lock_guard lock(outMutex);
    std::cout << line << std::endl;
}

[[noreturn]] void usage(const std::string& why) {
    std::cerr << "tessaro-core-harness: " << why
              << "\nusage: tessaro-core-harness [--seed N] [--confirm allow|deny|pending] "
                 "[--locked] [--stdin-control] [--password-env NAME] [--open-url-command "
                 "PROGRAM] [--phone]\n";
    std::exit(2);
}

class Harness {
public:
    Harness(std::string password, core::Core& core)
        : _password(std::move(password)), _core(core), _service(core.native()) {}

    void unlock() {
        std::lock_guard lock(_mutex);
        auto& account = _core.account();
        if (!account.isUnlocked())
            account.unlock(_password);
        _service.pushLockState(true);
        for (const auto& e : _service.takeAiInboxReport())
            say(std::string("inbox ") + (e.saved ? "saved " : "failed ") + e.title + ": " +
                e.summary);
    }
    void lock() {
        std::lock_guard lock(_mutex);
        _core.account().lockVault();
        _service.pushLockState(false);
    }

private:
    std::mutex _mutex;
    std::string _password;
    core::Core& _core;
    core::native::NativeService& _service;
};

}  // namespace

int main(int argc, char** argv) {
    size_t seed = 0;
    bool seedAsked = false, startLocked = false, stdinControl = false, phone = false;
    Policy policy = Policy::allow;
    std::string passwordEnv = "TESSARO_HARNESS_PASSWORD";
    std::string openUrl = "/bin/true";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--seed") {
            const std::string n = value();
            if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos)
                usage("--seed takes a number");
            seed = std::stoul(n);
            seedAsked = true;
        } else if (arg == "--confirm") {
            const std::string p = value();
            if (p == "allow")
                policy = Policy::allow;
            else if (p == "deny")
                policy = Policy::deny;
            else if (p == "pending")
                policy = Policy::pending;
            else
                usage("--confirm takes allow, deny or pending");
        } else if (arg == "--locked") {
            startLocked = true;
        } else if (arg == "--stdin-control") {
            stdinControl = true;
        } else if (arg == "--password-env") {
            passwordEnv = value();
        } else if (arg == "--open-url-command") {
            openUrl = value();
        } else if (arg == "--phone") {
            phone = true;
        } else {
            usage("unknown option " + arg);
        }
    }
    const char* password = std::getenv(passwordEnv.c_str());
    if (password == nullptr || *password == '\0')
        usage("set the master password in $" + passwordEnv);

    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGTERM, SIGINT, SIGUSR1, SIGUSR2})
        sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // The account layer's test door: the cheapest key derivation.
    ::setenv("TESSARO_TEST_FAST_KDF", "1", 1);

    core::CoreOptions options;
    options.native.openUrlCommand = {openUrl};
    // The item layer is there before the first unlock, as in the desktop
    // program: the unlock then opens the vault in the background, and reads
    // are answered from memory once it is open, not each from the store.
    core::Core core(std::move(options));
    core::native::NativeService& service = core.native();
    Harness harness(password, core);
    try {
        auto& account = core.account();
        auto& items = core.items();
        if (!account.accountExists()) {
            account.createVault(password);
            if (seedAsked)
                harness::seedVault(items, seed);
        } else {
            account.unlock(password);
        }
        service.setVaultAccess(core.socketAccess());
        if (phone) {
            service.setRemoteApprovalRouter([](const core::vault_access::RemoteApprovalRequest& r) {
                say("phone " + r.id + ": " + r.detail);
                return true;
            });
        }
        service.startNativeSocket();
        // Unlocked first, as the desktop reports after an unlock: that also
        // gives the AI inbox its key, so writes can queue while locked.
        service.pushLockState(true);
        if (startLocked)
            harness.lock();
    } catch (const std::exception& e) {
        std::cerr << "tessaro-core-harness: " << e.what() << "\n";
        return 1;
    }

    std::atomic<bool> stop{false};
    std::thread confirmer([&] {
        while (!stop) {
            if (policy != Policy::pending) {
                if (auto c = service.pollPendingCliConfirm()) {
                    service.resolveCliConfirm(c->id, policy == Policy::allow);
                    say("confirm " + c->op + ": " + c->detail);
                    continue;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    if (stdinControl) {
        std::thread([&] {
            std::string line;
            while (std::getline(std::cin, line)) {
                try {
                    if (line == "unlock")
                        harness.unlock();
                    else if (line == "lock")
                        harness.lock();
                    else if (line == "quit")
                        break;
                    else if (line.starts_with("approve ") || line.starts_with("deny "))
                        service.remoteApprovals().resolve(line.substr(line.find(' ') + 1),
                                                          line.starts_with("approve "));
                    else if (line.starts_with("active-tab "))
                        say("active-tab " +
                            service.requestActiveTabOrigin(line.substr(11), 5000).value_or("none"));
                } catch (const std::exception& e) {
                    std::cerr << "tessaro-core-harness: " << line << ": " << e.what() << "\n";
                }
            }
            ::kill(::getpid(), SIGTERM);
        }).detach();
    }

    say("ready");
    while (true) {
        int sig = 0;
        sigwait(&signals, &sig);
        try {
            if (sig == SIGUSR1)
                harness.unlock();
            else if (sig == SIGUSR2)
                harness.lock();
            else
                break;
        } catch (const std::exception& e) {
            std::cerr << "tessaro-core-harness: " << e.what() << "\n";
        }
    }
    stop = true;
    confirmer.join();
    // Take the socket and token away, then leave at once.
    service.stopNativeSocket();
    std::fflush(stdout);
    std::_Exit(0);
}
