// The confirmation dialog's texts for the requests the socket server really words: every
// request line the core writes reads as Chinese in the Chinese window, with the caller's names
// kept, and stays the core's English in the English one.
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "vault_core/native/confirm_text.h"
#include "vault_ui/app/auto_lock_coordinator.h"
#include "vault_ui/utils/cli_confirm_detail.h"

using namespace tessaro;
using namespace ipc::kinds;

namespace {

QString coreLine(const ipc::NativeRequestKind& kind) {
    return QString::fromStdString(core::native::confirmDetail(kind));
}

struct Case {
    ipc::NativeRequestKind kind;
    const char* chinese;
};

}  // namespace

TEST(CliConfirmTexts, EveryRequestLineOfTheCoreReadsAsChinese) {
    ProjectSetVar literal{"shop", "API_KEY", "prod", "x", {}, {}, {}, {}};
    ProjectSetVar byRef{"shop", "DB_PASS", {}, {}, "Postgres", {}, {}, {}};
    ProjectCapture capture{"shop", "dev", "Stripe", "{}", "payments", {}, {}};
    const std::vector<Case> cases = {
        {CliGet{"GitHub", "password", false}, "tessaro 请求读取「GitHub」的字段「密码」"},
        {CliGet{"GitHub", "api key", true},
         "tessaro 请求读取「GitHub」的字段「api key」(供程序运行使用)"},
        {CliGet{"Bank", std::nullopt, false}, "tessaro 请求读取条目「Bank」"},
        {CliResolveRef{"op://Work/DB/password", true},
         "tessaro 请求读取「op://Work/DB/password」(供程序运行使用)"},
        {ProjectGet{"shop", "prod", true, {}, false},
         "tessaro 请求读取项目「shop」阶段「prod」的变量值"},
        {AiFillLogin{"GitHub", {}}, "tessaro 请求把「GitHub」填入浏览器"},
        {CliCreate{"Forum", "bob", "pw", "https://forum.example", {}, {}, {}, {}},
         "新建条目「Forum」,用户名「bob」,网址「https://forum.example」,含密码"},
        {CliCreate{"Note", {}, {}, {}, "text", {}, {}, {}}, "新建条目「Note」"},
        {CliUpdate{"Forum", "username", "alice", {}}, "把「Forum」的字段「用户名」改为「alice」"},
        {CliUpdate{"Forum", "url", "", {}}, "清空「Forum」的字段「网址」"},
        {CliUpdate{"Forum", "password", "s3cret", {}}, "修改「Forum」的字段「密码」"},
        {CliUpdate{"Forum", "", "", std::string("{\"a\":1}")}, "替换「Forum」的全部内容"},
        {CliDelete{"Bank"}, "把「Bank」移入回收站"},
        {literal, "设置项目「shop」阶段「prod」的变量「API_KEY」"},
        {byRef, "设置项目「shop」所有阶段的变量「DB_PASS」,引用「Postgres」的字段「密码」"},
        {ProjectRemoveVar{"shop", "API_KEY", {}}, "删除项目「shop」所有阶段的变量「API_KEY」"},
        {ProjectSetEnv{"shop", "prod", std::string("https://api.shop")},
         "新建或修改项目「shop」的阶段「prod」,基础地址「https://api.shop」"},
        {ipc::kinds::ProjectLink{"shop", "dev", "Stripe", "payments"},
         "把「Stripe」关联到项目「shop」的阶段「dev」,名为「payments」"},
        {ProjectUnlink{"shop", "dev", "Stripe"}, "取消「Stripe」与项目「shop」阶段「dev」的关联"},
        {capture, "新建条目「Stripe」,并关联到项目「shop」的阶段「dev」,名为「payments」"},
    };
    for (const Case& c : cases) {
        const QString line = coreLine(c.kind);
        EXPECT_EQ(localizedCliConfirmDetail(line, true), QString::fromUtf8(c.chinese))
            << line.toStdString();
        EXPECT_EQ(localizedCliConfirmDetail(line, false), line);
    }
}

TEST(CliConfirmTexts, NamesWithQuoteMarksAndUnknownLinesStayWhole) {
    // A title that holds the core's own quote marks and words is still shown whole.
    const QString tricky = coreLine(CliDelete{"a” to the trash “b"});
    EXPECT_EQ(localizedCliConfirmDetail(tricky, true),
              QString::fromUtf8("把「a” to the trash “b」移入回收站"));
    // A line the window does not know is shown as the core wrote it.
    const QString other = QStringLiteral("Rotate every key");
    EXPECT_EQ(localizedCliConfirmDetail(other, true), other);
}

TEST(CliConfirmTexts, TheChineseDialogHasNoEnglishSentence) {
    const QString line = coreLine(CliGet{"GitHub", "password", false});
    const CliConfirmTexts read = cliConfirmTexts({1, QStringLiteral("read"), line}, true);
    EXPECT_EQ(read.title, QString::fromUtf8("允许终端读取密码?"));
    EXPECT_TRUE(read.message.startsWith(
        QString::fromUtf8("tessaro 请求读取「GitHub」的字段「密码」。\n\n")))
        << read.message.toStdString();
    const CliConfirmTexts write =
        cliConfirmTexts({2, QStringLiteral("delete"), coreLine(CliDelete{"Bank"})}, true);
    EXPECT_EQ(write.message,
              QString::fromUtf8("命令行(tessaro)请求以下写操作,确认后才会修改保险库:\n\n"
                                "把「Bank」移入回收站"));
    EXPECT_TRUE(write.danger);
    // Apart from the program's own name and the names, no Latin word is left (the warning
    // itself says "AI").
    for (const QString& message : {read.message, write.message}) {
        QString rest = message;
        rest.remove(QStringLiteral("tessaro"))
            .remove(QStringLiteral("GitHub"))
            .remove(QStringLiteral("Bank"))
            .remove(QStringLiteral("AI"));
        EXPECT_FALSE(rest.contains(QRegularExpression(QStringLiteral("[A-Za-z]{2,}"))))
            << message.toStdString();
    }
}

// What the quick access panel shows after a request woke it ("tessaro wants to …"): the core's
// action phrase, in Chinese the same request without its subject.
TEST(CliConfirmTexts, TheWakeRequestOfEveryLockedRequestReadsInBothLanguages) {
    const std::vector<Case> cases = {
        {CliGet{"GitHub", "password", false}, "读取「GitHub」的字段「密码」"},
        {CliResolveRef{"op://Work/DB/password", false}, "读取「op://Work/DB/password」"},
        {CliList{}, "列出条目"},
        {CliSearch{"git"}, "搜索「git」"},
        {ProjectList{}, "列出项目"},
        {CliCreate{"Note", {}, {}, {}, "text", {}, {}, {}}, "新建条目「Note」"},
        {CliDelete{"Bank"}, "把「Bank」移入回收站"},
    };
    for (const Case& c : cases) {
        const QString action = QString::fromStdString(core::native::confirmAction(c.kind));
        EXPECT_FALSE(action.startsWith("tessaro")) << action.toStdString();
        EXPECT_TRUE(action.at(0).isLower()) << action.toStdString();
        EXPECT_EQ(localizedRequestAction(action, true), QString::fromUtf8(c.chinese))
            << action.toStdString();
        EXPECT_EQ(localizedRequestAction(action, false), action);
    }
    EXPECT_EQ(localizedRequestAction(QStringLiteral("do something new"), true), "do something new");
}
