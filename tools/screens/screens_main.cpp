// Renders the App's pages against a seeded real core to PNG files for a person to look at:
//   tessaro-screens <output folder> [scene ...]
// Every scene is written in light and dark, English and Chinese, at the window widths of the
// scene (788 and 1280 for the desktop layouts, 390 for a phone), as
// <scene>-<width>-<theme>-<language>.png. A page of a later screen is one line in kScenes.
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdio>
#include <functional>

#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/smart_paste/smart_paste.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/main_window.h"
#include "apps/tessaro/qa_panel_main.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "testing/core_harness/seed.h"
#include "testing/fake_host/fake_host.h"
#include "vault_core/account/account.h"
#include "vault_core/items/items.h"
#include "vault_ui/app/auto_lock_coordinator.h"
#include "vault_ui/app/tessaro_app.h"
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/intro_page.h"
#include "vault_ui/auth/macos_setup_page.h"
#include "vault_ui/auth/restore_account_page.h"
#include "vault_ui/auth/save_emergency_kit_page.h"
#include "vault_ui/auth/setup_pages.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/welcome_page.h"
#include "vault_ui/browse/item_list_panel.h"
#include "vault_ui/browse/mobile_home_page.h"
#include "vault_ui/browse/vault_home_page.h"
#include "vault_ui/editor/attachments_section.h"
#include "vault_ui/editor/generator_popover.h"
#include "vault_ui/editor/item_edit_page.h"
#include "vault_ui/editor/item_history_section.h"
#include "vault_ui/editor/reminder_frequency_sheet.h"
#include "vault_ui/editor/totp_scan.h"
#include "vault_ui/items/item_detail_panel.h"
#include "vault_ui/items/share_item_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_panel_app.h"
#include "vault_ui/quick_access/qa_providers.h"
#include "vault_ui/quick_access/quick_access_dialog.h"
#include "vault_ui/router/app_router.h"
#include "vault_ui/shell/desktop_sidebar.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/shell/mobile_tab_bar.h"
#include "vault_ui/shell/vault_providers.h"
#include "vault_ui/shell/vault_switcher.h"
#include "vault_ui/utils/date_picker.h"
#include "vault_ui/utils/emergency_kit.h"
#include "vault_ui/utils/nudges.h"

namespace {

using namespace tessaro;

constexpr const char* kPassword = "screens password";

void settle(int rounds = 6) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// Lets the event loop run while the core answers (its replies arrive as events).
void settleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    settle();
}

struct Screen {
    MainWindowInstance& instance;
    TessaroApp* window() const { return instance.window(); }
    state::ProviderContainer& container() const { return instance.container(); }
    AppRouter& router() const { return *container().read(appRouterProvider); }
    void go(const QString& location) const {
        router().go(location);
        settleFor(150);
    }
    ui::VaultHomePage* home() const { return qobject_cast<ui::VaultHomePage*>(router().topPage()); }
    QString idOf(const QString& title) const {
        for (const VaultItem& item : container().read(vaultServiceProvider))
            if (item.title == title)
                return item.id;
        return {};
    }
    // The vault page with `title` selected (none: the first row).
    void select(const QString& title) const {
        go("/");
        container().set(selectedItemIdProvider, std::optional<QString>(idOf(title)));
        settleFor(250);
    }
    // Types `text` into the list's search field as a user would, then waits out the debounce
    // and the deep search.
    void search(const QString& text) const {
        if (auto* page = home()) {
            QLineEdit* field = page->listPanel()->searchBar()->input()->lineEdit();
            field->setFocus();
            QTest::keyClicks(field, text);
        }
        settleFor(500);
    }
    VaultSwitcher* switcher() const {
        MainShell* shell = router().shell();
        return shell && shell->sidebar() ? shell->sidebar()->switcher() : nullptr;
    }
};

struct Scene {
    const char* name;
    QList<int> widths;
    std::function<void(Screen&)> show;
};

const QList<int> kDesktop = {788, 1280};
const QList<int> kAll = {390, 788, 1280};

// A page shown over the whole window, whatever the router's rules would allow now.
template <class P>
P* showOver(Screen& s) {
    auto* page = new P(s.container(), s.window());
    page->setObjectName("screensPage");
    page->setGeometry(s.window()->rect());
    page->show();
    page->raise();
    settleFor(150);
    return page;
}

// One line per page or state. Later screens add theirs here.
const QList<Scene> kScenes = {
    {"unlock", kAll,
     [](Screen& s) {
         s.container().set(isUnlockedProvider, false);
         settleFor(100);
     }},
    {"unlock-failed", kAll,
     [](Screen& s) {
         auto* page = showOver<ui::UnlockPage>(s);
         for (int i = 0; i < 2; ++i) {
             page->passwordField()->setText("not the password");
             runDetached(page->unlock());
             settleFor(300);
         }
     }},
    {"recovery-dialog", kAll,
     [](Screen& s) {
         auto* page = showOver<ui::UnlockPage>(s);
         runDetached(page->showRecoveryDialog());
         settleFor(100);
     }},
    {"intro", kAll, [](Screen& s) { showOver<ui::IntroPage>(s); }},
    {"intro-last", kAll,
     [](Screen& s) {
         showOver<ui::IntroPage>(s)->setCurrentIndex(ui::IntroPage::kSlideCount - 1);
     }},
    {"welcome", kAll, [](Screen& s) { showOver<ui::WelcomePage>(s); }},
    {"create-password", kAll,
     [](Screen& s) {
         auto* page = showOver<ui::CreateMasterPasswordPage>(s);
         page->passwordField()->setText("Tessaro-Correct-Horse-42");
         page->confirmField()->setText("Tessaro-Correct-Horse-4");
         settleFor(500);
         runDetached(page->next());
         settleFor(300);
     }},
    {"emergency-kit-page", kAll,
     [](Screen& s) {
         showOver<ui::SaveEmergencyKitPage>(s);
         settleFor(300);
     }},
    {"enable-biometric", kAll, [](Screen& s) { showOver<ui::EnableBiometricPage>(s); }},
    {"enable-autofill", kAll, [](Screen& s) { showOver<ui::EnableAutofillPage>(s); }},
    {"setup-checklist", kAll,
     [](Screen& s) {
         s.container().set(launchAtLoginProvider, std::optional<bool>(false));
         showOver<ui::MacosSetupPage>(s);
         settleFor(300);
     }},
    {"restore", kAll,
     [](Screen& s) {
         showOver<ui::RestoreAccountPage>(s);
         settleFor(200);
     }},
    {"shell", kAll, [](Screen& s) { s.go("/"); }},
    {"switcher-menu", kDesktop,
     [](Screen& s) {
         s.go("/");
         if (auto* sw = s.switcher())
             runDetached(sw->openMenu());
         settleFor(200);
     }},
    {"create-vault", kDesktop,
     [](Screen& s) {
         s.go("/");
         if (auto* sw = s.switcher())
             runDetached(sw->createVault());
         settleFor(150);
     }},
    {"rename-vault", kDesktop,
     [](Screen& s) {
         s.go("/");
         if (auto* sw = s.switcher())
             runDetached(sw->renameCurrent());
         settleFor(200);
     }},
    {"cli-confirm-read", kAll,
     [](Screen& s) {
         s.go("/");
         openCliConfirmDialog(
             s.window(), {1, "read", "tessaro wants to read the field “password” of “GitHub”"});
         settle();
     }},
    {"cli-confirm-delete", kAll,
     [](Screen& s) {
         s.go("/");
         openCliConfirmDialog(s.window(), {2, "delete", "Move the item “Bank” to the trash"});
         settle();
     }},
    {"toast", kAll,
     [](Screen& s) {
         s.go("/");
         ToastManager::show(s.window(),
                            veltoText(s.window(), "Created \"Work\"", "已创建「Work」"));
         settle();
     }},
    {"switcher-sheet",
     {390},
     [](Screen& s) {
         // The phone layout has no sidebar: a switcher of its own shows the menu's sheet form.
         s.go("/");
         auto* sw = new VaultSwitcher(s.window());
         sw->setObjectName("screensSwitcher");
         sw->setGeometry(0, 0, 200, 50);
         runDetached(sw->openMenu());
         settleFor(200);
     }},
    {"date-picker", kAll,
     [](Screen& s) {
         s.go("/");
         ui::openVeltoDatePicker(s.window(), QDate(2026, 9, 14),
                                 veltoText(s.window(), "Due date", "到期日期"),
                                 {.today = QDate(2026, 3, 7)});
         settle();
     }},
    {"guide-notifications", kAll,
     [](Screen& s) {
         s.go("/");
         QWidget* w = s.window();
         ui::openGuideDialog(
             w,
             veltoText(w, "Get notified the morning it's due\nShows a count, never item names",
                       "到期当天早上通知你\n只显示数量,不显示条目名"),
             veltoText(w, "Not now", "暂不"), veltoText(w, "Turn on", "去开启"),
             new ui::NotifySettingsMock(veltoText(w, "Notifications", "通知"),
                                        veltoText(w, "Tessaro", "泰萨罗"),
                                        veltoText(w, "Allow Notifications", "允许通知")),
             veltoText(w, "Turn on reminders", "开启到期提醒"));
         settle();
     }},
    {"guide-biometric", kDesktop,
     [](Screen& s) {
         s.go("/");
         QWidget* w = s.window();
         ui::openGuideDialog(
             w,
             veltoText(w,
                       "No need to type your master password\nIt still works whenever you need it",
                       "不用每次输主密码\n主密码仍然有效"),
             veltoText(w, "Later", "以后再说"), veltoText(w, "Turn on", "立即开启"),
             new ui::BiometricMock(), veltoText(w, "Unlock with Touch ID", "用 Touch ID 解锁"),
             ui::GuideFootLink{veltoText(w, "Don't ask again", "不再提醒"), {}});
         settle();
     }},
    {"settings", kAll, [](Screen& s) { s.go("/settings"); }},
    {"mobile-tab-bar",
     {390},
     [](Screen& s) {
         s.go("/");
         auto* bar = new VeltoMobileTabBar(
             MobileTab::home, [](MobileTab) {}, 7, s.window());
         bar->setObjectName("screensTabBar");
         const int h = bar->sizeHint().height();
         bar->setGeometry(0, s.window()->height() - h, s.window()->width(), h);
         bar->show();
         settle();
     }},
};

// One item of every kind, with the fields its detail and editor show.
VaultItem sample(ItemKind kind, QString title, ExtraFields extra = {}) {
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

QCoro::Task<void> seedEveryKind(std::shared_ptr<VaultService> service, bool* done) {
    for (const VaultItem& item : everyKind()) {
        try {
            co_await service->createAndWait(item);
        } catch (...) {
            std::fprintf(stderr, "tessaro-screens: could not create %s\n", qPrintable(item.title));
        }
    }
    *done = true;
}

// The editing screens' scenes: saves that give "Figma" a history and an attached picture, once
// per run.
QCoro::Task<void> giveHistory(std::shared_ptr<VaultService> service, QString id, bool* done) {
    try {
        for (int step = 0; step < 3; ++step) {
            auto fetch = service->fetchDetail(id);
            std::optional<VaultItem> item = co_await fetch;
            if (!item)
                break;
            if (step == 0)
                item->password = QStringLiteral("Tr0ub4dor&3-horse-2");
            else if (step == 1)
                item->tags = {QStringLiteral("design")};
            else
                item->notes = QStringLiteral("Team seat, renewed every March.");
            auto write = service->updateAndWait(*item);
            co_await write;
        }
        QImage picture(640, 400, QImage::Format_RGB32);
        picture.fill(QColor(0x1E, 0x29, 0x3B));
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(0x38, 0xBD, 0xF8));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRect(40, 40, 560, 320), 24, 24);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(42);
        p.setFont(f);
        p.drawText(QRect(40, 40, 560, 320), Qt::AlignCenter, QStringLiteral("Figma seat receipt"));
        p.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        auto add = service->addAttachment(id, png, QStringLiteral("receipt.png"),
                                          QStringLiteral("image/png"));
        co_await add;
    } catch (...) {
        std::fprintf(stderr, "tessaro-screens: could not give Figma a history\n");
    }
    *done = true;
}

void ensureHistory(Screen& s) {
    static bool given = false;
    if (given)
        return;
    given = true;
    bool done = false;
    runDetached(giveHistory(s.container().notifier(vaultServiceProvider), s.idOf("Figma"), &done));
    for (int i = 0; i < 200 && !done; ++i)
        settleFor(25);
}

std::optional<VaultItem> figma(Screen& s) {
    std::optional<VaultItem> out;
    bool done = false;
    auto load = [](std::shared_ptr<VaultService> v, QString id, std::optional<VaultItem>* out,
                   bool* done) -> QCoro::Task<void> {
        auto fetch = v->fetchDetail(id);
        *out = co_await fetch;
        *done = true;
    };
    runDetached(load(s.container().notifier(vaultServiceProvider), s.idOf("Figma"), &out, &done));
    for (int i = 0; i < 200 && !done; ++i)
        settleFor(10);
    return out;
}

// The editor of "Figma" in the right pane.
ui::ItemEditPage* editFigma(Screen& s) {
    s.select("Figma");
    s.container().set(editingItemIdProvider, std::optional<QString>(s.idOf("Figma")));
    settleFor(300);
    return s.window()->findChild<ui::ItemEditPage*>();
}

// A QR image made by qrencode (empty when the program is missing).
QString qrImage(const QString& text) {
    static QTemporaryDir dir;
    QString path = dir.path() + QStringLiteral("/code-%1.png").arg(qHash(text));
    if (!QFile::exists(path))
        QProcess::execute(QStringLiteral("qrencode"), {QStringLiteral("-s"), QStringLiteral("8"),
                                                       QStringLiteral("-o"), path, text});
    return path;
}

void chooseImage(const QString& path) {
    ui::setImageFileChooser([path](QWidget*) -> QCoro::Task<std::optional<QString>> {
        co_return std::optional<QString>(path);
    });
}

ui::ReminderFrequency monthlyOn(QList<int> days) {
    ReminderAnchor a;
    a.unit = ReminderAnchorUnit::month;
    a.day = days.first();
    if (days.size() > 1)
        a.days = days;
    return {std::nullopt, a};
}

// The vault area: the list, the right pane, each kind's detail and editor, the menus.
// Makes the seeded vault "Work" the active one.
QCoro::Task<void> activateSecondVault(state::ProviderContainer& c, bool* done) {
    try {
        // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
        const QString work = QStringLiteral("work");
        co_await activateVault(c, work);
    } catch (...) {
        std::fprintf(stderr, "tessaro-screens: the vault \"Work\" could not be made active\n");
    }
    *done = true;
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

// A vault made and deleted, so the trash lists it (once per run).
QCoro::Task<void> deleteAVault(state::ProviderContainer& c, bool* done) {
    static bool made = false;
    try {
        if (!made) {
            made = true;
            auto vaults = c.read(vaultInfoServiceProvider);
            const QString id = co_await vaults->newVaultId();
            const QString name =
                QStringLiteral("Old projects");  // named: see activateSecondVault()
            const QString noExtra;
            co_await vaults->createNamedVault(name, id, noExtra);
            co_await vaults->deleteVault(id);
            c.invalidate(deletedVaultsProvider);
        }
    } catch (...) {
        std::fprintf(stderr, "tessaro-screens: the vault to delete could not be made\n");
    }
    *done = true;
}

QList<Scene> vaultScenes() {
    QList<Scene> out = {
        {"home", kDesktop, [](Screen& s) { s.select("Figma"); }},
        {"home-search", kDesktop,
         [](Screen& s) {
             s.select("Figma");
             s.search("mail");
         }},
        {"home-empty-archived", kDesktop,
         [](Screen& s) {
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::of(SidebarSection::archived));
             settleFor(200);
         }},
        {"home-category", kDesktop,
         [](Screen& s) {
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::categoryOf(ItemKind::login));
             settleFor(250);
         }},
        {"home-empty-search", kDesktop,
         [](Screen& s) {
             s.go("/");
             s.search("zzzz nothing here");
         }},
        {"home-empty-trash", kDesktop,
         [](Screen& s) {
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::of(SidebarSection::trash));
             settleFor(200);
         }},
        {"home-banners", kDesktop,
         [](Screen& s) {
             s.container().set(getStartedDismissedProvider, true);
             s.container().set(updateStateProvider,
                               UpdateState{UpdatePhase::readyToInstall, QString("2.4.0"), {}});
             s.select("Figma");
         }},
        {"home-ai-section", kDesktop,
         [](Screen& s) {
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::of(SidebarSection::aiReadable));
             settleFor(250);
         }},
        {"share-dialog", kDesktop,
         [](Screen& s) {
             s.select("Figma");
             runDetached(
                 ui::ShareItemDialog::show(s.window(), s.container(), s.idOf("Figma"), "Figma"));
             settleFor(200);
         }},
        {"share-dialog-generated", kDesktop,
         [](Screen& s) {
             s.select("Figma");
             runDetached(
                 ui::ShareItemDialog::show(s.window(), s.container(), s.idOf("Figma"), "Figma"));
             settleFor(200);
             if (auto* generate = s.window()->findChild<QWidget*>("shareGenerate"))
                 QTest::mouseClick(generate, Qt::LeftButton, {}, generate->rect().center());
             settleFor(600);
         }},
        {"home-phone",
         {390},
         [](Screen& s) {
             s.go("/");
             settleFor(250);
         }},
        {"home-phone-banners",
         {390},
         [](Screen& s) {
             s.container().set(getStartedDismissedProvider, true);
             s.container().set(updateStateProvider,
                               UpdateState{UpdatePhase::readyToInstall, QString("2.4.0"), {}});
             s.go("/");
             settleFor(250);
         }},
        {"home-phone-search",
         {390},
         [](Screen& s) {
             s.go("/");
             s.container().set(pendingQuickActionProvider, std::optional<QString>("search"));
             settleFor(150);
             if (auto* page = s.home(); page && page->mobilePage()) {
                 QLineEdit* field = page->mobilePage()->searchBar()->input()->lineEdit();
                 QTest::keyClicks(field, "mail");
             }
             settleFor(500);
         }},
        // The guide stands in the right pane while no AI item is chosen: the list selects one
        // whenever it lists any, so a search that matches none shows it.
        {"home-ai-guide", kDesktop,
         [](Screen& s) {
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::of(SidebarSection::aiReadable));
             settleFor(250);
             s.search("zzzz nothing here");
             settleFor(300);
         }},
        {"ai-access-log", kDesktop,
         [](Screen& s) {
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::of(SidebarSection::aiReadable));
             settleFor(250);
             if (auto* line = s.window()->findChild<QWidget*>("aiAccessSummary"))
                 QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
             settleFor(400);
         }},
        {"home-phone-swipe",
         {390},
         [](Screen& s) {
             s.go("/");
             s.container().set(pendingQuickActionProvider, std::optional<QString>("search"));
             settleFor(250);
             if (auto* list = s.window()->findChild<QListView*>("mobileSearchResults")) {
                 const QPoint at = list->visualRect(list->model()->index(1, 0)).center();
                 QWidget* vp = list->viewport();
                 QTest::mousePress(vp, Qt::LeftButton, {}, at);
                 for (int dx = 40; dx <= 300; dx += 40)
                     QTest::mouseMove(vp, at - QPoint(dx, 0));
                 QTest::mouseRelease(vp, Qt::LeftButton, {}, at - QPoint(300, 0));
             }
             settleFor(200);
         }},
        {"history-phone",
         {390},
         [](Screen& s) {
             ensureHistory(s);
             // As the phone's rows open an item: selected first, so its whole record loads.
             s.container().set(selectedItemIdProvider, std::optional<QString>(s.idOf("Figma")));
             s.go("/item/" + s.idOf("Figma"));
             if (auto item = figma(s))
                 ui::openItemHistory(s.window(), s.container(), *item);
             settleFor(500);
         }},
        {"settings-setup-checklist", kAll, [](Screen& s) { s.go("/settings/macos-setup"); }},
        {"editor-project-prefill",
         {1280},
         [](Screen& s) {
             s.go("/");
             s.container().set(pendingSmartPasteProjectPrefillProvider,
                               parseDotEnv("API_KEY=sk_live_51abcdefgh\nDB_HOST=db.internal\n"));
             s.container().set(creatingNewItemKindProvider,
                               std::optional<ItemKind>(ItemKind::project));
             settleFor(300);
         }},
        {"new-item-menu", kDesktop,
         [](Screen& s) {
             s.select("Figma");
             if (auto* page = s.home())
                 runDetached(page->openNewItemMenu());
             settleFor(200);
         }},
        {"detail-more-menu", kDesktop,
         [](Screen& s) {
             s.select("Figma");
             if (auto* more = s.window()->findChild<QWidget*>("detailMore"))
                 QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
             settleFor(200);
         }},
        {"item-page", kDesktop,
         [](Screen& s) {
             const QString id = s.idOf("Bastion");
             s.container().set(selectedItemIdProvider, std::optional<QString>(id));
             s.go("/item/" + id);
             settleFor(200);
         }},
        {"item-page-missing", kDesktop, [](Screen& s) { s.go("/item/no-such-item"); }},
        {"editor-edit-login", kDesktop,
         [](Screen& s) {
             s.select("Figma");
             s.container().set(editingItemIdProvider, std::optional<QString>(s.idOf("Figma")));
             settleFor(300);
         }},
        {"editor-routed", kDesktop,
         [](Screen& s) {
             const QString id = s.idOf("Bastion");
             s.go("/item/" + id + "/edit");
             settleFor(300);
         }},
        {"editor-generator", kAll,
         [](Screen& s) {
             if (s.window()->width() < 600)
                 s.go("/item/" + s.idOf("Figma") + "/edit");
             else
                 editFigma(s);
             if (auto* gen =
                     s.window()->findChild<ui::PasswordGeneratorPopover*>("itemEditGenerate"))
                 gen->toggle();
             settleFor(600);
         }},
        {"editor-qr-menu",
         {1280},
         [](Screen& s) {
             editFigma(s);
             if (auto* scan = s.window()->findChild<QWidget*>("itemEditScanQr"))
                 QTest::mouseClick(scan, Qt::LeftButton, {}, scan->rect().center());
             settleFor(200);
         }},
        {"editor-qr-filled",
         {1280},
         [](Screen& s) {
             auto* page = editFigma(s);
             chooseImage(qrImage("otpauth://totp/Figma:ann?secret=JBSWY3DPEHPK3PXQ&issuer=Figma"));
             if (page)
                 if (auto* totp = page->findChild<VeltoInput*>("itemEditTotp"))
                     runDetached([](QPointer<ui::ItemEditPage> page,
                                    QPointer<VeltoInput> totp) -> QCoro::Task<void> {
                         auto pick = ui::scanTotpFromImage(page);
                         const std::optional<QString> uri = co_await pick;
                         if (uri && totp)
                             totp->setText(*uri);
                     }(page, totp));
             settleFor(400);
         }},
        {"editor-qr-no-code",
         {1280},
         [](Screen& s) {
             auto* page = editFigma(s);
             chooseImage(qrImage("JBSWY3DPEHPK3PXQ"));  // a code, but no otpauth link
             if (page)
                 runDetached([](QPointer<ui::ItemEditPage> page) -> QCoro::Task<void> {
                     auto pick = ui::scanTotpFromImage(page);
                     co_await pick;
                 }(page));
             settleFor(400);
         }},
        {"reminder-sheet", kAll,
         [](Screen& s) {
             editFigma(s);
             ui::openReminderFrequencySheet(
                 s.window(), monthlyOn({5, 30}),
                 std::make_shared<std::optional<ui::ReminderFrequency>>());
             settleFor(200);
         }},
        {"reminder-sheet-months",
         {1280},
         [](Screen& s) {
             editFigma(s);
             ReminderAnchor a;
             a.unit = ReminderAnchorUnit::quarter;
             a.month = 1;
             a.day = 15;
             ui::openReminderFrequencySheet(
                 s.window(), ui::ReminderFrequency{std::nullopt, a},
                 std::make_shared<std::optional<ui::ReminderFrequency>>());
             settleFor(200);
         }},
        {"history", kDesktop,
         [](Screen& s) {
             ensureHistory(s);
             s.select("Figma");
             if (auto item = figma(s))
                 ui::openItemHistory(s.window(), s.container(), *item);
             settleFor(500);
         }},
        {"history-version",
         {1280},
         [](Screen& s) {
             ensureHistory(s);
             s.select("Figma");
             if (auto item = figma(s)) {
                 VeltoOverlay* dialog = ui::openItemHistory(s.window(), s.container(), *item);
                 settleFor(500);
                 if (auto* section = dialog->findChild<ui::ItemHistorySection*>())
                     section->openVersion(int(section->timeline().size()) - 1);
             }
             settleFor(300);
         }},
        {"field-history",
         {1280},
         [](Screen& s) {
             ensureHistory(s);
             s.select("Figma");
             if (auto item = figma(s))
                 ui::openFieldHistory(s.window(), s.container(), "password", *item,
                                      veltoText(s.window(), "Password", "密码"), true, true);
             settleFor(500);
         }},
        {"attachment-preview", kDesktop,
         [](Screen& s) {
             ensureHistory(s);
             s.select("Figma");
             if (auto item = figma(s); item && !item->attachments.isEmpty())
                 ui::openAttachmentPreview(s.window(), s.container(), item->id,
                                           item->attachments.first(), {});
             settleFor(600);
         }},
        // The seeded second vault "Work" active: its deletion asks whether to move its items
        // first. The default vault is active again after the picture
        // (cleanUp).
        {"delete-vault", kDesktop,
         [](Screen& s) {
             bool ready = false;
             runDetached(activateSecondVault(s.container(), &ready));
             while (!ready)
                 settle(1);
             settleFor(300);
             if (auto* sw = s.switcher())
                 runDetached(sw->deleteCurrent());
             settleFor(300);
         }},
        // A deleted vault at the top of the trash.
        {"home-deleted-vaults", kDesktop,
         [](Screen& s) {
             bool ready = false;
             runDetached(deleteAVault(s.container(), &ready));
             while (!ready)
                 settle(1);
             s.go("/");
             s.container().set(sidebarSelectionProvider,
                               SidebarSelection::of(SidebarSection::trash));
             settleFor(300);
         }},
    };
    for (const VaultItem& item : everyKind()) {
        const QString kind = itemKindValueName(item.kind);
        const QString title = item.title;
        static QList<QByteArray> names;  // the scenes keep pointers to their names
        names << ("detail-" + kind).toUtf8() << ("editor-" + kind).toUtf8();
        out.append(
            {names[names.size() - 2].constData(), {1280}, [title](Screen& s) { s.select(title); }});
        const ItemKind k = item.kind;
        out.append({names.last().constData(), {1280}, [k](Screen& s) {
                        s.go("/");
                        s.container().set(creatingNewItemKindProvider, std::optional<ItemKind>(k));
                        settleFor(250);
                    }});
    }
    // A chosen sort stays with the list for the rest of the run: this picture comes last.
    out.append({"home-sorted-by-updated", kDesktop, [](Screen& s) {
                    s.select("Figma");
                    if (auto* page = s.home())
                        page->listPanel()->chooseSort("updatedAt");
                    settleFor(200);
                }});
    return out;
}

// Clears a search field with its clear button, as a person would: the pane then lists
// everything again (a cleared line edit alone leaves the last search's rows).
void clearSearch(VeltoSearchBar* bar) {
    if (bar->input()->text().isEmpty())
        return;
    QWidget* clear = bar->clearButton();
    QTest::mouseClick(clear, Qt::LeftButton, {}, clear->rect().center());
}

void cleanUp(Screen& s) {
    s.container().set(getStartedDismissedProvider, false);
    s.container().set(updateStateProvider, UpdateState{});
    s.container().set(selectedItemIdProvider, std::optional<QString>());
    if (auto* page = s.home(); page && page->mobilePage()) {
        clearSearch(page->mobilePage()->searchBar());
        page->mobilePage()->onTabChanged(MobileTab::home);
    }
    s.container().set(creatingNewItemKindProvider, std::optional<ItemKind>());
    s.container().set(editingItemIdProvider, std::optional<QString>());
    s.container().set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::all));
    if (auto* page = s.home())
        clearSearch(page->listPanel()->searchBar());
    VeltoOverlay::dismissAll(s.window());
    bool defaultActive = false;
    runDetached(activateDefaultVault(s.container(), &defaultActive));
    while (!defaultActive)
        settle(1);
    if (auto* bar = s.window()->findChild<QWidget*>("screensTabBar"))
        delete bar;
    if (auto* sw = s.window()->findChild<QWidget*>("screensSwitcher"))
        delete sw;
    if (auto* page = s.window()->findChild<QWidget*>("screensPage"))
        delete page;
    if (auto* toast = ToastHost::of(s.window()))
        toast->dismiss();
    s.container().set(isUnlockedProvider, true);
    settleFor(100);
}

core::items::ItemInput note(std::string title, std::string text) {
    core::items::ItemInput in;
    in.title = std::move(title);
    in.body = core::items::ItemBodyDto::secureNote({.content = std::move(text)});
    return in;
}

bool renderHtml(const QString& html, const QString& png, int width, int height);

// The quick access panel: its own UI instance in this process, as tessaro-desktop runs it,
// shown by "shown" as the host would, one picture per state.
struct PanelScene {
    const char* name;
    QVariantMap shown;
    std::function<void(QuickAccessDialog*)> act;
    bool locked = false;
};

void typeInto(QuickAccessDialog* view, const QString& text) {
    // As typed: insert() counts as an edit, setText() would not.
    if (auto* input = view->findChild<VeltoInput*>("qa.search")) {
        input->lineEdit()->selectAll();
        input->lineEdit()->insert(text);
    }
    settleFor(400);  // the 120 ms detail wait, the record and the first code
}

// The panel instance's container while the panel scenes run.
state::ProviderContainer* panelContainer = nullptr;

const QList<PanelScene> kPanelScenes = {
    {"qa-results", {}, [](QuickAccessDialog*) { settleFor(400); }},
    {"qa-empty", {}, [](QuickAccessDialog* v) { typeInto(v, "zzqx"); }},
    {"qa-detail", {}, [](QuickAccessDialog* v) { typeInto(v, "GitHub"); }},
    {"qa-commands",
     {},
     [](QuickAccessDialog* v) {
         typeInto(v, "GitHub");
         typeInto(v, "/");
     }},
    {"qa-suggestions",
     {{"identity", "/usr/lib/firefox-esr/firefox-esr"}, {"name", "Firefox"}},
     [](QuickAccessDialog*) {
         // The page's host as the extension reports it; no extension answers here.
         settleFor(200);
         panelContainer->set(qaBrowserOriginProvider, std::optional<QString>("www.example.com"));
         settleFor(300);
     }},
    {"qa-locked",
     {{"wakeRequest", "read the GitHub password"}, {"wakeClient", "Claude"}},
     [](QuickAccessDialog*) { settleFor(200); },
     true},
};

int renderPanel(const QString& out, const QStringList& only, const QString& prefs) {
    std::unique_ptr<QaPanelInstance> panel;
    bool done = false;
    auto host = std::make_shared<fakes::FakeHost>();
    host->answer("local.tessaro.qa_idle", "idleSeconds", 0.0);
    auto start = [&]() -> QCoro::Task<void> {
        try {
            QaPanelStartOptions options;
            options.host = host;
            options.preferencesFolder = prefs;
            panel = co_await qaPanelMain(std::move(options));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tessaro-screens: the panel did not start: %s\n", e.what());
        }
        done = true;
    };
    auto starting = start();
    while (!done)
        settle(1);
    if (!panel)
        return -1;
    panelContainer = &panel->container();
    int written = 0;
    for (const PanelScene& scene : kPanelScenes) {
        if (!only.isEmpty() && !only.contains(QLatin1String(scene.name)))
            continue;
        for (const char* theme : {"light", "dark"}) {
            for (const AppLocale locale : {AppLocale::en, AppLocale::zh}) {
                auto& c = panel->container();
                c.set(themeModeProvider, QLatin1String(theme) == QLatin1String("dark")
                                             ? ThemeMode::dark
                                             : ThemeMode::light);
                c.set(localeProvider, locale);
                auto shown = host->callApp("local.tessaro.qa_panel", "shown", scene.shown);
                settleFor(300);
                QuickAccessDialog* view = panel->panel().view();
                if (!view)
                    return -1;
                if (scene.locked)
                    c.set(isUnlockedProvider, false);
                scene.act(view);
                const QString file = QStringLiteral("%1/%2-%3-%4.png")
                                         .arg(out, QLatin1String(scene.name), QLatin1String(theme),
                                              appLocaleCode(locale));
                if (!panel->panel().grab().save(file))
                    return -1;
                ++written;
                auto hidden = host->callApp("local.tessaro.qa_panel", "hidden", {});
                c.set(isUnlockedProvider, true);
                c.set(qaFillOriginProvider, std::optional<QString>());
                c.set(qaFrontmostAppProvider, std::optional<ForegroundApp>());
                c.set(qaBrowserOriginProvider, std::optional<QString>());
                settleFor(150);
            }
        }
    }
    return written;
}

// The emergency kit through headless Chromium, as a person would print it.
bool renderKit(const QString& out) {
    // A made-up key and fingerprint: the document, not the secret, is what is looked at.
    for (const AppLocale locale : {AppLocale::en, AppLocale::zh}) {
        const auto l10n = ui::lookupAppLocalizations(locale);
        const QString html = ui::buildEmergencyKitHtml(
            l10n->isChinese() ? QStringLiteral("泰萨罗") : QStringLiteral("Tessaro"),
            QStringLiteral("3F2A-91C4-7B0E-55D1"), QDate(2026, 3, 7), *l10n,
            QStringLiteral("TQRK-7XQ2-M9LD-4HVA-PC3N-8WJE-KF6T-R2YB"));
        if (!renderHtml(html,
                        QStringLiteral("%1/emergency-kit-%2.png").arg(out, appLocaleCode(locale)),
                        900, 1400))
            return false;
    }
    return true;
}

// Renders an HTML document to a PNG with headless Chromium.
bool renderHtml(const QString& html, const QString& png, int width, int height) {
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/page.html");
    QFile f(file);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.write(html.toUtf8());
    f.close();
    const QStringList arguments = {QStringLiteral("--headless=new"),
                                   QStringLiteral("--no-sandbox"),
                                   QStringLiteral("--disable-gpu"),
                                   QStringLiteral("--hide-scrollbars"),
                                   QStringLiteral("--window-size=%1,%2").arg(width).arg(height),
                                   QStringLiteral("--screenshot=") + png,
                                   QUrl::fromLocalFile(file).toString()};
    const int code = QProcess::execute(QStringLiteral("chromium"), arguments);
    return code == 0 && QFile::exists(png);
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr)
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("TESSARO_TEST_FAST_KDF", "1", 1);
    ::setenv("TESSARO_API_BASE", "http://127.0.0.1:9", 0);
    QTemporaryDir home;
    ::setenv("TESSARO_DATA_DIR", (home.path() + "/data").toLocal8Bit().constData(), 1);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString out = args.size() > 1 ? args[1] : QStringLiteral("screens");
    const QStringList only = args.mid(2);
    QDir().mkpath(out);
    VeltoMotion::setEnabled(false);

    try {
        auto& account = core::Account::shared();
        account.createVault(kPassword);
        harness::seedVault(core::items::Items::shared(), 40);
        account.createNamedVault("work", "Work", "");
        core::items::Items::shared().createItem(note("Office door", "4711"), std::string("work"));
        account.lockVault();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tessaro-screens: seeding failed: %s\n", e.what());
        return 1;
    }

    std::unique_ptr<MainWindowInstance> instance;
    std::exception_ptr failure;
    bool done = false;
    auto start = [&]() -> QCoro::Task<void> {
        try {
            MainWindowStartOptions options;
            options.host = std::make_shared<fakes::FakeHost>();
            options.preferencesFolder = home.path() + QStringLiteral("/prefs");
            instance = co_await startMainWindow(std::move(options));
            // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
            const QString password = QString::fromLatin1(kPassword);
            co_await bridge::VeltoBridge::instance().api().vaultUnlock(password);
        } catch (...) {
            failure = std::current_exception();
        }
        done = true;
    };
    auto starting = start();
    while (!done)
        settle(1);
    if (failure || !instance) {
        std::fprintf(stderr, "tessaro-screens: the window did not start\n");
        return 1;
    }
    Screen screen{*instance};
    screen.container().set(isUnlockedProvider, true);
    settleFor(300);
    bool seeded = false;
    runDetached(seedEveryKind(screen.container().notifier(vaultServiceProvider), &seeded));
    while (!seeded)
        settle(1);
    settleFor(300);

    int written = 0;
    const struct {
        const char* name;
        ThemeMode mode;
    } themes[] = {{"light", ThemeMode::light}, {"dark", ThemeMode::dark}};
    const struct {
        const char* name;
        AppLocale locale;
    } languages[] = {{"en", AppLocale::en}, {"zh", AppLocale::zh}};
    const QList<Scene> scenes = kScenes + vaultScenes();
    for (const Scene& scene : scenes) {
        if (!only.isEmpty() && !only.contains(QLatin1String(scene.name)))
            continue;
        for (int width : scene.widths) {
            for (const auto& theme : themes) {
                for (const auto& language : languages) {
                    screen.container().set(themeModeProvider, theme.mode);
                    screen.container().set(localeProvider, language.locale);
                    screen.window()->resize(width, width < 600 ? 844 : 760);
                    settleFor(50);
                    scene.show(screen);
                    const QString file =
                        QStringLiteral("%1/%2-%3-%4-%5.png")
                            .arg(out, QLatin1String(scene.name))
                            .arg(width)
                            .arg(QLatin1String(theme.name), QLatin1String(language.name));
                    if (!screen.window()->grab().save(file)) {
                        std::fprintf(stderr, "tessaro-screens: cannot write %s\n",
                                     qPrintable(file));
                        return 1;
                    }
                    ++written;
                    cleanUp(screen);
                }
            }
        }
    }
    const int panelShots = renderPanel(out, only, home.path() + QStringLiteral("/prefs"));
    if (panelShots < 0) {
        std::fprintf(stderr, "tessaro-screens: the quick access panel did not render\n");
        return 1;
    }
    written += panelShots;
    if (only.isEmpty() || only.contains(QLatin1String("emergency-kit"))) {
        if (!renderKit(out)) {
            std::fprintf(stderr, "tessaro-screens: the emergency kit did not render\n");
            return 1;
        }
    }
    std::printf("tessaro-screens: %d pictures in %s\n", written, qPrintable(out));
    instance.reset();
    return 0;
}
