#include "app_core/services/prefs/key_value_store.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>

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

}  // namespace

QString KeyValueStore::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tessaro");
}

std::shared_ptr<KeyValueStore> KeyValueStore::open(const QString& folder) {
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/preferences.ini");
    auto store = std::make_shared<KeyValueStore>(path);
    if (store->_settings->status() != QSettings::NoError || looksDamaged(path)) {
        // Keep the user's file for a person to look at; start again from the defaults.
        store->_settings.reset();
        const QString aside = path + QStringLiteral(".unreadable-") +
                              QString::number(QDateTime::currentMSecsSinceEpoch());
        QFile::rename(path, aside);
        platform::debugLog(QStringLiteral("[Tessaro] preferences unreadable, kept as ") + aside);
        store = std::make_shared<KeyValueStore>(path);
    }
    return store;
}

KeyValueStore::KeyValueStore(QString path)
    : _path(std::move(path)), _settings(std::make_unique<QSettings>(_path, QSettings::IniFormat)) {}

bool KeyValueStore::contains(const QString& key) const {
    return _settings->contains(key);
}

std::optional<bool> KeyValueStore::getBool(const QString& key) const {
    const QVariant v = _settings->value(key);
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
    const QVariant v = _settings->value(key);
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
    const QVariant v = _settings->value(key);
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
    const QVariant v = _settings->value(key);
    // A hand-edited value with commas reads back as a list: not a text we wrote.
    if (v.typeId() == QMetaType::QString)
        return v.toString();
    return std::nullopt;
}

void KeyValueStore::flush() {
    _settings->sync();
    if (_settings->status() != QSettings::NoError) {
        throw StoreWriteError(
            QStringLiteral("could not write the preferences to %1; check that the folder is "
                           "writable and the disk is not full")
                .arg(_path));
    }
}

QCoro::Task<void> KeyValueStore::setBool(QString key, bool value) {
    _settings->setValue(key, value);
    flush();
    co_return;
}

QCoro::Task<void> KeyValueStore::setInt(QString key, qint64 value) {
    _settings->setValue(key, value);
    flush();
    co_return;
}

QCoro::Task<void> KeyValueStore::setString(QString key, QString value) {
    _settings->setValue(key, value);
    flush();
    co_return;
}

QCoro::Task<void> KeyValueStore::remove(QString key) {
    _settings->remove(key);
    flush();
    co_return;
}

}  // namespace tessaro
