// This build installed into a prefix of the test's own (`cmake --install`, by the ctest fixture
// before these tests): every file where a Linux desktop looks for it, the desktop entry and the
// AppStream file as their validators read them, and a tessaro:// link opened with xdg-open reaching
// the running installed program through the installed entry.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "host/tests/started_desktop.h"
#include "testing/desktop/session_processes.h"

namespace {

using tessaro::host::testing::requireProgram;
using tessaro::host::testing::startDesktop;
using tessaro::host::testing::TestSession;
using tessaro::host::testing::waitUntil;

struct ToolRun {
    int code = -1;
    QString out;
};

ToolRun run(const QString& program, const QStringList& args,
            const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment()) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit)
        return {-1, QString::fromUtf8(p.readAll())};
    return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The prefix the test fixture installed this build into (ctest runs `cmake --install` first).
class Installed : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QFileInfo(prefix).isDir())
            << prefix.toStdString() << " was not installed: run the test through ctest";
    }

    QString at(const QString& relative) const { return prefix + QLatin1Char('/') + relative; }

    const QString prefix = QStringLiteral(TESSARO_INSTALL_PREFIX);
};

TEST_F(Installed, PutsEveryFileWhereTheDesktopLooks) {
    for (const char* program : {"bin/tessaro-desktop", "bin/tessaro", "bin/tessaro-native-host"}) {
        const QFileInfo file(at(QLatin1String(program)));
        EXPECT_TRUE(file.isFile() && file.isExecutable()) << program;
    }
    // The App library where the program looks for it, beside itself.
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("lib/tessaro/libtessaro_app.so"))).isFile());
    for (const char* file :
         {"share/applications/tessaro-desktop.desktop",
          "share/metainfo/app.tessaro.Tessaro.metainfo.xml", "share/man/man1/tessaro.1",
          "share/bash-completion/completions/tessaro", "share/zsh/site-functions/_tessaro",
          "share/fish/vendor_completions.d/tessaro.fish",
          "share/icons/hicolor/scalable/apps/tessaro.svg"})
        EXPECT_GT(QFileInfo(at(QLatin1String(file))).size(), 0) << file;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
        const QString path =
            at(QStringLiteral("share/icons/hicolor/%1x%1/apps/tessaro.png").arg(size));
        const QImage icon(path);
        EXPECT_EQ(icon.size(), QSize(size, size)) << path.toStdString();
        // The logo's rounded square: coloured in the middle, transparent in the corner.
        if (!icon.isNull()) {
            EXPECT_EQ(qAlpha(icon.pixel(size / 2, size / 8)), 255) << size;
            EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << size;
        }
    }
}

TEST_F(Installed, TheManualAndCompletionsAreWhatTheToolPrints) {
    const QString tool = at(QStringLiteral("bin/tessaro"));
    const struct {
        const char* file;
        QStringList args;
    } cases[] = {
        {"share/man/man1/tessaro.1", {QStringLiteral("man")}},
        {"share/bash-completion/completions/tessaro",
         {QStringLiteral("completions"), QStringLiteral("bash")}},
        {"share/zsh/site-functions/_tessaro",
         {QStringLiteral("completions"), QStringLiteral("zsh")}},
        {"share/fish/vendor_completions.d/tessaro.fish",
         {QStringLiteral("completions"), QStringLiteral("fish")}},
    };
    for (const auto& c : cases) {
        QProcess p;
        p.start(tool, c.args);
        ASSERT_TRUE(p.waitForFinished(30000)) << c.file;
        EXPECT_EQ(p.exitCode(), 0) << c.file;
        EXPECT_EQ(p.readAllStandardOutput(), contents(at(QLatin1String(c.file)))) << c.file;
    }
}

TEST_F(Installed, TheDesktopEntryAndTheAppStreamFilePassTheirValidators) {
    ASSERT_TRUE(requireProgram(QStringLiteral("desktop-file-validate"),
                               QStringLiteral("desktop-file-utils")));
    ASSERT_TRUE(requireProgram(QStringLiteral("appstreamcli"), QStringLiteral("appstream")));
    const QString entry = at(QStringLiteral("share/applications/tessaro-desktop.desktop"));
    const ToolRun desktop = run(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(desktop.code, 0) << desktop.out.toStdString();
    EXPECT_FALSE(desktop.out.contains(QLatin1String("error:")) ||
                 desktop.out.contains(QLatin1String("warning:")))
        << desktop.out.toStdString();
    const ToolRun metainfo =
        run(QStringLiteral("appstreamcli"),
            {QStringLiteral("validate"), QStringLiteral("--no-net"),
             at(QStringLiteral("share/metainfo/app.tessaro.Tessaro.metainfo.xml"))});
    EXPECT_EQ(metainfo.code, 0) << metainfo.out.toStdString();

    // The entry starts the installed program, for tessaro:// links, and the install registered it.
    const QByteArray text = contents(entry);
    EXPECT_TRUE(
        text.contains("\nExec=" + at(QStringLiteral("bin/tessaro-desktop")).toUtf8() + " %u\n"))
        << text.constData();
    EXPECT_TRUE(text.contains("\nMimeType=x-scheme-handler/tessaro;\n")) << text.constData();
    EXPECT_TRUE(contents(at(QStringLiteral("share/applications/mimeinfo.cache")))
                    .contains("x-scheme-handler/tessaro=tessaro-desktop.desktop;"));
}

TEST_F(Installed, NoProgramLooksIntoTheBuildForItsLibraries) {
    for (const char* file : {"bin/tessaro-desktop", "bin/tessaro", "bin/tessaro-native-host",
                             "lib/tessaro/libtessaro_app.so"}) {
        const ToolRun dynamic =
            run(QStringLiteral("readelf"), {QStringLiteral("-d"), at(QLatin1String(file))});
        EXPECT_EQ(dynamic.code, 0) << file;
        EXPECT_FALSE(dynamic.out.contains(QLatin1String(TESSARO_BUILD_DIR)))
            << file << dynamic.out.toStdString();
    }
}

TEST_F(Installed, XdgOpenHandsATessaroLinkToTheRunningProgram) {
    ASSERT_TRUE(requireProgram(QStringLiteral("xdg-open"), QStringLiteral("xdg-utils")));
    TestSession session;
    ASSERT_TRUE(session.startX());
    ASSERT_TRUE(session.startBus());
    auto& env = session.environment();
    // A desktop without its own opener (xdg-open's generic way: the handler the installed
    // entries name), whose applications include this prefix's.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "GNOME_DESKTOP_SESSION_ID", "XDG_DATA_DIRS"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("XDG_DATA_DIRS"),
               at(QStringLiteral("share")) + QStringLiteral(":/usr/local/share:/usr/share"));
    env.insert(QStringLiteral("BROWSER"), QStringLiteral("/bin/false"));
    env.insert(QStringLiteral("TESSARO_API_BASE"), QStringLiteral("http://127.0.0.1:9"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // Listening for later starts before the core's socket opens: then a second start hands over.
    const auto desktop = startDesktop(session, at(QStringLiteral("bin/tessaro-desktop")));
    ASSERT_TRUE(desktop.up);

    session.run(QStringLiteral("xdg-open"), {QStringLiteral("tessaro://unlock")}, 30000);
    QByteArray log;
    EXPECT_TRUE(waitUntil(
        [&] {
            log += desktop.process->readAllStandardError();
            return log.contains("[Tessaro] deeplink received: tessaro://unlock");
        },
        std::chrono::seconds(30)))
        << log.constData();
    desktop.process->terminate();
    EXPECT_TRUE(desktop.process->waitForFinished(15000));
}

}  // namespace
