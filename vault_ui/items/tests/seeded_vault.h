#pragma once

// A shown window over the real core with a vault holding one item of every kind: custom fields,
// an attachment, a reminder, a second version, and titles and notes that hold markup. The
// clipboard is a memory one and the browser a recorder; everything else is the core-backed
// binding of a UI instance.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>

#include "app_core/services/clipboard/clipboard_security_service.h"
#include "app_core/services/prefs/key_value_store.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/testing/event_wait.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/core_fixture.h"
#include "testing/task_wait/await_task.h"
#include "vault_core/account/account.h"
#include "vault_ui/items/item_fields_view.h"
#include "vault_ui/utils/biometric_guard.h"
#include "vault_ui/utils/tests/ui_test_support.h"

namespace tessaro::ui::testing {

inline const QString kEvilTitle = QStringLiteral("<b>Bold</b> & [link](javascript:alert(1))");
inline const QString kLoginPassword = QStringLiteral("Tr0ub4dor&3-horse");

class SeededVaultTest : public services_test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        auto store = KeyValueStore::open(_prefsDir.path());
        prefs = std::make_shared<PreferencesService>(store, [] { return QStringList{"en"}; });
        usage = std::make_shared<UsageStatsService>(store, platform::systemClock());
        auto overrides = buildFfiOverrides(true, prefs, usage, {.bridge = &bridge()});
        overrides.push_back(hostMessengerProvider.overrideWithValue(
            std::static_pointer_cast<platform::HostMessenger>(host)));
        overrides.push_back(clipboardSecurityServiceProvider.overrideWith([this](state::Ref ref) {
            return std::make_shared<ClipboardSecurityService>(clipboard, ref.read(clockProvider));
        }));
        overrides.push_back(itemUrlOpenerProvider.overrideWithValue(
            std::function<bool(const QUrl&)>([this](const QUrl& url) {
                opened << url;
                return true;
            })));
        overrides.push_back(masterPasswordVerifierProvider.overrideWithValue(
            std::shared_ptr<MasterPasswordVerifier>(verifier)));
        overrides.push_back(biometricServiceProvider.overrideWithValue(
            std::shared_ptr<BiometricService>(biometrics)));
        for (auto& o : extraOverrides())
            overrides.push_back(std::move(o));
        ref = std::make_unique<state::ProviderContainer>(std::move(overrides));
        seed();
    }

    // Whatever the services still do when the window goes (a lock on detach) ends before the
    // next test's account is made.
    void TearDown() override {
        ref.reset();
        fakes::runEventsUntil([] { return false; }, std::chrono::milliseconds(300));
    }

    virtual std::vector<state::Override> extraOverrides() { return {}; }

    std::shared_ptr<VaultService> service() { return ref->notifier(vaultServiceProvider); }

    template <class T>
    T wait(QCoro::Task<T> task) {
        return bridge_test::awaitTask(task);
    }
    void wait(QCoro::Task<void> task) { bridge_test::awaitTask(task); }

    VaultItem detail(const QString& title) {
        for (const auto& item : ref->read(vaultServiceProvider)) {
            if (item.title == title)
                return *wait(service()->fetchDetail(item.id));
        }
        ADD_FAILURE() << "no item " << title.toStdString();
        return {};
    }
    QString idOf(const QString& title) {
        for (const auto& item : ref->read(vaultServiceProvider))
            if (item.title == title)
                return item.id;
        return {};
    }

    void seed() {
        const auto make = [](ItemKind kind, QString title, ExtraFields extra = {}) {
            VaultItem i;
            i.kind = kind;
            i.title = std::move(title);
            i.extra = std::move(extra);
            return i;
        };
        VaultItem login = make(ItemKind::login, "GitHub");
        login.username = "octocat";
        login.password = kLoginPassword;
        login.urls = {"https://github.com/login", "https://github.com"};
        login.totp = "JBSWY3DPEHPK3PXP";
        login.notes = "Recovery: <script>alert(1)</script> [site](file:///etc/passwd)";
        login.tags = {"work", "project:web"};
        login.customFields = {
            {"Recovery email", CustomFieldType::email, "octo@example.com", 0},
            {"Backup code", CustomFieldType::otp, "otpauth://totp/x?secret=JBSWY3DPEHPK3PXP", 1},
            {"Admin page", CustomFieldType::url, "javascript:alert(1)", 2},
            {"Blank", CustomFieldType::text, "   ", 3}};
        VaultItem pw = make(ItemKind::password, "Router admin");
        pw.password = "short";
        pw.urls = {"http://192.168.1.1"};
        VaultItem note = make(ItemKind::secureNote, kEvilTitle);
        note.notes = "# Heading\n<img src=x onerror=alert(1)> **bold**";
        VaultItem card = make(ItemKind::creditCard, "Visa",
                              {{"cardholder", "Ann Lee"},
                               {"number", "4111111111111111"},
                               {"expiry_month", "3"},
                               {"expiry_year", "2027"},
                               {"cvv", "123"}});
        VaultItem identity =
            make(ItemKind::identity, "Me", {{"first_name", "Ann"}, {"last_name", "Lee"}});
        VaultItem wifi = make(ItemKind::wifi, "Home Wi-Fi", {{"ssid", "HomeNet-5G"}});
        wifi.password = "wifi-password-long";
        VaultItem api = make(ItemKind::apiToken, "Stripe",
                             {{"service", "stripe"},
                              {"token", "sk_live_abcdefghijklmnop"},
                              {"expires_at", "2027-01-31"}});
        VaultItem db = make(ItemKind::database, "Prod DB",
                            {{"host", "db.internal"}, {"port", "5432"}, {"database", "main"}});
        db.password = "db-password-123456";
        VaultItem server =
            make(ItemKind::server, "Bastion", {{"host", "bastion.example"}, {"port", "22"}});
        server.username = "root";
        server.password = "server-password-1";
        VaultItem ssh =
            make(ItemKind::sshKey, "Deploy key",
                 {{"private_key",
                   "-----BEGIN OPENSSH PRIVATE KEY-----\nabc\n-----END OPENSSH PRIVATE KEY-----"}});
        VaultItem license = make(ItemKind::softwareLicense, "IDE",
                                 {{"product", "IDE Pro"}, {"license_key", "AAAA-BBBB-CCCC"}});
        VaultItem bank = make(ItemKind::bankAccount, "Checking",
                              {{"bank", "First Bank"}, {"account_number", "000123456789"}});
        VaultItem passport = make(ItemKind::passport, "Passport",
                                  {{"number", "E12345678"}, {"issued_at", "2020-02-03"}});
        VaultItem driver = make(ItemKind::driverLicense, "Licence",
                                {{"holder_name", "Ann Lee"}, {"number", "D1234567"}});
        VaultItem mail = make(ItemKind::emailAccount, "Mail", {{"imap_host", "imap.example"}});
        mail.username = "ann@example.com";
        mail.password = "mail-password-12";
        VaultItem member = make(ItemKind::membership, "Club",
                                {{"organization", "Club"}, {"membership_number", "M-998877"}});
        VaultItem reward =
            make(ItemKind::rewardProgram, "Miles", {{"program", "Miles+"}, {"points", "12000"}});
        VaultItem custom = make(ItemKind::customItem, "Locker", {{"legacy_key", "kept"}});
        custom.customFields = {{"Combination", CustomFieldType::concealed, "12-34-56", 0}};
        VaultItem project = make(ItemKind::project, "Web app");
        for (const VaultItem& item :
             {login, pw, note, card, identity, wifi, api, db, server, ssh, license, bank, passport,
              driver, mail, member, reward, custom, project})
            wait(service()->createAndWait(item));
        // A second version of the login, an attachment and a reminder on the card.
        VaultItem second = detail("GitHub");
        second.notes = *second.notes + "\nchanged";
        wait(service()->updateAndWait(second));
        wait(service()->addAttachment(idOf("GitHub"), QByteArray("hello"), "readme.txt",
                                      "text/plain"));
        ASSERT_TRUE(
            fakes::runEventsUntil([&] { return ref->read(vaultServiceProvider).size() == 19; }));
    }

    QTemporaryDir _prefsDir;
    std::shared_ptr<PreferencesService> prefs;
    std::shared_ptr<UsageStatsService> usage;
    std::shared_ptr<fakes::FakeHost> host = std::make_shared<fakes::FakeHost>();
    std::shared_ptr<MemoryClipboard> clipboard = std::make_shared<MemoryClipboard>();
    // No fingerprint reader unless a test gives it one.
    std::shared_ptr<FakeBiometrics> biometrics = std::make_shared<FakeBiometrics>();
    std::shared_ptr<ScriptedVerifier> verifier =
        std::make_shared<ScriptedVerifier>(services_test::kMasterPassword);
    QList<QUrl> opened;
    std::unique_ptr<state::ProviderContainer> ref;
};

}  // namespace tessaro::ui::testing
