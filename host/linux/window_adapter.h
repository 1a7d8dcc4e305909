#pragma once

// "local.tessaro.window" (the main window's "vault" and "auth" layouts) and the grant badge of
// "local.tessaro.system_idle" ("setGrantBadge": a tray icon with the badge text drawn on it and
// the tooltip, where the desktop has a tray; clicking it locks). Also raises the main window for
// the panel's "openMain" and for a second start of the program.
//
// The windows of the two UI instances are told apart by the property "tessaroUiInstance"
// ("main" or "panel") on a top-level widget; without it, a tool, popup or always-on-top window
// counts as the panel's and any other visible one as the main window.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>
#include <optional>

class QWidget;
class QSystemTrayIcon;

namespace tessaro::host {

class ChannelRegistry;

class WindowAdapter : public QObject {
    Q_OBJECT
public:
    explicit WindowAdapter(ChannelRegistry& registry);
    ~WindowAdapter() override;

    static QWidget* mainWindow();
    void setMode(const QString& mode);
    void raiseMain();
    void setGrantBadge(const std::optional<QString>& text, const std::optional<QString>& tooltip);

    // What the badge shows now (the tray may not exist).
    std::optional<QString> badgeText() const { return _badgeText; }

signals:
    void lockRequested();

private:
    QString _mode = QStringLiteral("vault");
    std::optional<QSize> _vaultSize;
    std::optional<QString> _badgeText;
    QSystemTrayIcon* _tray = nullptr;
    bool _trayMissingLogged = false;
};

}  // namespace tessaro::host
