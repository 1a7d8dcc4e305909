#include "cli/commands/output_pump.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "base/io.h"
#include "cli/support/text.h"

namespace cli {
namespace {

std::mutex& stream_lock(int fd) {
    static std::mutex out, err;
    return fd == STDERR_FILENO ? err : out;
}

void write_out(int fd, const std::string& bytes) {
    if (bytes.empty())
        return;
    std::lock_guard<std::mutex> guard(stream_lock(fd));
    // When nobody reads, the output is dropped and the child is drained on.
    (void)base::write_all(fd, bytes);
}

}  // namespace

MaskingList make_masking_list(std::vector<std::string> secrets) {
    auto* list = new std::vector<std::string>(std::move(secrets));
    return MaskingList(list, [](const std::vector<std::string>* l) {
        auto* owned = const_cast<std::vector<std::string>*>(l);
        for (std::string& s : *owned)
            text::wipe(s);
        delete owned;
    });
}

std::string mask_secrets(std::string_view input, const std::vector<std::string>& secrets) {
    std::string out;
    SecretMasker(secrets).feed(input, true, out);
    return out;
}

SecretMasker::SecretMasker(const std::vector<std::string>& secrets) : _secrets(secrets) {
    for (const std::string& s : secrets) {
        if (!s.empty())
            _starts[static_cast<unsigned char>(s.front())] = true;
    }
}

SecretMasker::~SecretMasker() {
    text::wipe(_held);
}

void SecretMasker::feed(std::string_view piece, bool last, std::string& out) {
    _held.append(piece);
    const std::string_view all = _held;
    std::size_t p = 0;
    std::size_t plain = 0;  // where the bytes not yet copied to `out` begin
    while (p < all.size()) {
        if (!_starts[static_cast<unsigned char>(all[p])]) {
            ++p;
            continue;
        }
        const std::string_view rest = all.substr(p);
        std::size_t match = 0;
        bool undecided = false;  // a longer secret may still begin here
        for (const std::string& s : _secrets) {
            if (s.empty())
                continue;
            if (rest.starts_with(s)) {
                match = std::max(match, s.size());
            } else if (!last && s.size() > rest.size() && std::string_view(s).starts_with(rest)) {
                undecided = true;
            }
        }
        if (undecided)
            break;
        if (match == 0) {
            ++p;
            continue;
        }
        out.append(all.substr(plain, p - plain));
        out += "****";
        p += match;
        plain = p;
    }
    out.append(all.substr(plain, p - plain));
    _held.erase(0, p);
}

void pump_child_output(base::UniqueFd pipe, MaskingList secrets, int destination_fd) {
    const int pipe_fd = pipe.get();
    char buffer[8192];
    SecretMasker masker(*secrets);
    std::string out;
    while (true) {
        const ssize_t n =
            base::retry_on_eintr([&] { return ::read(pipe_fd, buffer, sizeof buffer); });
        if (n < 0)
            break;  // a broken pipe: what is held back is dropped
        masker.feed(std::string_view(buffer, static_cast<size_t>(n)), n == 0, out);
        write_out(destination_fd, out);
        text::wipe(out);
        if (n == 0)
            break;
    }
    explicit_bzero(buffer, sizeof buffer);
}

}  // namespace cli
