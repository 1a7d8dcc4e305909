#pragma once

// The quick access panel's own state: what the host said when it showed the panel, the page
// host of the frontmost browser, and the two host callbacks the panel's start-up binds.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/foreground_app.h"
#include "app_core/state/state.h"

namespace tessaro {

// The AI or command-line request that woke the panel; both texts are never empty.
struct QaWakeRequest {
    QString wakeClient;
    QString wakeRequest;
    bool operator==(const QaWakeRequest&) const = default;
};

using QaSetPinned = std::function<void(bool pinned)>;
using QaOpenMainApp = std::function<QCoro::Task<void>(std::optional<QString> editItemId)>;

extern const state::StateProvider<std::optional<ForegroundApp>> qaFrontmostAppProvider;
extern const state::StateProvider<std::optional<QString>> qaFillOriginProvider;
extern const state::StateProvider<std::optional<QString>> qaBrowserOriginProvider;
extern const state::StateProvider<std::optional<QaWakeRequest>> qaWakeRequestProvider;
// Null: not bound (the panel then has no pin button, and "edit" selects the item here).
extern const state::Provider<std::shared_ptr<QaSetPinned>> qaSetPinnedProvider;
extern const state::Provider<std::shared_ptr<QaOpenMainApp>> qaOpenMainAppProvider;

}  // namespace tessaro
