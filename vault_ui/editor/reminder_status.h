#pragma once

// How a due reminder shows outside the editor: the status text and its colour for list rows,
// detail views and the watchtower's reminders card.

#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>

#include "app_core/models/vault_item.h"
#include "design_system/tokens/velto_color_scheme.h"

namespace tessaro::ui {

class AppLocalizations;

struct ReminderStatus {
    QColor color;
    QString text;
    bool operator==(const ReminderStatus&) const = default;
};

// `isExpired`/`isExpiring` are the watchtower's facts for the item.
std::optional<ReminderStatus> reminderStatus(const AppLocalizations& l10n,
                                             const VeltoColorScheme& colors, const VaultItem& item,
                                             const QDateTime& now);

}  // namespace tessaro::ui
