#pragma once

// Every test process lives in a private folder of its own, removed however the process ends.
//
// `enterTestRoot()` (called first thing by the shared test mains) creates
// `$TMPDIR/tessaro-tests-XXXXXX` and points TMPDIR, HOME, the XDG folders and XDG_RUNTIME_DIR
// into it, so that the temporary folders of the tests (testkit::TempDir, QTemporaryDir, mkstemp)
// and whatever the programs they start write under the home folder land there and nowhere else.
// The folder goes when the process ends:
//   - a normal exit removes it (an atexit handler);
//   - a signal or SIGKILL: a watchdog process, started here in a session of its own, waits on a
//     pipe whose only writer is this process and removes the folder once that pipe closes;
//   - both killed at once (a reboot, a kill of every process): the next test process sweeps the
//     folders whose owners are gone. An owner holds a lock on `<root>/.owner` while it lives,
//     so a folder is swept only when nobody holds it.
// Folders that must stay short (a socket path inside them) are made in /tmp itself
// (testkit::short_path); each is listed in `<root>/.short/` and removed with its root.
//
// A test program started by another test (TESSARO_TEST_ROOT names a folder that exists) stays
// in the root it was given.

#include <filesystem>
#include <string>

namespace testkit {

inline constexpr const char* kTestRootEnv = "TESSARO_TEST_ROOT";
inline constexpr const char* kTestRootPrefix = "tessaro-tests-";
// Where a root lists the short folders (symbolic links to them) it removes with itself.
inline constexpr const char* kTestRootShortFolder = ".short";

// Enters a new root (or the one this process was given); throws when it cannot be made.
void enterTestRoot();

// Removes the roots under `parent` whose owners are gone, and the short folders they listed.
// Gives how many were removed.
int sweepStaleTestRoots(const std::filesystem::path& parent);

// Removes a root with the short folders it lists.
void removeTestRoot(const std::filesystem::path& root);

}  // namespace testkit
