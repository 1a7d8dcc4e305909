/*
 * Keeps notifications until their local wall-clock time and then hands them to the desktop's
 * notification server. schedule and cancel change _pending and end in rearm; fireDue posts what is
 * due and sets the single timer for the rest. Once the server has answered, post records its id in
 * _posted and _payloads, so that cancel can close the notification and onActionInvoked can find
 * the payload for the tapped event. The timer, a clock change and outside calls to rearm all lead
 * to fireDue, which works out every wait afresh.
 */
#include "host/linux/notification_adapter.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingReply>
#include <QSocketNotifier>
#include <QTimeZone>
#include <ctime>
#include <limits>

#include "app_core/platform/dbus_wait.h"
#include "host/channel_registry.h"
#include "host/host_log.h"

namespace tessaro::host {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kChannel = QStringLiteral("local.tessaro.notifications");
// The longest the timer sleeps while something is pending, so a changed zone or clock is noticed
// within about a minute even without a notice. A notification 150 s away is reached in steps of
// 60, 60 and 30 s.
constexpr int kSweepMs = 60'000;

QDBusMessage notificationsCall(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kService, method);
}

// A timer that the kernel cancels when the wall clock is set: how a clock change is noticed.
int clockChangeFd() {
    const int fd = timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0)
        return -1;
    itimerspec spec{};
    // So far off that it does not expire in practice: the descriptor becomes readable because the
    // clock was set. Cancelling on a clock change works only with CLOCK_REALTIME and an absolute
    // time.
    spec.it_value.tv_sec = std::numeric_limits<time_t>::max() / 2;
    if (timerfd_settime(fd, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

NotificationAdapter::NotificationAdapter(ChannelRegistry& registry) : _registry(registry) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &NotificationAdapter::fireDue);
    _zone = QTimeZone::systemTimeZoneId();

    registry.add(kChannel, QStringLiteral("permission"),
                 [this](QVariant, UiInstance) -> QCoro::Task<QVariant> {
                     const bool granted = co_await serverAnswers();
                     co_return QVariant(QVariantMap{{QStringLiteral("granted"), granted}});
                 });
    registry.add(
        kChannel, QStringLiteral("schedule"),
        [this](QVariant args, UiInstance) -> QCoro::Task<QVariant> {
            const QVariantMap m = args.toMap();
            bool ok = false;
            const int id = m.value(QStringLiteral("id")).toInt(&ok);
            const QDateTime at =
                QDateTime::fromString(m.value(QStringLiteral("localTime")).toString(), Qt::ISODate);
            // Checked before schedule is called, so a bad request leaves the pending notifications
            // as they were.
            if (!ok || !at.isValid())
                throw std::invalid_argument(
                    "a notification needs an \"id\" and a \"localTime\" like 2025-01-31T09:00:00");
            schedule(id, m.value(QStringLiteral("title")).toString(),
                     m.value(QStringLiteral("body")).toString(),
                     m.value(QStringLiteral("payload")).toString(), at);
            co_return QVariant();
        });
    registry.add(kChannel, QStringLiteral("cancel"),
                 [this](QVariant args, UiInstance) -> QCoro::Task<QVariant> {
                     QList<int> ids;
                     for (const QVariant& v : args.toMap().value(QStringLiteral("ids")).toList())
                         ids << v.toInt();
                     cancel(ids);
                     co_return QVariant();
                 });
    registry.add(kChannel, QStringLiteral("launchPayload"),
                 [](QVariant, UiInstance) -> QCoro::Task<QVariant> { co_return QVariant(); });
    registry.declareEvents(kChannel, {QStringLiteral("tapped")});

    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // These signals can concern other programs' notifications too, so both slots look the
        // server's id up in our maps.
        bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                    SLOT(onActionInvoked(uint, QString)));
        bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                    SLOT(onClosed(uint, uint)));
    }
    // If no descriptor can be had, clock changes are still caught by the regular sweep in fireDue.
    _clockFd = clockChangeFd();
    if (_clockFd >= 0) {
        _clockNotifier = new QSocketNotifier(_clockFd, QSocketNotifier::Read, this);
        connect(_clockNotifier, &QSocketNotifier::activated, this, [this] {
            ::close(_clockFd);
            delete _clockNotifier;
            _clockNotifier = nullptr;
            _clockFd = clockChangeFd();
            if (_clockFd >= 0) {
                _clockNotifier = new QSocketNotifier(_clockFd, QSocketNotifier::Read, this);
                connect(_clockNotifier, &QSocketNotifier::activated, this, [this] { rearm(); });
            }
            rearm();
        });
    }
}

NotificationAdapter::~NotificationAdapter() {
    if (_clockFd >= 0)
        ::close(_clockFd);
}

QCoro::Task<bool> NotificationAdapter::serverAnswers() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return false;
    // Any error counts as no server, including no answer within 3000 ms.
    QDBusPendingReply<QString, QString, QString, QString> reply =
        bus.asyncCall(notificationsCall(QStringLiteral("GetServerInformation")), 3000);
    co_await platform::waitForReply(reply);
    co_return !reply.isError();
}

void NotificationAdapter::schedule(int id, QString title, QString body, QString payload,
                                   QDateTime localTime) {
    // Only date and time of day are kept, not the zone, so 09:00 stays 09:00 wherever the machine
    // is. An id that is already pending has its entry replaced, and a time already past is posted
    // by the rearm below.
    _pending.insert(id, Pending{std::move(title), std::move(body), std::move(payload),
                                localTime.date(), localTime.time()});
    rearm();
}

void NotificationAdapter::cancel(const QList<int>& ids) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    for (int id : ids) {
        _pending.remove(id);
        // An id is normally either pending or posted; both places are looked in, and an id found
        // in neither is ignored.
        if (const auto it = _posted.find(id); it != _posted.end()) {
            if (bus.isConnected()) {
                QDBusMessage close = notificationsCall(QStringLiteral("CloseNotification"));
                close << it.value();
                bus.asyncCall(close);
            }
            // The payload goes first, as its key is read through the iterator that the next line
            // invalidates.
            _payloads.remove(it.value());
            _posted.erase(it);
        }
    }
    rearm();
}

void NotificationAdapter::rearm() {
    // Taken over here first, so fireDue logs a zone change only when its own sweep finds it.
    _zone = QTimeZone::systemTimeZoneId();
    fireDue();
}

void NotificationAdapter::fireDue() {
    // The wall-clock time in the zone in force now, so a new zone or clock moves every one.
    if (const QByteArray zone = QTimeZone::systemTimeZoneId(); zone != _zone) {
        _zone = zone;
        hostLog(QStringLiteral("time zone is now %1; notifications re-armed")
                    .arg(QString::fromLatin1(zone)));
    }
    const QDateTime now = QDateTime::currentDateTime();
    qint64 next = kSweepMs;
    for (auto it = _pending.begin(); it != _pending.end();) {
        // Built anew on each pass in the current zone. If the zone moves from UTC+1 to UTC+3 at
        // 07:30, the clock reads 09:30, a 09:00 entry has a wait of minus 30 minutes and is posted
        // at once.
        const QDateTime at(it->date, it->time, Qt::LocalTime);
        const qint64 wait = now.msecsTo(at);
        if (wait <= 0) {
            // The returned task is dropped on purpose: a QCoro task starts at once and runs on
            // without its handle. post takes the entry by value, so erasing it here does not
            // disturb the coroutine while it waits.
            post(it.key(), *it);
            it = _pending.erase(it);
            continue;
        }
        next = std::min(next, wait);
        ++it;
    }
    // The wait lies between 10 and 60000 ms, so the cast to int cannot overflow and a notification
    // 3 ms away does not make the timer spin. With nothing pending the timer rests until the next
    // rearm.
    if (_pending.isEmpty())
        _timer.stop();
    else
        _timer.start(static_cast<int>(std::max<qint64>(next, 10)));
}

// fireDue has already erased the entry, so a post that fails, or finds no session bus, is not
// tried again.
QCoro::Task<void> NotificationAdapter::post(int id, Pending p) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        co_return;
    QDBusMessage notify = notificationsCall(QStringLiteral("Notify"));
    // The list alternates action key and label; servers report "default" when the notification
    // itself is clicked.
    const QStringList actions{QStringLiteral("default"), QStringLiteral("Open")};
    // Order and types follow the signature of Notify, so the casts matter. The 0 means that no
    // earlier notification is replaced, the -1 leaves the display time to the server.
    notify << QStringLiteral("Tessaro") << uint(0) << QStringLiteral("tessaro") << p.title << p.body
           << actions << QVariantMap() << int(-1);
    QDBusPendingReply<uint> reply = bus.asyncCall(notify, 5000);
    co_await platform::waitForReply(reply);
    if (reply.isError()) {
        hostLog(
            QStringLiteral("notification %1 not posted: %2").arg(id).arg(reply.error().message()));
        co_return;
    }
    // The server's id is known only now. With our id 7 and the reply 42, cancel finds 42 under 7,
    // and a click reported for 42 finds the payload.
    _posted.insert(id, reply.value());
    _payloads.insert(reply.value(), p.payload);
}

void NotificationAdapter::onActionInvoked(uint serverId, const QString& action) {
    if (action != QLatin1String("default") || !_payloads.contains(serverId))
        return;
    // Copied before the signal goes out, so a listener that cancels the notification cannot take
    // the payload away from the post below.
    const QString payload = _payloads.value(serverId);
    emit tapped(payload);
    _registry.post(UiInstance::main, kChannel, QStringLiteral("tapped"),
                   QVariantMap{{QStringLiteral("payload"), payload}});
}

void NotificationAdapter::onClosed(uint serverId, uint) {
    _payloads.remove(serverId);
    // The map is keyed by our id, so the server's id has to be searched for. The loop must end
    // after the erase, which invalidates the iterator.
    for (auto it = _posted.begin(); it != _posted.end(); ++it)
        if (it.value() == serverId) {
            _posted.erase(it);
            break;
        }
}

}  // namespace tessaro::host
