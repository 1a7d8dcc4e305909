#pragma once

// One optional field of a copyWith: keep it (the default, and what an absent std::optional
// means), set it, or clear it with kClear (the editor removes fields the user emptied).
//
//     item.copyWith({.username = "bob", .notes = kClear});

#include <concepts>
#include <optional>
#include <utility>

namespace tessaro {

struct ClearTag {
    explicit constexpr ClearTag() = default;
};
inline constexpr ClearTag kClear{};

template <class T>
class Update {
public:
    Update() = default;
    Update(ClearTag) : _action(Action::clear) {}  // NOLINT(google-explicit-constructor)
    Update(std::optional<T> v)                    // NOLINT(google-explicit-constructor)
        : _action(v ? Action::set : Action::keep), _value(std::move(v)) {}
    template <class U>
    requires(std::constructible_from<T, U> && !std::same_as<std::remove_cvref_t<U>, ClearTag> &&
             !std::same_as<std::remove_cvref_t<U>, std::optional<T>> &&
             !std::same_as<std::remove_cvref_t<U>, Update>)
        // The requires clause keeps Update itself out.
        // NOLINTNEXTLINE(bugprone-forwarding-reference-overload)
        Update(U&& v)  // NOLINT(google-explicit-constructor)
        : _action(Action::set), _value(T(std::forward<U>(v))) {}

    bool keeps() const { return _action == Action::keep; }

    void applyTo(std::optional<T>& field) const {
        if (_action == Action::set)
            field = _value;
        if (_action == Action::clear)
            field.reset();
    }

private:
    enum class Action { keep, set, clear };
    Action _action = Action::keep;
    std::optional<T> _value;
};

}  // namespace tessaro
