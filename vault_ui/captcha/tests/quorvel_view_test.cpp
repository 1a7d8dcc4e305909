/*
 * Drives the slider view and its dialog against a captcha server on loopback and a hand-moved
 * clock, and checks the status, bar text and request counts that follow from each kind of reply. A
 * test queues the replies it wants, makes a view, waits for it to be idle, drags the handle, and
 * then moves the clock to run out the view's pauses and countdowns. Two kinds of time are at work:
 * network replies need the real event loop, which `waitFor` turns, while the view's own delays
 * pass only through `clock->advance`. A reply has to be queued before the request it is meant for,
 * because the server falls back to a good challenge or an accepted answer when its queue is empty.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QImage>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <deque>

#include "app_core/testing/local_http_server.h"
#include "design_system/theme/velto_environment.h"
#include "testing/fake_clock/fake_clock.h"
#include "vault_ui/captcha/quorvel_dialog.h"
#include "vault_ui/captcha/quorvel_view.h"

namespace tessaro::ui {
namespace {

using namespace std::chrono_literals;
using fakes::LocalHttpServer;

// Encodes a one-colour picture in memory, so the challenge needs no image files on disk.
QByteArray png(int w, int h, QColor color) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Builds a complete challenge: a 320x160 background and a 60x160 strip, both as data URIs, with
// sizes in the JSON that match the pictures. `expiresIn` is the lifetime in seconds, which the
// expiry test shortens to 30.
QByteArray challengeReply(int expiresIn = 120) {
    const QByteArray bg = "data:image/png;base64," + png(320, 160, Qt::darkCyan).toBase64();
    const QByteArray front = "data:image/png;base64," + png(60, 160, Qt::yellow).toBase64();
    return R"({"token":"tok","bg":")" + bg + R"(","front":")" + front +
           R"(","width":320,"height":160,"strip_width":60,"slider_width":40,)"
           R"("motion":{"origin":[30,80],"ratio":1,"k":0.1},"expires_in":)" +
           QByteArray::number(expiresIn) + "}";
}

// Turns the event loop until `done` holds, or gives up after `ms` of real time. The condition is
// tested before the time limit, so one that already holds succeeds without handling any event. The
// fake clock stands still meanwhile, so no pause or countdown of the view can run out in here.
bool waitFor(const std::function<bool()>& done, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// A captcha service on loopback: a challenge per load, then the check replies in order.
class QuorvelViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        VeltoMotion::setEnabled(false);
        // The handler reads the queues and `expiresIn` when a request arrives, not when the view
        // is made. A check reply can therefore be queued just before the drag that triggers it.
        server.handle([this](const LocalHttpServer::Request& r) {
            if (r.path == "/api/v1/captcha/get") {
                ++loads;
                if (!loadReplies.empty()) {
                    // Copied out before the pop, since `pop_front` destroys the element that
                    // `front` refers to.
                    LocalHttpServer::Reply reply = loadReplies.front();
                    loadReplies.pop_front();
                    return reply;
                }
                return LocalHttpServer::Reply{200, {}, challengeReply(expiresIn)};
            }
            // Every path other than the challenge one counts as a check of an answer.
            ++checks;
            if (checkReplies.empty())
                return LocalHttpServer::Reply{200, {}, R"({"success":true,"validate":"ok-1"})"};
            LocalHttpServer::Reply reply = checkReplies.front();
            checkReplies.pop_front();
            return reply;
        });
    }

    // Without a parent, the view goes into the fixture's window at 320 pixels wide and is shown at
    // once. With one, placing and showing it is left to the caller, as the scrolling test needs.
    // The window or the given parent owns the view, so a test deletes it only when it wants it
    // gone early.
    Quorvel* makeView(QWidget* parent = nullptr) {
        QuorvelOptions options;
        options.config = {server.baseUrl(), QStringLiteral("id"), QStringLiteral("suffix")};
        options.clock = clock;
        options.onSuccess = [this](QuorvelResult r) { validated << r.validate; };
        auto* view = new Quorvel(std::move(options), parent ? parent : &window);
        if (!parent) {
            window.resize(360, 300);
            view->setGeometry(0, 0, 320, view->heightForWidth(320));
            window.show();
        }
        return view;
    }

    // The handle dragged right by `dx` in steps of 8 ms.
    void drag(Quorvel* view, qreal dx, int steps = 10) {
        // The drag methods take global coordinates while `handleRect` is in the view's own, hence
        // the mapping.
        const QPointF start = view->mapToGlobal(view->handleRect().center());
        view->dragStart(start);
        for (int i = 1; i <= steps; ++i) {
            clock->advance(8ms);
            // Every third move strays 1.5 pixels down, so the trail isn't a perfectly straight
            // line. With the default 10 steps and `dx` 120, the pointer goes 12 pixels further
            // every 8 ms and ends level with its start.
            view->dragUpdate(start + QPointF(dx * i / steps, i % 3 == 0 ? 1.5 : 0));
        }
        view->dragEnd();
    }

    // Members are destroyed in reverse order, so the server declared here outlives `window` and
    // the views that `window` owns.
    LocalHttpServer server;
    std::shared_ptr<fakes::FakeClock> clock = std::make_shared<fakes::FakeClock>();
    QWidget window;
    std::deque<LocalHttpServer::Reply> loadReplies;
    std::deque<LocalHttpServer::Reply> checkReplies;
    int loads = 0;
    int checks = 0;
    int expiresIn = 120;
    QStringList validated;
};

TEST_F(QuorvelViewTest, ADragFarEnoughIsCheckedAndAcceptedOnce) {
    Quorvel* view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; }));
    EXPECT_EQ(view->barText(), "Slide to fit the puzzle piece");

    // Two pixels are not an answer: back to the start, nothing sent.
    drag(view, 2);
    EXPECT_EQ(view->status(), QuorvelStatus::idle);
    EXPECT_EQ(view->handleOffset(), 0);
    EXPECT_EQ(checks, 0);

    drag(view, 120);
    // The state changes inside `dragEnd` itself: no event has been handled since the release.
    EXPECT_EQ(view->status(), QuorvelStatus::verifying);
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::success; }));
    EXPECT_EQ(validated, QStringList{"ok-1"});
    // By now the event loop has run, so a count of one also shows that the two-pixel drag sent
    // nothing.
    EXPECT_EQ(checks, 1);
    const QList<QuorvelSample>& trail = view->trail();
    EXPECT_EQ(trail.first(), (QuorvelSample{0, 0, 0}));
    EXPECT_EQ(trail.last().x, 120);
    EXPECT_EQ(trail.last().y, 0);
}

// The loop makes 1125 moves over 4.5 s. About 562 of them are far enough apart to be sampled,
// which is more than 500, so the upper limit is really put to work. The lower bound of 200 catches
// a trail that was thinned too much.
TEST_F(QuorvelViewTest, ALongDragKeepsAtMostFiveHundredSamples) {
    Quorvel* view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; }));
    checkReplies.push_back({200, {}, R"({"success":false,"code":"mismatch"})"});
    const QPointF start = view->mapToGlobal(view->handleRect().center());
    view->dragStart(start);
    // 4.5 s of moves every 4 ms: half of them fall inside 8 ms and are dropped.
    for (int t = 4; t <= 4500; t += 4) {
        clock->advance(4ms);
        view->dragUpdate(start + QPointF(t / 30.0, 2));
    }
    view->dragEnd();
    const QList<QuorvelSample>& trail = view->trail();
    EXPECT_LE(trail.size(), 500);
    EXPECT_GT(trail.size(), 200);
    EXPECT_EQ(trail.first(), (QuorvelSample{0, 0, 0}));
    // The pointer stayed 2 pixels low for the whole drag, yet the closing sample has a y of 0 and
    // takes its x from the handle's rounded offset.
    EXPECT_EQ(trail.last().y, 0);
    EXPECT_EQ(trail.last().x, quorvelRound(view->handleOffset(), 1));
    // At most one sample per 8 ms, but for the last one, which is always taken.
    for (qsizetype i = 1; i + 1 < trail.size(); ++i)
        EXPECT_GE(trail[i].ms - trail[i - 1].ms, 8) << i;
}

// Each refusal is followed by a pause of one second. After the first four the view loads a new
// challenge, which the wait for idle at the top of the loop relies on; after the fifth it stops.
TEST_F(QuorvelViewTest, FiveRefusalsInARowStopUntilTheBarIsTapped) {
    Quorvel* view = makeView();
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; })) << i;
        checkReplies.push_back({200, {}, R"({"success":false,"code":"mismatch"})"});
        drag(view, 100);
        ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::error; })) << i;
        // A mismatch shows no text: a red handle and a shake only.
        EXPECT_FALSE(view->showsTip());
        clock->advance(1000ms);
    }
    EXPECT_EQ(view->status(), QuorvelStatus::maxerror);
    EXPECT_EQ(view->barText(), "Too many attempts, tap to refresh");
    EXPECT_FALSE(view->panelShown());
    // One first load and four reloads: the fifth refusal must not fetch another challenge.
    EXPECT_EQ(loads, 5);

    view->tapControl();
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; }));
    EXPECT_EQ(view->refusedInARow(), 0);
}

// Runs six rounds, one more than the default `maxFailures` of 5, so a failure wrongly counted as a
// refusal would end in `maxerror`.
TEST_F(QuorvelViewTest, RequestFailuresDuringACheckNeverCountTowardsTheLimit) {
    Quorvel* view = makeView();
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; })) << i;
        checkReplies.push_back({503, {}, "down"});
        drag(view, 100);
        ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::error; })) << i;
        EXPECT_EQ(view->barText(), "Network error, try again");
        clock->advance(1000ms);
        EXPECT_EQ(view->status(), QuorvelStatus::error) << "reloads only after 1.2 s";
        // Completes the 1.2 s pause, 1000 ms and then 200 ms, and so starts the reload that the
        // next round waits for.
        clock->advance(200ms);
    }
    EXPECT_NE(view->status(), QuorvelStatus::maxerror);
    EXPECT_EQ(view->refusedInARow(), 0);
}

// The clock is never moved here, so the view stays in the state the refusal put it in and no
// reload can replace the text. The last case claims success but carries no `validate` value: it
// must end as an error with an empty bar, and the owner must hear nothing.
TEST_F(QuorvelViewTest, RefusalCodesChooseTheirTextAndState) {
    struct Case {
        const char* reply;
        QuorvelStatus status;
        const char* text;
    };
    const Case cases[] = {
        {R"({"success":false,"code":"behavior"})", QuorvelStatus::error,
         "Unusual activity, try again"},
        {R"({"success":false,"code":"token_expired"})", QuorvelStatus::expired,
         "Expired, tap to refresh"},
        {R"({"success":false,"code":"token_mismatch"})", QuorvelStatus::expired,
         "Expired, tap to refresh"},
        {R"({"success":false,"code":"other"})", QuorvelStatus::error, "Network error, try again"},
        {R"({"success":true})", QuorvelStatus::error, ""},
    };
    for (const Case& c : cases) {
        Quorvel* view = makeView();
        ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; }));
        checkReplies.push_back({200, {}, c.reply});
        drag(view, 100);
        // `dragEnd` has already set `verifying`, so leaving that state means the reply has been
        // dealt with.
        ASSERT_TRUE(waitFor([&] { return view->status() != QuorvelStatus::verifying; }));
        EXPECT_EQ(view->status(), c.status) << c.reply;
        EXPECT_EQ(view->barText(), c.text) << c.reply;
        // Each case starts with a fresh view, so no refusal count or running pause carries over
        // from the one before.
        delete view;
    }
    EXPECT_TRUE(validated.isEmpty());
}

TEST_F(QuorvelViewTest, ARateLimitCountsDownAndReloadsByItself) {
    loadReplies.push_back({429, {}, R"({"detail":"slow"})"});
    Quorvel* view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::loadfail; }));
    // The reply names no waiting time, and the countdown then starts at 5 seconds.
    EXPECT_EQ(view->barText(), "Too many requests, retrying in 5s");
    EXPECT_FALSE(view->canRetry());
    view->tapControl();  // no tap during a countdown
    EXPECT_EQ(loads, 1);
    clock->advance(4500ms);
    // Half a second is left and the text shows 1s: the remaining time is rounded up, so the bar
    // doesn't show 0s while still waiting.
    EXPECT_EQ(view->barText(), "Too many requests, retrying in 1s");
    clock->advance(500ms);
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; }));
    // One failed load and one from the countdown; the tap in between added none.
    EXPECT_EQ(loads, 2);

    // A check that asks to wait resets the count and counts down the same way.
    checkReplies.push_back({200, {}, R"({"success":false,"retry_after":2})"});
    drag(view, 100);
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::loadfail; }));
    EXPECT_EQ(view->barText(), "Too many requests, retrying in 2s");
    clock->advance(2000ms);
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; }));
}

// A 429 whose detail is `quota_exceeded` belongs here and not with the countdown: waiting a few
// seconds is not offered, and the bar asks for a tap. The 200 reply that holds only a token shows
// that an incomplete challenge is treated as a failed load too.
TEST_F(QuorvelViewTest, LoadFailuresWaitForATap) {
    struct Case {
        LocalHttpServer::Reply reply;
        const char* text;
    };
    const Case cases[] = {
        {{500, {}, "x"}, "Service unavailable, tap to retry"},
        {{429, {}, R"({"detail":"quota_exceeded"})"}, "Failed to load, tap to retry"},
        {{403, {}, "{}"}, "Failed to load, tap to retry"},
        {{200, {}, R"({"token":"only"})"}, "Network hiccup, tap to retry"},
    };
    for (const Case& c : cases) {
        loadReplies.push_back(c.reply);
        Quorvel* view = makeView();
        ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::loadfail; }));
        EXPECT_EQ(view->barText(), c.text);
        EXPECT_TRUE(view->canRetry());
        // The queued failure is used up by now, so this load gets the default challenge and
        // succeeds.
        view->tapControl();
        ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; }));
        delete view;
    }
}

TEST_F(QuorvelViewTest, AnUntouchedChallengeExpires) {
    // Set before the view is made, because the lifetime goes out with the first challenge.
    expiresIn = 30;
    Quorvel* view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; }));
    clock->advance(30s);
    EXPECT_EQ(view->status(), QuorvelStatus::expired);
    EXPECT_EQ(view->barText(), "Expired, tap to refresh");
    // An expired puzzle can't be answered: this drag is long enough to be sent, yet no check may
    // reach the server.
    drag(view, 100);
    EXPECT_EQ(checks, 0);
    view->tapControl();
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; }));
}

// The offset scales with the drawn width, even in the middle of a drag: 100 pixels at a width of
// 400 become 100 * 300 / 400 = 75 at 300.
TEST_F(QuorvelViewTest, TheHandleKeepsItsPlaceWhenTheWidthChanges) {
    Quorvel* view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; }));
    view->resize(400, view->height());
    const QPointF start = view->mapToGlobal(view->handleRect().center());
    view->dragStart(start);
    clock->advance(10ms);
    view->dragUpdate(start + QPointF(100, 0));
    view->resize(300, view->height());
    EXPECT_DOUBLE_EQ(view->handleOffset(), 75);
    view->resize(200, view->height());
    // The default `minWidth` is 280, but the space there is wins over it.
    EXPECT_EQ(view->drawnWidth(), 200);  // no wider than the parent allows
}

// Goes through the widget's mouse events instead of calling the drag methods. Positions here are
// in the view's coordinates, so `handleRect` is used without mapping.
TEST_F(QuorvelViewTest, RealMouseInputDragsTheHandle) {
    Quorvel* view = makeView();
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; }));
    const QPoint at = view->handleRect().center().toPoint();
    QTest::mousePress(view, Qt::LeftButton, {}, at);
    for (int dx = 20; dx <= 140; dx += 20) {
        clock->advance(10ms);
        QTest::mouseMove(view, at + QPoint(dx, 0));
    }
    QTest::mouseRelease(view, Qt::LeftButton, {}, at + QPoint(140, 0));
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::success; }));
    EXPECT_EQ(validated.size(), 1);
}

TEST_F(QuorvelViewTest, AViewFarDownAScrollingPageLoadsOnlyWhenScrolledNear) {
    QScrollArea area;
    auto* page = new QWidget;
    auto* column = new QVBoxLayout(page);
    column->addSpacing(4000);
    // The page is not inside the scroll area yet, so the view can't find its scrolling ancestor
    // while it is being built. It has to look later, or it would load after its first frame.
    Quorvel* view = makeView(page);
    column->addWidget(view);
    area.setWidget(page);
    area.setWidgetResizable(true);
    area.resize(400, 500);
    area.show();
    // Real time for the event loop, so that a load started too early would reach the server and be
    // counted.
    QTest::qWait(100);
    EXPECT_EQ(loads, 0);
    EXPECT_EQ(view->status(), QuorvelStatus::loading);
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; }));
    EXPECT_EQ(loads, 1);
}

TEST_F(QuorvelViewTest, TheDialogClosesWithTheResultSevenHundredMsAfterSuccess) {
    window.resize(800, 600);
    window.show();
    // The outer optional tells whether the dialog has finished, the inner one whether it gave a
    // result. Closing by hand sets the outer and leaves the inner empty.
    std::optional<std::optional<QuorvelResult>> outcome;
    // The coroutine reaches its captures through this lambda object, so `run` has to stay alive
    // until every task it started has finished.
    auto run = [&]() -> QCoro::Task<void> {
        auto showing = showQuorvel(&window, QStringLiteral("en"), QuorvelTheme::dark(),
                                   QuorvelConfig{server.baseUrl(), "id", "suffix"}, clock);
        outcome = co_await showing;
    };
    // A QCoro task runs at once up to its first suspension, so the dialog's view can be looked up
    // on the next line.
    auto running = run();
    auto* view = window.findChild<Quorvel*>();
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::idle; }));
    drag(view, 100);
    ASSERT_TRUE(waitFor([&] { return view->status() == QuorvelStatus::success; }));
    clock->advance(699ms);
    EXPECT_FALSE(outcome.has_value());
    clock->advance(1ms);
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    ASSERT_TRUE(outcome->has_value());
    EXPECT_EQ((*outcome)->validate, "ok-1");

    // Closed by hand while the answer is checked: nothing, and the late reply changes nothing.
    outcome.reset();
    // Carries out pending `deleteLater` calls now, so the lookup below can't return the view of
    // the first dialog.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto again = run();
    view = window.findChild<Quorvel*>();
    ASSERT_TRUE(waitFor([&] { return view && view->status() == QuorvelStatus::idle; }));
    drag(view, 100);
    auto* close = window.findChild<QWidget*>("quorvelClose");
    ASSERT_NE(close, nullptr);
    // No event has been handled since the drag ended, so the dialog is closed while the check is
    // still open.
    QTest::mouseClick(close, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return outcome.has_value(); }));
    EXPECT_FALSE(outcome->has_value());
    // Lets the late reply arrive. The clock then moves past the 700 ms closing delay, so a timer
    // left over from the closed dialog would fire here.
    QTest::qWait(100);
    clock->advance(1s);
}

}  // namespace
}  // namespace tessaro::ui
