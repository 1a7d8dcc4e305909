#pragma once

// Opens a web address in the user's browser by starting a program with the
// address as its one argument (no shell). The program is not waited for; its
// exit is collected in the background.

#include <string>
#include <vector>

namespace core::native {

// `command` is the program and its first arguments ({"xdg-open"} by
// default); false when it cannot be started.
bool openUrl(const std::vector<std::string>& command, const std::string& url);

}  // namespace core::native
