// tessaro-ipc-paths: the application socket's path and the token file's, one
// per line, as the tool resolves them in this environment (TESSARO_DATA_DIR
// selects the instance).
#include <iostream>

#include "ipc_path/ipc_path.h"

int main() {
    try {
        std::cout << ipc_path::socket_path().native() << "\n"
                  << ipc_path::token_path().native() << "\n";
    } catch (const ipc_path::IpcPathError& e) {
        std::cerr << "tessaro-ipc-paths: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
