#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cli/context.h"

namespace cli::native_host {

inline constexpr size_t max_frame = 1048576;

// The body of an error frame: {"ok":false,"error":…,"kind":…[,"req_id":…]}.
std::string error_reply(const std::string& kind, const std::string& error,
                        const std::optional<nlohmann::json>& req_id = std::nullopt);

// The request for the application built from one browser message: our own
// `id` ("ext-" + the compact req_id, or "anon") and token, then every member
// of the message except req_id, id and token (a browser cannot pose as
// another client or bring its own token). Members in name order.
nlohmann::json build_request(const nlohmann::json& message,
                             const std::optional<std::string>& token);

// The reply frame's body: the application's reply in name order with req_id
// put back, or the bytes unchanged when they are not JSON.
std::string reply_body(const std::string& raw, const std::optional<nlohmann::json>& req_id);

// The frame loop on `in_fd` / `out_fd` until end of input.
uint8_t run(Context& ctx, int in_fd, int out_fd);

}  // namespace cli::native_host
