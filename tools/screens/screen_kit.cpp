#include "tools/screens/screen_kit.h"

#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "app_core/services/providers.h"
#include "app_core/services/vault_info_service.h"
#include "design_system/controls/velto_input.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/shell/vault_providers.h"
#include "vault_ui/shell/vault_switcher.h"

namespace tessaro::screens {

void settle(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void settleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    settle();
}

AppRouter& Screen::router() const {
    return *container().read(appRouterProvider);
}

void Screen::go(const QString& location) const {
    router().go(location);
    settleFor(150);
}

ui::VaultHomePage* Screen::home() const {
    return qobject_cast<ui::VaultHomePage*>(router().topPage());
}

QString Screen::idOf(const QString& title) const {
    for (const VaultItem& item : container().read(vaultServiceProvider))
        if (item.title == title)
            return item.id;
    return {};
}

void Screen::select(const QString& title) const {
    go("/");
    container().set(selectedItemIdProvider, std::optional<QString>(idOf(title)));
    settleFor(250);
}

void Screen::search(const QString& text) const {
    if (auto* page = home()) {
        QLineEdit* field = page->listPanel()->searchBar()->input()->lineEdit();
        field->setFocus();
        QTest::keyClicks(field, text);
    }
    settleFor(500);
}

VaultSwitcher* Screen::switcher() const {
    MainShell* shell = router().shell();
    return shell && shell->sidebar() ? shell->sidebar()->switcher() : nullptr;
}

// The default vault active again, when another one is.
QCoro::Task<void> activateDefaultVault(state::ProviderContainer& c, bool* done) {
    try {
        const QString current = co_await c.future(currentVaultIdProvider);
        const QString fallback = QStringLiteral("default");  // named: see activateSecondVault()
        if (current != fallback)
            co_await activateVault(c, fallback);
    } catch (...) {
        std::fprintf(stderr, "tessaro-screens: the default vault could not be made active\n");
    }
    *done = true;
}

VaultItem sample(ItemKind kind, QString title, ExtraFields extra) {
    VaultItem item;
    item.kind = kind;
    item.title = std::move(title);
    item.extra = std::move(extra);
    return item;
}

QList<VaultItem> everyKind() {
    VaultItem login = sample(ItemKind::login, "Figma");
    login.username = "ann@studio.example";
    login.password = "Tr0ub4dor&3-horse";
    login.urls = {"https://figma.com/login"};
    login.totp = "JBSWY3DPEHPK3PXP";
    login.notes = "Team plan · renew in spring\n<b>not bold</b> [not a link](javascript:x)";
    login.tags = {"work", "design"};
    login.favorite = true;
    login.customFields = {{"Recovery email", CustomFieldType::email, "ann@example.com", 1},
                          {"Backup code", CustomFieldType::concealed, "8812-3349", 2}};
    VaultItem password = sample(ItemKind::password, "Router admin");
    password.password = "short";
    VaultItem note = sample(ItemKind::secureNote, "Recovery plan");
    note.notes = "1. Call the bank\n2. Change the e-mail password\n3. Rotate the API keys";
    VaultItem card = sample(ItemKind::creditCard, "Visa Platinum",
                            {{"cardholder", "Ann Lee"},
                             {"number", "4111111111111111"},
                             {"brand", "Visa"},
                             {"expiry_month", "3"},
                             {"expiry_year", "2027"},
                             {"cvv", "123"}});
    VaultItem identity = sample(ItemKind::identity, "Ann Lee",
                                {{"first_name", "Ann"},
                                 {"last_name", "Lee"},
                                 {"email", "ann@example.com"},
                                 {"phone", "+1 415 555 0100"}});
    VaultItem wifi = sample(ItemKind::wifi, "Home Wi-Fi", {{"ssid", "HomeNet-5G"}});
    wifi.password = "wifi-password-long";
    VaultItem api = sample(ItemKind::apiToken, "Stripe live key",
                           {{"service", "stripe"},
                            {"token", "sk_live_51abcdefghijklmnop"},
                            {"endpoint", "https://api.stripe.com/v1"},
                            {"expires_at", "2027-01-31"}});
    VaultItem db = sample(ItemKind::database, "Analytics DB",
                          {{"host", "db.internal"}, {"port", "5432"}, {"database", "events"}});
    db.username = "reader";
    db.password = "db-password-123456";
    VaultItem server = sample(ItemKind::server, "Bastion",
                              {{"host", "bastion.example"}, {"port", "22"}, {"protocol", "ssh"}});
    server.username = "root";
    server.password = "server-password-1";
    VaultItem ssh = sample(ItemKind::sshKey, "Deploy key",
                           {{"private_key",
                             "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n"
                             "-----END OPENSSH PRIVATE KEY-----"}});
    VaultItem license = sample(ItemKind::softwareLicense, "IDE Pro",
                               {{"product", "IDE Pro 2026"},
                                {"license_key", "AAAA-BBBB-CCCC-DDDD"},
                                {"publisher", "JetBrains"}});
    VaultItem bank = sample(
        ItemKind::bankAccount, "Checking",
        {{"bank", "First Bank"}, {"account_number", "000123456789"}, {"account_type", "Checking"}});
    VaultItem passport = sample(ItemKind::passport, "Passport",
                                {{"last_name", "Lee"},
                                 {"first_name", "Ann"},
                                 {"number", "E12345678"},
                                 {"issued_at", "2020-02-03"},
                                 {"expires_at", "2030-02-02"}});
    VaultItem driver = sample(ItemKind::driverLicense, "Driver's licence",
                              {{"holder_name", "Ann Lee"}, {"number", "D1234567"}, {"class", "C"}});
    VaultItem mail = sample(ItemKind::emailAccount, "Work mail",
                            {{"imap_host", "imap.example.com"}, {"imap_port", "993"}});
    mail.username = "ann@example.com";
    mail.password = "mail-password-12";
    VaultItem member = sample(ItemKind::membership, "Warehouse club",
                              {{"organization", "Costco"}, {"membership_number", "M-998877"}});
    VaultItem reward =
        sample(ItemKind::rewardProgram, "Miles+",
               {{"program", "Miles+"}, {"member_number", "FF-1234"}, {"points", "12000"}});
    VaultItem custom = sample(ItemKind::customItem, "Locker");
    custom.customFields = {{"Combination", CustomFieldType::concealed, "12-34-56", 1}};
    VaultItem project = sample(ItemKind::project, "Web app");
    return {login,   password, note,     card,   identity, wifi,   api,    db,     server, ssh,
            license, bank,     passport, driver, mail,     member, reward, custom, project};
}

namespace {

struct Area {
    int order;
    QList<Scene> (*scenes)();
};

QList<Area>& areas() {
    static QList<Area> list;
    return list;
}

}  // namespace

QList<std::function<state::Override()>>& overrideMakers() {
    static QList<std::function<state::Override()>> list;
    return list;
}

SceneOverride::SceneOverride(std::function<state::Override()> make) {
    overrideMakers().append(std::move(make));
}

std::vector<state::Override> sceneOverrides() {
    std::vector<state::Override> out;
    for (const auto& make : overrideMakers())
        out.push_back(make());
    return out;
}

SceneArea::SceneArea(int order, QList<Scene> (*scenes)()) {
    areas().append({order, scenes});
}

QList<Scene> allScenes() {
    QList<Area> sorted = areas();
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Area& a, const Area& b) { return a.order < b.order; });
    QList<Scene> out;
    for (const Area& area : sorted)
        out += area.scenes();
    return out;
}

}  // namespace tessaro::screens
