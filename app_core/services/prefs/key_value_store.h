#pragma once

// The key-value store behind the preferences and the usage statistics: one INI file in the
// user's configuration folder ($XDG_CONFIG_HOME/tessaro/preferences.ini), through QSettings.
// Values are booleans, 64-bit integers or text. A value of another kind than the reader asks
// for reads as absent, so the caller's default applies; a file that cannot be read is set
// aside (renamed, never overwritten) and the store starts empty.
//
// Reads come from memory and see every write at once. The file is written by one writer thread
// for the whole process, in the order the writes were made; writes that pile up while it is busy
// go to disk together (one rename and one fsync). A write's task completes once its value is on
// disk, and fails with StoreWriteError when it could not be written; a failure is logged even
// when nobody waits, and the value is tried again with the next write. Pending writes are
// flushed before the application quits and before the process exits, and before a store of the
// same file is opened (so a store opened later reads what an earlier one wrote).

#include <QHash>
#include <QString>
#include <QVariant>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace tessaro {

// A write the store could not take (the folder is not writable, the disk is full).
class StoreWriteError : public std::runtime_error {
public:
    explicit StoreWriteError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class KeyValueStore {
public:
    // Opens (or creates) `folder`/preferences.ini.
    static std::shared_ptr<KeyValueStore> open(const QString& folder);
    // $XDG_CONFIG_HOME/tessaro (~/.config/tessaro by default).
    static QString defaultFolder();
    // Blocks until every write of the process made so far is on disk or has failed.
    static void flushPendingWrites();

    const QString& filePath() const { return _path; }

    bool contains(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getReal(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;

    // Each takes the value at once (reads see it) and completes once it is in the file (written
    // to a temporary file, synced and renamed over the old one); throws StoreWriteError when it
    // could not be written.
    QCoro::Task<void> setBool(QString key, bool value);
    QCoro::Task<void> setInt(QString key, qint64 value);
    QCoro::Task<void> setString(QString key, QString value);
    QCoro::Task<void> remove(QString key);

    // Reads the file at `path` as it stands.
    explicit KeyValueStore(QString path);

private:
    QCoro::Task<void> write(QString key, std::optional<QVariant> value);

    QString _path;
    QHash<QString, QVariant> _values;
};

}  // namespace tessaro
