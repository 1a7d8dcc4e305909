#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codesign/codesign.h"
#include "ipc_path/ipc_path.h"

namespace core::native {

class NativeClock;

// The settings of the socket server. The defaults are the product's; tests
// shorten time-outs, point the paths into a temporary folder and install a
// clock they move by hand.
struct NativeOptions {
    // Where to listen and write the token; from the environment at start
    // (ipc_path::resolve(ipc_path::instance_from_env())) when absent.
    std::optional<ipc_path::IpcPaths> paths;
    NativeClock* clock = nullptr;  // the system clock when null

    // A desktop confirmation nobody answers counts as a denial after this
    // long: well inside the tool's 135-second receive time-out...
    int64_t confirmTtlMs = 110'000;
    // ...and inside the 10 seconds that `run` and `copy` wait for a read.
    int64_t runReadConfirmTtlMs = 7'000;
    // An allowed terminal read lets the same terminal read without asking.
    int64_t readGrantMs = int64_t{10} * 60'000;
    int64_t remoteApprovalTtlMs = int64_t{10} * 60'000;
    // A queued browser fill waits this long for its page.
    int64_t fillTtlMs = 60'000;

    size_t maxConnections = 128;
    // One program may hold this many of them; more are answered "busy".
    size_t maxConnectionsPerPeer = 32;
    size_t maxPendingConfirms = 32;
    size_t maxInboxEntries = 500;
    size_t maxQueuedFills = 16;
    // A frame whose body does not arrive within this long closes the connection.
    std::chrono::milliseconds frameReadTimeout{30'000};
    // A connection that has not completed its first frame this long after
    // it was accepted is closed.
    std::chrono::milliseconds firstFrameTimeout{10'000};
    // Pushes waiting for a browser bridge that does not read; past this it is dropped.
    size_t maxQueuedPushBytes = size_t{256} * 1024;
    // The programs that may speak for a browser (announce, answer tab
    // questions, take fills): the executable's file name; it must also be
    // owned by root and writable by nobody else.
    std::vector<std::string> browserBridgePrograms = {"tessaro-native-host", "tessaro"};
    // The browsers a bridge must have been started by (the bridges' own list).
    codesign::AllowList bridgeParents = codesign::system_allow_list();

    // The program that opens a page for an AI fill (the address is appended).
    std::vector<std::string> openUrlCommand = {"xdg-open"};
};

}  // namespace core::native
