// Saving files (cancel, save, replace, never through a link, 0600, errors) and the emergency
// kit document (structure in both languages, escaping, the real key once), rendered by
// headless Chromium to a PDF whose text must hold the Chinese sentences.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "testing/fake_clock/fake_clock.h"
#include "testing/task_wait/await_task.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/emergency_kit.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/tests/ui_test_support.h"

using namespace tessaro;
using namespace tessaro::ui;
using bridge_test::awaitTask;

namespace {

// Tests saving through a dialog that answers from a field, and the emergency kit from its HTML up
// to a printed PDF. In the saving tests the fixture installs the dialog, the test sets the path it
// shall return, and the file's bytes, mode and neighbours are then read back from a temporary
// folder. The kit tests compare pieces of the generated page in English and Chinese. The last test
// needs external programs: Chromium prints the page, and the text taken out of the PDF is searched
// for the same sentences. It is skipped when Chromium or pdftotext is not installed.
class FakeSaveDialog final : public FileSaveDialog {
public:
    // Empty means the user cancelled, which is the default, so a test that expects a save must set
    // it first.
    std::optional<QString> answer;
    // What the last call passed in, kept so a test can check which name and file types the user
    // would be offered.
    QString suggested;
    QList<FileTypeGroup> groups;
    QCoro::Task<std::optional<QString>> ask(QString suggestedName,
                                            QList<FileTypeGroup> typeGroups) override {
        suggested = suggestedName;
        groups = typeGroups;
        co_return std::optional<QString>(answer);
    }
};

class SaveTest : public ::testing::Test {
protected:
    // The dialog is installed through a free function, not handed to the save call, so TearDown()
    // has to take it out again or it would stay for later tests.
    void SetUp() override { setFileSaveDialog(dialog); }
    void TearDown() override { setFileSaveDialog(nullptr); }
    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    // A file that cannot be opened reads as empty, so compare with text that is not empty.
    static QByteArray read(const QString& p) {
        QFile f(p);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }
    // Uses lstat, so a link reports its own mode and not its target's. The mask keeps the
    // permission bits with setuid, setgid and sticky, and drops the file type. The struct starts
    // zeroed, so a missing file gives 0 and fails a check for 0600.
    static unsigned mode(const QString& p) {
        struct stat st {};
        ::lstat(QFile::encodeName(p).constData(), &st);
        return st.st_mode & 07777;
    }
    QTemporaryDir dir;
    std::shared_ptr<FakeSaveDialog> dialog = std::make_shared<FakeSaveDialog>();
};

const AppLocalizationsEn kitEn;
const AppLocalizationsZh kitZh;

}  // namespace

TEST_F(SaveTest, CancelWritesNothing) {
    // No answer was set, so the dialog reports a cancel.
    const SaveResult r = awaitTask(saveBytes("x", "export.csv", {{"CSV", {"csv"}}}));
    EXPECT_EQ(r, SaveResult::cancelled());
    EXPECT_EQ(r.path, std::nullopt);
    EXPECT_EQ(dialog->suggested, "export.csv");
    EXPECT_EQ(dialog->groups, (QList<FileTypeGroup>{{"CSV", {"csv"}}}));
    // Hidden entries are listed too, so a leftover temporary file with a leading dot would also be
    // found.
    EXPECT_TRUE(QDir(dir.path())
                    .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden)
                    .isEmpty());
}

TEST_F(SaveTest, SavesTextAsUtf8Privately) {
    dialog->answer = path("泰萨罗应急套件.html");
    // saveText() takes the type groups first, while saveBytes() takes them last.
    const SaveResult r =
        awaitTask(saveText({kEmergencyKitTypeGroup}, "泰萨罗应急套件.html", "恢复密钥 ✓"));
    EXPECT_EQ(r, SaveResult::saved(path("泰萨罗应急套件.html")));
    // Compares raw bytes, so a byte order mark or another encoding would fail here.
    EXPECT_EQ(read(*r.path), QString("恢复密钥 ✓").toUtf8());
    // Readable and writable by the owner alone, as the file holds the recovery key.
    EXPECT_EQ(mode(*r.path), 0600u);
    // No temporary file stays behind.
    EXPECT_EQ(
        QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden).size(),
        1);
}

TEST_F(SaveTest, AnExistingWiderFileIsReplacedAndALinkIsNeverWrittenThrough) {
    QFile old(path("kit.html"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the new content, so writing over it without truncating would leave the old tail
    // behind "new".
    old.write("old content that is longer than the new one");
    old.close();
    ::chmod(QFile::encodeName(path("kit.html")).constData(), 0644);
    dialog->answer = path("kit.html");
    awaitTask(saveBytes("new", "kit.html"));
    EXPECT_EQ(read(path("kit.html")), "new");
    // The old file was 0644; its wider mode must not pass to the new one.
    EXPECT_EQ(mode(path("kit.html")), 0600u);

    QFile victim(path("victim.txt"));
    ASSERT_TRUE(victim.open(QIODevice::WriteOnly));
    victim.write("keep me");
    victim.close();
    // Both names are in the same folder: opening link.html for writing in the ordinary way would
    // follow the link and overwrite victim.txt.
    ASSERT_EQ(::symlink(QFile::encodeName(path("victim.txt")).constData(),
                        QFile::encodeName(path("link.html")).constData()),
              0);
    dialog->answer = path("link.html");
    awaitTask(saveBytes("secret", "link.html"));
    EXPECT_EQ(read(path("victim.txt")), "keep me");
    // The link itself is replaced by a regular file of the same name, which is why the victim
    // keeps its text.
    EXPECT_FALSE(QFileInfo(path("link.html")).isSymLink());
    EXPECT_EQ(read(path("link.html")), "secret");
    EXPECT_EQ(mode(path("link.html")), 0600u);
}

TEST_F(SaveTest, AWriteErrorReachesTheCallerAsAFileError) {
    // The parent folder does not exist and saving does not create it, hence ENOENT.
    dialog->answer = path("missing-folder/kit.html");
    try {
        awaitTask(saveBytes("x", "kit.html"));
        // Reached only when nothing was thrown; without it a silent success would pass the test.
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const FileSystemException& e) {
        EXPECT_EQ(e.osError(), ENOENT);
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith("FileSystemException: "));
        EXPECT_EQ(friendlyError(e), "文件读写失败 — 请检查磁盘权限或路径是否存在");
    }
}

TEST(EmergencyKitTest, EnglishDocument) {
    const QString html =
        buildEmergencyKitHtml("Tessaro", "AB12-CD34", QDate(2026, 3, 7), kitEn, "TQ-RK-0001-ABCD");
    EXPECT_TRUE(
        html.startsWith("<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                        "<title>Tessaro Emergency Kit</title>\n<style>\nbody { "));
    EXPECT_TRUE(html.endsWith("</body>\n</html>\n"));
    EXPECT_TRUE(html.contains("<h1>Tessaro Emergency Kit</h1>"));
    EXPECT_TRUE(
        html.contains("<div class=\"meta\"><span>Generated: 2026-03-07</span><span>Account "
                      "fingerprint: AB12-CD34</span></div>"));
    // Exactly once: the key must be there, and must not be repeated in the title or another card.
    EXPECT_EQ(html.count("TQ-RK-0001-ABCD"), 1);
    EXPECT_TRUE(
        html.contains("<div style=\"font-size:20px;letter-spacing:2px;font-weight:600;"
                      "margin:10px 0 6px;\">TQ-RK-0001-ABCD</div>"));
    // The closing quote keeps the two counts apart: "card warn" does not match the plain "card"
    // below, so the page has five cards in total.
    EXPECT_EQ(html.count("<div class=\"card warn\">"), 2);
    EXPECT_EQ(html.count("<div class=\"card\">"), 3);
    EXPECT_EQ(html.count("<div class=\"blank\"></div>"), 4);
    EXPECT_TRUE(
        html.contains("Tessaro never uploads your master password and keeps no copy of it."));
    // Where the data lives is this system's folder, not the other systems'.
    EXPECT_TRUE(html.contains(
        "On this device: ~/.local/share/tessaro/ (or $XDG_DATA_HOME/tessaro/ when that is set)."));
    EXPECT_FALSE(html.contains("Library/Application Support"));
    EXPECT_FALSE(html.contains("APPDATA"));
    EXPECT_TRUE(
        html.contains("install Tessaro on any device and unlock; on a new device pick “I've "
                      "used Tessaro on another device” on the welcome screen."));
    // The style rules, one per line, in order, ending with the print rule.
    const qsizetype from = html.indexOf("<style>\n") + 8;
    // Relies on one rule per line; a rule spread over several lines would add false entries to the
    // selector list.
    const QStringList rules =
        html.mid(from, html.indexOf("</style>") - from).split('\n', Qt::SkipEmptyParts);
    QStringList selectors;
    for (const QString& r : rules)
        selectors << r.section(" {", 0, 0);
    // The selector is the text before the first " {", so the nested print rule yields "@media
    // print" and not its inner body.
    EXPECT_EQ(selectors, QStringList({"body", "h1", ".sub", ".card", ".card h2", ".blank", ".hint",
                                      ".warn", ".meta", "ol", "@media print"}));
    EXPECT_EQ(rules.last(), "@media print { body { margin: 12px auto; } }");
    // Where none of the other systems' faces exists, the app's own text faces come before the
    // generic one.
    EXPECT_TRUE(
        rules.first().contains("\"Microsoft YaHei\", Inter, \"Noto Sans CJK SC\", sans-serif;"));
}

TEST(EmergencyKitTest, ChineseDocumentWithoutFingerprint) {
    // The product name is an argument and not part of the localization, and the dash is what the
    // page shows when there is no fingerprint.
    const QString html = buildEmergencyKitHtml("泰萨罗", "—", QDate(2031, 11, 2), kitZh, "TQ-KEY");
    EXPECT_TRUE(html.contains("<html lang=\"zh\">"));
    EXPECT_TRUE(html.contains("<title>泰萨罗 应急套件</title>"));
    EXPECT_TRUE(html.contains("<span>生成日期:2031-11-02</span><span>账户指纹:—</span>"));
    EXPECT_TRUE(html.contains("泰萨罗 从不上传你的主密码,也没有任何副本。"));
    EXPECT_TRUE(html.contains("记得主密码:任意设备安装 泰萨罗 → 输入主密码解锁"));
    EXPECT_TRUE(
        html.contains("本机:~/.local/share/tessaro/(设置了 $XDG_DATA_HOME 时在 "
                      "$XDG_DATA_HOME/tessaro/)。"));
    EXPECT_FALSE(html.contains("APPDATA"));
    EXPECT_EQ(html.count("TQ-KEY"), 1);
}

TEST(EmergencyKitTest, InsertedValuesAreEscapedAndAnEmptyKeyIsRefused) {
    // Product name, fingerprint and key each carry markup, so leaving any of the three unescaped
    // fails one of the checks below.
    const QString html = buildEmergencyKitHtml("<b>T</b>", "\"f\"&<x>", QDate(2026, 1, 1), kitEn,
                                               "<script>alert(1)</script>");
    // The page has no script of its own, so a match could only come from the key.
    EXPECT_FALSE(html.contains("<script>"));
    EXPECT_FALSE(html.contains("<b>T</b>"));
    EXPECT_TRUE(html.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    EXPECT_TRUE(html.contains("&quot;f&quot;&amp;&lt;x&gt;"));
    // A key of nothing but spaces is refused like an empty one, because a kit without a key could
    // not recover anything.
    EXPECT_THROW(buildEmergencyKitHtml("Tessaro", "—", QDate(2026, 1, 1), kitEn, "  "),
                 std::invalid_argument);
}

TEST(EmergencyKitTest, ForTheCurrentAccount) {
    // The generation date comes from this clock through the provider, so the page shows 2026-03-07
    // whatever the real date is.
    auto clock = std::make_shared<fakes::FakeClock>(QDateTime(QDate(2026, 3, 7), QTime(10, 0)));
    // The stub service knows no account, so no fingerprint.
    state::ProviderContainer ref{{
        clockProvider.overrideWithValue(std::shared_ptr<platform::Clock>(clock)),
    }};
    ref.set(localeProvider, AppLocale::en);
    QString html = awaitTask(buildKitForCurrentAccount(ref, "TQ-1"));
    EXPECT_TRUE(html.contains("<title>Tessaro Emergency Kit</title>"));
    EXPECT_TRUE(html.contains("Generated: 2026-03-07"));
    EXPECT_TRUE(html.contains("Account fingerprint: —"));
    // Same container, new locale: the language is read at each build, so the second page is
    // Chinese without a new container.
    ref.set(localeProvider, AppLocale::zh);
    html = awaitTask(buildKitForCurrentAccount(ref, "TQ-1"));
    EXPECT_TRUE(html.contains("<title>泰萨罗 应急套件</title>"));
    EXPECT_TRUE(html.contains("账户指纹:—"));
    // The file name follows the language as well, and neither form has spaces.
    EXPECT_EQ(emergencyKitFileName(kitZh), "泰萨罗应急套件.html");
    EXPECT_EQ(emergencyKitFileName(kitEn), "Tessaro-Emergency-Kit.html");
}

// ---- a real browser renders the kit ----

namespace {

// Gives back standard output and error as one text and waits at most two minutes. An exit code
// means something only after a normal exit, so a crash is reported as -1.
QString run(const QString& program, const QStringList& args, int* exitCode = nullptr) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    p.waitForFinished(120000);
    if (exitCode)
        *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return QString::fromUtf8(p.readAll());
}

// Prints the kit to PDF with headless Chromium; the PDF's path, or empty.
QString printToPdf(const QString& html, const QString& folder, const QString& name) {
    // Written to a file first, because Chromium is given the page as a file URL.
    const QString page = folder + "/" + name + ".html";
    QFile f(page);
    f.open(QIODevice::WriteOnly);
    f.write(html.toUtf8());
    f.close();
    const QString pdf = folder + "/" + name + ".pdf";
    // The profile folder lies in the temporary folder and has its own name per kit, so the two
    // runs share no state with each other or with a browser of the user. Chromium's own header and
    // footer are turned off, as their title and date would mix into the extracted text.
    run("chromium",
        {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + folder + "/profile-" + name, "--no-pdf-header-footer",
         "--print-to-pdf=" + pdf, QUrl::fromLocalFile(page).toString()});
    // QFileInfo gives size 0 for a missing file too, so a failed print and an empty PDF both end
    // as an empty path.
    return QFileInfo(pdf).size() > 0 ? pdf : QString();
}

}  // namespace

TEST(EmergencyKitRenderTest, ChromiumPrintsBothLanguagesWithTheirGlyphs) {
    // Both programs are needed, one to print and one to read the text back.
    if (QStandardPaths::findExecutable("chromium").isEmpty() ||
        QStandardPaths::findExecutable("pdftotext").isEmpty()) {
        GTEST_SKIP() << "chromium and poppler-utils are installed by scripts/setup";
    }
    // The renderer draws Chinese with a real CJK face only if fontconfig has one.
    ASSERT_FALSE(run("fc-list", {":lang=zh", "family"}).trimmed().isEmpty());
    QTemporaryDir dir;
    // Pictures for a person to look at, beside the other screenshots of the build.
    const QString shots = tessaro::ui::testing::shotsFolder();
    // The expected texts are written as a reader sees them; their spaces are taken out when they
    // are compared.
    const struct {
        const char* name;
        const AppLocalizations* l10n;
        const char* product;
        QStringList expected;
    } kits[] = {
        {"kit-en",
         &kitEn,
         "Tessaro",
         {"Tessaro Emergency Kit", "TQ-7Q4M-XK2P-9RDA", "How to recover"}},
        {"kit-zh",
         &kitZh,
         "泰萨罗",
         {"泰萨罗 应急套件", "TQ-7Q4M-XK2P-9RDA", "恢复密钥", "如何恢复", "数据在哪里"}},
    };
    for (const auto& kit : kits) {
        const QString html = buildEmergencyKitHtml(kit.product, "5F3A-91C2-D0E7", QDate(2026, 3, 7),
                                                   *kit.l10n, "TQ-7Q4M-XK2P-9RDA");
        const QString pdf = printToPdf(html, dir.path(), kit.name);
        ASSERT_FALSE(pdf.isEmpty()) << kit.name;
        // Starts as a failure, so success has to be reported by run().
        int code = -1;
        // White space removed: the key is printed letter-spaced.
        const QString text = run("pdftotext", {pdf, "-"}, &code).remove(QRegularExpression("\\s"));
        ASSERT_EQ(code, 0);
        for (const QString& s : kit.expected) {
            // The extracted text has lost its white space, so the expected one must lose its
            // spaces too: "How to recover" is searched as "Howtorecover".
            EXPECT_TRUE(text.contains(QString(s).remove(' ')))
                << kit.name << ": " << s.toStdString();
        }
        // Counted again on the printed text, where a key drawn twice by the layout would show.
        EXPECT_EQ(text.count("TQ-7Q4M-XK2P-9RDA"), 1) << kit.name;
        // With -singlefile just the first page is drawn, and the name gets no page number:
        // kit-en.png. The exit code is not looked at, so a missing picture does not fail the test.
        run("pdftoppm", {"-png", "-r", "70", "-singlefile", pdf, shots + "/" + kit.name});
    }
}
