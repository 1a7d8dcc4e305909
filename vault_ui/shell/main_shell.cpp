/*
 * Places the page beside a sidebar or alone, depending on the window's width, and starts the
 * background sync work on the first show. That show registers listeners for the app lifecycle and
 * the sync status and queues afterFirstFrame(), which requests a sync run, restarts the LAN server
 * if needed and attaches the remote watch. Pure functions decide from a sync status what to
 * restart and what to watch. The state container is looked up through the widget's ancestors, so
 * the shell must sit below an installed scope before it is shown.
 */
#include "vault_ui/shell/main_shell.h"

#include <QEvent>
#include <QPainter>
#include <QTimer>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_sync_coordinator.h"
#include "app_core/services/settings_providers.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "design_system/utils/velto_text_block.h"
#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/provider_scope.h"

namespace tessaro {

std::optional<LanServerRestart> lanServerRestartFor(const std::optional<SyncStatus>& status,
                                                    bool lanShareOn) {
    if (!status || !status->configured)
        return std::nullopt;
    // A missing path and an empty one are treated alike: neither allows folder sharing.
    const QString provider = status->provider.value_or(QString());
    const QString path = status->localPath.value_or(QString());
    const bool folderSharing =
        lanShareOn &&
        (provider == QLatin1String("icloud") || provider == QLatin1String("local_folder")) &&
        !path.isEmpty();
    if (folderSharing)
        return LanServerRestart{path};
    // An engaged result with an empty folder still means a restart, unlike nullopt. The sharing
    // preference plays no part for this provider.
    if (provider == QLatin1String("lan_share"))
        return LanServerRestart{std::nullopt};
    return std::nullopt;
}

RemoteWatchTarget remoteWatchTargetFor(const std::optional<SyncStatus>& status) {
    if (!status)
        return {};
    // An unconfigured status keeps its path but loses its provider; attachWatch() passes such a
    // target on too.
    return {status->localPath, status->configured ? status->provider : std::nullopt};
}

MainShell::MainShell(QWidget* child, QWidget* parent) : QWidget(parent), _child(child) {
    setObjectName("mainShell");
    _child->setParent(this);
}

MainShell::~MainShell() {
    // Zero means that no listener was registered. find() is used because of() can throw, and an
    // exception leaving a destructor ends the program.
    if (_lifecycleListener) {
        if (auto* c = ProviderScope::find(this))
            c->read(appLifecycleProvider)->removeListener(_lifecycleListener);
    }
}

bool MainShell::showsSidebar() const {
    // isHidden() reflects the sidebar's own flag, so the answer holds even while the window itself
    // is not on screen.
    return _sidebar && !_sidebar->isHidden();
}

void MainShell::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The layout mode comes from the window's width, so the window's resizes are watched as well
    // as the shell's own.
    if (!_window) {
        _window = window();
        _window->installEventFilter(this);
    }
    applyLayout();
    // Show events can recur. The layout is redone each time, but the listeners below must be
    // registered once only.
    if (_started)
        return;
    _started = true;
    auto& c = ProviderScope::of(this);
    // The lifecycle callback is held outside the shell, so it checks this guarded pointer before
    // using it.
    QPointer<MainShell> self(this);
    _lifecycleListener =
        c.read(appLifecycleProvider)->addListener([self](platform::AppLifecycleState s) {
            if (!self || s != platform::AppLifecycleState::resumed)
                return;
            auto& c = ProviderScope::of(self);
            c.invalidate(reminderPermissionProvider);
            runDetached(c.read(autoSyncProvider)->runNowThrottled());
        });
    c.listen(syncStatusProvider, this, [this](const state::AsyncValue<SyncStatus>& next) {
        // Loading and error states carry no data and leave the current watch as it is.
        if (next.hasData())
            attachWatch(next.valueIfData());
    });
    // The zero timer fires from the event loop, after this handler has returned. With the shell as
    // its context it is dropped if the shell is destroyed first.
    QTimer::singleShot(0, this, [this] { runDetached(afterFirstFrame()); });
}

bool MainShell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _window && event->type() == QEvent::Resize)
        applyLayout();
    return QWidget::eventFilter(watched, event);
}

void MainShell::resizeEvent(QResizeEvent*) {
    applyLayout();
}

void MainShell::applyLayout() {
    const bool wide = layoutModeOf(this) != LayoutMode::mobile;
    // Built at the first wide layout and merely hidden afterwards. A child added to a visible
    // parent stays invisible until it is shown, hence the setVisible() call below.
    if (wide && !_sidebar) {
        _sidebar = new DesktopSidebar(this);
    }
    if (_sidebar)
        _sidebar->setVisible(wide);
    if (wide) {
        _sidebar->setGeometry(0, 0, kDesktopSidebarWidth, height());
        // A shell narrower than the sidebar gives the page width 0 instead of a negative one.
        _child->setGeometry(kDesktopSidebarWidth, 0, std::max(0, width() - kDesktopSidebarWidth),
                            height());
    } else {
        _child->setGeometry(rect());
    }
}

QCoro::Task<void> MainShell::afterFirstFrame() {
    // The shell can be destroyed while the coroutine is suspended, so this pointer is checked
    // after awaiting and before members are used.
    QPointer<MainShell> self(this);
    auto& c = ProviderScope::of(this);
    runDetached(c.read(autoSyncProvider)->runNowThrottled());
    const SyncStatus status = co_await c.future(syncStatusProvider);
    if (!self)
        co_return;
    const bool lanShareOn = c.read(preferencesServiceProvider)->lanShareOn();
    if (const auto restart = lanServerRestartFor(status, lanShareOn)) {
        auto sync = c.read(syncServiceProvider);
        // A failed start is logged and swallowed, so the remote watch is still attached below.
        try {
            // The pairing window is closed only after the server did start.
            co_await sync->startLanServer(restart->folder);
            co_await sync->closeLanPairing();
        } catch (const std::exception& e) {
            platform::debugLog(QStringLiteral("[Tessaro] lan server restart on unlock failed: ") +
                               platform::errorText(e));
        }
        if (!self)
            co_return;
    }
    // The status listener from showEvent() may already have attached the same target, so this call
    // can repeat it.
    attachWatch(status);
}

void MainShell::attachWatch(const std::optional<SyncStatus>& status) {
    const RemoteWatchTarget target = remoteWatchTargetFor(status);
    ProviderScope::of(this).read(autoSyncProvider)->attachRemoteWatch(target.path, target.provider);
}

// ---- PagePlaceholder

PagePlaceholder::PagePlaceholder(QString pageName, QWidget* parent)
    : QWidget(parent), _pageName(std::move(pageName)) {
    setObjectName(QStringLiteral("page.") + _pageName);
    setAccessibleName(_pageName);
}

void PagePlaceholder::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const VeltoColorScheme& c = velto(this);
    p.fillRect(rect(), c.background);
    VeltoTextBlock name(_pageName, VeltoText::cardTitle(c).withColor(c.textTertiary));
    name.setAlignment(Qt::AlignHCenter);
    // Measured at the width used for drawing: on a page 600 high, a name 20 high starts at y 290.
    const qreal h = name.layout(width() - 40).height;
    name.draw(&p, QPointF(20, (height() - h) / 2), width() - 40);
}

}  // namespace tessaro
