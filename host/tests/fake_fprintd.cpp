// A stand-in for fprintd on the test's system bus: one reader whose verify result the test
// picks, since no fingerprint reader exists here.
//
//   tessaro-fake-fprintd [--no-device] [--no-fingers] [--result verify-match|verify-no-match|hang]
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QTimer>
#include <cstdio>

namespace {

// Puts a manager and one device object on the system bus and answers their calls from options set
// on the command line. main() fills the options before it registers the objects, so no call sees
// half-read settings. A client asks the manager for the device, claims it and starts a
// verification, whose result comes later as a VerifyStatus signal.
struct Options {
    bool device = true;
    bool fingers = true;
    QString result = QStringLiteral("verify-match");
};
Options options;

class Manager : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Manager")
public slots:
    QDBusObjectPath GetDefaultDevice() {
        // Qt D-Bus ignores a slot's return value once an error reply was sent, so the path below
        // reaches the caller only when there is a device.
        if (!options.device)
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoSuchDevice"),
                           QStringLiteral("No devices available"));
        return QDBusObjectPath(QStringLiteral("/net/reactivated/Fprint/Device/0"));
    }
};

class Device : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "net.reactivated.Fprint.Device")
public slots:
    QStringList ListEnrolledFingers(const QString&) {
        if (!options.fingers)
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.NoEnrolledPrints"),
                           QStringLiteral("none"));
        return {QStringLiteral("right-index-finger")};
    }
    // As fprintd: one client at a time, until it releases the reader.
    void Claim(const QString&) {
        if (_claimed)
            sendErrorReply(QStringLiteral("net.reactivated.Fprint.Error.AlreadyInUse"),
                           QStringLiteral("Device was already claimed"));
        // After a refusal the flag is already true, so the first claim stays in force.
        _claimed = true;
    }
    void Release() { _claimed = false; }
    void VerifyStart(const QString&) {
        if (options.result == QLatin1String("hang"))
            return;
        // The delay lets the reply to VerifyStart go out before the signal. "hang" returns above
        // and sends no signal at all.
        QTimer::singleShot(50, this, [this] { emit VerifyStatus(options.result, true); });
    }
    // Must exist although it is empty: a call to an unknown method would get an error.
    void VerifyStop() {}
signals:
    void VerifyStatus(const QString& result, bool done);

private:
    bool _claimed = false;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    options.device = !args.contains(QStringLiteral("--no-device"));
    options.fingers = !args.contains(QStringLiteral("--no-fingers"));
    // With "--result hang", i is 1 and the size 3, so "hang" is taken; with a bare "--result", 2 <
    // 2 fails and the default stays.
    if (const int i = args.indexOf(QStringLiteral("--result")); i > 0 && i + 1 < args.size())
        options.result = args[i + 1];
    QDBusConnection bus = QDBusConnection::systemBus();
    Manager manager;
    Device device;
    const auto exportAll = QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals;
    // The name is taken last, so a client that sees it finds both objects in place.
    if (!bus.registerObject(QStringLiteral("/net/reactivated/Fprint/Manager"), &manager,
                            exportAll) ||
        !bus.registerObject(QStringLiteral("/net/reactivated/Fprint/Device/0"), &device,
                            exportAll) ||
        !bus.registerService(QStringLiteral("net.reactivated.Fprint"))) {
        std::fprintf(stderr, "tessaro-fake-fprintd: cannot take net.reactivated.Fprint: %s\n",
                     bus.lastError().message().toUtf8().constData());
        return 1;
    }
    std::printf("ready\n");
    // Output to a pipe is buffered and exec() does not return, so without the flush a waiting test
    // would not see "ready".
    std::fflush(stdout);
    return app.exec();
}

#include "fake_fprintd.moc"
