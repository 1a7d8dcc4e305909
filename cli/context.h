#pragma once

#include <istream>
#include <ostream>

#include "cli/ipc_services.h"

namespace cli {

// What a command runs with: the socket services and the standard streams.
struct Context {
    IpcServices& ipc;
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
};

}  // namespace cli
