#pragma once

// "local.tessaro.secure_clipboard": a concealed copy is plain text plus the
// "x-kde-passwordManagerHint: secret" marker that clipboard managers honour (they keep no
// history of it); with "expiresInSeconds" the host clears it then, if the clipboard still holds
// that copy. "setImagePng" puts a PNG image on the clipboard.

#include <QObject>
#include <QTimer>

namespace tessaro::host {

class ChannelRegistry;

class ClipboardAdapter : public QObject {
    Q_OBJECT
public:
    explicit ClipboardAdapter(ChannelRegistry& registry);

    void setConcealed(const QString& text, int expiresInSeconds);  // < 0: no expiry
    void setImagePng(const QByteArray& png);

private:
    void clearIfStillOurs();

    QTimer _expiry;
    QByteArray _ownedHash;  // hash of the concealed text we put there, never the text
};

}  // namespace tessaro::host
