/*
 * Switches the main window between its "auth" and "vault" layouts, brings it to the front, and
 * passes the grant badge on as a signal. Calls arrive through handlers in the ChannelRegistry or
 * directly from the host. The windows are looked up by object name at each use, so the adapter
 * owns none and works before they exist.
 */
#include "host/linux/window_adapter.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "host/channel_registry.h"

namespace tessaro::host {
namespace {

const QSize kAuthSize{440, 640};
const QSize kDefaultVaultSize{1100, 720};

const QString kMainWindowName = QStringLiteral("tessaro.mainWindow");
const QString kPanelWindowName = QStringLiteral("tessaro.quickAccessPanel");

// Searches hidden windows as well, so a closed but living main window is still found. Callers must
// expect null.
QWidget* windowNamed(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->objectName() == name)
            return w;
    return nullptr;
}

}  // namespace

WindowAdapter::WindowAdapter(ChannelRegistry& registry) {
    registry.add(QStringLiteral("local.tessaro.window"), QStringLiteral("setMode"),
                 [this](QVariant args, UiInstance) -> QCoro::Task<QVariant> {
                     setMode(args.toMap().value(QStringLiteral("mode")).toString());
                     co_return QVariant();
                 });
    registry.add(QStringLiteral("local.tessaro.system_idle"), QStringLiteral("setGrantBadge"),
                 [this](QVariant args, UiInstance) -> QCoro::Task<QVariant> {
                     const QVariantMap m = args.toMap();
                     // Keeps a missing or null value apart from a text, since toString() would
                     // make both an empty string.
                     const auto text = [&](const char* key) -> std::optional<QString> {
                         const QVariant v = m.value(QLatin1String(key));
                         if (!v.isValid() || v.isNull())
                             return std::nullopt;
                         return v.toString();
                     };
                     setGrantBadge(text("text"), text("tooltip"));
                     co_return QVariant();
                 });
}

WindowAdapter::~WindowAdapter() = default;

QWidget* WindowAdapter::mainWindow() {
    return windowNamed(kMainWindowName);
}

QWidget* WindowAdapter::panelWindow() {
    return windowNamed(kPanelWindowName);
}

void WindowAdapter::setMode(const QString& mode) {
    // Checked before anything is stored, so a bad mode leaves the state and the window as they
    // were.
    if (mode != QLatin1String("vault") && mode != QLatin1String("auth"))
        throw std::invalid_argument("window mode must be \"vault\" or \"auth\", not \"" +
                                    mode.toStdString() + "\"");
    QWidget* w = mainWindow();
    const QString previous = _mode;
    _mode = mode;
    // Listeners are told even when no window exists yet, because the mode also stands for locked
    // or unlocked. Repeating the current mode does nothing, which keeps a size the user has
    // chosen.
    if (previous != mode)
        emit modeChanged(mode);
    if (w == nullptr || previous == mode)
        return;
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    QSize size;
    if (mode == QLatin1String("auth")) {
        // The size is saved on leaving "vault" and restored on return: a window of 1300 by 800
        // shrinks to 440 by 640 and later gets 1300 by 800 back. The default serves when no size
        // was saved.
        _vaultSize = w->size();
        size = kAuthSize;
    } else {
        size = _vaultSize.value_or(kDefaultVaultSize);
    }
    // Each side is limited to the free screen area: 1100 by 720 on an area of 1280 by 700 becomes
    // 1100 by 700.
    size = size.boundedTo(area.size());
    w->resize(size);
    w->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void WindowAdapter::raiseMain() {
    QWidget* w = mainWindow();
    if (w == nullptr)
        return;
    // show() alone would leave a minimized window minimized.
    if (w->isMinimized())
        w->showNormal();
    else
        w->show();
    w->raise();
    w->activateWindow();
}

void WindowAdapter::setGrantBadge(const std::optional<QString>& text,
                                  const std::optional<QString>& tooltip) {
    // An empty text becomes none here, so badgeText() and the signal agree; the tooltip goes out
    // as given.
    _badgeText = text && !text->isEmpty() ? text : std::nullopt;
    emit grantBadgeChanged(_badgeText, tooltip);
}

}  // namespace tessaro::host
