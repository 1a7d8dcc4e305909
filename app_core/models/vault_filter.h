#pragma once

// Which items a list shows: the sidebar sections, every search box and VaultService::list use
// this one filter. The query also matches the pinyin of Chinese titles and the ids a deep search
// of hidden fields returned.

#include <QSet>
#include <QString>
#include <functional>
#include <optional>

#include "app_core/models/vault_item.h"

namespace tessaro {

// What a query's text is looked for in: title, subtitle, user name, primary URL and tags,
// joined by one space (as stored, not lower-cased).
QString searchJoinOf(const VaultItem& item);

struct VaultFilter {
    bool favoritesOnly = false;
    bool trash = false;     // the trash instead of the live items
    bool archived = false;  // the archive instead of the other live items
    bool passkeysOnly = false;
    bool hasTotp = false;  // only items with a non-empty TOTP secret (or totpStored)
    std::optional<ItemKind> kind;
    QString query;
    QSet<QString> deepMatchIds;  // ids that match the query in fields the text match cannot see

    bool matches(const VaultItem& item) const;
    // The match rule bound to this filter, with the query prepared once: for filtering a list.
    std::function<bool(const VaultItem&)> matcher() const;
    // The same filter with the answer of a deep search.
    VaultFilter copyWith(QSet<QString> newDeepMatchIds) const;

    bool operator==(const VaultFilter&) const = default;
};

}  // namespace tessaro
