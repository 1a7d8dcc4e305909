#pragma once

// The phone home page's banner of remote approval requests still waiting: "<who> is waiting for
// your approval" for one, "<n> requests waiting for your approval" for more, and "View", which
// opens the approval sheet of the first. Expired requests are not counted; every 15 seconds
// they are taken out of pendingRemoteRequestsProvider, and the banner hides once none is left.

#include <QWidget>
#include <memory>

#include "app_core/platform/clock.h"
#include "app_core/state/state.h"

class VeltoButton;
class VeltoLabel;

namespace tessaro::ui {

class RemotePendingBanner : public QWidget {
    Q_OBJECT
public:
    explicit RemotePendingBanner(state::ProviderContainer& ref, QWidget* parent = nullptr);
    ~RemotePendingBanner() override;

    QString text() const;
    // The 15-second pass: expired requests leave the provider, or the banner is redrawn.
    void prune();
    void view();

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    state::ProviderContainer& _ref;
    std::unique_ptr<platform::Timer> _tick;
    VeltoLabel* _text;
    VeltoButton* _view;
};

}  // namespace tessaro::ui
