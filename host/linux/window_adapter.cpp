#include "host/linux/window_adapter.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWidget>

#include "host/channel_registry.h"
#include "host/host_log.h"

namespace tessaro::host {
namespace {

const QSize kAuthSize{440, 640};
const QSize kDefaultVaultSize{1100, 720};

bool isPanelWindow(const QWidget* w) {
    const QVariant marked = w->property("tessaroUiInstance");
    if (marked.isValid())
        return marked.toString() == QLatin1String("panel");
    const Qt::WindowFlags f = w->windowFlags();
    return (f & Qt::WindowType_Mask) == Qt::Tool || (f & Qt::WindowType_Mask) == Qt::Popup ||
           f.testFlag(Qt::WindowStaysOnTopHint);
}

QIcon badgeIcon(const QString& text) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2f, 0x6f, 0xeb));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(pixmap.rect(), 14, 14);
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(text.size() > 3 ? 18 : 26);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(pixmap.rect(), Qt::AlignCenter, text);
    return QIcon(pixmap);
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

WindowAdapter::~WindowAdapter() {
    delete _tray;
}

QWidget* WindowAdapter::mainWindow() {
    QWidget* best = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (isPanelWindow(w) || (!w->isWindow()))
            continue;
        const QVariant marked = w->property("tessaroUiInstance");
        if (marked.toString() == QLatin1String("main"))
            return w;
        if (!w->isVisible() && !w->isMinimized())
            continue;
        if (best == nullptr || w->width() * w->height() > best->width() * best->height())
            best = w;
    }
    return best;
}

void WindowAdapter::setMode(const QString& mode) {
    if (mode != QLatin1String("vault") && mode != QLatin1String("auth"))
        throw std::invalid_argument("window mode must be \"vault\" or \"auth\", not \"" +
                                    mode.toStdString() + "\"");
    QWidget* w = mainWindow();
    const QString previous = _mode;
    _mode = mode;
    if (w == nullptr || previous == mode)
        return;
    const QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    QSize size;
    if (mode == QLatin1String("auth")) {
        _vaultSize = w->size();
        size = kAuthSize;
    } else {
        size = _vaultSize.value_or(kDefaultVaultSize);
    }
    size = size.boundedTo(area.size());
    w->resize(size);
    w->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
}

void WindowAdapter::raiseMain() {
    QWidget* w = mainWindow();
    if (w == nullptr)
        return;
    if (w->isMinimized())
        w->showNormal();
    else
        w->show();
    w->raise();
    w->activateWindow();
}

void WindowAdapter::setGrantBadge(const std::optional<QString>& text,
                                  const std::optional<QString>& tooltip) {
    _badgeText = text && !text->isEmpty() ? text : std::nullopt;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        if (!_trayMissingLogged)
            hostLog(QStringLiteral("no system tray here; the grant badge is not shown"));
        _trayMissingLogged = true;
        return;
    }
    if (!_badgeText) {
        if (_tray)
            _tray->hide();
        return;
    }
    if (_tray == nullptr) {
        _tray = new QSystemTrayIcon;
        connect(_tray, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason r) {
                    if (r == QSystemTrayIcon::Trigger)
                        emit lockRequested();
                });
    }
    _tray->setIcon(badgeIcon(*_badgeText));
    _tray->setToolTip(tooltip.value_or(QString()));
    _tray->show();
}

}  // namespace tessaro::host
