// A stand-in for the App library in the host's tests: both entry points, each instance calling
// the host through the App side's HostChannel and recording what the host sends it. A test
// drives it over the local socket named by $TESSARO_TEST_APP_SOCKET, one command per line:
//   invoke main|panel CHANNEL METHOD [JSON]  -> "ok JSON" | "missing" | "failure CODE MESSAGE"
//                                               | "error TEXT"
//   events                                   -> "event INSTANCE CHANNEL METHOD JSON" lines
//                                               received since the last "events", then "end"
// Byte arrays travel as {"$base64": "..."}. The main instance shows a window and prints
// "first-frame" on standard output when it is first painted.
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <cstdio>

#include <memory>

#include "app_core/platform/app_entry.h"
#include "app_core/platform/host_channel.h"
#include "host/line_socket.h"

using namespace tessaro::platform;

namespace {

// Recurses through maps and lists, so bytes nested at any depth get the $base64 wrapping too. The
// null check comes first because an invalid variant has no type to switch on.
QJsonValue toJson(const QVariant& v) {
    if (!v.isValid() || v.isNull())
        return QJsonValue::Null;
    switch (v.typeId()) {
        case QMetaType::QByteArray:
            // The wrapping object lets fromJson() tell bytes from ordinary text: the two bytes
            // "hi" become {"$base64":"aGk="}.
            return QJsonObject{
                {QStringLiteral("$base64"), QString::fromLatin1(v.toByteArray().toBase64())}};
        case QMetaType::QVariantMap: {
            QJsonObject o;
            const QVariantMap m = v.toMap();
            for (auto it = m.begin(); it != m.end(); ++it)
                o.insert(it.key(), toJson(it.value()));
            return o;
        }
        case QMetaType::QVariantList: {
            QJsonArray a;
            for (const QVariant& e : v.toList())
                a.append(toJson(e));
            return a;
        }
        default:
            return QJsonValue::fromVariant(v);
    }
}

// The inverse of toJson(). The $base64 test must come before the general object case, which would
// otherwise turn wrapped bytes into a map. An object holding that key becomes bytes whatever other
// keys it has; those are dropped.
QVariant fromJson(const QJsonValue& j) {
    if (j.isObject() && j.toObject().contains(QStringLiteral("$base64")))
        return QByteArray::fromBase64(
            j.toObject().value(QStringLiteral("$base64")).toString().toLatin1());
    if (j.isObject()) {
        QVariantMap m;
        const QJsonObject o = j.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            m.insert(it.key(), fromJson(it.value()));
        return m;
    }
    if (j.isArray()) {
        QVariantList l;
        for (const auto& e : j.toArray())
            l << fromJson(e);
        return l;
    }
    // Scalars end the recursion. An undefined value, such as a read past the end of an array,
    // becomes an invalid variant, which toJson() writes as null.
    return j.toVariant();
}

// QJsonDocument holds only an object or an array at its top, so the value is wrapped in an array
// and the two brackets are cut off again: 5 is written as [5] and returned as 5. The compact form
// has no line breaks, which keeps each reply or event on one line.
QString compact(const QVariant& v) {
    const QJsonValue j = toJson(v);
    return QString::fromUtf8(QJsonDocument(QJsonArray{j}).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

class FirstFrameWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor(0xf5, 0xf6, 0xf8));
        // Later repaints (a resize, an expose) must not repeat the line. The flush is needed
        // because standard output is buffered in blocks when it is a pipe, and a waiting reader
        // would not see the line.
        if (!_painted) {
            _painted = true;
            std::printf("first-frame\n");
            std::fflush(stdout);
        }
    }

private:
    bool _painted = false;
};

// State shared by both instances: hosts[0] belongs to main and hosts[1] to panel, each empty until
// its entry point has run. Handlers set by listen() append to events, and answer() empties it.
struct TestApp {
    std::shared_ptr<HostMessenger> hosts[2];
    QStringList events;
    QLocalServer server;
    QPointer<FirstFrameWindow> window;

    // hosts[i] must be set before this is called. The handler outlives the call, so it keeps its
    // own copies of the two names; an instance name other than "main" selects the panel's slot.
    void listen(const QString& instance, const QString& channel) {
        const int i = instance == QLatin1String("main") ? 0 : 1;
        HostChannel(hosts[i], channel)
            .setMethodCallHandler(
                [this, instance, channel](QString method, QVariant args) -> QCoro::Task<QVariant> {
                    events << QStringLiteral("event %1 %2 %3 %4")
                                  .arg(instance, channel, method, compact(args));
                    co_return QVariant();
                });
    }

    // The parameters are taken by value because a coroutine copies them into its frame; references
    // could dangle once it suspends at the co_await. Each outcome, exceptions included, becomes
    // one reply text, so the driving test gets an answer line instead of a broken connection.
    QCoro::Task<QString> invoke(QString instance, QString channel, QString method, QVariant args) {
        const int i = instance == QLatin1String("main") ? 0 : 1;
        if (!hosts[i])
            co_return QStringLiteral("error that instance has not started");
        try {
            // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
            const HostChannel target(hosts[i], channel);
            const QVariant reply = co_await target.invokeMethod(method, args);
            co_return QStringLiteral("ok ") + compact(reply);
        } catch (const HostChannelMissing&) {
            co_return QStringLiteral("missing");
        } catch (const HostChannelFailure& f) {
            co_return QStringLiteral("failure %1 %2").arg(f.code(), f.message());
        } catch (const std::exception& e) {
            co_return QStringLiteral("error ") + QString::fromUtf8(e.what());
        }
    }

    QCoro::Task<QString> answer(QString line) {
        if (line == QLatin1String("events")) {
            // Two recorded events give "first", "second", "end" on three lines, and none gives
            // "end" alone, so a reader can always stop at "end". Clearing the list afterwards
            // reports each event once.
            QString reply = events.join(QLatin1Char('\n'));
            if (!reply.isEmpty())
                reply += QLatin1Char('\n');
            reply += QStringLiteral("end");
            events.clear();
            co_return reply;
        }
        const QStringList parts = line.split(QLatin1Char(' '));
        // Four words are the least an invoke needs, as in "invoke main tessaro/deeplink ready";
        // args then stays an invalid variant.
        if (parts.size() < 4 || parts[0] != QLatin1String("invoke"))
            co_return QStringLiteral("error say: invoke INSTANCE CHANNEL METHOD [JSON], or events");
        QVariant args;
        if (parts.size() > 4) {
            // Takes everything from the fifth word on, because the JSON may itself contain spaces:
            // {"a": 1} was split into two parts above.
            const QString json = line.section(QLatin1Char(' '), 4);
            // The added brackets let a bare scalar such as true parse as a document. Text that
            // does not parse yields an empty array, so args ends up invalid, as if no JSON had
            // been given.
            args = fromJson(QJsonDocument::fromJson(("[" + json + "]").toUtf8()).array().at(0));
        }
        const QString& instance = parts[1];  // named: see invoke()
        const QString& channel = parts[2];
        const QString& method = parts[3];
        co_return co_await invoke(instance, channel, method, args);
    }
};

// Built by whichever entry point runs first and then shared by both. It is never deleted, so the
// pointers captured by the handlers and the connection callback stay valid until the process ends.
TestApp& testApp() {
    static TestApp* app = [] {
        auto* a = new TestApp;
        const QString path = qEnvironmentVariable("TESSARO_TEST_APP_SOCKET");
        if (!path.isEmpty()) {
            // A socket file left by a process that crashed would make listen() fail.
            QLocalServer::removeServer(path);
            a->server.listen(path);
            QObject::connect(&a->server, &QLocalServer::newConnection, [a] {
                // Several clients may be waiting when the signal is handled, so the queue is
                // drained.
                while (QLocalSocket* s = a->server.nextPendingConnection())
                    tessaro::host::serveLines(s, [a](QString line) { return a->answer(line); });
            });
        }
        return a;
    }();
    return *app;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int tessaroAppMain(const UiInstanceStart* start) {
    TestApp& app = testApp();
    // Stored before the listen() calls, which build their channels from it.
    app.hosts[0] = start->host;
    for (const char* channel :
         {"tessaro/deeplink", "tessaro/hotkey", "local.tessaro.system_idle",
          "local.tessaro.updater", "local.tessaro.autofill", "local.tessaro.notifications"})
        app.listen(QStringLiteral("main"), QString::fromLatin1(channel));
    // Sent only after the handlers are set, so whatever the host sends in response is recorded.
    // The task is not awaited: it runs until its first suspension, finishes later on the event
    // loop, and its result text is dropped.
    app.invoke(QStringLiteral("main"), QStringLiteral("tessaro/deeplink"), QStringLiteral("ready"),
               {});
    app.window = new FirstFrameWindow;
    app.window->setObjectName(QStringLiteral("tessaro.mainWindow"));
    app.window->setWindowTitle(QStringLiteral("Tessaro"));
    app.window->resize(900, 600);
    // Only asks for the window to be shown; painting, and with it "first-frame", waits for the
    // event loop, which is not run here.
    app.window->show();
    return 0;
}

extern "C" __attribute__((visibility("default"))) int tessaroAppQaMain(
    const UiInstanceStart* start) {
    TestApp& app = testApp();
    // The same order as in tessaroAppMain: host, handler, then "ready". This instance has no
    // window.
    app.hosts[1] = start->host;
    app.listen(QStringLiteral("panel"), QStringLiteral("local.tessaro.qa_panel"));
    app.invoke(QStringLiteral("panel"), QStringLiteral("local.tessaro.qa_panel"),
               QStringLiteral("ready"), {});
    return 0;
}
