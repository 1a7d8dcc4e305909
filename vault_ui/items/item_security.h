#pragma once

// One verdict on an item's security facts for its detail view: a tone, an icon, a title and the
// findings joined by " · ". No verdict when there is nothing to say.

#include <QString>
#include <optional>

#include "app_core/models/vault_item.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/tokens/velto_tones.h"

namespace tessaro::ui {

class AppLocalizations;

struct SecurityAssessment {
    HintTone tone = HintTone::neutral;
    VeltoIcons icon = VeltoIcons::shield;
    QString title;
    QString body;
    bool operator==(const SecurityAssessment&) const = default;
};

std::optional<SecurityAssessment> assessItemSecurity(const AppLocalizations& l10n,
                                                     const VaultItem& item);

}  // namespace tessaro::ui
