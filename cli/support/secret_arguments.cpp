#include "cli/support/secret_arguments.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace cli::support {
namespace {

void overwrite(char* text) {
    std::memset(text, 'x', std::strlen(text));
}

// The options of `create` that take a value as the next argument.
bool takes_value(std::string_view arg) {
    return arg == "--username" || arg == "--password" || arg == "--url" || arg == "--notes";
}

}  // namespace

void scrub_secret_arguments(int argc, char** argv) {
    // The command is the first word that is not an option (the only global
    // option, --json, takes no value).
    int i = 1;
    while (i < argc && argv[i][0] == '-' && std::string_view(argv[i]) != "--")
        ++i;
    if (i >= argc)
        return;
    const std::string_view command = argv[i];
    if (command == "create") {
        for (int k = i + 1; k < argc; ++k) {
            const std::string_view arg = argv[k];
            if (arg == "--")
                break;
            if (arg.starts_with("--password=")) {
                overwrite(argv[k] + std::strlen("--password="));
            } else if (takes_value(arg) && k + 1 < argc) {
                if (arg == "--password")
                    overwrite(argv[k + 1]);
                ++k;
            }
        }
    } else if (command == "edit") {
        // SELECTOR FIELD VALUE: the value of the password field.
        std::vector<char*> positionals;
        bool only_positionals = false;
        for (int k = i + 1; k < argc; ++k) {
            const std::string_view arg = argv[k];
            if (!only_positionals && arg == "--") {
                only_positionals = true;
            } else if (only_positionals || arg.empty() || arg[0] != '-') {
                positionals.push_back(argv[k]);
            }
        }
        if (positionals.size() >= 3 && std::string_view(positionals[1]) == "password")
            overwrite(positionals[2]);
    }
}

}  // namespace cli::support
