// The registry's three kinds of failure, the containment of adapters that throw or hang, and
// the whole channel list of the desktop host against the names App calls.
#include <gtest/gtest.h>

#include <QThread>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include "host/blocking_worker.h"
#include "host/channel_registry.h"
#include "host/desktop_host.h"
#include "host/linux/foreground_adapter.h"
#include "host/linux/panel_window.h"
#include "host/linux/window_adapter.h"
#include "host/panel_relay.h"
#include "testing/task_wait/await_task.h"

using namespace tessaro;
using namespace tessaro::host;
using namespace std::chrono_literals;
using bridge_test::awaitTask;

namespace {

// Calls a channel the way App's main window does, through that instance's messenger, so lookup,
// containment and timeouts are all part of what is tested.
QCoro::Task<QVariant> call(ChannelRegistry& r, QString channel, QString method,
                           QVariant args = {}) {
    return r.messenger(UiInstance::main)
        ->invoke(std::move(channel), std::move(method), std::move(args));
}

// Turns the outcome of a call into a word that can be compared. A HostChannelFailure gives its own
// code and a HostChannelMissing gives "missing"; a call that succeeds gives "no failure", so it
// cannot pass for an expected error. Other exceptions are not caught and fail the test, which
// shows when the registry lets an adapter's raw exception through.
QString failureCode(QCoro::Task<QVariant> task) {
    try {
        awaitTask(task);
    } catch (const platform::HostChannelFailure& f) {
        return f.code();
    } catch (const platform::HostChannelMissing&) {
        return QStringLiteral("missing");
    }
    return QStringLiteral("no failure");
}

TEST(ChannelRegistry, AnswersMissingForAnUnknownChannelOrMethod) {
    ChannelRegistry r;
    r.add("local.tessaro.window", "setMode",
          [](QVariant, UiInstance) -> QCoro::Task<QVariant> { co_return 1; });
    // The method name exists, but on another channel; the next line has the right channel and a
    // wrong method. Both must look the same to the caller.
    EXPECT_EQ(failureCode(call(r, "local.tessaro.nothing", "setMode")), "missing");
    EXPECT_EQ(failureCode(call(r, "local.tessaro.window", "other")), "missing");
    auto ok = call(r, "local.tessaro.window", "setMode");
    EXPECT_EQ(awaitTask(ok).toInt(), 1);
}

TEST(ChannelRegistry, AnAdapterThatThrowsIsAHostFailureAndTheNextCallIsAnswered) {
    ChannelRegistry r;
    r.add("c", "boom", [](QVariant, UiInstance) -> QCoro::Task<QVariant> {
        throw std::runtime_error("the reader went away");
        // Not reached, but the co_return is what makes the lambda a coroutine. Without it the
        // throw would happen in a plain function call, before there is a task.
        co_return QVariant();
    });
    r.add("c", "reported", [](QVariant, UiInstance) -> QCoro::Task<QVariant> {
        // A failure the adapter words itself keeps its code, "busy", whereas the plain
        // runtime_error above is reported under the general code "adapter_failed".
        throw platform::HostChannelFailure("busy", "try later");
        co_return QVariant();
    });
    r.add("c", "fine", [](QVariant, UiInstance) -> QCoro::Task<QVariant> { co_return 2; });
    EXPECT_EQ(failureCode(call(r, "c", "boom")), "adapter_failed");
    EXPECT_EQ(failureCode(call(r, "c", "reported")), "busy");
    // Called after both failures, to show that they left the registry able to answer.
    auto fine = call(r, "c", "fine");
    EXPECT_EQ(awaitTask(fine).toInt(), 2);
}

TEST(ChannelRegistry, AHungAdapterTimesOutWhileTheEventLoopKeepsAnsweringOthers) {
    ChannelRegistry r;
    BlockingWorker worker("stuck");
    r.add(
        "c", "stuck",
        [&worker](QVariant, UiInstance) -> QCoro::Task<QVariant> {
            const std::function<QVariant()> job = [] {  // named, as BlockingWorker says
                // The sleep of 1500 ms is well beyond the 200 ms limit given to this method, so
                // the timeout has to end the call while the worker is still busy.
                QThread::msleep(1500);  // a library call that does not come back in time
                return QVariant(1);
            };
            co_return co_await worker.run(job);
        },
        200ms);
    r.add("c", "quick", [](QVariant, UiInstance) -> QCoro::Task<QVariant> { co_return 3; });
    // Both calls are started before either is awaited. The quick one must return 3 while the stuck
    // one is pending, which fails if the sleeping job holds up the event loop.
    auto stuck = call(r, "c", "stuck");
    auto quick = call(r, "c", "quick");
    EXPECT_EQ(awaitTask(quick).toInt(), 3);
    EXPECT_EQ(failureCode(std::move(stuck)), "adapter_timeout");
    // A suspended (not blocking) adapter is cut off the same way.
    r.add(
        "c", "never",
        [](QVariant, UiInstance) -> QCoro::Task<QVariant> {
            // The coroutine waits on a 60 s timer against a limit of 100 ms, so here the event
            // loop is free and the adapter simply does not resume in time.
            QTimer t;
            t.start(60s);
            co_await t;
            co_return QVariant();
        },
        100ms);
    EXPECT_EQ(failureCode(call(r, "c", "never")), "adapter_timeout");
}

TEST(ChannelRegistry, CallsToAppReachTheHandlerOfThatInstanceOnly) {
    ChannelRegistry r;
    QStringList seen;
    r.messenger(UiInstance::panel)
        ->setHandler("local.tessaro.qa_panel", [&](QString m, QVariant) -> QCoro::Task<QVariant> {
            seen << m;
            co_return QVariant();
        });
    EXPECT_TRUE(r.appHandles(UiInstance::panel, "local.tessaro.qa_panel"));
    EXPECT_FALSE(r.appHandles(UiInstance::main, "local.tessaro.qa_panel"));
    // Only the panel has a handler for this channel, so the same call to the main instance must
    // fail instead of reaching the panel.
    auto toMain = r.callApp(UiInstance::main, "local.tessaro.qa_panel", "shown");
    EXPECT_THROW(awaitTask(toMain), platform::HostChannelMissing);
    r.post(UiInstance::panel, "local.tessaro.qa_panel", "shown");
    // Checked without waiting: post() is expected to have run the handler by the time it returns.
    // The single entry also shows that the failed call to the main instance did not get here.
    EXPECT_EQ(seen, QStringList{"shown"});
    // An empty handler removes the registration.
    r.messenger(UiInstance::panel)->setHandler("local.tessaro.qa_panel", {});
    EXPECT_FALSE(r.appHandles(UiInstance::panel, "local.tessaro.qa_panel"));
}

// Every channel and method App calls, and every notice it expects from the host.
struct Expected {
    // The channel name is also collected into the list that is compared with the registry's own at
    // the end of the test.
    const char* channel;
    QStringList methods;
    // Names the host must have declared with declareEvents(); the test reads the declarations and
    // does not trigger the events.
    QStringList events;
};

TEST(DesktopHostChannels, EveryChannelAppUsesIsAnsweredByAnAdapter) {
    const std::vector<Expected> expected{
        {"local.tessaro.system_idle", {"idleSeconds", "setGrantBadge"}, {"systemWillLock"}},
        {"local.tessaro.window", {"setMode"}, {}},
        {"local.tessaro.qa_panel",
         {"ready", "openMain", "setPinned", "close", "lockChanged"},
         {"shown", "hidden"}},
        {"local.tessaro.qa_idle", {"idleSeconds"}, {}},
        {"tessaro/hotkey", {}, {"hotkeyFired", "syncLockState", "openItem"}},
        {"local.tessaro.hotkey.config", {"setChoice"}, {}},
        {"tessaro/deeplink", {"ready"}, {"urlOpened"}},
        {"local.tessaro.updater",
         {"state", "check", "installNow"},
         {"checkStarted", "updateAvailable", "noUpdate", "checkFailed", "readyToInstall"}},
        {"local.tessaro.autofill",
         {"takeCredentialExchange"},
         {"credentialExchangeReady", "pendingSavesReady"}},
        {"local.tessaro.launch_at_login", {"get", "set"}, {}},
        {"local.tessaro.secure_input", {"enable", "disable"}, {}},
        {"local.tessaro.secure_clipboard", {"setConcealed", "setImagePng"}, {}},
        {"local.tessaro.icloud", {"warmUp", "containerURL"}, {}},
        {"local.tessaro.bio_keychain", {"read", "cancel"}, {}},
        {"tessaro/foreground_app", {"capture"}, {}},
        // The platform layer's own channels behind App's notification and biometric services.
        {"local.tessaro.notifications",
         {"permission", "schedule", "cancel", "launchPayload"},
         {"tapped"}},
        {"local.tessaro.bio_storage", {"canAuthenticate", "write", "delete", "authenticate"}, {}},
    };
    // Built without a native service or a lock callback, so the channels have to be registered
    // whether or not a core is attached.
    DesktopHost host(
        {.program = "/usr/bin/tessaro-desktop", .version = "0.1.0", .preferencesFolder = {}});
    for (const auto& e : expected) {
        SCOPED_TRACE(e.channel);
        // Methods and events are checked by containment, so the host may offer more than is
        // listed. The panel's declared "syncLockState" event, for example, is not in the table and
        // is tolerated.
        for (const QString& m : e.methods)
            EXPECT_TRUE(host.registry().methods(e.channel).contains(m))
                << m.toStdString() << " has no adapter";
        for (const QString& m : e.events)
            EXPECT_TRUE(host.registry().events(e.channel).contains(m))
                << m.toStdString() << " is never sent";
    }
    QStringList names;
    for (const auto& e : expected)
        names << QString::fromLatin1(e.channel);
    // The comparison below depends on order, so the table may be written in any order while
    // channels() has to return its names sorted. Unlike methods, channels must match exactly: a
    // new one in the host needs a row here.
    names.sort();
    EXPECT_EQ(host.registry().channels(), names) << "a channel that App does not know";
}

}  // namespace

// What the panel is shown with: over a browser whose extension answers, the https origin of
// its active tab as the page to fill; for a wake, who waits for what as the core saw it.
TEST(PanelRelay, TheShowingCarriesTheFillOriginAndTheWakingRequest) {
    ChannelRegistry registry;
    QList<QVariantMap> shown;
    // Plays the part of the panel and keeps the arguments of each "shown"; "hidden" events reach
    // it too and are ignored.
    registry.messenger(UiInstance::panel)
        ->setHandler("local.tessaro.qa_panel", [&](QString m, QVariant a) -> QCoro::Task<QVariant> {
            if (m == QLatin1String("shown"))
                shown << a.toMap();
            co_return QVariant();
        });
    WindowAdapter windows(registry);
    ForegroundAdapter foreground(registry, nullptr);
    PanelWindow window(nullptr);
    QVariantMap frontmost;
    std::optional<QString> origin;
    QStringList askedBrowsers;
    std::optional<QString> wakeAskedFor;
    PanelSources sources;
    // The sources capture the locals by reference, so each case below changes what they answer
    // without building a new relay. With this one set, the relay does not use the foreground
    // adapter.
    sources.frontmost = [&]() -> QCoro::Task<QVariant> { co_return frontmost; };
    sources.activeTabOrigin = [&](QString browser) -> QCoro::Task<std::optional<QString>> {
        // Recorded so that the cases can check which browser family was asked for, and that none
        // was asked for outside a browser.
        askedBrowsers << browser;
        co_return origin;
    };
    sources.waitingRequest =
        [&](std::optional<QString> remote) -> std::optional<std::pair<QString, QString>> {
        wakeAskedFor = remote.value_or(QStringLiteral("(none)"));
        return std::pair(QStringLiteral("Claude"), QStringLiteral("read “GitHub”"));
    };
    PanelRelay relay(registry, foreground, windows, window, sources);
    // Without this call the relay would park every showing and `shown` would stay empty.
    awaitTask(registry.messenger(UiInstance::panel)->invoke("local.tessaro.qa_panel", "ready", {}));

    struct Case {
        const char* name;
        QVariantMap app;
        // What the extension answers; it is set for the editor case too, to prove that the answer
        // is not used there.
        std::optional<QString> tab;
        QStringList asked;
        // Left invalid when no page is to be filled, which equals what value() returns for an
        // absent key.
        QVariant fillOrigin;
    };
    // The family is worked out from the application's data: this Chromium entry leads to a
    // question for "chrome", while the gedit entry below is no browser and leads to none.
    const QVariantMap chromium{{"identity", "/usr/lib/chromium/chromium"}, {"name", "Chromium"}};
    const QVariantMap editor{{"identity", "/usr/bin/gedit"}, {"name", "gedit"}};
    const std::vector<Case> cases = {
        {"an https page in Chromium",
         chromium,
         "https://github.com",
         {"chrome"},
         QStringLiteral("https://github.com")},
        {"a plain http page is not filled", chromium, "http://intranet.local", {"chrome"}, {}},
        {"no extension answered", chromium, std::nullopt, {"chrome"}, {}},
        {"not a browser: nothing asked", editor, "https://github.com", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shown.clear();
        askedBrowsers.clear();
        frontmost = c.app;
        origin = c.tab;
        // Each case leaves the panel showing, and the hotkey is a toggle: without this the next
        // press would hide the panel and post no "shown".
        relay.hide();
        awaitTask(relay.hotkeyPressed());
        // Fatal on purpose, because first() on an empty list is undefined.
        ASSERT_EQ(shown.size(), 1);
        EXPECT_EQ(askedBrowsers, c.asked);
        EXPECT_EQ(shown.first().value("fillOrigin"), c.fillOrigin);
        EXPECT_EQ(shown.first().value("name"), c.app.value("name"));
    }

    shown.clear();
    relay.hide();
    // wake() is no coroutine, so its "shown" is checked directly afterwards.
    relay.wake(QStringLiteral("r1"));
    ASSERT_EQ(shown.size(), 1);
    // The remote id must reach the source unchanged, since it selects the request being waited
    // for.
    EXPECT_EQ(wakeAskedFor, "r1");
    EXPECT_EQ(shown.first().value("wakeRemote"), "r1");
    EXPECT_EQ(shown.first().value("wakeClient"), "Claude");
    EXPECT_EQ(shown.first().value("wakeRequest"), "read “GitHub”");
}
