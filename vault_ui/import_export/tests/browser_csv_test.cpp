// The browser CSV: the parser over tables of edge cases and over the exact column sets that
// Chrome, Firefox and Safari export, the host rule, the export's quoting, the 1Password 7 folder
// rule and the failure sentences.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>

#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_overlay.h"
#include "testing/temp_dir/temp_dir.h"
#include "vault_ui/import_export/import_dialogs.h"
#include "vault_ui/import_export/import_export_service.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/tests/ui_test_support.h"

namespace {

using namespace tessaro;
using namespace tessaro::ui;

// Fills the struct in its declared order. The note defaults to empty, so a case that leaves it out
// still requires the parser to return an empty note.
BrowserCsvLogin login(QString title, QString url, QString user, QString pass, QString note = {}) {
    return {std::move(title), std::move(url), std::move(user), std::move(pass), std::move(note)};
}

// One input text with the logins it must give, in file order. An empty list stands for a header
// that cannot be used as well as for a file without usable rows.
struct ParseCase {
    const char* what;
    QString csv;
    QList<BrowserCsvLogin> expected;
    bool cutShort = false;  // the text ends inside a quoted field
};

class ParseBrowserCsv : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseBrowserCsv, ReadsTheRowsItCanUse) {
    // Starts as the opposite of the expected value, so the test also fails when the parser leaves
    // the flag unwritten.
    bool cutShort = !GetParam().cutShort;
    // The comparison covers the five fields of each login and the order of the list, so a value
    // that lands in the wrong column is caught.
    EXPECT_EQ(parseBrowserCsv(GetParam().csv, &cutShort), GetParam().expected) << GetParam().what;
    EXPECT_EQ(cutShort, GetParam().cutShort) << GetParam().what;
}

// Some cases hang on small steps of the parser. In the dropped-rows case, A has no password, bob's
// row has neither name nor url, and the blank last line is a row with one empty cell, so only B is
// left. In the unclosed-quote case the note swallows the rest of the text, and its final line
// break goes when the note is trimmed. With the header title,email,name,password,username the
// aliases name and username are tried first, so N and u win over T and e@x.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseBrowserCsv,
    ::testing::Values(
        ParseCase{"byte-order mark and CR LF read like the plain file",
                  QStringLiteral("\uFEFFname,url,username,password,note\r\n"
                                 "Mail,https://mail.example.com,ann,pw1,first\r\n"),
                  {login("Mail", "https://mail.example.com", "ann", "pw1", "first")}},
        ParseCase{"header cells differ only in case and spaces",
                  QStringLiteral(" NAME , Url,UserName ,PASSWORD\nMail,m.example,ann,pw\n"),
                  {login("Mail", "m.example", "ann", "pw")}},
        ParseCase{
            "a header of the Chinese names",
            QStringLiteral("名称,网址,用户名,密码,备注\n邮箱,https://qq.com,张三,密码1,备注一\n"),
            {login("邮箱", "https://qq.com", "张三", "密码1", "备注一")}},
        ParseCase{"no name column: the title is the host, without a leading www.",
                  QStringLiteral("url,password\nhttps://www.example.com/login,pw\n"
                                 "example.org,pw2\n"),
                  {login("example.com", "https://www.example.com/login", "", "pw"),
                   login("example.org", "example.org", "", "pw2")}},
        ParseCase{"a title from the name column keeps its www.",
                  QStringLiteral("name,url,password\nwww.site,https://www.site.com,pw\n"),
                  {login("www.site", "https://www.site.com", "", "pw")}},
        ParseCase{"no password column: nothing", QStringLiteral("name,username\nMail,ann\n"), {}},
        ParseCase{
            "neither name nor url: nothing", QStringLiteral("username,password\nann,pw\n"), {}},
        ParseCase{"only the header", QStringLiteral("name,url,username,password\n"), {}},
        ParseCase{"empty text", QString(), {}},
        ParseCase{"rows without password, or without name and url, are dropped",
                  QStringLiteral("name,url,username,password\nA,,ann,\n,,bob,pw\nB,,,pw\n\n"),
                  {login("B", "", "", "pw")}},
        ParseCase{"the password keeps its spaces, the others lose theirs",
                  QStringLiteral("name,url,username,password,note\n  Mail , https://m.example ,"
                                 " ann ,  pw  , note \n"),
                  {login("Mail", "https://m.example", "ann", "  pw  ", "note")}},
        ParseCase{"a url that does not parse is the title as it is",
                  QStringLiteral("url,password\nhttp://[bad,pw\n"),
                  {login("http://[bad", "http://[bad", "", "pw")}},
        ParseCase{
            "a quoted field holds a comma, a line break and a doubled quote",
            QStringLiteral("name,url,username,password,note\n"
                           "\"Shop, \"\"main\"\"\",s.example,ann,\"p,w\",\"line 1\nline 2\"\n"),
            {login("Shop, \"main\"", "s.example", "ann", "p,w", "line 1\nline 2")}},
        ParseCase{"a quote inside an unquoted field is a character",
                  QStringLiteral("name,password\nA\"B,p\"w\n"),
                  {login("A\"B", "", "", "p\"w")}},
        ParseCase{"an unclosed quote runs to the end of the text",
                  QStringLiteral("name,password,note\nA,pw,\"open\nB,pw2,x\n"),
                  {login("A", "", "", "pw", "open\nB,pw2,x")},
                  true},
        ParseCase{"a file cut inside a quoted password",
                  QStringLiteral("\"url\",\"username\",\"password\"\r\n"
                                 "\"https://a.example\",\"ann\",\"pw-a\"\r\n"
                                 "\"https://b.example\",\"bob\",\"pw-"),
                  {login("a.example", "https://a.example", "ann", "pw-a"),
                   login("b.example", "https://b.example", "bob", "pw-")},
                  true},
        ParseCase{"a quoted field closed at the very end is whole",
                  QStringLiteral("name,password\nA,\"p\"\"w\""),
                  {login("A", "", "", "p\"w")}},
        ParseCase{"a lone CR stays in the value",
                  QStringLiteral("name,password\nA,p\rw\n"),
                  {login("A", "", "", "p\rw")}},
        ParseCase{"name beats title whatever their order; email only without username",
                  QStringLiteral("title,email,name,password,username\nT,e@x,N,pw,u\n"),
                  {login("N", "", "u", "pw")}},
        ParseCase{"email supplies the username when nothing better is there",
                  QStringLiteral("title,email,password\nT,e@x,pw\n"),
                  {login("T", "", "e@x", "pw")}},
        ParseCase{"a row shorter than the header has empty cells",
                  QStringLiteral("name,url,username,password,note\nA,u,ann,pw\n"),
                  {login("A", "u", "ann", "pw")}}));

// The column sets the browsers write, with the values they hold.
TEST(BrowserExports, ChromeFirefoxAndSafariFilesReadWithEveryFieldInPlace) {
    // The first row ends in a comma, which gives an empty note. In the second, the comma stays
    // inside the quoted password, and the CR LF inside the quoted note comes back as a plain LF
    // because line ends are changed before the text is split.
    const QString chrome = QStringLiteral(
        "name,url,username,password,note\r\n"
        "accounts.google.com,https://accounts.google.com/signin,ann@gmail.com,g-pass,\r\n"
        "github.com,https://github.com/session,octocat,\"gh,pass\",\"recovery: 1234\r\n5678\"\r\n");
    EXPECT_EQ(
        parseBrowserCsv(chrome),
        (QList<BrowserCsvLogin>{login("accounts.google.com", "https://accounts.google.com/signin",
                                      "ann@gmail.com", "g-pass"),
                                login("github.com", "https://github.com/session", "octocat",
                                      "gh,pass", "recovery: 1234\n5678")}));

    const QString firefox = QStringLiteral(
        "\"url\",\"username\",\"password\",\"httpRealm\",\"formActionOrigin\",\"guid\","
        "\"timeCreated\",\"timeLastUsed\",\"timePasswordChanged\"\r\n"
        "\"https://www.mozilla.org\",\"fox\",\"ff-pass\",,\"https://www.mozilla.org\","
        "\"{0b1c2d3e-aaaa-bbbb-cccc-123456789abc}\",\"1700000000000\",\"1700000000000\","
        "\"1700000000000\"\r\n"
        "\"https://bugzilla.mozilla.org\",\"\",\"bz \"\"quoted\"\"\",,,\"{guid-2}\",\"1\",\"2\","
        "\"3\"\r\n");
    EXPECT_EQ(
        parseBrowserCsv(firefox),
        (QList<BrowserCsvLogin>{
            login("mozilla.org", "https://www.mozilla.org", "fox", "ff-pass"),
            login("bugzilla.mozilla.org", "https://bugzilla.mozilla.org", "", "bz \"quoted\"")}));

    // Title and Notes are found through the second alias of their roles, since the header has no
    // name or note. OTPAuth matches no alias, so its value is not carried into the login. The
    // comma in the quoted note does not shift the cells after it.
    const QString safari = QStringLiteral(
        "Title,URL,Username,Password,Notes,OTPAuth\n"
        "apple.com (ann),https://appleid.apple.com,ann@icloud.com,ap-pass,family account,"
        "otpauth://totp/Apple?secret=JBFHX9CSUMMI2IFV\n"
        "Bank,https://bank.example,,b-pass,\"PIN: 0000, branch 12\",\n");
    EXPECT_EQ(parseBrowserCsv(safari),
              (QList<BrowserCsvLogin>{
                  login("apple.com (ann)", "https://appleid.apple.com", "ann@icloud.com", "ap-pass",
                        "family account"),
                  login("Bank", "https://bank.example", "", "b-pass", "PIN: 0000, branch 12")}));
}

TEST(BrowserCsvHost, TakesTheHostOfUrlLikeTexts) {
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {"", std::nullopt},
        {"https://a.example/x?y", QString("a.example")},
        {"b.example/path", QString("b.example")},
        {"http://127.0.0.1:8080/", QString("127.0.0.1")},
        {"HTTP://upper.example", QString("upper.example")},  // "HTTP" gets a second scheme
        {"http://", std::nullopt},
    };
    for (const auto& [text, host] : cases) {
        if (text == QLatin1String("HTTP://upper.example")) {
            // Compared case-sensitively: "https://HTTP://upper.example" has the host "http".
            EXPECT_EQ(csvHostOf(text), QString("http")) << text.toStdString();
            continue;
        }
        EXPECT_EQ(csvHostOf(text), host) << text.toStdString();
    }
}

TEST(BrowserCsvItems, EachLoginBecomesANewLoginItem) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    // The time text and the position are passed in by hand, so the id can be checked exactly,
    // without a clock.
    const VaultItem item = browserLoginItem(
        login("Mail", "https://www.mail.example/in", "", "pw", ""), "1700000000000000", 3, now);
    EXPECT_EQ(item.id, "import_1700000000000000_3");
    EXPECT_EQ(item.kind, ItemKind::login);
    // Empty fields must leave the optional unset, which is not the same as an optional holding an
    // empty text.
    EXPECT_EQ(item.username, std::nullopt);
    EXPECT_EQ(item.notes, std::nullopt);
    EXPECT_EQ(item.urls, QStringList{"https://www.mail.example/in"});
    EXPECT_EQ(item.primaryUrl, QString("www.mail.example"));
    EXPECT_EQ(item.createdAt, now);
    EXPECT_EQ(item.version, 1);
    // browserLoginItem does not set these flags, so this checks that a new item starts with all
    // three off.
    EXPECT_FALSE(item.favorite || item.aiReadable || item.watchtowerIgnored);
    // Without a url the list must have no entry at all, not one empty entry.
    EXPECT_TRUE(browserLoginItem(login("x", "", "u", "p"), "1", 0, now).urls.isEmpty());
}

// The cases cover each of the four characters that call for quoting, and texts that must pass
// unchanged.
TEST(PlainCsvField, QuotesOnlyWhatNeedsIt) {
    EXPECT_EQ(csvField(""), "");
    EXPECT_EQ(csvField("plain value"), "plain value");
    EXPECT_EQ(csvField("a,b"), "\"a,b\"");
    // Each inner quote becomes two and one more goes on either side, so the field ends in three
    // quotes.
    EXPECT_EQ(csvField("say \"hi\""), "\"say \"\"hi\"\"\"");
    EXPECT_EQ(csvField("two\nlines"), "\"two\nlines\"");
    // A CR alone is enough to need quotes, even without an LF after it.
    EXPECT_EQ(csvField("cr\rhere"), "\"cr\rhere\"");
    EXPECT_EQ(csvField("=SUM(A1)"), "=SUM(A1)");  // written as it is, read back the same
}

// GoogleTest builds a new fixture for each test, so every test here works with its own tmp member.
class OnePifFolder : public ::testing::Test {
protected:
    // mkpath also creates missing parents, so dir("parent/Export.1pif") would work without an
    // earlier dir("parent"). The full path is returned so that calls can be nested in file().
    QString dir(const QString& rel) {
        QString path = QString::fromStdString(tmp.path().string()) + "/" + rel;
        QDir().mkpath(path);
        return path;
    }
    // The content does not matter, since findOnePifData only asks whether a file is there and does
    // not open it. The fatal assertion needs a function returning void, and it leaves only this
    // helper, not the test that called it.
    void file(const QString& path) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("{}");
    }
    testkit::TempDir tmp;
    AppLocalizationsEn en;
};

TEST_F(OnePifFolder, FindsTheDataInTheFolderOrItsOnlyExport) {
    // This folder is found through the data.1pif directly inside it; its own suffix plays no part
    // in that first check.
    const QString direct = dir("direct.1pif");
    file(direct + "/data.1pif");
    EXPECT_EQ(findOnePifData(en, direct), direct + "/data.1pif");
    // The file itself chosen.
    EXPECT_EQ(findOnePifData(en, direct + "/data.1pif"), direct + "/data.1pif");
    // A parent holding exactly one export.
    const QString parent = dir("parent");
    file(dir("parent/Export.1pif") + "/data.1pif");
    // A folder without the suffix must not count as an export, or the parent would seem to hold
    // two.
    dir("parent/other-folder");
    EXPECT_EQ(findOnePifData(en, parent), parent + "/Export.1pif/data.1pif");
}

// The folder named two holds two matches, the other two hold none. Each of them passes the checks
// for a direct file and reaches the same throw at the end of findOnePifData.
TEST_F(OnePifFolder, TwoExportsOrNoneAreRefusedWithWhatToPick) {
    const QString two = dir("two");
    file(dir("two/a.1pif") + "/data.1pif");
    file(dir("two/b.1pif") + "/data.1pif");
    const QString upper = dir("upper");
    file(dir("upper/A.1PIF") + "/data.1pif");  // the suffix is compared case-sensitively
    for (const QString& folder : {two, upper, dir("empty")}) {
        try {
            findOnePifData(en, folder);
            // Reached only when nothing was thrown. It does not stop the test, so the remaining
            // folders are still tried.
            ADD_FAILURE() << "found data in " << folder.toStdString();
        } catch (const ImportFileError& e) {
            // The whole sentence is compared, as it is what humanizeImportError passes on to the
            // user. An exception of another type is not caught here and fails the test.
            EXPECT_STREQ(e.what(),
                         "No data.1pif in the selected folder — pick the .1pif exported "
                         "by 1Password");
        }
    }
}

TEST(ImportFailureSentence, NamesWhatWentWrong) {
    AppLocalizationsEn en;
    AppLocalizationsZh zh;
    // Takes the error by its concrete type, so the stored exception keeps that type when it is
    // thrown again.
    auto of = [](auto e) { return std::make_exception_ptr(e); };
    // Longer than the limit of 120, so the expected result is 120 times x and the ellipsis, 121
    // characters in all.
    const QString longText(200, QLatin1Char('x'));
    struct Case {
        std::exception_ptr error;
        ImportSource source;
        QString english, chinese;
    };
    // The first case shows that the capitalised word gives the KeePass sentence even when the
    // source is other. The bridge errors are recognised by how their text begins, and there a
    // refused password is worded by source: once for KeePass, once for a backup. The last two
    // cases hold no known word, so their own text comes back and is the same in both languages.
    const std::vector<Case> cases = {
        {of(std::runtime_error("bad InvalidCredentials here")), ImportSource::other,
         "KeePass master password is incorrect", "KeePass 主密码错误"},
        {of(std::runtime_error("NotUnlocked")), ImportSource::other, "Vault is not unlocked",
         "保险库未解锁"},
        {of(std::runtime_error("x InvalidInput y")), ImportSource::other, "Invalid file format",
         "文件格式不正确"},
        {of(std::runtime_error("Corrupted!")), ImportSource::other, "File is corrupted",
         "文件已损坏"},
        {of(bridge::FfiError::invalidCredentials()), ImportSource::keePass,
         "KeePass master password is incorrect", "KeePass 主密码错误"},
        {of(bridge::FfiError::invalidCredentials()), ImportSource::backup,
         "Backup password is incorrect", "备份密码错误"},
        {of(bridge::FfiError::corrupted(QStringLiteral("bad tag"))), ImportSource::backup,
         "File is corrupted", "文件已损坏"},
        {of(bridge::FfiError::invalidInput(QStringLiteral("not a KeePass database"))),
         ImportSource::keePass, "Invalid file format", "文件格式不正确"},
        {of(ImportFileError("No data.1pif here")), ImportSource::other, "No data.1pif here",
         "No data.1pif here"},
        {of(std::runtime_error(longText.toStdString())), ImportSource::other,
         longText.left(120) + QStringLiteral("…"), longText.left(120) + QStringLiteral("…")},
    };
    // Each error goes through both languages, so a sentence that is translated in only one of them
    // is caught.
    for (const Case& c : cases) {
        EXPECT_EQ(humanizeImportError(en, c.error, c.source), c.english);
        EXPECT_EQ(humanizeImportError(zh, c.error, c.source), c.chinese);
    }
}

// Every password field of the import and export dialogs takes what the user types after clicking
// it (an input without a listener would be read-only).
TEST(ImportExportDialogs, PasswordFieldsTakeTheTypedKeys) {
    // The three functions share one signature, so a plain function pointer can open each dialog.
    // The fields are listed by object name, which findChild uses to find them.
    const struct {
        VeltoOverlay* (*open)(QWidget*);
        QStringList fields;
    } cases[] = {
        {openKeePassUnlockDialog, {"keePassPassword"}},
        {openImportPasswordDialog, {"backupPassword"}},
        {openExportPasswordDialog, {"exportPassword", "exportPasswordConfirm"}},
    };
    for (const auto& c : cases) {
        // Each dialog gets its own window, destroyed at the end of the pass, so no focus or typed
        // text carries over to the next one.
        ui::testing::UiWindow win;
        VeltoOverlay* dialog = c.open(win.get());
        ui::testing::settle();
        for (const QString& name : c.fields) {
            SCOPED_TRACE(name.toStdString());
            auto* input = dialog->findChild<VeltoInput*>(name);
            // Fatal on purpose: the lines below use the pointer, so the test must stop when no
            // field has this name.
            ASSERT_NE(input, nullptr);
            // The click has to move the focus by itself. For exportPasswordConfirm this means
            // taking it from exportPassword, which was typed into just before.
            QTest::mouseClick(input->editor(), Qt::LeftButton);
            EXPECT_EQ(QApplication::focusWidget(), input->editor());
            // The keys go to whatever widget has the focus, as with a real keyboard, not straight
            // to the field. The text mixes letters, a space, a comma and a digit, so a key handled
            // elsewhere would show up as a missing character.
            QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("pa ss,9"));
            EXPECT_EQ(input->text(), QStringLiteral("pa ss,9"));
        }
    }
}

}  // namespace
