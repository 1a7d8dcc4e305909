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

// `text` with every occurrence of every secret replaced by "****", longest
// secrets first (equal lengths keep their order), left to right without overlap.
std::string mask_secrets(std::string_view text, const std::vector<std::string>& secrets);

// Copies `pipe_fd` to `destination_fd` line by line until end of stream:
// reads of at most 8 KiB, each line decoded as UTF-8 (invalid sequences become
// U+FFFD), masked and written whole. Write failures are ignored so the child
// is never held up. Closes the pipe when done.
void pump_child_output(base::UniqueFd pipe, MaskingList secrets, int destination_fd);

}  // namespace cli
