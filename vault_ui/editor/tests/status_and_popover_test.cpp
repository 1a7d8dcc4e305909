// The reminder status texts and colours, and where the generator card opens.

#include <gtest/gtest.h>

#include "vault_ui/editor/generator_popover.h"
#include "vault_ui/editor/reminder_status.h"
#include "vault_ui/l10n/app_localizations.h"

using namespace tessaro;
using namespace tessaro::ui;

TEST(ReminderStatus, TextsAndColours) {
    const auto en = lookupAppLocalizations(AppLocale::en);
    const auto zh = lookupAppLocalizations(AppLocale::zh);
    const VeltoColorScheme& c = VeltoColorScheme::light();
    // Late in the evening on purpose: days are counted by calendar date, not by elapsed hours.
    // Midnight on 11 March is only half an hour away but reads "Due in 1 days", and midnight on 10
    // March is 23.5 hours past but still reads "Due today".
    const QDateTime now(QDate(2026, 3, 10), QTime(23, 30));
    struct Case {
        int dueInDays;
        QString en, zh;
        bool danger;
    };
    for (const Case& k : {Case{1, "Due in 1 days", "1 天后到期", false},
                          Case{-1, "1 days overdue", "已逾期 1 天", true},
                          Case{0, "Due today", "今天到期", false}}) {
        VaultItem item;
        item.reminderDueAt = QDateTime(now.date().addDays(k.dueInDays), QTime(0, 0));
        // A lead of 30 days puts each of the three due dates inside the reminder window.
        item.reminderLeadDays = 30;
        const auto s = reminderStatus(*en, c, item, now);
        ASSERT_TRUE(s.has_value()) << k.dueInDays;
        EXPECT_EQ(s->text, k.en);
        EXPECT_EQ(s->color, k.danger ? c.danger : c.warning);
        EXPECT_EQ(reminderStatus(*zh, c, item, now)->text, k.zh);
    }
    VaultItem expiring;
    expiring.reminderDueAt = QDateTime(now.date().addDays(90), QTime(0, 0));
    expiring.flags.expiring = true;
    EXPECT_EQ(reminderStatus(*en, c, expiring, now)->text, "Expiring soon");
    // Ignoring the item hides the status although its expiring flag is still set. A deleted item,
    // below, likewise shows none although it is expired.
    expiring.watchtowerIgnored = true;
    EXPECT_FALSE(reminderStatus(*en, c, expiring, now).has_value());
    VaultItem expired;
    expired.flags.expired = true;
    expired.deletedAt = now;
    EXPECT_FALSE(reminderStatus(*en, c, expired, now).has_value());
}

// The expected points imply a card 340 wide and 440 high with a gap of 8. In the first case x is
// 500 + 28 - 340 = 188 and y is 100 + 28 + 8 = 136. In the second, 678 would overrun the window,
// so x becomes 1000 - 340 - 8 = 652. In the last, 636 + 440 exceeds 800, so the card goes above,
// at 600 - 8 - 440 = 152.
TEST(GeneratorPopover, CardPlacement) {
    const QSize window(1000, 800);
    struct Case {
        QRect button;
        QPoint expected;
    };
    for (const Case& k :
         {Case{QRect(500, 100, 28, 28), QPoint(188, 136)},     // below, right edges aligned
          Case{QRect(990, 100, 28, 28), QPoint(652, 136)},     // kept 8 from the right
          Case{QRect(10, 100, 28, 28), QPoint(8, 136)},        // 8 from the left
          Case{QRect(500, 600, 28, 28), QPoint(188, 152)}}) {  // above
        EXPECT_EQ(generatorCardPosition(k.button, window), k.expected)
            << k.button.x() << "," << k.button.y();
    }
    EXPECT_EQ(generatorCardPosition(QRect(100, 100, 28, 28), QSize(400, 300)).y(),
              8);  // never above 8
}
