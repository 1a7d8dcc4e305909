/*
 * Runs a key derivation directly when it is cheap enough, and otherwise only after the user's
 * agreement, in a child process that can be killed. A costly run without agreement throws an error
 * carrying a ticket; once allow has been called with that ticket, the same settings can be run
 * again. While the child works, progress and cancel reach it through the ticket from other
 * threads. The mutex guards the maps of agreements, early cancellations and running derivations,
 * and is not held during the derivation itself.
 */
#include "vault_core/derivation/costly_derivation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "base/io.h"
#include "base/unique_fd.h"
#include "vault_core/common/core_error.h"
#include "vault_core/crypto/kdf.h"

namespace core::derivation {
namespace {

constexpr uint64_t kOwnMemory = uint64_t{256} << 20;
constexpr uint64_t kOwnPasses = 16;
constexpr auto kAgreementLasts = std::chrono::minutes(10);
// How often a parent waiting for its child looks whether the user cancelled.
constexpr int kCancelPollMs = 100;

// Seconds one Argon2 pass takes over one byte here: the fastest of two short derivations.
double secondsPerBytePass() {
    // Measured once, on the first call, and kept for the life of the process; that call pays for
    // two 16 MiB derivations.
    static const double measured = [] {
        constexpr uint64_t kMemory = uint64_t{16} << 20;
        const crypto::KdfParams p{crypto_pwhash_ALG_ARGON2ID13, 1, kMemory};
        const std::vector<uint8_t> salt(crypto::kKdfSaltSize, 0x5a);
        double best = 1e9;
        for (int i = 0; i < 2; ++i) {
            const auto start = std::chrono::steady_clock::now();
            crypto::SecretBytes k = crypto::deriveKey("yardstick", salt, p);
            best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        // The lower bound keeps the estimate above zero even if the clock shows no time passing.
        return std::max(best, 1e-6) / static_cast<double>(kMemory);
    }();
    return measured;
}

CoreError cancelledError() {
    return CoreError::invalidInput(
        "derivation cancelled: the key derivation was stopped before it finished; nothing was "
        "opened");
}

}  // namespace

// Estimates time as memory times passes, divided by the lanes that can really run at once: 4 lanes
// on 2 threads and 8 cores count as 2.
Cost argon2Cost(uint64_t memoryBytes, uint64_t passes, uint64_t lanes, uint64_t threads) {
    // hardware_concurrency may return 0 when the count is unknown, which would make the clamp's
    // bounds invalid.
    const uint64_t cores = std::max<uint64_t>(1, std::thread::hardware_concurrency());
    const uint64_t parallel = std::clamp<uint64_t>(std::min(lanes, threads), 1, cores);
    const double work = static_cast<double>(memoryBytes) * static_cast<double>(passes);
    return {memoryBytes, work * secondsPerBytePass() / static_cast<double>(parallel)};
}

Cost ownCeiling() {
    return argon2Cost(kOwnMemory, kOwnPasses);
}

// Either limit is enough: 1 GiB with one pass is less work than 256 MiB with 16, but still needs
// too much memory. A cost exactly at the ceiling does not exceed it.
bool exceedsOwn(const Cost& cost) {
    return cost.memoryBytes > kOwnMemory || cost.seconds > ownCeiling().seconds;
}

// The ticket is a hash of the settings alone, so a retry with the same settings finds the
// agreement given for the first attempt. Its 16 bytes become 32 hex digits.
std::string Derivations::ticketOf(std::span<const uint8_t> settings) {
    static constexpr std::string_view kLabel = "tessaro-derivation-v1";
    uint8_t digest[16];
    crypto_generichash_state st;
    crypto_generichash_init(&st, nullptr, 0, sizeof digest);
    crypto_generichash_update(&st, reinterpret_cast<const uint8_t*>(kLabel.data()), kLabel.size());
    crypto_generichash_update(&st, settings.data(), settings.size());
    crypto_generichash_final(&st, digest, sizeof digest);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const uint8_t b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

void Derivations::allow(const std::string& ticket) {
    std::lock_guard lock(_mutex);
    // The agreement is not used up by a run; it covers further runs with the same ticket until it
    // expires.
    _allowed[ticket] = Clock::now() + kAgreementLasts;
    // A newer agreement overrides an earlier cancellation, which would otherwise stop the next
    // run.
    _cancelledEarly.erase(ticket);
}

void Derivations::cancel(const std::string& ticket) {
    std::lock_guard lock(_mutex);
    _allowed.erase(ticket);
    // A running derivation is only flagged, and its waiting loop acts on the flag. With nothing
    // running, the cancellation is remembered, so that a run starting just after it still stops.
    if (auto it = _running.find(ticket); it != _running.end())
        it->second.cancelled = true;
    else
        _cancelledEarly[ticket] = Clock::now() + kAgreementLasts;
}

std::optional<Progress> Derivations::progress(const std::string& ticket) {
    std::lock_guard lock(_mutex);
    const auto it = _running.find(ticket);
    if (it == _running.end())
        return std::nullopt;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - it->second.started);
    return Progress{static_cast<uint64_t>(elapsed.count()),
                    static_cast<uint64_t>(it->second.estimatedSeconds * 1000)};
}

bool Derivations::cancelled(const std::string& ticket) {
    std::lock_guard lock(_mutex);
    const auto it = _running.find(ticket);
    return it != _running.end() && it->second.cancelled;
}

std::vector<uint8_t> Derivations::run(std::span<const uint8_t> settings, const Cost& cost,
                                      const Derive& derive) {
    // The cheap case runs in the calling thread, with no ticket, progress or cancellation.
    if (!exceedsOwn(cost))
        return derive();
    const std::string ticket = ticketOf(settings);
    {
        std::lock_guard lock(_mutex);
        const auto now = Clock::now();
        // Expired entries go first, so whatever is found below is still in force.
        std::erase_if(_allowed, [&](const auto& a) { return a.second < now; });
        std::erase_if(_cancelledEarly, [&](const auto& c) { return c.second < now; });
        // Erasing both tests for the early cancellation and uses it up: it stops one run, not the
        // next.
        if (_cancelledEarly.erase(ticket) > 0)
            throw cancelledError();
        const auto agreed = _allowed.find(ticket);
        // A second run with the same ticket is refused too, since both would share one entry in
        // _running and the first to finish would remove it.
        if (agreed == _allowed.end() || _running.contains(ticket)) {
            // Rounds to whole seconds and reports at least 1: 12.6 becomes 13, 0.2 becomes 1.
            throw CoreError::costlyDerivation(
                static_cast<uint64_t>(std::max(1.0, cost.seconds + 0.5)), cost.memoryBytes, ticket);
        }
        _running[ticket] = Running{now, cost.seconds, false};
    }
    // Removes the running entry on every way out, exceptions included; otherwise the ticket would
    // stay refused as already running.
    struct Done {
        Derivations& d;
        const std::string& ticket;
        ~Done() {
            std::lock_guard lock(d._mutex);
            d._running.erase(ticket);
        }
    } done{*this, ticket};
    return runInChild(ticket, derive);
}

std::vector<uint8_t> Derivations::runInChild(const std::string& ticket, const Derive& derive) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        throw CoreError::internal("the key derivation could not start: no pipe");
    base::UniqueFd readEnd(fds[0]);
    base::UniqueFd writeEnd(fds[1]);
    const pid_t pid = ::fork();
    if (pid < 0)
        throw CoreError::internal("the key derivation could not start: no process");
    if (pid == 0) {
        // The child: derive, hand the bytes (or the error) over, and end without running
        // anything of the parent's (no destructors, no handlers).
        ::close(fds[0]);
        // The first byte tells the parent what follows: 0 the key, 1 an encoded CoreError, 2 some
        // other failure with no details.
        std::string reply;
        try {
            std::vector<uint8_t> key = derive();
            reply.push_back('\0');
            reply.append(reinterpret_cast<const char*>(key.data()), key.size());
            sodium_memzero(key.data(), key.size());
        } catch (const CoreError& e) {
            wire::Writer w;
            e.encode(w);
            const auto bytes = w.toVector();
            reply.assign(1, '\1');
            reply.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        } catch (...) {
            reply.assign(1, '\2');
        }
        const bool sent = !base::write_all_plain(fds[1], reply).has_value();
        sodium_memzero(reply.data(), reply.size());
        ::_exit(sent ? 0 : 1);
    }
    // The parent must close its own write end, or read would never report the end when the child
    // exits.
    writeEnd.reset();
    // Collects the child on every way out so that no zombie stays behind. Leaving early, by
    // cancellation or error, kills it first; otherwise waiting would last until the derivation
    // ended.
    struct Reap {
        pid_t pid;
        bool kill = true;
        ~Reap() {
            if (kill)
                ::kill(pid, SIGKILL);
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    } reap{pid};
    std::string got;
    char buffer[4096];
    for (;;) {
        // Checked on every turn, and poll waits at most 100 ms, so a cancellation takes effect
        // quickly.
        if (cancelled(ticket))
            throw cancelledError();
        pollfd p{readEnd.get(), POLLIN, 0};
        const int ready = ::poll(&p, 1, kCancelPollMs);
        if (ready < 0 && errno != EINTR)
            throw CoreError::internal("the key derivation was lost");
        // A timeout or an interrupted wait just goes round again to the cancellation check.
        if (ready <= 0)
            continue;
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means the child closed its end, so the reply is complete or the child died.
        if (n <= 0)
            break;
        got.append(buffer, static_cast<size_t>(n));
    }
    // The child has closed the pipe, so it is left to exit by itself and only waited for.
    reap.kill = false;
    // Zeroes the collected reply when the function ends, after the returned key has been copied
    // out of it, and also when an error is thrown.
    struct Wipe {
        std::string& s;
        ~Wipe() { sodium_memzero(s.data(), s.size()); }
    } wipe{got};
    // Even an empty key arrives with its leading byte, so no bytes at all means the child ended
    // before replying, for example killed for lack of memory.
    if (got.empty())
        throw CoreError::internal("the key derivation stopped: not enough memory");
    const auto* bytes = reinterpret_cast<const uint8_t*>(got.data());
    if (got[0] == '\0')
        return {bytes + 1, bytes + got.size()};
    // An error raised in the child is rebuilt and thrown here, so callers handle it as if the
    // derivation had run in this process.
    if (got[0] == '\1') {
        wire::Reader r(bytes + 1, got.size() - 1);
        throw CoreError::decode(r);
    }
    throw CoreError::internal("the key derivation failed");
}

}  // namespace core::derivation
