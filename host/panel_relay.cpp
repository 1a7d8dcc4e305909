/*
 * Turns hotkey presses, wake links and the panel's own channel calls into events posted to the two
 * UI instances. Each showing goes through show(), which parks its arguments until the panel has
 * called "ready" and the "ready" handler replays them. The flags _ready, _showing and _pinned tie
 * the handlers together: the hotkey reads _showing to choose between hiding and showing, and the
 * focus handler reads _showing and _pinned to decide whether to hide.
 */
#include "host/panel_relay.h"

#include <QWidget>

#include "app_core/models/foreground_app.h"
#include "host/channel_registry.h"
#include "host/linux/foreground_adapter.h"
#include "host/linux/panel_window.h"
#include "host/linux/window_adapter.h"

namespace tessaro::host {
namespace {
const QString kPanel = QStringLiteral("local.tessaro.qa_panel");
const QString kHotkey = QStringLiteral("tessaro/hotkey");
}  // namespace

PanelRelay::PanelRelay(ChannelRegistry& registry, ForegroundAdapter& foreground,
                       WindowAdapter& windows, PanelWindow& window, PanelSources sources)
    : _registry(registry),
      _foreground(foreground),
      _windows(windows),
      _window(window),
      _sources(std::move(sources)) {
    // Focus loss counts only while the relay believes the panel is showing and its widget is
    // really visible, so a late signal after hiding posts no second "hidden".
    connect(&_window, &PanelWindow::focusLost, this, [this] {
        QWidget* panel = WindowAdapter::panelWindow();
        if (_showing && !_pinned && panel && panel->isVisible())
            hide();
    });
    registry.add(kPanel, QStringLiteral("ready"),
                 [this](QVariant, UiInstance) -> QCoro::Task<QVariant> {
                     // Set before show() below, which would otherwise park the arguments again.
                     _ready = true;
                     // The exchange empties the slot first, so a repeated "ready" does not replay
                     // an old showing.
                     if (auto waiting = std::exchange(_waitingShow, std::nullopt))
                         show(*waiting);
                     co_return QVariant();
                 });
    registry.add(kPanel, QStringLiteral("close"),
                 [this](QVariant, UiInstance) -> QCoro::Task<QVariant> {
                     // The panel closed by itself, so no "hidden" is posted back; with _showing
                     // cleared, the next hotkey press shows the panel instead of hiding it.
                     _showing = false;
                     _pinned = false;
                     co_return QVariant();
                 });
    registry.add(kPanel, QStringLiteral("setPinned"),
                 [this](QVariant args, UiInstance) -> QCoro::Task<QVariant> {
                     // A missing argument reads as false and so unpins.
                     _pinned = args.toMap().value(QStringLiteral("pinned")).toBool();
                     co_return QVariant();
                 });
    registry.add(kPanel, QStringLiteral("lockChanged"),
                 [this](QVariant, UiInstance) -> QCoro::Task<QVariant> {
                     _registry.post(UiInstance::main, kHotkey, QStringLiteral("syncLockState"));
                     co_return QVariant();
                 });
    registry.add(kPanel, QStringLiteral("openMain"),
                 [this](QVariant args, UiInstance) -> QCoro::Task<QVariant> {
                     const QString item =
                         args.toMap().value(QStringLiteral("editItemId")).toString();
                     // Hiding comes before raising the main window: once _showing is false, the
                     // focus loss that raising causes finds nothing left to hide.
                     hide();
                     _windows.raiseMain();
                     if (!item.isEmpty())
                         _registry.post(UiInstance::main, kHotkey, QStringLiteral("openItem"),
                                        QVariantMap{{QStringLiteral("editItemId"), item}});
                     co_return QVariant();
                 });
    registry.declareEvents(kPanel, {QStringLiteral("shown"), QStringLiteral("hidden"),
                                    QStringLiteral("syncLockState")});
    registry.declareEvents(kHotkey, {QStringLiteral("hotkeyFired"), QStringLiteral("syncLockState"),
                                     QStringLiteral("openItem")});
}

QCoro::Task<void> PanelRelay::hotkeyPressed(std::optional<quint32> time) {
    if (_showing) {
        hide();
        co_return;
    }
    if (time)
        _window.activateForUserAction(*time);
    QVariant app;
    try {
        // Two statements, not a conditional: g++ 12 destroys the result of a co_await in either
        // arm of ?: a second time, which corrupts the heap.
        if (_sources.frontmost)
            app = co_await _sources.frontmost();
        else
            app = co_await _foreground.capture();
    } catch (const std::exception&) {
        // The panel asks again itself when it has no application.
    }
    // When the capture failed, `app` is still null and this is an empty map; the panel is shown
    // all the same, only without an application.
    QVariantMap frontmost = app.toMap();
    // Posted before the tab lookup, so the main window does not wait for the browser's extension.
    _registry.post(
        UiInstance::main, kHotkey, QStringLiteral("hotkeyFired"),
        QVariantMap{{QStringLiteral("frontmostApp"), frontmost.value(QStringLiteral("name"))}});
    // Over a browser page the panel fills that page: its origin, from the browser's extension.
    const auto seen = ForegroundApp::fromChannel(app);
    const auto browser = seen ? seen->browser() : std::nullopt;
    if (browser && _sources.activeTabOrigin) {
        std::optional<QString> origin;
        try {
            const QString name = browserIdentityName(*browser);
            origin = co_await _sources.activeTabOrigin(name);
        } catch (const std::exception&) {
            // No extension answered: the panel copies instead of filling.
        }
        // Only an https page is filled; any other page gets a copy.
        if (origin && origin->startsWith(QLatin1String("https://")))
            frontmost.insert(QStringLiteral("fillOrigin"), *origin);
    }
    show(frontmost);
}

void PanelRelay::wake(std::optional<QString> remote) {
    QVariantMap args;
    if (remote)
        args.insert(QStringLiteral("wakeRemote"), *remote);
    // The source is asked with the link's remote id. For "r1" and an answer of ("Claude", "read a
    // login") the panel gets wakeRemote "r1", wakeClient "Claude" and wakeRequest "read a login".
    if (_sources.waitingRequest) {
        if (const auto waiting = _sources.waitingRequest(remote)) {
            args.insert(QStringLiteral("wakeClient"), waiting->first);
            args.insert(QStringLiteral("wakeRequest"), waiting->second);
        }
    }
    show(args);
}

// There is one waiting slot, so a later showing replaces an earlier one. _showing stays false
// while the arguments wait, which means a second hotkey press before "ready" refreshes them and
// does not hide.
void PanelRelay::show(QVariantMap args) {
    if (!_ready) {
        _waitingShow = std::move(args);
        return;
    }
    _showing = true;
    _registry.post(UiInstance::panel, kPanel, QStringLiteral("shown"), args);
}

void PanelRelay::syncLockState() {
    if (_ready)
        _registry.post(UiInstance::panel, kPanel, QStringLiteral("syncLockState"));
}

void PanelRelay::hide() {
    // Dropped even before the panel is ready; otherwise a showing cancelled early would still
    // appear once "ready" arrives.
    _waitingShow.reset();
    if (!_ready)
        return;
    _showing = false;
    _registry.post(UiInstance::panel, kPanel, QStringLiteral("hidden"));
}

}  // namespace tessaro::host
