#pragma once

// One request of the socket's clients run against the item layer (the socket server's live
// requests, the AI inbox at unlock, and the reads a phone approves), and the error text of
// its refusals.

#include <exception>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "socket_protocol/native_request.h"
#include "vault_core/vault_access/vault_access.h"

namespace core::vault_access {

// The result of one request: the reply record as JSON, or the error text.
// A long list comes as its compact text instead (`text`), written without a
// JSON tree of every row.
struct Outcome {
    std::optional<nlohmann::ordered_json> data;
    std::string error;
    std::optional<std::string> text;

    static Outcome ok(nlohmann::ordered_json data) { return {std::move(data), {}, {}}; }
    static Outcome okText(std::string text) { return {std::nullopt, {}, std::move(text)}; }
    static Outcome fail(std::string error) { return {std::nullopt, std::move(error), {}}; }
    bool succeeded() const { return data.has_value() || text.has_value(); }
};

// Runs one request kind that needs items against the item layer, turning its
// refusals into error texts.
Outcome callVault(VaultAccess& access, const Caller& caller, const ipc::NativeRequestKind& kind);

// The answer for a failed call into the item layer: a RequestRefused gives its
// code, a CoreError its socket form ("vault_locked", "not_found", the message
// of invalid input, otherwise "internal error: ..."), anything else
// "internal error: " and its text.
std::string errorTextOf(const std::exception& e);

}  // namespace core::vault_access
