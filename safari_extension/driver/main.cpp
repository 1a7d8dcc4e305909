// tessaro-safari-extension: runs the Safari handler on one message without
// Safari. Reads one JSON value (the message) from standard input, hands it to
// the handler as Safari would, and prints the answer as one line of JSON.
//
//   tessaro-safari-extension [--container DIR]
//
// --container replaces the application group's container (where the handler
// finds ipc/native.sock); by default it lies below the user's home directory.
#include <iostream>
#include <iterator>
#include <string>

#include "safari_extension/main_queue.h"
#include "safari_extension/safari_web_extension_handler.h"
#include "socket_protocol/json_reader.h"

int main(int argc, char** argv) {
    std::optional<std::filesystem::path> container;
    bool custom_container = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--container" && i + 1 < argc) {
            container = argv[++i];
            custom_container = true;
        } else {
            std::cerr << "usage: tessaro-safari-extension [--container DIR] < message.json\n";
            return 2;
        }
    }

    const std::string input{std::istreambuf_iterator<char>(std::cin),
                            std::istreambuf_iterator<char>()};
    nlohmann::json message;
    try {
        ipc::json::Reader reader(input);
        message = reader.parse_value();
        reader.end_of_input();
    } catch (const ipc::json::ReadError& e) {
        std::cerr << "tessaro-safari-extension: standard input is not one JSON value: " << e.text()
                  << "\n";
        return 2;
    }

    safari::MainQueue main_queue;
    safari::SafariWebExtensionHandler::Setup setup;
    setup.main = [&](safari::SafariWebExtensionHandler::Work work) {
        main_queue.post(std::move(work));
    };
    if (custom_container)
        setup.container = [&] { return container; };
    const auto handler = safari::SafariWebExtensionHandler::create(std::move(setup));

    std::optional<std::vector<safari::ExtensionItem>> answer;
    nlohmann::json user_info = {{std::string(safari::kMessageKey), message}};
    const auto context = std::make_shared<safari::ExtensionContext>(
        std::vector<safari::InputItem>{safari::ExtensionItem{std::move(user_info)}},
        [&](std::vector<safari::ExtensionItem> items) { answer = std::move(items); });
    handler->begin_request(context);
    // Every way through the handler ends within its socket time-outs.
    if (!main_queue.run_until([&] { return answer.has_value(); }, std::chrono::minutes(1))) {
        std::cerr << "tessaro-safari-extension: no answer from the handler\n";
        return 1;
    }
    for (const auto& item : *answer) {
        if (item.user_info)
            std::cout << item.user_info->at(std::string(safari::kMessageKey)).dump() << "\n";
    }
    return 0;
}
