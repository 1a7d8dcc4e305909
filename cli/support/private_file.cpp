/*
 * Writes secrets through the atomic private writer and turns its error text into a CliError that
 * names the failed step and path.
 */
#include "cli/support/private_file.h"

#include "cli/cli_error.h"
#include "cli/support/system.h"
#include "cli/support/text.h"

namespace cli {

void write_private_file(const std::string& path, std::string_view bytes) {
    std::string step;
    const std::string error = sys::write_private_file_atomically(path, bytes, &step);
    if (!error.empty()) {
        throw CliError(step + " out " + text::decode_lossy(path) + ": " + error, 1);
    }
}

}  // namespace cli
