#pragma once

#include <QString>

#include <optional>

#include <qcoro/qcorotask.h>

#include "design_system/icons/velto_icons.h"
#include "design_system/tokens/velto_tones.h"

class QWidget;
class VeltoOverlay;

struct ConfirmDialogOptions {
    std::optional<QString> cancelLabel;  // default: "Cancel" / "取消" by the window's language
    bool dangerConfirm = false;
    VeltoIcons icon = VeltoIcons::alert;
    bool secondaryDanger = false;
    std::optional<QString> secondaryLabel;
    HintToneSeed tone = HintToneSeed::warning;
};

// The one way to ask the user to confirm an action. The message may hold several paragraphs
// separated by an empty line. Completes with true (confirmed), false (the secondary choice) or no
// value (cancelled, tapped outside, Esc, or closed because the vault locked).
struct ConfirmDialog {
    static QCoro::Task<std::optional<bool>> show(QWidget* context, QString confirmLabel,
                                                 QString message, QString title,
                                                 ConfirmDialogOptions options = {});
    // Builds and opens the dialog without awaiting it (show() uses this; tests drive it).
    static VeltoOverlay* open(QWidget* context, const QString& confirmLabel, const QString& message,
                              const QString& title, const ConfirmDialogOptions& options);
};
