/*
 * Takes a snapshot of the process's surroundings, answers questions from it, and runs external
 * tools. fromProcess fills the fields once. applicationInstalled and locateCli then read only
 * those fields and the file system, so a hand-built environment works the same way. runTool is
 * separate: it starts from the live process environment and takes from the snapshot at most the
 * home folder its caller passes in.
 */
#include "app_core/services/ai_setup/setup_environment.h"

#include <sys/stat.h>
#include <unistd.h>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

#include <qcoro/qcoroprocess.h>

namespace tessaro {

namespace {

// stat follows links, so the checks apply to the target file. Mode 0755 passes the last test,
// while 0775 fails it because the group write bit is set.
bool trustedExecutable(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode) || !(st.st_mode & S_IXUSR))
        return false;
    if (st.st_uid != 0 && st.st_uid != ::getuid())
        return false;
    return (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool isExecutableFile(const QString& path) {
    const QFileInfo f(path);
    return f.isFile() && f.isExecutable();
}

}  // namespace

SetupEnvironment SetupEnvironment::fromProcess() {
    SetupEnvironment e;
    const auto env = QProcessEnvironment::systemEnvironment();
    for (const QString& k : env.keys())
        e.variables.insert(k, env.value(k));
    if (env.contains(QStringLiteral("HOME")))
        e.home = env.value(QStringLiteral("HOME"));
    // Resolving the link gives the real location, which locateCli needs to find neighbouring
    // files. The fallback needs an application object, hence the instance check.
    e.executablePath = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    if (e.executablePath.isEmpty() && QCoreApplication::instance()) {
        e.executablePath = QCoreApplication::applicationFilePath();
    }
    e.searchPath = env.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    QString dataHome = env.value(QStringLiteral("XDG_DATA_HOME"));
    // An empty XDG_DATA_HOME counts as unset. Without a home as well, no per-user folder is added.
    if (dataHome.isEmpty() && e.home)
        dataHome = *e.home + QStringLiteral("/.local/share");
    QStringList dataDirs =
        env.value(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"))
            .split(QLatin1Char(':'), Qt::SkipEmptyParts);
    if (!dataHome.isEmpty())
        dataDirs.prepend(dataHome);
    dataDirs << QStringLiteral("/var/lib/flatpak/exports/share");
    if (e.home)
        dataDirs << *e.home + QStringLiteral("/.local/share/flatpak/exports/share");
    for (const QString& d : dataDirs)
        e.applicationFolders << d + QStringLiteral("/applications");
    // The flatpak folders may already be listed in XDG_DATA_DIRS; the first occurrence stays, so
    // the order holds.
    e.applicationFolders.removeDuplicates();
    return e;
}

bool SetupEnvironment::applicationInstalled(const QStringList& desktopIds) const {
    for (const QString& folder : applicationFolders) {
        const QStringList files =
            QDir(folder).entryList({QStringLiteral("*.desktop")}, QDir::Files);
        for (const QString& f : files) {
            // Drops the eight characters of ".desktop": "cursor.desktop" becomes "cursor".
            const QString id = f.chopped(8);
            for (const QString& wanted : desktopIds) {
                if (id.compare(wanted, Qt::CaseInsensitive) == 0)
                    return true;
            }
        }
    }
    return false;
}

std::optional<QString> SetupEnvironment::locateCli() const {
    if (!executablePath.isEmpty()) {
        const QFileInfo self(executablePath);
        const QString beside = self.absolutePath() + QStringLiteral("/tessaro");
        // If the running program is itself named tessaro, this path is its own and must not be
        // returned as the tool.
        if (beside != self.absoluteFilePath() && isExecutableFile(beside))
            return beside;
        // Goes up one folder: a program in /opt/app/bin gives /opt/app/lib/tessaro/tessaro.
        const QString installed =
            QFileInfo(self.absolutePath()).absolutePath() + QStringLiteral("/lib/tessaro/tessaro");
        if (isExecutableFile(installed))
            return installed;
    }
    for (const QString& dir : searchPath) {
        const QString candidate = dir + QStringLiteral("/tessaro");
        if (!QFileInfo(candidate).isFile())
            continue;
        // The resolved path is both checked and returned, so a caller runs the very file that was
        // examined, not the link.
        const QString resolved = QFileInfo(candidate).canonicalFilePath();
        if (!resolved.isEmpty() && trustedExecutable(resolved))
            return resolved;
        // Anyone else's tool on the path is passed over: it would run with vault access.
    }
    return std::nullopt;
}

QCoro::Task<ToolRun> runTool(QString program, QStringList args, std::optional<QString> home) {
    ToolRun run;
    QProcess p;
    if (home) {
        // setProcessEnvironment replaces the whole environment, so the copy keeps PATH and the
        // rest while only HOME changes.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), *home);
        p.setProcessEnvironment(env);
    }
    p.setProcessChannelMode(QProcess::SeparateChannels);
    // A tool that asks for input reads end of file instead of waiting for an answer.
    p.setStandardInputFile(QProcess::nullDevice());
    // The process's awaitable wrapper is named: g++ 12 can destroy a temporary made in an
    // awaiting expression a second time once the coroutine resumes.
    auto process = qCoro(p);
    const bool started =
        co_await process.start(program, args, QIODevice::ReadOnly, std::chrono::seconds(10));
    if (!started) {
        run.startError = p.errorString();
        co_return run;
    }
    run.started = true;
    // After two minutes the tool is killed; the second, short wait lets its exit be recorded
    // before the status is read below.
    if (!co_await process.waitForFinished(std::chrono::minutes(2))) {
        p.kill();
        co_await process.waitForFinished(std::chrono::seconds(2));
    }
    // A crashed or killed tool has no meaningful exit code, so -1 marks it as failed.
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    // On success the output stays empty, even if the tool printed something.
    if (run.exitCode != 0) {
        QStringList parts;
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        const QString err = QString::fromUtf8(p.readAllStandardError()).trimmed();
        if (!out.isEmpty())
            parts << out;
        if (!err.isEmpty())
            parts << err;
        run.output = parts.join(QLatin1Char('\n'));
    }
    co_return run;
}

}  // namespace tessaro

namespace tessaro {

// The snapshot is shared as const, so its holders cannot alter it for one another.
const state::Provider<std::shared_ptr<const SetupEnvironment>> setupEnvironmentProvider{
    "setupEnvironmentProvider", [](state::Ref) {
        return std::make_shared<const SetupEnvironment>(SetupEnvironment::fromProcess());
    }};

}  // namespace tessaro
