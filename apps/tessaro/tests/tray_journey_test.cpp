// The program's tray item, in the real tessaro-desktop under an X server: a stand-in for the
// desktop panel's tray watcher on the session bus (no panel runs under Xvfb) sees the item
// register, and the test reads and clicks its menu over the bus as a panel does. Closing the
// window with the window manager's close key leaves the program running: the command-line tool
// still answers, the quick access panel opens from the tray, the window comes back, the vault
// locks from the tray, and "Quit" ends the program with the vault locked.
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "apps/tessaro/tests/real_desktop.h"

namespace {

using tessaro::e2e::RealDesktop;
using tessaro::e2e::waitUntil;

constexpr const char* kTrayPassword = "Tray-Journey-Passphrase-9";

// The tray item's menu as a panel reads it: entry label → entry id.
struct TrayMenu {
    QString service;
    QString path;
    std::map<QString, int> ids;
};

TrayMenu readMenu(RealDesktop& desktop, const QString& service) {
    TrayMenu menu{service, {}, {}};
    // The item names its menu's object: "(<objectpath '/MenuBar'>,)".
    const QString prop =
        desktop.busCall({QStringLiteral("--dest"), service, QStringLiteral("--object-path"),
                         QStringLiteral("/StatusNotifierItem"), QStringLiteral("--method"),
                         QStringLiteral("org.freedesktop.DBus.Properties.Get"),
                         QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
    menu.path = QRegularExpression(QStringLiteral("'(/[^']*)'")).match(prop).captured(1);
    const QString layout = desktop.busCall(
        {QStringLiteral("--dest"), service, QStringLiteral("--object-path"), menu.path,
         QStringLiteral("--method"), QStringLiteral("com.canonical.dbusmenu.GetLayout"),
         // "--": the depth -1 is an argument, not one of gdbus's options.
         QStringLiteral("--"), QStringLiteral("0"), QStringLiteral("-1"), QStringLiteral("[]")});
    // Each entry: "(ID, {... 'label': <'TEXT'> ...}, [])".
    QRegularExpression entry(QStringLiteral("\\((\\d+), \\{[^}]*'label': <'([^']*)'>"));
    for (auto it = entry.globalMatch(layout); it.hasNext();) {
        const auto m = it.next();
        QString label = m.captured(2);
        label.remove(QLatin1Char('&'));  // mnemonic marks
        menu.ids[label] = m.captured(1).toInt();
    }
    return menu;
}

void clickEntry(RealDesktop& desktop, const TrayMenu& menu, const QString& label) {
    ASSERT_TRUE(menu.ids.count(label)) << "no tray entry " << label.toStdString();
    desktop.busCall({QStringLiteral("--dest"), menu.service, QStringLiteral("--object-path"),
                     menu.path, QStringLiteral("--method"),
                     QStringLiteral("com.canonical.dbusmenu.Event"),
                     QString::number(menu.ids.at(label)), QStringLiteral("clicked"),
                     QStringLiteral("<0>"), QStringLiteral("0")});
}

TEST(TrayJourney, ClosingTheWindowLeavesTheProgramInTheTray) {
    RealDesktop desktop;
    desktop.session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    desktop.session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    ASSERT_TRUE(desktop.startSession());
    // An account made first; the next start finds it, and is unlocked with the tray there.
    ASSERT_TRUE(desktop.start());
    ASSERT_EQ(desktop.control(QStringLiteral("create ") + kTrayPassword), "ok");
    ASSERT_TRUE(desktop.stop());
    const QString bin = qEnvironmentVariable("TESSARO_BIN_DIR");
    QProcess* watcher =
        desktop.session().start(bin + QStringLiteral("/tessaro-fake-tray-watcher"), {});
    ASSERT_TRUE(desktop.session().waitForOutput(watcher, QStringLiteral("ready")));
    ASSERT_TRUE(desktop.start());
    ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kTrayPassword), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    // The item registers with the panel's watcher.
    ASSERT_TRUE(desktop.session().waitForOutput(watcher, QStringLiteral("item "), 20000));
    const QString service = desktop.trayItem();
    ASSERT_FALSE(service.isEmpty());
    TrayMenu menu = readMenu(desktop, service);
    for (const char* label : {"Open Tessaro", "Quick Access", "Lock", "Quit Tessaro"})
        EXPECT_TRUE(menu.ids.count(QString::fromLatin1(label))) << label;

    // The window closed with the window manager's close key (as its title bar's close button
    // asks): hidden, not ended.
    // On a busy machine the window manager may not have made the window active yet when the
    // key arrives, and then no window takes it: the key is pressed again until the window goes.
    ASSERT_TRUE(desktop.click(QStringLiteral("sidebar.all")));
    bool hidden = false;
    for (int press = 0; press < 3 && !hidden; ++press) {
        ASSERT_TRUE(desktop.key(QStringLiteral("alt+F4")));
        hidden = waitUntil([&] { return desktop.probe(QStringLiteral("window")) == "hidden"; },
                           std::chrono::milliseconds(5000));
    }
    ASSERT_TRUE(hidden) << "the window manager's close key left the window shown";
    EXPECT_EQ(desktop.process()->state(), QProcess::Running);
    // The socket server, and so the command-line tool, still answer.
    const auto status = desktop.tessaro({"status"});
    EXPECT_EQ(status.exit_code, 0) << status.err;
    EXPECT_EQ(status.out, "running: true\nunlocked: true\nprotocol: v1\n");

    // The quick access panel from the tray, while the window is closed.
    clickEntry(desktop, menu, QStringLiteral("Quick Access"));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("panel"), QStringLiteral("open")));
    // As with the close key: the panel may be open before the window manager has given it the
    // keyboard, and then the key goes nowhere; it is pressed again until the panel goes.
    bool panelHidden = false;
    for (int press = 0; press < 3 && !panelHidden; ++press) {
        ASSERT_TRUE(desktop.key(QStringLiteral("Escape")));
        panelHidden = waitUntil([&] { return desktop.probe(QStringLiteral("panel")) == "hidden"; },
                                std::chrono::milliseconds(5000));
    }
    EXPECT_TRUE(panelHidden) << "Escape left the quick access panel open";

    // The window comes back from the tray.
    clickEntry(desktop, menu, QStringLiteral("Open Tessaro"));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("window"), QStringLiteral("shown")));

    // Lock from the tray: the window shows the unlock page and the core is locked.
    clickEntry(desktop, menu, QStringLiteral("Lock"));
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    EXPECT_EQ(desktop.control(QStringLiteral("state")), "locked");

    // Quit from the tray ends the program.
    ASSERT_EQ(desktop.control(QStringLiteral("unlock ") + kTrayPassword), "ok");
    clickEntry(desktop, menu, QStringLiteral("Quit Tessaro"));
    ASSERT_TRUE(desktop.process()->waitForFinished(15000));
    EXPECT_EQ(desktop.process()->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(desktop.process()->exitCode(), 0);
}

}  // namespace
