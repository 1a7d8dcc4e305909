#include "app_core/services/schedulers/directory_watch.h"

#include <sys/inotify.h>
#include <unistd.h>
#include <QDirIterator>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

namespace tessaro {

namespace {
constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM |
                           IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_ONLYDIR;
}

DirectoryWatch::DirectoryWatch(const QString& root, Listener listener)
    : _listener(std::move(listener)) {
    if (!QFileInfo(root).isDir())
        throw DirectoryWatchError(QStringLiteral("no folder at ") + root);
    _fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (_fd < 0)
        throw DirectoryWatchError(QString::fromLocal8Bit(std::strerror(errno)));
    try {
        addTree(root);
    } catch (...) {
        ::close(_fd);
        throw;
    }
    _notifier = std::make_unique<QSocketNotifier>(_fd, QSocketNotifier::Read);
    QObject::connect(_notifier.get(), &QSocketNotifier::activated, [this] { readEvents(); });
}

DirectoryWatch::~DirectoryWatch() {
    _notifier.reset();
    if (_fd >= 0)
        ::close(_fd);
}

void DirectoryWatch::addTree(const QString& dir) {
    const int wd = inotify_add_watch(_fd, QFile::encodeName(dir).constData(), kMask);
    if (wd < 0) {
        throw DirectoryWatchError(QStringLiteral("cannot watch %1: %2")
                                      .arg(dir, QString::fromLocal8Bit(std::strerror(errno))));
    }
    _dirs.insert(wd, dir);
    QDirIterator it(dir, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    while (it.hasNext())
        addTree(it.next());
}

void DirectoryWatch::readEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(_fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        for (ssize_t at = 0; at < n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += ssize_t(sizeof(inotify_event) + e->len);
            if (e->mask & IN_IGNORED) {
                _dirs.remove(e->wd);
                continue;
            }
            const QString dir = _dirs.value(e->wd);
            if (dir.isEmpty())
                continue;
            const QString path = e->len ? dir + QLatin1Char('/') + QFile::decodeName(e->name) : dir;
            _listener(path);
            if ((e->mask & IN_ISDIR) && (e->mask & (IN_CREATE | IN_MOVED_TO))) {
                try {
                    addTree(path);
                } catch (const DirectoryWatchError&) {
                    // The folder went again, or the limits are reached: its changes go unseen.
                }
                // What was written into the new folder before it was watched raised no event
                // here (a writer makes a folder and fills it at once): said now. A file written
                // after the watch began may be said twice, which a listener takes as one change.
                QDirIterator it(path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                QDirIterator::Subdirectories);
                while (it.hasNext())
                    _listener(it.next());
            }
        }
    }
}

}  // namespace tessaro
