#pragma once

// A recursive watch of a directory with inotify: every change below it is reported with the
// changed path. Folders created later are watched as they appear, and what they already hold
// when the watch reaches them is reported as changed.

#include <QHash>
#include <QSocketNotifier>
#include <QString>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tessaro {

// The watch could not be set up (no such directory, the inotify limits reached).
class DirectoryWatchError : public std::runtime_error {
public:
    explicit DirectoryWatchError(const QString& message)
        : std::runtime_error(message.toStdString()) {}
};

class DirectoryWatch {
public:
    using Listener = std::function<void(const QString& path)>;
    // Throws DirectoryWatchError.
    DirectoryWatch(const QString& root, Listener listener);
    ~DirectoryWatch();
    DirectoryWatch(const DirectoryWatch&) = delete;
    DirectoryWatch& operator=(const DirectoryWatch&) = delete;

private:
    void addTree(const QString& dir);
    void readEvents();

    int _fd = -1;
    Listener _listener;
    QHash<int, QString> _dirs;
    std::unique_ptr<QSocketNotifier> _notifier;
};

}  // namespace tessaro
