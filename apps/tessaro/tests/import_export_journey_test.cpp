// Imports and exports in the real tessaro-desktop under an X server, with real clicks, typing and
// the real file dialogs: from the get-started card to the import and export page; a KeePass
// database made by keepassxc-cli (with a password, then with a password and a key file), the
// CSVs of Chrome, Firefox and Safari, and the exports of Bitwarden, LastPass and 1Password, each
// with the counts the core reports; a damaged file of each kind that imports nothing; the plain
// CSV read back by Python's csv module, created 0600; the encrypted export restored through the
// window of a second program on a fresh data folder, a wrong password first.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>

#include "apps/tessaro/tests/real_desktop.h"

namespace {

using tessaro::e2e::RealDesktop;
using tessaro::e2e::shown;
using tessaro::e2e::typeInto;
using tessaro::e2e::waitUntil;

constexpr const char* kImportPassword = "Journey-Master-Pass-7";

// The file dialog that just opened: its name field, the whole path, Return.
void pickInDialog(RealDesktop& d, const QString& path) {
    // The path is typed once the chooser has the keyboard: a busy machine can open it late.
    ASSERT_TRUE(d.waitFor(QStringLiteral("filedialog"), QStringLiteral("active"), 30000));
    // Selects whatever name the dialog proposes, so the typed path replaces it instead of being
    // added to it.
    ASSERT_TRUE(d.key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(d.type(path));
    ASSERT_TRUE(d.key(QStringLiteral("Return")));
}

// Makes the missing parent folders, writes the bytes and returns the path, so a call can stand
// directly in an initializer. The file is flushed and closed when f goes out of scope.
QString write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

// Runs a helper program to its end and fails with its error output unless it exits with 0. The
// offscreen platform lets a Qt tool run without a display.
void run(const QString& program, const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p.setProcessEnvironment(env);
    p.start(program, args);
    ASSERT_TRUE(p.waitForStarted(10000)) << program.toStdString();
    p.write(input);
    // Closing standard input gives the program an end of file, so one that reads to the end does
    // not wait until the 60 second limit.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
}

// An account made on the control socket, unlocked by typing its password in the window.
void openVault(RealDesktop& d) {
    // The first run only creates the account. The restart brings the window up at the unlock page,
    // where the password can be typed as a user would. Callers set the language before this,
    // because the environment is fixed at launch.
    ASSERT_TRUE(d.start());
    ASSERT_EQ(d.control(QStringLiteral("create ") + kImportPassword), "ok");
    ASSERT_TRUE(d.stop());
    ASSERT_TRUE(d.start());
    ASSERT_TRUE(d.waitFor(QStringLiteral("location"), QStringLiteral("UnlockPage")));
    typeInto(d, QStringLiteral("unlockPasswordEditor"), kImportPassword);
    ASSERT_TRUE(d.key(QStringLiteral("Return")));
    ASSERT_TRUE(d.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage"), 30000));
}

// The master password asked before an export (no fingerprint reader here).
void confirmIdentity(RealDesktop& d) {
    // The field is waited for because the dialog opens some time after the click that asked for
    // the export.
    ASSERT_TRUE(waitUntil([&] { return shown(d, QStringLiteral("passwordConfirmInput")); }));
    typeInto(d, QStringLiteral("passwordConfirmInput"), kImportPassword);
    ASSERT_TRUE(d.click(QStringLiteral("confirmButton")));
}

// One line of the import tables. startImport uses row, before, file and after in that order; the
// toast and the detail are checked afterwards by the caller.
struct Import {
    const char* what;
    QString row;
    // What comes between the row and the file dialog: a guide's button, the 1Password card.
    QString before;
    // Typed into the file dialog as a full path. For 1Password 7 it names a folder, not a file.
    QString file;
    // The whole text of the toast. In the damaged table it is read only for a line that also has a
    // detail; the others are checked by the start of their message.
    QString expectedToast;
    std::function<void(RealDesktop&)> after = {};  // the KeePass dialog
    // A damaged file: the line of the details dialog that says why, when the failure has one.
    QString detail = {};
};

// The row tapped once the page takes taps again (the import before still reloads the list
// after its toast), then what comes before the file dialog, the file, what comes after.
void startImport(RealDesktop& d, const Import& im) {
    // Up to 60 seconds, since the row stays disabled while the import before it is still
    // finishing.
    ASSERT_TRUE(d.waitFor(QStringLiteral("enabled ") + im.row, QStringLiteral("yes"), 60000));
    ASSERT_TRUE(d.click(im.row));
    if (!im.before.isEmpty()) {
        ASSERT_TRUE(waitUntil([&] { return shown(d, im.before); }));
        ASSERT_TRUE(d.click(im.before));
    }
    pickInDialog(d, im.file);
    if (im.after)
        im.after(d);
}

// For imports that must succeed without remarks: the toast has to match exactly, and a details
// dialog counts as a failure even when the counts are right.
void runImport(RealDesktop& d, const Import& im) {
    SCOPED_TRACE(im.what);
    startImport(d, im);
    // An ASSERT in startImport leaves only that helper, so the failure has to be looked for here
    // before going on.
    if (::testing::Test::HasFatalFailure())
        return;
    // EXPECT, so that after a wrong toast the details dialog is still reported and closed.
    EXPECT_TRUE(d.waitFor(QStringLiteral("text toast"), im.expectedToast, 30000));
    // An import with skipped rows or warnings shows them: closed with its button.
    if (shown(d, QStringLiteral("importErrorsClose"))) {
        d.shot(QStringLiteral("details-") + QString::fromLatin1(im.what).replace(' ', '-'));
        // Recorded without stopping, together with the text of the details; closing the dialog
        // then leaves the page free for the next import.
        ADD_FAILURE() << im.what << " came with details: "
                      << d.probe(QStringLiteral("text importErrorLine")).toStdString();
        ASSERT_TRUE(d.click(QStringLiteral("importErrorsClose")));
    }
}

// The first entry carries what a CSV export must quote or encode: a comma, double quotes, Chinese
// characters and a line break. The second has no user name, URL or notes. Two entries give the "2
// imported" in the toasts.
const char* kKeePassXml = R"(<?xml version="1.0" encoding="UTF-8"?>
<KeePassFile><Meta><Generator>journey</Generator></Meta><Root><Group><Name>Root</Name>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAAA==</UUID>
<String><Key>Title</Key><Value>KeePass Mail</Value></String>
<String><Key>UserName</Key><Value>ann@example.com</Value></String>
<String><Key>Password</Key><Value>kp, "quoted" 密码</Value></String>
<String><Key>URL</Key><Value>https://mail.example.com</Value></String>
<String><Key>Notes</Key><Value>first line
second line</Value></String></Entry>
<Entry><UUID>AAAAAAAAAAAAAAAAAAAAAQ==</UUID>
<String><Key>Title</Key><Value>KeePass Jira</Value></String>
<String><Key>Password</Key><Value>jira-pass</Value></String></Entry>
</Group></Root></KeePassFile>)";

// The steps build on one vault: the good imports fill it, the damaged files must leave it as it
// was, and both exports then have to carry all of it. A change to the files below therefore also
// changes the totals 12 and 13 further down.
TEST(ImportExportJourney, EveryFormatThroughTheWindowThenBothExports) {
    // A folder set by the caller is kept; otherwise the screenshots go next to the binaries. This
    // is done before the first RealDesktop is made.
    if (qEnvironmentVariableIsEmpty("TESSARO_E2E_SHOTS"))
        qputenv(
            "TESSARO_E2E_SHOTS",
            (qEnvironmentVariable("TESSARO_BIN_DIR") + "/../import_export_journey_shots").toUtf8());
    RealDesktop desktop;
    desktop.session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    desktop.session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    openVault(desktop);
    // All inputs and exports live under the first session's folder, which the second program also
    // reads from at the end.
    const QString files = desktop.session().dir() + QStringLiteral("/exports");

    // The files, as their programs write them.
    const QString xml = write(files + "/kp/source.xml", kKeePassXml);
    // 48 + 8 = 56 bytes. KeePass takes files of 32 bytes or 64 hex digits as keys in themselves; a
    // file of this length is hashed instead.
    const QString keyFile = write(files + "/kp/journey.key", QByteArray(48, 'k') + "key file");
    // The password stands twice in the input because the tool asks for it and then asks for it
    // again.
    run(QStringLiteral("keepassxc-cli"), {"import", "-q", "-p", xml, files + "/kp/password.kdbx"},
        "kp-one\nkp-one\n");
    run(QStringLiteral("keepassxc-cli"),
        {"import", "-q", "-p", "--set-key-file", keyFile, xml, files + "/kp/keyed.kdbx"},
        "kp-two\nkp-two\n");
    // The password has a comma and the note a line break inside its quotes, so this one record
    // covers two lines of the file and must still count as 1 imported.
    write(files + "/Chrome Passwords.csv",
          "name,url,username,password,note\r\n"
          "github.com,https://github.com/session,octocat,\"gh,pass\",\"codes: 1\r\n2\"\r\n");
    // Firefox writes no title column; the second login is later found under its host name,
    // addons.mozilla.org.
    write(files + "/logins.csv",
          "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\","
          "\"timeCreated\",\"timeLastUsed\",\"timePasswordChanged\"\r\n"
          "\"https://www.mozilla.org\",\"fox\",\"ff-pass\",,\"https://www.mozilla.org\","
          "\"{0b1c}\",\"1700000000000\",\"1700000000000\",\"1700000000000\"\r\n"
          "\"https://addons.mozilla.org\",\"fox2\",\"ff-pass-2\",,,\"{0b1d}\",\"1\",\"2\",\"3\""
          "\r\n");
    // Ends its lines with \n alone, unlike the two files above, and leaves the last column empty.
    write(files + "/Passwords.csv",
          "Title,URL,Username,Password,Notes,OTPAuth\n"
          "Apple ID,https://appleid.apple.com,ann@icloud.com,ap-pass,family,\n");
    write(files + "/bitwarden.json",
          R"({"encrypted": false, "folders": [], "items": [
            {"id": "i1", "type": 1, "name": "Bitwarden Forum", "notes": "bw note",
             "login": {"username": "ann", "password": "bw-pass",
                       "uris": [{"uri": "https://forum.example"}]}}]})");
    // The column named extra is expected back as the item's notes, and name as its title. The
    // quoted comma checks that the notes are not split.
    write(files + "/lastpass.csv",
          "url,username,password,totp,extra,name,grouping,fav\n"
          "https://shop.example,lp-user,lp-pass,,\"a note, with comma\",LastPass Shop,Shop,0\n");
    // The export file lies one folder deeper than the path picked later, which is op7, so the
    // import has to find it inside.
    write(
        files + "/op7/Export.1pif/data.1pif",
        R"({"uuid":"A1","typeName":"webforms.WebForm","title":"1Password Portal","location":"https://portal.example","secureContents":{"fields":[{"designation":"username","name":"u","value":"p-user","type":"T"},{"designation":"password","name":"p","value":"p-pass","type":"P"}]}}
***5642bee8-a5ff-11dc-8314-0800200c9a66***
)");
    write(
        files + "/op8/export.data",
        R"({"accounts":[{"attrs":{"accountName":"Ann","name":"Ann","email":"a@x","uuid":"A"},"vaults":[{"attrs":{"uuid":"V","name":"P","type":"P"},"items":[{"uuid":"I1","favIndex":0,"createdAt":1690000000,"updatedAt":1690000001,"state":"active","categoryUuid":"001","details":{"loginFields":[{"value":"op-user","id":"","name":"username","fieldType":"T","designation":"username"},{"value":"op-pass","id":"","name":"password","fieldType":"P","designation":"password"}],"sections":[],"passwordHistory":[]},"overview":{"subtitle":"","urls":[{"label":"","url":"https://op.example"}],"title":"1Password Site","url":"https://op.example","tags":[]}}]}]}]})");
    write(files + "/op8/export.attributes", R"({"version":3})");
    // A .1pux file is a zip. The second argument of each z.write puts the entry at the top of the
    // archive instead of under its path on disk.
    run(QStringLiteral("python3"),
        {"-c",
         "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n"
         "z.write(sys.argv[2]+'/export.data','export.data')\n"
         "z.write(sys.argv[2]+'/export.attributes','export.attributes')\nz.close()",
         files + "/export.1pux", files + "/op8"});

    // The page, from the vault's get-started card.
    ASSERT_TRUE(desktop.click(QStringLiteral("getStartedStep:/settings/import-export")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("ImportExportPage")));
    desktop.shot(QStringLiteral("01-page"));

    // Builds the step that fills in the KeePass dialog. The password and key are captured by value
    // because the step runs long after this call has returned. An empty key means the database has
    // a password only.
    const auto keePass = [](const QString& password, const QString& key) {
        return [password, key](RealDesktop& d) {
            ASSERT_TRUE(waitUntil([&] { return shown(d, QStringLiteral("keePassPassword")); }));
            typeInto(d, QStringLiteral("keePassPassword"), password);
            if (!key.isEmpty()) {
                ASSERT_TRUE(d.click(QStringLiteral("keePassChooseKeyFile")));
                pickInDialog(d, key);
                // The dialog must show the chosen path before unlocking, or the click could come
                // before the key file is taken.
                ASSERT_TRUE(d.waitFor(QStringLiteral("text keePassKeyFile"), key));
            }
            d.shot(QStringLiteral("02-keepass") + (key.isEmpty() ? "" : "-key-file"));
            ASSERT_TRUE(d.click(QStringLiteral("keePassUnlock")));
        };
    };
    // The guides for the browser CSV, Bitwarden and LastPass use the same button name, so one
    // constant serves all their lines.
    const QString csvGuide = QStringLiteral("confirmButton");
    // The counts add up to 2 + 2 + 1 + 2 + 1 + 1 + 1 + 1 + 1 = 12 items. Both KeePass databases
    // come from the same XML, and the second is still expected to add 2: repeated items are not
    // merged. The three browsers share one row, so their toasts differ only in the number.
    const std::vector<Import> imports = {
        {"KeePass, password",
         "row.keePass",
         {},
         files + "/kp/password.kdbx",
         "KeePass: 2 imported / 0 skipped",
         keePass("kp-one", {})},
        {"KeePass, password and key file",
         "row.keePass",
         {},
         files + "/kp/keyed.kdbx",
         "KeePass: 2 imported / 0 skipped",
         keePass("kp-two", keyFile)},
        {"Chrome", "row.browserCsv", csvGuide, files + "/Chrome Passwords.csv",
         "Passwords saved in your browser: 1 imported / 0 skipped"},
        {"Firefox", "row.browserCsv", csvGuide, files + "/logins.csv",
         "Passwords saved in your browser: 2 imported / 0 skipped"},
        {"Safari", "row.browserCsv", csvGuide, files + "/Passwords.csv",
         "Passwords saved in your browser: 1 imported / 0 skipped"},
        {"Bitwarden", "row.bitwarden", csvGuide, files + "/bitwarden.json",
         "Bitwarden: 1 imported / 0 skipped"},
        {"LastPass", "row.lastPass", csvGuide, files + "/lastpass.csv",
         "LastPass: 1 imported / 0 skipped"},
        {"1Password 7", "row.onePassword", QStringLiteral("onePassword7"), files + "/op7",
         "1Password: 1 imported / 0 skipped"},
        {"1Password 8", "row.onePassword", QStringLiteral("onePassword8"), files + "/export.1pux",
         "1Password: 1 imported / 0 skipped"},
    };
    for (const Import& im : imports)
        runImport(desktop, im);
    desktop.shot(QStringLiteral("03-imported"));
    // Ten titles for twelve items, since the two KeePass entries were imported twice.
    const char* titles[] = {"KeePass Mail",    "KeePass Jira",       "github.com",
                            "mozilla.org",     "addons.mozilla.org", "Apple ID",
                            "Bitwarden Forum", "LastPass Shop",      "1Password Portal",
                            "1Password Site"};
    // Kept beyond this check: its number of lines is the measure for the damaged imports below.
    const auto listed = desktop.tessaro({"list"});
    for (const char* t : titles)
        EXPECT_NE(listed.out.find(t), std::string::npos) << t << "\n" << listed.out;

    // A damaged file of each kind: the failure said (a refused file in the danger toast, a file
    // read but cut short in the details dialog), nothing imported, not even in part.
    QFile whole(files + "/kp/password.kdbx");
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    // The first 600 bytes of a database that was imported above.
    write(files + "/bad/cut.kdbx", whole.readAll().left(600));
    // Ends in the middle of a key, so it cannot be parsed as JSON.
    write(files + "/bad/cut.json", R"({"encrypted": false, "items": [{"id": "i1", "ty)");
    // The byte E9 is é in Latin-1. In UTF-8 it would start a sequence of three bytes, and the
    // comma after it cannot continue one.
    write(files + "/bad/latin1.csv", "name,password\nCaf\xe9,pw\n");
    // Begins with the signature of a zip entry, but no archive follows.
    write(files + "/bad/cut.1pux", "PK\x03\x04 not a whole zip");
    // The file is only there so that the folder exists; the import is given the folder and finds
    // no export in it.
    write(files + "/bad/empty/readme.txt", "no export here");
    // A well-formed CSV whose column names are not those of LastPass, so the header alone has to
    // be enough to refuse it.
    write(files + "/bad/lastpass.csv", "Title,Login,Secret\nShop,lp-user,lp-pass\n");
    // The first record is complete and the second stops inside its quoted password. Nothing may be
    // imported, not even the complete record.
    write(files + "/bad/cut logins.csv",
          "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\","
          "\"timeCreated\",\"timeLastUsed\",\"timePasswordChanged\"\r\n"
          "\"https://cut-one.example\",\"fox\",\"cut-pass\",,\"\",\"{1}\",\"1\",\"2\",\"3\"\r\n"
          "\"https://cut-two.example\",\"fox\",\"cut-pa");
    const QString backupPassword = QStringLiteral("bundle-pass-1");
    const auto backup = [&](RealDesktop& d) {
        ASSERT_TRUE(waitUntil([&] { return shown(d, QStringLiteral("backupPassword")); }));
        ASSERT_TRUE(d.type(backupPassword));  // the field has the focus
        ASSERT_TRUE(d.click(QStringLiteral("backupOk")));
    };
    write(files + "/bad/damaged.tqvault", "TQV1 this is not a backup this program made");
    const QString csvLabel = QStringLiteral("Passwords saved in your browser");
    // The KeePass line uses the password that opens the whole database, so a refusal comes from
    // the cut and not from a wrong password. Lines without a detail must end in a failure toast;
    // the last one must give zero counts and a dialog with the reason.
    const std::vector<Import> damaged = {
        {"damaged KeePass", "row.keePass", {}, files + "/bad/cut.kdbx", {}, keePass("kp-one", {})},
        {"damaged Bitwarden", "row.bitwarden", csvGuide, files + "/bad/cut.json"},
        {"not UTF-8", "row.browserCsv", csvGuide, files + "/bad/latin1.csv"},
        {"damaged 1Password 8", "row.onePassword", QStringLiteral("onePassword8"),
         files + "/bad/cut.1pux"},
        {"no 1Password 7 export", "row.onePassword", QStringLiteral("onePassword7"),
         files + "/bad/empty"},
        {"not a LastPass export", "row.lastPass", csvGuide, files + "/bad/lastpass.csv"},
        {"damaged backup", "row.restoreBackup", {}, files + "/bad/damaged.tqvault", {}, backup},
        {"browser CSV cut short",
         "row.browserCsv",
         csvGuide,
         files + "/bad/cut logins.csv",
         csvLabel + ": 0 imported / 0 skipped",
         {},
         QStringLiteral("• The CSV ends inside a quoted field, so the file looks cut short and "
                        "nothing was imported. Export it again from the browser and try once "
                        "more.")},
    };
    for (const Import& im : damaged) {
        SCOPED_TRACE(im.what);
        startImport(desktop, im);
        // Ends the test if a step before the result failed, since the page may still have a dialog
        // open.
        if (HasFatalFailure())
            return;
        // A file that could be read but is cut short: the toast reports 0 and 0, and the details
        // dialog must hold exactly the expected reason.
        if (!im.detail.isEmpty()) {
            EXPECT_TRUE(desktop.waitFor(QStringLiteral("text toast"), im.expectedToast, 30000));
            ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), csvLabel + " skipped details"));
            EXPECT_EQ(desktop.probe(QStringLiteral("text importErrorLine")), im.detail);
            desktop.shot(QStringLiteral("04-cut-short"));
            ASSERT_TRUE(desktop.click(QStringLiteral("importErrorsClose")));
            continue;
        }
        // Declared outside the lambda so the last text seen can be printed when the wait runs out.
        QString text;
        EXPECT_TRUE(waitUntil([&] {
            text = desktop.probe(QStringLiteral("text toast"));
            return text.startsWith(QLatin1String("Operation failed: "));
        })) << text.toStdString();
        // A refused file has the toast only; an open dialog would also block the next import.
        EXPECT_EQ(desktop.probe(QStringLiteral("dialog")), QStringLiteral("none"))
            << "a refused file came with details";
    }
    desktop.shot(QStringLiteral("04-damaged"));
    const auto after = desktop.tessaro({"list"});
    // Compares the number of lines with the list taken before the damaged files, so an item added
    // under whatever title is noticed.
    EXPECT_EQ(std::count(after.out.begin(), after.out.end(), '\n'),
              std::count(listed.out.begin(), listed.out.end(), '\n'))
        << "a damaged file imported something:\n"
        << after.out;
    // Both hosts in the cut Firefox file begin with "cut-", so this names the culprit if its
    // records got in.
    EXPECT_EQ(after.out.find("cut-"), std::string::npos) << after.out;

    // Every field of an item of each kind, as the vault's window shows it (the passwords come
    // back in the plain CSV below).
    ASSERT_EQ(desktop.probe(QStringLiteral("go /")), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("VaultHomePage")));
    // One item or more from each source. Empty notes mean that the detail shows no notes field at
    // all, which the probe answers with "none".
    const struct {
        const char* title;
        QStringList values;  // the detail's fields, top to bottom, as shown (a password masked)
        QString notes;
    } shownItems[] = {
        {"KeePass Mail",
         {"ann@example.com", "https://mail.example.com"},
         "first line\nsecond line"},
        {"github.com", {"octocat", "https://github.com/session"}, "codes: 1\n2"},
        {"addons.mozilla.org", {"fox2", "https://addons.mozilla.org"}, {}},
        {"Apple ID", {"ann@icloud.com", "https://appleid.apple.com"}, "family"},
        {"Bitwarden Forum", {"ann", "https://forum.example"}, "bw note"},
        {"LastPass Shop", {"lp-user", "https://shop.example"}, "a note, with comma"},
        {"1Password Portal", {"p-user", "https://portal.example"}, {}},
        {"1Password Site", {"op-user", "https://op.example"}, {}},
    };
    for (const auto& item : shownItems) {
        SCOPED_TRACE(item.title);
        // The click gives the search field the focus, ctrl+a makes the new title replace the last
        // one, and Down moves to a result. The detail title is then waited for, so the fields read
        // next belong to this item and not to the one before.
        ASSERT_TRUE(desktop.click(QStringLiteral("vaultSearch")));
        ASSERT_TRUE(desktop.key(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(desktop.type(QString::fromUtf8(item.title)));
        ASSERT_TRUE(desktop.key(QStringLiteral("Down")));
        ASSERT_TRUE(
            desktop.waitFor(QStringLiteral("text detailTitle"), QString::fromUtf8(item.title)));
        // The probe joins the field values with "|". Those that start with a bullet are masked
        // passwords and are dropped, so the rest must match in number and order.
        QStringList values = desktop.probe(QStringLiteral("texts secureFieldValue")).split('|');
        values.removeIf([](const QString& v) { return v.startsWith(QChar(0x2022)); });  // •••
        EXPECT_EQ(values, item.values);
        EXPECT_EQ(desktop.probe(QStringLiteral("text detailNotes")),
                  item.notes.isEmpty() ? QStringLiteral("none") : item.notes);
    }
    desktop.shot(QStringLiteral("04-fields"));
    ASSERT_EQ(desktop.probe(QStringLiteral("go /settings/import-export")), "ok");
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("location"), QStringLiteral("ImportExportPage")));

    // The plain CSV: the risk confirmed, the master password, the save dialog. The export rows
    // are further down the page.
    const QString csvOut = files + "/out/Tessaro-plain.csv";
    // The save dialog is given a full path, so its folder has to exist beforehand.
    QDir().mkpath(files + "/out");
    ASSERT_TRUE(desktop.wheel(QStringLiteral("row.openShared"), 10));
    // A row that comes into view with the export rows; seeing it means the scrolling has got far
    // enough to click.
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("row.emergencyKit")); }));
    ASSERT_TRUE(desktop.click(QStringLiteral("row.exportCsv")));
    ASSERT_TRUE(desktop.waitFor(QStringLiteral("dialog"), QStringLiteral("Plain CSV (dangerous)")));
    desktop.shot(QStringLiteral("05-plain-confirm"));
    ASSERT_TRUE(desktop.click(QStringLiteral("confirmButton")));
    confirmIdentity(desktop);
    pickInDialog(desktop, csvOut);
    // All twelve items, the repeated KeePass entries included.
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text toast"),
                                QStringLiteral("Exported 12 items to ") + csvOut));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(csvOut).constData(), &st), 0);
    // The mask drops the file type and leaves the permission bits: 0600 lets only the owner read
    // and write, which matters for passwords in plain text.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    QProcess py;
    // A reader independent of the program checks the quoting. With newline='' the csv module
    // itself handles line breaks inside quoted fields.
    py.start(QStringLiteral("python3"),
             {"-c",
              "import csv,json,sys\nwith open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
              "    print(json.dumps(list(csv.reader(f))))",
              csvOut});
    ASSERT_TRUE(py.waitForFinished(30000));
    const QJsonArray table = QJsonDocument::fromJson(py.readAllStandardOutput()).array();
    // Twelve items and the header line. A line break in the notes that was not quoted would raise
    // the number.
    ASSERT_EQ(table.size(), 13);
    // The comparisons below run only for rows that are found, so the flags make sure that each
    // title turned up.
    bool mail = false, github = false;
    for (const auto& row : table) {
        const QJsonArray r = row.toArray();
        if (r[0].toString() == QLatin1String("KeePass Mail")) {
            mail = true;
            // The columns are title, URL, user name, password and notes. This row occurs twice,
            // once from each KeePass database, and both are compared.
            EXPECT_EQ(r, (QJsonArray{"KeePass Mail", "https://mail.example.com", "ann@example.com",
                                     QString::fromUtf8("kp, \"quoted\" 密码"),
                                     "first line\nsecond line"}));
        }
        if (r[0].toString() == QLatin1String("github.com")) {
            github = true;
            // The note came in with \r\n inside it and is expected back with \n alone.
            EXPECT_EQ(r, (QJsonArray{"github.com", "https://github.com/session", "octocat",
                                     "gh,pass", "codes: 1\n2"}));
        }
    }
    EXPECT_TRUE(mail && github);

    // The encrypted export.
    const QString bundle = files + "/out/backup.tqvault";
    ASSERT_TRUE(desktop.click(QStringLiteral("row.exportTqvault")));
    confirmIdentity(desktop);
    ASSERT_TRUE(waitUntil([&] { return shown(desktop, QStringLiteral("exportPassword")); }));
    // The two entries must agree with each other and with the last password tried in the restore
    // below.
    typeInto(desktop, QStringLiteral("exportPassword"), QStringLiteral("bundle-pass-1"));
    typeInto(desktop, QStringLiteral("exportPasswordConfirm"), QStringLiteral("bundle-pass-1"));
    desktop.shot(QStringLiteral("06-export-password"));
    ASSERT_TRUE(desktop.click(QStringLiteral("exportOk")));
    pickInDialog(desktop, bundle);
    EXPECT_TRUE(desktop.waitFor(QStringLiteral("text toast"),
                                QStringLiteral("Encrypted export saved to ") + bundle));
    // The first program is stopped before the second starts; the backup stays in its session
    // folder and is read from there.
    ASSERT_TRUE(desktop.stop());

    // Restored through the window of a second program on a fresh data folder.
    RealDesktop fresh;
    // The second session has an environment of its own, so the language has to be set again.
    fresh.session().environment().insert(QStringLiteral("LANGUAGE"), QStringLiteral("en"));
    fresh.session().environment().insert(QStringLiteral("LANG"), QStringLiteral("en_US.UTF-8"));
    openVault(fresh);
    ASSERT_TRUE(fresh.click(QStringLiteral("getStartedStep:/settings/import-export")));
    ASSERT_TRUE(fresh.waitFor(QStringLiteral("location"), QStringLiteral("ImportExportPage")));
    // The wrong password comes first, so the second turn also shows that a failed attempt leaves
    // the page able to start over. Each turn picks the file again.
    for (const QString& password :
         {QStringLiteral("not-the-password"), QStringLiteral("bundle-pass-1")}) {
        ASSERT_TRUE(fresh.click(QStringLiteral("row.restoreBackup")));
        pickInDialog(fresh, bundle);
        ASSERT_TRUE(waitUntil([&] { return shown(fresh, QStringLiteral("backupPassword")); }));
        ASSERT_TRUE(fresh.type(password));  // the field has the focus
        ASSERT_TRUE(fresh.click(QStringLiteral("backupOk")));
        // Only the wrong password is judged inside the loop; the toast of the right one is checked
        // after it.
        if (password.startsWith(QLatin1String("not"))) {
            EXPECT_TRUE(fresh.waitFor(QStringLiteral("text toast"),
                                      QStringLiteral("Operation failed: Backup password is "
                                                     "incorrect"),
                                      30000));
            fresh.shot(QStringLiteral("07-restore-wrong"));
        }
    }
    // Again 12, the number exported, so the repeated entries have to survive the round trip too.
    EXPECT_TRUE(fresh.waitFor(QStringLiteral("text toast"),
                              QStringLiteral("Restored 12 item(s) from backup"), 30000));
    fresh.shot(QStringLiteral("08-restored"));
    // Read from the second program's own data folder, where these titles can only have come from
    // the backup.
    const auto restored = fresh.tessaro({"list"});
    for (const char* t : titles)
        EXPECT_NE(restored.out.find(t), std::string::npos) << t << "\n" << restored.out;
    EXPECT_TRUE(fresh.stop());
}

}  // namespace
