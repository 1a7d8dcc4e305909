// Prints the socket and token paths as this process sees them, or the error.
// Tests run it as another user to reach the password-database fallbacks.
#include <cstdio>

#include "ipc_path/ipc_path.h"

int main() {
    try {
        std::printf("socket=%s\n", ipc_path::socket_path().c_str());
        std::printf("token=%s\n", ipc_path::token_path().c_str());
        return 0;
    } catch (const ipc_path::IpcPathError& e) {
        std::printf("error=%s\n", e.what());
        return 1;
    }
}
