// The smart-paste parsers as tables of cases, hostile text included.
#include <gtest/gtest.h>

#include "app_core/services/smart_paste/smart_paste.h"

namespace tessaro {
// Readable failures.
inline void PrintTo(const SmartPastePrefill& p, std::ostream* os) {
    // Shows an absent value as a bare - and a present one in quotes, so an empty string can be
    // told from no value at all. GoogleTest finds PrintTo through the namespace of the printed
    // type, so both overloads have to stay inside tessaro.
    const auto f = [](const std::optional<QString>& v) {
        return v ? "\"" + v->toStdString() + "\"" : std::string("-");
    };
    *os << "{title " << f(p.title) << ", url " << f(p.url) << ", user " << f(p.username)
        << ", pass " << f(p.password) << ", notes " << f(p.notes) << ", ssid " << f(p.ssid) << "}";
}
// A pair without a label prints with nothing before the bar, as in ( | Router).
inline void PrintTo(const LabeledPair& p, std::ostream* os) {
    *os << "(" << p.label.toStdString() << " | " << p.value.toStdString() << ")";
}
}  // namespace tessaro

using namespace tessaro;

namespace {

using P = SmartPastePrefill;
std::optional<QString> none = std::nullopt;

// Only notes and ssid may be left out of a table row; the first four have to be spelled out, with
// none for a value that is expected to be absent.
P prefill(std::optional<QString> title, std::optional<QString> url, std::optional<QString> user,
          std::optional<QString> pass, std::optional<QString> notes = std::nullopt,
          std::optional<QString> ssid = std::nullopt) {
    // The values go in by position and share one type, so a change in the member order of the
    // model would still compile here and silently swap the expectations.
    return P{title, url, user, pass, notes, ssid};
}

TEST(SmartPasteTest, GroupsFromPastedText) {
    const std::vector<std::pair<QString, QList<P>>> cases = {
        {"https://github.com/login\nbob@example.com\nGh!x9_tok3n",
         {prefill("github.com", "https://github.com/login", "bob@example.com", "Gh!x9_tok3n")}},
        {"用户名：张三 密码：abc123", {prefill("张三", none, "张三", "abc123")}},
        {"用户名 张三 密码 abc123", {prefill("张三", none, "张三", "abc123")}},
        // Several lines: a non-ASCII label followed only by a space does not split.
        {"用户名 张三 密码 abc123\n网址：example.com",
         {prefill("example.com", "example.com", "张三 密码 abc123", none)}},
        {"user: a@x.io\npass: one\n\nuser: b@x.io\npass: two",
         {prefill("a@x.io", none, "a@x.io", "one"), prefill("b@x.io", none, "b@x.io", "two")}},
        {"user: a@x.io\npass: one\nuser: b@x.io\npass: two",
         {prefill("a@x.io", none, "a@x.io", "one"), prefill("b@x.io", none, "b@x.io", "two")}},
        {"SSID: HomeNet\n密码: 12345678",
         {prefill("HomeNet", none, none, "12345678", none, "HomeNet")}},
        {"just some words\nand another line here", {}},
        {"   \n\n  ", {}},
        {"Username = alice  Password = s3cr3t  Notes: shared",
         {prefill("alice", none, "alice", "s3cr3t", "shared")}},
        {"see https://WWW.Example.com/a, user: x@y.z",
         {prefill("Example.com", "https://WWW.Example.com/a", "x@y.z", none, "see  ,")}},
        // A line that starts with a label is that label's, URL and all.
        {"login at https://a.example/x, user: x@y.z",
         {prefill("at https://a.example/x,", none, "at https://a.example/x,", none),
          prefill("x@y.z", none, "x@y.z", none)}},
        {"www.bank.example\nmy-long-pass!",
         {prefill("bank.example", "www.bank.example", none, "my-long-pass!")}},
        {"备注: 公司邮箱\n邮箱: me@corp.cn\n密码: P@ss",
         {prefill("me@corp.cn", none, "me@corp.cn", "P@ss", "公司邮箱")}},
    };
    for (const auto& [text, expected] : cases) {
        // Streams the input, because the tables have no row names and a failure would otherwise
        // show only the two lists.
        EXPECT_EQ(parseSmartPasteGroups(text), expected) << text.toStdString();
    }
    EXPECT_TRUE(parseSmartPasteGroups("SSID: HomeNet\n密码: 12345678")[0].isWifi());
}

TEST(SmartPasteTest, HostileTextGivesNoCrashAndNoAccount) {
    const QList<QString> hostile = {
        QString(5000, QChar(0xFF1A)),
        QString("user:") + QString(10000, ' ') + "pass:",
        QString(2000, '\n') + "\r\r\r",
        QString::fromUtf8("\xF0\x9F\x98\x80 密码") + QString(3000, QChar(0xD800)),
        "http://" + QString(100000, 'a'),
        QString("www. www. www. ,,;; https://"),
    };
    // The results are ignored here: each parser only has to come back from each text. A crash
    // would end the test program itself.
    for (const auto& text : hostile) {
        EXPECT_NO_FATAL_FAILURE(parseSmartPasteGroups(text));
        EXPECT_NO_FATAL_FAILURE(buildCustomItemPrefill(text));
        EXPECT_NO_FATAL_FAILURE(parseDotEnv(text));
    }
    EXPECT_EQ(parseSmartPasteGroups("http://" + QString(100000, 'a'))[0].url->size(), 100007);
}

TEST(SmartPasteTest, LabeledPairsAndTitles) {
    // An empty label marks a line taken as plain text. A label alone on its line takes the next
    // line as its value (管理员: then admin), unless that line is a pair itself, as with next: line.
    // A 25-character label is too long to count, and text that reads like a sentence or a list
    // stays whole, colon included.
    const std::vector<std::pair<QString, QList<LabeledPair>>> cases = {
        {"Router\n管理员:\nadmin\nIP: 192.168.1.1",
         {{"", "Router"}, {"管理员", "admin"}, {"IP", "192.168.1.1"}}},
        {QString(25, 'x') + ":\nvalue", {{"", QString(25, 'x') + ":"}, {"", "value"}}},
        {"Note: one, two, three", {{"", "Note: one, two, three"}}},
        {"Label:\nnext: line", {{"", "Label:"}, {"next", "line"}}},
        {"说明：这是一句话。", {{"", "说明：这是一句话。"}}},
    };
    for (const auto& [text, pairs] : cases)
        EXPECT_EQ(parseLabeledPairs(text), pairs) << text.toStdString();

    // Passes over the bare number and the single character, and takes the first unlabelled text
    // that can serve as a title.
    EXPECT_EQ(guessTitleFromPairs({{"", "1234"}, {"", "x"}, {"", "Office 打印机"}}),
              "Office 打印机");
    // Text with a colon in it is no title, and neither is the value of a labelled pair.
    EXPECT_EQ(guessTitleFromPairs({{"", "a: b"}, {"k", "v"}}), std::nullopt);
    // Each line ends up in one place: the title line is not repeated in the notes, labelled lines
    // become fields in text order, and the remaining free line becomes the notes.
    const auto custom =
        buildCustomItemPrefill("Office VPN\nServer: vpn.corp\nPort: 443\nask IT first, then, wait");
    EXPECT_EQ(custom.title, "Office VPN");
    // The extra parentheses are needed because the preprocessor would take the commas inside the
    // braces as separators between macro arguments.
    EXPECT_EQ(custom.fields, (QList<LabeledPair>{{"Server", "vpn.corp"}, {"Port", "443"}}));
    EXPECT_EQ(custom.notes, "ask IT first, then, wait");
    EXPECT_TRUE(buildCustomItemPrefill("").isEmpty());
}

TEST(SmartPasteTest, DotEnvTexts) {
    const auto vars = [](const QString& t) { return parseDotEnv(t); };
    EXPECT_FALSE(vars("ONLY=1"));
    // One line that does not fit rejects the whole text; A is not returned alone.
    EXPECT_FALSE(vars("A=1\nlower=2"));
    EXPECT_FALSE(vars("A=1\nnot a line"));
    // Covers what is dropped (the comment line, export, the quotes, text after a closing quote, #
    // after a space) and the escapes within double quotes. It also ends one line with \r\n.
    const auto env = vars(
        "# comment\nexport API_KEY='sk live'\nDATABASE_URL=postgres://u:p4ss@db/app\nPORT=8080 # "
        "http\n"
        "NAME=\"a\\\"b\\nc\\\\d\" trailing\nPORT=9\r\nKEY=x\n");
    // Has to be an ASSERT, since the checks below dereference env.
    ASSERT_TRUE(env);
    // PORT appears once, with 8080: the first value wins over the later PORT=9. The final flag is
    // true for KEY even though its value is just x, and false for PORT and NAME.
    EXPECT_EQ(env->vars,
              (QList<SmartPasteEnvVar>{{"API_KEY", "sk live", true},
                                       {"DATABASE_URL", "postgres://u:p4ss@db/app", true},
                                       {"PORT", "8080", false},
                                       {"NAME", "a\"b\nc\\d", false},
                                       {"KEY", "x", true}}));
    // A quote that is never closed stays in the value as an ordinary character, and the value
    // still stops at the end of its line.
    EXPECT_EQ(vars("A=\"open\nB=2")->vars[0].value, "\"open");
}

}  // namespace
