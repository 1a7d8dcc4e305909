/*
 * Carries the tool's output and error either through a stream or straight to a file descriptor,
 * and reads its input to the end. A null stream pointer means that no stream holds earlier text,
 * so a write may go directly to the descriptor. Once a stream exists, the write methods go through
 * it, which keeps the bytes in order. Streams made here collect text in a fixed buffer, which is
 * written out when it runs out of room, on a flush and on destruction.
 */
#include "cli/context.h"

#include <unistd.h>

#include <cerrno>
#include <iterator>
#include <streambuf>

#include "base/io.h"

namespace cli {
namespace {

// A buffered output stream buffer over a file descriptor. A failed write
// fails the stream (badbit), as the standard streams' do. The tool ignores
// SIGPIPE (main), so plain writes are enough here.
class FdOutBuf final : public std::streambuf {
public:
    explicit FdOutBuf(int fd) : _fd(fd) { setp(_buffer, _buffer + sizeof _buffer); }
    ~FdOutBuf() override { sync(); }
    FdOutBuf(const FdOutBuf&) = delete;
    FdOutBuf& operator=(const FdOutBuf&) = delete;

protected:
    int_type overflow(int_type ch) override {
        if (sync() != 0)
            return traits_type::eof();
        // An end-of-file argument asks for the flush alone; otherwise the buffer just emptied has
        // room for the character.
        if (!traits_type::eq_int_type(ch, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(ch);
            pbump(1);
        }
        return traits_type::not_eof(ch);
    }

    std::streamsize xsputn(const char* s, std::streamsize n) override {
        // With 8000 of the 8192 bytes held, 192 more are copied in and fill the buffer exactly;
        // 193 make the held bytes go out first and the new ones follow without being copied.
        if (n <= epptr() - pptr()) {
            traits_type::copy(pptr(), s, static_cast<size_t>(n));
            pbump(static_cast<int>(n));
            return n;
        }
        // Larger than the room left: what is held goes first, then this.
        if (sync() != 0 || base::write_all_plain(_fd, {s, static_cast<size_t>(n)}))
            return 0;
        return n;
    }

    int sync() override {
        const std::string_view held(pbase(), static_cast<size_t>(pptr() - pbase()));
        // Resetting the pointers leaves the bytes in place, so the view above still reads them.
        // Text whose write then fails is dropped, not sent again by a later sync.
        setp(_buffer, _buffer + sizeof _buffer);
        if (!held.empty() && base::write_all_plain(_fd, held))
            return -1;
        return 0;
    }

private:
    int _fd;
    char _buffer[8192];
};

}  // namespace

struct Context::ProcessStreams {
    struct Out {
        explicit Out(int fd) : buffer(fd), stream(&buffer) {}
        // Declared before the stream, so it is built first and outlives the stream that points to
        // it.
        FdOutBuf buffer;
        std::ostream stream;
    };
    std::unique_ptr<Out> out, err;
};

Context::Context(IpcServices& services)
    : ipc(services), _process(std::make_unique<ProcessStreams>()) {}

Context::Context(IpcServices& services, std::ostream& out, std::ostream& err, std::istream& in)
    : ipc(services), _out(&out), _err(&err), _in(&in) {}

Context::~Context() {
    flush();
}

std::ostream& Context::out() {
    if (_out == nullptr) {
        _process->out = std::make_unique<ProcessStreams::Out>(STDOUT_FILENO);
        _out = &_process->out->stream;
    }
    return *_out;
}

std::ostream& Context::err() {
    if (_err == nullptr) {
        _process->err = std::make_unique<ProcessStreams::Out>(STDERR_FILENO);
        _process->err->stream.setf(std::ios_base::unitbuf);
        _err = &_process->err->stream;
    }
    return *_err;
}

void Context::write_out(std::string_view text) {
    if (_out != nullptr) {
        *_out << text;
        return;
    }
    (void)base::write_all_plain(STDOUT_FILENO, text);
}

void Context::write_err(std::string_view text) {
    if (_err != nullptr) {
        *_err << text << std::flush;
        return;
    }
    (void)base::write_all_plain(STDERR_FILENO, text);
}

void Context::flush() {
    if (_out != nullptr)
        _out->flush();
    if (_err != nullptr)
        _err->flush();
}

std::optional<int> Context::read_input(std::string& text) {
    if (_in == nullptr) {
        if (const auto error = base::read_to_end(STDIN_FILENO, text))
            return error->errnum != 0 ? error->errnum : EIO;
        return std::nullopt;
    }
    text.assign(std::istreambuf_iterator<char>(*_in), {});
    if (_in->bad())
        return EIO;
    return std::nullopt;
}

}  // namespace cli
