// tessaro-desktop as `make run` builds it, without TESSARO_TEST_HOOKS (built and run only there):
// asked through the environment for the doors a test build opens, it opens none. No control
// socket (which can allow command-line confirmations), no window probe, no App library taken
// from TESSARO_APP_LIBRARY, and TESSARO_VERIFY_CALLER=0 lets no program but the installed
// browser bridges speak for a browser.
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include "host/tests/started_desktop.h"
#include "testing/desktop/session_processes.h"

namespace {

using tessaro::host::testing::startDesktop;
using tessaro::host::testing::TestSession;
using tessaro::host::testing::waitUntil;

// One request frame (4-byte little-endian length, then JSON) and the reply frame to it.
QJsonObject exchange(const QString& socketPath, const QJsonObject& request) {
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(5000))
        return {{"connect", socket.errorString()}};
    const QByteArray body = QJsonDocument(request).toJson(QJsonDocument::Compact);
    QByteArray frame(4, '\0');
    qToLittleEndian<quint32>(static_cast<quint32>(body.size()), frame.data());
    socket.write(frame + body);
    socket.flush();
    QByteArray reply;
    waitUntil(
        [&] {
            socket.waitForReadyRead(50);
            reply += socket.readAll();
            return reply.size() >= 4 &&
                   reply.size() >= 4 + qFromLittleEndian<quint32>(reply.constData());
        },
        std::chrono::seconds(20));
    if (reply.size() < 4)
        return {{"read", QStringLiteral("no reply")}};
    return QJsonDocument::fromJson(reply.mid(4, qFromLittleEndian<quint32>(reply.constData())))
        .object();
}

TEST(ShippedDesktop, OpensNoTestDoor) {
    TestSession session;
    ASSERT_TRUE(session.startX());
    ASSERT_TRUE(session.startBus());
    const QString control = session.dir() + QStringLiteral("/control.sock");
    const QString probe = session.dir() + QStringLiteral("/probe.sock");
    auto& env = session.environment();
    env.insert(QStringLiteral("TESSARO_DESKTOP_CONTROL"), control);
    env.insert(QStringLiteral("TESSARO_APP_PROBE"), probe);
    env.insert(QStringLiteral("TESSARO_VERIFY_CALLER"), QStringLiteral("0"));
    // A test build would load this instead of the App beside the program, and fail.
    env.insert(QStringLiteral("TESSARO_APP_LIBRARY"), session.dir() + QStringLiteral("/none.so"));
    env.insert(QStringLiteral("TESSARO_API_BASE"), QStringLiteral("http://127.0.0.1:9"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    // A test build's doors would be open by the time its core's socket is.
    const auto desktop = startDesktop(
        session, qEnvironmentVariable("TESSARO_BIN_DIR") + QStringLiteral("/tessaro-desktop"));
    ASSERT_TRUE(desktop.up);

    EXPECT_FALSE(QFileInfo::exists(control)) << "a control socket at " << control.toStdString();
    EXPECT_FALSE(QFileInfo::exists(probe)) << "a window probe at " << probe.toStdString();

    // This test is no installed bridge: the switch that a test build honours changes nothing.
    const QJsonObject hello =
        exchange(desktop.socket, {{"id", "h"}, {"type", "browser_hello"}, {"browser", "chrome"}});
    EXPECT_EQ(hello.value("ok"), QJsonValue(false)) << QJsonDocument(hello).toJson().constData();
    EXPECT_TRUE(hello.value("error").toString().startsWith(QLatin1String("forbidden:")))
        << QJsonDocument(hello).toJson().constData();

    desktop.process->terminate();
    EXPECT_TRUE(desktop.process->waitForFinished(15000));
}

}  // namespace
