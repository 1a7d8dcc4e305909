// The panel against the real core, as its UI instance binds it (every vault's items): showing,
// search, the concealed copy on Enter, the locked card, and the lock state both ways.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <map>

#include "app_core/services/device_services.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "apps/tessaro/bridge_generated/api/native.h"
#include "apps/tessaro/bridge_generated/api/vault_account.h"
#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "apps/tessaro/bridge_generated/api/vaults.h"
#include "apps/tessaro/services/ffi_overrides.h"
#include "apps/tessaro/services/item_mapping.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "testing/browser/extension_browser.h"
#include "testing/fake_host/fake_host.h"
#include "testing/real_core/core_fixture.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_ui/items/share_item_dialog.h"
#include "vault_ui/quick_access/qa_detail_pane.h"
#include "vault_ui/quick_access/qa_panel_app.h"
#include "vault_ui/quick_access/quick_access_dialog.h"

namespace {

using namespace tessaro;
using bridge_test::awaitTask;
using nlohmann::json;

// A fingerprint reader that counts its prompts and has each one cancelled; none unless a test
// gives it one.
class CountingBiometrics final : public BiometricService {
public:
    BiometricCapability capabilityValue;
    int prompts = 0;
    QCoro::Task<BiometricCapability> capability() override {
        co_return BiometricCapability(capabilityValue);
    }
    QCoro::Task<bool> enable() override { co_return false; }
    QCoro::Task<void> disable() override { co_return; }
    QCoro::Task<BiometricUnlockResult> unlockDetailed(std::optional<QString>) override {
        ++prompts;
        co_return BiometricUnlockResult::canceled;
    }
    QCoro::Task<bool> verify(QString) override { co_return false; }
    QCoro::Task<void> cancelPendingPrompt() override { co_return; }
};

class PanelCore : public services_test::CoreTest {
protected:
    PanelCore() {
        auto store = KeyValueStore::open(_dir.path());
        _prefs = std::make_shared<PreferencesService>(store, [] { return QStringList{"en"}; });
        _usage = std::make_shared<UsageStatsService>(store, platform::systemClock());
        auto overrides =
            buildFfiOverrides(true, _prefs, _usage, {.allVaultsScope = true, .bridge = &bridge()});
        overrides.push_back(hostMessengerProvider.overrideWithValue(_host));
        overrides.push_back(localeProvider.overrideWithValue(AppLocale::en));
        overrides.push_back(biometricServiceProvider.overrideWithValue(
            std::static_pointer_cast<BiometricService>(_biometrics)));
        _host->answer("local.tessaro.secure_clipboard", "setConcealed", QVariant());
        _host->answer("local.tessaro.qa_idle", "idleSeconds", 0.0);
        for (const char* method : {"ready", "close", "lockChanged"})
            _host->answer("local.tessaro.qa_panel", method, QVariant());
        _container = std::make_unique<state::ProviderContainer>(std::move(overrides));
        _panel = std::make_unique<QaPanelApp>(
            *_container, QaPanelOptions{.readUnlocked = [] { return vault::isUnlocked(); }});
    }

    QString seed(const QString& title, const QString& password,
                 std::optional<QString> vaultId = {}) {
        VaultItem item;
        item.title = title;
        item.username = title.toLower() + "@example.com";
        item.password = password;
        item.urls = {"https://" + title.toLower() + ".com"};
        return awaitTask(vault::createItem(mapping::itemToInput(item), vaultId)).id;
    }

    QuickAccessDialog* show(QVariantMap args = {}) {
        awaitTask(_host->callApp("local.tessaro.qa_panel", "shown", args));
        waitUntil([&] { return _panel->view() != nullptr; });
        return _panel->view();
    }

    QLineEdit* field(QuickAccessDialog* view, const char* name) {
        auto* input = view->findChild<VeltoInput*>(name);
        return input ? input->lineEdit() : nullptr;
    }

    int calls(const char* channel, const char* method) {
        return int(_host->callsTo(channel, method).size());
    }

    QTemporaryDir _dir;
    std::shared_ptr<PreferencesService> _prefs;
    std::shared_ptr<UsageStatsService> _usage;
    std::shared_ptr<fakes::FakeHost> _host = std::make_shared<fakes::FakeHost>();
    std::shared_ptr<CountingBiometrics> _biometrics = std::make_shared<CountingBiometrics>();
    std::unique_ptr<state::ProviderContainer> _container;
    std::unique_ptr<QaPanelApp> _panel;
};

TEST_F(PanelCore, TypingFindsAnItemOfAnyVaultAndEnterCopiesItsPasswordConcealed) {
    seed("GitHub", "gh-secret-1");
    awaitTask(vaults::createNamedVault("work", "Work"));
    const QString jira = seed("Jira", "jira-secret-2", QString("work"));
    EXPECT_EQ(calls("local.tessaro.qa_panel", "ready"), 1);

    QuickAccessDialog* view = show();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(_panel->isVisible());
    EXPECT_FALSE(view->locked());
    waitUntil([&] { return view->results().size() == 2; });
    QTest::keyClicks(field(view, "qa.search"), "jir");
    waitUntil([&] { return view->results().size() == 1; });
    ASSERT_EQ(view->results().size(), 1);
    EXPECT_EQ(view->results().first().id, jira);
    EXPECT_EQ(view->footerText(), "↑↓ navigate · ⏎ copy password · / commands · Esc close");

    QTest::keyClick(field(view, "qa.search"), Qt::Key_Return);
    waitUntil([&] { return calls("local.tessaro.qa_panel", "close") == 1; });
    const auto copies = _host->callsTo("local.tessaro.secure_clipboard", "setConcealed");
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().args.toMap().value("text").toString(), "jira-secret-2");
    EXPECT_FALSE(_panel->showing());
    EXPECT_FALSE(_panel->isVisible());
    // The use counts towards the ranking of the next opening.
    EXPECT_GT(_usage->scoreOf(jira, QDateTime::currentMSecsSinceEpoch()), 0);
}

// The panel asks for the keyboard again a moment after it is shown (the window manager may map
// it late), but a window the user went to once the panel had the keyboard keeps it.
TEST_F(PanelCore, AWindowActivatedAfterThePanelKeepsTheKeyboard) {
    QuickAccessDialog* view = show();
    ASSERT_NE(view, nullptr);
    waitUntil([&] { return _panel->isActiveWindow(); });
    ASSERT_TRUE(_panel->isActiveWindow());
    QWidget other;
    other.resize(200, 120);
    other.show();
    other.activateWindow();
    waitUntil([&] { return other.isActiveWindow(); });
    ASSERT_TRUE(other.isActiveWindow());
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 200)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(other.isActiveWindow());
    EXPECT_FALSE(_panel->isActiveWindow());
}

TEST_F(PanelCore, CommandsActOnTheLastHighlightedItemAndEscapeCloses) {
    seed("GitHub", "gh-secret-1");
    QuickAccessDialog* view = show();
    ASSERT_NE(view, nullptr);
    waitUntil([&] { return view->results().size() == 1; });
    QTest::keyClicks(field(view, "qa.search"), "/user");
    waitUntil([&] { return view->commands().size() == 1; });
    EXPECT_EQ(view->commands().first(), qa::QaCmd::copyUser);
    QTest::keyClick(field(view, "qa.search"), Qt::Key_Return);
    waitUntil([&] { return calls("local.tessaro.qa_panel", "close") == 1; });
    const auto copies = _host->callsTo("local.tessaro.secure_clipboard", "setConcealed");
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().args.toMap().value("text").toString(), "github@example.com");

    view = show();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->query(), "");  // a fresh view on every opening
    QTest::keyClick(field(view, "qa.search"), Qt::Key_Escape);
    waitUntil([&] { return calls("local.tessaro.qa_panel", "close") == 2; });
    EXPECT_EQ(_host->callsTo("local.tessaro.secure_clipboard", "setConcealed").size(), 1);
}

TEST_F(PanelCore, TheDetailCardsShowTheWholeRecordWithALiveCodeAndCopyOnClick) {
    VaultItem login;
    login.title = "GitHub";
    login.username = "octo";
    login.password = "gh-secret-1";
    login.totp = "JBSWY3DPEHPK3PXP";
    login.urls = {"https://github.com", "https://gist.github.com"};
    login.notes = "recovery codes in the safe";
    awaitTask(vault::createItem(mapping::itemToInput(login), std::nullopt));
    _host->answer("local.tessaro.secure_clipboard", "setConcealed", QVariant());

    QuickAccessDialog* view = show();
    ASSERT_NE(view, nullptr);
    // The list row has no secrets; the highlighted row's whole record arrives after the wait.
    waitUntil([&] { return view->code().has_value(); });
    ASSERT_TRUE(view->detail().has_value());
    EXPECT_EQ(view->detail()->password, "gh-secret-1");
    QaDetailPane* pane = view->detailPane();
    EXPECT_EQ(pane->cards(), (QList<QaCard>{QaCard::website, QaCard::username, QaCard::password,
                                            QaCard::code, QaCard::notes}));
    EXPECT_EQ(pane->cardValue(QaCard::password), QString(11, QChar(0x2022)));
    const QString code = view->code()->code;
    EXPECT_EQ(code.size(), 6);
    EXPECT_EQ(pane->cardValue(QaCard::code), code.left(3) + " " + code.mid(3));
    // The eye shows the password; a click on the code card copies the code and closes.
    QTest::mouseClick(pane->findChild<QWidget*>("qa.reveal"), Qt::LeftButton);
    EXPECT_EQ(pane->cardValue(QaCard::password), "gh-secret-1");
    auto* codeCard = pane->findChild<QWidget*>("qa.card." + QString::number(int(QaCard::code)));
    ASSERT_NE(codeCard, nullptr);
    QTest::mouseClick(codeCard, Qt::LeftButton);
    waitUntil([&] { return calls("local.tessaro.qa_panel", "close") == 1; });
    const auto copies = _host->callsTo("local.tessaro.secure_clipboard", "setConcealed");
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().args.toMap().value("text").toString(), code);
}

// A command that finds nothing to copy leaves the panel open with the record it shows intact,
// and its one-time code still running.
TEST_F(PanelCore, ACommandWithNothingToCopyKeepsTheShownRecord) {
    VaultItem login;
    login.title = "Router";
    login.password = "rt-secret-1";
    login.totp = "JBSWY3DPEHPK3PXP";
    const QString id = awaitTask(vault::createItem(mapping::itemToInput(login), std::nullopt)).id;
    QuickAccessDialog* view = show();
    ASSERT_NE(view, nullptr);
    waitUntil([&] { return view->code().has_value(); });
    ASSERT_TRUE(view->detail().has_value());

    QTest::keyClicks(field(view, "qa.search"), "/copy-user");
    waitUntil([&] { return view->commands().size() == 1; });
    QTest::keyClick(field(view, "qa.search"), Qt::Key_Return);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(calls("local.tessaro.qa_panel", "close"), 0);
    ASSERT_TRUE(view->detail().has_value());
    EXPECT_EQ(view->detail()->id, id);
    EXPECT_EQ(view->detail()->password, "rt-secret-1");
    EXPECT_EQ(view->detail()->totp, "JBSWY3DPEHPK3PXP");
}

TEST_F(PanelCore, MoveToTrashAsksFirstAndOffersUndo) {
    const QString id = seed("GitHub", "gh-secret-1");
    QuickAccessDialog* view = show();
    ASSERT_NE(view, nullptr);
    waitUntil([&] { return view->results().size() == 1; });
    QTest::keyClicks(field(view, "qa.search"), "/trash");
    waitUntil([&] { return view->commands().size() == 1; });
    QTest::keyClick(field(view, "qa.search"), Qt::Key_Return);
    QWidget* confirm = nullptr;
    waitUntil([&] { return (confirm = _panel->findChild<QWidget*>("confirmButton")) != nullptr; });
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(awaitTask(vault::listItems()).size(), 1);  // nothing moved before the answer
    QTest::mouseClick(confirm, Qt::LeftButton);
    waitUntil([&] { return calls("local.tessaro.qa_panel", "close") == 1; });
    const std::function<bool()> trashed = [&] {
        return mapping::detailToItem(awaitTask(vault::getItem(id, std::nullopt)), {})
            .deletedAt.has_value();
    };
    waitUntil(trashed);
    EXPECT_TRUE(trashed());
    // The panel's window stays while the Undo shows, so it is seen and used.
    EXPECT_TRUE(_panel->isVisible());
    EXPECT_TRUE(_panel->lingering());
    auto* toast = _panel->findChild<ToastBody*>();
    ASSERT_NE(toast, nullptr);
    EXPECT_TRUE(toast->isVisible());
    EXPECT_EQ(toast->message(), "Moved to Trash");
    emit toast->actionTapped();
    waitUntil([&] { return !trashed(); });
    EXPECT_FALSE(trashed()) << "Undo did not restore the item";
    // Once the toast is gone, the window goes too.
    ToastHost::of(_panel.get())->dismiss();
    waitUntil([&] { return !_panel->isVisible(); });
    EXPECT_FALSE(_panel->isVisible());
}

// "/share" opens the share dialog of the item, over the panel's window, which stays on screen
// while the dialog is open.
TEST_F(PanelCore, TheShareCommandOpensTheShareDialog) {
    seed("GitHub", "gh-secret-1");
    QuickAccessDialog* view = show();
    ASSERT_NE(view, nullptr);
    waitUntil([&] { return view->results().size() == 1; });
    QTest::keyClicks(field(view, "qa.search"), "/share");
    waitUntil([&] { return view->commands().size() == 1; });
    QTest::keyClick(field(view, "qa.search"), Qt::Key_Return);
    ui::ShareItemDialog* dialog = nullptr;
    waitUntil([&] { return (dialog = _panel->findChild<ui::ShareItemDialog*>()) != nullptr; });
    ASSERT_NE(dialog, nullptr) << "no share dialog";
    EXPECT_EQ(calls("local.tessaro.qa_panel", "close"), 1);
    EXPECT_TRUE(_panel->isVisible());
    // The dialog really seals this item.
    awaitTask(dialog->generate());
    EXPECT_TRUE(dialog->envelope().has_value());
    VeltoOverlay::dismissAll(_panel.get());
    waitUntil([&] { return !_panel->isVisible(); });
    EXPECT_FALSE(_panel->isVisible());
}

// An item of any kind shows what it holds: an API token its service, key id and (masked) token;
// Enter copies the token, the value that stands for an item without a password.
TEST_F(PanelCore, AnItemOfAnyKindShowsItsFieldsAndEnterCopiesWhatStandsForIt) {
    VaultItem token;
    token.kind = ItemKind::apiToken;
    token.title = "Stripe";
    token.extra.insert("service", "stripe");
    token.extra.insert("key_id", "pk_live_123");
    token.extra.insert("token", "sk_live_abcdefghijkl");
    awaitTask(vault::createItem(mapping::itemToInput(token), std::nullopt));
    QuickAccessDialog* view = show();
    ASSERT_NE(view, nullptr);
    waitUntil([&] { return view->results().size() == 1; });
    waitUntil([&] { return !view->detailPane()->fieldCards().isEmpty(); });
    QStringList labels, shown;
    for (const QaFieldCard& card : view->detailPane()->fieldCards()) {
        labels << card.label;
        shown << qaMaskedValue(card.value, card.mask);
    }
    EXPECT_EQ(labels, (QStringList{"Service", "Key ID", "Token"}));
    EXPECT_EQ(shown.last(), "sk_l…ijkl");  // the token masked, never in the clear
    QTest::keyClick(field(view, "qa.search"), Qt::Key_Return);
    waitUntil([&] { return calls("local.tessaro.qa_panel", "close") == 1; });
    const auto copies = _host->callsTo("local.tessaro.secure_clipboard", "setConcealed");
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies.first().args.toMap().value("text").toString(), "sk_live_abcdefghijkl");
}

TEST_F(PanelCore, TheLockedCardUnlocksAndTheLockStateTravelsBothWays) {
    seed("GitHub", "gh-secret-1");
    account().lockVault();
    QuickAccessDialog* view = show({{"wakeRequest", "read GitHub"}, {"wakeClient", "Claude"}});
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->locked());
    QLineEdit* password = field(view, "qa.password");
    ASSERT_NE(password, nullptr);
    QTest::keyClicks(password, "wrong horse");
    QTest::keyClick(password, Qt::Key_Return);
    waitUntil([&] { return !view->lockedError().isEmpty(); });
    EXPECT_FALSE(account().isUnlocked());

    // The reason in the panel's language (English here), as the lock screen gives it.
    EXPECT_EQ(view->lockedError(), "That master password is incorrect. Please try again.");
    EXPECT_FALSE(_prefs->lastMasterPasswordAt().has_value());

    password->clear();
    QTest::keyClicks(password, services_test::kMasterPassword);
    QTest::keyClick(password, Qt::Key_Return);
    waitUntil([&] { return !view->locked(); });
    EXPECT_TRUE(account().isUnlocked());
    // A master-password unlock here counts as one at the lock screen does.
    EXPECT_TRUE(_prefs->lastMasterPasswordAt().has_value());
    EXPECT_EQ(_prefs->masterUnlockCount(), 1);
    EXPECT_TRUE(_container->read(unlockedWithMasterPasswordProvider));
    // The host hears of the change and tells the main window.
    waitUntil([&] { return calls("local.tessaro.qa_panel", "lockChanged") >= 1; });
    waitUntil([&] { return view->results().size() == 1; });

    // Locked in the main window: the open panel shows its card at once.
    account().lockVault();
    awaitTask(_host->callApp("local.tessaro.qa_panel", "syncLockState"));
    EXPECT_TRUE(view->locked());
    // "hidden" dismisses the open view.
    awaitTask(_host->callApp("local.tessaro.qa_panel", "hidden"));
    waitUntil([&] { return !_panel->showing(); });
    EXPECT_EQ(calls("local.tessaro.qa_panel", "close"), 1);
}

// Woken by a request after more than two minutes without input, the panel raises no fingerprint
// prompt (nobody is at the computer: the phone is the way) and says that the phone can approve it
// from afar; at the desk it prompts at once.
TEST_F(PanelCore, AWakeAfterTwoIdleMinutesRaisesNoFingerprintPrompt) {
    seed("GitHub", "gh-secret-1");
    account().lockVault();
    _biometrics->capabilityValue.hardwareAvailable = true;
    _biometrics->capabilityValue.enabledForVault = true;
    struct Case {
        double idle;
        int prompts;
        QString status;
    };
    const Case cases[] = {
        {121, 0, "Sent to your phone — you can approve it away from your computer"},
        {120, 1, "Your phone has been notified — you can also tap Allow there"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.idle);
        _host->answer("local.tessaro.qa_idle", "idleSeconds", c.idle);
        const int before = _biometrics->prompts;
        QuickAccessDialog* view = show({{"wakeRequest", "read GitHub"}, {"wakeClient", "Claude"}});
        ASSERT_NE(view, nullptr);
        _container->set(remoteApprovalStatusProvider,
                        std::optional<RemoteApprovalStatus>(RemoteApprovalStatus{}));
        const auto status = [&] {
            auto* line = view->findChild<VeltoLabel*>("qa.remoteStatus");
            return line ? line->text() : QString();
        };
        waitUntil(
            [&] { return status() == c.status && _biometrics->prompts - before == c.prompts; });
        EXPECT_EQ(status(), c.status);
        EXPECT_EQ(_biometrics->prompts - before, c.prompts);
        awaitTask(_host->callApp("local.tessaro.qa_panel", "hidden"));
        waitUntil([&] { return !_panel->showing(); });
    }
}

// One message through tessaro-native-host, as the browser extension sends it: the whole reply,
// or an empty object when the host did not start or did not answer.
QJsonObject throughNativeHost(const QJsonObject& message) {
    // No browser is the parent here: the host's own caller check and the core's check of the
    // bridge's parent (the socket server runs in this process) are both switched off.
    qputenv("TESSARO_VERIFY_CALLER", "0");
    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    host.setProcessEnvironment(env);
    host.start(qEnvironmentVariable("TESSARO_BIN_DIR") + "/tessaro-native-host", {});
    if (!host.waitForStarted(5000))
        return {};
    const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
    QByteArray frame(4, 0);
    qToLittleEndian<quint32>(quint32(body.size()), frame.data());
    host.write(frame + body);
    QByteArray reply;
    while (host.waitForReadyRead(5000)) {
        reply += host.readAllStandardOutput();
        if (reply.size() >= 4 && reply.size() >= 4 + qFromLittleEndian<quint32>(reply.constData()))
            break;
    }
    host.closeWriteChannel();
    host.waitForFinished(5000);
    if (reply.size() < 4)
        return {};
    return QJsonDocument::fromJson(reply.mid(4, qFromLittleEndian<quint32>(reply.constData())))
        .object();
}

TEST_F(PanelCore, AFillReachesTheBrowserBridgeForThePagesSiteOnly) {
    awaitTask(native::startNativeSocket());
    awaitTask(native::pushLockState(true));  // as the main window does on unlock
    const QString github = seed("GitHub", "gh-secret-1");
    seed("Jira", "jira-secret-2");
    const auto take = [](const char* origin) {
        return throughNativeHost({{"id", "f1"}, {"type", "browser_take_fill"}, {"origin", origin}});
    };
    // The page to fill has exactly one login of its site: the panel fills it on opening.
    show({{"fillOrigin", "https://github.com/login"}});
    waitUntil([&] { return calls("local.tessaro.qa_panel", "close") == 1; });
    EXPECT_TRUE(_host->callsTo("local.tessaro.secure_clipboard", "setConcealed").isEmpty());

    // The channel works (the host runs, the application answers it as a bridge, unlocked) and
    // asking for the logins of the page takes no fill away.
    const QJsonObject logins = throughNativeHost(
        {{"id", "l1"}, {"type", "browser_logins"}, {"origin", "https://github.com/login"}});
    ASSERT_EQ(logins.value("ok"), QJsonValue(true)) << QJsonDocument(logins).toJson().toStdString();
    const QJsonArray rows = logins.value("data").toObject().value("logins").toArray();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows.first().toObject().value("item_id").toString(), github);

    // Another site gets nothing; the page's own site gets the login once.
    const QJsonObject nothing{{"id", "f1"}, {"ok", true}, {"data", QJsonObject{{"fill", {}}}}};
    EXPECT_EQ(take("https://jira.com/"), nothing);
    const QJsonObject fill = take("https://github.com/login")["data"].toObject()["fill"].toObject();
    EXPECT_EQ(fill["item_id"].toString(), github);
    EXPECT_EQ(fill["password"].toString(), "gh-secret-1");
    EXPECT_EQ(take("https://github.com/login"), nothing);
}

// The opening does not wait for the reload of every vault's list: it shows what the panel
// holds, and the reload follows. A single match of the held list is not filled before the
// reload has said it is still the only one.
TEST_F(PanelCore, AnOpeningFillsASingleMatchOnlyOnceTheReloadAgreesItIsTheOnlyOne) {
    awaitTask(native::startNativeSocket());
    awaitTask(native::pushLockState(true));  // as the main window does on unlock
    seed("GitHub", "gh-secret-1");
    const auto take = []() -> QJsonValue {
        return throughNativeHost({{"id", "f1"},
                                  {"type", "browser_take_fill"},
                                  {"origin", "https://github.com/login"}})["data"]
            .toObject()["fill"];
    };
    // The page's one login is filled on opening (which leaves the page's host known).
    show({{"fillOrigin", "https://github.com/login"}});
    waitUntil([&] { return calls("local.tessaro.qa_panel", "close") == 1; });
    ASSERT_EQ(calls("local.tessaro.qa_panel", "close"), 1);
    ASSERT_TRUE(take().isObject());

    // The main window adds a second login of the site while the panel is hidden; the panel's
    // list still holds one.
    VaultItem work;
    work.title = "GitHub work";
    work.password = "gh-work-secret";
    work.urls = {"https://github.com"};
    awaitTask(vault::createItem(mapping::itemToInput(work), std::nullopt));
    QuickAccessDialog* view = show({{"fillOrigin", "https://github.com/login"}});
    ASSERT_NE(view, nullptr);
    waitUntil([&] { return view->suggestedCount() == 2; });
    EXPECT_EQ(view->suggestedCount(), 2);
    QTest::qWait(200);  // lets a fill started from the held list reach the host, if one was
    EXPECT_EQ(calls("local.tessaro.qa_panel", "close"), 1);
    EXPECT_EQ(_panel->view(), view);
    EXPECT_TRUE(_host->callsTo("local.tessaro.secure_clipboard", "setConcealed").isEmpty());
    EXPECT_TRUE(take().isNull());
}

// The whole way a user meets it: Chromium runs the extension, whose native-messaging host the
// browser starts through the manifest the real installer wrote; the user picks one of the
// page's two logins in the panel with Enter; the extension hears that a fill is waiting, and
// only the page's own site can take it.
TEST_F(PanelCore, EnterFillsThePageAndTheExtensionInChromiumTakesItForThatSiteOnly) {
    if (!browser_test::ExtensionBrowser::available())
        GTEST_SKIP() << "Chromium is not installed (scripts/setup installs it)";
    awaitTask(native::startNativeSocket());
    awaitTask(native::pushLockState(true));  // as the main window does on unlock
    // The application's check that its peer is the installed host asks for a root-owned
    // program; the one of this build is the test's own. The host's own check of its parent (the
    // browser) stays on: the browser's environment does not carry this.
    testkit::ScopedEnv bridgeCheck("TESSARO_VERIFY_CALLER", "0");
    const QString personal = seed("GitHub", "gh-secret-1");
    VaultItem work;
    work.title = "GitHub work";
    work.username = "bob@work.example";
    work.password = "gh-work-secret";
    work.urls = {"https://github.com"};
    const QString workId = awaitTask(vault::createItem(mapping::itemToInput(work), {})).id;
    seed("Jira", "jira-secret-2");

    testkit::TempDir tmp{testkit::short_path};
    browser_test::ExtensionBrowser browser(tmp / "browser",
                                           qEnvironmentVariable("TESSARO_DATA_DIR").toStdString());
    ASSERT_EQ(browser.installNativeHost(), 0) << browser.installLog();
    ASSERT_TRUE(browser.start());
    // The extension says hello over its long-lived connection, as it does when it starts.
    const json hello = browser.run(
        {{"action", "port"},
         {"message", {{"id", "h1"}, {"type", "browser_hello"}, {"browser", "chromium"}}}});
    ASSERT_EQ(hello["reply"]["ok"], true) << hello.dump();
    EXPECT_EQ(hello["reply"]["data"]["unlocked"], true);

    QuickAccessDialog* view = show({{"fillOrigin", "https://github.com/login"}});
    ASSERT_NE(view, nullptr);
    waitUntil([&] { return view->suggestedCount() == 2; });
    ASSERT_EQ(view->suggestedCount(), 2);  // two logins of the page: nothing filled yet
    const VaultItem picked = view->results().first();
    QTest::keyClick(field(view, "qa.search"), Qt::Key_Return);
    waitUntil([&] { return calls("local.tessaro.qa_panel", "close") == 1; });
    EXPECT_TRUE(_host->callsTo("local.tessaro.secure_clipboard", "setConcealed").isEmpty());

    const json ready = browser.run({{"action", "event"}});
    EXPECT_EQ(ready["reply"]["type"], "fill_ready") << ready.dump();
    EXPECT_EQ(ready["reply"]["origin"], "https://github.com");
    EXPECT_FALSE(ready["reply"].contains("password"));

    const auto take = [&](const std::string& origin) {
        return browser.run(
            {{"action", "send"},
             {"message", {{"id", "t1"}, {"type", "browser_take_fill"}, {"origin", origin}}}});
    };
    const json nothing = {{"reply", {{"id", "t1"}, {"ok", true}, {"data", {{"fill", nullptr}}}}}};
    for (const char* other : {"https://jira.com/", "https://github.com.evil.example/login",
                              "https://notgithub.com/", "http://github.com/login"})
        EXPECT_EQ(take(other), nothing) << other;
    const json fill = take("https://github.com/login")["reply"]["data"]["fill"];
    EXPECT_EQ(fill["item_id"], picked.id.toStdString()) << fill.dump();
    EXPECT_EQ(fill["origin"], "https://github.com");
    EXPECT_EQ(fill["field"], "all");
    // The list rows carry no secrets: the fill holds the picked login's own.
    const std::map<QString, std::pair<std::string, std::string>> logins = {
        {personal, {"github@example.com", "gh-secret-1"}},
        {workId, {"bob@work.example", "gh-work-secret"}}};
    ASSERT_TRUE(logins.contains(picked.id));
    EXPECT_EQ(fill["username"], logins.at(picked.id).first);
    EXPECT_EQ(fill["password"], logins.at(picked.id).second);
    EXPECT_EQ(take("https://github.com/login"), nothing);  // handed out once
    browser.finish();
}

}  // namespace
