#pragma once

// Reminder notifications: one local notification at 09:00 on each day reminders start to fire,
// saying how many items need attention, posted by the host on "local.tessaro.notifications"
// (ids 3000 to 3029, payload "reminders"). A tap routes back into the app. The state is
// process-wide and belongs to the main window.

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/device_services.h"

namespace tessaro {

// Fire time (09:00 local of a day) → number of items, ascending.
QMap<QDateTime, int> groupRemindersByFireDay(const QList<VaultItem>& items, const QDateTime& now);

class ReminderNotifications {
public:
    static constexpr int kFirstId = 3000;
    static constexpr int kMaxDays = 30;

    static void setHost(std::shared_ptr<platform::HostMessenger> host);
    static void setTitle(QString title);
    static void setBodyFormatter(std::function<QString(int)> body);

    static QCoro::Task<void> sync(QList<VaultItem> items);
    static QCoro::Task<void> attachTapHandler(std::function<void()> handler);
    static QCoro::Task<bool> hasPermission();
    static QCoro::Task<bool> ensurePermission();

    // For tests: back to the state of a fresh start.
    static void reset();

private:
    static QCoro::Task<void> init();
};

// The notifier start-up binds: supported here, permission when a notification server answers.
class PlatformReminderNotifier final : public ReminderNotifier {
public:
    explicit PlatformReminderNotifier(std::shared_ptr<platform::HostMessenger> host);
    bool supported() const override { return true; }
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<bool> ensurePermission() override;
    QCoro::Task<void> sync(QList<VaultItem> items) override;
    void attachTapHandler(TapHandler handler) override;
};

}  // namespace tessaro
