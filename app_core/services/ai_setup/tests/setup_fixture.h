/*
 * Gives each test a private folder tree and a SetupEnvironment that points into it, so the
 * services work on real files without touching the user's home. The constructor makes the folders,
 * tool() and installApp() fill them, and env() describes them. Because env() returns a fresh copy,
 * a test can change one field without affecting later calls.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "app_core/services/ai_setup/setup_environment.h"

namespace tessaro::test_support {

// A temporary home, an application folder with a stand-in `tessaro` beside the program, and a
// folder of desktop files.
struct SetupFixture {
    // Must stay the first member: the paths below are initialised from it in declaration order.
    // Its destructor deletes the whole tree.
    QTemporaryDir root;
    QString home = root.path() + "/home";
    QString appDir = root.path() + "/app/bin";
    QString apps = root.path() + "/applications";

    SetupFixture() {
        QDir().mkpath(home);
        QDir().mkpath(appDir);
        QDir().mkpath(apps);
    }
    // The stand-in tool: records its arguments, prints and exits as told.
    QString tool(const QString& script = "echo \"$@\" > \"$(dirname \"$0\")/ran\"; exit 0") {
        QString path = appDir + "/tessaro";
        write(path, ("#!/bin/sh\n" + script + "\n").toUtf8());
        // A newly written file is not executable. Group and others get no write permission, which
        // the tool lookup would refuse on a search path.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                        QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                        QFile::ExeOther);
        return path;
    }
    SetupEnvironment env() const {
        SetupEnvironment e;
        e.home = home;
        // This program is never created; the folder it names is what leads to the tool.
        e.executablePath = appDir + "/tessaro-desktop";
        e.applicationFolders = {apps};
        return e;
    }
    static void write(const QString& path, const QByteArray& content) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(content);
    }
    // The marker text lets a test tell a missing file from an empty one.
    static QByteArray read(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    void installApp(const QString& id) const {
        write(apps + "/" + id + ".desktop", "[Desktop Entry]\n");
    }
};

}  // namespace tessaro::test_support
