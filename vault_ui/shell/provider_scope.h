#pragma once

// Which UI instance a widget belongs to: the root widget of each instance carries that
// instance's state container, and every widget below it (overlays included) finds it there.
//
//     ProviderScope::install(window, container);
//     auto& c = ProviderScope::of(this);          // any widget inside `window`
//     c.listen(isUnlockedProvider, this, [this](bool unlocked) { ... });

#include <QWidget>

#include "app_core/state/state.h"

namespace tessaro {

class ProviderScope {
public:
    // `container` must outlive `root`.
    static void install(QWidget* root, state::ProviderContainer& container);
    // The container of the nearest ancestor (or `widget` itself) that has one; null when none.
    static state::ProviderContainer* find(const QWidget* widget);
    // As find(), but a widget outside every scope is a programming error (std::logic_error).
    static state::ProviderContainer& of(const QWidget* widget);
};

}  // namespace tessaro
