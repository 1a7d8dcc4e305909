#pragma once

// Who may speak for a browser on the socket. Browser requests carry no
// token, so any program of the user could send them; the fills and tab
// answers they move are taken only from our own bridges, proven by the
// socket itself: the peer's pid (SO_PEERCRED) names its executable, which
// must be one of the bridge programs, owned by root and writable by nobody
// else, so that a program the user (or an agent acting as the user) built or
// copied never passes. The bridges in turn accept only a browser as parent.

#include <sys/types.h>

#include <string>
#include <vector>

namespace core::native {

// `programs` are executable file names ("tessaro-native-host", "tessaro").
bool isBridgeProgram(pid_t pid, const std::vector<std::string>& programs);

// True in builds with test hooks when TESSARO_VERIFY_CALLER is "0" or
// "false" (the switch the bridges honour for their own caller check), so
// tests can use the bridges they built; always false in a normal build.
bool bridgeCheckSwitchedOff();

}  // namespace core::native
