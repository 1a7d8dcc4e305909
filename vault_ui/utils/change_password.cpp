/*
 * Finds where a login's password can be changed and opens that page in the browser. An item URL is
 * reduced to an https origin, a well-known path on it is probed, and either that page or the bare
 * origin is opened. The button drives this through a coroutine that turns exceptions into text and
 * reports back only while the button exists.
 */
#include "vault_ui/utils/change_password.h"

#include <QDesktopServices>
#include <QEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <stdexcept>

#include <qcoro/qcoronetworkreply.h>

#include "design_system/theme/velto_environment.h"

#include "vault_ui/utils/friendly_error.h"

namespace tessaro::ui {

namespace {

// Whether the candidate answers a HEAD request with 200-399 (redirects followed, never from
// https to http); any error or time-out counts as no.
QCoro::Task<bool> exists(QUrl candidate, ChangePasswordOptions options) {
    QNetworkAccessManager network;
    QNetworkRequest request(candidate);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    // The time-out applies to each wait without progress: connecting, the request, the answer.
    request.setTransferTimeout(int(options.timeout.count()));
    if (!options.extraCaCertificates.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(options.extraCaCertificates);
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = network.head(request);
    // The three waits together never take longer than three time-outs.
    QTimer deadline;
    // With the default of 4000 ms this fires after 12 s. The abort ends the reply with an error,
    // which completes the wait below and makes the result false.
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline.start(options.timeout * 3);
    // Named: g++ 12 can destroy a temporary of an awaiting expression a second time.
    auto finished = qCoro(reply);
    co_await finished.waitForFinished();
    reply->readAll();
    // Without an HTTP answer the attribute is an invalid QVariant and toInt gives 0, which falls
    // outside 200-399.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = reply->error() == QNetworkReply::NoError && status >= 200 && status <= 399;
    reply->deleteLater();
    co_return ok;
}

}  // namespace

// A flag decides before the password is looked at, so a flagged login qualifies even with none
// stored. Otherwise a size of 11 qualifies and 12 does not.
bool shouldOfferChangePassword(const VaultItem& item) {
    if (item.kind != ItemKind::login || item.urls.isEmpty())
        return false;
    if (item.flags.pwned || item.flags.weak || item.flags.reused)
        return true;
    const QString password = item.password.value_or(QString());
    return !password.isEmpty() && password.size() < 12;
}

std::optional<QUrl> changePasswordOrigin(const QString& url) {
    QString text = url.trimmed();
    // A bare host with a port, such as name:8443, would otherwise be parsed with the host as its
    // scheme.
    if (!text.contains(QLatin1String("://")))
        text = QStringLiteral("https://") + text;
    const QUrl parsed(text, QUrl::StrictMode);
    if (!parsed.isValid() || parsed.host().isEmpty())
        return std::nullopt;
    const QString scheme = parsed.scheme().toLower();
    // Only web addresses lead to a web page (a file: or app link never does).
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        return std::nullopt;
    // The result is https whatever the input was, so the old scheme's default port is dropped:
    // http with 80 or 443 ends up without a port, http with 8080 keeps it, and https with 80 keeps
    // 80.
    const int schemeDefault = scheme == QLatin1String("http") ? 80 : 443;
    // Built from nothing rather than edited, so user info, path, query and fragment of the item's
    // URL are left behind.
    QUrl origin;
    origin.setScheme(QStringLiteral("https"));
    origin.setHost(parsed.host());
    const int port = parsed.port();
    if (port != -1 && port != schemeDefault && port != 443)
        origin.setPort(port);
    return origin;
}

QCoro::Task<void> openChangePasswordPage(QString url, ChangePasswordOptions options) {
    const std::optional<QUrl> origin = changePasswordOrigin(url);
    if (!origin)
        co_return;
    QUrl candidate = *origin;
    candidate.setPath(QStringLiteral("/.well-known/change-password"));
    const bool found = co_await exists(candidate, options);
    const QUrl target = found ? candidate : *origin;
    if (options.openUrl) {
        options.openUrl(target);
    } else if (!QDesktopServices::openUrl(target)) {
        throw std::runtime_error("could not start the browser for " +
                                 target.toString().toStdString());
    }
}

// ---- the button ----

namespace {

VeltoButtonOptions buttonOptions() {
    VeltoButtonOptions o;
    o.variant = VeltoButtonVariant::secondary;
    o.size = VeltoButtonSize::sm;
    o.leadingIcon = VeltoIcons::external;
    return o;
}

// Takes its arguments by value because it can outlive the press that started it. If the button is
// destroyed during the wait, the page is still opened but done is not called.
QCoro::Task<void> runOpen(QPointer<ChangePasswordButton> button, QString url,
                          ChangePasswordOptions options, std::function<void(bool, QString)> done) {
    QString failure;
    try {
        co_await openChangePasswordPage(url, options);
    } catch (...) {
        failure = friendlyError(std::current_exception(), {.ctx = button.data()});
    }
    if (button)
        done(!failure.isEmpty(), failure);
}

}  // namespace

ChangePasswordButton::ChangePasswordButton(VaultItem item, ChangePasswordOptions options,
                                           QWidget* parent)
    : VeltoButton(QString(), {}, buttonOptions(), parent),
      _item(std::move(item)),
      _options(std::move(options)) {
    setObjectName("changePasswordButton");
    setOnPressed([this] { press(); });
    setLabel(idleLabel());
}

QString ChangePasswordButton::idleLabel() const {
    return veltoText(this, QStringLiteral("Change password on website"),
                     QStringLiteral("去网站修改密码"));
}

void ChangePasswordButton::setOpening(bool opening) {
    _opening = opening;
    setLabel(opening ? veltoText(this, QStringLiteral("Opening…"), QStringLiteral("正在打开…"))
                     : idleLabel());
    setDisabled(opening);
}

void ChangePasswordButton::press() {
    if (_opening)
        return;
    // Must come before runOpen: for an unusable URL the coroutine finishes without suspending, and
    // done has already cleared the flag when the call returns. Set afterwards, the button would
    // stay disabled.
    setOpening(true);
    // An item without URLs gives an empty string, which has no origin, so nothing opens and the
    // button returns to idle.
    const QString url = _item.urls.value(0);
    QPointer<ChangePasswordButton> self(this);
    runOpen(self, url, _options, [self](bool failed, QString failure) {
        self->setOpening(false);
        if (failed)
            emit self->openFailed(failure);
    });
}

void ChangePasswordButton::changeEvent(QEvent* event) {
    // The label follows the language of the window the button is in.
    if (event->type() == QEvent::LanguageChange || event->type() == QEvent::ParentChange) {
        // Same state again, run for its side effect of fetching the label anew in the current
        // language.
        setOpening(_opening);
    }
    VeltoButton::changeEvent(event);
}

}  // namespace tessaro::ui
