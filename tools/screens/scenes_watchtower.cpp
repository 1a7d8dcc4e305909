// The watchtower and generator scenes: the health page and the phone's Security page before the
// first report, while a scan runs, with results (breach check on, with due reminders), with an
// unreachable breach service, all clear, after a failed scan, the explainer and the counters'
// sheet; the generator page fresh, with copied passwords, and in each of its modes. The breach
// range service is a stand-in on 127.0.0.1: nothing leaves the machine.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>

#include "app_core/services/providers.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_overlay.h"
#include "testing/http_server/local_http_server.h"
#include "testing/real_core/program_core.h"
#include "tools/screens/screen_kit.h"
#include "vault_core/account/account.h"
#include "vault_core/watchtower/breach_lookup.h"
#include "vault_ui/editor/password_generator_panel.h"
#include "vault_ui/generator/password_generator_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/vault_switcher.h"
#include "vault_ui/watchtower/mobile_watchtower_page.h"
#include "vault_ui/watchtower/watchtower_page.h"
#include "vault_ui/watchtower/watchtower_route.h"

namespace tessaro::screens {
namespace {

// The seeded passwords the stand-in service knows from breaches.
const char* const kBreached[] = {"mail-secret", "bank-secret"};

// The stand-in range service. After holdNext() its next answer comes two seconds late: long
// enough to see a check under way, short enough not to tie up the core.
class RangeService {
public:
    // Answers a request by prefix as a breach range service does: it is told the first five
    // characters of a SHA-1 hash and lists the rest of every hash that begins so, with a count.
    // The passwords themselves are not sent.
    RangeService()
        : _server([this](const testing_support::LocalHttpServer::Request& rq) {
              // exchange() reads the flag and clears it in one step, so one holdNext() delays one
              // answer and not the ones after it.
              if (_holdNext.exchange(false))
                  std::this_thread::sleep_for(std::chrono::seconds(2));
              testing_support::LocalHttpServer::Response out;
              // Cuts the seven characters of "/range/" off the target and leaves the prefix. The
              // target must be at least that long, as substr() throws beyond the end.
              const std::string prefix = rq.target.substr(std::string("/range/").size());
              // A filler line that is in every answer, so the body has an entry even when no known
              // password fits the prefix.
              out.body = "00D4F6E8FA6EECAD2A3AA415EEC418D38EC:3\r\n";
              int times = 2143;
              for (const char* p : kBreached) {
                  const std::string hash = core::watchtower::sha1Hex(p);
                  // True only if the prefix is exactly the first five characters of the hash, in
                  // the same letter case. The remaining 35 of the 40 hex digits go into the
                  // answer.
                  if (hash.compare(0, 5, prefix) == 0)
                      out.body += hash.substr(5) + ":" + std::to_string(times) + "\r\n";
                  // Outside the if, so a password's count does not depend on which prefix was
                  // asked for: 2143 for the first, 15001 for the second.
                  times *= 7;
              }
              return out;
          }) {}
    std::string baseUrl() const { return _server.baseUrl(); }
    void holdNext() { _holdNext = true; }

private:
    // Atomic, because the handler and the scenes may use it from different threads. Declared
    // before the server, so it is initialised before the server can take a request and destroyed
    // after the server is gone.
    std::atomic<bool> _holdNext{false};
    testing_support::LocalHttpServer _server;
};

RangeService& answering() {
    // Made at the first use and kept until the program ends, so the scenes share one server and
    // one address.
    static RangeService service;
    return service;
}

// Tests the condition first, so one that already holds costs no waiting. Between tests settleFor()
// lets the window work on. After the time limit it prints a line and returns false; the scenes
// here ignore that and are pictured as they stand.
bool waitUntil(const std::function<bool()>& done, int ms = 15000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) {
            std::fprintf(stderr, "tessaro-screens: a watchtower scene did not settle\n");
            return false;
        }
        settleFor(20);
    }
    return true;
}

// Two things can be under way, the report itself and the breach check, and both must be over. A
// report that ended in an error also counts as settled once it is no longer loading.
bool settled(Screen& s) {
    const auto v = s.container().read(watchtowerReportProvider);
    return !v.isLoading() && !s.container().read(watchtowerHibpRunningProvider);
}

// The breach check on against `base` (the explainer already seen), and a report made with it.
void breachCheckAgainst(Screen& s, const std::string& base) {
    ::setenv("TESSARO_BREACH_API_BASE", base.c_str(), 1);
    // Both this and the address are set before the check is switched on, so the run it starts
    // already finds them.
    s.container().set(hibpExplainerShownProvider, true);
    // Switching the check on is a change that leads to a new report. If it is on already, setting
    // it again would change nothing, so the rescan is asked for directly.
    if (!s.container().read(hibpEnabledProvider))
        s.container().set(hibpEnabledProvider, true);
    else
        s.container().notifier(watchtowerReportProvider)->rescan();
}

// The counterpart of breachCheckAgainst(), for the function that runs after a picture. It points
// the address at the local machine again, resets the explainer and waits for the scan still under
// way, so the next scene does not start in the middle of one.
void backToLocalChecks(Screen& s) {
    ::setenv("TESSARO_BREACH_API_BASE", "http://127.0.0.1:9", 1);
    s.container().set(ui::userRequestedScanProvider, false);
    s.container().set(hibpExplainerShownProvider, false);
    if (s.container().read(hibpEnabledProvider))
        s.container().set(hibpEnabledProvider, false);
    waitUntil([&] { return settled(s); });
}

// An expiry reminder on the card, due in five days, while the scene shows it.
QCoro::Task<void> remindOfVisa(Screen s, bool on, bool* done) {
    // The Screen was passed by value, so the coroutine has its own copy to reach the container and
    // the ids through.
    auto service = s.container().notifier(vaultServiceProvider);
    const QString id = s.idOf("Visa Platinum");
    if (on) {
        ItemReminder r;
        r.kind = ReminderKind::expiry;
        // Counted from today, so the reminder does not go stale. Due in 5 days with a lead time of
        // 30, it is already inside the span in which it is shown.
        r.dueAt = QDateTime(QDate::currentDate().addDays(5), QTime(0, 0));
        r.leadDays = 30;
        service->setReminder(id, r);
    } else {
        service->setReminder(id, std::nullopt);
    }
    *done = true;
    // There is no co_await in this function; this statement is what makes it a coroutine.
    co_return;
}

void setVisaReminder(Screen& s, bool on) {
    bool done = false;
    runDetached(remindOfVisa(s, on, &done));
    waitUntil([&] { return done; });
    const QString id = s.idOf("Visa Platinum");
    // The flag above says only that the change was asked for. This waits until the stored item
    // shows it: a due date present when switching on, none when switching off.
    waitUntil([&] {
        const auto item = s.container().notifier(vaultServiceProvider)->stored(id);
        return item && item->reminderDueAt.has_value() == on;
    });
}

// The id is taken by value, so it stays alive in the coroutine's frame while activateVault() is
// awaited.
QCoro::Task<void> useVault(state::ProviderContainer& c, QString id, bool* done) {
    try {
        co_await activateVault(c, id);
    } catch (...) {
        std::fprintf(stderr, "tessaro-screens: the vault could not be made active\n");
    }
    *done = true;
}

void showWatchtower(Screen& s) {
    s.go("/watchtower");
    // Opening the page may itself start a scan, so the wait comes after the route and not before
    // it.
    waitUntil([&] { return settled(s); });
    settleFor(150);
}

// The generator page made anew for each picture: the page of an earlier one would still hold
// its copied passwords, its mode and its options.
ui::PasswordGeneratorPage* generatorPage(Screen& s) {
    s.go("/");
    // The old page can outlive the change of route for a moment. Without this wait the search
    // below could find it instead of the new one.
    waitUntil([&] { return s.window()->findChild<ui::PasswordGeneratorPage*>() == nullptr; }, 3000);
    s.go("/generator");
    auto* page = s.window()->findChild<ui::PasswordGeneratorPage*>();
    // The page can be up before its first password is, so an empty value means it is still being
    // made. The result is null if the page did not open, which the scenes test.
    if (page)
        waitUntil([&] { return !page->panel()->value().isEmpty(); });
    settleFor(100);
    return page;
}

// Where a scene has a second function, it runs after the picture and undoes what the first
// changed, because the scenes share one window and one vault.
QList<Scene> watchtowerScenes() {
    return {
        {"watchtower-loading", kAll,
         [](Screen& s) {
             showWatchtower(s);
             // Cleared only after the scan has settled; a scan still running would put its report
             // back and the page would not stay empty.
             s.container().notifier(watchtowerReportProvider)->clear();
             settleFor(100);
         },
         [](Screen& s) { s.container().notifier(watchtowerReportProvider)->rescan(); }},
        {"watchtower-results", kAll,
         [](Screen& s) {
             // Set before the scan, so that the report made by the next call counts the reminder.
             setVisaReminder(s, true);
             breachCheckAgainst(s, answering().baseUrl());
             showWatchtower(s);
         },
         [](Screen& s) {
             setVisaReminder(s, false);
             backToLocalChecks(s);
         }},
        {"watchtower-scanning", kAll,
         [](Screen& s) {
             // Asked for before the check starts, so the delay falls on its first request.
             answering().holdNext();
             breachCheckAgainst(s, answering().baseUrl());
             // Not showWatchtower(), which would wait until the check is over. The scene waits for
             // the opposite, the moment it is running.
             s.go("/watchtower");
             waitUntil([&] { return s.container().read(watchtowerHibpRunningProvider); });
             settleFor(150);
         },
         [](Screen& s) { backToLocalChecks(s); }},
        {"watchtower-incomplete", kAll,
         [](Screen& s) {
             // A port on which nothing listens: the connection is refused at once, and the local
             // checks still give their part of the report.
             const std::string closed =
                 "http://127.0.0.1:" +
                 std::to_string(testing_support::LocalHttpServer::closedPort());
             breachCheckAgainst(s, closed);
             showWatchtower(s);
         },
         [](Screen& s) { backToLocalChecks(s); }},
        {"watchtower-all-clear", kAll,
         [](Screen& s) {
             bool done = false;
             runDetached(useVault(s.container(), QStringLiteral("work"), &done));
             waitUntil([&] { return done; });
             // The report at hand may still be that of the vault active before, so a new one is
             // made for this vault.
             s.container().notifier(watchtowerReportProvider)->rescan();
             showWatchtower(s);
         },
         [](Screen& s) { s.container().notifier(watchtowerReportProvider)->rescan(); }},
        {"watchtower-error", kAll,
         [](Screen& s) {
             // The page is opened while the vault is still unlocked. The lock then goes straight
             // to the core.
             s.go("/watchtower");
             // Locked behind the window's back: the next scan fails.
             testkit::programCore().account().lockVault();
             s.container().notifier(watchtowerReportProvider)->rescan();
             // Waits for the error itself; settled() could be true before the new scan has begun.
             waitUntil([&] { return s.container().read(watchtowerReportProvider).hasError(); });
             settleFor(150);
         },
         [](Screen& s) {
             // Unlocked before the rescan, which would fail again otherwise, and before the scenes
             // that follow.
             testkit::programCore().account().unlock(kPassword);
             s.container().notifier(watchtowerReportProvider)->rescan();
             waitUntil([&] { return settled(s); });
         }},
        {"watchtower-explainer", kAll,
         [](Screen& s) {
             showWatchtower(s);
             QWidget* page = s.window()->findChild<ui::WatchtowerRoutePage*>();
             if (!page)
                 return;
             // The click on the switch brings up the explainer because backToLocalChecks() has
             // marked it as not yet shown.
             if (auto* toggle = page->findChild<VeltoToggle*>())
                 QTest::mouseClick(toggle, Qt::LeftButton, {}, toggle->rect().center());
             settleFor(150);
         }},
        {"watchtower-result-toast", kDesktop,
         [](Screen& s) {
             showWatchtower(s);
             // Started through the page's own rescan(), as its button would, and not through the
             // provider as in the other scenes.
             if (auto* page = s.window()->findChild<ui::WatchtowerPage*>())
                 page->rescan();
             waitUntil([&] { return settled(s); });
             settleFor(200);
         }},
        {"watchtower-findings-sheet",
         {390},
         [](Screen& s) {
             showWatchtower(s);
             if (auto* page = s.window()->findChild<ui::MobileWatchtowerPage*>())
                 runDetached(
                     page->showFindings(WatchtowerFindingKind::weakPassword,
                                        ui::AppLocalizations::of(page).pick("Weak", "弱密码")));
             settleFor(300);
         }},
        {"generator", kAll, [](Screen& s) { generatorPage(s); }},
        {"generator-history", kAll,
         [](Screen& s) {
             auto* page = generatorPage(s);
             if (!page)
                 return;
             for (int i = 0; i < 3; ++i) {
                 const int generation = page->panel()->generation();
                 const QString before = page->panel()->value();
                 runDetached(page->panel()->regenerate());
                 // Both are tested so that copy() below gets a finished new password: the counter
                 // must have gone up and the text must have changed.
                 waitUntil([&] {
                     return page->panel()->generation() > generation &&
                            page->panel()->value() != before;
                 });
                 runDetached(page->copy(page->panel()->value()));
                 // The page is new and its history empty, so it holds 1, 2 and then 3 entries.
                 // Waiting for the entry keeps the copies in order.
                 waitUntil([&] { return page->history().size() == i + 1; });
             }
             // The message about the last copy would otherwise lie over the picture.
             if (auto* host = ToastHost::of(s.window()))
                 host->dismiss();
             settleFor(100);
         }},
        {"generator-passphrase", kAll,
         [](Screen& s) {
             if (auto* page = generatorPage(s)) {
                 page->panel()->setMode(ui::GeneratorMode::passphrase);
                 // Gives the panel time to make a value in the new mode; the one generatorPage()
                 // waited for belongs to the mode before.
                 settleFor(200);
             }
         }},
        {"generator-pin", kAll,
         [](Screen& s) {
             if (auto* page = generatorPage(s)) {
                 page->panel()->setMode(ui::GeneratorMode::pin);
                 settleFor(200);
             }
         }},
        {"generator-custom-charset", kDesktop,
         [](Screen& s) {
             if (auto* page = generatorPage(s)) {
                 // The custom set is switched on first, as the field for its characters is looked
                 // up only after that.
                 page->panel()->setCustom(true);
                 settleFor(100);
                 // Typed, as a person would.
                 if (auto* input = page->findChild<VeltoInput*>("generatorCharset")) {
                     // Focused before the typing, so the field is pictured as one in use.
                     input->lineEdit()->setFocus();
                     QTest::keyClicks(input->lineEdit(), "abcdef0123");
                 }
                 settleFor(250);
             }
         }},
    };
}

// After the vault area's scenes.
const SceneArea watchtowerArea(30, watchtowerScenes);

}  // namespace
}  // namespace tessaro::screens
