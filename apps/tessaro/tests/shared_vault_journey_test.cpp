// A shared vault between two people, each with the real tessaro-desktop on a data folder of
// their own and an X server of their own, both syncing to one folder, driven from the windows
// alone with real clicks and typing: Bob turns sharing on and reads out his fingerprint; Ann
// turns it on, creates "Family" and adds Bob once the fingerprint her window shows is his; an
// item Ann makes there reaches Bob's window, Bob's change of it reaches Ann's; Bob's new identity
// key makes Ann's window warn; and after Ann revokes Bob with a new key, what she writes does
// not reach him.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QThread>

#include <map>

#include "apps/tessaro/tests/real_desktop.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_core/account/account.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/items/items.h"
#include "vault_core/sync/sync_service.h"

namespace {

using tessaro::e2e::RealDesktop;
using tessaro::e2e::shown;
using tessaro::e2e::waitUntil;

constexpr const char* kAnnPassword = "Ann-Master-Pass-1";
constexpr const char* kBobPassword = "Bob-Master-Pass-2";
const QString kAnn = QStringLiteral("ann@example.com");
const QString kBob = QStringLiteral("bob@example.com");

void typeIntoShown(RealDesktop& d, const QString& name, const QString& text) {
    ASSERT_TRUE(waitUntil([&] { return shown(d, name); })) << name.toStdString();
    ASSERT_TRUE(d.click(name));
    ASSERT_TRUE(d.type(text));
}

void press(RealDesktop& d, const QString& name) {
    ASSERT_TRUE(waitUntil([&] { return shown(d, name); }, std::chrono::seconds(20)))
        << name.toStdString();
    ASSERT_TRUE(d.click(name));
}

// The sub-pages' back buttons, each once its page is in place, until the vault shows.
void backToTheVault(RealDesktop& d) {
    ASSERT_TRUE(waitUntil(
        [&] {
            if (d.probe(QStringLiteral("location")) == QLatin1String("VaultHomePage"))
                return true;
            if (shown(d, QStringLiteral("subPageBack")))
                d.click(QStringLiteral("subPageBack"));
            QThread::msleep(700);
            return false;
        },
        std::chrono::seconds(30)))
        << "the vault did not show again";
}

// The account of the folder, made before the program starts, with its vault syncing to `sync`
// (the sync settings are a page of their own, not this journey's).
void prepareAccount(const QString& dataDir, const char* password, const QString& sync) {
    core::AccountOptions o;
    o.dataDir = dataDir.toStdString();
    o.kdf = core::crypto::minimumParams();
    core::Account account(o);
    account.createVault(password);
    core::items::Items items(account);
    core::sync::SyncService service(account, items);
    service.configureFolder(core::sync::kLocalFolder, sync.toStdString(), std::nullopt,
                            std::nullopt);
}

void start(RealDesktop& d, const char* password) {
    ASSERT_TRUE(d.start());
    ASSERT_TRUE(d.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    typeIntoShown(d, QStringLiteral("unlockPasswordEditor"), password);
    ASSERT_TRUE(d.key(QStringLiteral("Return")));
    ASSERT_TRUE(d.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 30000));
}

// The shared vaults page, as the settings page's row opens it: opened afresh from the vault, so
// that the list is read again.
void openSharedVaults(RealDesktop& d) {
    ASSERT_EQ(d.probe(QStringLiteral("go /")), "ok");
    ASSERT_TRUE(d.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    ASSERT_EQ(d.probe(QStringLiteral("go /settings/shared-vaults")), "ok");
    ASSERT_TRUE(d.waitFor(QStringLiteral("location"), QStringLiteral("SharedVaultListPage")));
}

// "Turn on & create": the identity, its fingerprint (answered), then the create dialog.
QString turnSharingOn(RealDesktop& d, const QString& userId, const char* password) {
    openSharedVaults(d);
    press(d, QStringLiteral("sharedTurnOn"));
    typeIntoShown(d, QStringLiteral("enableUserId"), userId);
    typeIntoShown(d, QStringLiteral("enablePassword"), password);
    press(d, QStringLiteral("sharedDialogPrimary"));
    EXPECT_TRUE(waitUntil([&] { return shown(d, QStringLiteral("publishedCard")); },
                          std::chrono::seconds(20)))
        << "the identity was not published";
    QString fingerprint = d.probe(QStringLiteral("text fingerprintText"));
    press(d, QStringLiteral("sharedDialogPrimary"));  // Done
    return fingerprint;
}

// Switches the window's vault to the one named `name` through the vault switcher.
void switchVault(RealDesktop& d, const QString& name) {
    ASSERT_TRUE(waitUntil(
        [&] {
            if (!shown(d, QStringLiteral("menu:") + name)) {
                d.key(QStringLiteral("Escape"));
                d.click(QStringLiteral("vaultSwitcher"));
                QThread::msleep(500);
            }
            return shown(d, QStringLiteral("menu:") + name);
        },
        std::chrono::seconds(60)))
        << "no vault " << name.toStdString() << " in the switcher";
    ASSERT_TRUE(d.click(QStringLiteral("menu:") + name));
    ASSERT_TRUE(d.waitFor(QStringLiteral("text vaultSwitcherName"), name));
}

// The selected item's password replaced in its editor.
void changePasswordTo(RealDesktop& d, const QString& password) {
    press(d, QStringLiteral("detailEdit"));
    ASSERT_TRUE(waitUntil([&] { return shown(d, QStringLiteral("itemEditPassword")); }));
    ASSERT_TRUE(d.click(QStringLiteral("itemEditPassword")));
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(d.type(password));
    ASSERT_TRUE(d.click(QStringLiteral("itemEditSave")));
    ASSERT_TRUE(waitUntil([&] { return !shown(d, QStringLiteral("itemEditSave")); }));
}

// The password the window's core holds for `title`, read by the terminal once the window
// allows it (a grant lasts 10 minutes, so only the first read asks).
std::string passwordIn(RealDesktop& d, const std::string& title) {
    auto reading = d.tessaroAsync({"read", "op://" + title + "/password"});
    for (int i = 0; i < 20; ++i) {
        if (d.probe(QStringLiteral("dialog")) ==
            QLatin1String("Allow the terminal to read this secret?")) {
            d.click(QStringLiteral("confirmButton"));
            break;
        }
        if (reading.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready)
            break;
    }
    const auto out = reading.get();
    return out.exit_code == 0 ? out.out : "error: " + out.err;
}

// The sealed files of the shared vault's items at the folder, by name.
std::map<QString, QByteArray> sealedItems(const QString& folder, const QString& vaultId) {
    std::map<QString, QByteArray> out;
    const QDir items(folder + "/shared/" + vaultId + "/data/items");
    for (const QString& name : items.entryList(QDir::Files)) {
        QFile f(items.filePath(name));
        if (f.open(QIODevice::ReadOnly))
            out[name] = f.readAll();
    }
    return out;
}

// Bob's own vault finds Ann's at the folder ("Needs merge"), which is no matter for sharing.
// Nobody starts a sync until the revocation: what one of them writes reaches the other's open
// window through the programs' own syncs (after a change, and when the folder changes).
TEST(SharedVaultJourney, TwoPeopleShareAVaultThroughOneFolderFromTheirWindows) {
    if (qEnvironmentVariableIsEmpty("TESSARO_E2E_SHOTS"))
        qputenv(
            "TESSARO_E2E_SHOTS",
            (qEnvironmentVariable("TESSARO_BIN_DIR") + "/../shared_vault_journey_shots").toUtf8());
    testkit::TempDir syncRoot;
    const QString folder = QString::fromStdString((syncRoot.path() / "Sync").string());
    QDir().mkpath(folder);
    RealDesktop ann;
    RealDesktop bob;
    for (RealDesktop* d : {&ann, &bob}) {
        d->session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
        d->session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    }
    prepareAccount(ann.session().environment().value("TESSARO_DATA_DIR"), kAnnPassword, folder);
    prepareAccount(bob.session().environment().value("TESSARO_DATA_DIR"), kBobPassword, folder);
    start(ann, kAnnPassword);
    start(bob, kBobPassword);

    // Bob turns sharing on; he reads his fingerprint to Ann over the phone.
    const QString bobsFingerprint = turnSharingOn(bob, kBob, kBobPassword);
    ASSERT_FALSE(bobsFingerprint.isEmpty());
    bob.shot(QStringLiteral("bob-01-identity"));
    press(bob, QStringLiteral("sharedDialogCancel"));  // no vault of his own

    // Ann turns it on and creates "Family".
    turnSharingOn(ann, kAnn, kAnnPassword);
    typeIntoShown(ann, QStringLiteral("createUserId"), kAnn);
    typeIntoShown(ann, QStringLiteral("createVaultName"), QStringLiteral("Family"));
    typeIntoShown(ann, QStringLiteral("createPassword"), kAnnPassword);
    press(ann, QStringLiteral("sharedDialogPrimary"));
    ASSERT_TRUE(waitUntil([&] { return shown(ann, QStringLiteral("sharedNewVault")); },
                          std::chrono::seconds(20)));
    ann.shot(QStringLiteral("ann-01-list"));
    const QStringList shared =
        QDir(folder + "/shared").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(shared.size(), 1);
    const QString& vaultId = shared.first();

    // Ann adds Bob, after the fingerprint her window shows is the one Bob read out.
    press(ann, QStringLiteral("sharedVault.") + vaultId);
    ASSERT_TRUE(ann.waitFor(QStringLiteral("location"), QStringLiteral("SharedVaultMembersPage")));
    press(ann, QStringLiteral("sharedAddMember"));
    typeIntoShown(ann, QStringLiteral("addMemberTheirId"), kBob);
    press(ann, QStringLiteral("addMemberPrimary"));
    ASSERT_TRUE(waitUntil([&] { return shown(ann, QStringLiteral("addMemberYourId")); }));
    EXPECT_EQ(ann.probe(QStringLiteral("text fingerprintText")), bobsFingerprint);
    EXPECT_FALSE(shown(ann, QStringLiteral("tofuWarning")));
    typeIntoShown(ann, QStringLiteral("addMemberYourId"), kAnn);
    typeIntoShown(ann, QStringLiteral("addMemberPassword"), kAnnPassword);
    press(ann, QStringLiteral("addMemberVerifiedText"));
    ann.shot(QStringLiteral("ann-02-add-member"));
    press(ann, QStringLiteral("addMemberPrimary"));
    EXPECT_TRUE(ann.waitFor(QStringLiteral("text toast"), QStringLiteral("Member added")));
    ASSERT_TRUE(waitUntil([&] { return shown(ann, QStringLiteral("member.") + kBob); }));
    ann.shot(QStringLiteral("ann-03-members"));

    // The vault is one of Bob's now: his window opens it, still empty.
    openSharedVaults(bob);
    const bool reached =
        waitUntil([&] { return shown(bob, QStringLiteral("sharedVault.") + vaultId); },
                  std::chrono::seconds(30));
    bob.shot(QStringLiteral("bob-02-list"));
    ASSERT_TRUE(reached);
    ASSERT_TRUE(bob.click(QStringLiteral("subPageBack")));
    ASSERT_TRUE(bob.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    switchVault(bob, QStringLiteral("Family"));

    // Ann makes an item in it. It comes into Bob's window as it stands, nobody touching it:
    // her program syncs after the change, his when the folder changes.
    backToTheVault(ann);
    switchVault(ann, QStringLiteral("Family"));
    press(ann, QStringLiteral("newItemButton"));
    press(ann, QStringLiteral("newItem:login"));
    typeIntoShown(ann, QStringLiteral("itemEditTitle"), QStringLiteral("Netflix"));
    typeIntoShown(ann, QStringLiteral("itemEditUsername"), QStringLiteral("family@example.com"));
    typeIntoShown(ann, QStringLiteral("itemEditPassword"), QStringLiteral("from-ann-1"));
    ASSERT_TRUE(ann.click(QStringLiteral("itemEditSave")));
    ASSERT_TRUE(waitUntil([&] { return !shown(ann, QStringLiteral("itemEditSave")); }));
    ASSERT_TRUE(bob.waitFor(QStringLiteral("text detailTitle"), QStringLiteral("Netflix"), 90000))
        << "Ann's item did not reach Bob's window";
    EXPECT_TRUE(bob.probe(QStringLiteral("texts secureFieldValue"))
                    .split('|')
                    .contains(QStringLiteral("family@example.com")));
    bob.shot(QStringLiteral("bob-03-item"));
    EXPECT_EQ(passwordIn(bob, "Netflix"), "from-ann-1\n");
    changePasswordTo(bob, QStringLiteral("from-bob-2"));
    EXPECT_TRUE(waitUntil([&] { return passwordIn(ann, "Netflix") == "from-bob-2\n"; },
                          std::chrono::seconds(90)))
        << "Bob's change did not reach Ann";

    // Bob replaces his identity keys; Ann's window warns about the changed key. Once Bob has
    // read her his new fingerprint, she accepts it and adds him again with it.
    openSharedVaults(bob);
    press(bob, QStringLiteral("sharedRotate"));
    press(bob, QStringLiteral("rotateAcknowledgeText"));
    typeIntoShown(bob, QStringLiteral("rotatePassword"), kBobPassword);
    press(bob, QStringLiteral("sharedDialogPrimary"));
    ASSERT_TRUE(waitUntil([&] { return shown(bob, QStringLiteral("oldKeyVoidCard")); },
                          std::chrono::seconds(20)));
    const QString bobsNewFingerprint = bob.probe(QStringLiteral("text fingerprintText"));
    EXPECT_NE(bobsNewFingerprint, bobsFingerprint);
    press(bob, QStringLiteral("sharedDialogPrimary"));  // Done
    backToTheVault(bob);
    ASSERT_EQ(ann.probe(QStringLiteral("go /settings/shared-vaults/") + vaultId), "ok");
    press(ann, QStringLiteral("sharedAddMember"));
    typeIntoShown(ann, QStringLiteral("addMemberTheirId"), kBob);
    press(ann, QStringLiteral("addMemberPrimary"));
    EXPECT_TRUE(waitUntil([&] { return shown(ann, QStringLiteral("tofuWarning")); },
                          std::chrono::seconds(20)))
        << "no warning about Bob's changed key";
    EXPECT_EQ(ann.probe(QStringLiteral("text fingerprintText")), bobsNewFingerprint);
    ann.shot(QStringLiteral("ann-04-changed-key"));
    press(ann, QStringLiteral("tofuAccept"));
    EXPECT_TRUE(waitUntil([&] { return !shown(ann, QStringLiteral("tofuWarning")); }))
        << "the warning stayed after the new key was accepted";
    EXPECT_EQ(ann.probe(QStringLiteral("text fingerprintText")), bobsNewFingerprint);
    typeIntoShown(ann, QStringLiteral("addMemberYourId"), kAnn);
    typeIntoShown(ann, QStringLiteral("addMemberPassword"), kAnnPassword);
    press(ann, QStringLiteral("addMemberVerifiedText"));
    press(ann, QStringLiteral("addMemberPrimary"));
    EXPECT_TRUE(ann.waitFor(QStringLiteral("text toast"), QStringLiteral("Member added")));
    backToTheVault(ann);
    ASSERT_TRUE(ann.waitFor(QStringLiteral("text detailTitle"), QStringLiteral("Netflix")));
    changePasswordTo(ann, QStringLiteral("after-new-key-3"));
    EXPECT_TRUE(waitUntil([&] { return passwordIn(bob, "Netflix") == "after-new-key-3\n"; },
                          std::chrono::seconds(90)))
        << "Ann's change did not reach Bob under his new key";

    // Ann revokes Bob completely; what she writes afterwards does not reach him, though his
    // program reads the folder after it.
    ASSERT_EQ(ann.probe(QStringLiteral("go /settings/shared-vaults/") + vaultId), "ok");
    ASSERT_TRUE(waitUntil([&] { return shown(ann, QStringLiteral("member.") + kBob); }));
    press(ann, QStringLiteral("memberMore"));
    press(ann, QStringLiteral("menu:Revoke completely (rotate the key and re-encrypt — access ends "
                              "at once)"));
    ASSERT_TRUE(
        ann.waitFor(QStringLiteral("dialog"), QStringLiteral("Revoke ") + kBob + " completely"));
    press(ann, QStringLiteral("revokeConfirm"));
    typeIntoShown(ann, QStringLiteral("revokeUserId"), kAnn);
    typeIntoShown(ann, QStringLiteral("revokePassword"), kAnnPassword);
    press(ann, QStringLiteral("revokeSubmit"));
    EXPECT_TRUE(ann.waitFor(QStringLiteral("text toast"),
                            QStringLiteral("Revoked ") + kBob + " completely — key rotated",
                            30000));
    ASSERT_TRUE(waitUntil([&] { return !shown(ann, QStringLiteral("member.") + kBob); }));
    ann.shot(QStringLiteral("ann-05-revoked"));
    backToTheVault(ann);
    ASSERT_TRUE(ann.waitFor(QStringLiteral("text detailTitle"), QStringLiteral("Netflix")));
    const auto beforeChange = sealedItems(folder, vaultId);
    ASSERT_FALSE(beforeChange.empty());
    changePasswordTo(ann, QStringLiteral("after-revoke-4"));
    EXPECT_TRUE(waitUntil([&] { return passwordIn(ann, "Netflix") == "after-revoke-4\n"; }));
    // Her change is at the folder; then Bob's window, reading it, finds he is out of the vault,
    // and his copy stays what he had before.
    EXPECT_TRUE(waitUntil([&] { return sealedItems(folder, vaultId) != beforeChange; },
                          std::chrono::seconds(60)))
        << "Ann's change did not reach the folder";
    openSharedVaults(bob);
    EXPECT_TRUE(waitUntil([&] { return shown(bob, QStringLiteral("sharedTurnOn")); },
                          std::chrono::seconds(30)))
        << "Bob's window still lists the vault he was removed from";
    EXPECT_FALSE(shown(bob, QStringLiteral("sharedVault.") + vaultId));
    bob.shot(QStringLiteral("bob-04-after-revoke"));
    EXPECT_EQ(passwordIn(bob, "Netflix"), "after-new-key-3\n");
    EXPECT_TRUE(ann.stop());
    EXPECT_TRUE(bob.stop());
}

}  // namespace
