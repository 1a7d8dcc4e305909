#pragma once

// "local.tessaro.window" (the main window's "vault" and "auth" layouts) and the grant badge of
// "local.tessaro.system_idle" ("setGrantBadge": the badge text and tooltip, which the tray item
// shows). Also raises the main window for the panel's "openMain", for the tray and for a second
// start of the program.
//
// The windows of the two UI instances are found by their object names, "tessaro.mainWindow" and
// "tessaro.quickAccessPanel".

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QVariant>
#include <optional>

class QWidget;

namespace tessaro::host {

class ChannelRegistry;

class WindowAdapter : public QObject {
    Q_OBJECT
public:
    explicit WindowAdapter(ChannelRegistry& registry);
    ~WindowAdapter() override;

    static QWidget* mainWindow();
    static QWidget* panelWindow();
    void setMode(const QString& mode);
    void raiseMain();
    void setGrantBadge(const std::optional<QString>& text, const std::optional<QString>& tooltip);

    // What the badge shows now.
    std::optional<QString> badgeText() const { return _badgeText; }
    const QString& mode() const { return _mode; }

signals:
    void grantBadgeChanged(const std::optional<QString>& text,
                           const std::optional<QString>& tooltip);
    // The main window switched between "vault" and "auth": it was unlocked or locked.
    void modeChanged(const QString& mode);

private:
    QString _mode = QStringLiteral("vault");
    std::optional<QSize> _vaultSize;
    std::optional<QString> _badgeText;
};

}  // namespace tessaro::host
