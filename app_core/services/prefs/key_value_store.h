#pragma once

// The key-value store behind the preferences and the usage statistics: one INI file in the
// user's configuration folder ($XDG_CONFIG_HOME/tessaro/preferences.ini), through QSettings.
// Values are booleans, 64-bit integers or text. A value of another kind than the reader asks
// for reads as absent, so the caller's default applies; a file that cannot be read is set
// aside (renamed, never overwritten) and the store starts empty.

#include <QSettings>
#include <QString>
#include <memory>
#include <optional>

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

    const QString& filePath() const { return _path; }

    bool contains(const QString& key) const;
    std::optional<bool> getBool(const QString& key) const;
    std::optional<qint64> getInt(const QString& key) const;
    std::optional<double> getReal(const QString& key) const;
    std::optional<QString> getString(const QString& key) const;

    // Each completes once the value is in the file (written to a temporary file and renamed
    // over the old one); throws StoreWriteError when it could not be written.
    QCoro::Task<void> setBool(QString key, bool value);
    QCoro::Task<void> setInt(QString key, qint64 value);
    QCoro::Task<void> setString(QString key, QString value);
    QCoro::Task<void> remove(QString key);

    explicit KeyValueStore(QString path);

private:
    void flush();

    QString _path;
    std::unique_ptr<QSettings> _settings;
};

}  // namespace tessaro
