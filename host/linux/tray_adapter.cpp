/*
 * Shows the program in the system tray and turns clicks and menu choices into signals, leaving the
 * actions themselves to whoever connects to them. The setters keep the badge and tooltip, and
 * repaint() rebuilds the icon and its hint from that state. The language is looked up in the
 * preferences again at each retranslate() and repaint(), so no change notice is needed. The menu
 * and its actions must exist before the tray icon, and the icon must go before the menu.
 */
#include "host/linux/tray_adapter.h"

#include <QAction>
#include <QFile>
#include <QFont>
#include <QIcon>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "app_core/services/prefs/key_value_store.h"
#include "host/host_log.h"

namespace tessaro::host {
namespace {

const QColor kAccent(0x2f, 0x6f, 0xeb);

// The program's mark: the theme's "tessaro" icon where one is installed, else a drawn one.
QPixmap markPixmap() {
    const QIcon themed = QIcon::fromTheme(QStringLiteral("tessaro"));
    // An installed theme icon wins, and the drawing below is the fallback that needs no file.
    if (!themed.isNull())
        return themed.pixmap(64, 64);
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kAccent);
    p.drawRoundedRect(QRectF(4, 4, 56, 56), 14, 14);
    // A keyhole: the vault's sign at tray size.
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(32, 26), 9, 9);
    // The stem widens from 10 to 16 pixels downwards. It starts at y 30, inside the circle that
    // reaches down to 35, so the two shapes join without a gap.
    QPainterPath stem;
    stem.moveTo(27, 30);
    stem.lineTo(37, 30);
    stem.lineTo(40, 48);
    stem.lineTo(24, 48);
    stem.closeSubpath();
    p.drawPath(stem);
    return pixmap;
}

QIcon iconWith(const std::optional<QString>& badge) {
    QPixmap pixmap = markPixmap();
    if (badge) {
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        QFont font = p.font();
        font.setBold(true);
        // Longer texts get a smaller font to fit the icon: "AI 2" has four characters and is drawn
        // at 19 pixels, "AI 12" has five and is drawn at 15.
        font.setPixelSize(badge->size() > 4 ? 15 : 19);
        p.setFont(font);
        const QRect text = p.fontMetrics().boundingRect(*badge);
        // The pill is the text plus 12 pixels of padding, held to the icon's width and set against
        // the right edge. A text 40 wide gives a pill of 52 from x 12 to 64; one 60 wide would
        // need 72 and is cut to 64.
        const qreal w = std::min<qreal>(64, text.width() + 12);
        const QRectF pill(64 - w, 36, w, 28);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xe5, 0x48, 0x4d));
        p.drawRoundedRect(pill, 14, 14);
        p.setPen(Qt::white);
        p.drawText(pill, Qt::AlignCenter, *badge);
    }
    return QIcon(pixmap);
}

}  // namespace

TrayAdapter::TrayAdapter(QString preferencesFolder)
    : _preferencesFolder(std::move(preferencesFolder)), _menu(std::make_unique<QMenu>()) {
    // The entries start without text; retranslate() below fills them in.
    _open = _menu->addAction(QString(), this, &TrayAdapter::openRequested);
    _quickAccess = _menu->addAction(QString(), this, &TrayAdapter::quickAccessRequested);
    _lock = _menu->addAction(QString(), this, &TrayAdapter::lockRequested);
    _menu->addSeparator();
    _quit = _menu->addAction(QString(), this, &TrayAdapter::quitRequested);
    // The language may have changed in the window since the menu last opened.
    connect(_menu.get(), &QMenu::aboutToShow, this, &TrayAdapter::retranslate);
    // The tray icon does not exist yet, so this sets the menu's texts and skips the repaint, which
    // follows once _tray is made.
    retranslate();
    setUnlocked(false);

    _tray = new QSystemTrayIcon(this);
    _tray->setContextMenu(_menu.get());
    connect(_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
        // A plain or double click opens the window. Other reasons, such as the request for the
        // context menu, must not, or the window would come up with the menu.
        if (r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick)
            emit openRequested();
    });
    repaint();
    _tray->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        hostLog(
            QStringLiteral("no system tray here yet; closing the window keeps the program "
                           "running, and a second start brings the window back"));
}

// As a child of this object the icon would otherwise be deleted by QObject's destructor, which
// runs after the _menu member is already destroyed.
TrayAdapter::~TrayAdapter() {
    // The tray icon refers to the menu: it goes first.
    delete _tray;
    _tray = nullptr;
}

bool TrayAdapter::chinese() const {
    const QString folder =
        _preferencesFolder.isEmpty() ? KeyValueStore::defaultFolder() : _preferencesFolder;
    if (QFile::exists(folder + QStringLiteral("/preferences.ini"))) {
        // A stored locale decides on its own, and just the exact code "zh" means Chinese; the
        // system's language counts when no file or no value is there.
        if (const auto code = KeyValueStore::open(folder)->getString(QStringLiteral("pref.locale")))
            return *code == QLatin1String("zh");
    }
    return QLocale::system().language() == QLocale::Chinese;
}

void TrayAdapter::retranslate() {
    const bool zh = chinese();
    const auto t = [zh](const char* en, const char* cn) {
        return zh ? QString::fromUtf8(cn) : QString::fromUtf8(en);
    };
    _open->setText(t("Open Tessaro", "打开泰萨罗"));
    _quickAccess->setText(t("Quick Access", "快速访问"));
    _lock->setText(t("Lock", "锁定"));
    _quit->setText(t("Quit Tessaro", "退出泰萨罗"));
    if (_tray)
        repaint();
}

void TrayAdapter::setUnlocked(bool unlocked) {
    _unlocked = unlocked;
    _lock->setEnabled(unlocked);
}

void TrayAdapter::setBadge(const std::optional<QString>& text,
                           const std::optional<QString>& tooltip) {
    // An empty text counts as no badge, and without a badge the tooltip is dropped too, so an
    // ended grant leaves no hint behind.
    _badge = text && !text->isEmpty() ? text : std::nullopt;
    _tooltip = _badge ? tooltip : std::nullopt;
    repaint();
}

void TrayAdapter::repaint() {
    _tray->setIcon(iconWith(_badge));
    // Plain text: a client's name in a grant's tooltip is data, not markup.
    const QString base = chinese() ? QStringLiteral("泰萨罗") : QStringLiteral("Tessaro");
    _tray->setToolTip(_tooltip && !_tooltip->isEmpty() ? base + QStringLiteral(" — ") + *_tooltip
                                                       : base);
}

QStringList TrayAdapter::menuTexts() const {
    QStringList out;
    // Gives the entries in menu order as retranslate() last set them; a language change shows up
    // after the menu next opens.
    for (const QAction* a : _menu->actions())
        if (!a->isSeparator())
            out << a->text();
    return out;
}

}  // namespace tessaro::host
