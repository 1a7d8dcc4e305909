/*
 * Keeps a pointer to the state container as a dynamic property of a root widget and finds it again
 * by walking up the parents.
 */
#include "vault_ui/shell/provider_scope.h"

#include <stdexcept>

namespace tessaro {
namespace {

constexpr const char* kProperty = "tessaro.providerContainer";

}  // namespace

void ProviderScope::install(QWidget* root, state::ProviderContainer& container) {
    // Only the address is stored, which gives no ownership; a second install on the same root
    // replaces the first.
    root->setProperty(kProperty, QVariant::fromValue(static_cast<void*>(&container)));
}

state::ProviderContainer* ProviderScope::find(const QWidget* widget) {
    // parentWidget() also leads from a dialog to its parent in another window.
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        const QVariant v = w->property(kProperty);
        if (v.isValid())
            return static_cast<state::ProviderContainer*>(v.value<void*>());
    }
    return nullptr;
}

state::ProviderContainer& ProviderScope::of(const QWidget* widget) {
    if (auto* c = find(widget))
        return *c;
    throw std::logic_error("a widget outside every UI instance asked for its state container");
}

}  // namespace tessaro
