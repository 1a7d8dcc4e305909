// The shared vault pages and dialogs against the real core: this program's account (the App's,
// through the bridge) and a second account with a core of its own in the same process, both
// reaching one sync folder, as two computers would. Turning sharing on and creating a vault, the
// add member dialog with the fingerprint check (trust on first use, a changed key, accepting
// it), the members page with both ways of taking access away, and the rotation of the identity.

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include "app_core/services/providers.h"
#include "apps/tessaro/services/ffi_core_services.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "testing/real_core/core_fixture.h"
#include "testing/sync/sync_test_support.h"
#include "vault_core/sharing/shared_vaults.h"
#include "vault_core/sharing/sync_location.h"
#include "vault_core/sync/sync_service.h"
#include "vault_ui/shared_vaults/add_member_dialog.h"
#include "vault_ui/shared_vaults/shared_vault_dialogs.h"
#include "vault_ui/shared_vaults/shared_vault_list_page.h"
#include "vault_ui/shared_vaults/shared_vault_members_page.h"
#include "vault_ui/shared_vaults/shared_vault_parts.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/tests/ui_test_support.h"

namespace {

using namespace tessaro;
using namespace tessaro::ui;
using bridge_test::awaitTask;
using services_test::kMasterPassword;

// Ann acts through the pages and the bridge, which take QString, and Bob calls the core directly,
// which takes std::string; hence the two types and the conversions wherever one side names the
// other.
const QString kAnn = QStringLiteral("ann@example.com");
const std::string kBob = "bob@example.com";

// The other person: a core of their own over their own data folder, syncing to the same folder.
struct OtherPerson {
    // The order matters: the sharing object is given the location of the device's sync service, so
    // the folder is configured before it is made.
    explicit OtherPerson(const std::filesystem::path& folder) {
        device.account->createVault("bob's password");
        device.sync->configureFolder(core::sync::kLocalFolder, folder.string(), std::nullopt,
                                     std::nullopt);
        sharing = std::make_unique<core::sharing::SharedVaults>(
            *device.account, core::sharing::syncLocationOf(*device.sync));
    }
    // Kept out of the constructor, since a person who only fetches identities needs none of their
    // own. Enabling makes the identity; publishing puts it where Ann's core can fetch it.
    void turnOn() {
        sharing->enableSharing(kBob, "bob's password", std::string("Bob"));
        sharing->publishSelfIdentity("bob's password");
    }
    // Asked from the core at each call, so after a rotation it gives the new fingerprint. The
    // answer is dereferenced unchecked: call turnOn() first.
    QString fingerprint() {
        return QString::fromStdString(sharing->getSelfIdentity()->fingerprint);
    }
    // Declared before `sharing`, which was built on this device's account. Members are destroyed
    // in reverse order, so `sharing` goes first.
    core::sync::testing::Device device;
    std::unique_ptr<core::sharing::SharedVaults> sharing;
};

// Stands in for the router: no page is ever changed, the requested locations are only noted. go()
// and push() fill the same list, so a test cannot tell them apart.
class RecordingNavigation final : public Navigation {
public:
    QStringList pushed;
    void go(const QString& l) override { pushed << l; }
    void push(const QString& l) override { pushed << l; }
    void pop() override {}
    QString location() const override { return {}; }
};

// The text of the shown label with that name (a dialog's two steps each have one).
QString labelText(QWidget* root, const char* name) {
    // With no dialog open the result is an empty string, so the comparison in the test fails with
    // a message instead of crashing.
    if (!root)
        return {};
    // isVisibleTo() asks only whether something between the label and `root` is hidden. That skips
    // the label of the step not shown, and does not depend on the root's own window being visible.
    for (auto* l : root->findChildren<VeltoLabel*>(QString::fromLatin1(name)))
        if (l->isVisibleTo(root))
            return l->text();
    return {};
}

class SharedVaultsCore : public services_test::CoreTest {
protected:
    // The base fixture comes first because the bridge is used below. The folder is created but
    // sync is not configured, so that a test can start without it; the others call syncHere().
    void SetUp() override {
        CoreTest::SetUp();
        std::filesystem::create_directories(folder);
        ref = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            sharedVaultServiceProvider.overrideWithValue(std::shared_ptr<SharedVaultService>(
                std::make_shared<FfiSharedVaultService>(bridge()))),
            navigationProvider.overrideWithValue(std::static_pointer_cast<Navigation>(nav)),
        });
    }
    void TearDown() override {
        // The App's core forgets the folder, so the next test starts without sync.
        try {
            // Errors are swallowed, so that tidying up cannot fail a test whose checks are already
            // done.
            core().sync().disable(std::nullopt);
        } catch (...) {
        }
    }
    // The same folder is given to OtherPerson, and it is the only link between the two cores: what
    // one publishes the other finds there.
    void syncHere() {
        core().sync().configureFolder(core::sync::kLocalFolder, folder.string(), std::nullopt,
                                      std::nullopt);
    }
    VeltoOverlay* top() { return win.topOverlay(); }
    // An ASSERT in a helper leaves only the helper and the test runs on, so the button's name is
    // added to each message. A button that is not interactive is reported here, not left as a
    // click without effect.
    void press(const char* name) {
        ui::testing::settle();
        ASSERT_NE(top(), nullptr) << name;
        auto* b = top()->findChild<VeltoButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(b->isInteractive()) << name;
        ui::testing::click(b);
    }
    // setText() replaces what the field held, so a test can correct a wrong entry by typing again.
    void type(const char* name, const QString& value) {
        ui::testing::settle();
        auto* input = top()->findChild<VeltoInput*>(QString::fromLatin1(name));
        ASSERT_NE(input, nullptr) << name;
        input->setText(value);
    }
    // Presses the primary button and waits until the dialog is no longer busy.
    template <class Dialog>
    void submit(const char* button = "sharedDialogPrimary") {
        press(button);
        // A dialog that has gone counts as finished too, since a successful submit may close it or
        // bring another one to the top.
        waitUntil([&] {
            auto* d = top() ? top()->findChild<Dialog*>() : nullptr;
            return !d || !d->busy();
        });
        ui::testing::settle();
    }
    QString toast() {
        ToastBody* t = ToastHost::of(win.get())->current();
        return t ? t->message() : QString();
    }
    // Ann turns sharing on and creates "Family" through the list page; its id.
    QString annCreatesFamily(SharedVaultListPage* page) {
        waitUntil([&] { return page->findChild<QWidget*>("sharedTurnOn") != nullptr; });
        // The task runs across both dialogs and ends only when the second is answered. It is
        // therefore kept and awaited at the end; awaiting it here would block with nobody left to
        // press the buttons.
        auto flow = page->enableAndCreate();
        waitUntil([&] { return top() != nullptr; });
        type("enableUserId", kAnn);
        type("enablePassword", kMasterPassword);
        submit<EnableSharingDialog>();
        press("sharedDialogPrimary");  // Done
        waitUntil([&] { return top() && top()->findChild<CreateSharedVaultDialog*>(); });
        type("createUserId", kAnn);
        type("createVaultName", "Family");
        type("createPassword", kMasterPassword);
        submit<CreateSharedVaultDialog>();
        awaitTask(std::move(flow));
        // The id comes from the service and not from the page. It is empty if no vault was made,
        // which the caller can check.
        const auto vaults = awaitTask(ref->read(sharedVaultServiceProvider)->listMySharedVaults());
        return vaults.isEmpty() ? QString() : vaults.first().id;
    }

    // `folder` is initialised from tmp.path(), so `tmp` has to be declared before it.
    testkit::TempDir tmp;
    std::filesystem::path folder = tmp.path() / "Sync";
    std::shared_ptr<RecordingNavigation> nav = std::make_shared<RecordingNavigation>();
    std::unique_ptr<state::ProviderContainer> ref;
    // Declared last and so destroyed first: the pages are children of this window and hold a
    // reference to the container in `ref`, which must outlive them.
    ui::testing::UiWindow win{AppLocale::en, VeltoTheme::light(), QSize(900, 900)};
};

TEST_F(SharedVaultsCore, TurningSharingOnAndCreatingTheFirstVault) {
    syncHere();
    auto* page = new SharedVaultListPage(*ref, win.get());
    page->resize(win.get()->size());
    page->show();
    waitUntil([&] { return page->findChild<QWidget*>("sharedTurnOn") != nullptr; });
    // Until there is an identity the page offers turning sharing on, and no button for a new
    // vault.
    EXPECT_EQ(page->findChild<QWidget*>("sharedNewVault"), nullptr);

    auto flow = page->enableAndCreate();
    waitUntil([&] { return top() != nullptr; });
    ASSERT_NE(top()->findChild<EnableSharingDialog*>(), nullptr);
    // The checks, in order.
    submit<EnableSharingDialog>();
    EXPECT_EQ(labelText(top(), "sharedDialogError"), "Please enter your user ID (email)");
    // The surrounding spaces must be dropped: the identity made below has exactly kAnn as its
    // account ID.
    type("enableUserId", "  " + kAnn + " ");
    submit<EnableSharingDialog>();
    EXPECT_EQ(labelText(top(), "sharedDialogError"), "Please enter your master password");
    // Only the password is typed again. The dialog keeps the user ID after a refusal, so each
    // round mends one field and meets the next check.
    type("enablePassword", "not my password");
    submit<EnableSharingDialog>();
    EXPECT_EQ(labelText(top(), "sharedDialogError"),
              "Incorrect password, please check and try again");
    type("enablePassword", kMasterPassword);
    type("enableDisplayName", "   ");
    submit<EnableSharingDialog>();
    // The result: this identity's fingerprint, published.
    auto* dialog = top()->findChild<EnableSharingDialog*>();
    // Has to be an ASSERT, as the next lines dereference the optional.
    ASSERT_TRUE(dialog->identity());
    EXPECT_EQ(dialog->identity()->accountId, kAnn);
    EXPECT_EQ(dialog->identity()->displayName, std::nullopt);  // spaces are no name
    EXPECT_TRUE(dialog->published());
    EXPECT_NE(top()->findChild<QWidget*>("publishedCard"), nullptr);
    auto* box = top()->findChild<FingerprintBox*>();
    ASSERT_NE(box, nullptr);
    // The box is compared with what the service reports, so a dialog showing some other
    // fingerprint would fail.
    const auto self = awaitTask(ref->read(sharedVaultServiceProvider)->getSelfIdentity({}));
    EXPECT_EQ(box->fingerprint(), self->fingerprint);
    box->copy();
    EXPECT_EQ(QApplication::clipboard()->text(), self->fingerprint);
    EXPECT_EQ(toast(), "Fingerprint copied");
    press("sharedDialogPrimary");  // Done

    // The create dialog: its checks, then the vault.
    waitUntil([&] { return top() && top()->findChild<CreateSharedVaultDialog*>(); });
    type("createUserId", kAnn);
    // A name of spaces counts as none, and further down the spaces around "Family" are cut off.
    type("createVaultName", "   ");
    type("createPassword", kMasterPassword);
    submit<CreateSharedVaultDialog>();
    EXPECT_EQ(labelText(top(), "sharedDialogError"), "Please enter a vault name");
    type("createVaultName", "  Family  ");
    submit<CreateSharedVaultDialog>();
    awaitTask(std::move(flow));
    // The list is loaded again after the flow, so the button appears some time later and has to be
    // waited for.
    waitUntil([&] { return page->findChild<QWidget*>("sharedNewVault") != nullptr; });
    const auto vaults = awaitTask(ref->read(sharedVaultServiceProvider)->listMySharedVaults());
    ASSERT_EQ(vaults.size(), 1);
    EXPECT_EQ(vaults[0].name, "Family");
    EXPECT_EQ(labelText(page, "sharedVaultSubtitle"), "Owner · 1 member · v1");
    // A vault of the account holds its items.
    const auto mine = account().listVaults();
    // Sharing does not put the vault in a place apart: it must also appear in the account's
    // ordinary list, with the same id and name.
    EXPECT_TRUE(std::any_of(mine.begin(), mine.end(), [&](const auto& v) {
        return v.id == vaults[0].id.toStdString() && v.name == "Family";
    }));
    // The row opens its members page.
    page->openVault(vaults[0].id);
    EXPECT_EQ(nav->pushed.last(), "/settings/shared-vaults/" + vaults[0].id);

    // With an identity, "Turn on & create" goes straight to the create dialog.
    auto again = page->enableAndCreate();
    waitUntil([&] { return top() != nullptr; });
    EXPECT_NE(top()->findChild<CreateSharedVaultDialog*>(), nullptr);
    // Cancelling has to end the flow as well; awaiting it also keeps the task from outliving the
    // page it works on.
    press("sharedDialogCancel");
    awaitTask(std::move(again));
}

TEST_F(SharedVaultsCore, WithoutSyncTheIdentityIsMadeButNotPublished) {
    // syncHere() is left out on purpose, and the dialog is opened directly, without the list page
    // around it.
    auto* overlay = openEnableSharingDialog(win.get(), *ref);
    // The result is taken while the dialog is still open and awaited after it was closed.
    auto answer = overlay->result();
    type("enableUserId", kAnn);
    type("enablePassword", kMasterPassword);
    submit<EnableSharingDialog>();
    EXPECT_NE(top()->findChild<QWidget*>("notPublishedCard"), nullptr);
    EXPECT_TRUE(top()->findChild<FingerprintBox*>()->fingerprint().size() > 0);
    press("sharedDialogPrimary");
    // The answer is true although nothing was published: the identity exists, and that is what the
    // dialog reports.
    EXPECT_TRUE(awaitTask(std::move(answer)).value().toBool());

    // Rotation: the acknowledgement first, then the password; a new fingerprint, not published.
    const QString before =
        awaitTask(ref->read(sharedVaultServiceProvider)->getSelfIdentity({}))->fingerprint;
    auto* rotate = openRotateSelfIdentityDialog(win.get(), *ref);
    auto rotated = rotate->result();
    // Submitted with neither the tick nor the password given: the acknowledgement must be asked
    // for first.
    submit<RotateSelfIdentityDialog>();
    EXPECT_EQ(labelText(top(), "sharedDialogError"),
              "Please confirm you understand the consequences — shared vaults you belong to will "
              "be temporarily inaccessible");
    // The click goes to the text beside the box, which has to tick it like the box itself.
    ui::testing::click(top()->findChild<QWidget*>("rotateAcknowledgeText"));
    submit<RotateSelfIdentityDialog>();
    EXPECT_EQ(labelText(top(), "sharedDialogError"), "Please enter your master password");
    type("rotatePassword", kMasterPassword);
    submit<RotateSelfIdentityDialog>();
    EXPECT_NE(top()->findChild<QWidget*>("notPublishedCard"), nullptr);
    EXPECT_NE(top()->findChild<QWidget*>("oldKeyVoidCard"), nullptr);
    const QString after = top()->findChild<FingerprintBox*>()->fingerprint();
    // Two checks are needed: the key really changed, and the fingerprint shown is the one the core
    // now holds.
    EXPECT_NE(after, before);
    EXPECT_EQ(after,
              awaitTask(ref->read(sharedVaultServiceProvider)->getSelfIdentity({}))->fingerprint);
    press("sharedDialogPrimary");
    EXPECT_TRUE(awaitTask(std::move(rotated)).value().toBool());

    // Once sync is set up, publishing again from the list page lets others fetch it.
    syncHere();
    // Bob does not turn sharing on here; he only fetches, which needs the folder and no identity
    // of his own.
    OtherPerson bob(folder);
    auto* page = new SharedVaultListPage(*ref, win.get());
    page->show();
    auto publish = page->publishAgain();
    ui::testing::settle();
    submit<PublishIdentityDialog>();
    EXPECT_EQ(labelText(top(), "sharedDialogError"), "Please enter your master password");
    type("publishPassword", kMasterPassword);
    submit<PublishIdentityDialog>();
    awaitTask(std::move(publish));
    EXPECT_EQ(toast(), "Identity published");
    // Seen from Bob's side: the folder must hold the rotated key, not the one made first.
    EXPECT_EQ(
        QString::fromStdString(bob.sharing->fetchRemoteIdentity(kAnn.toStdString()).fingerprint),
        after);
}

// The list opened again, as the router does it: the new page is made before the one it replaces
// is deleted. A vault another person shared with this account meanwhile is on the new one.
TEST_F(SharedVaultsCore, AListOpenedAgainShowsAVaultSharedSinceTheLastLook) {
    syncHere();
    OtherPerson bob(folder);
    bob.turnOn();
    auto service = ref->read(sharedVaultServiceProvider);
    // Done through the service, as the dialogs are not the subject here. Publishing is needed
    // because Bob fetches Ann's keys from the folder below.
    awaitTask(service->enableSharing(kAnn, kMasterPassword, std::nullopt));
    awaitTask(service->publishSelfIdentity(kMasterPassword));
    auto* before = new SharedVaultListPage(*ref, win.get());
    before->show();
    // Waiting for the empty state proves that the first page had read its list before Bob shared
    // anything.
    waitUntil([&] { return before->findChild<QWidget*>("sharedVaultsEmpty") != nullptr; });

    const auto family = bob.sharing->createSharedVault(kBob, "bob's password", "Family");
    const auto ann = bob.sharing->fetchRemoteIdentity(kAnn.toStdString());
    bob.sharing->addSharedMember(kBob, "bob's password", family.id, ann.accountId,
                                 ann.x25519PublicKey, ann.ed25519PublicKey, "member");

    // The old page lives on until events are processed again, in the wait below. A new page that
    // merely took over its list would lack the vault, and the wait would fail.
    before->deleteLater();
    auto* again = new SharedVaultListPage(*ref, win.get());
    again->show();
    const QString row = QStringLiteral("sharedVault.") + QString::fromStdString(family.id);
    // The row is made before the list that holds it is shown: wait until it can be seen.
    waitUntil([&] {
        auto* made = again->findChild<QWidget*>(row);
        return made && made->isVisibleTo(again);
    });
    EXPECT_EQ(labelText(again, "sharedVaultName"), "Family");
}

TEST_F(SharedVaultsCore, AddingAMemberAfterTheFingerprintCheckAndAChangedKey) {
    syncHere();
    OtherPerson bob(folder);
    bob.turnOn();
    auto* list = new SharedVaultListPage(*ref, win.get());
    list->show();
    const QString vault = annCreatesFamily(list);
    ASSERT_FALSE(vault.isEmpty());
    auto* page = new SharedVaultMembersPage(*ref, vault, win.get());
    page->resize(win.get()->size());
    page->show();
    list->hide();
    waitUntil([&] { return page->findChild<QWidget*>("member." + kAnn) != nullptr; });
    // The owner's row has no menu.
    EXPECT_EQ(page->findChild<QWidget*>("member." + kAnn)->findChild<QWidget*>("memberMore"),
              nullptr);

    // The task ends with the dialog, so it is held while the test works through both steps and
    // awaited after the last press.
    auto add = page->addMember();
    waitUntil([&] { return top() != nullptr; });
    press("addMemberPrimary");
    EXPECT_EQ(labelText(top(), "addMemberError"), "Please enter their user ID");
    type("addMemberTheirId", "  bob@example.com ");
    press("addMemberPrimary");
    auto* dialog = top()->findChild<AddSharedMemberDialog*>();
    // The fetch runs in the background. The same dialog object serves both steps, so the pointer
    // stays good until the dialog closes.
    waitUntil([&] { return dialog->identity().has_value(); });
    ui::testing::settle();
    EXPECT_EQ(labelText(top(), "addMemberIdentity"), "bob@example.com (Bob)");
    EXPECT_EQ(top()->findChild<FingerprintBox*>()->fingerprint(), bob.fingerprint());
    EXPECT_EQ(top()->findChild<QWidget*>("tofuWarning"), nullptr);  // first sight: pinned
    // The checks of step 2, in order.
    press("addMemberPrimary");
    // The fields are filled one at a time, so each press shows which missing entry is named first.
    EXPECT_EQ(labelText(top(), "addMemberError"), "Please enter your own user ID");
    type("addMemberYourId", " " + kAnn);
    press("addMemberPrimary");
    EXPECT_EQ(labelText(top(), "addMemberError"), "Please enter your master password");
    type("addMemberPassword", kMasterPassword);
    press("addMemberPrimary");
    EXPECT_EQ(labelText(top(), "addMemberError"),
              "Please tick the box confirming you verified the fingerprint out of band");
    ui::testing::click(top()->findChild<QWidget*>("addMemberVerifiedText"));
    // Admin and then Member again: the last choice must win, which the badge and Bob's own view
    // confirm further down.
    ui::testing::click(top()->findChild<QWidget*>("addMemberRoleAdmin"));
    ui::testing::click(top()->findChild<QWidget*>("addMemberRoleMember"));
    EXPECT_EQ(dialog->role(), "member");
    press("addMemberPrimary");
    awaitTask(std::move(add));
    EXPECT_EQ(toast(), "Member added");
    waitUntil([&] {
        return page->findChild<QWidget*>("member." + QString::fromStdString(kBob)) != nullptr;
    });
    QWidget* row = page->findChild<QWidget*>("member." + QString::fromStdString(kBob));
    EXPECT_NE(row->findChild<QWidget*>("memberMore"), nullptr);
    EXPECT_EQ(row->findChild<RoleBadge*>()->text(), "Member");
    // Bob sees the vault.
    const auto bobs = bob.sharing->listMySharedVaults();
    ASSERT_EQ(bobs.size(), 1u);
    EXPECT_EQ(bobs[0].role, "member");

    // Bob's identity key changes: the next fetch warns, and adding with the old pin is refused.
    bob.sharing->rotateSelfIdentity("bob's password");
    bob.sharing->publishSelfIdentity("bob's password");
    auto again = page->addMember();
    waitUntil([&] { return top() != nullptr; });
    type("addMemberTheirId", QString::fromStdString(kBob));
    press("addMemberPrimary");
    // The earlier pointer belonged to the dialog that has closed, so the new one is looked up.
    dialog = top()->findChild<AddSharedMemberDialog*>();
    waitUntil([&] { return dialog->identity().has_value(); });
    ui::testing::settle();
    ASSERT_NE(top()->findChild<QWidget*>("tofuWarning"), nullptr);
    EXPECT_EQ(top()->findChild<FingerprintBox*>()->fingerprint(), bob.fingerprint());
    type("addMemberYourId", kAnn);
    type("addMemberPassword", kMasterPassword);
    ui::testing::click(top()->findChild<QWidget*>("addMemberVerifiedText"));
    // With the tick and all fields in place, the refusal that follows can only come from the
    // changed key.
    ASSERT_TRUE(dialog->verified());
    press("addMemberPrimary");
    waitUntil([&] { return !dialog->busy(); });
    EXPECT_TRUE(labelText(top(), "addMemberError").contains("identity key changed"))
        << labelText(top(), "addMemberError").toStdString();
    // The key changes once more before the user accepts it: accepting fetches and pins that
    // one, and the tick, given for the fingerprint shown before, has to be given again.
    const QString compared = top()->findChild<FingerprintBox*>()->fingerprint();
    bob.sharing->rotateSelfIdentity("bob's password");
    bob.sharing->publishSelfIdentity("bob's password");
    press("tofuAccept");
    waitUntil([&] { return !dialog->busy(); });
    ui::testing::settle();
    EXPECT_EQ(top()->findChild<QWidget*>("tofuWarning"), nullptr);
    EXPECT_EQ(dialog->identity()->pinState, QString("new"));
    EXPECT_EQ(top()->findChild<FingerprintBox*>()->fingerprint(), bob.fingerprint());
    // Without this, the match above would also hold if the key had not changed and the dialog
    // still showed the old fingerprint.
    EXPECT_NE(bob.fingerprint(), compared);
    EXPECT_FALSE(dialog->verified());
    press("addMemberPrimary");
    EXPECT_EQ(labelText(top(), "addMemberError"),
              "Please tick the box confirming you verified the fingerprint out of band");
    // Only the tick is renewed; the user ID and password typed before are still in their fields.
    // Bob is already a member, and adding him with the newly pinned key goes through.
    ui::testing::click(top()->findChild<QWidget*>("addMemberVerifiedText"));
    press("addMemberPrimary");
    awaitTask(std::move(again));
    EXPECT_EQ(toast(), "Member added");
}

TEST_F(SharedVaultsCore, TakingAccessAwayStopsSharingOrRotatesTheKey) {
    syncHere();
    OtherPerson bob(folder);
    bob.turnOn();
    auto* list = new SharedVaultListPage(*ref, win.get());
    list->show();
    const QString vault = annCreatesFamily(list);
    list->hide();
    auto service = ref->read(sharedVaultServiceProvider);
    // The fetch supplies both public keys that addSharedMember() takes. Bob is made an admin here,
    // so a role other than "member" is covered.
    const auto seen = awaitTask(service->fetchRemoteIdentity(QString::fromStdString(kBob)));
    awaitTask(service->addSharedMember(kAnn, kMasterPassword, vault, seen.accountId,
                                       seen.x25519PublicKey, seen.ed25519PublicKey, "admin"));
    auto* page = new SharedVaultMembersPage(*ref, vault, win.get());
    page->resize(win.get()->size());
    page->show();
    const QString bobId = QString::fromStdString(kBob);
    waitUntil([&] { return page->findChild<QWidget*>("member." + bobId) != nullptr; });
    // Put together by hand and passed straight to revoke(), which leaves out the menu of the row.
    const SharedMember member{bobId, "admin", seen.fingerprint};

    // Cancelling the credentials makes no call.
    auto cancelled = page->revoke(member, RevokeKind::revokeCompletely);
    ui::testing::settle();
    EXPECT_EQ(labelText(top(), "dialogTitle"), "Revoke bob@example.com completely");
    press("revokeConfirm");
    ui::testing::settle();
    EXPECT_EQ(labelText(top(), "dialogTitle"), "Confirm your master password");
    press("revokeCancel");
    awaitTask(std::move(cancelled));
    EXPECT_EQ(bob.sharing->listMySharedVaults().size(), 1u);

    // A wrong password is refused by the core and said in a toast; the list stays.
    auto wrong = page->revoke(member, RevokeKind::stopSharing);
    ui::testing::settle();
    EXPECT_EQ(labelText(top(), "dialogTitle"), "Stop sharing with bob@example.com");
    press("revokeConfirm");
    // The fields are empty again, as each revocation opens a credentials dialog of its own.
    type("revokeUserId", kAnn);
    type("revokePassword", "wrong");
    press("revokeSubmit");
    awaitTask(std::move(wrong));
    EXPECT_EQ(toast(), "Incorrect password, please check and try again");
    EXPECT_EQ(bob.sharing->listMySharedVaults().size(), 1u);

    // Revoke completely: the key is replaced, Bob is out.
    const auto before = awaitTask(service->listMySharedVaults()).first().version;
    auto hard = page->revoke(member, RevokeKind::revokeCompletely);
    ui::testing::settle();
    press("revokeConfirm");
    type("revokeUserId", "  " + kAnn + "  ");
    type("revokePassword", kMasterPassword);
    press("revokeSubmit");
    awaitTask(std::move(hard));
    EXPECT_EQ(toast(), "Revoked bob@example.com completely — key rotated");
    // The page loads its members again after the toast, so the row disappears a little later.
    waitUntil([&] { return page->findChild<QWidget*>("member." + bobId) == nullptr; });
    EXPECT_TRUE(bob.sharing->listMySharedVaults().empty());
    // Only growth is asked for, not a step of exactly one.
    EXPECT_GT(awaitTask(service->listMySharedVaults()).first().version, before);
}

// Needs neither core nor window, so it is a plain TEST with the two languages made on the spot.
TEST(SharedVaultLabels, RolesAndSubtitles) {
    AppLocalizationsEn en;
    AppLocalizationsZh zh;
    EXPECT_EQ(sharedVaultRoleLabel(en, "owner"), "Owner");
    EXPECT_EQ(sharedVaultRoleLabel(zh, "admin"), QString::fromUtf8("管理员"));
    EXPECT_EQ(sharedVaultRoleLabel(en, "reader"), "reader");
    // The last two numbers are the member count and the version: 3 and 12 give "3 members" and
    // "v12". Below, the unknown role "guest" is shown unchanged even in Chinese.
    EXPECT_EQ(sharedVaultSubtitle(en, {"id", "Team", "member", 3, 12}), "Member · 3 members · v12");
    EXPECT_EQ(sharedVaultSubtitle(zh, {"id", "Team", "guest", 1, 2}),
              QString::fromUtf8("guest · 1 位成员 · v2"));
}

}  // namespace
