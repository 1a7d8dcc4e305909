/*
 * Relays a child's output to one of our own streams with the secrets blanked out, one line at a
 * time. pump_child_output gathers bytes into lines, emit decodes and masks each one, and
 * write_line sends it whole under that stream's lock. The pumps share one MaskingList, whose
 * deleter wipes the secrets when the last holder lets go.
 */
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

void write_line(int fd, const std::string& line) {
    std::lock_guard<std::mutex> guard(stream_lock(fd));
    // When nobody reads, the line is dropped and the child is drained on.
    (void)base::write_all(fd, line);
}

void emit(int fd, const std::string& raw, const std::vector<std::string>& secrets) {
    std::string decoded = text::decode_lossy(raw);
    std::string masked = mask_secrets(decoded, secrets);
    write_line(fd, masked);
    text::wipe(decoded);
    text::wipe(masked);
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
    std::string out(input);
    if (secrets.empty())
        return out;
    std::vector<const std::string*> order;
    for (const std::string& s : secrets)
        order.push_back(&s);
    // One secret may contain another, hence this order: with "abc" and "abcdef", the text
    // "xabcdef" becomes "x****", while shortest first would leave "x****def".
    std::stable_sort(order.begin(), order.end(), [](const std::string* a, const std::string* b) {
        return a->size() > b->size();
    });
    for (const std::string* secret : order) {
        if (secret->empty() || out.find(*secret) == std::string::npos)
            continue;
        std::string next;
        // With secrets of four bytes or more, as start_child passes, the result never outgrows
        // this reservation, so no reallocation leaves an unwiped partial copy behind.
        next.reserve(out.size());
        size_t pos = 0;
        for (size_t hit; (hit = out.find(*secret, pos)) != std::string::npos;
             pos = hit + secret->size()) {
            next.append(out, pos, hit - pos);
            next += "****";
        }
        next.append(out, pos, std::string::npos);
        text::wipe(out);
        out = std::move(next);
    }
    return out;
}

void pump_child_output(base::UniqueFd pipe, MaskingList secrets, int destination_fd) {
    const int pipe_fd = pipe.get();
    char buffer[8192];
    std::string line;
    while (true) {
        const ssize_t n =
            base::retry_on_eintr([&] { return ::read(pipe_fd, buffer, sizeof buffer); });
        if (n < 0)
            break;  // a broken pipe: what is pending is dropped
        if (n == 0) {
            // Output that ends without a line feed is still pending here and would otherwise be
            // lost.
            if (!line.empty())
                emit(destination_fd, line, *secrets);
            break;
        }
        size_t start = 0;
        for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
            if (buffer[i] != '\n')
                continue;
            // `line` carries an unfinished line from one read to the next: after "ab", a read of
            // "c\nd" emits "abc\n" and keeps "d".
            line.append(buffer + start, i + 1 - start);
            emit(destination_fd, line, *secrets);
            text::wipe(line);
            start = i + 1;
        }
        line.append(buffer + start, static_cast<size_t>(n) - start);
    }
    text::wipe(line);
    explicit_bzero(buffer, sizeof buffer);
}

}  // namespace cli
