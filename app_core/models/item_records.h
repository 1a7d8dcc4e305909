#pragma once

// Small records that hang off an item: its security facts, attachments and earlier versions.

#include <QDateTime>
#include <QString>
#include <optional>

namespace tessaro {

// Results of the last security scan; all false for a new item.
struct SecurityFlags {
    bool reused = false;  // another item uses the same password
    bool weak = false;
    bool pwned = false;  // the password occurs in a known breach
    bool expiring = false;
    bool expired = false;
    // The item's site offers two-factor codes but it has no one-time-password secret. Known only
    // to the core-backed vault service (the list rows carry no secrets); never sent to the core.
    bool missingTotp = false;

    bool operator==(const SecurityFlags&) const = default;
};

struct AttachmentMeta {
    QString id;
    QString fileName;
    QString mimeType;
    qint64 size = 0;  // bytes

    bool operator==(const AttachmentMeta&) const = default;
};

// One earlier version of an item. `alt` names a change that was kept beside the main line at a
// sync; it is handed back unchanged to the history and restore calls.
struct ItemHistoryEntry {
    int version = 0;
    QDateTime changedAt;
    std::optional<QString> alt;

    bool operator==(const ItemHistoryEntry&) const = default;
};

// History order: by version, an alternative after the main-line entry of the same version.
inline bool historyOrderLess(const ItemHistoryEntry& a, const ItemHistoryEntry& b) {
    if (a.version != b.version)
        return a.version < b.version;
    return !a.alt.has_value() && b.alt.has_value();
}

}  // namespace tessaro
