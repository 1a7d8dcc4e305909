#pragma once

// The texts a project stage is used through without retyping it: its values as .env text, the
// command line that runs a program with the stage injected, and the sentence for an AI coding
// tool. Pure functions.

#include <QString>

#include "app_core/models/project.h"

namespace tessaro::ui {

class AppLocalizations;

// A value as the right-hand side of a .env line: unchanged when it is not empty and holds no
// white space, double quote, "#", "$", single quote or backtick; one holding "$" or a backtick
// but no single quote, backslash or line break in single quotes; otherwise in double quotes, with
// backslashes doubled, double quotes escaped and line feeds written as \n.
QString dotenvQuote(const QString& value);
// KEY=value for every variable of the stage that has a value, in order, joined by line feeds
// (none at the end).
QString dotenvText(const ResolvedStage& stage);
// A shell word that stands for `s` unchanged: as it is when it is made of letters, digits and
// "_./-" only, else in single quotes with each single quote written as '\''.
QString shellQuote(const QString& s);
// tessaro run --project <title> --stage <stage> -- <命令>
QString projectRunCommand(const QString& projectTitle, const QString& stage);
QString projectAiSentence(const AppLocalizations& l10n, const QString& projectTitle,
                          const QString& stage);

}  // namespace tessaro::ui
