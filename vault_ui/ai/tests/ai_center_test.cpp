// The AI screens' texts and rules, and the AI center, the grant banner and the inbox report in
// a shown window over an in-memory vault, a scripted log and a scripted phone service.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/testing/event_wait.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_tap_target.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/ai/ai_access_log_dialog.h"
#include "vault_ui/ai/ai_center_page.h"
#include "vault_ui/ai/ai_inbox_report.h"
#include "vault_ui/ai/remote_approval_sheet.h"
#include "vault_ui/ai/remote_grant_banner.h"
#include "vault_ui/shell/feature_tour.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;
using namespace std::chrono_literals;

namespace {

// A verified request from one client that expires at 09:10 on a fixed day, so a test picks a time
// on either side of it. The last two arguments land in field and scope: for a project they are the
// environment and whether values are asked for, for an item the field to read.
RemoteApprovalRequest request(const QString& action, const QString& target,
                              std::optional<QString> sub = std::nullopt,
                              std::optional<QString> mode = std::nullopt) {
    RemoteApprovalRequest r;
    r.id = "r1";
    r.client = "Claude";
    r.clientVerified = true;
    r.action = action;
    r.target = target;
    r.field = std::move(sub);
    r.scope = std::move(mode);
    r.expiresAt = QDateTime(QDate(2024, 1, 15), QTime(9, 10));
    return r;
}

// The texts of one window per language, made once and closed with the application (a window
// left to the static destructors would outlive it).
UiWindow* textWindows[2] = {nullptr, nullptr};
// Slot 1 holds the Chinese window and slot 0 the other one. w is a reference to the slot, so the
// new window is stored there and the next call returns the same one.
UiWindow* textWindow(AppLocale locale) {
    UiWindow*& w = textWindows[locale == AppLocale::zh ? 1 : 0];
    if (!w) {
        // Both slots are empty only before the first window is made, so the cleanup is registered
        // once, whichever language comes first.
        if (!textWindows[0] && !textWindows[1])
            qAddPostRoutine([] {
                // Goes by reference so that the slots themselves become null, and no pointer to a
                // deleted window is left behind.
                for (UiWindow*& made : textWindows) {
                    delete made;
                    made = nullptr;
                }
            });
        w = new UiWindow(locale);
    }
    return w;
}
// The texts are looked up through a widget, the same way the banner finds its own. The locale
// given to the window decides the language.
const AppLocalizations& en() {
    return AppLocalizations::of(textWindow(AppLocale::en)->get());
}
const AppLocalizations& zh() {
    return AppLocalizations::of(textWindow(AppLocale::zh)->get());
}

// The phone service as the sheet and the banner see it: answers as scripted, calls noted.
class ScriptedPhone final : public RemoteApprovalService {
public:
    // This call and the next two finish at once and leave no trace in calls, so a test that
    // compares the whole list sees only the sheet's and the banner's actions.
    QCoro::Task<void> registerDevice() override { co_return; }
    QCoro::Task<void> rememberAuthKey() override { co_return; }
    QCoro::Task<void> handleWake(QString) override { co_return; }
    QCoro::Task<RemoteApprovalPreview> preview(RemoteApprovalRequest) override {
        // Noted before the scripted failure, so a failed attempt counts as a call too.
        calls << "preview";
        if (previewFails)
            throw std::runtime_error("no preview");
        co_return RemoteApprovalPreview{"GitHub", true};
    }
    QCoro::Task<void> grant(RemoteApprovalRequest, int minutes) override {
        // The minutes become part of the note: a grant of 15 minutes is recorded as "grant:15".
        calls << QStringLiteral("grant:%1").arg(minutes);
        co_return;
    }
    QCoro::Task<void> deny(RemoteApprovalRequest) override {
        calls << "deny";
        co_return;
    }
    QCoro::Task<void> answerItem(RemoteApprovalRequest) override {
        calls << "item";
        co_return;
    }
    // Succeeding here doesn't touch activeRemoteGrantProvider. The banner therefore stays up and
    // busy after a successful lock until the clock runs the grant out, which the banner test
    // relies on.
    QCoro::Task<void> revoke(QString id) override {
        calls << "revoke:" + id;
        if (revokeFails)
            throw std::runtime_error("relay down");
        co_return;
    }
    QCoro::Task<QList<RemoteApprovalRecord>> history() override {
        QList<RemoteApprovalRecord> copy = records;
        co_return copy;
    }
    QCoro::Task<std::optional<RemoteGrant>> activeGrantHere() override { co_return std::nullopt; }
    QCoro::Task<void> endGrantHere() override { co_return; }

    // The calls in the order they came. Tests compare the whole list or its last entry.
    QStringList calls;
    bool previewFails = false;
    bool revokeFails = false;
    QList<RemoteApprovalRecord> records;
};

// An in-memory vault with a scripted access log.
class LoggedVault final : public VaultService {
public:
    explicit LoggedVault(std::shared_ptr<platform::Clock> clock) : VaultService(std::move(clock)) {}
    // Hands out the log as it stands at the moment of the call. A later change to log reaches a
    // page only when the provider loads again.
    QCoro::Task<QList<AiAccessEntry>> aiAccessLog() override {
        QList<AiAccessEntry> copy = log;
        co_return copy;
    }
    // Tests fill this directly, with the newest read first.
    QList<AiAccessEntry> log;
};

// The message of the toast on screen now, or an empty string when there is none, so a test can
// also check that no toast appeared.
QString toast(const UiWindow& w) {
    ToastBody* body = ToastHost::of(w.get())->current();
    return body ? body->message() : QString();
}

}  // namespace

TEST(RemoteTexts, WhoAndWhat) {
    RemoteApprovalRequest r = request("get", "GitHub");
    EXPECT_EQ(remoteWho(en(), r), "Claude");
    r.itemRef = "in ~/shop";
    EXPECT_EQ(remoteWho(en(), r), "Claude · in ~/shop");
    // itemRef is still set here. An unverified client gets neither its claimed name nor that
    // reference, only the fixed text.
    r.clientVerified = false;
    EXPECT_EQ(remoteWho(en(), r), "Unrecognized program");
    EXPECT_EQ(remoteWho(zh(), r), "未识别的程序");

    struct Case {
        RemoteApprovalRequest r;
        // A title given here replaces the request's target in the text: the request for "id-1"
        // with the title "GitHub" reads as “GitHub”. Without a title the target itself is shown.
        std::optional<QString> title;
        const char* english;
        const char* chinese;
    };
    const Case cases[] = {
        {request("search", "bank"),
         {},
         "wants to search “bank” (item names only)",
         "想搜索「bank」,只返回条目名称"},
        {request("list", ""),
         {},
         "wants to see the items open to AI",
         "想查看开放给 AI 的条目清单"},
        {request("projects", ""),
         {},
         "wants to see the projects open to AI",
         "想查看开放给 AI 的项目清单"},
        {request("project", "shop", "production", "values"),
         {},
         "wants to read all variables in shop · production",
         "想读取 shop · production 的全部变量"},
        {request("project", "shop", std::nullopt),
         {},
         "wants to see variable names in shop · ",
         "想查看 shop ·  的变量名"},
        {request("ref", "op://GitHub/password"),
         {},
         "wants to use “op://GitHub/password” in a command it's running",
         "想把「op://GitHub/password」用在要运行的命令里"},
        {request("fill", "GitHub"),
         {},
         "wants to sign you in with “GitHub” in the browser",
         "想用「GitHub」替你在浏览器里登录"},
        {request("get", "id-1"), QStringLiteral("GitHub"), "wants to read “GitHub”",
         "想读取「GitHub」"},
        {request("get", "GitHub", "password"),
         {},
         "wants to read the password of “GitHub”",
         "想读取「GitHub」的password"},
    };
    for (const Case& c : cases) {
        // The expected texts hold curly quotes and Chinese characters as UTF-8 bytes, so they are
        // decoded before the comparison.
        EXPECT_EQ(remoteWhat(en(), c.r, c.title), QString::fromUtf8(c.english));
        EXPECT_EQ(remoteWhat(zh(), c.r, c.title), QString::fromUtf8(c.chinese));
    }
}

TEST(RemoteTexts, TheSheetsButtonMatrix) {
    // The request helper's expiry is 09:10, so this time is ten minutes before it and the next one
    // a minute past it.
    const QDateTime before = QDateTime(QDate(2024, 1, 15), QTime(9, 0));
    const QDateTime after = QDateTime(QDate(2024, 1, 15), QTime(9, 11));
    using B = RemoteButton;
    struct Case {
        const char* what;
        RemoteApprovalRequest r;
        bool preview, failed, busy;
        QDateTime now;
        RemoteSheetButtons expected;
    };
    // The helper marks each request as verified, so the unverified one is changed here before it
    // goes into the table.
    RemoteApprovalRequest unverified = request("list", "");
    unverified.clientVerified = false;
    // How to read the expected pairs: in the busy and the expired row the second flag is false in
    // all four. The first pair's first flag is true only where the preview has arrived. The second
    // pair's is true for the list requests and for a "get" whose preview failed, but not while
    // that preview is loading. The third pair's is false only for the unverified client, and the
    // fourth pair's is true in every row.
    const Case cases[] = {
        {"get, preview loading",
         request("get", "x"),
         false,
         false,
         false,
         before,
         {{false, true}, {false, true}, {true, false}, {true, true}}},
        {"get, preview there",
         request("get", "x"),
         true,
         false,
         false,
         before,
         {{true, true}, {false, true}, {true, true}, {true, true}}},
        {"get, preview failed",
         request("get", "x"),
         false,
         true,
         false,
         before,
         {{false, true}, {true, true}, {true, true}, {true, true}}},
        {"list",
         request("list", ""),
         false,
         false,
         false,
         before,
         {{false, true}, {true, true}, {true, true}, {true, true}}},
        {"unverified",
         unverified,
         false,
         false,
         false,
         before,
         {{false, true}, {true, true}, {false, true}, {true, true}}},
        {"busy",
         request("list", ""),
         false,
         false,
         true,
         before,
         {{false, false}, {true, false}, {true, false}, {true, false}}},
        {"expired",
         request("get", "x"),
         true,
         false,
         false,
         after,
         {{true, false}, {false, false}, {true, false}, {true, false}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(remoteSheetButtons(c.r, c.preview, c.failed, c.busy, c.now), c.expected)
            << c.what;
    (void)B{};
}

// Each of these codes has a sentence of its own. "merged" isn't among them, since a summary with
// that reason opens no sheet; AMergedSummaryShowsNothing covers it.
TEST(RemoteTexts, SummaryReasons) {
    EXPECT_EQ(remoteSummaryReason(en(), "revoked"), "You locked your computer.");
    EXPECT_EQ(remoteSummaryReason(en(), "once"), "Used once — your computer is locked.");
    EXPECT_EQ(remoteSummaryReason(en(), "locked_here"), "Locked on the computer.");
    EXPECT_EQ(remoteSummaryReason(en(), "replaced"),
              "Replaced by a newer session for another program.");
    EXPECT_EQ(remoteSummaryReason(en(), "unlocked_here"),
              "You unlocked the computer, so the session ended.");
    EXPECT_EQ(remoteSummaryReason(en(), "timeout"), "Time's up — your computer locked itself.");
    EXPECT_EQ(remoteSummaryReason(zh(), "once"), "用完这一次,电脑已锁定。");
}

TEST(RemoteTexts, StatusLinesAndTones) {
    const QDateTime now(QDate(2024, 1, 15), QTime(9, 0));
    struct Case {
        QString code;
        bool delivered;
        int minutesAgo;
        const char* text;
        RemoteTone tone;
    };
    // A grant of 0 minutes reads as "once". The two "mine:received" rows differ only in age: at 9
    // minutes the tone is still pending, at 10 it has turned neutral. The undelivered row shows
    // that a grant which would count as a success becomes a warning, with a note added to its
    // text. A code that isn't known is shown as it is, in the neutral tone.
    const Case cases[] = {
        {"pending", true, 0, "Waiting", RemoteTone::pending},
        {"answered", true, 0, "Phone sent this item", RemoteTone::success},
        {"revoked", true, 0, "Withdrawn (unlocked on computer)", RemoteTone::neutral},
        {"denied", true, 0, "Denied on phone", RemoteTone::danger},
        {"unlocked_here", true, 0, "Unlocked on this computer", RemoteTone::neutral},
        {"no_peers", true, 0, "No phone to approve", RemoteTone::warning},
        {"failed", true, 0, "Couldn't reach your phone", RemoteTone::warning},
        {"expired", true, 0, "Nobody approved — expired", RemoteTone::warning},
        {"granted:0", true, 0, "Phone allowed once", RemoteTone::success},
        {"granted:15", false, 0, "Phone allowed 15 min · notification not delivered",
         RemoteTone::warning},
        {"mine:received", true, 9, "Received, not handled on this phone", RemoteTone::pending},
        {"mine:received", true, 10, "Received, not handled on this phone", RemoteTone::neutral},
        {"mine:answered", true, 0, "You handed over this item", RemoteTone::success},
        {"mine:denied", true, 0, "You denied", RemoteTone::danger},
        {"mine:granted:0", true, 0, "You allowed it once", RemoteTone::success},
        {"mine:granted:5", true, 0, "You allowed 5 min", RemoteTone::success},
        {"strange", true, 0, "strange", RemoteTone::neutral},
    };
    for (const Case& c : cases) {
        RemoteApprovalRecord r;
        r.outcome = c.code;
        r.delivered = c.delivered;
        // The record is dated back from now, so minutesAgo is its exact age when remoteTone()
        // compares the two.
        r.at = now.addSecs(-60LL * c.minutesAgo);
        EXPECT_EQ(remoteStatusText(en(), r), QString::fromUtf8(c.text)) << c.code.toStdString();
        EXPECT_EQ(remoteTone(r, now), c.tone) << c.code.toStdString();
    }
    RemoteApprovalRecord merged;
    merged.summary = RemoteApprovalSummary{"Claude", {}, "merged"};
    RemoteApprovalRecord plain;
    // Records whose summary has the reason "merged" are left out of the list, so only the plain
    // one of the three remains.
    EXPECT_EQ(visibleRemoteRecords({merged, plain, merged}).size(), 1);
    // Month and day have no leading zeros, while hours and minutes have two digits.
    EXPECT_EQ(remoteRecordTime(QDateTime(QDate(2024, 3, 5), QTime(7, 4))), "3/5 07:04");
}

TEST(RemoteTexts, TimesAndMinutes) {
    const QDateTime now(QDate(2024, 1, 15), QTime(9, 0));
    // Ages are cut down to whole units, not rounded: 59 seconds is still "just now", 61 minutes is
    // 1 hour and 25 hours is 1 day.
    EXPECT_EQ(aiAccessRelativeTime(en(), now.addSecs(-59), now), "just now");
    EXPECT_EQ(aiAccessRelativeTime(en(), now.addSecs(-61LL * 60), now), "1 h ago");
    EXPECT_EQ(aiAccessRelativeTime(en(), now.addSecs(-25LL * 3600), now), "1 d ago");
    EXPECT_EQ(aiAccessRelativeTime(zh(), now.addSecs(-5LL * 60), now), "5 分钟前");
    RemoteGrant g{"r", "Claude", now};
    // Covers both limits and the rounding: 61 seconds go up to 2 minutes and 60 stay at 1, an
    // expiry at this very moment still gives 1, and 45 minutes are held at 30.
    for (const auto& [seconds, minutes] :
         {std::pair{61, 2}, {60, 1}, {5, 1}, {0, 1}, {45 * 60, 30}}) {
        g.expiresAt = now.addSecs(seconds);
        EXPECT_EQ(remoteGrantMinutesLeft(g, now), minutes) << seconds;
    }
}

TEST(AiInboxReport, CountsOnlyAppliedWrites) {
    UiWindow w;
    // Only the first entry has its flag set, so the title counts 1 although three are listed. The
    // two failed ones still get their own rows in the report.
    const QList<AiInboxNoticeEntry> entries = {{"GitHub token", true, "saved"},
                                               {"Bank", false, "vault full"},
                                               {"Mail", false, "bad kind"}};
    EXPECT_EQ(aiInboxReportTitle(en(), entries), "AI saved 1 items while locked");
    EXPECT_EQ(aiInboxReportTitle(zh(), {{"x", false, "y"}}), "AI 在锁定期间存入了 0 条");
    VeltoOverlay* overlay = openAiInboxReport(w.get(), entries);
    settle();
    EXPECT_EQ(overlay->findChildren<QWidget*>("aiInboxApplied").size(), 1);
    EXPECT_EQ(overlay->findChildren<QWidget*>("aiInboxFailed").size(), 2);
    click(overlay->findChild<QWidget*>("aiInboxDone"));
    EXPECT_TRUE(VeltoOverlay::openOverlays(w.get()).isEmpty());
}

class AiCenter : public ::testing::Test {
protected:
    // The vault and the container share one fake clock, so item dates, the minutes left and the
    // timers all move together when a test advances it.
    void SetUp() override {
        vault = std::make_shared<LoggedVault>(clock);
        phone = std::make_shared<ScriptedPhone>();
        ref = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            clockProvider.overrideWithValue(std::static_pointer_cast<platform::Clock>(clock)),
            vaultServiceProvider.overrideWithValue(vault),
            remoteApprovalServiceProvider.overrideWithValue(
                std::static_pointer_cast<RemoteApprovalService>(phone)),
        });
    }
    // The id is the same text as the title, so a log entry made with that text points at this
    // item. minutesOld dates the last change, which the center's order of shared items follows.
    VaultItem add(const QString& title, bool readable, int minutesOld) {
        VaultItem i;
        i.id = title;
        i.kind = ItemKind::password;
        i.title = title;
        i.aiReadable = readable;
        i.updatedAt = clock->now().addSecs(-60LL * minutesOld);
        vault->create(i);
        return i;
    }
    // The item's text fills two fields of the record, matching the id and title that add() gives.
    // The client "claude-code" is shown on the page as "Claude Code".
    AiAccessEntry entry(const QString& item, int minutesAgo, std::optional<QString> field = {}) {
        return {clock->now().addSecs(-60LL * minutesAgo),
                item,
                item,
                "cli_get",
                "claude-code",
                std::nullopt,
                std::move(field)};
    }
    // The page is a child of the window and goes with it. It takes the window's size by hand, so
    // the size given to the UiWindow is what selects the phone or the wide layout.
    AiCenterPage* open(UiWindow& w) {
        auto* page = new AiCenterPage(*ref, w.get());
        page->resize(w.get()->size());
        page->show();
        settle();
        return page;
    }
    // Made with the fixture, before SetUp() hands it to the vault. Members are destroyed in
    // reverse order, so the container below goes before the services and the clock it was given.
    std::shared_ptr<fakes::FakeClock> clock = std::make_shared<fakes::FakeClock>();
    std::shared_ptr<LoggedVault> vault;
    std::shared_ptr<ScriptedPhone> phone;
    std::unique_ptr<state::ProviderContainer> ref;
};

TEST_F(AiCenter, CountsListsAndTheLogLink) {
    add("Old", true, 50);
    add("New", true, 5);
    add("Private", false, 1);
    // One read every 720 minutes, alternating between an item that was never added (even i) and
    // "New" (odd i). There are 21, one more than the reads tab lists.
    for (int i = 0; i < 21; ++i)
        vault->log << entry(i % 2 ? "New" : "Gone", i * 60 * 24 / 2);  // every 12 hours
    RemoteApprovalRecord r;
    r.outcome = "pending";
    r.delivered = true;
    r.at = clock->now();
    RemoteApprovalRecord merged = r;
    merged.summary = RemoteApprovalSummary{"Claude", {}, "merged"};
    phone->records = {r, merged};
    UiWindow w(AppLocale::en, VeltoTheme::light(), {800, 1400});
    AiCenterPage* page = open(w);
    // The approval records and the access log load separately, so each gets its own wait. One
    // record is expected because the merged one is filtered out.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->facts().remote.size() == 1; }));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->facts().readsIn7Days > 0; }));
    EXPECT_EQ(page->facts().shared.size(), 2);
    // Changed 5 minutes ago against 50 for "Old", so it comes first. "Private" isn't readable by
    // AI and isn't counted.
    EXPECT_EQ(page->facts().shared.first().title, "New");
    // Entry 13 is 6.5 days old. Entry 14 is exactly 7 days old and already falls outside.
    EXPECT_EQ(page->facts().readsIn7Days, 14);  // entries 0..13 are within 7 days
    auto* subtitle = page->findChild<VeltoLabel*>("aiGrantSubtitle");
    ASSERT_NE(subtitle, nullptr);
    // The newest read of all, at i = 0, belongs to "Gone". The latest one for "New" is i = 1,
    // which is 12 hours old.
    EXPECT_EQ(subtitle->text(), "Use & view · Last: Claude Code · 12 h ago");

    page->selectTab(AiTab::reads);
    settle();
    EXPECT_EQ(page->findChildren<QWidget*>("aiAccessRow").size(), 20);
    auto* all = page->findChild<VeltoTextLink*>("aiReadsAll");
    ASSERT_NE(all, nullptr);
    // A read of an item no longer in the vault.
    QStringList titles;
    for (auto* t : page->findChildren<VeltoLabel*>("aiAccessRowTitle"))
        titles << t->text();
    EXPECT_TRUE(titles.contains("Deleted item"));
    click(all);
    EXPECT_EQ(page->pageDepth(), 2);
    page->popPage();
    EXPECT_EQ(page->pageDepth(), 1);

    // Exactly 20 entries fit the tab, so the link to the full log has no reason to stay. The list
    // is plain data that tells nobody about a change, which is why the provider is invalidated
    // next.
    vault->log = vault->log.mid(0, 20);
    ref->invalidate(aiAccessLogProvider);
    // The link counts as gone whether it was deleted or just hidden. It is looked up again on each
    // pass, since the pointer from before may belong to a control that no longer exists.
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        return !page->findChild<VeltoTextLink*>("aiReadsAll") ||
               !page->findChild<VeltoTextLink*>("aiReadsAll")->isVisible();
    }));
}

// The list's AI section keeps the log loaded; a read made since (it changes no item) shows
// when the center opens.
TEST_F(AiCenter, OpeningLoadsTheLogAfresh) {
    add("Shop", true, 5);
    vault->log << entry("Shop", 30);
    QObject listSection;
    const auto held =
        ref->listen(aiAccessLogProvider, &listSection, [](const auto&, const auto&) {});
    // The one-entry log has to be loaded before the second entry is added. Otherwise the first
    // load could pick up both, and the test would pass without the page loading anything afresh.
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return bool(ref->read(aiAccessLogProvider).value()); }));
    // The provider isn't invalidated here on purpose: a count of 2 can then only come from the
    // page's own reload on opening.
    vault->log.prepend(entry("Shop", 0, "password"));
    UiWindow w(AppLocale::en, VeltoTheme::light(), {800, 1400});
    AiCenterPage* page = open(w);
    EXPECT_TRUE(fakes::runEventsUntil([&] { return page->facts().readsIn7Days == 2; }))
        << page->facts().readsIn7Days;
    page->selectTab(AiTab::reads);
    settle();
    EXPECT_EQ(page->findChildren<QWidget*>("aiAccessRow").size(), 2);
}

TEST_F(AiCenter, RevokeAllAsksFirstAndLeavesNothingReadable) {
    add("One", true, 1);
    add("Two", true, 2);
    UiWindow w(AppLocale::en, VeltoTheme::light(), {800, 1000});
    AiCenterPage* page = open(w);
    // Cancelled: nothing changes, no toast.
    auto first = revokeAllAiAccess(page, *ref, page->facts().shared);
    // The task waits for the dialog's answer, so it is kept and awaited only after the dialog has
    // been closed. Awaiting it first would never end.
    settle();
    VeltoOverlay* ask = w.topOverlay();
    ASSERT_NE(ask, nullptr);
    ask->dismiss();
    bridge_test::awaitTask(first);
    EXPECT_EQ(vault->aiReadableCount(), 2);
    EXPECT_EQ(toast(w), QString());
    auto second = revokeAllAiAccess(page, *ref, page->facts().shared);
    settle();
    // Closing the dialog with true is the confirmation, where dismiss() above was the refusal.
    w.topOverlay()->finish(QVariant(true));
    bridge_test::awaitTask(second);
    EXPECT_EQ(vault->aiReadableCount(), 0);
    EXPECT_EQ(toast(w), "Revoked AI access to 2 items");
    settle();
    EXPECT_NE(page->findChild<QWidget*>("aiSharedEmpty"), nullptr);
}

TEST_F(AiCenter, TheBannerCountsDownAndLockNowEndsTheGrant) {
    UiWindow w;
    // Set before the presence is created, so the banner comes from the constructor's own look at
    // the provider and not from a change. 121 seconds give (121 + 59) / 60 = 3 minutes.
    ref->set(activeRemoteGrantProvider,
             std::optional<RemoteGrant>(RemoteGrant{"req-1", "Claude", clock->now().addSecs(121)}));
    auto* presence = new RemoteApprovalPresence(*ref, w.get());
    presence->resize(600, 80);
    presence->show();
    settle();
    RemoteGrantBanner* banner = presence->banner();
    ASSERT_NE(banner, nullptr);
    EXPECT_EQ(banner->findChild<VeltoLabel*>("remoteGrantLeft")->text(), "3 min left");
    // Five ticks of 15 seconds. 46 seconds are left after them, and (46 + 59) / 60 is 1.
    clock->advance(75s);
    EXPECT_EQ(banner->findChild<VeltoLabel*>("remoteGrantLeft")->text(), "1 min left");
    // A failing revoke keeps the grant and says why.
    phone->revokeFails = true;
    bridge_test::awaitTask(banner->lockNow());
    EXPECT_FALSE(banner->busy());
    EXPECT_TRUE(ref->read(activeRemoteGrantProvider));
    EXPECT_TRUE(toast(w).contains("relay down")) << toast(w).toStdString();
    phone->revokeFails = false;
    // Works on the same banner because the failure cleared its busy flag; a busy one would return
    // without calling the service.
    bridge_test::awaitTask(banner->lockNow());
    EXPECT_EQ(phone->calls.last(), "revoke:req-1");
    EXPECT_EQ(toast(w), "Computer locked");
    EXPECT_TRUE(banner->busy());
    // Run out: the next tick clears the grant, and the banner goes.
    clock->advance(60s);
    EXPECT_FALSE(ref->read(activeRemoteGrantProvider));
    settle();
    // Only the presence's pointer may be checked from here on: the widget behind the local banner
    // variable has been handed to deleteLater().
    EXPECT_EQ(presence->banner(), nullptr);
}

TEST_F(AiCenter, TheSheetAnswersAndClosesOnSuccess) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    RemoteApprovalRequest get = request("get", "GitHub");
    ref->set(incomingRemoteRequestProvider, std::optional<RemoteApprovalRequest>(get));
    auto* presence = new RemoteApprovalPresence(*ref, w.get());
    presence->show();
    settle();
    // The presence opens the sheet from the event loop, not from its constructor, so the overlay
    // has to be waited for. A fake clock past the request's expiry would mean no sheet at all.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return w.topOverlay() != nullptr; }));
    auto* sheet = w.topOverlay()->findChild<RemoteApprovalSheet*>();
    ASSERT_NE(sheet, nullptr);
    // The button for a single item exists only once the preview has arrived, so clicking earlier
    // would find nothing.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return sheet->preview().has_value(); }));
    settle();
    EXPECT_NE(w.topOverlay()->findChild<QWidget*>("remoteReveals"), nullptr);
    EXPECT_NE(w.topOverlay()->findChild<QWidget*>("remoteAllowItem"), nullptr);
    EXPECT_EQ(w.topOverlay()->findChild<QWidget*>("remoteAllowOnce"), nullptr);
    click(w.topOverlay()->findChild<QWidget*>("remoteAllowItem"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return w.topOverlay() == nullptr; }));
    // The whole list is compared, which also proves that answering with the item sent neither a
    // grant nor a denial.
    EXPECT_EQ(phone->calls, QStringList({"preview", "item"}));
    EXPECT_FALSE(ref->read(incomingRemoteRequestProvider));
    EXPECT_EQ(toast(w), "Sent to your computer");
}

TEST_F(AiCenter, AMergedSummaryShowsNothing) {
    UiWindow w;
    // Awaited on the spot, since a merged summary finishes without anyone closing a sheet. The
    // next one is kept in a variable because it ends only with the click on its button.
    bridge_test::awaitTask(showRemoteSummarySheet(w.get(), {"Claude", {}, "merged"}));
    EXPECT_TRUE(VeltoOverlay::openOverlays(w.get()).isEmpty());
    auto shown = showRemoteSummarySheet(w.get(), {"Claude", {"GitHub · password"}, "revoked"});
    settle();
    ASSERT_NE(w.topOverlay(), nullptr);
    EXPECT_EQ(w.topOverlay()->findChild<VeltoLabel*>("remoteSummaryHead")->text(), "Claude read:");
    EXPECT_EQ(w.topOverlay()->findChild<VeltoLabel*>("remoteSummaryReason")->text(),
              "You locked your computer.");
    click(w.topOverlay()->findChild<QWidget*>("remoteSummaryDone"));
    bridge_test::awaitTask(shown);
}

// The AI tour of the phone layout: the statistics, then the tabs; once. A page shown in the
// wide layout starts none.
class AiCenterTour : public AiCenter {
protected:
    void SetUp() override {
        // The base makes the vault and the phone that are used again below. The overrides are
        // given when a container is made, so adding the preferences means building a new one with
        // the full list.
        AiCenter::SetUp();
        // Stored in a temporary folder made for this test, so the tour starts out as not yet seen.
        prefs = std::make_shared<PreferencesService>(KeyValueStore::open(_prefsDir.path()),
                                                     [] { return QStringList{"en"}; });
        ref = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            clockProvider.overrideWithValue(std::static_pointer_cast<platform::Clock>(clock)),
            vaultServiceProvider.overrideWithValue(vault),
            remoteApprovalServiceProvider.overrideWithValue(
                std::static_pointer_cast<RemoteApprovalService>(phone)),
            preferencesServiceProvider.overrideWithValue(prefs),
        });
    }
    QTemporaryDir _prefsDir;
    std::shared_ptr<PreferencesService> prefs;
};

TEST_F(AiCenterTour, ThePhonesAiTourShowsTheStatisticsThenTheTabsOnce) {
    add("Shared", true, 5);
    {
        UiWindow wide(AppLocale::en, VeltoTheme::light(), {1100, 800});
        AiCenterPage* page = open(wide);
        // Longer than the 1200 milliseconds that start the tour on the phone layout below, so it
        // isn't just too early for it here. The inner block then closes this window before the
        // phone one opens.
        clock->advance(std::chrono::seconds(2));
        settle();
        EXPECT_FALSE(page->tour()->started());
    }
    UiWindow w(AppLocale::en, VeltoTheme::light(), {390, 800});
    AiCenterPage* page = open(w);
    clock->advance(std::chrono::milliseconds(1200));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return page->tour()->started(); }));
    FeatureTourOverlay* o = page->tour()->overlay();
    EXPECT_EQ(o->progress(), "1/2");
    EXPECT_EQ(o->findChild<VeltoLabel*>("featureTourTitle")->text(),
              "What AI can use, and how often");
    QWidget* stats = page->findChild<QWidget*>("aiStatsRow");
    // The cutout is the row's rectangle in window coordinates, widened by 6 pixels on each side.
    EXPECT_EQ(
        o->cutout(),
        QRectF(QRect(stats->mapTo(w.get(), QPoint(0, 0)), stats->size())).adjusted(-6, -6, 6, 6));
    // The page rebuilds its controls when its facts change: the step finds the new ones.
    add("Another", true, 1);
    settle();
    // Looked up anew, because the added item makes the page replace the row and the old pointer
    // must not be used. Only the size is compared this time.
    QWidget* again = page->findChild<QWidget*>("aiStatsRow");
    EXPECT_EQ(o->cutout().size(), QRectF(again->rect()).adjusted(-6, -6, 6, 6).size());
    click(o->findChild<QWidget*>("featureTourNext"));
    EXPECT_EQ(o->progress(), "2/2");
    EXPECT_EQ(o->findChild<VeltoLabel*>("featureTourTitle")->text(),
              "Access, reads and approvals, one at a time");
    click(o->findChild<QWidget*>("featureTourNext"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return prefs->tourAiSeen(); }));
    // The two tours keep separate flags: finishing this one must not mark the home tour as seen.
    EXPECT_FALSE(prefs->tourHomeSeen());
    // A fresh page has no memory of the first one, so only the stored preference can keep the tour
    // from starting again.
    delete page;
    AiCenterPage* later = open(w);
    clock->advance(std::chrono::seconds(2));
    settle();
    EXPECT_FALSE(later->tour()->started());
}
