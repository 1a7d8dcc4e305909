/*
 * Puts secrets and images on the clipboard and takes a secret off again when its time is up. Each
 * copy made here sets or resets both the expiry timer and _ownedHash, so the timer speaks for the
 * latest copy alone; when it fires, the clipboard is cleared only if its text still has that hash.
 */
#include "host/linux/clipboard_adapter.h"

#include <QClipboard>
#include <QCryptographicHash>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>

#include "host/channel_registry.h"

namespace tessaro::host {
namespace {
QByteArray hashOf(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256);
}
}  // namespace

ClipboardAdapter::ClipboardAdapter(ChannelRegistry& registry) {
    _expiry.setSingleShot(true);
    connect(&_expiry, &QTimer::timeout, this, &ClipboardAdapter::clearIfStillOurs);
    const QString channel = QStringLiteral("local.tessaro.secure_clipboard");
    registry.add(channel, QStringLiteral("setConcealed"),
                 [this](QVariant args, UiInstance) -> QCoro::Task<QVariant> {
                     const QVariantMap m = args.toMap();
                     const QVariant seconds = m.value(QStringLiteral("expiresInSeconds"));
                     setConcealed(m.value(QStringLiteral("text")).toString(),
                                  seconds.isValid() && !seconds.isNull() ? seconds.toInt() : -1);
                     co_return QVariant();
                 });
    registry.add(channel, QStringLiteral("setImagePng"),
                 [this](QVariant args, UiInstance) -> QCoro::Task<QVariant> {
                     const QVariant bytes = args.toMap().value(QStringLiteral("bytes"));
                     QByteArray png = bytes.toByteArray();
                     // The bytes may also arrive as a list of numbers, one per byte: 137, the
                     // first byte of a PNG, becomes the char 0x89.
                     if (bytes.typeId() == QMetaType::QVariantList) {
                         png.clear();
                         for (const QVariant& b : bytes.toList())
                             png.append(static_cast<char>(b.toInt()));
                     }
                     setImagePng(png);
                     co_return QVariant();
                 });
}

void ClipboardAdapter::setConcealed(const QString& text, int expiresInSeconds) {
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    _ownedHash = hashOf(text);
    // Starting or stopping the timer replaces the previous copy's expiry: after a copy with 30
    // seconds and then one with -1, nothing is cleared.
    if (expiresInSeconds >= 0)
        _expiry.start(std::chrono::seconds(expiresInSeconds));
    else
        _expiry.stop();
}

void ClipboardAdapter::setImagePng(const QByteArray& png) {
    QImage image;
    // Throws before anything is touched, so a bad image leaves the earlier copy and its expiry in
    // force.
    if (!image.loadFromData(png, "PNG"))
        throw std::invalid_argument("the image is not a PNG; copy it again");
    QGuiApplication::clipboard()->setImage(image, QClipboard::Clipboard);
    _ownedHash.clear();
    _expiry.stop();
}

void ClipboardAdapter::clearIfStillOurs() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // An empty hash means there is nothing of ours to clear; a real SHA-256 is 32 bytes even for
    // empty text.
    if (!_ownedHash.isEmpty() && hashOf(clipboard->text()) == _ownedHash)
        clipboard->clear(QClipboard::Clipboard);
    _ownedHash.clear();
}

}  // namespace tessaro::host
