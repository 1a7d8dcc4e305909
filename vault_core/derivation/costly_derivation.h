#pragma once

// Key derivations whose settings come from outside this device: an imported
// KeePass database, a .tqvault backup's header, the key file of a sync
// location a device joins. A file can ask for gigabytes and hours; what costs
// more than this program itself ever chooses (Argon2id over 256 MiB, 16
// passes) runs only once the user agreed, knowing about how long it takes and
// how much memory it needs:
//
//   run(settings, cost, derive)
//     cost within our own        derive() here and now
//     not agreed to              throws costlyDerivation(seconds, memory, ticket)
//     agreed to (allow(ticket))  derive() in a child process that cancel(ticket)
//                                ends at once (memory and time given back);
//                                progress(ticket) tells how far it is
//
// The ticket is a digest of the settings (salt included), so agreeing to one
// file's derivation agrees to nothing else (a retyped password reuses it); an
// agreement lapses after ten minutes or when cancelled. One derivation of a
// ticket runs at a time. Thread-safe. A program's core holds one, which every
// part that derives keys from outside settings and the user's answer share.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core::derivation {

struct Cost {
    uint64_t memoryBytes = 0;
    double seconds = 0;
};

// Argon2 over `memoryBytes` for `passes` passes, in `lanes` lanes computed by
// `threads` threads, as long as it takes on this machine (one short derivation,
// measured once per process, is the yardstick).
Cost argon2Cost(uint64_t memoryBytes, uint64_t passes, uint64_t lanes = 1, uint64_t threads = 1);
// The most this program itself asks of a derivation.
Cost ownCeiling();
bool exceedsOwn(const Cost& cost);

struct Progress {
    uint64_t elapsedMs = 0;
    uint64_t estimatedMs = 0;
};

class Derivations {
public:
    using Derive = std::function<std::vector<uint8_t>()>;

    // The bytes `derive` makes (see the top of this file). `settings` names the
    // derivation (parameters and salt); a child that fails throws what derive threw.
    std::vector<uint8_t> run(std::span<const uint8_t> settings, const Cost& cost,
                             const Derive& derive);

    void allow(const std::string& ticket);
    // Ends the derivation of `ticket` (also one not started yet): its run fails with
    // "derivation cancelled".
    void cancel(const std::string& ticket);
    // None while no derivation of `ticket` runs.
    std::optional<Progress> progress(const std::string& ticket);

    static std::string ticketOf(std::span<const uint8_t> settings);

private:
    using Clock = std::chrono::steady_clock;
    struct Running {
        Clock::time_point started;
        double estimatedSeconds = 0;
        bool cancelled = false;
    };
    std::vector<uint8_t> runInChild(const std::string& ticket, const Derive& derive);
    bool cancelled(const std::string& ticket);

    std::mutex _mutex;
    std::map<std::string, Clock::time_point> _allowed;  // until when
    std::map<std::string, Running> _running;
    std::map<std::string, Clock::time_point> _cancelledEarly;  // cancelled before they ran
};

}  // namespace core::derivation
