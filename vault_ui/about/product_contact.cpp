/*
 * Takes the support address and website base from the environment or the build, builds poster and
 * mail links, and lets other code open a link through a provider whose value is openWithSystem().
 */
#include "vault_ui/about/product_contact.h"

#include <QDesktopServices>

namespace tessaro::ui {

namespace {

// The value is trimmed before the test, so a variable that holds just spaces gives the fallback
// too.
QString setting(const char* variable, const char* fallback) {
    const QString value = qEnvironmentVariable(variable).trimmed();
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

// Everything but RFC 3986's unreserved characters is escaped, so "&", "=", "?", "#", "+" and
// spaces inside a value can never end it.
QByteArray encodeValue(const QString& value) {
    return QUrl::toPercentEncoding(value);
}

}  // namespace

QString supportEmailAddress() {
    return setting("TESSARO_SUPPORT_EMAIL", TESSARO_DEFAULT_SUPPORT_EMAIL);
}

QString productWebsiteBase() {
    QString base = setting("TESSARO_WEBSITE_BASE", TESSARO_DEFAULT_WEBSITE_BASE);
    // A loop, so a base ending in "//" loses both slashes before posterLink() appends "/app".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

QString posterLink() {
    return productWebsiteBase() + QStringLiteral("/app?utm_source=app_poster");
}

bool openWithSystem(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

QUrl mailtoUri(const QString& address, const QList<QPair<QString, QString>>& query) {
    // The "@" stays as it is; other reserved characters in the address are escaped.
    QByteArray text = "mailto:" + QUrl::toPercentEncoding(address, "@");
    for (qsizetype i = 0; i < query.size(); ++i) {
        text += i == 0 ? '?' : '&';
        text += encodeValue(query[i].first) + '=' + encodeValue(query[i].second);
    }
    return QUrl::fromEncoded(text, QUrl::StrictMode);
}

}  // namespace tessaro::ui

namespace tessaro::ui {

const state::Provider<ExternalUrlOpener> externalUrlOpenerProvider{
    "externalUrlOpenerProvider", [](state::Ref) -> ExternalUrlOpener { return &openWithSystem; }};

}  // namespace tessaro::ui
