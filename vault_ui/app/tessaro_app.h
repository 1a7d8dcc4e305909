#pragma once

// The main window: the root of its UI instance. It shows the router's pages in the theme and
// language of the settings, turns every pointer, scroll and key event into activity for the
// auto lock while unlocked, keeps the reminder notifications in step with the item list,
// writes a skipped update version back, and carries the app-wide coordinator.

#include <QPointer>
#include <QWidget>
#include <memory>

#include "app_core/models/settings.h"
#include "app_core/models/vault_item.h"
#include "app_core/services/item_rows.h"
#include "app_core/state/state.h"

class VeltoClock;

namespace tessaro {

class AutoLockCoordinator;
class AppRouter;
class ReminderNotifier;
class ReminderResync;

// The theme a mode shows: light or dark by name, else the system's brightness.
bool themeModeIsDark(ThemeMode mode);

class TessaroApp : public QWidget {
    Q_OBJECT
public:
    // `container` must outlive the window.
    explicit TessaroApp(state::ProviderContainer& container, QWidget* parent = nullptr);
    ~TessaroApp() override;

    AutoLockCoordinator* coordinator() const { return _coordinator; }
    state::ProviderContainer& container() const { return _container; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTheme(bool animate);
    void applyLanguage();
    void resyncReminders(const ItemRows& items);
    // Sets the notifications' texts in the language; answers the notifier to sync.
    std::shared_ptr<ReminderNotifier> reminderNotifierWithTexts(bool english);
    void pokeAutoLock();

    state::ProviderContainer& _container;
    std::shared_ptr<AppRouter> _router;
    QPointer<QWidget> _view;
    AutoLockCoordinator* _coordinator;
    std::unique_ptr<VeltoClock> _veltoClock;
    std::unique_ptr<ReminderResync> _reminders;
    bool _firstFrame = true;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tessaro
