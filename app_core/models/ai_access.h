#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace tessaro {

// What AI clients may do with an item, in this order. Stored as the two item flags.
enum class AiAccess { none, use, read };

// aiReadable false means none, whatever aiUseOnly says.
inline AiAccess aiAccessOf(bool aiReadable, bool aiUseOnly) {
    if (!aiReadable)
        return AiAccess::none;
    return aiUseOnly ? AiAccess::use : AiAccess::read;
}
inline bool aiReadableFor(AiAccess a) {
    return a != AiAccess::none;
}
inline bool aiUseOnlyFor(AiAccess a) {
    return a == AiAccess::use;
}

// One read by an AI or command-line client, as the core logged it.
struct AiAccessEntry {
    QDateTime at;
    QString itemId;
    QString itemTitle;
    QString action;  // as the core names it, for example "project_get"
    std::optional<QString> client;
    std::optional<QString> detail;
    std::optional<QString> field;  // the field read ("password"); none: the whole item

    bool operator==(const AiAccessEntry&) const = default;
};

}  // namespace tessaro
