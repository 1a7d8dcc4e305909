/*
 * Runs single HTTP requests as coroutines and decides what counts as an answer. The three public
 * calls adjust their copy of the request with prepare(), start it and leave the rest to finish(),
 * which waits, enforces the deadline and size limit and frees the reply. A status such as 404 or
 * 500 is returned like a 200, so callers must check it; exceptions mean that no complete answer
 * was obtained.
 */
#include "app_core/services/web/http_client.h"

#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <cstdlib>

#include <qcoro/qcoronetworkreply.h>

namespace tessaro {

QString productApiBase() {
    QString base = qEnvironmentVariable("TESSARO_API_BASE");
    if (base.trimmed().isEmpty())
        base = QStringLiteral(TESSARO_DEFAULT_API_BASE);
    // Callers append paths that begin with "/", so all trailing slashes go, not just one.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base;
}

namespace {

QCoro::Task<HttpResponse> finish(QNetworkReply* raw, HttpRequestOptions options) {
    // deleteLater rather than delete, since the coroutine may resume from inside one of the
    // reply's own signals. It also covers the throwing exits.
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> reply(
        raw, [](QNetworkReply* r) { r->deleteLater(); });
    bool timedOut = false;
    bool tooLarge = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, raw, [&] {
        // The flag comes before abort(), which emits finished() and may resume the waiting
        // coroutine before this handler returns.
        timedOut = true;
        raw->abort();
    });
    deadline.start(options.deadline);
    QObject::connect(raw, &QNetworkReply::downloadProgress, raw,
                     [&, raw](qint64 received, qint64 total) {
                         // total catches a declared length early, received one that was not
                         // declared (total is then -1). A body of exactly the limit passes.
                         if (received > options.maxBodyBytes || total > options.maxBodyBytes) {
                             tooLarge = true;
                             raw->abort();
                         }
                     });
    // A finished reply does not signal again, so waiting for it would hang.
    if (!raw->isFinished()) {
        // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
        auto reply = qCoro(raw);
        co_await reply.waitForFinished(std::chrono::milliseconds(-1));
    }
    deadline.stop();
    // Checked before the status, because an aborted reply may already carry one from its headers.
    if (timedOut)
        throw HttpError(QStringLiteral("no answer from %1 in time").arg(raw->url().host()));
    if (tooLarge)
        throw HttpError(QStringLiteral("the answer from %1 was too large").arg(raw->url().host()));
    const QVariant status = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw HttpError(raw->errorString());
    co_return HttpResponse{status.toInt(), raw->readAll(), raw->rawHeaderPairs()};
}

// A redirect reaches the caller as its 3xx status, and cookies are neither stored nor sent.
void prepare(QNetworkRequest& request) {
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
}

}  // namespace

QByteArray HttpResponse::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return {};
}

QCoro::Task<HttpResponse> httpGet(QNetworkAccessManager& network, QNetworkRequest request,
                                  HttpRequestOptions options) {
    prepare(request);
    co_return co_await finish(network.get(request), options);
}

QCoro::Task<HttpResponse> httpPost(QNetworkAccessManager& network, QNetworkRequest request,
                                   QByteArray body, HttpRequestOptions options) {
    prepare(request);
    co_return co_await finish(network.post(request, body), options);
}

QCoro::Task<HttpResponse> httpPostMultipart(QNetworkAccessManager& network, QNetworkRequest request,
                                            QHttpMultiPart* parts, HttpRequestOptions options) {
    prepare(request);
    QNetworkReply* reply = network.post(request, parts);
    // The parts must live as long as the reply reads from them; as its child they are deleted with
    // it.
    parts->setParent(reply);
    co_return co_await finish(reply, options);
}

}  // namespace tessaro
