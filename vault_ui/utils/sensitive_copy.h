#pragma once

// The one way a secret reaches the clipboard from a screen.
//
//   copySensitiveWithToast(context, ref, label, value, itemId)
//       copies `value` as concealed clipboard content that clears itself after the user's
//       clearing time (one day when none is chosen), records a use of the item when `itemId`
//       is given, and, while `context` is still shown, confirms with a toast: "Copied <label>
//       · clears in <n>s" with "Clear now", or "Copied <label>". `label` is the localised name
//       of what was copied. Failures of the clipboard reach the caller.

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

namespace tessaro::state {
class ProviderContainer;
}

namespace tessaro::ui {

// `ref` is the container of the context's UI instance; it outlives every call.
QCoro::Task<void> copySensitiveWithToast(QWidget* context, state::ProviderContainer& ref,
                                         QString label, QString value,
                                         std::optional<QString> itemId = std::nullopt);

}  // namespace tessaro::ui
