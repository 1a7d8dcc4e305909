#pragma once

// "local.tessaro.notifications": local notifications at a set time, posted through
// org.freedesktop.Notifications on the session bus. The schedule lives in the host while it
// runs; a notification is kept by its local wall-clock time, so it is re-armed after a resume,
// a clock change or a time-zone change, and one whose time passed while the machine slept is
// posted at once.
//
//   "permission"     -> {"granted": a notification server answers}
//   "schedule"       {"id", "title", "body", "payload", "localTime": "yyyy-MM-ddTHH:mm:ss"}
//   "cancel"         {"ids": [id, ...]}
//   "launchPayload"  -> null (the program is never started by a notification here)
//   host -> app "tapped" {"payload"} when the user activates a posted notification

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTimer>

#include <qcoro/qcorotask.h>

class QSocketNotifier;

namespace tessaro::host {

class ChannelRegistry;

class NotificationAdapter : public QObject {
    Q_OBJECT
public:
    explicit NotificationAdapter(ChannelRegistry& registry);
    ~NotificationAdapter() override;

    QCoro::Task<bool> serverAnswers();
    void schedule(int id, QString title, QString body, QString payload, QDateTime localTime);
    void cancel(const QList<int>& ids);
    int pendingCount() const { return _pending.size(); }

public slots:
    // After a resume, a clock change or a time-zone change.
    void rearm();

signals:
    void tapped(const QString& payload);

private slots:
    void onActionInvoked(uint serverId, const QString& action);
    void onClosed(uint serverId, uint reason);

private:
    struct Pending {
        QString title, body, payload;
        QDate date;
        QTime time;
    };
    void fireDue();
    QCoro::Task<void> post(int id, Pending p);

    ChannelRegistry& _registry;
    QMap<int, Pending> _pending;
    QMap<int, uint> _posted;        // our id -> the server's id
    QMap<uint, QString> _payloads;  // the server's id -> payload
    QTimer _timer;
    QByteArray _zone;
    int _clockFd = -1;
    QSocketNotifier* _clockNotifier = nullptr;
};

}  // namespace tessaro::host
