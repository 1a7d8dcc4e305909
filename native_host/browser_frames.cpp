#include "native_host/browser_frames.h"

#include "socket_protocol/json_reader.h"
#include "socket_protocol/json_text.h"

namespace native_host {

std::optional<std::string> string_id(std::string_view body) {
    try {
        ipc::json::Reader reader(body);
        const nlohmann::json value = reader.parse_value();
        reader.end_of_input();
        if (!value.is_object())
            return std::nullopt;
        const auto id = value.find("id");
        if (id == value.end() || !id->is_string())
            return std::nullopt;
        return id->get<std::string>();
    } catch (const ipc::json::ReadError&) {
        return std::nullopt;
    }
}

std::string unavailable_reply(std::string_view body, std::string_view code) {
    std::string out = "{\"id\":";
    if (const auto id = string_id(body)) {
        ipc::append_json_string(out, *id);
    } else {
        out += "null";
    }
    out += ",\"ok\":false,\"error\":";
    ipc::append_json_string(out, code);
    out += '}';
    return out;
}

std::optional<std::string> forbidden_member(std::string_view body) {
    try {
        ipc::json::Reader reader(body);
        if (reader.skip_whitespace() != '{')
            return std::nullopt;
        reader.eat();
        bool first = true;
        std::string key;
        // Only the top level matters: that is where the application reads
        // the token and the client tag. Every member is looked at, so a
        // duplicate cannot hide behind an earlier harmless one.
        while (reader.next_key(first, key)) {
            reader.parse_colon();
            if (key == "token")
                return "token";
            if (key == "id") {
                const nlohmann::json id = reader.parse_value();
                if (id == "cli" || id == "mcp")
                    return "id";
                continue;
            }
            reader.skip_value();
        }
    } catch (const ipc::json::ReadError&) {
        // Not JSON from here on: the application refuses what it cannot read.
    }
    return std::nullopt;
}

std::string forbidden_code(std::string_view member) {
    return "forbidden_member:" + std::string(member);
}

}  // namespace native_host
