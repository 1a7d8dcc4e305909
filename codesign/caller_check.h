#pragma once

#include <string>

namespace codesign {

// The outcome of the parent-browser check.
struct CallerCheck {
    enum class Kind { Verified, Rejected, Skipped };

    Kind kind = Kind::Rejected;
    std::string text;  // Rejected: the reason; Skipped: "caller verification off"

    static CallerCheck verified() { return {Kind::Verified, {}}; }
    static CallerCheck rejected(std::string reason) { return {Kind::Rejected, std::move(reason)}; }
    static CallerCheck skipped() { return {Kind::Skipped, "caller verification off"}; }

    bool operator==(const CallerCheck&) const = default;
};

}  // namespace codesign
