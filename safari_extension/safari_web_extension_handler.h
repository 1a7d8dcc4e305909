#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "safari_extension/extension_context.h"
#include "safari_extension/logger.h"

// The native side of the Safari web extension: every message becomes one
// request on the application socket, over a connection of its own, and the
// application's reply object goes back unchanged. Whatever goes wrong is
// answered with an error dictionary {"ok":false,"error":<code>[,"detail":…]},
// so every message gets an answer.
namespace safari {

inline constexpr std::string_view kAppGroup = "T7W2NQ5RJL.tessaro";
inline constexpr std::string_view kLogSubsystem = "local.tessaro.SafariExtension";
inline constexpr std::string_view kLogCategory = "handler";
inline constexpr std::chrono::seconds kSocketTimeout{3};
// sun_path where the desktop application was built; the socket path and its
// terminating zero must fit.
inline constexpr std::size_t kSunPathSize = 104;

class SafariWebExtensionHandler : public std::enable_shared_from_this<SafariWebExtensionHandler> {
public:
    using Work = std::function<void()>;
    using Queue = std::function<void(Work)>;
    using ContainerLocator = std::function<std::optional<std::filesystem::path>()>;
    using ForwardCompletion = std::function<void(std::optional<nlohmann::json>)>;

    struct Setup {
        Queue main;                             // where answers are delivered; required
        Queue background = detached_threads();  // where exchanges run
        ContainerLocator container = app_group_container;
        std::shared_ptr<Logger> log;  // none: the system log
    };

    static std::shared_ptr<SafariWebExtensionHandler> create(Setup setup);

    // Takes one request from Safari and returns at once; the answer arrives
    // through the context. A request without a message is completed with no items.
    void begin_request(const std::shared_ptr<ExtensionContext>& context);

    // Calls `completion` exactly once: on this thread when there is no
    // container, else on the main queue after the exchange ran in the background.
    void forward_to_vault(nlohmann::json message, ForwardCompletion completion);

    // The whole exchange, blocking: the reply object or an error dictionary.
    nlohmann::json do_forward(const std::filesystem::path& socket_path,
                              const nlohmann::json& payload) const;

    // The container of the application group + "ipc/native.sock"; none
    // without a container.
    std::optional<std::filesystem::path> socket_path() const;

    // The request for a message: a generated `id`, then every member of an
    // object message over it (so a message's own `id` wins).
    static nlohmann::json build_request(const nlohmann::json& message,
                                        const std::string& generated_id = generated_request_id());
    // "safari-" and 8 upper-case hexadecimal digits, fresh each time.
    static std::string generated_request_id();
    static nlohmann::json error_dictionary(std::string_view code);
    // The item that answers Safari: the reply, or "no_response" without one.
    static ExtensionItem reply_item(std::optional<nlohmann::json> reply);

    // The application group's container below the user's home directory as
    // the user database gives it (the environment is never consulted).
    static std::optional<std::filesystem::path> app_group_container();
    // Each work item on a detached thread of its own.
    static Queue detached_threads();

private:
    explicit SafariWebExtensionHandler(Setup setup);

    Setup _setup;
};

}  // namespace safari
