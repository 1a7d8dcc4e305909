#pragma once

// What the set-up helpers look at: the home folder, the environment, where this program runs
// from, the command path and the folders of installed applications' desktop files. Taken from
// the process by default; tests build one around a temporary home.

#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

#include <memory>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

namespace tessaro {

struct SetupEnvironment {
    std::optional<QString> home;  // $HOME; none when unset
    QMap<QString, QString> variables;
    QString executablePath;  // the running program, links resolved
    QStringList searchPath;  // $PATH
    // Folders holding the .desktop files of installed applications.
    QStringList applicationFolders;

    static SetupEnvironment fromProcess();

    // "" when unset.
    QString homeText() const { return home.value_or(QString()); }
    QString variable(const QString& name) const { return variables.value(name); }
    bool hasVariable(const QString& name) const { return variables.contains(name); }
    // An application whose desktop file has one of these ids (file names without ".desktop",
    // compared without case) is installed.
    bool applicationInstalled(const QStringList& desktopIds) const;

    // The bundled command-line tool: next to this program, then <prefix>/lib/tessaro/tessaro,
    // then one on the command path that resolves to a file owned by root or the user and
    // writable by nobody else.
    std::optional<QString> locateCli() const;
};

// The environment every set-up service of a UI instance looks at; tests bind one around a
// temporary home.
extern const state::Provider<std::shared_ptr<const SetupEnvironment>> setupEnvironmentProvider;

// Runs `program` with `args` without a terminal and waits; the output of a failure is the
// trimmed standard output and error, the empty ones left out, joined by a line feed. With
// `home`, the program runs with that home folder (the one the set-up looked at).
struct ToolRun {
    bool started = false;
    int exitCode = -1;
    QString output;  // on failure
    QString startError;
};
QCoro::Task<ToolRun> runTool(QString program, QStringList args,
                             std::optional<QString> home = std::nullopt);

// Runs the tool with one command and reports it as the set-up results do: cliNotFound without
// a tool, ok on exit code 0, otherwise failed with the start error or the tool's output.
template <class Result>
QCoro::Task<Result> toolCommandResult(std::optional<QString> cli, QString command,
                                      std::optional<QString> home = std::nullopt) {
    using Status = decltype(Result{}.status);
    if (!cli)
        co_return Result{Status::cliNotFound, std::nullopt};
    // No braced list here: g++ 12 cannot place an initializer list in a coroutine frame.
    QStringList args;
    args << command;
    const ToolRun run = co_await runTool(*cli, args, home);
    if (!run.started)
        co_return Result{Status::failed, run.startError};
    if (run.exitCode == 0)
        co_return Result{Status::ok, std::nullopt};
    co_return Result{Status::failed, run.output};
}

}  // namespace tessaro
