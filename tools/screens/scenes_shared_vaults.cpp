// The shared vault scenes: the list before and after sharing is on, one vault's members, turning
// sharing on (published or not), creating a vault, adding a member (with a changed key), both
// revocations with their credentials, and the identity rotation. Two other people, each a core
// of their own in this program, reach the same sync folder as the seeded account.
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

#include "app_core/services/providers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_overlay.h"
#include "testing/real_core/account_fixture.h"
#include "testing/real_core/program_core.h"
#include "tools/screens/screen_kit.h"
#include "vault_core/account/account.h"
#include "vault_core/crypto/kdf.h"
#include "vault_core/items/items.h"
#include "vault_core/sharing/shared_vaults.h"
#include "vault_core/sharing/sync_location.h"
#include "vault_core/sync/sync_service.h"
#include "vault_ui/shared_vaults/add_member_dialog.h"
#include "vault_ui/shared_vaults/shared_vault_dialogs.h"
#include "vault_ui/shared_vaults/shared_vault_list_page.h"
#include "vault_ui/shared_vaults/shared_vault_members_page.h"
#include "vault_ui/shell/detached.h"

namespace tessaro::screens {
namespace {

// shareOnce() turns sharing on under this id and the dialogs have it typed in, so both name the
// same account.
const QString kAnn = QStringLiteral("ann@example.com");

// Made at the first call and removed with its content at program exit. It holds each person's data
// under /people/<id> and the common folder /Sync. Person's constructor calls this function, so the
// directory is finished before any static Person is and, statics being destroyed in reverse,
// outlives them all.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// Someone else with a core of their own, syncing to the same folder.
struct Person {
    // Each step needs the one before: the vault before items and sync, a configured sync before
    // syncLocationOf(), an identity before it can be published. When the constructor returns, the
    // others can fetch this person from the folder. A std::exception from any step ends up in the
    // catch of shareOnce(), the only place that creates people.
    explicit Person(const std::string& userId) {
        core::AccountOptions o;
        o.dataDir = (folder().path() + QStringLiteral("/people/") + QString::fromStdString(userId))
                        .toStdString();
        // The lowest key derivation cost keeps creating these temporary accounts quick.
        o.kdf = core::crypto::minimumParams();
        account = std::make_unique<core::Account>(o);
        account->createVault("their password");
        items = std::make_unique<core::items::Items>(*account);
        sync = std::make_unique<core::sync::SyncService>(*account, *items);
        sync->configureFolder(core::sync::kLocalFolder, location(), std::nullopt, std::nullopt);
        sharing = std::make_unique<core::sharing::SharedVaults>(
            *account, core::sharing::syncLocationOf(*sync));
        sharing->enableSharing(userId, "their password", std::string("Bob"));
        sharing->publishSelfIdentity("their password");
    }
    // Static, so that shareOnce() can point the seeded account at the same folder without needing
    // a Person.
    static std::string location() {
        return (folder().path() + QStringLiteral("/Sync")).toStdString();
    }
    // The order of these four fields matters: they are destroyed from last to first, so whatever
    // was built on the account goes before the account does.
    std::unique_ptr<core::Account> account;
    std::unique_ptr<core::items::Items> items;
    std::unique_ptr<core::sync::SyncService> sync;
    std::unique_ptr<core::sharing::SharedVaults> sharing;
};

// The first call runs the whole set-up in Person's constructor; later calls return the same person
// with the same keys.
Person& bob() {
    static Person p("bob@example.com");
    return p;
}
// Has to be one lasting person: shareOnce() adds her to the vault under her first key and later
// rotates the key of that same account.
Person& carol() {
    static Person p("carol@example.com");
    return p;
}

// Empty until shareOnce() has created "Family" and written the id through this reference. Read it
// only after share().
QString& familyId() {
    static QString id;
    return id;
}

// Sharing on for the seeded account, at the folder the others reach: two vaults, Bob an admin
// and Carol a member of "Family"; then Carol changes her identity key (once per run).
QCoro::Task<void> shareOnce(state::ProviderContainer& c, bool* done) {
    static bool shared = false;
    if (!shared) {
        // Set before the first co_await, so a second call cannot start the work again while the
        // first is suspended. It also means that a set-up that failed is not tried again in this
        // run.
        shared = true;
        try {
            testkit::programCore().sync().configureFolder(
                core::sync::kLocalFolder, Person::location(), std::nullopt, std::nullopt);
            // Creating the two publishes their identities, which fetchRemoteIdentity() below has
            // to find in the folder.
            bob();
            carol();
            auto service = c.read(sharedVaultServiceProvider);
            const QString password = QString::fromLatin1(kPassword);
            const QString empty;
            // An identity may exist already; sharing is turned on only when there is none, while
            // publishing is done in either case.
            const std::optional<SharedIdentity> self = co_await service->getSelfIdentity(empty);
            if (!self) {
                const std::optional<QString> name = QStringLiteral("Ann");
                co_await service->enableSharing(kAnn, password, name);
            }
            co_await service->publishSelfIdentity(password);
            const QString family = QStringLiteral("Family");
            const QString netflix = QStringLiteral("Netflix family account");
            const SharedVaultSummary vault =
                co_await service->createSharedVault(kAnn, password, family);
            // Only the first vault's id is kept. The second vault gets no further members and is
            // there for the list.
            familyId() = vault.id;
            co_await service->createSharedVault(kAnn, password, netflix);
            const QList<std::pair<QString, QString>> members = {
                {QStringLiteral("bob@example.com"), QStringLiteral("admin")},
                {QStringLiteral("carol@example.com"), QStringLiteral("member")}};
            for (const auto& [who, role] : members) {
                // The keys passed on are the ones published at this moment, so for Carol they are
                // those from before her rotation.
                const SharedIdentity id = co_await service->fetchRemoteIdentity(who);
                co_await service->addSharedMember(kAnn, password, vault.id, id.accountId,
                                                  id.x25519PublicKey, id.ed25519PublicKey, role);
            }
            // Must come after the loop. "Family" then has Carol's old keys while the folder offers
            // her new ones, which is the difference the changed-key scene shows; rotating before
            // she is added would leave nothing to compare.
            carol().sharing->rotateSelfIdentity("their password");
            carol().sharing->publishSelfIdentity("their password");
            // An earlier scene may have read the list while it was still empty; this makes the
            // next one read it again.
            c.invalidate(mySharedVaultsProvider);
        } catch (const std::exception& e) {
            // A failure is only reported. The flag below is still set, so share() does not use up
            // its whole wait and the run goes on.
            std::fprintf(stderr, "tessaro-screens: sharing could not be set up: %s\n", e.what());
        }
    }
    *done = true;
}

// Lets a plain function wait for the coroutine: each round gives the event loop time, then looks
// at the flag. It gives up after 400 rounds of 25, 10000 in all. Once the set-up has been done,
// shareOnce() goes straight to the flag.
void share(Screen& s) {
    bool done = false;
    runDetached(shareOnce(s.container(), &done));
    for (int i = 0; i < 400 && !done; ++i)
        settleFor(25);
}

// Does not turn sharing on, which is what lets the first scenes show the page without vaults.
// Scenes that need vaults call share() first.
void list(Screen& s) {
    s.go(QStringLiteral("/settings/shared-vaults"));
    settleFor(400);
}

// share() comes first because the route is made from familyId(), which is empty until then.
void members(Screen& s) {
    share(s);
    s.go(QStringLiteral("/settings/shared-vaults/") + familyId());
    settleFor(500);
}

// Takes the last open overlay as the top one; null when none is open. The helpers below ask again
// at each call, so after a press they work on whichever dialog is open by then.
VeltoOverlay* top(Screen& s) {
    const auto open = VeltoOverlay::openOverlays(s.window());
    return open.isEmpty() ? nullptr : open.last();
}

// Finds the field by object name. With no overlay or no such field it does nothing, so a renamed
// field shows up as an empty one in the picture.
void typeInto(Screen& s, const char* name, const QString& text) {
    if (VeltoOverlay* o = top(s))
        if (auto* input = o->findChild<VeltoInput*>(QString::fromLatin1(name)))
            input->setText(text);
}

// Sends a real mouse click to the middle of the widget, so the widget's own mouse handling runs.
// Any QWidget will do, not only a button: the rotation scene presses a text. It settles even if
// nothing was found.
void pressIn(Screen& s, const char* name) {
    if (VeltoOverlay* o = top(s))
        if (auto* w = o->findChild<QWidget*>(QString::fromLatin1(name)))
            QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    settleFor(400);
}

// The add member dialog at step 2 for `who`.
void addMember(Screen& s, const QString& who) {
    members(s);
    ui::openAddSharedMemberDialog(s.window(), s.container(), familyId());
    settleFor(150);
    typeInto(s, "addMemberTheirId", who);
    pressIn(s, "addMemberPrimary");
    // The press makes the dialog fetch the identity of `who`, and the field typed into next
    // belongs to step 2, so the fetch has to be over first.
    settleFor(400);
    typeInto(s, "addMemberYourId", kAnn);
}

// What an account without sync meets when it turns sharing on: the identity is made, publishing
// it fails. A stand-in, so that the picture is the same in every run (the real core makes the
// identity once).
class WithoutSync final : public SharedVaultService {
public:
    QCoro::Task<QList<SharedVaultSummary>> listMySharedVaults() override { co_return {}; }
    QCoro::Task<QList<SharedMember>> listSharedMembers(QString) override { co_return {}; }
    QCoro::Task<SharedVaultSummary> createSharedVault(QString, QString, QString) override {
        co_return {};
    }
    // The passwords are ignored, so any entry succeeds. The id and name are handed back as typed,
    // the keys stay empty and the text is fixed.
    QCoro::Task<SharedIdentity> enableSharing(QString userId, QString,
                                              std::optional<QString> name) override {
        co_return SharedIdentity{
            userId, {},
            {},     QStringLiteral("3F2A 9C11 0B7E 44D1 A6C3 5E90 12FB 7D48 C0A5 E913"),
            name,   std::nullopt};
    }
    QCoro::Task<SharedMember> addSharedMember(QString, QString, QString, QString, QString, QString,
                                              QString) override {
        co_return {};
    }
    QCoro::Task<SharedIdentity> fetchRemoteIdentity(QString) override { co_return {}; }
    // Reports no identity even after enableSharing() has returned one, since the class keeps no
    // state.
    QCoro::Task<std::optional<SharedIdentity>> getSelfIdentity(QString) override {
        co_return std::nullopt;
    }
    QCoro::Task<SharedIdentity> rotateSelfIdentity(QString) override { co_return {}; }
    QCoro::Task<void> removeSharedMember(QString, QString, QString, QString, bool) override {
        co_return;
    }
    QCoro::Task<void> publishSelfIdentity(QString) override {
        // The co_return after the throw is not reached, but it makes this function a coroutine.
        // The exception is therefore kept in the task and thrown where the caller awaits it, not
        // out of the call itself.
        throw std::runtime_error("sync not configured: set up sync in Settings, then try again");
        co_return;
    }
    QCoro::Task<void> clearIdentityPin(QString) override { co_return; }
};

// A second container in which the service is replaced, so the screen's own container keeps the
// real one. It is static because the dialog opened with it is still there when the scene function
// returns.
state::ProviderContainer& withoutSync() {
    static state::ProviderContainer c({sharedVaultServiceProvider.overrideWithValue(
        std::shared_ptr<SharedVaultService>(std::make_shared<WithoutSync>()))});
    return c;
}

// Id and role repeat what shareOnce() gives Bob in "Family"; change them together.
SharedMember bobMember() {
    return {QStringLiteral("bob@example.com"), QStringLiteral("admin"), {}};
}

// The order counts. share() cannot be undone within a run, so the picture without vaults comes
// before the first scene that calls it.
QList<Scene> sharedVaultScenes() {
    return {
        {"shared-vaults-empty", kAll, list},
        {"shared-enable-sharing", kAll,
         [](Screen& s) {
             list(s);
             ui::openEnableSharingDialog(s.window(), s.container());
             settleFor(100);
             typeInto(s, "enableUserId", kAnn);
             typeInto(s, "enableDisplayName", QStringLiteral("Ann"));
         }},
        // Without sync: the identity is made but cannot be published.
        {"shared-enable-sharing-unpublished", kDesktop,
         [](Screen& s) {
             list(s);
             // Only the dialog gets the replaced service; the list behind it was built from the
             // screen's container.
             ui::openEnableSharingDialog(s.window(), withoutSync());
             settleFor(100);
             typeInto(s, "enableUserId", kAnn);
             typeInto(s, "enablePassword", QString::fromLatin1(kPassword));
             // Runs both steps: enableSharing() returns its fixed identity, then
             // publishSelfIdentity() throws, which leaves the dialog with an identity that is not
             // published.
             pressIn(s, "sharedDialogPrimary");
             settleFor(800);
         }},
        {"shared-create-vault", kAll,
         [](Screen& s) {
             list(s);
             ui::openCreateSharedVaultDialog(s.window(), s.container());
             settleFor(100);
             typeInto(s, "createUserId", kAnn);
             typeInto(s, "createVaultName", QStringLiteral("Netflix family account"));
             pressIn(s, "sharedDialogPrimary");  // no password: the check's message
         }},
        {"shared-vaults-list", kAll,
         [](Screen& s) {
             share(s);
             list(s);
         }},
        {"shared-vault-members", kAll, members},
        {"shared-add-member-step1", kDesktop,
         [](Screen& s) {
             members(s);
             ui::openAddSharedMemberDialog(s.window(), s.container(), familyId());
             settleFor(150);
             typeInto(s, "addMemberTheirId", QStringLiteral("dave@example.com"));
             pressIn(s, "addMemberPrimary");  // nobody published: the fetch fails
         }},
        {"shared-add-member-step2", kAll,
         [](Screen& s) { addMember(s, QStringLiteral("bob@example.com")); }},
        {"shared-add-member-changed-key", kAll,
         [](Screen& s) { addMember(s, QStringLiteral("carol@example.com")); }},
        {"shared-revoke-menu", kAll,
         [](Screen& s) {
             members(s);
             auto* page = s.window()->findChild<ui::SharedVaultMembersPage*>();
             // The row's object name is "member." followed by the user id, so it depends on the id
             // given in shareOnce(). Each lookup tolerates null, and without a button the members
             // page is shown with no menu.
             QWidget* row = page ? page->findChild<QWidget*>("member.bob@example.com") : nullptr;
             QWidget* more = row ? row->findChild<QWidget*>("memberMore") : nullptr;
             if (more)
                 QTest::mouseClick(more, Qt::LeftButton, {}, more->rect().center());
             settleFor(300);
         }},
        {"shared-revoke-stop-sharing", kDesktop,
         [](Screen& s) {
             members(s);
             // revoke() asks in a dialog and nobody answers here, so it is started and left
             // waiting; awaiting it would hold the scene up.
             if (auto* page = s.window()->findChild<ui::SharedVaultMembersPage*>())
                 runDetached(page->revoke(bobMember(), ui::RevokeKind::stopSharing));
             settleFor(200);
         }},
        {"shared-revoke-completely", kAll,
         [](Screen& s) {
             members(s);
             if (auto* page = s.window()->findChild<ui::SharedVaultMembersPage*>())
                 runDetached(page->revoke(bobMember(), ui::RevokeKind::revokeCompletely));
             settleFor(200);
         }},
        {"shared-revoke-credentials", kDesktop,
         [](Screen& s) {
             members(s);
             if (auto* page = s.window()->findChild<ui::SharedVaultMembersPage*>())
                 runDetached(page->revoke(bobMember(), ui::RevokeKind::revokeCompletely));
             settleFor(200);
             // Confirming moves revoke() on to its credentials dialog, where typeInto() then finds
             // the id field. The scene stops before anything is submitted.
             pressIn(s, "revokeConfirm");
             typeInto(s, "revokeUserId", kAnn);
         }},
        {"shared-rotate-identity", kAll,
         [](Screen& s) {
             // There has to be an identity before one can be rotated, and share() provides it.
             share(s);
             list(s);
             ui::openRotateSelfIdentityDialog(s.window(), s.container());
             settleFor(150);
         }},
        // Last: it replaces the seeded account's identity keys.
        {"shared-rotate-identity-result", kDesktop,
         [](Screen& s) {
             share(s);
             list(s);
             ui::openRotateSelfIdentityDialog(s.window(), s.container());
             settleFor(150);
             // The acknowledgement is given by pressing its text, and it comes before the password
             // and the primary button.
             pressIn(s, "rotateAcknowledgeText");
             typeInto(s, "rotatePassword", QString::fromLatin1(kPassword));
             pressIn(s, "sharedDialogPrimary");
             settleFor(800);
         }},
    };
}

// Registers the scenes at program start by passing the function, so no person or folder is created
// until a scene asks for one.
const SceneArea sharedVaultsArea(91, sharedVaultScenes);

}  // namespace
}  // namespace tessaro::screens
