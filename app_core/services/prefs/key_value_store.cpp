#include "app_core/services/prefs/key_value_store.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QStringDecoder>
#include <algorithm>
#include <condition_variable>
#include <coroutine>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app_core/platform/debug_log.h"

namespace tessaro {

namespace {

// A file QSettings would read only in part: unreadable, not UTF-8 text, or with NUL bytes.
bool looksDamaged(const QString& path) {
    QFile f(path);
    if (!f.exists())
        return false;
    if (!f.open(QIODevice::ReadOnly))
        return true;
    const QByteArray bytes = f.readAll();
    if (bytes.contains('\0'))
        return true;
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)utf8.decode(bytes);
    return utf8.hasError();
}

QString writeFailure(const QString& path) {
    return QStringLiteral(
               "could not write the preferences to %1; check that the folder is writable and "
               "the disk is not full")
        .arg(path);
}

// How one write ended. `finished` and `error` are set by the writer thread (under its lock);
// `waiting` is the coroutine to resume, set and resumed on the thread that made the write.
struct WriteState {
    bool finished = false;
    std::optional<QString> error;
    std::coroutine_handle<> waiting;
};

struct WriteOp {
    QString path;
    QString key;
    std::optional<QVariant> value;  // none: remove the key
    std::shared_ptr<WriteState> state;
};

// The one writer of the process: a thread that takes every write queued since it last looked,
// applies them file by file in order and syncs each file once. Writes that could not be written
// are kept and tried again before the next ones of their file, so the file catches up with what
// the stores show once the disk takes writes again.
class Writer {
public:
    static Writer& instance() {
        static Writer writer;
        return writer;
    }

    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    ~Writer() {
        {
            std::lock_guard lock(_mutex);
            _stop = true;
        }
        _wake.notify_all();
        if (_thread.joinable())
            _thread.join();  // drains what is queued first
    }

    // Called on the thread of the stores (the GUI thread): completions are delivered there.
    void attachToApplication() {
        QCoreApplication* app = QCoreApplication::instance();
        std::lock_guard lock(_postMutex);
        if (!app || _app == app)
            return;
        _app = app;
        delete _receiver;
        _receiver = new QObject;
        // Everything written before the quit is on disk before the process goes on to exit.
        QObject::connect(app, &QCoreApplication::aboutToQuit, _receiver,
                         [] { Writer::instance().flush(); });
        QObject::connect(app, &QObject::destroyed, [] { Writer::instance().detachReceiver(); });
    }

    std::shared_ptr<WriteState> enqueue(QString path, QString key, std::optional<QVariant> value) {
        auto state = std::make_shared<WriteState>();
        {
            std::lock_guard lock(_mutex);
            if (!_thread.joinable())
                _thread = std::thread([this] { run(); });
            _queue.push_back({std::move(path), std::move(key), std::move(value), state});
            ++_queued;
        }
        _wake.notify_one();
        return state;
    }

    void flush() {
        std::unique_lock lock(_mutex);
        const quint64 target = _queued;
        _idle.wait(lock, [&] { return _done >= target; });
    }

    bool canDeliver() {
        std::lock_guard lock(_postMutex);
        return _receiver != nullptr;
    }

    bool finished(const WriteState& s) {
        std::lock_guard lock(_mutex);
        return s.finished;
    }

    // True when the state was not finished and will be resumed when it is.
    bool suspend(WriteState& s, std::coroutine_handle<> h) {
        std::lock_guard lock(_mutex);
        if (s.finished)
            return false;
        s.waiting = h;
        return true;
    }

    std::optional<QString> errorOf(const WriteState& s) {
        std::lock_guard lock(_mutex);
        return s.error;
    }

private:
    Writer() {
        // QSettings keeps process-wide caches that are torn down at exit in the reverse order
        // of their making: made before the writer, they outlive its last drain.
        QSettings probe(QDir::tempPath() + QStringLiteral("/tessaro-no-such-settings.ini"),
                        QSettings::IniFormat);
        (void)probe.contains(QStringLiteral("probe"));
    }

    void detachReceiver() {
        std::lock_guard lock(_postMutex);
        delete _receiver;
        _receiver = nullptr;
        _app = nullptr;
    }

    void run() {
        std::unique_lock lock(_mutex);
        for (;;) {
            _wake.wait(lock, [&] { return _stop || !_queue.empty(); });
            if (_queue.empty())
                return;  // stopping, and nothing is left to write
            std::deque<WriteOp> batch = std::move(_queue);
            _queue.clear();
            lock.unlock();
            std::vector<std::pair<std::shared_ptr<WriteState>, std::optional<QString>>> results =
                writeBatch(batch);
            lock.lock();
            for (auto& [state, error] : results) {
                state->finished = true;
                state->error = std::move(error);
            }
            _done += batch.size();
            _idle.notify_all();
            lock.unlock();
            deliver(std::move(results));
            lock.lock();
        }
    }

    // Writes each file of the batch once; answers how each write ended.
    std::vector<std::pair<std::shared_ptr<WriteState>, std::optional<QString>>> writeBatch(
        const std::deque<WriteOp>& batch) {
        std::vector<QString> paths;
        for (const WriteOp& op : batch) {
            if (std::find(paths.begin(), paths.end(), op.path) == paths.end())
                paths.push_back(op.path);
        }
        std::vector<std::pair<std::shared_ptr<WriteState>, std::optional<QString>>> results;
        results.reserve(batch.size());
        for (const QString& path : paths) {
            std::vector<WriteOp> ops = std::move(_unwritten[path]);
            _unwritten.remove(path);
            for (const WriteOp& op : batch) {
                if (op.path == path)
                    ops.push_back(op);
            }
            bool ok = false;
            // A folder removed meanwhile is not made again behind the user's back.
            if (QFileInfo(path).dir().exists()) {
                QSettings settings(path, QSettings::IniFormat);
                for (const WriteOp& op : ops) {
                    if (op.value)
                        settings.setValue(op.key, *op.value);
                    else
                        settings.remove(op.key);
                }
                settings.sync();
                ok = settings.status() == QSettings::NoError;
            }
            std::optional<QString> error;
            if (!ok) {
                error = writeFailure(path);
                // Kept for the next write of the file, the latest value of each key only.
                std::vector<WriteOp>& keep = _unwritten[path];
                for (WriteOp& op : ops) {
                    std::erase_if(keep, [&](const WriteOp& k) { return k.key == op.key; });
                    op.state.reset();
                    keep.push_back(std::move(op));
                }
            }
            for (const WriteOp& op : batch) {
                if (op.path == path)
                    results.emplace_back(op.state, error);
            }
        }
        return results;
    }

    // Resumes, on the stores' thread, the writes waited for; logs each file that failed once.
    void deliver(std::vector<std::pair<std::shared_ptr<WriteState>, std::optional<QString>>> r) {
        std::lock_guard lock(_postMutex);
        if (!_receiver)
            return;  // the application is gone: nobody is left to tell
        QMetaObject::invokeMethod(
            _receiver,
            [r = std::move(r)] {
                std::optional<QString> logged;
                for (const auto& [state, error] : r) {
                    if (error && error != logged) {
                        platform::debugLog(QStringLiteral("[Tessaro] preferences write failed: ") +
                                           *error);
                        logged = error;
                    }
                }
                for (const auto& entry : r) {
                    const std::shared_ptr<WriteState>& state = entry.first;
                    if (std::coroutine_handle<> h = std::exchange(state->waiting, {}))
                        h.resume();
                }
            },
            Qt::QueuedConnection);
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::condition_variable _idle;
    std::deque<WriteOp> _queue;
    quint64 _queued = 0;
    quint64 _done = 0;
    bool _stop = false;
    std::thread _thread;
    // Only the writer thread touches this.
    QHash<QString, std::vector<WriteOp>> _unwritten;

    std::mutex _postMutex;
    QObject* _receiver = nullptr;
    QCoreApplication* _app = nullptr;
};

// Suspends a write until the writer has taken it to disk.
struct WriteDone {
    std::shared_ptr<WriteState> state;
    bool await_ready() const { return Writer::instance().finished(*state); }
    bool await_suspend(std::coroutine_handle<> h) const {
        return Writer::instance().suspend(*state, h);
    }
    void await_resume() const {
        if (const auto error = Writer::instance().errorOf(*state))
            throw StoreWriteError(*error);
    }
};

}  // namespace

QString KeyValueStore::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tessaro");
}

std::shared_ptr<KeyValueStore> KeyValueStore::open(const QString& folder) {
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/preferences.ini");
    // What this process wrote to the file is in it before it is read again.
    Writer::instance().flush();
    bool unreadable = looksDamaged(path);
    if (!unreadable) {
        QSettings probe(path, QSettings::IniFormat);
        unreadable = probe.status() != QSettings::NoError;
    }
    if (unreadable) {
        // Keep the user's file for a person to look at; start again from the defaults.
        const QString aside = path + QStringLiteral(".unreadable-") +
                              QString::number(QDateTime::currentMSecsSinceEpoch());
        QFile::rename(path, aside);
        platform::debugLog(QStringLiteral("[Tessaro] preferences unreadable, kept as ") + aside);
    }
    return std::make_shared<KeyValueStore>(path);
}

KeyValueStore::KeyValueStore(QString path) : _path(std::move(path)) {
    Writer::instance().attachToApplication();
    QSettings settings(_path, QSettings::IniFormat);
    for (const QString& key : settings.allKeys())
        _values.insert(key, settings.value(key));
}

void KeyValueStore::flushPendingWrites() {
    Writer::instance().flush();
}

bool KeyValueStore::contains(const QString& key) const {
    return _values.contains(key);
}

std::optional<bool> KeyValueStore::getBool(const QString& key) const {
    const QVariant v = _values.value(key);
    if (v.typeId() == QMetaType::Bool)
        return v.toBool();
    if (v.typeId() == QMetaType::QString) {
        const QString s = v.toString();
        if (s == QLatin1String("true"))
            return true;
        if (s == QLatin1String("false"))
            return false;
    }
    return std::nullopt;
}

std::optional<qint64> KeyValueStore::getInt(const QString& key) const {
    const QVariant v = _values.value(key);
    switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return v.toLongLong();
        case QMetaType::QString: {
            bool ok = false;
            const qint64 n = v.toString().toLongLong(&ok);
            if (ok)
                return n;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

std::optional<double> KeyValueStore::getReal(const QString& key) const {
    const QVariant v = _values.value(key);
    if (v.typeId() == QMetaType::Double)
        return v.toDouble();
    if (const auto n = getInt(key))
        return double(*n);
    if (v.typeId() == QMetaType::QString) {
        bool ok = false;
        const double d = v.toString().toDouble(&ok);
        if (ok)
            return d;
    }
    return std::nullopt;
}

std::optional<QString> KeyValueStore::getString(const QString& key) const {
    const QVariant v = _values.value(key);
    // A hand-edited value with commas reads back as a list: not a text we wrote.
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

QCoro::Task<void> KeyValueStore::write(QString key, std::optional<QVariant> value) {
    if (value)
        _values.insert(key, *value);
    else
        _values.remove(key);
    Writer& writer = Writer::instance();
    WriteDone done{writer.enqueue(_path, std::move(key), std::move(value))};
    // Without an event loop to resume on, the write is waited for here.
    if (!writer.canDeliver())
        writer.flush();
    co_await done;
}

QCoro::Task<void> KeyValueStore::setBool(QString key, bool value) {
    return write(std::move(key), QVariant(value));
}

QCoro::Task<void> KeyValueStore::setInt(QString key, qint64 value) {
    return write(std::move(key), QVariant(value));
}

QCoro::Task<void> KeyValueStore::setString(QString key, QString value) {
    return write(std::move(key), QVariant(value));
}

QCoro::Task<void> KeyValueStore::remove(QString key) {
    return write(std::move(key), std::nullopt);
}

}  // namespace tessaro
