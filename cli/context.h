#pragma once

#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "cli/ipc_services.h"

namespace cli {

// What a command runs with: the socket services and the standard streams.
//
// The tool's own process gets its streams over file descriptors 0, 1 and 2,
// each made the first time a command asks for it: a stream costs the set-up
// of the C++ locale, and the commands run most often (read, get with a
// field) print through write_out alone and never pay it. Tests hand in
// streams of their own.
class Context {
public:
    // Over the process's standard input, output and error.
    explicit Context(IpcServices& ipc);
    // Over the given streams.
    Context(IpcServices& ipc, std::ostream& out, std::ostream& err, std::istream& in);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    IpcServices& ipc;

    // Standard output and error as streams (error is unit-buffered).
    std::ostream& out();
    std::ostream& err();

    // Writes `text` to standard output or error, after whatever the stream
    // holds. A failed write is not reported, as a failing stream's is not
    // where nothing checks it.
    void write_out(std::string_view text);
    void write_err(std::string_view text);

    // Writes out whatever the output and error streams hold.
    void flush();

    // Reads standard input to its end into `text`; the errno of a failed
    // read (EIO when the reader gives none).
    std::optional<int> read_input(std::string& text);

private:
    struct ProcessStreams;

    std::unique_ptr<ProcessStreams> _process;
    std::ostream* _out = nullptr;
    std::ostream* _err = nullptr;
    std::istream* _in = nullptr;
};

}  // namespace cli
