#pragma once

// Who may speak for a browser on the socket. Browser requests carry no
// token, so any program of the user could send them; the fills and tab
// answers they move are taken only from our own bridges, proven by the
// socket itself: the peer's pid (SO_PEERCRED) names its executable, which
// must be one of the bridge programs, owned by root and writable by nobody
// else, so that a program the user (or an agent acting as the user) built or
// copied never passes. The bridge's parent must be a listed browser (the
// check the bridges make of their own parent, made again here from /proc), and
// the bridge must not be traced: a genuine bridge run by another program, or
// one a debugger has taken over, speaks for no browser.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "codesign/codesign.h"

namespace core::native {

// `programs` are executable file names ("tessaro-native-host", "tessaro").
bool isBridgeProgram(pid_t pid, const std::vector<std::string>& programs);

// What /proc/<pid>/status says of a process's parent and tracer; absent when
// it could not be read (the process is gone).
struct ProcessLinks {
    pid_t parent = 0;
    pid_t tracer = 0;  // 0: not traced
};
std::optional<ProcessLinks> processLinks(pid_t pid);

// A bridge program, not traced, whose parent is a browser of `browsers`.
bool isTrustedBridge(pid_t pid, const std::vector<std::string>& programs,
                     const codesign::AllowList& browsers);

// True in builds with test hooks when TESSARO_VERIFY_CALLER is "0" or
// "false" (the switch the bridges honour for their own caller check), so
// tests can use the bridges they built; always false in a normal build.
bool bridgeCheckSwitchedOff();

}  // namespace core::native
