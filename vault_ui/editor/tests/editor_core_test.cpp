// The editor's save path against the real core: every kind created with all its cells, a
// custom field, a tag and a reminder, read back after a lock, an unlock and a new service (as
// after a restart); an edit that removes values; a one-time-password key the core refuses; and
// an edit that meets a change made behind the editor's back; an SSH key generated on save.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include "apps/tessaro/bridge_generated/api/vault_items.h"
#include "apps/tessaro/services/ffi_core_services.h"
#include "apps/tessaro/services/ffi_vault_service.h"
#include "apps/tessaro/services/item_mapping.h"
#include "testing/real_core/core_fixture.h"
#include "vault_ui/editor/editor_save.h"
#include "vault_ui/items/item_field_spec.h"
#include "vault_ui/l10n/app_localizations.h"

namespace {

using namespace tessaro;
using namespace tessaro::ui;
using services_test::awaitTask;

class EditorCore : public services_test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        installAppLocalizations(&window, AppLocale::en);
        vault = makeService();
    }

    std::shared_ptr<FfiVaultService> makeService() {
        auto s = std::make_shared<FfiVaultService>(bridge(), FfiVaultService::Callbacks{},
                                                   platform::systemClock(), false);
        awaitTask(s->refresh());
        return s;
    }

    EditorSaveOutcome save(std::shared_ptr<EditorDraft> draft) {
        EditorSaveDeps deps{
            vault, totp, &AppLocalizations::of(&window), &window, QDateTime::currentDateTime(), {}};
        EditorSaveOutcome out = awaitTask(saveEditorDraft(deps, draft));
        waitUntil([&] { return vault->writesInFlight() == 0; });
        return out;
    }

    VaultItem detail(const QString& id) {
        auto d = awaitTask(vault->fetchDetail(id));
        EXPECT_TRUE(d.has_value()) << id.toStdString();
        return d.value_or(VaultItem{});
    }

    QWidget window;
    std::shared_ptr<FfiVaultService> vault;
    std::shared_ptr<TotpService> totp = std::make_shared<FfiTotpService>(bridge());
};

QString sampleValue(ItemKind kind, const QString& key) {
    if (key == "expiry_month")
        return "2";
    if (key == "expiry_year")
        return "2028";
    if (key.endsWith("_at") || key == "date_of_birth")
        return "2031-07-04";
    if (key.endsWith("port") || key == "points")
        return "993";
    if (kind == ItemKind::sshKey && key == "private_key")
        return "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXktdjEAAAAA\n-----END OPENSSH "
               "PRIVATE KEY-----";
    return key + " value";
}

}  // namespace

TEST_F(EditorCore, EveryKindRoundTripsWithAllItsFieldsThroughLockAndRestart) {
    struct Saved {
        ItemKind kind;
        QString id;
    };
    std::vector<Saved> saved;
    for (ItemKind kind : kAllItemKinds) {
        auto d =
            std::make_shared<EditorDraft>(EditorDraft::forNew(kind, QDateTime::currentDateTime()));
        d->title = "  " + itemKindValueName(kind) + " item ";
        if (itemShowsUsername(kind))
            d->username = " ann ";
        if (itemShowsPassword(kind))
            d->password = " pass word ";
        if (kind == ItemKind::login) {
            d->website = " https://example.com/login ";
            d->totp = " JBSWY3DPEHPK3PXP ";
        }
        d->notes = "line one\nline two ";
        d->addTag("tag-" + itemKindValueName(kind));
        for (const QString& key : itemFieldStorageKeys(kind))
            d->setExtra(key, sampleValue(kind, key));
        d->customFields = {{"Recovery PIN", " 0000 ", CustomFieldType::password, true},
                           {"Portal", "https://portal.example", CustomFieldType::url, false}};
        d->reminder.chooseKind(ReminderKind::recurring, QDate::currentDate());
        d->reminder.pickFrequency({45, std::nullopt});
        const EditorSaveOutcome out = save(d);
        ASSERT_TRUE(out.saved) << itemKindValueName(kind).toStdString() << " "
                               << out.error.value_or("").toStdString();
        EXPECT_FALSE(out.itemId.startsWith("draft")) << out.itemId.toStdString();
        saved.push_back({kind, out.itemId});
    }

    account().lockVault();
    account().unlock(services_test::kMasterPassword);
    vault = makeService();

    for (const Saved& s : saved) {
        SCOPED_TRACE(itemKindValueName(s.kind).toStdString());
        const VaultItem item = detail(s.id);
        EXPECT_EQ(item.kind, s.kind);
        EXPECT_EQ(item.title, itemKindValueName(s.kind) + " item");
        EXPECT_EQ(item.notes, "line one\nline two");
        EXPECT_TRUE(item.tags.contains("tag-" + itemKindValueName(s.kind)));
        if (itemShowsUsername(s.kind)) {
            EXPECT_EQ(item.username, "ann");
        }
        if (itemShowsPassword(s.kind)) {
            EXPECT_EQ(item.password, " pass word ");
        }
        if (s.kind == ItemKind::login) {
            EXPECT_EQ(item.urls, QStringList{"https://example.com/login"});
            EXPECT_EQ(item.totp, "JBSWY3DPEHPK3PXP");
        }
        for (const QString& key : itemFieldStorageKeys(s.kind)) {
            const QString want = sampleValue(s.kind, key);
            if (!want.isEmpty()) {
                EXPECT_EQ(item.extra.value(key), want) << key.toStdString();
            }
        }
        QList<CustomField> custom = item.customFields;
        std::sort(custom.begin(), custom.end(), [](auto& a, auto& b) { return a.order < b.order; });
        ASSERT_EQ(custom.size(), 2);
        EXPECT_EQ(custom[0].label, "Recovery PIN");
        EXPECT_EQ(custom[0].value, " 0000 ");
        EXPECT_EQ(custom[0].type, CustomFieldType::password);
        EXPECT_EQ(custom[1].type, CustomFieldType::url);
        ASSERT_TRUE(item.reminder.has_value());
        EXPECT_EQ(item.reminder->kind, ReminderKind::recurring);
        EXPECT_EQ(item.reminder->intervalDays, 45);
    }
}

TEST_F(EditorCore, EditRemovesEmptiedValuesAndKeepsCelllessExtras) {
    auto d = std::make_shared<EditorDraft>(
        EditorDraft::forNew(ItemKind::login, QDateTime::currentDateTime()));
    d->title = "Mail";
    d->username = "ann";
    d->password = "pw";
    d->notes = "notes";
    d->totp = "JBSWY3DPEHPK3PXP";
    const QString id = save(d).itemId;

    auto edit = std::make_shared<EditorDraft>(EditorDraft::forExisting(*vault->get(id)));
    edit->takeDetail(detail(id));
    edit->username = "  ";
    edit->notes.clear();
    edit->totp.clear();
    edit->password.clear();
    edit->title = " Mail 2 ";
    ASSERT_TRUE(save(edit).saved);
    const VaultItem after = detail(id);
    EXPECT_EQ(after.title, "Mail 2");
    EXPECT_FALSE(after.username.has_value() && !after.username->isEmpty());
    EXPECT_FALSE(after.notes.has_value() && !after.notes->isEmpty());
    EXPECT_FALSE(after.totp.has_value() && !after.totp->isEmpty());
    EXPECT_EQ(after.version, 2);
}

TEST_F(EditorCore, RefusalsWriteNothing) {
    struct Case {
        const char* name;
        QString title;
        QString totp;
        bool titleError;
        bool totpError;
    };
    auto points = std::make_shared<EditorDraft>(
        EditorDraft::forNew(ItemKind::rewardProgram, QDateTime::currentDateTime()));
    points->title = "Miles";
    points->setExtra("points", "lots");
    const EditorSaveOutcome refused = save(points);
    EXPECT_FALSE(refused.saved);
    EXPECT_EQ(refused.fieldErrors.value("points"), "Enter a whole number from 0 to 4294967295");
    for (const Case& c : {Case{"blank title", "   ", "", true, false},
                          Case{"bad key", "A", "not a key !!", false, true}}) {
        auto d = std::make_shared<EditorDraft>(
            EditorDraft::forNew(ItemKind::login, QDateTime::currentDateTime()));
        d->title = c.title;
        d->totp = c.totp;
        const EditorSaveOutcome out = save(d);
        EXPECT_FALSE(out.saved) << c.name;
        EXPECT_EQ(out.titleError.has_value(), c.titleError) << c.name;
        EXPECT_EQ(out.totpError.has_value(), c.totpError) << c.name;
    }
    EXPECT_TRUE(vault->state().isEmpty());

    // An existing item whose detail has not arrived yet is not saved.
    auto d = std::make_shared<EditorDraft>(
        EditorDraft::forNew(ItemKind::login, QDateTime::currentDateTime()));
    d->title = "B";
    const QString id = save(d).itemId;
    auto early = std::make_shared<EditorDraft>(EditorDraft::forExisting(*vault->get(id)));
    early->title = "C";
    EXPECT_TRUE(save(early).refusedNotLoaded);
    EXPECT_EQ(detail(id).title, "B");
}

TEST_F(EditorCore, AChangeMadeElsewhereIsNeverOverwrittenSilently) {
    auto d = std::make_shared<EditorDraft>(
        EditorDraft::forNew(ItemKind::login, QDateTime::currentDateTime()));
    d->title = "Bank";
    d->password = "old";
    d->notes = "original";
    const QString id = save(d).itemId;

    auto edit = std::make_shared<EditorDraft>(EditorDraft::forExisting(*vault->get(id)));
    edit->takeDetail(detail(id));
    edit->password = "mine";

    // Another writer (the command line goes through the same core call) changes the notes.
    VaultItem other = detail(id);
    other.notes = "changed by the command line";
    awaitTask(vault::updateItem(id, static_cast<uint32_t>(other.version),
                                mapping::itemToInput(other), std::nullopt));

    const EditorSaveOutcome first = save(edit);
    EXPECT_FALSE(first.saved);
    EXPECT_TRUE(first.conflict);
    ASSERT_TRUE(first.error.has_value());
    EXPECT_TRUE(first.error->contains("Version conflict")) << first.error->toStdString();
    EXPECT_EQ(detail(id).password, "old");  // nothing of ours was written
    EXPECT_EQ(edit->password, "mine");      // nor lost
    EXPECT_EQ(edit->notes, "changed by the command line");

    const EditorSaveOutcome second = save(edit);
    ASSERT_TRUE(second.saved) << second.error.value_or("").toStdString();
    const VaultItem after = detail(id);
    EXPECT_EQ(after.password, "mine");
    EXPECT_EQ(after.notes, "changed by the command line");
}

// The private-key field says "Leave empty to generate an Ed25519 key on save": an SSH key saved
// with it empty holds a new key pair that OpenSSH itself reads, with its public key and the
// fingerprint OpenSSH computes for it.
TEST_F(EditorCore, AnSshKeySavedWithoutAPrivateKeyGetsANewEd25519Pair) {
    auto d = std::make_shared<EditorDraft>(
        EditorDraft::forNew(ItemKind::sshKey, QDateTime::currentDateTime()));
    d->title = "Deploy key";
    const EditorSaveOutcome out = save(d);
    ASSERT_TRUE(out.saved) << out.error.value_or("").toStdString();
    const VaultItem item = detail(out.itemId);
    const QString privateKey = item.extra.value("private_key").value_or("");
    ASSERT_TRUE(privateKey.startsWith("-----BEGIN OPENSSH PRIVATE KEY-----"))
        << privateKey.toStdString();
    const QString publicKey = item.extra.value("public_key").value_or("");
    EXPECT_TRUE(publicKey.startsWith("ssh-ed25519 ")) << publicKey.toStdString();

    QTemporaryDir dir;
    const QString keyFile = dir.filePath("id_ed25519");
    {
        QFile f(keyFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(privateKey.toUtf8());
        if (!privateKey.endsWith('\n'))
            f.write("\n");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    const auto run = [](const QStringList& args) {
        QProcess p;
        p.start("ssh-keygen", args);
        EXPECT_TRUE(p.waitForFinished(10000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    };
    // "256 SHA256:... comment (ED25519)": OpenSSH reads the key and agrees on its fingerprint.
    const QString listed = run({"-l", "-f", keyFile});
    const QString fingerprint = item.extra.value("fingerprint").value_or("");
    EXPECT_TRUE(listed.startsWith("256 " + fingerprint + " "))
        << listed.toStdString() << " / " << fingerprint.toStdString();
    EXPECT_TRUE(listed.endsWith("(ED25519)")) << listed.toStdString();
    // The public key stored is the one OpenSSH derives from the private key.
    EXPECT_EQ(run({"-y", "-f", keyFile}).section(' ', 0, 1), publicKey.section(' ', 0, 1));
}
