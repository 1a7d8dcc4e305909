#pragma once

// The "To do" card at the top of both watchtower pages: the items whose reminder is due,
// overdue ones first, each with its status and one action ("Done" for a recurring reminder,
// "Update" for an expiring item), and a warning above it while the system refuses the
// application's notifications. It takes no room while nothing is due.
//
// A tap on a row shows the item (the phone: its page; the desktop: the vault screen with all
// items). A long press on an expiry row offers "Stop reminding" in a sheet; on the phone the row
// also swipes open to the same action.

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"

class QTimer;
class QVBoxLayout;
class QVariantAnimation;
class VeltoButton;
class VeltoLabel;

namespace tessaro::ui {

class ReminderActionButton;

// Overdue items (now not before the due time) first, then each group by due time.
QList<VaultItem> sortedDueReminders(QList<VaultItem> items, const QDateTime& now);

class ReminderRow : public QWidget {
    Q_OBJECT
public:
    ReminderRow(state::ProviderContainer& ref, VaultItem item, bool isLast, bool mobile,
                QWidget* parent = nullptr);

    const VaultItem& item() const { return _item; }
    // The row's reminder: the item's own, else the one loaded with its details (none until then).
    std::optional<ItemReminder> reminder() const;
    bool isExpiry() const;
    QString statusText() const;
    ReminderActionButton* action() const { return _action; }

    // What a tap, a long press and the swiped-open action do (tests drive these as a person
    // would).
    void open();
    QCoro::Task<void> offerStop();
    void stop();
    // The swipe: how far the row is open (0 closed, 1 showing the whole action).
    qreal openFraction() const { return _open; }
    void setOpenFraction(qreal fraction);
    QWidget* swipeAction() const { return _swipeAction; }

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    void place();
    qreal actionWidth() const;

    state::ProviderContainer& _ref;
    VaultItem _item;
    bool _isLast;
    bool _mobile;
    std::optional<ItemReminder> _loaded;
    QWidget* _content = nullptr;
    QWidget* _swipeAction = nullptr;
    VeltoLabel* _status = nullptr;
    ReminderActionButton* _action = nullptr;
    QTimer* _hold = nullptr;
    std::optional<QPointF> _pressAt;
    bool _held = false;
    bool _swiping = false;
    bool _hovered = false;
    qreal _open = 0;
    qreal _openAtPress = 0;
};

class RemindersCard : public QWidget {
    Q_OBJECT
public:
    RemindersCard(state::ProviderContainer& ref, bool mobile, QWidget* parent = nullptr);

    bool isMobile() const { return _mobile; }
    QList<ReminderRow*> rows() const;
    bool showsPermissionBanner() const;
    QWidget* permissionBanner() const { return _banner; }

private:
    void rebuild();

    state::ProviderContainer& _ref;
    bool _mobile;
    QWidget* _banner = nullptr;
    QWidget* _card = nullptr;
    QVBoxLayout* _rows = nullptr;
    VeltoLabel* _count = nullptr;
};

}  // namespace tessaro::ui
