/*
 * Decodes each summary as views into the reply and builds owning strings only for rows that have a
 * reminder time.
 */
#include "apps/tessaro/bridge_generated/reminder_rows.h"

#include <string_view>

#include "apps/tessaro/bridge_generated/codec.h"
#include "apps/tessaro/bridge_generated/text_views.h"

namespace wire {

bridge::ItemReminderRows Codec<bridge::ItemReminderRows>::read(Reader& r) {
    bridge::ItemReminderRows out;
    const size_t n = r.count();
    for (size_t i = 0; i < n; ++i) {
        const auto row = get<schema::ItemSummary<bridge::ViewSide>>(r);
        // The row is fully read by now, so skipping it leaves the reader at the next row.
        if (!row.reminderDueAt)
            continue;
        out.rows.push_back({.id = bridge::textOf(row.id),
                            .vaultId = bridge::textOf(row.vaultId),
                            .reminderDueAt = *row.reminderDueAt,
                            .reminderLeadDays = row.reminderLeadDays,
                            .deletedAt = row.deletedAt});
    }
    return out;
}

}  // namespace wire
