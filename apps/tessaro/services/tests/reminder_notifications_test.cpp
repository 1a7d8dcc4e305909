// Reminder fire days and the notifications posted through the host.
#include "apps/tessaro/services/reminder_notifications.h"

#include "apps/tessaro/services/tests/service_fixture.h"

using namespace tessaro;

namespace {

// The id joins the due time in milliseconds with the lead, or -1 when there is none, so two items
// with the same due time and lead get the same id. Without a lead the item leaves the choice of
// fire day to the default of the code under test. A trashed item has its deletion time set to the
// due time.
VaultItem reminderAt(const QDateTime& due, std::optional<int> lead = std::nullopt,
                     bool trashed = false) {
    VaultItem item;
    item.id = QString::number(due.toMSecsSinceEpoch()) + QString::number(lead.value_or(-1));
    item.reminderDueAt = due;
    item.reminderLeadDays = lead;
    if (trashed)
        item.deletedAt = due;
    return item;
}

// Counts calendar days from the date of now and ignores its time of day: at(0, 9, tenOClock) is
// 09:00 on 10 March, one hour before now.
QDateTime at(int daysFromToday, int hour, const QDateTime& now) {
    return QDateTime(now.date().addDays(daysFromToday), QTime(hour, 0), Qt::LocalTime);
}

TEST(ReminderFireDays, TheFireDayRules) {
    const QDateTime tenOClock(QDate(2025, 3, 10), QTime(10, 0), Qt::LocalTime);
    const QDateTime eightOClock(QDate(2025, 3, 10), QTime(8, 0), Qt::LocalTime);
    struct Case {
        const char* what;
        QDateTime now;
        QList<VaultItem> items;
        QMap<QDateTime, int> expected;
    };
    // The fire time is 09:00 on the due date minus the lead, so 40 - 30 and 41 - 31 both give day
    // 10 and the due hour plays no part. The items without a lead need a default lead of at least
    // ten days, or their start would not have passed yet. For the item due today at 18:00 the
    // 09:00 slot is gone and the next one comes after the due time, so nothing is left to fire.
    const std::vector<Case> cases{
        {"due in 40 days, lead 30: ten days from now",
         tenOClock,
         {reminderAt(at(40, 12, tenOClock), 30)},
         {{at(10, 9, tenOClock), 1}}},
        {"start passed, before 09:00: today",
         eightOClock,
         {reminderAt(at(10, 12, eightOClock))},
         {{at(0, 9, eightOClock), 1}}},
        {"start passed, after 09:00: tomorrow",
         tenOClock,
         {reminderAt(at(10, 12, tenOClock))},
         {{at(1, 9, tenOClock), 1}}},
        {"due today 18:00, lead 0, at 10:00: none",
         tenOClock,
         {reminderAt(at(0, 18, tenOClock), 0)},
         {}},
        {"overdue and trashed: none",
         tenOClock,
         {reminderAt(at(-1, 12, tenOClock)), reminderAt(at(40, 12, tenOClock), 30, true)},
         {}},
        {"three on one day",
         tenOClock,
         {reminderAt(at(40, 12, tenOClock), 30), reminderAt(at(40, 18, tenOClock), 30),
          reminderAt(at(41, 1, tenOClock), 31)},
         {{at(10, 9, tenOClock), 3}}},
    };
    for (const auto& c : cases) {
        // The cases share one expectation, so the trace is what tells which of them failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(groupRemindersByFireDay(c.items, c.now), c.expected);
    }
}

class ReminderSyncTest : public PlatformServiceTest {
protected:
    // ReminderNotifications is used through static calls, so what one test sets could reach the
    // next. It is therefore reset before the host, title and formatter are set, and again in
    // TearDown. Permission is left unanswered here because each sync test chooses it.
    void SetUp() override {
        PlatformServiceTest::SetUp();
        ReminderNotifications::reset();
        ReminderNotifications::setHost(host);
        host->answer("local.tessaro.notifications", "cancel", QVariant());
        host->answer("local.tessaro.notifications", "schedule", QVariant());
        ReminderNotifications::setTitle("Tessaro");
        ReminderNotifications::setBodyFormatter([](int n) {
            return n == 1 ? QString("1 item needs your attention")
                          : QString("%1 items need your attention").arg(n);
        });
    }
    void TearDown() override { ReminderNotifications::reset(); }
    void permission(bool granted) {
        host->answer("local.tessaro.notifications", "permission",
                     QVariantMap{{"granted", granted}});
    }
    // Gives n items due on consecutive days from day 40, each with lead 30, so they fire on days
    // 10, 11 and so on, one item a day. Due times are fixed at 12:00, so two calls on the same
    // date build equal lists, which the unchanged-schedule test relies on.
    QList<VaultItem> days(int n) {
        QList<VaultItem> items;
        const QDateTime now = QDateTime::currentDateTime();
        for (int i = 0; i < n; ++i)
            items << reminderAt(at(40 + i, 12, now), 30);
        return items;
    }
};

TEST_F(ReminderSyncTest, WithoutPermissionNothingIsScheduledAndTheNextSyncTriesAgain) {
    permission(false);
    wait(ReminderNotifications::sync(days(2)));
    // The same list again: a second cancel shows that a sync without permission is not remembered
    // as done.
    wait(ReminderNotifications::sync(days(2)));
    EXPECT_EQ(host->callsTo("local.tessaro.notifications", "cancel").size(), 2);
    const auto ids = host->callsTo("local.tessaro.notifications", "cancel")[0]
                         .args.toMap()
                         .value("ids")
                         .toList();
    // One cancel names the whole id range, 3000 to 3029, though only two fire days were passed in.
    EXPECT_EQ(ids.size(), 30);
    EXPECT_EQ(ids.first().toInt(), 3000);
    EXPECT_EQ(ids.last().toInt(), 3029);
    EXPECT_TRUE(host->callsTo("local.tessaro.notifications", "schedule").isEmpty());
}

TEST_F(ReminderSyncTest, ThirtyDaysAtMostAndNoRepostOfAnUnchangedSchedule) {
    permission(true);
    // 31 fire days are one more than the 30 ids, so one day is left without a notification.
    wait(ReminderNotifications::sync(days(31)));
    const auto scheduled = host->callsTo("local.tessaro.notifications", "schedule");
    ASSERT_EQ(scheduled.size(), 30);
    const QVariantMap first = scheduled.first().args.toMap();
    EXPECT_EQ(first.value("id").toInt(), 3000);
    EXPECT_EQ(scheduled.last().args.toMap().value("id").toInt(), 3029);
    EXPECT_EQ(first.value("payload"), "reminders");
    EXPECT_EQ(first.value("body"), "1 item needs your attention");
    // Just the time is compared, since the date depends on the day the test runs.
    EXPECT_TRUE(first.value("localTime").toString().endsWith("T09:00:00"));
    wait(ReminderNotifications::sync(days(31)));
    EXPECT_EQ(host->callsTo("local.tessaro.notifications", "schedule").size(), 30);
    // A new language is a new schedule.
    ReminderNotifications::setTitle("泰萨罗");
    // The items are unchanged and only the title differs, yet all 30 are posted again: 30 + 30 =
    // 60.
    wait(ReminderNotifications::sync(days(31)));
    EXPECT_EQ(host->callsTo("local.tessaro.notifications", "schedule").size(), 60);
}

TEST_F(ReminderSyncTest, ATapOnAReminderReachesTheHandler) {
    int taps = 0;
    // An empty launch payload means no tap started the app, so attaching must not call the
    // handler.
    host->answer("local.tessaro.notifications", "launchPayload", QVariant());
    wait(ReminderNotifications::attachTapHandler([&] { ++taps; }));
    EXPECT_EQ(taps, 0);
    // A foreign payload must not count; the handler answers to "reminders", the payload the
    // scheduled notifications carry.
    wait(host->callApp("local.tessaro.notifications", "tapped", QVariantMap{{"payload", "other"}}));
    wait(host->callApp("local.tessaro.notifications", "tapped",
                       QVariantMap{{"payload", "reminders"}}));
    EXPECT_EQ(taps, 1);
}

}  // namespace
