#pragma once

// The reminders of a list reply, without the rest of each row: after every unlock the list of
// every vault is read only for the few items that carry a reminder, and decoding whole
// summaries of a large vault for that held the window's first paint of the list back.
//
//   auto call = bridge.callHandler().call<ItemReminderRows>(fn::vault::listItemsAll,
//                                                           ItemFilter{});
//
// The reply is read with the summary's own layout (the same record template), every text
// checked as strictly as a whole decode checks it, but kept only where a row has a reminder.

#include <QList>
#include <QString>
#include <cstdint>
#include <optional>

#include "apps/tessaro/bridge_generated/wire_types.h"

namespace bridge {

struct ItemReminderRow {
    QString id;
    std::optional<QString> vaultId;
    int64_t reminderDueAt = 0;  // ms
    std::optional<uint32_t> reminderLeadDays;
    std::optional<int64_t> deletedAt;  // ms; set while the item is in the trash
    bool operator==(const ItemReminderRow&) const = default;
};

// The rows of a QList<ItemSummary> reply that carry a reminder, in the reply's order.
struct ItemReminderRows {
    QList<ItemReminderRow> rows;
    bool operator==(const ItemReminderRows&) const = default;
};

}  // namespace bridge

namespace wire {

template <>
struct Codec<bridge::ItemReminderRows> {
    static bridge::ItemReminderRows read(Reader& r);
};

}  // namespace wire
