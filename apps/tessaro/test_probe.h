#pragma once

// The window's test door (builds with TESSARO_TEST_HOOKS only): a local socket at
// $TESSARO_APP_PROBE (mode 0600) through which end-to-end tests look at the main window of a
// running tessaro-desktop. It only reports; every input comes from the test as real X events.
// One command per line, one answer line each:
//   ready              -> "yes" once the main window was painted, else "no"
//   location           -> the name of the page shown ("UnlockPage", "VaultHomePage", ...)
//   dialog             -> the title of the open dialog, or "none"
//   where NAME         -> "X Y": the screen position of the centre of the visible control
//                         named NAME (the open dialog's first), or "none"
//   text NAME          -> the text of that control (a text view's plain text; its accessible
//                         name when it has no text)
//   texts NAME         -> the texts of every visible control named NAME, joined by "|"
//   enabled NAME       -> "yes" when that control takes input, "no" while it is turned off
//   count KEY          -> the count of the sidebar entry KEY ("all", "trash", ...), or "none"
//   toast              -> the message of the toast on screen, or "none"
//   shot PATH          -> "ok" after the window was saved as a PNG at PATH
//   panel              -> the quick access panel: "hidden", "locked" or "open"
//   panel results      -> the texts of its result rows, joined by "|"
//   panel active       -> "yes" when the panel's window has the keyboard focus

#ifdef TESSARO_TEST_HOOKS

namespace tessaro {

// Starts the probe when $TESSARO_APP_PROBE names a path; logs when it cannot listen.
void startTestProbe();

}  // namespace tessaro

#endif
