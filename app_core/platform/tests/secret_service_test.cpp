// The Secret Service client against a real gnome-keyring on a message bus of the test's own: what
// it stores comes back, libsecret's own tool reads it and is read by it, and the secret never
// crosses the bus in the clear.

#include <gtest/gtest.h>
#include <QProcess>
#include <memory>

#include <qcoro/qcorotask.h>

#include "app_core/platform/secret_service.h"
#include "testing/desktop/session_processes.h"

namespace {

using tessaro::host::testing::TestSession;
using tessaro::host::testing::waitUntil;
using tessaro::platform::SecretService;

const QString kSchema = QStringLiteral("org.tessaro.test.secret");

// The bus and keyring are the program's: QtDBus reads the session bus address once.
TestSession* session = nullptr;

class SecretServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(session, nullptr);
        ASSERT_TRUE(SecretService::available());
    }

    // A bus monitor of the test's bus, eavesdropping every message from now on.
    QProcess* monitor() {
        QProcess* m = session->start(QStringLiteral("dbus-monitor"), {QStringLiteral("--session")});
        EXPECT_TRUE(session->waitForOutput(m, QStringLiteral("NameAcquired"), 5000));
        return m;
    }

    static QString monitored(QProcess* m) {
        // Let the last messages arrive before reading what was seen.
        waitUntil([] { return false; }, std::chrono::milliseconds(300));
        return QString::fromUtf8(m->readAllStandardOutput());
    }

    static QString hexBytes(const QString& text) {
        QStringList bytes;
        for (const char c : text.toUtf8())
            bytes << QStringLiteral("%1").arg(static_cast<unsigned char>(c), 2, 16,
                                              QLatin1Char('0'));
        return bytes.join(QLatin1Char(' '));
    }
};

TEST_F(SecretServiceTest, StoredSecretComesBackAndNeverCrossesTheBusInTheClear) {
    QProcess* m = monitor();
    const QString secret = QStringLiteral("k3y-Wombat-7781-\u5bc6\u94a5");
    SecretService secrets(kSchema);
    const SecretService::Attributes attributes{
        {QStringLiteral("name"), QStringLiteral("roundtrip")}};
    QCoro::waitFor(secrets.store(attributes, QStringLiteral("Round trip"), secret));
    EXPECT_EQ(QCoro::waitFor(secrets.lookup(attributes)), std::optional<QString>(secret));

    const QString seen = monitored(m);
    EXPECT_FALSE(seen.contains(QStringLiteral("k3y-Wombat-7781")));
    EXPECT_FALSE(seen.contains(hexBytes(QStringLiteral("k3y-Wombat"))));
    ASSERT_TRUE(seen.contains(QLatin1String("dh-ietf1024-sha256-aes128-cbc-pkcs7")))
        << "the monitor saw no encrypted session being opened";

    QCoro::waitFor(secrets.clear(attributes));
    EXPECT_EQ(QCoro::waitFor(secrets.lookup(attributes)), std::nullopt);
}

TEST_F(SecretServiceTest, ReadsAndIsReadByLibsecretsTool) {
    // secret-tool writes with its own schema; a lookup that takes any schema finds it.
    QProcess store;
    store.setProcessEnvironment(session->environment());
    store.start(QStringLiteral("secret-tool"),
                {QStringLiteral("store"), QStringLiteral("--label=From the tool"),
                 QStringLiteral("name"), QStringLiteral("from-tool")});
    ASSERT_TRUE(store.waitForStarted());
    store.write("written by secret-tool");
    store.closeWriteChannel();
    ASSERT_TRUE(store.waitForFinished(10000));
    ASSERT_EQ(store.exitCode(), 0) << store.readAllStandardError().toStdString();

    SecretService anySchema(kSchema, true);
    EXPECT_EQ(
        QCoro::waitFor(anySchema.lookup({{QStringLiteral("name"), QStringLiteral("from-tool")}})),
        std::optional<QString>(QStringLiteral("written by secret-tool")));

    SecretService secrets(kSchema);
    QCoro::waitFor(secrets.store({{QStringLiteral("name"), QStringLiteral("to-tool")}},
                                 QStringLiteral("To the tool"),
                                 QStringLiteral("read by secret-tool")));
    const QString read =
        session->run(QStringLiteral("secret-tool"),
                     {QStringLiteral("lookup"), QStringLiteral("name"), QStringLiteral("to-tool")});
    EXPECT_EQ(read, QStringLiteral("read by secret-tool"));
}

// Starts the bus and the keyring before the first test, once per process.
class KeyringEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        _session = std::make_unique<TestSession>();
        ASSERT_TRUE(_session->startBus());
        ASSERT_TRUE(_session->startKeyring());
        qputenv("DBUS_SESSION_BUS_ADDRESS",
                _session->environment().value(QStringLiteral("DBUS_SESSION_BUS_ADDRESS")).toUtf8());
        session = _session.get();
    }
    void TearDown() override {
        session = nullptr;
        _session.reset();
    }

private:
    std::unique_ptr<TestSession> _session;
};

const auto* const keyringEnvironment = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

}  // namespace
