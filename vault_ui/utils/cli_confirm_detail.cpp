/*
 * Turns the English sentences that describe a command-line request into Chinese. An ordered list
 * pairs each anchored pattern with a function that rebuilds the sentence from the captured names;
 * the first match wins, and a sentence that fits no pattern comes back in English. Short actions
 * go through the same list, first completed to a read request, then tried as a write sentence. The
 * patterns depend on the exact English wording, so a sentence reworded at its source stays
 * untranslated without an error.
 */
#include "vault_ui/utils/cli_confirm_detail.h"

#include <QList>
#include <QRegularExpression>
#include <functional>

namespace tessaro {

namespace {

using Match = QRegularExpressionMatch;

// A caller's name in Chinese quotes.
QString q(const QString& text) {
    return QStringLiteral("「") + text + QStringLiteral("」");
}

// The item fields the command line names by their own words.
QString fieldName(const QString& field) {
    // The comparison is exact and case-sensitive; a field outside this table is quoted as it
    // stands.
    static const QList<std::pair<QString, QString>> known = {
        {QStringLiteral("username"), QStringLiteral("用户名")},
        {QStringLiteral("password"), QStringLiteral("密码")},
        {QStringLiteral("url"), QStringLiteral("网址")},
        {QStringLiteral("totp"), QStringLiteral("一次性密码")},
        {QStringLiteral("notes"), QStringLiteral("备注")},
        {QStringLiteral("title"), QStringLiteral("标题")},
    };
    for (const auto& [en, zh] : known)
        if (field == en)
            return q(zh);
    return q(field);
}

QString forRun(const Match& m, int group) {
    return m.capturedLength(group) > 0 ? QStringLiteral("(供程序运行使用)") : QString();
}

// "stage “X”" or "all stages", as the core writes a project's stage.
QString stage(const Match& m, int group) {
    // The alternative for all stages captures nothing, so a length of 0 selects that wording.
    return m.capturedLength(group) > 0 ? QStringLiteral("阶段") + q(m.captured(group))
                                       : QStringLiteral("所有阶段");
}

// zh addresses groups by number, counted by opening bracket over the whole pattern. Adding a
// capture to a pattern, or to the shared name and stages pieces, shifts the numbers after it.
struct Rule {
    QRegularExpression pattern;
    std::function<QString(const Match&)> zh;
};

// The caller's names may hold quote marks themselves; the anchored patterns still split the
// line where the core's own words stand. The more specific sentences come first.
const QList<Rule>& rules() {
    // The capture is lazy but grows until the rest of the anchored pattern fits: Move “a” b” to
    // the trash yields a” b, not a.
    static const QString name = QStringLiteral("“(.*?)”");
    static const QString stages = QStringLiteral("(?:stage “(.*?)”|all stages)");
    const auto re = [](QString p) {
        // Dot must match line breaks too, or a name containing one would leave the sentence
        // untranslated.
        return QRegularExpression(QStringLiteral("^") + p + QStringLiteral("$"),
                                  QRegularExpression::DotMatchesEverythingOption);
    };
    static const QList<Rule> all = {
        {re("tessaro wants to read the field " + name + " of " + name + "( for a program)?"),
         [](const Match& m) {
             // Group 2 comes before group 1 because the Chinese sentence names the item before its
             // field; similar reordering recurs in the rules below.
             return QStringLiteral("tessaro 请求读取") + q(m.captured(2)) +
                    QStringLiteral("的字段") + fieldName(m.captured(1)) + forRun(m, 3);
         }},
        {re("tessaro wants to read the item " + name + "( for a program)?"),
         [](const Match& m) {
             return QStringLiteral("tessaro 请求读取条目") + q(m.captured(1)) + forRun(m, 2);
         }},
        {re("tessaro wants to read the values of project " + name + ", " + stages +
            "( for a program)?"),
         [](const Match& m) {
             return QStringLiteral("tessaro 请求读取项目") + q(m.captured(1)) + stage(m, 2) +
                    QStringLiteral("的变量值") + forRun(m, 3);
         }},
        {re("tessaro wants to read " + name + "( for a program)?"),
         [](const Match& m) {
             return QStringLiteral("tessaro 请求读取") + q(m.captured(1)) + forRun(m, 2);
         }},
        {re("tessaro wants to fill " + name + " into the browser"),
         [](const Match& m) {
             return QStringLiteral("tessaro 请求把") + q(m.captured(1)) +
                    QStringLiteral("填入浏览器");
         }},
        {re(QStringLiteral("tessaro wants to list the items")),
         [](const Match&) { return QStringLiteral("tessaro 请求列出条目"); }},
        {re(QStringLiteral("tessaro wants to list the projects")),
         [](const Match&) { return QStringLiteral("tessaro 请求列出项目"); }},
        {re("tessaro wants to search for " + name),
         [](const Match& m) { return QStringLiteral("tessaro 请求搜索") + q(m.captured(1)); }},
        {re(QStringLiteral("tessaro wants to run (\\S+)")),
         [](const Match& m) { return QStringLiteral("tessaro 请求执行 ") + m.captured(1); }},
        {re("Create the item " + name + " and link it to the stage " + name + " of project " +
            name + " as " + name),
         [](const Match& m) {
             // Groups are item, stage, project and linked name. This rule has to precede the plain
             // creation below, whose lazy name could stretch over the whole tail up to the last
             // quote and match as well.
             return QStringLiteral("新建条目") + q(m.captured(1)) +
                    QStringLiteral(",并关联到项目") + q(m.captured(3)) + QStringLiteral("的阶段") +
                    q(m.captured(2)) + QStringLiteral(",名为") + q(m.captured(4));
         }},
        {re("Create the item " + name + "(?:, user name " + name + ")?(?:, address " + name +
            ")?(, with a password)?"),
         [](const Match& m) {
             QString s = QStringLiteral("新建条目") + q(m.captured(1));
             // capturedStart is -1 for a part that is absent, while an empty but quoted name has a
             // valid start. Testing the length would drop the latter.
             if (m.capturedStart(2) >= 0)
                 s += QStringLiteral(",用户名") + q(m.captured(2));
             if (m.capturedStart(3) >= 0)
                 s += QStringLiteral(",网址") + q(m.captured(3));
             // This group is fixed text and not empty when it matches, so its length is enough.
             if (m.capturedLength(4) > 0)
                 s += QStringLiteral(",含密码");
             return s;
         }},
        {re("Replace the content of " + name),
         [](const Match& m) {
             return QStringLiteral("替换") + q(m.captured(1)) + QStringLiteral("的全部内容");
         }},
        {re("Change the field " + name + " of " + name + "( to empty| to " + name + ")?"),
         [](const Match& m) {
             const QString item = q(m.captured(2));
             const QString field = fieldName(m.captured(1));
             // Group 3 is the whole ending and group 4 the quoted value nested in it. A new value
             // that is itself the word empty arrives in quotes, so it differs from the bare ending
             // and lands in group 4.
             if (m.captured(3) == QLatin1String(" to empty"))
                 return QStringLiteral("清空") + item + QStringLiteral("的字段") + field;
             if (m.capturedStart(4) >= 0)
                 return QStringLiteral("把") + item + QStringLiteral("的字段") + field +
                        QStringLiteral("改为") + q(m.captured(4));
             // A secret field: the new value is not shown.
             return QStringLiteral("修改") + item + QStringLiteral("的字段") + field;
         }},
        {re("Move " + name + " to the trash"),
         [](const Match& m) {
             return QStringLiteral("把") + q(m.captured(1)) + QStringLiteral("移入回收站");
         }},
        {re("Set the variable " + name + " of project " + name + " for " + stages +
            "(?: to the field " + name + " of " + name + ")?"),
         [](const Match& m) {
             QString s = QStringLiteral("设置项目") + q(m.captured(2)) + stage(m, 3) +
                         QStringLiteral("的变量") + q(m.captured(1));
             // Groups 4 and 5, field and item, sit in one optional part and are set together, so
             // testing one covers both.
             if (m.capturedStart(5) >= 0)
                 s += QStringLiteral(",引用") + q(m.captured(5)) + QStringLiteral("的字段") +
                      fieldName(m.captured(4));
             return s;
         }},
        {re("Remove the variable " + name + " of project " + name + " from " + stages),
         [](const Match& m) {
             return QStringLiteral("删除项目") + q(m.captured(2)) + stage(m, 3) +
                    QStringLiteral("的变量") + q(m.captured(1));
         }},
        {re("Create or change the stage " + name + " of project " + name + "(?:, base address " +
            name + ")?"),
         [](const Match& m) {
             QString s = QStringLiteral("新建或修改项目") + q(m.captured(2)) +
                         QStringLiteral("的阶段") + q(m.captured(1));
             if (m.capturedStart(3) >= 0)
                 s += QStringLiteral(",基础地址") + q(m.captured(3));
             return s;
         }},
        {re("Link " + name + " to the stage " + name + " of project " + name + " as " + name),
         [](const Match& m) {
             return QStringLiteral("把") + q(m.captured(1)) + QStringLiteral("关联到项目") +
                    q(m.captured(3)) + QStringLiteral("的阶段") + q(m.captured(2)) +
                    QStringLiteral(",名为") + q(m.captured(4));
         }},
        {re("Unlink " + name + " from the stage " + name + " of project " + name),
         [](const Match& m) {
             return QStringLiteral("取消") + q(m.captured(1)) + QStringLiteral("与项目") +
                    q(m.captured(3)) + QStringLiteral("阶段") + q(m.captured(2)) +
                    QStringLiteral("的关联");
         }},
    };
    // Built on the first call and kept for the program's life, so the patterns are constructed
    // once and the reference stays valid.
    return all;
}

}  // namespace

QString localizedCliConfirmDetail(const QString& detail, bool zh) {
    if (!zh)
        return detail;
    for (const Rule& rule : rules()) {
        const Match m = rule.pattern.match(detail);
        if (m.hasMatch())
            return rule.zh(m);
    }
    return detail;
}

// For example, “list the items” becomes the full read sentence, matches, and loses its subject,
// leaving 列出条目. “move “a” to the trash” fails as a read, is capitalised and matches as a write,
// giving 把「a」移入回收站.
QString localizedRequestAction(const QString& action, bool zh) {
    if (!zh || action.isEmpty())
        return action;
    // The reads stand after "tessaro wants to"; the writes are sentences of their own.
    const QString read =
        localizedCliConfirmDetail(QStringLiteral("tessaro wants to ") + action, zh);
    const QString subject = QStringLiteral("tessaro 请求");
    // An untranslated sentence still begins with the English words and fails this test. The
    // subject must stay equal to the opening of the read rules.
    if (read.startsWith(subject))
        return read.mid(subject.size());
    const QString write = localizedCliConfirmDetail(action.left(1).toUpper() + action.mid(1), zh);
    // Compared with the capitalised text because that is what a failed lookup returns; the caller
    // then gets its own spelling back, not the capitalised one.
    return write != action.left(1).toUpper() + action.mid(1) ? write : action;
}

}  // namespace tessaro
