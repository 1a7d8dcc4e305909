#pragma once

// The frame around every page of the vault area: the desktop sidebar beside the page in the
// tablet and desktop layouts, the page alone on a phone-sized window; and the background sync
// that the vault area keeps going (a catch-up run when shown and on every return to the
// foreground, this computer's LAN server where it serves one, the watch on the sync folder).

#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/sync_models.h"
#include "vault_ui/shell/layout_mode.h"

namespace tessaro {

class DesktopSidebar;

// What the shell restarts when it first shows: nothing, or the LAN server with a folder path
// (folder sharing) or without one (the "lan_share" provider).
struct LanServerRestart {
    std::optional<QString> folder;
    bool operator==(const LanServerRestart&) const = default;
};
std::optional<LanServerRestart> lanServerRestartFor(const std::optional<SyncStatus>& status,
                                                    bool lanShareOn);

// The folder and provider the remote watch follows for a sync status.
struct RemoteWatchTarget {
    std::optional<QString> path;
    std::optional<QString> provider;
    bool operator==(const RemoteWatchTarget&) const = default;
};
RemoteWatchTarget remoteWatchTargetFor(const std::optional<SyncStatus>& status);

class MainShell : public QWidget {
    Q_OBJECT
public:
    // Takes `child`, the navigator of the vault area's pages.
    explicit MainShell(QWidget* child, QWidget* parent = nullptr);
    ~MainShell() override;

    QWidget* child() const { return _child; }
    DesktopSidebar* sidebar() const { return _sidebar; }
    bool showsSidebar() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyLayout();
    QCoro::Task<void> afterFirstFrame();
    void attachWatch(const std::optional<SyncStatus>& status);

    QWidget* _child;
    DesktopSidebar* _sidebar = nullptr;
    QPointer<QWidget> _window;
    bool _started = false;
    int _lifecycleListener = 0;
};

// What a route shows until the screen that belongs to it exists: its page's name.
class PagePlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit PagePlaceholder(QString pageName, QWidget* parent = nullptr);
    const QString& pageName() const { return _pageName; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _pageName;
};

}  // namespace tessaro
