#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/unique_fd.h"

namespace cli {

// The secrets to hide in a child's output. Shared by the two pumps; the last
// one to let go wipes every text before it is released.
using MaskingList = std::shared_ptr<const std::vector<std::string>>;

MaskingList make_masking_list(std::vector<std::string> secrets);

// `text` with every occurrence of every secret replaced by "****": from left
// to right, at each place the longest secret that starts there, without
// overlap. Secrets are byte sequences; every other byte passes unchanged.
std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets);

// The same over a stream that arrives in pieces: what can no longer be the
// start of a secret is given out at once, and at most the longest secret's
// length (less one byte) is held back for the next piece.
class SecretMasker {
public:
    explicit SecretMasker(const std::vector<std::string>& secrets);
    ~SecretMasker();
    SecretMasker(const SecretMasker&) = delete;
    SecretMasker& operator=(const SecretMasker&) = delete;

    // Appends to `out` what may be written after `piece`; with `last`, the rest.
    void feed(std::string_view piece, bool last, std::string& out);
    std::size_t held() const { return _held.size(); }

private:
    const std::vector<std::string>& _secrets;
    bool _starts[256] = {};  // first bytes of the secrets
    std::string _held;
};

// Copies `pipe_fd` to `destination_fd` until end of stream, masked as it
// comes (reads of at most 8 KiB). Write failures are ignored so the child is
// never held up. Closes the pipe when done.
void pump_child_output(base::UniqueFd pipe, MaskingList secrets, int destination_fd);

}  // namespace cli
