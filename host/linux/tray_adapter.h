#pragma once

// The program's item in the desktop's tray (a StatusNotifierItem, through QSystemTrayIcon): it
// stands where the macOS menu-bar item stands. Closing the main window leaves the program
// running there, with the quick access panel, the socket server and every command of the tool;
// the tray's menu opens the window again, shows the quick access panel, locks the vault and
// quits. The AI grant badge ("AI 2") is drawn on its icon, with the grant's tooltip.
//
// The menu speaks the window's language: the App's language setting, read from its
// preferences each time the menu opens (the system's language before the App chose one).

#include <QObject>
#include <QString>
#include <memory>
#include <optional>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace tessaro::host {

class TrayAdapter : public QObject {
    Q_OBJECT
public:
    // `preferencesFolder`: the App's preferences; empty: the usual folder.
    explicit TrayAdapter(QString preferencesFolder = {});
    ~TrayAdapter() override;

    // The grant badge's text and tooltip; none clears the badge.
    void setBadge(const std::optional<QString>& text, const std::optional<QString>& tooltip);
    // "Lock" is offered only while the vault is open.
    void setUnlocked(bool unlocked);

    std::optional<QString> badgeText() const { return _badge; }
    // The menu's entries as they read now (for the tests and for a11y checks).
    QStringList menuTexts() const;
    bool chinese() const;

signals:
    void openRequested();
    void quickAccessRequested();
    void lockRequested();
    void quitRequested();

private:
    void retranslate();
    void repaint();

    QString _preferencesFolder;
    std::unique_ptr<QMenu> _menu;
    QSystemTrayIcon* _tray = nullptr;
    QAction* _open = nullptr;
    QAction* _quickAccess = nullptr;
    QAction* _lock = nullptr;
    QAction* _quit = nullptr;
    std::optional<QString> _badge;
    std::optional<QString> _tooltip;
    bool _unlocked = false;
    bool _missingLogged = false;
};

}  // namespace tessaro::host
