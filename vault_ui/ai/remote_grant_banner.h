#pragma once

// The banner of a running phone grant: who is allowed, the minutes left (counted again every
// 15 seconds and whenever the application comes back to the front) and "Lock now", which ends
// the grant. When the grant has run out it clears activeRemoteGrantProvider, and its host
// removes it.

#include <QDateTime>
#include <QWidget>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app_core/models/remote_approval.h"
#include "app_core/platform/clock.h"
#include "app_core/state/state.h"

class VeltoButton;
class VeltoLabel;

namespace tessaro::ui {

// Whole seconds to the end, rounded up to minutes, within 1 to 30.
int remoteGrantMinutesLeft(const RemoteGrant& grant, const QDateTime& now);

class RemoteGrantBanner : public QWidget {
    Q_OBJECT
public:
    RemoteGrantBanner(state::ProviderContainer& ref, RemoteGrant grant, QWidget* parent = nullptr);
    ~RemoteGrantBanner() override;

    void setGrant(const RemoteGrant& grant);
    const RemoteGrant& grant() const { return _grant; }
    int minutesLeft() const;
    bool busy() const { return _busy; }
    // The timer's and the resume's work: recount, or clear the grant once it ran out.
    void refresh();
    QCoro::Task<void> lockNow();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    void _show();

    state::ProviderContainer& _ref;
    RemoteGrant _grant;
    bool _busy = false;
    std::unique_ptr<platform::Timer> _tick;
    int _lifecycleListener = 0;
    VeltoLabel* _title;
    VeltoLabel* _left;
    VeltoButton* _lock;
};

// The phone home page's part of remote approval: the grant banner while a grant runs, the
// approval sheet for each new incoming request (one at a time) and the summary of a grant
// that ended. Invisible while nothing runs.
class RemoteApprovalPresence : public QWidget {
    Q_OBJECT
public:
    explicit RemoteApprovalPresence(state::ProviderContainer& ref, QWidget* parent = nullptr);
    RemoteGrantBanner* banner() const { return _banner; }

private:
    void _grantChanged();
    QCoro::Task<void> _showIncoming();
    QCoro::Task<void> _showSummary();

    state::ProviderContainer& _ref;
    RemoteGrantBanner* _banner = nullptr;
    QString _sheetFor;  // the request whose sheet is open
};

}  // namespace tessaro::ui
