#pragma once

// Points a project variable at a field of another vault item, so the value is read from that
// item whenever the stage is used (a rotated password needs no second edit). A dialog with the
// vault's items, narrowed by typing, then the chosen item's fields.
//
//   auto ref = co_await pickProjectReference(context, ref, stage);  // none: cancelled

#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/project.h"
#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"

namespace tessaro::ui {

class AppLocalizations;

struct ReferableField {
    QString name;   // what the core resolves: "password", "username", a kind's key
    QString label;  // what the user reads
    bool operator==(const ReferableField&) const = default;
};
// The fields of `item` a variable can be read from, in the item's own order.
QList<ReferableField> referableFields(const AppLocalizations& l10n, const VaultItem& item);
// "GitHub · Password", for a slot that holds a reference.
QString referenceText(const AppLocalizations& l10n, const QList<VaultItem>& items,
                      const VariableValue& reference);
// The live items a reference may point at whose title contains `query` (case-insensitive),
// projects left out, at most `limit`.
QList<VaultItem> referableItems(const QList<VaultItem>& items, const QString& query,
                                int limit = 50);

QCoro::Task<std::optional<VariableValue>> pickProjectReference(QWidget* context,
                                                               state::ProviderContainer& ref,
                                                               std::optional<QString> stage);

}  // namespace tessaro::ui
