#pragma once

// A small client of the freedesktop Secret Service (gnome-keyring, KeePassXC, KWallet) spoken
// over QtDBus on the event loop, so no second D-Bus stack (libsecret's GDBus with its own main
// context and blocking calls) runs inside the process.
//
//     SecretService secrets;
//     co_await secrets.store({{"name", "tessaro_biom_wrapper_v1"}}, "label", "k3y");
//     const std::optional<QString> key = co_await secrets.lookup({{"name", "..."}});
//
// Items carry the attribute "xdg:schema" = `schema`, as libsecret's tools expect; with
// `anySchema` a lookup that finds no entry of `schema` takes one with the other attributes
// alone, and clears remove both, so that entries another tool wrote (secret-tool) count too. The
// secret crosses the bus encrypted, in a "dh-ietf1024-sha256-aes128-cbc-pkcs7" session as
// libsecret opens it, so that a bus monitor never sees it; only a service that cannot open one gets
// the "plain" session. Every failure throws std::runtime_error with the service's message; a
// prompt the user dismisses counts as a failure.

#include <QMap>
#include <QString>
#include <optional>

#include <qcoro/qcorotask.h>

namespace tessaro::platform {

class SecretService {
public:
    using Attributes = QMap<QString, QString>;
    explicit SecretService(QString schema, bool anySchema = false);

    // Whether a Secret Service is running or can be started on the session bus.
    static bool available();

    QCoro::Task<std::optional<QString>> lookup(Attributes attributes);
    // Replaces the item with the same attributes.
    QCoro::Task<void> store(Attributes attributes, QString label, QString secret);
    QCoro::Task<void> clear(Attributes attributes);

private:
    Attributes withSchema(Attributes attributes) const;

    QString _schema;
    bool _anySchema;
};

}  // namespace tessaro::platform
