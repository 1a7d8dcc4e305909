#pragma once

// The quick access panel's root: its window ("tessaro.quickAccessPanel"), which follows the
// panel's theme and language, and the channel "local.tessaro.qa_panel" to the host. The host
// shows the panel with "shown" (frontmost application, fill origin, wake request) and hides it
// with "hidden"; each showing opens a fresh QuickAccessDialog in the window, and "close"
// follows every dismissal. "lockChanged" goes to the host whenever the panel's unlocked flag
// changes; "syncLockState" from the host makes the panel re-read the core's lock state (the
// main window locked or unlocked).
//
//     QaPanelApp panel(container, {.readUnlocked = [&] { return api.vaultIsUnlocked(); }});

#include <QPointer>
#include <QWidget>
#include <functional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"
#include "vault_ui/quick_access/quick_access_dialog.h"

namespace tessaro {

struct QaPanelOptions {
    // Asks the core whether the vault is unlocked.
    std::function<QCoro::Task<bool>()> readUnlocked;
};

class QaPanelApp : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 780;
    static constexpr int kHeight = 520;
    // The opening's fade and growth.
    static constexpr int kOpenMs = 200;

    QaPanelApp(state::ProviderContainer& ref, QaPanelOptions options);
    ~QaPanelApp() override;

    bool showing() const { return _showing; }
    QuickAccessDialog* view() const { return _view; }
    // The view was dismissed, but a toast or a dialog it opened still shows in the window
    // (the Undo of a move to the trash, the share dialog): the window stays until they go.
    bool lingering() const { return _lingering; }

    // The host's calls (also for tests that have no host).
    QCoro::Task<QVariant> onCall(QString method, QVariant args);

signals:
    // A view was dismissed and "close" was sent.
    void closed();

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<void> openQa();
    void refreshList(QPointer<QuickAccessDialog> view);
    QCoro::Task<void> syncLockState();
    void finish();
    // Whether a toast or an overlay still shows in the window.
    bool keepsOnScreen();
    void hideWindow();
    void invoke(const QString& method, QVariant args = {});

    state::ProviderContainer& _ref;
    QaPanelOptions _options;
    bool _showing = false;
    // Whether the panel has been the active window since it was last shown.
    bool _activeSinceShown = false;
    QPointer<QuickAccessDialog> _view;
    bool _lingering = false;
};

}  // namespace tessaro
