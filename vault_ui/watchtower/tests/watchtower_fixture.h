#pragma once

#include <functional>

// The watchtower pages over the real core: a fresh account whose clock the test may set back
// (an item written three years ago has an old password), a vault holding every kind of finding,
// the UI instance's core-backed bindings, a recording navigation, a memory clipboard, and a
// breach range service on 127.0.0.1 that records what it was asked.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/settings_providers.h"
#include "app_core/testing/event_wait.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "design_system/controls/toast_manager.h"
#include "testing/fake_host/fake_host.h"
#include "testing/http_server/local_http_server.h"
#include "testing/real_core/core_fixture.h"
#include "testing/temp_dir/temp_dir.h"
#include "testing/ui/frame_test_window.h"
#include "vault_core/account/account.h"
#include "vault_core/account/test_hooks.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/watchtower/breach_lookup.h"
#include "vault_ui/items/item_fields_view.h"
#include "vault_ui/utils/biometric_guard.h"
#include "vault_ui/utils/tests/ui_test_support.h"

// Texts in failure messages as text.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace tessaro::ui::testing {

inline constexpr const char* kBreachedPassword = "Breached-Password-42-xyz";

// A range service in the form of the Pwned Passwords one: every suffix it knows under the
// five-character prefix it is asked for; one password is known, 31337 times.
class RangeServer {
public:
    RangeServer()
        : _hash(core::watchtower::sha1Hex(kBreachedPassword)),
          _server([this](const testing_support::LocalHttpServer::Request& rq) {
              while (_held->load())
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              const std::string prefix = rq.target.substr(std::string("/range/").size());
              std::string body = "00D4F6E8FA6EECAD2A3AA415EEC418D38EC:3\r\n";
              if (_hash.compare(0, 5, prefix) == 0)
                  body += _hash.substr(5) + ":31337\r\n";
              return testing_support::LocalHttpServer::Response{200, body};
          }) {}
    ~RangeServer() { *_held = false; }
    std::string baseUrl() const { return _server.baseUrl(); }
    const std::string& breachedHash() const { return _hash; }
    // While held, every request waits for its answer (a breach pass that is seen running).
    void hold(bool on) { *_held = on; }
    std::vector<testing_support::LocalHttpServer::Request> requests() const {
        return _server.requests();
    }

private:
    std::string _hash;
    std::shared_ptr<std::atomic<bool>> _held = std::make_shared<std::atomic<bool>>(false);
    testing_support::LocalHttpServer _server;
};

class WatchtowerCoreTest : public services_test::CoreTest {
protected:
    static void SetUpTestSuite() {
        // The program's one core, made before anything uses it, with a clock the tests can turn
        // back; every test then starts from a new account on it (CoreTest).
        static bool made = false;
        if (!made) {
            made = true;
            static testkit::TempDir* folder = new testkit::TempDir;
            core::CoreOptions options;
            options.account.dataDir = folder->path();
            options.account.kdf = core::crypto::minimumParams();
            options.account.now = [] {
                const int64_t set = coreNow.load();
                return set != 0 ? set : QDateTime::currentMSecsSinceEpoch();
            };
            testkit::makeProgramCore(std::move(options));
        }
        CoreTest::SetUpTestSuite();
    }

    void SetUp() override {
        coreNow = 0;
        CoreTest::SetUp();
        auto store = KeyValueStore::open(_prefsDir.path());
        prefs = std::make_shared<PreferencesService>(store, [] { return QStringList{"en"}; });
        usage = std::make_shared<UsageStatsService>(store, platform::systemClock());
        makeContainer();
    }

    // The UI instance's bindings over the core, the test's fakes, then `extra` (which win).
    void makeContainer(std::vector<state::Override> extra = {}) {
        window.reset();
        ref.reset();
        auto overrides = buildFfiOverrides(true, prefs, usage, {.bridge = &bridge()});
        overrides.push_back(hostMessengerProvider.overrideWithValue(
            std::static_pointer_cast<platform::HostMessenger>(host)));
        overrides.push_back(clipboardSecurityServiceProvider.overrideWith([this](state::Ref ref) {
            return std::make_shared<ClipboardSecurityService>(clipboard, ref.read(clockProvider));
        }));
        overrides.push_back(itemUrlOpenerProvider.overrideWithValue(
            std::function<bool(const QUrl&)>([this](const QUrl& url) {
                opened << url;
                if (openerThrows)
                    throw std::runtime_error(*openerThrows);
                return openerAnswer;
            })));
        overrides.push_back(biometricServiceProvider.overrideWithValue(
            std::shared_ptr<BiometricService>(std::make_shared<FakeBiometrics>())));
        overrides.push_back(
            navigationProvider.overrideWith([this](state::Ref ref) -> std::shared_ptr<Navigation> {
                navigation = std::make_shared<fakes::RecordingNavigation>(ref);
                return navigation;
            }));
        overrides.push_back(isUnlockedProvider.overrideWithValue(true));
        // Notifications allowed, whatever the machine running the test has.
        overrides.push_back(reminderPermissionProvider.overrideWithValue(true));
        for (auto& o : extra)
            overrides.push_back(std::move(o));
        ref = std::make_unique<state::ProviderContainer>(std::move(overrides));
    }

    // The window goes first: its pages hold the container.
    void TearDown() override {
        window.reset();
        ref.reset();
        fakes::runEventsUntil([] { return false; }, std::chrono::milliseconds(200));
    }

    std::shared_ptr<VaultService> service() { return ref->notifier(vaultServiceProvider); }

    template <class T>
    T wait(QCoro::Task<T> task) {
        return bridge_test::awaitTask(task);
    }
    void wait(QCoro::Task<void> task) { bridge_test::awaitTask(task); }

    QString idOf(const QString& title) {
        for (const auto& item : ref->read(vaultServiceProvider))
            if (item.title == title)
                return item.id;
        ADD_FAILURE() << "no item " << title.toStdString();
        return {};
    }
    std::optional<VaultItem> itemNamed(const QString& title) { return service()->get(idOf(title)); }

    static VaultItem login(QString title, QString password, QStringList urls) {
        VaultItem i;
        i.kind = ItemKind::login;
        i.title = std::move(title);
        i.username = QStringLiteral("someone");
        i.password = std::move(password);
        i.urls = std::move(urls);
        return i;
    }
    static VaultItem token(QString title, const QDate& expires) {
        VaultItem i;
        i.kind = ItemKind::apiToken;
        i.title = std::move(title);
        i.extra = {{"service", "ci"},
                   {"token", "tok-" + i.title.toLower() + "-Qx8#vN2!pL7$"},
                   {"expires_at", expires.toString(Qt::ISODate)}};
        return i;
    }

    // Every kind of finding, each on an item of its own (the strong passwords are all different):
    //   Forum       weak ("forum1")
    //   Shop, Blog  the same strong password (reused)
    //   Archive     written three years ago (old)
    //   Breached    the password the range service knows (breached, with the check on)
    //   Router      a plain-HTTP address
    //   GitHub      github.com offers two-factor codes, none is set (missing two-factor)
    //   CI token    expires in 10 days; Old token expired 3 days ago
    //   Licence     an expiry reminder due in 5 days (listed as due)
    //   Clean       nothing to find
    void seedEveryFinding() {
        const QDate today = QDate::currentDate();
        const QString strong = QStringLiteral("Str0ng-and-l0ng-%1-Passphrase!");
        coreNow = QDateTime::currentDateTime().addYears(-3).toMSecsSinceEpoch();
        wait(service()->createAndWait(
            login("Archive", strong.arg("archive"), {"https://archive.example.org"})));
        coreNow = QDateTime::currentMSecsSinceEpoch();
        wait(service()->createAndWait(login("Forum", "forum1", {"https://forum.example.org"})));
        const QString shared = strong.arg("shared");
        wait(service()->createAndWait(login("Shop", shared, {"https://shop.example.org"})));
        wait(service()->createAndWait(login("Blog", shared, {"https://blog.example.org"})));
        wait(service()->createAndWait(
            login("Breached", kBreachedPassword, {"https://breached.example.org"})));
        wait(service()->createAndWait(
            login("Router", strong.arg("router"), {"http://192.168.1.1"})));
        wait(service()->createAndWait(
            login("GitHub", strong.arg("github"), {"https://github.com"})));
        wait(service()->createAndWait(token("CI token", today.addDays(10))));
        wait(service()->createAndWait(token("Old token", today.addDays(-3))));
        VaultItem licence;
        licence.kind = ItemKind::softwareLicense;
        licence.title = QStringLiteral("Licence");
        licence.extra = {{"product", "IDE Pro"}, {"license_key", "AAAA-BBBB-CCCC"}};
        ItemReminder expiry;
        expiry.kind = ReminderKind::expiry;
        expiry.dueAt = QDateTime(today.addDays(5), QTime(0, 0));
        expiry.leadDays = 30;
        const QString licenceId = wait(service()->createAndWait(licence));
        wait(service()->createAndWait(
            login("Clean", strong.arg("clean"), {"https://clean.example.org"})));
        ASSERT_TRUE(
            fakes::runEventsUntil([&] { return ref->read(vaultServiceProvider).size() == 11; }));
        service()->setReminder(licenceId, expiry);
        // Stored: the list the core gives back carries the due time.
        ASSERT_TRUE(fakes::runEventsUntil([&] {
            const auto stored = service()->stored(licenceId);
            return stored && stored->reminderDueAt.has_value();
        }));
    }

    // Runs the event loop until the report provider holds a settled report (the breach pass
    // included when it runs) for which `wanted` holds: a rescan asked for a moment ago may not
    // have started yet, and the last report stays readable until its own arrives.
    WatchtowerReport settledReport(
        std::chrono::milliseconds limit = std::chrono::seconds(20),
        const std::function<bool(const WatchtowerReport&)>& wanted = {}) {
        const bool settled = fakes::runEventsUntil(
            [&] {
                const auto v = ref->read(watchtowerReportProvider);
                if (v.isLoading() || !v.hasData() || ref->read(watchtowerHibpRunningProvider))
                    return false;
                const auto& report = v.value();
                return !wanted || (report && wanted(*report));
            },
            limit);
        EXPECT_TRUE(settled) << "the scan did not settle";
        const auto v = ref->read(watchtowerReportProvider).value();
        return v ? *v : WatchtowerReport{};
    }

    QString toastText(QWidget* window) {
        ToastHost* host = ToastHost::of(window);
        return host && host->current() ? host->current()->message() : QString();
    }

    // The core's time while not 0 (ms since the epoch).
    static inline std::atomic<int64_t> coreNow{0};
    QTemporaryDir _prefsDir;
    std::shared_ptr<PreferencesService> prefs;
    std::shared_ptr<UsageStatsService> usage;
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    std::shared_ptr<fakes::RecordingNavigation> navigation;
    QList<QUrl> opened;
    bool openerAnswer = true;
    std::optional<std::string> openerThrows;  // the opener fails with this instead of answering
    std::unique_ptr<state::ProviderContainer> ref;
    std::unique_ptr<UiWindow> window;
};

}  // namespace tessaro::ui::testing
