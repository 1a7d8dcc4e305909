// The detail panel of every item kind against the real core: its rows, copies through the
// concealed clipboard, plain text from data, only web addresses opening, live codes, and the
// More menu's actions reaching the core.
#include <QApplication>
#include <QClipboard>
#include <QPlainTextEdit>
#include <QTextBrowser>

#include "design_system/controls/secure_field.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_menu.h"
#include "design_system/controls/velto_overlay.h"
#include "vault_ui/editor/attachments_section.h"
#include "vault_ui/items/item_detail_panel.h"
#include "vault_ui/items/item_fields_view.h"
#include "vault_ui/items/share_item_dialog.h"
#include "vault_ui/items/tests/seeded_vault.h"
#include "vault_ui/utils/save_file.h"

using namespace tessaro;
using namespace tessaro::ui;
using namespace tessaro::ui::testing;

namespace {

// Adds panel creation to the seeded vault. The tests reach the core, the fake clipboard, the fake
// biometrics and the other members through the base fixture.
class ItemDetailCore : public SeededVaultTest {
protected:
    // Looks the item up by title, fills the window with its panel and lets pending events run
    // before returning. The window is the panel's parent and destroys it at the end, unless a test
    // deletes it earlier.
    ItemDetailPanel* open(UiWindow& w, const QString& title) {
        auto* panel = new ItemDetailPanel(
            *ref, detail(title), false, [this] { ++edits; }, {}, w.get());
        panel->resize(w.get()->size());
        panel->show();
        settle();
        return panel;
    }
    int edits = 0;
};

}  // namespace

TEST_F(ItemDetailCore, EveryKindShowsItsRows) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 900});
    struct Case {
        QString title;
        QStringList rows;
    };
    // Rows are compared in order, so a moved row fails as well as a missing one. An empty list
    // means that the item shows no field rows at all.
    const Case cases[] = {
        {"GitHub", {"Username", "Password", "One-Time Password", "Website"}},
        {"Router admin", {"Password"}},
        {kEvilTitle, {}},
        {"Visa", {"Cardholder", "Card number", "Expires", "CVV"}},
        {"Me", {"Last name", "First name"}},
        {"Home Wi-Fi", {"Wi-Fi password", "SSID"}},
        {"Stripe", {"Service", "Token", "Expires on"}},
        {"Prod DB", {"Login password", "Host", "Port", "Database name"}},
        {"Bastion", {"Username", "Login password", "Host", "Port"}},
        {"Deploy key", {"Private key"}},
        {"IDE", {"Product", "License key"}},
        {"Checking", {"Bank name", "Account number"}},
        {"Passport", {"Passport number", "Date of issue"}},
        {"Licence", {"Full name", "License number"}},
        {"Mail", {"Email address", "Email password", "IMAP host"}},
        {"Club", {"Organization", "Member ID"}},
        {"Miles", {"Program", "Points"}},
        {"Locker", {"legacy_key", "Combination"}},
        {"Web app", {}},
    };
    for (const auto& c : cases) {
        auto* panel = open(w, c.title);
        QStringList rows = panel->fieldsView()->rowLabels();
        // The core adds derived extras of its own (an SSH key's public key and fingerprint).
        if (c.title == "Deploy key")
            rows = rows.mid(0, 1);
        // The custom fields follow in the order the core keeps; the blank one is left out.
        if (c.title == "GitHub") {
            // The first four rows are the fixed ones and the rest are custom. Sorting the rest
            // makes the check independent of their order, while a blank field that slipped in
            // would still add a fourth name and fail.
            QStringList custom = rows.mid(4);
            custom.sort();
            EXPECT_EQ(custom, QStringList({"Admin page", "Backup code", "Recovery email"}));
            rows = rows.mid(0, 4);
        }
        // The title is printed on failure, and EXPECT lets the loop go on, so one run reports
        // every kind that differs.
        EXPECT_EQ(rows, c.rows) << c.title.toStdString();
        // Each panel goes before the next opens; otherwise all nineteen would pile up in the one
        // window.
        delete panel;
    }
}

// A passkey's details stay behind the locked card while a fingerprint guards the vault: a
// refused check keeps the card and says so, a passed one shows the relying party and the
// credential. Without a fingerprint for the vault they show at once.
TEST_F(ItemDetailCore, PasskeyDetailsShowOnlyAfterTheCheck) {
    VaultItem passkey;
    // The panel gets its PasskeyFields from a custom item with the "passkey" tag and passkey_
    // entries in extra. The labels expected below follow the order of those entries.
    passkey.kind = ItemKind::customItem;
    passkey.title = "Example passkey";
    passkey.tags = {"passkey"};
    passkey.extra = {{"passkey_rp_id", "example.com"},
                     {"passkey_algorithm", "-7"},
                     {"passkey_credential_id", "cred-0123456789abcdef"},
                     {"passkey_user_handle", "user-42"}};
    wait(service()->createAndWait(passkey));
    const QStringList rows = {"Relying party (RP)", "Algorithm", "Credential ID", "User handle"};
    biometrics->capabilityValue.hardwareAvailable = true;
    biometrics->capabilityValue.enabledForVault = true;
    // The fake is changed behind the provider's back, so the provider is invalidated to make it
    // ask again. This comes before the panel opens, which then meets a vault guarded by a
    // fingerprint.
    ref->invalidate(biometricCapabilityProvider);
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 900});
    auto* panel = open(w, "Example passkey");
    auto* fields = panel->findChild<PasskeyFields*>();
    ASSERT_NE(fields, nullptr);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return fields->locked(); }));
    EXPECT_TRUE(fields->rowLabels().isEmpty());
    // Clicks the unlock button and waits until the check is over, whatever its answer. An ASSERT
    // in here leaves only the lambda, not the test, so the expectations after each call still run.
    const auto tapUnlock = [&] {
        auto* button = panel->findChild<VeltoButton*>("passkeyUnlockButton");
        ASSERT_NE(button, nullptr);
        click(button);
        ASSERT_TRUE(fakes::runEventsUntil([&] { return !fields->busy(); }));
        settle();
    };
    // The refusal comes first, while the card is locked; the same card must then accept a second
    // try.
    biometrics->verifyAnswer = false;
    tapUnlock();
    EXPECT_TRUE(fields->locked());
    ToastBody* toast = ToastHost::of(w.get())->current();
    ASSERT_NE(toast, nullptr);
    EXPECT_EQ(toast->message(), "Authentication cancelled — action not performed");
    biometrics->verifyAnswer = true;
    tapUnlock();
    EXPECT_FALSE(fields->locked());
    EXPECT_EQ(fields->rowLabels(), rows);
    // One reason per tap: the refused check is recorded as well as the passed one.
    EXPECT_EQ(biometrics->verifyReasons,
              QStringList({"View passkey details", "View passkey details"}));
    delete panel;

    // The second half needs a new panel and a new capability reading, now without a fingerprint
    // for this vault.
    biometrics->capabilityValue.enabledForVault = false;
    ref->invalidate(biometricCapabilityProvider);
    panel = open(w, "Example passkey");
    fields = panel->findChild<PasskeyFields*>();
    ASSERT_TRUE(fakes::runEventsUntil(
        [&] { return ref->read(biometricCapabilityProvider).hasData() && !fields->locked(); }));
    EXPECT_EQ(fields->rowLabels(), rows);
    // Still two, so opening the second panel asked for no check.
    EXPECT_EQ(biometrics->verifyReasons.size(), 2);
}

// The detail lists the item's attachments, and one opens in the preview from there.
TEST_F(ItemDetailCore, AnAttachmentOpensFromTheDetail) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 900});
    auto* panel = open(w, "GitHub");
    auto* section = panel->findChild<AttachmentsSection*>();
    ASSERT_NE(section, nullptr);
    // The number in the name is the attachment's position, so this is the first one in the
    // section.
    auto* preview = section->findChild<VeltoIconButton*>("attachmentPreview_0");
    ASSERT_NE(preview, nullptr);
    click(preview);
    ASSERT_TRUE(fakes::runEventsUntil(
        [&] { return w.get()->findChild<QPlainTextEdit*>("attachmentPreviewText") != nullptr; }));
    EXPECT_EQ(w.get()->findChild<QPlainTextEdit*>("attachmentPreviewText")->toPlainText(), "hello");
}

TEST_F(ItemDetailCore, MaskedValuesAndTheExpiryAsShown) {
    UiWindow w(AppLocale::zh, VeltoTheme::dark(), {900, 900});
    auto* panel = open(w, "Visa");
    EXPECT_EQ(panel->fieldsView()->rowLabels(), QStringList({"持卡人", "卡号", "有效期", "CVV"}));
    // Rows are found by the label on screen, so under this locale the lookups use the Chinese
    // texts.
    auto* number = panel->fieldsView()->rowByLabel("卡号");
    ASSERT_NE(number, nullptr);
    // Checks the mask each row asks for, not the painted dots: the card number may leave its last
    // four digits readable, the CVV nothing.
    EXPECT_EQ(number->args().mask, SecureFieldMask::lastFour);
    EXPECT_EQ(panel->fieldsView()->rowByLabel("有效期")->args().value, "03/27");
    EXPECT_EQ(panel->fieldsView()->rowByLabel("CVV")->args().mask, SecureFieldMask::full);
}

TEST_F(ItemDetailCore, CopyGoesThroughTheConcealedClipboardAndRecordsAUse) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 900});
    auto* panel = open(w, "GitHub");
    auto* password = panel->fieldsView()->rowByLabel("Password");
    ASSERT_NE(password, nullptr);
    // copy() only starts the work, so the test waits for the fake clipboard to receive a write
    // before reading the last one.
    password->copy();
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !clipboard->writes.empty(); }));
    EXPECT_EQ(clipboard->writes.back().text, kLoginPassword);
    EXPECT_TRUE(clipboard->writes.back().concealed);
    // The use is recorded separately from the write and may arrive after it, so it has a wait of
    // its own.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return usage->entry(idOf("GitHub")).has_value(); }));
}

TEST_F(ItemDetailCore, ALiveCodeFromTheCoreGroupedForReading) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 900});
    auto* panel = open(w, "GitHub");
    auto* totp = panel->findChild<TotpField*>("totp");
    ASSERT_NE(totp, nullptr);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return totp->result().has_value(); }));
    const QString shown = totp->field()->args().value;
    // Six digits with a space in the middle make seven characters, as in "123 456", where the
    // space is at index 3.
    EXPECT_EQ(shown.size(), 7);
    EXPECT_EQ(shown.at(3), QLatin1Char(' '));
    totp->field()->copy();
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !clipboard->writes.empty(); }));
    EXPECT_EQ(clipboard->writes.back().text, totp->result()->code);  // without the space
    // New codes keep the one countdown pill: a pill per refresh piled up, and the tick kept
    // repainting the first, hidden one.
    for (const char* secret : {"GEZDGNBVGY3TQOJQ", "JBFHX9CSUMMI2IFV"}) {
        totp->setSecret(QString::fromLatin1(secret));
        ASSERT_TRUE(fakes::runEventsUntil([&] { return totp->result().has_value(); }));
    }
    const auto pills = totp->findChildren<QWidget*>("totpTimer");
    ASSERT_EQ(pills.size(), 1);
    // isVisibleTo() asks whether the pill would show whenever the field does, so the answer does
    // not depend on the window being on screen.
    EXPECT_TRUE(pills.front()->isVisibleTo(totp));
    // A bad secret shows the failure and offers no copy.
    totp->setSecret("not base32 !!");
    ASSERT_TRUE(fakes::runEventsUntil([&] { return totp->failed(); }));
    EXPECT_FALSE(totp->field()->args().copyable);
}

TEST_F(ItemDetailCore, TheTwoFactorBadgeAppearsOnceTheCodeIsChecked) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 900});
    auto* panel = open(w, "GitHub");
    // Searches anew on every call because the badge does not exist until the code has been
    // checked. It is told from the other badges by its accessible name.
    const auto badge = [&]() -> QWidget* {
        for (auto* b : panel->findChildren<VeltoBadge*>()) {
            if (b->accessibleName() == "2FA enabled")
                return b;
        }
        return nullptr;
    };
    ASSERT_TRUE(fakes::runEventsUntil([&] { return badge() != nullptr; }));
    // Lets the layout place the new badge; its geometry is tested below and would not be final
    // yet.
    settle();
    QWidget* b = badge();
    EXPECT_TRUE(b->isVisible());
    // Placed in the badge line, beside the others and not over them.
    EXPECT_FALSE(b->geometry().isEmpty());
    // A widget's geometry is given in its parent's coordinates, the same ones rect() uses, so the
    // two can be compared directly.
    EXPECT_TRUE(b->parentWidget()->rect().contains(b->geometry()));
    for (auto* other :
         b->parentWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other != b && other->isVisible()) {
            EXPECT_FALSE(other->geometry().intersects(b->geometry()));
        }
    }
    delete panel;
}

TEST_F(ItemDetailCore, TextFromDataIsShownAsTyped) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 900});
    auto* panel = open(w, kEvilTitle);
    // The label must return the title exactly as stored, markup characters included.
    EXPECT_EQ(panel->findChild<VeltoLabel*>("detailTitle")->text(), kEvilTitle);
    // Notes are Markdown with raw HTML off: the tag stays text, the Markdown is rendered.
    auto* notes = panel->findChild<QTextBrowser*>("detailNotes");
    ASSERT_NE(notes, nullptr);
    // Both sides of the rule in one text: the heading and bold marks are gone because they were
    // rendered, while the img tag stands there letter by letter.
    EXPECT_EQ(notes->toPlainText(), "Heading\n<img src=x onerror=alert(1)> bold");
    delete panel;
    panel = open(w, "GitHub");
    notes = panel->findChild<QTextBrowser*>("detailNotes");
    ASSERT_NE(notes, nullptr);
    EXPECT_TRUE(notes->toPlainText().contains("<script>"));
}

TEST_F(ItemDetailCore, OnlyWebAddressesOpen) {
    struct Case {
        QString text;
        std::optional<QString> opened;
    };
    const Case cases[] = {{"github.com", "https://github.com"},
                          {"http://192.168.1.1", "http://192.168.1.1"},
                          {"  https://a.example/x?y=1 ", "https://a.example/x?y=1"},
                          {"javascript:alert(1)", std::nullopt},
                          {"file:///etc/passwd", std::nullopt},
                          {"smb://host/share", std::nullopt},
                          {"   ", std::nullopt}};
    UiWindow w;
    for (const auto& c : cases) {
        // The list of opened addresses is shared by all cases, so it is emptied first; a leftover
        // would hide a case that opened nothing.
        opened.clear();
        wait(openItemUrl(w.get(), *ref, c.text));
        if (c.opened) {
            // ASSERT, because first() on an empty list in the next check would be undefined.
            ASSERT_EQ(opened.size(), 1) << c.text.toStdString();
            EXPECT_EQ(opened.first().toString(), *c.opened);
        } else {
            EXPECT_TRUE(opened.isEmpty()) << c.text.toStdString();
        }
    }
}

TEST_F(ItemDetailCore, MoreMenuEntriesFollowTheItem) {
    VaultItem item;
    item.version = 1;
    EXPECT_EQ(itemMoreMenuValues(item, 1, false),
              QStringList({"duplicate", "share", "ai_toggle", "archive", "trash"}));
    // Three inputs change together, the version, the second argument and the ignore flag, and
    // three entries join the menu: history, move and watchtower_ignore.
    item.version = 2;
    item.watchtowerIgnored = true;
    EXPECT_EQ(itemMoreMenuValues(item, 2, false),
              QStringList({"history", "duplicate", "share", "ai_toggle", "move",
                           "watchtower_ignore", "archive", "trash"}));
    // In the trash, sharing, moving, archiving and the two toggles go away, and restore and
    // permanent_delete take the place of trash. History stays, as the version is still 2.
    item.deletedAt = QDateTime::currentDateTime();
    EXPECT_EQ(itemMoreMenuValues(item, 2, true),
              QStringList({"history", "duplicate", "restore", "permanent_delete"}));
}

// The More menu draws an icon before every entry, as the other menus do.
TEST_F(ItemDetailCore, MoreMenuEntriesHaveTheirIcons) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 900});
    open(w, "GitHub");
    click(w.find<QWidget>("detailMore"));
    const auto card = [&] { return w.get()->findChild<VeltoMenuCard*>(); };
    // The menu card is made after the click returns, so the test looks for it again until it
    // appears.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return card() != nullptr; }));
    const QList<VeltoMenuEntry> entries = card()->entries();
    ASSERT_FALSE(entries.isEmpty());
    for (const VeltoMenuEntry& e : entries)
        EXPECT_TRUE(e.icon.has_value()) << e.label.toStdString();
    EXPECT_EQ(entries.last().icon, VeltoIcons::trash);  // "Move to Trash"
    // Closes the menu before the second part, which needs no window: it asks the icon function
    // directly.
    VeltoOverlay::dismissAll(w.get());
    // Every entry the menu can hold has one of its own.
    for (const char* v : {"history", "duplicate", "share", "ai_toggle", "move", "watchtower_ignore",
                          "archive", "restore", "permanent_delete"})
        EXPECT_NE(itemMoreMenuIcon(QString::fromLatin1(v)), VeltoIcons::dots) << v;
}

TEST_F(ItemDetailCore, DuplicateKeepsTheSecretsAndTrashCanBeUndone) {
    UiWindow w(AppLocale::zh, VeltoTheme::light(), {900, 900});
    auto* panel = open(w, "GitHub");
    wait(panel->runMoreAction("duplicate"));
    // The copy first appears under a temporary id starting with "draft-". Waiting for another id
    // makes sure that the details read next come from the stored item.
    ASSERT_TRUE(fakes::runEventsUntil([&] {
        return !idOf("GitHub(副本)").isEmpty() && !idOf("GitHub(副本)").startsWith("draft-");
    }));
    const VaultItem copy = detail("GitHub(副本)");
    // The copy needs an id of its own, and it must carry the password and the one-time secret, not
    // just the fields a list would show.
    EXPECT_NE(copy.id, idOf("GitHub"));
    EXPECT_EQ(copy.password, kLoginPassword);
    EXPECT_EQ(copy.totp, QString("JBFHX9CSUMMI2IFV"));

    const QString id = idOf("Visa");
    // Selects the item before trashing it, so that the check below can tell a cleared selection
    // from one that was never set.
    ref->set(selectedItemIdProvider, std::optional<QString>(id));
    auto* card = open(w, "Visa");
    wait(card->runMoreAction("trash"));
    EXPECT_EQ(ref->read(selectedItemIdProvider), std::nullopt);
    // Asks the core for the item, not the list, and repeats until the core itself reports it as
    // trashed.
    ASSERT_TRUE(
        fakes::runEventsUntil([&] { return wait(service()->fetchDetail(id))->isInTrash(); }));
}

TEST_F(ItemDetailCore, PermanentDeleteAsksTwice) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 900});
    const QString id = idOf("Miles");
    // The permanent_delete entry belongs to items in the trash, so the item goes there first,
    // through the service and not through the menu.
    service()->deleteItem(id);
    ASSERT_TRUE(fakes::runEventsUntil([&] { return service()->get(id)->isInTrash(); }));
    auto* panel = new ItemDetailPanel(*ref, *service()->get(id), false, {}, {}, w.get());
    panel->show();
    // Not awaited yet: the action stays pending until both questions are answered, and the test
    // has to answer them while it waits.
    auto task = panel->runMoreAction("permanent_delete");
    settle();
    click(w.find<VeltoButton>("confirmButton"));  // "Delete permanently"
    // Both steps have a button called confirmButton. Running the events here lets the second
    // question replace the first, so the later lookup finds the right one.
    settle();
    auto* input = w.find<VeltoInput>("passwordConfirmInput");
    ASSERT_NE(input, nullptr);
    input->setText(services_test::kMasterPassword);
    click(w.find<VeltoButton>("confirmButton"));
    wait(std::move(task));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !service()->get(id).has_value(); }));
    // The list drops the item at once; the core's delete follows on its own.
    EXPECT_TRUE(
        fakes::runEventsUntil([&] { return !wait(service()->fetchDetail(id)).has_value(); }));
}

namespace {
// Stands in for the system's save dialog: it notes the suggested name and file types and returns
// answer at once. While answer is unset, the reply is the same as a user cancelling.
class RecordingSaveDialog final : public FileSaveDialog {
public:
    QCoro::Task<std::optional<QString>> ask(QString suggestedName,
                                            QList<FileTypeGroup> typeGroups) override {
        asked << suggestedName;
        groups = typeGroups;
        co_return std::optional<QString>(answer);
    }
    QStringList asked;
    QList<FileTypeGroup> groups;
    std::optional<QString> answer;
};
}  // namespace

TEST_F(ItemDetailCore, ShareSealsAnEnvelopeThatTheKeyOpens) {
    UiWindow w(AppLocale::en, VeltoTheme::light(), {900, 900});
    auto* panel = open(w, "GitHub");
    // The action is started and left pending while its dialog is open; the last step of the test
    // closes the dialog and then waits for it.
    auto task = panel->runMoreAction("share");
    settle();
    auto* dialog = w.find<ShareItemDialog>("shareItemDialog");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(w.find<VeltoButton>("shareClose")->label(), "Cancel");
    click(w.find<QWidget>("shareTtl0"));  // 15 minutes
    EXPECT_EQ(dialog->ttl(), ShareTtl::min15);
    click(w.find<VeltoButton>("shareGenerate"));
    // Sealing runs in the core, so the key appears some time after the click. The checks on button
    // labels and visibility only hold once it is there.
    ASSERT_TRUE(fakes::runEventsUntil([&] { return dialog->key().has_value(); }));
    EXPECT_FALSE(dialog->errorText());
    EXPECT_EQ(w.find<VeltoButton>("shareClose")->label(), "Close");
    EXPECT_FALSE(w.find<VeltoButton>("shareGenerate")->isVisible());
    // The key opens the envelope in the core, and the item inside is the shared one.
    const QString opened = wait(
        ref->read(itemShareServiceProvider)->openEnvelope(*dialog->envelope(), *dialog->key()));
    EXPECT_TRUE(opened.contains("GitHub"));
    // The key is copied concealed, like every secret.
    click(w.find<VeltoButton>("shareCopyKey"));
    ASSERT_TRUE(fakes::runEventsUntil([&] { return !clipboard->writes.empty(); }));
    EXPECT_EQ(clipboard->writes.back().text, *dialog->key());
    EXPECT_TRUE(clipboard->writes.back().concealed);
    // Saving writes the envelope alone under the suggested name; cancelling writes nothing.
    QTemporaryDir dir;
    auto save = std::make_shared<RecordingSaveDialog>();
    setFileSaveDialog(save);
    wait(dialog->saveAsFile());
    // The first save runs with no answer set and so is a cancelled one, yet the name has already
    // been suggested. value(0) gives an empty text if nothing was asked, which fails the check
    // instead of crashing.
    EXPECT_TRUE(save->asked.value(0).startsWith("GitHub-"));
    EXPECT_EQ(save->groups, QList<FileTypeGroup>({{"Tessaro Share", {"tqshare"}}}));
    // The second save gets a path in the temporary directory, which is removed with its contents
    // when dir goes out of scope.
    save->answer = dir.filePath("out.tqshare");
    wait(dialog->saveAsFile());
    QFile file(*save->answer);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_EQ(bytes, dialog->envelope()->toUtf8());
    // File and key are meant to travel separately, so the key must not appear anywhere in the
    // saved bytes.
    EXPECT_FALSE(bytes.contains(dialog->key()->toUtf8()));
    // The save dialog is set globally and outlives this test, so the recorder is taken out again
    // here.
    setFileSaveDialog(nullptr);
    click(w.find<VeltoButton>("shareClose"));
    wait(std::move(task));
}
