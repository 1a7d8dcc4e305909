// The import and export page against the real core: every import source with files made the way
// their programs make them (KeePass databases by keepassxc-cli, with a password and with a key
// file; the CSVs of Chrome, Firefox and Safari; Bitwarden, LastPass and 1Password exports), their
// counts and fields, a damaged file of each kind that imports nothing, the busy guard, the plain
// CSV read back by Python's csv module, the encrypted export restored into a fresh account, and
// the emergency kit that replaces the recovery key only once it is saved.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

#include <sys/stat.h>

#include <deque>

#include "app_core/services/providers.h"
#include "apps/tessaro/services/ffi_core_services.h"
#include "apps/tessaro/services/ffi_vault_info_service.h"
#include "apps/tessaro/services/ffi_vault_service.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "testing/real_core/core_fixture.h"
#include "vault_ui/import_export/file_choosers.h"
#include "vault_ui/import_export/import_export_page.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/tests/ui_test_support.h"

namespace {

using namespace tessaro;
using namespace tessaro::ui;
using bridge_test::awaitTask;

// The files the open dialog "chooses", in turn; none when the queue is empty.
class QueuedOpenDialog final : public FileOpenDialog {
public:
    // Consumed from the front, one per question, by file and folder choosers alike. A test assigns
    // the whole list at once, in the order the page will ask: a database first, then its key file.
    std::deque<std::optional<QString>> answers;
    QList<QList<FileTypeGroup>> asked;
    QCoro::Task<std::optional<QString>> chooseFile(QList<FileTypeGroup> groups) override {
        asked.push_back(groups);
        co_return next();
    }
    QCoro::Task<std::optional<QString>> chooseFolder() override { co_return next(); }

private:
    // Popping makes an extra question visible: once the queue is drained the dialog answers as if
    // the user had cancelled, so a flow that asks twice gets nothing the second time instead of
    // the same file again.
    std::optional<QString> next() {
        if (answers.empty())
            return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Answers with one fixed path until the test changes it; nullopt stands for a cancelled dialog.
// The names it was offered are kept, so an empty list also proves that a flow ended before it
// reached the save question.
class FixedSaveDialog final : public FileSaveDialog {
public:
    std::optional<QString> path;
    QStringList suggested;
    QCoro::Task<std::optional<QString>> ask(QString name, QList<FileTypeGroup>) override {
        suggested << name;
        co_return path;
    }
};

// Gives an empty string both for no dialog and for a dialog without such a label. That lets it be
// polled inside waitUntil while a dialog is still on its way.
QString text(VeltoOverlay* o, const char* name) {
    auto* l = o ? o->findChild<VeltoLabel*>(QString::fromLatin1(name)) : nullptr;
    return l ? l->text() : QString();
}

class ImportExportCore : public services_test::CoreTest {
protected:
    // Runs once per test through gtest, and a second time by hand in the restore test. Whatever it
    // builds must therefore be replaceable: the members are reassigned here, while the temporary
    // folder and the two dialog doubles stay the same.
    void SetUp() override {
        CoreTest::SetUp();
        ::setenv("TMPDIR", (root + "/tmp").toLocal8Bit().constData(), 1);
        // TMPDIR points into this test's own folder, so the export test can list it and prove that
        // no temporary file was left. The folder has to exist before the page writes there.
        QDir().mkpath(root + "/tmp");
        vault = std::make_shared<FfiVaultService>(bridge(), FfiVaultService::Callbacks{},
                                                  platform::systemClock(), false);
        // Loads the new account's items before the page is built on top of the service.
        awaitTask(vault->refresh());
        // The default is a user who passes the identity check. The fake outlives a second SetUp,
        // so the answer is set again here and not just where the fake is created.
        biometrics->capabilityValue = {true, true, true};
        biometrics->verifyAnswer = true;
        // The page finds its services through this container. The overrides put the core-backed
        // ones in place, with biometrics as the one fake among them. The vault override reads the
        // member through `this`, so it hands out whatever `vault` holds when it runs.
        ref = std::make_unique<state::ProviderContainer>(std::vector<state::Override>{
            vaultServiceProvider.overrideWith(
                [this](state::Ref) { return std::static_pointer_cast<VaultService>(vault); }),
            importServiceProvider.overrideWithValue(
                std::shared_ptr<ImportService>(std::make_shared<FfiImportService>(bridge()))),
            vaultInfoServiceProvider.overrideWithValue(
                std::shared_ptr<VaultInfoService>(std::make_shared<FfiVaultInfoService>(bridge()))),
            biometricServiceProvider.overrideWithValue(
                std::static_pointer_cast<BiometricService>(biometrics)),
            keyDerivationServiceProvider.overrideWithValue(std::shared_ptr<KeyDerivationService>(
                std::make_shared<FfiKeyDerivationService>(bridge()))),
        });
        // The dialog doubles are installed outside the fixture, through free functions, which is
        // why TearDown has to take them away again.
        setFileOpenDialog(opener);
        setFileSaveDialog(saver);
        page = new ImportExportPage(*ref, win.get());
        page->resize(win.get()->size());
        page->show();
        ui::testing::settle();
    }
    // Without this the doubles of a finished test would still be installed when the next one
    // starts.
    void TearDown() override {
        setFileOpenDialog(nullptr);
        setFileSaveDialog(nullptr);
        ::unsetenv("TMPDIR");
    }

    // Makes the parent folders as needed and returns the full path, so a call can stand directly
    // inside `answers` or an argument list. The file is closed when the function returns, so
    // another program can read all its bytes. An existing file of that name is overwritten.
    QString write(const QString& name, const QByteArray& bytes) {
        QString path = root + "/" + name;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Empty when no toast is showing, so a comparison with an expected message then fails with a
    // readable difference instead of crashing.
    QString toast() {
        ToastBody* t = ToastHost::of(win.get())->current();
        return t ? t->message() : QString();
    }
    // Also false when there is no toast, so EXPECT_FALSE on it says something only next to a check
    // of the message.
    bool toastIsDanger() {
        ToastBody* t = ToastHost::of(win.get())->current();
        return t && t->options().tone == ToastTone::danger;
    }
    VeltoOverlay* top() { return win.topOverlay(); }
    // Clicks the named button of the dialog on top.
    void press(const char* name) {
        // The page opens dialogs from a suspended task, so pending events must run before the top
        // overlay is the one the test means.
        ui::testing::settle();
        VeltoOverlay* o = top();
        ASSERT_NE(o, nullptr) << "no dialog for " << name;
        // The search covers the top dialog alone, so a button of the same name elsewhere in the
        // window cannot be hit by mistake.
        auto* b = o->findChild<VeltoButton*>(QString::fromLatin1(name));
        ASSERT_NE(b, nullptr) << name;
        ui::testing::click(b);
    }
    // Needs an open dialog. The text replaces what the field held, so a test can correct an entry
    // by calling this again for that field.
    void type(const char* name, const QString& value) {
        ui::testing::settle();
        auto* input = top()->findChild<VeltoInput*>(QString::fromLatin1(name));
        ASSERT_NE(input, nullptr) << name;
        input->setText(value);
    }
    // Ends each flow: waits for the page's task, then for the busy flag to drop, then for the
    // remaining events, so that the toast and the rows are up to date when the test looks at them.
    // Call it after the last dialog has been answered, since the task cannot complete while one is
    // waiting.
    void finish(QCoro::Task<void> task) {
        awaitTask(std::move(task));
        waitUntil([&] { return !page->busy(); });
        ui::testing::settle();
    }
    // Title -> item of the active vault, with its detail.
    std::map<QString, VaultItem> items() {
        // Refreshes first, because an import writes to the core and the list held by the service
        // may be older. The map is keyed by title, so two items of one title count once; tests
        // that expect duplicates count vault->list() instead.
        awaitTask(vault->refresh());
        std::map<QString, VaultItem> out;
        for (const VaultItem& i : vault->list(VaultFilter()))
            out[i.title] = *awaitTask(vault->fetchDetail(i.id));
        return out;
    }
    // A database of the entries of kKeePassXml made by keepassxc-cli; its password is "right".
    QString keePassDb();
    // Runs `args` and fails the test when the program cannot run.
    void run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
        // A failed ASSERT leaves just this helper, not the calling test, which then goes on and
        // fails at its own checks.
        QProcess p;
        auto env = QProcessEnvironment::systemEnvironment();
        // Lets a Qt program start on a machine without a display.
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(program, args);
        ASSERT_TRUE(p.waitForStarted(10000)) << program.toStdString() << " is not installed";
        p.write(input);
        // Sends end of input, so a program that reads its input to the end does not wait until the
        // timeout below.
        p.closeWriteChannel();
        ASSERT_TRUE(p.waitForFinished(60000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }

    // Owned by the fixture and not by SetUp, so files written before a second SetUp are still
    // there after it.
    testkit::TempDir tmp;
    QString root = QString::fromStdString(tmp.path().string());
    std::shared_ptr<FfiVaultService> vault;
    std::shared_ptr<ui::testing::FakeBiometrics> biometrics =
        std::make_shared<ui::testing::FakeBiometrics>();
    // Declared before `win`, so the window is destroyed first and the container outlives what is
    // shown in it.
    std::unique_ptr<state::ProviderContainer> ref;
    std::shared_ptr<QueuedOpenDialog> opener = std::make_shared<QueuedOpenDialog>();
    std::shared_ptr<FixedSaveDialog> saver = std::make_shared<FixedSaveDialog>();
    ui::testing::UiWindow win{AppLocale::en, VeltoTheme::light(), QSize(900, 900)};
    ImportExportPage* page = nullptr;
};

// ---- KeePass

const char* kKeePassXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<KeePassFile><Meta><Generator>test</Generator></Meta><Root><Group><Name>Root</Name>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID>
<String><Key>Title</Key><Value>Mail</Value></String>
<String><Key>UserName</Key><Value>ann@example.com</Value></String>
<String><Key>Password</Key><Value>p,w "quoted" 密码</Value></String>
<String><Key>URL</Key><Value>https://mail.example.com</Value></String>
<String><Key>Notes</Key><Value>line one
line two</Value></String>
<String><Key>PIN</Key><Value>1234</Value></String></Entry>
<Group><Name>Work</Name>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID>
<String><Key>Title</Key><Value>Jira</Value></String>
<String><Key>UserName</Key><Value>ann.w</Value></String>
<String><Key>Password</Key><Value>j-pass</Value></String>
<String><Key>URL</Key><Value>https://jira.example.com</Value></String></Entry>
</Group></Group></Root></KeePassFile>)";

// Takes one XML source through two databases, one with a password and one with a key file added,
// and drives the unlock dialog for both. The entries cover a nested group, a multi-line note, a
// field outside the standard five, and a password with a comma, quotes and Chinese characters.
TEST_F(ImportExportCore, KeePassDatabasesMadeByKeePassXcImportWithEveryField) {
    const QString xml = write("kp/source.xml", kKeePassXml);
    const QString plain = root + "/kp/password.kdbx";
    // With -p the program asks for the new password and then for its repetition, so the input
    // holds the same line twice.
    run("keepassxc-cli", {"import", "-q", "-p", xml, plain}, "kp-pass\nkp-pass\n");
    // 64 bytes plus 19 make 83, so the file is neither a 32-byte key nor 64 hex digits, two forms
    // that KeePass reads in a special way. It counts as an arbitrary file used as a key.
    const QString keyFile = write("kp/key.bin", QByteArray(64, '\x5a') + "random-ish key file");
    const QString keyed = root + "/kp/keyed.kdbx";
    run("keepassxc-cli", {"import", "-q", "-p", "--set-key-file", keyFile, xml, keyed},
        "kp-pass2\nkp-pass2\n");

    // With the password.
    opener->answers = {plain};
    // The task stops at the unlock dialog and is kept in a variable. The test answers the dialog
    // meanwhile and awaits the task in finish(); awaiting it here would block for good.
    auto task = page->importKdbx();
    ui::testing::settle();
    ASSERT_NE(top(), nullptr);
    EXPECT_EQ(text(top(), "dialogTitle"), "Unlock KeePass database");
    // Busy: every row but Apple Passwords is dimmed.
    EXPECT_TRUE(page->busy());
    // A row without an action cannot start a second import. The same row is checked again after
    // finish(), which shows that the busy state is lifted.
    EXPECT_FALSE(page->row("row.bitwarden")->hasAction());
    EXPECT_TRUE(page->row("row.applePasswords")->hasAction());
    type("keePassPassword", "kp-pass");
    press("keePassUnlock");
    finish(std::move(task));
    // Two, because the entry in the subgroup Work counts as well as the one directly under Root.
    EXPECT_EQ(toast(), "KeePass: 2 imported / 0 skipped");
    EXPECT_TRUE(page->row("row.bitwarden")->hasAction());
    auto got = items();
    ASSERT_EQ(got.size(), 2u);
    const VaultItem& mail = got.at("Mail");
    EXPECT_EQ(mail.username, "ann@example.com");
    EXPECT_EQ(mail.password, QString::fromUtf8("p,w \"quoted\" 密码"));
    EXPECT_EQ(mail.urls, QStringList{"https://mail.example.com"});
    EXPECT_EQ(mail.notes, "line one\nline two");
    // Title, user name, password, URL and notes went to fields of their own, so PIN is the one
    // left over and keeps its name as the label.
    ASSERT_EQ(mail.customFields.size(), 1);
    EXPECT_EQ(mail.customFields[0].label, "PIN");
    EXPECT_EQ(mail.customFields[0].value, "1234");
    EXPECT_EQ(got.at("Jira").password, "j-pass");

    // With the password and the key file, chosen in the dialog.
    opener->answers = {keyed, keyFile};
    // The database answer is taken from the queue at the start of the flow; the key file stays
    // queued until the chooser button in the dialog is pressed.
    task = page->importKdbx();
    ui::testing::settle();
    type("keePassPassword", "kp-pass2");
    press("keePassChooseKeyFile");
    ui::testing::settle();
    // The path shown proves that the second answer arrived before Unlock is pressed. Without it a
    // failed unlock could not be told from a key file that was never chosen.
    EXPECT_EQ(text(top(), "keePassKeyFile"), keyFile);
    press("keePassUnlock");
    finish(std::move(task));
    EXPECT_EQ(toast(), "KeePass: 2 imported / 0 skipped");
    awaitTask(vault->refresh());
    // Counted on the list, since items() would merge the equal titles and still report 2.
    EXPECT_EQ(vault->list(VaultFilter()).size(), 4);  // no duplicate detection: added again
}

// Building the argument list already writes the XML, and that creates the kp folder the new
// database goes into.
QString ImportExportCore::keePassDb() {
    QString db = root + "/kp/db.kdbx";
    run("keepassxc-cli", {"import", "-q", "-p", write("kp/source.xml", kKeePassXml), db},
        "right\nright\n");
    return db;
}

// Three ways for an unlock to end without items: a wrong password, a file cut short, and Cancel.
// They run in one vault that must stay empty throughout.
TEST_F(ImportExportCore, AWrongKeePassPasswordOrADamagedDatabaseImportsNothing) {
    const QString db = keePassDb();
    opener->answers = {db};
    auto task = page->importKdbx();
    ui::testing::settle();
    type("keePassPassword", "wrong");
    press("keePassUnlock");
    finish(std::move(task));
    EXPECT_EQ(toast(), "Operation failed: KeePass master password is incorrect");
    EXPECT_TRUE(toastIsDanger());

    QFile f(db);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The cut file is opened with the correct password, so the failure can come from nothing but
    // the lost bytes. The exact message is left open; only the failure prefix is checked.
    const QString cut = write("kp/cut.kdbx", f.readAll().left(700));
    opener->answers = {cut};
    task = page->importKdbx();
    ui::testing::settle();
    type("keePassPassword", "right");
    press("keePassUnlock");
    finish(std::move(task));
    EXPECT_TRUE(toast().startsWith("Operation failed: ")) << toast().toStdString();
    // Covers the wrong password as well, since nothing cleared the vault between the two attempts.
    EXPECT_TRUE(items().empty());

    // Cancelling the unlock dialog ends the flow quietly.
    opener->answers = {db};
    task = page->importKdbx();
    ui::testing::settle();
    // Cancel also has to complete the task; if it did not, finish() would never see the page leave
    // its busy state.
    press("keePassCancel");
    finish(std::move(task));
    EXPECT_TRUE(items().empty());
}

// While an import runs, a guided import that slips past its dimmed row shows neither its guide
// nor the 1Password chooser (answering either would lead to an import the page refuses) and
// leaves the running one alone.
TEST_F(ImportExportCore, AGuidedImportStartedWhileAnotherRunsShowsNothing) {
    // A single answer is queued and the running import takes it, so a guided import that did reach
    // a file chooser would be told that the user cancelled.
    opener->answers = {keePassDb()};
    auto running = page->importKdbx();
    ui::testing::settle();
    ASSERT_TRUE(page->busy());
    // Kept to compare identity later: the same pointer on top means that no dialog was opened over
    // this one and that this one was not closed.
    VeltoOverlay* unlock = top();
    ASSERT_EQ(text(unlock, "dialogTitle"), "Unlock KeePass database");
    // Held as functions, not as tasks, because a task begins its work when it is created, and here
    // they must start one after another inside the loop.
    const std::vector<std::pair<const char*, std::function<QCoro::Task<void>()>>> guided = {
        {"Bitwarden", [this] { return page->importBitwardenGuided(); }},
        {"LastPass", [this] { return page->importLastPassGuided(); }},
        {"browser CSV", [this] { return page->importBrowserCsv(); }},
        {"1Password", [this] { return page->importOnePassword(); }},
    };
    for (const auto& [what, start] : guided) {
        auto task = start();
        ui::testing::settle();
        // Ready means that the call ran to its end at once; a task waiting at a guide or a chooser
        // would still be open here.
        EXPECT_TRUE(task.isReady()) << what;
        EXPECT_EQ(top(), unlock) << what << " opened a dialog over the running import";
    }
    // The first import is then completed as usual, which shows that the refused ones did not
    // disturb its dialog or its state.
    type("keePassPassword", "right");
    press("keePassUnlock");
    finish(std::move(running));
    EXPECT_EQ(toast(), "KeePass: 2 imported / 0 skipped");
    EXPECT_TRUE(opener->answers.empty());
}

// ---- browsers

struct BrowserFile {
    const char* name;
    QByteArray content;
    // Its size is also the number of imported items the toast must report, so the sample rows and
    // this map have to change together.
    std::map<QString, std::pair<QString, QString>> expected;  // title -> (username, password)
};

// Imports the three files one after another into the same vault, each through the guide and the
// chooser, and checks the toast, the growing total and the fields of the new items.
TEST_F(ImportExportCore, ChromeFirefoxAndSafariExportsImportWithTheirCounts) {
    const std::vector<BrowserFile> files = {
        {"Chrome Passwords.csv",
         "name,url,username,password,note\r\n"
         "github.com,https://github.com/session,octocat,\"gh,pass\",\"codes: 1\r\n2\"\r\n"
         "accounts.google.com,https://accounts.google.com/,ann@gmail.com,g-pass,\r\n",
         {{"github.com", {"octocat", "gh,pass"}},
          {"accounts.google.com", {"ann@gmail.com", "g-pass"}}}},
        {"logins.csv",
         "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\","
         "\"timeCreated\",\"timeLastUsed\",\"timePasswordChanged\"\r\n"
         "\"https://www.mozilla.org\",\"fox\",\"ff pass \",,\"https://www.mozilla.org\","
         "\"{0b1c2d3e}\",\"1700000000000\",\"1700000000000\",\"1700000000000\"\r\n",
         {{"mozilla.org", {"fox", "ff pass "}}}},
        {"Passwords.csv",
         "Title,URL,Username,Password,Notes,OTPAuth\n"
         "Bank,https://bank.example,,b\"pass,\"PIN 0000, branch 12\",\n",
         {{"Bank", {"", "b\"pass"}}}},
    };
    // Earlier files stay in the vault, so the expected size grows from 2 to 3 to 4. This holds
    // because no title occurs in two samples.
    int total = 0;
    for (const BrowserFile& file : files) {
        opener->answers = {write(file.name, file.content)};
        auto task = page->importBrowserCsv();
        ui::testing::settle();
        ASSERT_EQ(text(top(), "confirmTitle"), "Export passwords from your browser");
        press("confirmButton");
        finish(std::move(task));
        EXPECT_EQ(toast(),
                  QStringLiteral("Passwords saved in your browser: %1 imported / 0 skipped")
                      .arg(file.expected.size()))
            << file.name;
        total += int(file.expected.size());
        const auto got = items();
        EXPECT_EQ(int(got.size()), total);
        for (const auto& [title, up] : file.expected) {
            ASSERT_TRUE(got.contains(title)) << title.toStdString();
            // An unset user name and an empty one count as equal here, which the Bank row with its
            // empty column needs.
            EXPECT_EQ(got.at(title).username.value_or(QString()), up.first);
            EXPECT_EQ(got.at(title).password, up.second);
            EXPECT_EQ(got.at(title).kind, ItemKind::login);
        }
    }
    // The quoted note held CRLF in the file and arrives with a plain LF.
    EXPECT_EQ(items().at("github.com").notes, "codes: 1\n2");
    EXPECT_EQ(items().at("Bank").notes, "PIN 0000, branch 12");
}

// Shows two kinds of failure. A CSV that is readable but unusable ends with counts of zero and a
// details dialog; a file that cannot be decoded as text ends with an error toast and no details.
TEST_F(ImportExportCore, ABrowserFileWithoutItsColumnsOrNotUtf8ImportsNothing) {
    opener->answers = {write("bad.csv", "site,login\nexample.com,ann\n")};
    auto task = page->importBrowserCsv();
    ui::testing::settle();
    press("confirmButton");
    // Lets the guide close first. The wait below accepts any dialog on top and could otherwise
    // take the guide for the details.
    ui::testing::settle();
    // The counts, then the details dialog with the reason.
    waitUntil([&] { return top() != nullptr; });
    EXPECT_EQ(text(top(), "dialogTitle"), "Passwords saved in your browser skipped details");
    EXPECT_EQ(text(top(), "importErrorLine"),
              "• The CSV is missing required columns (name and password)");
    // The import task waits at this dialog, so it must be closed before finish() is called.
    press("importErrorsClose");
    finish(std::move(task));
    EXPECT_EQ(toast(), "Passwords saved in your browser: 0 imported / 0 skipped");
    // A run that imported nothing still reports its counts in the normal tone; the reason is given
    // in the details dialog.
    EXPECT_FALSE(toastIsDanger());

    // A Firefox export cut off inside its last row: not even its whole rows come in, and the
    // details say why.
    opener->answers = {write("cut logins.csv",
                             "\"url\",\"username\",\"password\",\"httpRealm\"\r\n"
                             "\"https://a.example\",\"ann\",\"pw-a\",\r\n"
                             "\"https://b.example\",\"bob\",\"pw-")};
    // The last field, \"pw- in the sample, is opened but never closed. The row before it is whole,
    // yet it must not be imported either, or the user could take a partial import for a complete
    // one.
    task = page->importBrowserCsv();
    ui::testing::settle();
    press("confirmButton");
    ui::testing::settle();
    waitUntil([&] { return top() != nullptr; });
    EXPECT_EQ(text(top(), "dialogTitle"), "Passwords saved in your browser skipped details");
    EXPECT_EQ(text(top(), "importErrorLine"),
              "• The CSV ends inside a quoted field, so the file looks cut short and nothing was "
              "imported. Export it again from the browser and try once more.");
    press("importErrorsClose");
    finish(std::move(task));
    EXPECT_EQ(toast(), "Passwords saved in your browser: 0 imported / 0 skipped");
    EXPECT_TRUE(items().empty());

    // The byte e9 is an accented e in Latin-1. In UTF-8 it would have to be followed by
    // continuation bytes, and the comma after it is not one, so decoding must fail.
    opener->answers = {write("latin1.csv", "name,password\nCaf\xe9,pw\n")};
    task = page->importBrowserCsv();
    ui::testing::settle();
    // No details dialog is expected this time, so the flow goes straight from the guide to
    // finish().
    press("confirmButton");
    finish(std::move(task));
    EXPECT_TRUE(toast().startsWith("Operation failed: The file is not UTF-8 text"))
        << toast().toStdString();
    EXPECT_TRUE(items().empty());
}

// ---- the other managers

QByteArray bitwardenJson() {
    // One login and one secure note, told apart by their type numbers, so the import must produce
    // two kinds of items from one list.
    return R"({"encrypted": false, "folders": [], "items": [
      {"id": "i1", "type": 1, "name": "Forum", "notes": "bw note", "favorite": false,
       "login": {"username": "ann", "password": "bw-pass",
                 "uris": [{"match": null, "uri": "https://forum.example"}]}},
      {"id": "i2", "type": 2, "name": "Recipe", "notes": "flour, sugar",
       "secureNote": {"type": 0}}]})";
}

QByteArray lastPassCsv() {
    return "url,username,password,totp,extra,name,grouping,fav\n"
           "https://shop.example,lp-user,lp-pass,,\"a note, with comma\",Shop,Shopping,0\n"
           "http://sn,,,,secret words,Diary,Notes,0\n";
}

QByteArray onePif() {
    // The format puts one JSON object on a line and follows it with a separator line of asterisks,
    // so the file as a whole is not valid JSON and has to be read line by line.
    return R"({"uuid":"A1","typeName":"webforms.WebForm","title":"Portal","location":"https://portal.example","secureContents":{"fields":[{"designation":"username","name":"u","value":"p-user","type":"T"},{"designation":"password","name":"p","value":"p-pass","type":"P"}],"notesPlain":"portal notes"}}
***5642bee8-a5ff-11dc-8314-0800200c9a66***
)";
}

QByteArray onePuxData() {
    // User name and password are entries of loginFields that are recognised by their designation,
    // while the title and the address come from the overview object.
    return R"({"accounts":[{"attrs":{"accountName":"Ann","name":"Ann","email":"ann@example.com","uuid":"ACC"},
      "vaults":[{"attrs":{"uuid":"V1","name":"Personal","type":"P"},"items":[
        {"uuid":"I1","favIndex":0,"createdAt":1690000000,"updatedAt":1690000001,"state":"active",
         "categoryUuid":"001","details":{"loginFields":[
            {"value":"op-user","id":"","name":"username","fieldType":"T","designation":"username"},
            {"value":"op-pass","id":"","name":"password","fieldType":"P","designation":"password"}],
          "notesPlain":"op notes","sections":[],"passwordHistory":[]},
         "overview":{"subtitle":"op-user","urls":[{"label":"","url":"https://op.example"}],
                     "title":"Op Site","url":"https://op.example","tags":[]}}]}]}]})";
}

// Runs four imports into one vault and reads the fields back at the end. The titles are all
// different, so no item hides another in the map.
TEST_F(ImportExportCore, BitwardenLastPassAndOnePasswordExportsImport) {
    // Bitwarden, after its guide.
    opener->answers = {write("bitwarden_export.json", bitwardenJson())};
    auto task = page->importBitwardenGuided();
    ui::testing::settle();
    EXPECT_EQ(text(top(), "confirmTitle"), "Export from Bitwarden");
    press("confirmButton");
    finish(std::move(task));
    EXPECT_EQ(toast(), "Bitwarden: 2 imported / 0 skipped");

    // LastPass, after its guide.
    opener->answers = {write("lastpass_export.csv", lastPassCsv())};
    task = page->importLastPassGuided();
    ui::testing::settle();
    EXPECT_EQ(text(top(), "confirmTitle"), "Export from LastPass");
    press("confirmButton");
    finish(std::move(task));
    EXPECT_EQ(toast(), "LastPass: 2 imported / 0 skipped");

    // 1Password 7: the parent folder of the .1pif export.
    write("op7/Export.1pif/data.1pif", onePif());
    // The answer is the folder above Export.1pif, not the data file itself, so the import has to
    // find the export inside it.
    opener->answers = {root + "/op7"};
    task = page->importOnePassword();
    ui::testing::settle();
    EXPECT_EQ(text(top(), "dialogTitle"), "Import from 1Password");
    // The choice is looked up as a plain QWidget, because press() searches for VeltoButton only.
    ui::testing::click(top()->findChild<QWidget*>("onePassword7"));
    finish(std::move(task));
    EXPECT_EQ(toast(), "1Password: 1 imported / 0 skipped");

    // 1Password 8: the .1pux, a zip holding export.data.
    write("op8/export.data", onePuxData());
    write("op8/export.attributes", R"({"version":3,"description":"1Password Unencrypted Export"})");
    // With -c the arguments after the script begin at sys.argv[1]: first the archive, then the
    // source folder. The second parameter of z.write stores both files at the top of the archive,
    // without the op8 folder in their names.
    run("python3", {"-c",
                    "import zipfile,sys\n"
                    "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                    "z.write(sys.argv[2]+'/export.data','export.data')\n"
                    "z.write(sys.argv[2]+'/export.attributes','export.attributes')\n"
                    "z.close()",
                    root + "/export.1pux", root + "/op8"});
    opener->answers = {root + "/export.1pux"};
    task = page->importOnePassword();
    ui::testing::settle();
    ui::testing::click(top()->findChild<QWidget*>("onePassword8"));
    finish(std::move(task));
    EXPECT_EQ(toast(), "1Password: 1 imported / 0 skipped");

    const auto got = items();
    EXPECT_EQ(got.at("Forum").password, "bw-pass");
    EXPECT_EQ(got.at("Forum").notes, "bw note");
    EXPECT_EQ(got.at("Recipe").kind, ItemKind::secureNote);
    EXPECT_EQ(got.at("Shop").username, "lp-user");
    EXPECT_EQ(got.at("Shop").notes, "a note, with comma");
    EXPECT_EQ(got.at("Diary").kind, ItemKind::secureNote);
    EXPECT_EQ(got.at("Portal").password, "p-pass");
    EXPECT_EQ(got.at("Op Site").password, "op-pass");
    EXPECT_EQ(got.at("Op Site").username, "op-user");
}

// Feeds one broken file to each of four import flows in the same vault and expects it to stay
// empty after every one.
TEST_F(ImportExportCore, ADamagedFileOfEachFormatImportsNothing) {
    struct Damaged {
        const char* name;
        QByteArray content;
        std::function<QCoro::Task<void>()> start;
        bool guide;
    };
    // Half of a valid export: it begins like the real thing and breaks off inside the JSON.
    const QByteArray bw = bitwardenJson();
    // The 1Password sample starts with the signature of a zip entry but has no archive behind it,
    // so a check of the first bytes alone would let it pass. The backup sample likewise has a
    // plausible beginning and nothing usable after it.
    const std::vector<Damaged> cases = {
        {"bw.json", bw.left(bw.size() / 2), [this] { return page->importBitwardenGuided(); }, true},
        {"lp.csv", "this is not a LastPass export at all",
         [this] { return page->importLastPassGuided(); }, true},
        {"op.1pux", "PK\x03\x04 truncated zip", [this] { return page->importOnePassword(); },
         false},
        {"backup.tqvault", "TQV1 not a bundle", [this] { return page->importTqvault(); }, false},
    };
    for (const Damaged& d : cases) {
        opener->answers = {write(d.name, d.content)};
        auto task = d.start();
        ui::testing::settle();
        // The flows ask different things before they read the file: a guide to confirm, a choice
        // of 1Password version, or the backup password. A new case needs a branch here if its
        // dialog is a different one.
        if (d.guide)
            press("confirmButton");
        else if (std::string(d.name) == "op.1pux")
            ui::testing::click(top()->findChild<QWidget*>("onePassword8"));
        else {
            type("backupPassword", "whatever-password");
            press("backupOk");
        }
        finish(std::move(task));
        // Either ending is accepted, an error or a count of zero, since the formats report damage
        // differently. The empty vault below is the firm requirement.
        EXPECT_TRUE(toast().startsWith("Operation failed: ") || toast().contains("0 imported / "))
            << d.name << ": " << toast().toStdString();
        EXPECT_TRUE(items().empty()) << d.name;
    }
}

// ---- exports

TEST_F(ImportExportCore, ThePlainCsvReadsBackWithPythonAndIsPrivate) {
    // Holds the expected value of each CSV column as plain text, so one table serves both to
    // create the items and to compare what Python reads.
    struct Row {
        QString title, url, user, pass, note;
    };
    // Each row strains a different part of the CSV writing: doubled quotes, commas, non-Latin text
    // with mixed line breaks, and values starting with =, + or @, which must come back unchanged.
    const std::vector<Row> rows = {
        {"Quote \"me\"", "https://q.example", "ann", "p\"w", "plain"},
        {"Comma, title", "https://c.example", "bob, jr", "a,b,c", "note, with comma"},
        {QString::fromUtf8("日本語のメモ"), "", QString::fromUtf8("ユーザー"),
         QString::fromUtf8("パス🔑"), "line 1\nline 2\r\nline 3"},
        {"=cmd()", "https://formula.example", "", "+1", "@at"},
    };
    for (const Row& r : rows) {
        VaultItem i{.id = "draft-" + r.title, .kind = ItemKind::login, .title = r.title};
        // An empty user name or address is left unset on the item, not stored as an empty string.
        // In the CSV both must still come out as empty columns, or the later ones would shift.
        if (!r.user.isEmpty())
            i.username = r.user;
        i.password = r.pass;
        if (!r.url.isEmpty())
            i.urls = {r.url};
        i.notes = r.note;
        awaitTask(vault->createAndWait(i));
    }
    // A trashed item stays out.
    awaitTask(vault->createAndWait({.id = "draft-t", .kind = ItemKind::login, .title = "Gone"}));
    // The item to be trashed is found by its title after a refresh, and the id from the list is
    // the one passed on, not the draft id it was created with.
    awaitTask(vault->refresh());
    for (const VaultItem& i : vault->list(VaultFilter()))
        if (i.title == "Gone")
            vault->deleteItem(i.id);
    // deleteItem gives no task to await, so the export must wait until its write is through.
    // Otherwise the item might still be counted.
    waitUntil([&] { return vault->writesInFlight() == 0; });

    // The chosen name is a link to another file: the export replaces the link, never writes
    // through it.
    const QString victim = write("victim.txt", "keep me");
    const QString chosen = root + "/out/Tessaro.csv";
    QDir().mkpath(root + "/out");
    // The first argument is the target and the second the name of the link, so Tessaro.csv now
    // points at victim.txt.
    ASSERT_TRUE(QFile::link(victim, chosen));
    saver->path = chosen;
    auto task = page->exportPlainCsv();
    ui::testing::settle();
    EXPECT_EQ(text(top(), "confirmTitle"), "Plain CSV (dangerous)");
    press("confirmButton");
    finish(std::move(task));
    // Five items were created and one was trashed, hence 4.
    EXPECT_EQ(toast(), "Exported 4 items to " + chosen);
    ASSERT_EQ(saver->suggested.size(), 1);
    EXPECT_TRUE(saver->suggested[0].startsWith("Tessaro-") && saver->suggested[0].endsWith(".csv"));
    QFile victimFile(victim);
    ASSERT_TRUE(victimFile.open(QIODevice::ReadOnly));
    // Together with the next check this tells replacing from writing through: the target keeps its
    // text, and the chosen name is now a regular file.
    EXPECT_EQ(victimFile.readAll(), "keep me");
    EXPECT_FALSE(QFileInfo(chosen).isSymLink());
    struct stat st {};
    ASSERT_EQ(::stat(chosen.toLocal8Bit().constData(), &st), 0);
    // Readable and writable by the owner alone, since the passwords in it are plain text. The mask
    // drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    // The temporary file is gone.
    EXPECT_TRUE(QDir(root + "/tmp").entryList(QDir::Files | QDir::Hidden).isEmpty());

    // Python's csv module reads back every value.
    QProcess py;
    // Opening with newline='' stops Python from translating line breaks, so the CRLF and LF inside
    // the third note can be compared exactly. JSON carries the table back without a second round
    // of CSV parsing.
    py.start("python3", {"-c",
                         "import csv,json,sys\n"
                         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                         "    print(json.dumps(list(csv.reader(f))))",
                         chosen});
    ASSERT_TRUE(py.waitForFinished(30000));
    const QJsonArray table = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    // One header row and four items; a line break taken for the end of a row would make it more.
    ASSERT_EQ(table.size(), 5);
    EXPECT_EQ(table[0].toArray(), (QJsonArray{"name", "url", "username", "password", "note"}));
    std::map<QString, QJsonArray> byTitle;
    // Starts at 1 to pass over the header. Looking rows up by title keeps the test independent of
    // the order in which items are exported.
    for (qsizetype i = 1; i < table.size(); ++i)
        byTitle[table[i].toArray()[0].toString()] = table[i].toArray();
    for (const Row& r : rows) {
        ASSERT_TRUE(byTitle.contains(r.title)) << r.title.toStdString();
        EXPECT_EQ(byTitle[r.title], (QJsonArray{r.title, r.url, r.user, r.pass, r.note}))
            << r.title.toStdString() << ": "
            << QJsonDocument(byTitle[r.title]).toJson(QJsonDocument::Compact).toStdString();
    }
}

// A plain export asks for confirmation and then for identity. This refuses first one and then the
// other, and refuses the encrypted export at its identity check.
TEST_F(ImportExportCore, RefusingAnExportAtEitherQuestionWritesNothing) {
    saver->path = root + "/never.csv";
    auto task = page->exportPlainCsv();
    ui::testing::settle();
    press("cancelButton");
    finish(std::move(task));
    // From here on the confirmation is given and the biometric check is what says no.
    biometrics->verifyAnswer = false;
    task = page->exportPlainCsv();
    ui::testing::settle();
    press("confirmButton");
    finish(std::move(task));
    EXPECT_EQ(toast(), "Authentication cancelled — action not performed");
    // No button is pressed for this one: the identity check comes before the export password
    // dialog, so the refusal ends the task without any dialog to answer.
    task = page->exportTqvault();
    finish(std::move(task));
    EXPECT_EQ(toast(), "Authentication cancelled — action not performed");
    EXPECT_FALSE(QFile::exists(root + "/never.csv"));
    // A missing file alone could also mean a failed write. The empty list shows that the save
    // dialog was never reached in any of the three attempts.
    EXPECT_TRUE(saver->suggested.isEmpty());
}

// Exports two items, replaces the account by a new one, restores the file into it and compares
// field by field. On the way it checks the rules of the password dialog and the refusal of a wrong
// backup password.
TEST_F(ImportExportCore, TheEncryptedExportRestoresIntoAFreshAccountWithNothingLost) {
    VaultItem card{.id = "draft-card", .kind = ItemKind::creditCard, .title = "Visa"};
    card.notes = "emergency only";
    // Card data lives in the extra map and not in fields of its own, so it shows whether the
    // backup carries that map too.
    card.extra = {{"cardholder", "ANN SMITH"}, {"number", "4111111111111111"}};
    awaitTask(vault->createAndWait(card));
    awaitTask(vault->createAndWait({.id = "draft-l",
                                    .kind = ItemKind::login,
                                    .title = "Forum",
                                    .username = "ann",
                                    .password = QString::fromUtf8("pä,ss\"wörd"),
                                    .urls = {"https://forum.example"}}));
    // Taken with full details before the export, as the reference for the comparison at the end.
    const auto before = items();

    saver->path = root + "/backup.tqvault";
    auto task = page->exportTqvault();
    ui::testing::settle();
    // The password rules of the dialog.
    type("exportPassword", "1234567");
    // Both entries agree and are one character short of the minimum, so the length rule is the one
    // that must speak.
    type("exportPasswordConfirm", "1234567");
    press("exportOk");
    // Read directly after the click, without settling: the dialog checks the entries at once and
    // stays open with the message.
    EXPECT_EQ(text(top(), "exportPasswordError"), "Export password must be at least 8 characters");
    type("exportPassword", "export-pw");
    type("exportPasswordConfirm", "export-pX");
    press("exportOk");
    EXPECT_EQ(text(top(), "exportPasswordError"), "Passwords do not match");
    // Only the confirmation is typed again. The dialog has kept the password from the attempt
    // before, so the two now match.
    type("exportPasswordConfirm", "export-pw");
    press("exportOk");
    finish(std::move(task));
    EXPECT_EQ(toast(), "Encrypted export saved to " + root + "/backup.tqvault");
    EXPECT_TRUE(saver->suggested.last().startsWith("Tessaro-"));
    EXPECT_TRUE(saver->suggested.last().endsWith(".tqvault"));
    struct stat st {};
    ASSERT_EQ(::stat((root + "/backup.tqvault").toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);

    // A fresh account on this data folder (SetUp erases the account and makes a new one).
    delete page;
    // The order matters: the page was built on the container, and the container hands out the
    // vault service. Each user goes before what it uses, and SetUp then builds all three again.
    ref.reset();
    vault.reset();
    SetUp();
    // Proves that the account really is new; items left over from before would make the restore
    // look successful.
    ASSERT_TRUE(items().empty());

    // The wrong password first, then the right one.
    opener->answers = {root + "/backup.tqvault"};
    task = page->importTqvault();
    ui::testing::settle();
    type("backupPassword", "not-the-password");
    press("backupOk");
    finish(std::move(task));
    EXPECT_EQ(toast(), "Operation failed: Backup password is incorrect");
    // The wrong password must leave nothing behind, or the count and the comparison after the
    // second attempt would be off.
    EXPECT_TRUE(items().empty());

    opener->answers = {root + "/backup.tqvault"};
    task = page->importTqvault();
    ui::testing::settle();
    type("backupPassword", "export-pw");
    press("backupOk");
    finish(std::move(task));
    EXPECT_EQ(toast(), "Restored 2 item(s) from backup");
    const auto after = items();
    // Equal sizes rule out extra items, and after.at() throws if a title is lost, so the loop
    // covers both directions.
    ASSERT_EQ(after.size(), before.size());
    for (const auto& [title, item] : before) {
        const VaultItem& restored = after.at(title);
        EXPECT_EQ(restored.kind, item.kind);
        EXPECT_EQ(restored.username, item.username);
        EXPECT_EQ(restored.password, item.password);
        EXPECT_EQ(restored.urls, item.urls);
        EXPECT_EQ(restored.notes, item.notes);
        EXPECT_EQ(restored.extra, item.extra);
    }
}

// A backup names the cost of its own key derivation, so opening one can demand far more memory and
// time than usual. The test raises that cost in a real backup and checks that the user is asked
// first and can still stop the work afterwards.
TEST_F(ImportExportCore, ABackupAskingACostlyUnlockRunsOnlyOnceAgreedAndCancelEndsIt) {
    awaitTask(vault->createAndWait(
        {.id = "draft-l", .kind = ItemKind::login, .title = "Forum", .password = "pw"}));
    saver->path = root + "/backup.tqvault";
    auto task = page->exportTqvault();
    ui::testing::settle();
    type("exportPassword", "export-pw");
    type("exportPasswordConfirm", "export-pw");
    press("exportOk");
    finish(std::move(task));
    // The backup's header rewritten to ask 300 MB and 64 passes, far more than our own.
    QFile made(root + "/backup.tqvault");
    ASSERT_TRUE(made.open(QIODevice::ReadOnly));
    const QByteArray bytes = made.readAll();
    // The backup begins with a JSON header on a line of its own. Only that line is parsed and
    // changed; the bytes behind it are carried over untouched.
    const qsizetype newline = bytes.indexOf('\n');
    QJsonObject header = QJsonDocument::fromJson(bytes.left(newline)).object();
    QJsonObject kdf = header["kdf"].toObject();
    // 300 << 20 is 314572800 bytes, which the question must show as 300 MB.
    kdf["memLimit"] = static_cast<double>(300 << 20);
    kdf["opsLimit"] = 64;
    header["kdf"] = kdf;
    // The rest is taken from the line break onwards, so the break between header and content is
    // kept without adding one.
    const QString asking =
        write("asking.tqvault",
              QJsonDocument(header).toJson(QJsonDocument::Compact) + bytes.mid(newline));
    const size_t before = items().size();
    // Brings a restore as far as the question about the slow unlock and returns the task still
    // suspended there, so the two cases below differ only in the button they press.
    const auto restore = [&] {
        opener->answers = {asking};
        QCoro::Task<void> restoring = page->importTqvault();
        ui::testing::settle();
        type("backupPassword", "export-pw");
        press("backupOk");
        // Waits for this title and not just for any dialog, since the password dialog may still be
        // on top for a moment.
        waitUntil([&] { return text(top(), "confirmTitle") == "An unusually slow unlock"; });
        EXPECT_TRUE(text(top(), "confirmParagraph").contains("300 MB of memory"))
            << text(top(), "confirmParagraph").toStdString();
        return restoring;
    };

    // Declined: nothing runs and nothing is restored.
    auto declined = restore();
    press("cancelButton");
    finish(std::move(declined));
    // The original item is still in the vault, so the measure is an unchanged count and not an
    // empty vault.
    EXPECT_EQ(items().size(), before);

    // Agreed, it runs under a progress whose Cancel ends it.
    auto agreed = restore();
    press("confirmButton");
    // The derivation runs in the background, so its progress dialog has to be awaited before
    // Cancel can be pressed.
    waitUntil([&] { return top() && top()->objectName() == "derivationProgress"; });
    press("derivationCancel");
    finish(std::move(agreed));
    // The progress must be gone as well; left open, it would cover the page after the work has
    // ended.
    EXPECT_EQ(top(), nullptr);
    EXPECT_EQ(items().size(), before);
}

// Goes through the kit twice, once with the save cancelled and once saved, and tests the old key
// against the account itself each time instead of relying on the toast.
TEST_F(ImportExportCore, TheRecoveryKeyIsReplacedOnlyOnceTheKitIsSaved) {
    // Made on the account directly, so the test holds a working key whose fate it can follow.
    const std::string oldKey = account().setupRecoveryKey();
    // Save cancelled: the old key stays in force.
    saver->path = std::nullopt;
    auto task = page->saveEmergencyKit();
    ui::testing::settle();
    EXPECT_EQ(text(top(), "confirmTitle"), "Regenerate Recovery Key?");
    press("confirmButton");
    finish(std::move(task));
    EXPECT_EQ(toast(), "Emergency Kit not saved — your current Recovery Key still works");
    // It does: it sets a new master password (and locks).
    account().resetMasterPasswordWithRecoveryKey(oldKey, "after the cancel");
    // The reset left the vault locked, and the second kit needs an unlocked one.
    account().unlock("after the cancel");

    saver->path = root + "/kit.html";
    task = page->saveEmergencyKit();
    ui::testing::settle();
    press("confirmButton");
    finish(std::move(task));
    EXPECT_EQ(toast(), "Emergency Kit saved");
    EXPECT_EQ(saver->suggested.last(), "Tessaro-Emergency-Kit.html");
    QFile kit(root + "/kit.html");
    ASSERT_TRUE(kit.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(kit.readAll());
    // The saved kit must carry the new key; one that still printed the old key would be useless
    // from the moment it was saved.
    EXPECT_FALSE(html.contains(QString::fromStdString(oldKey)));

    // The old key no longer resets the password; the new one in the kit was put in force.
    account().lockVault();
    try {
        account().resetMasterPasswordWithRecoveryKey(oldKey, "new one 1");
        // Reached only if the reset did not throw, so a key that is still accepted fails the test
        // instead of passing unnoticed.
        ADD_FAILURE() << "the old recovery key still works";
    } catch (const core::CoreError& e) {
        // The kind matters: the key must be turned down as a credential, and an error of another
        // sort would not prove that it was replaced.
        EXPECT_EQ(e.kind(), core::CoreError::Kind::invalidCredentials);
    }
}

}  // namespace
