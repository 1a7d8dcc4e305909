/*
 * Turns items with due dates into one host notification per day, at 09:00, that tells how many
 * reminders fall on it. ReminderNotifications::sync groups the items, compares the result with
 * what was last scheduled and, if it differs, cancels the old set and schedules a new one. All
 * state is one process-wide struct shared by the static functions and the PlatformReminderNotifier
 * objects. The host must be set before the first init(), which installs the tap handler once, on
 * the host of that moment.
 */
#include "apps/tessaro/services/reminder_notifications.h"

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"

namespace tessaro {
namespace {

const QString kChannel = QStringLiteral("local.tessaro.notifications");
const QString kPayload = QStringLiteral("reminders");
constexpr qint64 kDayMs = 24LL * 3600 * 1000;

struct State {
    std::shared_ptr<platform::HostMessenger> host =
        std::make_shared<platform::DetachedHostMessenger>();
    bool hostBound = false;
    std::function<void()> tapHandler;
    bool initialized = false;
    // Describes the last plan sent to the host; none means that the next sync must schedule.
    std::optional<QString> signature;
    QString title = QStringLiteral("Tessaro");
    std::function<QString(int)> body = [](int n) { return QString::number(n); };
};

State& state() {
    static State s;
    return s;
}

QDateTime nineOn(const QDate& date) {
    return QDateTime(date, QTime(9, 0), Qt::LocalTime);
}

}  // namespace

// Counts reminders per firing time, leaving out trashed items and those without a due date. Due on
// 31 March at noon with 30 days' lead, an item fires on 1 March at 09:00. The map is sorted by
// time, which sync relies on.
QMap<QDateTime, int> groupRemindersByFireDay(const QList<VaultItem>& items, const QDateTime& now) {
    QMap<QDateTime, int> groups;
    for (const VaultItem& item : items) {
        if (!item.reminderDueAt || item.isInTrash())
            continue;
        const QDateTime due = *item.reminderDueAt;
        const int lead = item.reminderLeadDays.value_or(30);
        const QDateTime start = due.addMSecs(-lead * kDayMs);
        QDateTime fire = nineOn(start.toLocalTime().date());
        // The planned time has passed, so the reminder moves to the next 09:00: at 14:00 on 10
        // March that is 11 March.
        if (fire < now) {
            if (now >= due)
                continue;
            fire = nineOn(now.toLocalTime().date());
            if (now >= fire)
                fire = fire.addMSecs(kDayMs);
            // A reminder that could only come at or after the due time is dropped.
            if (fire >= due)
                continue;
        }
        groups[fire] += 1;
    }
    return groups;
}

void ReminderNotifications::setHost(std::shared_ptr<platform::HostMessenger> host) {
    state().host = std::move(host);
}
void ReminderNotifications::setTitle(QString title) {
    state().title = std::move(title);
}
void ReminderNotifications::setBodyFormatter(std::function<QString(int)> body) {
    state().body = std::move(body);
}
// Also forgets the bound host and the handler registration, so the next notifier binds its host
// and init() runs again.
void ReminderNotifications::reset() {
    state() = State{};
}

QCoro::Task<void> ReminderNotifications::init() {
    State& s = state();
    if (s.initialized)
        co_return;
    s.initialized = true;
    platform::HostChannel(s.host, kChannel)
        .setMethodCallHandler([](QString method, QVariant args) -> QCoro::Task<QVariant> {
            // The handler is looked up at the time of the tap, so one attached after init() is
            // still called. Taps with another payload are ignored.
            if (method == QLatin1String("tapped") &&
                args.toMap().value(QStringLiteral("payload")).toString() == kPayload &&
                state().tapHandler)
                state().tapHandler();
            co_return QVariant();
        });
}

QCoro::Task<void> ReminderNotifications::sync(QList<VaultItem> items) {
    State& s = state();
    const auto groups = groupRemindersByFireDay(items, QDateTime::currentDateTime());
    QStringList parts;
    for (auto it = groups.begin(); it != groups.end(); ++it)
        parts << QStringLiteral("%1:%2").arg(it.key().toMSecsSinceEpoch()).arg(it.value());
    // With the default title and body, two reminders at time 5000 give "Tessaro|1|5000:2". The
    // sample body for one reminder is included so that a change of wording also causes
    // rescheduling.
    const QString signature =
        s.title + QLatin1Char('|') + s.body(1) + QLatin1Char('|') + parts.join(QLatin1Char(','));
    if (s.signature == signature)
        co_return;
    co_await init();
    platform::HostChannel channel(s.host, kChannel);
    try {
        QVariantList ids;
        // The whole id range is cancelled, since the previous plan may have used more days than
        // the new one.
        for (int i = 0; i < kMaxDays; ++i)
            ids << kFirstId + i;
        // What an awaited call takes is named first: g++ 12 can destroy a temporary made in the
        // awaiting expression a second time once the coroutine resumes (so in this file).
        const QString cancelMethod = QStringLiteral("cancel");
        const QVariant cancel = QVariantMap{{QStringLiteral("ids"), ids}};
        co_await channel.invokeMethod(cancelMethod, cancel);
        const bool permitted = co_await hasPermission();
        // Leaves before the signature is stored, so a later sync with the same items tries again
        // once permission is given.
        if (!permitted)
            co_return;
        // Stored before scheduling, so a second sync with the same plan that starts during the
        // awaits below returns early.
        state().signature = signature;
        const QString scheduleMethod = QStringLiteral("schedule");
        int i = 0;
        // At most kMaxDays days are scheduled, and the map's order makes them the earliest ones.
        for (auto it = groups.begin(); it != groups.end() && i < kMaxDays; ++it, ++i) {
            QVariantMap notification;
            notification.insert(QStringLiteral("id"), kFirstId + i);
            notification.insert(QStringLiteral("title"), state().title);
            notification.insert(QStringLiteral("body"), state().body(it.value()));
            notification.insert(QStringLiteral("payload"), kPayload);
            // To the minute, in local wall-clock time: the host keeps it at 09:00 across a
            // change of time zone.
            notification.insert(
                QStringLiteral("localTime"),
                it.key().toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:00")));
            const QVariant request(notification);
            co_await channel.invokeMethod(scheduleMethod, request);
        }
    } catch (const platform::HostChannelMissing&) {
        // No notifications here: nothing is scheduled and the next sync tries again.
    } catch (const platform::HostChannelFailure& e) {
        // The plan may be only partly scheduled; without this reset the next sync would take it
        // for complete.
        state().signature.reset();
        platform::debugLog(QStringLiteral("[Tessaro] reminder notifications failed: ") +
                           platform::errorText(e));
    }
}

QCoro::Task<void> ReminderNotifications::attachTapHandler(std::function<void()> handler) {
    // Stored before anything is awaited, so that a tap arriving during the calls below finds its
    // handler.
    state().tapHandler = std::move(handler);
    co_await init();
    try {
        const platform::HostChannel channel(state().host, kChannel);
        const QString method = QStringLiteral("launchPayload");
        const QVariant noArgs;
        const QVariant launched = co_await channel.invokeMethod(method, noArgs);
        // A tap that started the app came before any handler existed, so its payload is asked for
        // here.
        if (launched.toString() == kPayload && state().tapHandler)
            state().tapHandler();
    } catch (const std::exception&) {
    }
}

QCoro::Task<bool> ReminderNotifications::hasPermission() {
    co_await init();
    try {
        const platform::HostChannel channel(state().host, kChannel);
        const QString method = QStringLiteral("permission");
        const QVariant noArgs;
        const QVariant reply = co_await channel.invokeMethod(method, noArgs);
        co_return reply.toMap().value(QStringLiteral("granted")).toBool();
    } catch (const std::exception&) {
        // Any standard exception counts as no permission, and sync then schedules nothing.
        co_return false;
    }
}

QCoro::Task<bool> ReminderNotifications::ensurePermission() {
    // There is nothing to ask for: a notification server either answers or it does not.
    co_return co_await hasPermission();
}

PlatformReminderNotifier::PlatformReminderNotifier(std::shared_ptr<platform::HostMessenger> host) {
    // The main window binds first; the panel's notifier must not take its channel away.
    if (!state().hostBound) {
        ReminderNotifications::setHost(std::move(host));
        state().hostBound = true;
    }
}

QCoro::Task<bool> PlatformReminderNotifier::hasPermission() {
    co_return co_await ReminderNotifications::hasPermission();
}

QCoro::Task<bool> PlatformReminderNotifier::ensurePermission() {
    co_return co_await ReminderNotifications::ensurePermission();
}

QCoro::Task<void> PlatformReminderNotifier::sync(QList<VaultItem> items) {
    co_await ReminderNotifications::sync(std::move(items));
}

void PlatformReminderNotifier::attachTapHandler(TapHandler handler) {
    // The task is not awaited. It starts at once and stores the handler before it can suspend, and
    // the lambda holds its own copy, so it does not depend on this notifier staying alive.
    ReminderNotifications::attachTapHandler([handler] {
        if (handler)
            handler(kPayload);
    });
}

}  // namespace tessaro
