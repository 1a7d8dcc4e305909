#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace cli {

// The failure of a command: printed as "tessaro: " + message on standard
// error, and the process exits with `exit_code`. Handlers throw it; the
// dispatcher turns it into its outcome.
class CliError : public std::exception {
public:
    explicit CliError(std::string message, uint8_t exit_code = 1)
        : message(std::move(message)), exit_code(exit_code) {}
    const char* what() const noexcept override { return message.c_str(); }

    std::string message;
    uint8_t exit_code;
};

}  // namespace cli
