// About, feedback, the captcha in each of its states, the share poster, what's new and the
// rating prompt. The captcha talks to a service on loopback that this file runs.
#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <deque>

#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/settings_providers.h"
#include "app_core/testing/local_http_server.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "testing/fake_clock/fake_clock.h"
#include "tools/screens/screen_kit.h"
#include "vault_ui/about/about_dialog.h"
#include "vault_ui/about/rating_prompt.h"
#include "vault_ui/about/share_poster.h"
#include "vault_ui/about/whats_new.h"
#include "vault_ui/captcha/quorvel_dialog.h"
#include "vault_ui/captcha/quorvel_view.h"
#include "vault_ui/feedback/feedback_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"

namespace tessaro::screens {
namespace {

using namespace std::chrono_literals;
using fakes::LocalHttpServer;

// PNG is lossless and keeps the alpha channel, which the see-through part of the puzzle strip
// needs.
QByteArray pngOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A puzzle picture: a dusk landscape with a hole where the strip's piece fits.
std::pair<QByteArray, QByteArray> puzzlePictures() {
    // Drawn at twice the size: with the scale of 2 the coordinates below run over 320 by 160, the
    // width and height the challenge states.
    QImage bg(640, 320, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&bg);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(2, 2);
    QLinearGradient sky(0, 0, 0, 160);
    sky.setColorAt(0, QColor(0x1E, 0x3A, 0x8A));
    sky.setColorAt(1, QColor(0xF5, 0x9E, 0x0B));
    p.fillRect(QRectF(0, 0, 320, 160), sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x0F, 0x17, 0x2A));
    // Starts and ends on the bottom edge, so the filled shape reaches down to y = 160.
    QPainterPath hills;
    hills.moveTo(0, 160);
    hills.cubicTo(60, 90, 120, 140, 180, 105);
    hills.cubicTo(230, 80, 280, 120, 320, 100);
    hills.lineTo(320, 160);
    p.drawPath(hills);
    p.setBrush(QColor(255, 240, 200, 200));
    p.drawEllipse(QPointF(250, 45), 16, 16);
    // Spans x from 200 to 250 and y from 55 to 105; the piece in the strip has the same size and
    // the same height above the ground.
    const QRectF hole(200, 55, 50, 50);
    p.setBrush(QColor(0, 0, 0, 110));
    p.setPen(QPen(QColor(255, 255, 255, 160), 1.5));
    p.drawRoundedRect(hole, 8, 8);
    // Painting has to end here, before the picture is drawn into the strip and encoded.
    p.end();
    // 120 by 320 pixels at the same scale make the 60 by 160 strip the challenge announces.
    QImage strip(120, 320, QImage::Format_ARGB32_Premultiplied);
    strip.fill(Qt::transparent);
    QPainter s(&strip);
    s.setRenderHint(QPainter::Antialiasing);
    s.scale(2, 2);
    QPainterPath piece;
    // The piece sits at x = 5 and the hole at x = 200, so it fits after moving 200 - 5 = 195,
    // which is how far the "captcha-success" scene drags.
    piece.addRoundedRect(QRectF(5, 55, 50, 50), 8, 8);
    s.setClipPath(piece);
    // What the hole hides, so the strip matches once it is dragged there.
    s.drawImage(QRectF(-195, 0, 320, 160), bg);
    // With the clip still on, the outer half of the outline would be cut off.
    s.setClipping(false);
    s.setPen(QPen(Qt::white, 1.5));
    s.setBrush(Qt::NoBrush);
    s.drawPath(piece);
    s.end();
    return {pngOf(bg), pngOf(strip)};
}

// The captcha service these scenes talk to: a challenge per load, then the queued answers.
struct CaptchaService {
    LocalHttpServer server;
    std::deque<LocalHttpServer::Reply> loads;
    std::deque<LocalHttpServer::Reply> checks;
    QByteArray challenge;

    CaptchaService() {
        const auto [bg, piece] = puzzlePictures();
        // The sizes have to agree with the pictures above. The origin is the middle of the piece,
        // 5 + 25 = 30 and 55 + 25 = 80.
        challenge = R"({"token":"screens","bg":"data:image/png;base64,)" + bg.toBase64() +
                    R"(","front":"data:image/png;base64,)" + piece.toBase64() +
                    R"(","width":320,"height":160,"strip_width":60,"slider_width":40,)"
                    R"("motion":{"origin":[30,80],"ratio":1,"k":0},"expires_in":120})";
        // Any path other than the one for loading counts as a check. Each request uses up one
        // queued answer, and an empty queue gives the default. The handler keeps `this`, so the
        // object must not move.
        server.handle([this](const LocalHttpServer::Request& r) {
            std::deque<LocalHttpServer::Reply>& queue =
                r.path == "/api/v1/captcha/get" ? loads : checks;
            if (!queue.empty()) {
                LocalHttpServer::Reply reply = queue.front();
                queue.pop_front();
                return reply;
            }
            if (r.path == "/api/v1/captcha/get")
                return LocalHttpServer::Reply{200, {}, challenge};
            // Where the piece was dropped is not looked at: a check succeeds unless a scene has
            // queued another answer.
            return LocalHttpServer::Reply{200, {}, R"({"success":true,"validate":"ok"})"};
        });
    }
};

// One service, started on first use, is shared by all the captcha scenes, and so are its queues;
// `afterCaptcha` empties them between scenes.
CaptchaService& service() {
    static CaptchaService s;
    return s;
}

// This clock is shared too and only moves when a scene advances it, so time adds up from one scene
// to the next.
std::shared_ptr<fakes::FakeClock>& captchaClock() {
    static auto clock = std::make_shared<fakes::FakeClock>();
    return clock;
}

// For pictures of the waiting states. Queue it before the request it should answer, or that
// request gets the default.
LocalHttpServer::Reply hang() {
    LocalHttpServer::Reply r;
    r.hang = true;
    return r;
}

// Opens the captcha dialog as the feedback page would and returns its view once it settled.
ui::Quorvel* openCaptcha(Screen& s) {
    s.go("/settings/feedback");
    QWidget* w = s.window();
    const bool dark = velto(w).isDark();
    // The window and the theme are parameters, not captures: the lambda object is gone once this
    // statement ends, while the coroutine may still wait for the dialog. Parameters are copied
    // into the coroutine's frame, captures are not.
    runDetached([](QWidget* w, bool dark) -> QCoro::Task<void> {
        auto showing = ui::showQuorvel(
            w,
            ui::AppLocalizations::of(w).isChinese() ? QStringLiteral("zh-CN")
                                                    : QStringLiteral("en"),
            dark ? QuorvelTheme::dark() : QuorvelTheme::light(),
            QuorvelConfig{service().server.baseUrl(), QStringLiteral("id"), QStringLiteral("s")},
            captchaClock());
        co_await showing;
    }(w, dark));
    // The dialog was started detached, so it needs this time to open and load its challenge. The
    // result is null when no view is found, and callers have to allow for that.
    settleFor(400);
    return w->findChild<ui::Quorvel*>();
}

// With `release` false the handle stays held, which leaves the view in the middle of a drag. A
// null view is ignored.
void drag(ui::Quorvel* view, qreal dx, bool release = true) {
    if (!view)
        return;
    const QPointF start = view->mapToGlobal(view->handleRect().center());
    view->dragStart(start);
    // Twelve steps 12 ms apart make 144 ms on the fake clock. For dx = 120 each step adds 10,
    // while the height wavers by -0.5, 0.5, 1.5 and -1.5 around the start, so the path is not a
    // straight line.
    for (int i = 1; i <= 12; ++i) {
        captchaClock()->advance(12ms);
        view->dragUpdate(start + QPointF(dx * i / 12, (i % 4) - 1.5));
    }
    if (release)
        view->dragEnd();
    settleFor(300);
}

// An answer left unused would otherwise go to the next scene's first request.
void afterCaptcha(Screen&) {
    service().loads.clear();
    service().checks.clear();
}

// Gives two pictures, named "screen-1.png" and "screen-2.png", told apart by colour and by the
// number drawn on them.
QList<FeedbackImage> sampleScreenshots() {
    QList<FeedbackImage> out;
    const QList<QColor> colors = {QColor(0x38, 0xBD, 0xF8), QColor(0xF4, 0x72, 0xB6)};
    for (int i = 0; i < colors.size(); ++i) {
        QImage image(400, 300, QImage::Format_RGB32);
        image.fill(colors[i]);
        QPainter p(&image);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(60);
        p.setFont(f);
        p.drawText(image.rect(), Qt::AlignCenter, QString::number(i + 1));
        p.end();
        out.append({QStringLiteral("screen-%1.png").arg(i + 1), pngOf(image)});
    }
    return out;
}

// Answers a request for images at once with the samples, so the scene needs nobody to choose
// files.
const SceneOverride pickerOverride([] {
    return ui::feedbackImagePickerProvider.overrideWithValue(ui::FeedbackImagePicker(
        []() -> QCoro::Task<QList<FeedbackImage>> { co_return sampleScreenshots(); }));
});

// Shows what's new of 1.2 (the dialog, whatever this build's version).
void showNotes(Screen& s) {
    s.go("/");
    // Without notes for that version the scene shows just the home page.
    if (auto entry = ui::whatsNewFor(QStringLiteral("1.2")))
        runDetached(ui::showWhatsNew(s.window(), *entry));
    settleFor(200);
}

// A scene gives its name, where it is taken, the steps that set it up and, for the captcha, a
// clean-up. Answers for loads must be queued before the dialog opens, and answers for checks
// before the handle is released.
QList<Scene> aboutScenes() {
    return {
        {"feedback", kAll, [](Screen& s) { s.go("/settings/feedback"); }},
        {"feedback-attached", kDesktop,
         [](Screen& s) {
             s.go("/settings/feedback");
             if (auto* page = s.window()->findChild<ui::FeedbackPage*>()) {
                 page->selectCategory(FeedbackCategory::bug);
                 page->detailsField()->setText(veltoText(
                     s.window(), "The sync page stays on \"Syncing…\" after I close the lid.",
                     "合上盖子后同步页一直停在“同步中…”。"));
                 page->emailField()->setText(QStringLiteral("ann@example.com"));
                 // Adding images is a coroutine, run detached; the wait below lets the pictures
                 // arrive on the page.
                 runDetached(page->addImages());
             }
             settleFor(300);
         }},
        {"captcha-loading", kAll,
         [](Screen& s) {
             service().loads.push_back(hang());
             openCaptcha(s);
         },
         afterCaptcha},
        {"captcha", kAll, [](Screen& s) { openCaptcha(s); }, afterCaptcha},
        {"captcha-moving", kDesktop, [](Screen& s) { drag(openCaptcha(s), 120, false); },
         afterCaptcha},
        {"captcha-verifying", kDesktop,
         [](Screen& s) {
             service().checks.push_back(hang());
             drag(openCaptcha(s), 190);
             // The fake clock stands still by itself, so the time spent waiting for the check has
             // to be added by hand.
             captchaClock()->advance(200ms);
             settleFor(300);
         },
         afterCaptcha},
        {"captcha-success", kAll, [](Screen& s) { drag(openCaptcha(s), 195); }, afterCaptcha},
        {"captcha-refused", kDesktop,
         [](Screen& s) {
             service().checks.push_back({200, {}, R"({"success":false,"code":"mismatch"})"});
             drag(openCaptcha(s), 90);
         },
         afterCaptcha},
        {"captcha-behavior", kAll,
         [](Screen& s) {
             service().checks.push_back({200, {}, R"({"success":false,"code":"behavior"})"});
             drag(openCaptcha(s), 150);
         },
         afterCaptcha},
        {"captcha-too-many", kAll,
         [](Screen& s) {
             ui::Quorvel* view = openCaptcha(s);
             // Each round queues one refusal for its own drag, so all five tries fail even though
             // the default answer is success. Nothing is queued when the view was not found.
             for (int i = 0; i < 5 && view; ++i) {
                 service().checks.push_back({200, {}, R"({"success":false,"code":"mismatch"})"});
                 drag(view, 80);
                 captchaClock()->advance(1000ms);
                 settleFor(300);
             }
         },
         afterCaptcha},
        {"captcha-busy", kAll,
         [](Screen& s) {
             // Retry-After is in seconds, so the service asks for a wait of 12 s.
             service().loads.push_back({429, {{"Retry-After", "12"}}, R"({"detail":"cooldown"})"});
             openCaptcha(s);
         },
         afterCaptcha},
        {"captcha-load-failed", kDesktop,
         [](Screen& s) {
             service().loads.push_back({503, {}, "down"});
             openCaptcha(s);
         },
         afterCaptcha},
        {"captcha-expired", kDesktop,
         [](Screen& s) {
             openCaptcha(s);
             // Exactly the `expires_in` of the challenge, counted from after it was loaded; no
             // real time has to pass.
             captchaClock()->advance(120s);
             settleFor(100);
         },
         afterCaptcha},
        {"about", kAll,
         [](Screen& s) {
             s.go("/");
             runDetached(ui::openAboutDialog(s.window(), s.container()));
             settleFor(300);
         }},
        {"about-update-ready", kDesktop,
         [](Screen& s) {
             // Set before the dialog opens, so it already finds the update ready when it is built.
             s.container().set(updateStateProvider,
                               UpdateState{UpdatePhase::readyToInstall, QString("1.3.0"), {}});
             s.go("/");
             runDetached(ui::openAboutDialog(s.window(), s.container()));
             settleFor(300);
         }},
        {"share-poster", kAll,
         [](Screen& s) {
             s.go("/");
             runDetached(ui::showSharePosterDialog(s.window(), s.container()));
             settleFor(400);
         }},
        {"share-poster-dev", kDesktop,
         [](Screen& s) {
             s.go("/");
             runDetached(ui::showSharePosterDialog(s.window(), s.container()));
             // The dialog must be there before it can be found; the second wait is for the poster
             // in the new style.
             settleFor(300);
             if (auto* d = s.window()->findChild<ui::SharePosterDialog*>())
                 d->selectStyle(ui::PosterStyle::dev);
             settleFor(400);
         }},
        {"whats-new", kAll, showNotes},
        {"enjoy-prompt", kAll,
         [](Screen& s) {
             s.go("/");
             runDetached(ui::showEnjoyPrompt(s.window(), s.container(), QStringLiteral("1.2.0")));
             settleFor(200);
         }},
    };
}

const SceneArea aboutArea(30, aboutScenes);

}  // namespace

// The posters themselves, as saved: every style in both languages.
bool renderPosters(const QString& out) {
    // Stops at the first picture that cannot be saved and leaves the earlier ones in place. The
    // folder `out` must exist, as saving an image does not make it.
    for (bool chinese : {false, true}) {
        for (ui::PosterStyle style : ui::posterStyles()) {
            // Only the first copy is drawn, so every style needs at least one in each language:
            // `first()` may not be called on an empty list.
            const QList<ui::PosterCopy> copies = ui::posterCopies(style, chinese);
            const QImage image = ui::renderPoster(style, copies.first(), chinese);
            // The style appears as its enum number, as in "poster-0-en.png", so reordering the
            // enum changes which file holds which style.
            const QString file = QStringLiteral("%1/poster-%2-%3.png")
                                     .arg(out)
                                     .arg(int(style))
                                     .arg(chinese ? QStringLiteral("zh") : QStringLiteral("en"));
            if (!image.save(file))
                return false;
        }
    }
    return true;
}

}  // namespace tessaro::screens
