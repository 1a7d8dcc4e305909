#pragma once

#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

// One request from Safari to the native side: the items it brings and the
// way back. The message of the web extension travels in an item's user info
// under kMessageKey, and the answer goes back the same way.
namespace safari {

inline constexpr std::string_view kMessageKey = "message";

struct ExtensionItem {
    std::optional<nlohmann::json> user_info;  // an object when present
    bool operator==(const ExtensionItem&) const = default;
};

// An input item of some other kind, which carries no message.
struct OtherInputItem {};

using InputItem = std::variant<ExtensionItem, OtherInputItem>;

class ExtensionContext {
public:
    using Completion = std::function<void(std::vector<ExtensionItem>)>;

    ExtensionContext(std::vector<InputItem> input_items, Completion completion)
        : _input_items(std::move(input_items)), _completion(std::move(completion)) {}

    const std::vector<InputItem>& input_items() const { return _input_items; }

    // Hands the answer back; only the first call counts.
    void complete_request(std::vector<ExtensionItem> items) {
        Completion completion;
        {
            std::lock_guard lock(_mutex);
            completion = std::exchange(_completion, nullptr);
        }
        if (completion)
            completion(std::move(items));
    }

private:
    std::vector<InputItem> _input_items;
    std::mutex _mutex;
    Completion _completion;
};

}  // namespace safari
