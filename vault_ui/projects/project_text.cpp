/*
 * Builds the texts a project stage is handed out as: dotenv lines, a command line and a sentence
 * for an assistant. dotenvText and projectRunCommand pass values through a quoting function each,
 * as the two formats have different rules.
 */
#include "vault_ui/projects/project_text.h"

#include <QRegularExpression>
#include <QStringList>

#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

QString dotenvQuote(const QString& value) {
    // An empty value is quoted as well, giving KEY="".
    static const QRegularExpression needsQuotes(QStringLiteral("[\\s\"#$'`]"));
    if (!value.isEmpty() && !value.contains(needsQuotes))
        return value;
    // A file of these lines is also sourced by shells, where "$" and "`" expand inside double
    // quotes: such a value goes between single quotes (literal for shells and dotenv readers
    // alike) whenever they can hold it (no quote, backslash or line break inside).
    static const QRegularExpression expands(QStringLiteral("[$`]"));
    static const QRegularExpression breaksSingle(QStringLiteral("['\\\\\\n\\r]"));
    if (value.contains(expands) && !value.contains(breaksSingle))
        return QLatin1Char('\'') + value + QLatin1Char('\'');
    // Backslashes are doubled first; done later, this would also double those added for quotes and
    // line breaks. a"b becomes "a\"b".
    QString v = value;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    v.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return QLatin1Char('"') + v + QLatin1Char('"');
}

QString dotenvText(const ResolvedStage& stage) {
    QStringList lines;
    for (const ResolvedVariable& v : stage.variables) {
        // A variable without a value gets no line, while an empty value does.
        if (v.value)
            lines << v.key + QLatin1Char('=') + dotenvQuote(*v.value);
    }
    return lines.join(QLatin1Char('\n'));
}

QString shellQuote(const QString& s) {
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./-]+$"));
    if (plain.match(s).hasMatch())
        return s;
    QString q = s;
    // Closes the quotes, adds an escaped quote and reopens them: it's becomes 'it'\''s'.
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

// Quoting keeps a title with spaces one argument: --project 'My App' --stage test.
QString projectRunCommand(const QString& projectTitle, const QString& stage) {
    return QStringLiteral("tessaro run --project ") + shellQuote(projectTitle) +
           QStringLiteral(" --stage ") + shellQuote(stage) + QStringLiteral(" -- <命令>");
}

// Names go in unquoted, since this is prose and not a command.
QString projectAiSentence(const AppLocalizations& l10n, const QString& projectTitle,
                          const QString& stage) {
    return l10n.pick(QStringLiteral("Use Tessaro to read the ") + stage +
                         QStringLiteral(" variables of the “") + projectTitle +
                         QStringLiteral("” project"),
                     QStringLiteral("用 Tessaro 读一下「") + projectTitle +
                         QStringLiteral("」项目 ") + stage + QStringLiteral(" 环境的变量"));
}

}  // namespace tessaro::ui
