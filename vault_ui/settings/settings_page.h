#pragma once

// The settings page ("/settings"): the account header, the application's notice, and every
// setting as a row in four groups ("This device", "Sync & Devices", "Security", "Appearance").
// A row opens a picker sheet that writes one setting, flips a switch, runs one action, opens a
// dialog or pushes a sub-page. The page keeps no state of its own: it shows what the providers
// hold and sends every change back through a provider, a service or the router; what follows a
// change (the theme, the language, auto lock, the hotkey, launch at login) is the app frame's.
//
//   auto* page = new SettingsPage(container, parent);
//   page->row(SettingsAction::pickAutoLock)->click();      // as a tap would

#include <QHash>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"
#include "vault_ui/settings/settings_model.h"

class VeltoLabel;

namespace tessaro::ui {

class MobileSheetOverlay;
class SettingsGroup;
class SettingsRow;

// The card at the top: the logo, the vault's label, and the number of live items.
class SettingsAccountHeader : public QWidget {
    Q_OBJECT
public:
    explicit SettingsAccountHeader(state::ProviderContainer& ref, QWidget* parent = nullptr);
    QString titleText() const;
    QString sublineText() const;
    // The second line's tooltip; empty until the vault's facts have loaded.
    QString tooltipText() const { return _tooltip; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();
    state::ProviderContainer& _ref;
    VeltoLabel* _title;
    VeltoLabel* _subline;
    QString _tooltip;
    QTimer* _hoverTimer;
};

class SettingsPage : public QWidget {
    Q_OBJECT
public:
    explicit SettingsPage(state::ProviderContainer& ref, QWidget* parent = nullptr);

    SettingsFacts facts() const;
    // The row of `action` as shown now; null when the page does not show it.
    SettingsRow* row(SettingsAction action) const;
    QList<SettingsGroup*> groups() const { return _groups; }
    SettingsAccountHeader* accountHeader() const { return _header; }
    bool isMobileLayout() const { return _mobile; }

    void runAction(SettingsAction action);
    // The sheet of one of the six pickers (the action of its row).
    MobileSheetOverlay* openPicker(SettingsAction picker);

    QCoro::Task<void> toggleBiometric();
    QCoro::Task<void> clearClipboardNow();
    QCoro::Task<void> lockNow();
    void toggleLaunchAtLogin();
    void toggleCrashReports();
    QCoro::Task<void> replayTour();
    QCoro::Task<void> showChangeMasterPasswordDialog();
    QCoro::Task<void> showAbout();
    QCoro::Task<void> showShortcutsDialog(QString glyph);
    QCoro::Task<void> showCliSetup();

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void scheduleRefresh(bool rebuild = false);
    void refresh();
    void rebuild();
    QWidget* buildContent(const QList<SettingsGroupSpec>& specs);
    void toast(const QString& message);

    state::ProviderContainer& _ref;
    QWidget* _frame = nullptr;
    SettingsAccountHeader* _header = nullptr;
    QList<SettingsGroup*> _groups;
    QHash<int, SettingsRow*> _rows;
    QList<SettingsGroupSpec> _specs;
    bool _mobile = false;
    bool _refreshPending = false;
    bool _rebuildPending = false;
};

}  // namespace tessaro::ui
