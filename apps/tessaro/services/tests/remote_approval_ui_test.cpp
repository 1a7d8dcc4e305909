// The phone side of remote approval as the user meets it: the approval sheet and the grant
// banner over the real relay service, the core of this process answering as the phone of its
// own account, and the stand-in relay web service (which refuses a second answer with 409 and
// an unknown or expired request with 410).
#include <QCoreApplication>
#include <QTest>
#include <QWidget>

#include <memory>

#include "apps/tessaro/services/tests/relay_fixture.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "testing/real_core/program_core.h"
#include "vault_ui/ai/remote_approval_sheet.h"
#include "vault_ui/ai/remote_grant_banner.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro {
namespace {

using namespace relay_testing;
void settle() {
    for (int i = 0; i < 4; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// A shown phone-sized window in a language, as the home page hosts the sheets.
struct UiWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

    UiWindow(AppLocale locale, QSize size) {
        VeltoMotion::setEnabled(false);
        ui::installAppLocalizations(window.get(), locale);
        VeltoEnvironment::install(window.get())->setTheme(VeltoTheme::light());
        window->resize(size);
        window->show();
        settle();
    }
    QWidget* get() const { return window.get(); }
    VeltoOverlay* topOverlay() const {
        const auto open = VeltoOverlay::openOverlays(window.get());
        return open.isEmpty() ? nullptr : open.last();
    }
};

QString toast(const UiWindow& w) {
    ToastBody* body = ToastHost::of(w.get())->current();
    return body ? body->message() : QString();
}

void tap(QWidget* w) {
    ASSERT_NE(w, nullptr);
    QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
}

// Opens the sheet as the phone home page does for an incoming request.
ui::RemoteApprovalSheet* sheetFor(UiWindow& w, state::ProviderContainer& c,
                                  const RemoteApprovalRequest& r) {
    c.set(incomingRemoteRequestProvider, std::optional<RemoteApprovalRequest>(r));
    (void)ui::showRemoteApprovalSheet(w.get(), c, r);
    settle();
    VeltoOverlay* top = w.topOverlay();
    return top ? top->findChild<ui::RemoteApprovalSheet*>() : nullptr;
}

QWidget* button(UiWindow& w, const char* name) {
    VeltoOverlay* top = w.topOverlay();
    return top ? top->findChild<QWidget*>(QString::fromLatin1(name)) : nullptr;
}

bool closed(UiWindow& w) {
    return pumpUntil([&] { return w.topOverlay() == nullptr; }, 20s);
}

TEST_F(RelayServiceTest, ThePhonesSheetAnswersThroughTheRelayAndTheBannerEndsTheGrant) {
    bindScreensContainer();
    // Two reads on the locked desktop, handed to the relay web service; this device then
    // answers them as the phone.
    unlockDesktop();
    awaitTask(service->rememberAuthKey());
    lockDesktop();
    // Other reads than the service tests' own, so no earlier request of theirs is met again.
    const std::string id = lockedRead("op://GitHub/url");
    const std::string otherId = lockedRead("op://Mail/url");
    const std::string secret = secretTool({"lookup", "key", RelayService::kDeviceKey});
    const std::string key = secretTool({"lookup", "key", RelayService::kAuthKey});
    for (const auto& r : {id, otherId})
        testkit::programCore().relay().desktopStart(server->base, kToken, secret, key, r);
    ASSERT_TRUE(pumpUntil([&] {
        const auto inbox =
            server->post("/relay/inbox", {{"vault_group", phone->relay->groupId(key)}}).second;
        int found = 0;
        for (const auto& r : inbox["requests"])
            found += r["id"] == id || r["id"] == otherId;
        return found == 2;
    }));
    unlockDesktop();
    core::relay::RelayRequestDto dto;
    dto.id = id;
    dto.client = "tessaro";
    dto.clientVerified = true;
    dto.action = "ref";
    dto.target = "op://GitHub/url";
    dto.expiresAt = QDateTime::currentSecsSinceEpoch() + 600;
    const RemoteApprovalRequest first = requestOf(dto);
    RemoteApprovalRequest second = first;
    second.id = QString::fromStdString(otherId);
    second.target = "op://Mail/url";
    UiWindow w(AppLocale::en, {390, 844});
    container->set(pendingRemoteRequestsProvider, QList<RemoteApprovalRequest>{first, second});

    // A verified client's request: once, for N minutes, or deny.
    ASSERT_NE(sheetFor(w, *container, first), nullptr);
    EXPECT_EQ(button(w, "remoteAllowItem"), nullptr);
    ASSERT_NE(button(w, "remoteAllowOnce"), nullptr);
    ASSERT_NE(button(w, "remoteDeny"), nullptr);
    auto* timed = qobject_cast<VeltoButton*>(button(w, "remoteAllowFor"));
    ASSERT_NE(timed, nullptr);
    EXPECT_EQ(timed->label(), "Allow tessaro for 10 min");
    tap(timed);
    ASSERT_TRUE(closed(w));
    EXPECT_EQ(toast(w), "Allowed tessaro for 10 min");
    const auto grant = container->read(activeRemoteGrantProvider);
    ASSERT_TRUE(grant);
    EXPECT_EQ(grant->requestId, first.id);
    // Answered: it is no longer offered (the next one may be, a moment later).
    const auto offered = container->read(incomingRemoteRequestProvider);
    EXPECT_FALSE(offered && offered->id == first.id);

    // The same request again: another device answered it first (409).
    ASSERT_NE(sheetFor(w, *container, first), nullptr);
    tap(button(w, "remoteAllowOnce"));
    ASSERT_TRUE(closed(w));
    EXPECT_EQ(toast(w), "Another device already answered");
    EXPECT_FALSE(container->read(incomingRemoteRequestProvider).has_value() &&
                 container->read(incomingRemoteRequestProvider)->id == first.id);

    // A request the relay does not know any more (410).
    RemoteApprovalRequest gone = second;
    gone.id = QStringLiteral("no-such-request");
    ASSERT_NE(sheetFor(w, *container, gone), nullptr);
    tap(button(w, "remoteDeny"));
    ASSERT_TRUE(closed(w));
    EXPECT_EQ(toast(w), "This request has expired");

    // Denying the other one works.
    ASSERT_NE(sheetFor(w, *container, second), nullptr);
    tap(button(w, "remoteDeny"));
    ASSERT_TRUE(closed(w));
    EXPECT_EQ(toast(w), "Denied");

    // The banner of the running grant; "Lock now" revokes it at the relay and it goes.
    auto* presence = new ui::RemoteApprovalPresence(*container, w.get());
    presence->resize(390, 80);
    presence->show();
    settle();
    ASSERT_NE(presence->banner(), nullptr);
    EXPECT_EQ(presence->banner()->findChild<VeltoLabel*>("remoteGrantLeft")->text(), "10 min left");
    tap(presence->findChild<QWidget*>("remoteGrantLock"));
    ASSERT_TRUE(pumpUntil([&] { return !container->read(activeRemoteGrantProvider); }, 20s));
    EXPECT_EQ(toast(w), "Computer locked");
    const auto paths = seenPaths();
    EXPECT_NE(std::find(paths.begin(), paths.end(),
                        "/api/relay/requests/" + first.id.toStdString() + "/revoke"),
              paths.end());
    settle();
    EXPECT_EQ(presence->banner(), nullptr);
    lockDesktop();
}

TEST_F(RelayServiceTest, ThePhonesSheetShowsWhatAReadHandsOverBeforeItIsAllowed) {
    bindScreensContainer();
    unlockDesktop();
    UiWindow w(AppLocale::en, {390, 844});
    core::relay::RelayRequestDto dto;
    dto.id = "preview-only";
    dto.client = "Claude";
    dto.clientVerified = false;
    dto.action = "get";
    dto.target = "GitHub";
    dto.expiresAt = QDateTime::currentSecsSinceEpoch() + 600;
    ui::RemoteApprovalSheet* sheet = sheetFor(w, *container, requestOf(dto));
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(pumpUntil([&] { return sheet->preview().has_value() || sheet->previewFailed(); }));
    settle();
    ASSERT_TRUE(sheet->preview()) << "the core had no preview";
    EXPECT_EQ(sheet->preview()->itemTitle, "GitHub");
    EXPECT_NE(button(w, "remoteAllowItem"), nullptr);
    EXPECT_EQ(button(w, "remoteAllowFor"), nullptr);  // not for an unrecognised program
    auto* what = w.topOverlay()->findChild<VeltoLabel*>("remoteWhat");
    ASSERT_NE(what, nullptr);
    EXPECT_EQ(what->text(), "wants to read “GitHub”");
    w.topOverlay()->dismiss();
    lockDesktop();
}

}  // namespace
}  // namespace tessaro
