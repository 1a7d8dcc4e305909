#pragma once

// The product's web API and the small HTTP helper its callers share: one request with a hard
// deadline for the whole answer and a bound on the body's size.

#include <QByteArray>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace tessaro {

// $TESSARO_API_BASE when set, else the base this build was configured with; no final "/".
QString productApiBase();

// The request failed before an answer arrived (network, TLS, time-out, too large).
class HttpError : public std::runtime_error {
public:
    explicit HttpError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

struct HttpResponse {
    int status = 0;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;

    // The first header of that name, compared without regard to case; empty when absent.
    QByteArray header(const QByteArray& name) const;
};

struct HttpRequestOptions {
    std::chrono::milliseconds deadline{10'000};
    // Larger bodies abort the request with HttpError.
    qint64 maxBodyBytes = qint64{16} * 1024 * 1024;
};

// Runs on the calling thread's event loop; `network` must outlive the call. Redirects are
// not followed.
QCoro::Task<HttpResponse> httpGet(QNetworkAccessManager& network, QNetworkRequest request,
                                  HttpRequestOptions options = {});
QCoro::Task<HttpResponse> httpPost(QNetworkAccessManager& network, QNetworkRequest request,
                                   QByteArray body, HttpRequestOptions options = {});
// Takes ownership of `parts`.
QCoro::Task<HttpResponse> httpPostMultipart(QNetworkAccessManager& network, QNetworkRequest request,
                                            QHttpMultiPart* parts, HttpRequestOptions options = {});

}  // namespace tessaro
