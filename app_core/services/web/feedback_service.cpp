/*
 * Sends a feedback form with its images as multipart data and turns the answer into either the new
 * id or an exception with a sentence for the user. submit() builds the parts, passes them to
 * httpPostMultipart() and then judges status and body. An HttpError from that call is not caught
 * here, so callers meet two kinds of failure: no usable answer, and a refused or unreadable one.
 */
#include "app_core/services/web/feedback_service.h"

#include <QHttpPart>
#include <QUrl>

#include <nlohmann/json.hpp>

namespace tessaro {

namespace {

QHttpPart textPart(const char* name, const QString& value) {
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"").arg(QLatin1String(name)));
    part.setBody(value.toUtf8());
    return part;
}

// A file name as a quoted-string: no quote, backslash or line break can break the header.
QString headerSafe(QString name) {
    // Replaced one for one, so the length stays: a"b\c.png becomes a_b_c.png.
    for (QChar& c : name) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c < QChar(0x20))
            c = QLatin1Char('_');
    }
    return name;
}

}  // namespace

FeedbackService::FeedbackService(QString apiBase, std::chrono::milliseconds timeout)
    : _apiBase(std::move(apiBase)), _timeout(timeout) {}

FeedbackService::~FeedbackService() = default;

QCoro::Task<QString> FeedbackService::submit(std::optional<QString> appVersion,
                                             QString captchaToken, FeedbackCategory category,
                                             QString content, QString email,
                                             QList<FeedbackImage> images, QString osVersion) {
    // Not deleted here: httpPostMultipart() takes the object over and ties its life to the reply.
    auto* parts = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    parts->append(textPart("email", email));
    parts->append(textPart("category", feedbackCategoryName(category)));
    parts->append(textPart("content", content));
    // Without a version the part is missing altogether, not sent as an empty field.
    if (appVersion)
        parts->append(textPart("app_version", *appVersion));
    parts->append(textPart("platform", QStringLiteral("macos")));
    parts->append(textPart("os_version", osVersion));
    parts->append(textPart("captcha", captchaToken));
    // The images share one field name and keep their list order; the file name tells them apart.
    for (const auto& image : images) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=\"images\"; filename=\"%1\"")
                           .arg(headerSafe(image.fileName)));
        part.setHeader(QNetworkRequest::ContentTypeHeader,
                       QStringLiteral("application/octet-stream"));
        part.setBody(image.bytes);
        parts->append(part);
    }
    if (!_network)
        _network = std::make_unique<QNetworkAccessManager>();
    // Named before it is awaited: g++ 12 can destroy a temporary made in a co_await's
    // expression a second time once the coroutine resumes.
    const QNetworkRequest request(QUrl(_apiBase + QStringLiteral("/feedback")));
    // The deadline spans the upload as well as the answer, so large images use up part of it.
    const HttpResponse response = co_await httpPostMultipart(
        *_network, request, parts, {.deadline = _timeout, .maxBodyBytes = qint64{1024} * 1024});
    // Parsed without exceptions: an HTML error page gives a discarded value, for which is_object()
    // is false, and so ends in the fixed sentences below.
    const auto body = nlohmann::json::parse(response.body.toStdString(), nullptr, false);
    if (response.status < 200 || response.status > 299) {
        if (body.is_object()) {
            const auto detail = body.find("detail");
            // Each level is checked before use: {"detail":{"message":"Too long"}} shows "Too
            // long", while {"detail":"Too long"} falls through.
            if (detail != body.end() && detail->is_object()) {
                const auto message = detail->find("message");
                if (message != detail->end() && message->is_string()) {
                    throw FeedbackError(QString::fromStdString(message->get<std::string>()));
                }
            }
        }
        // The server's own message wins even for a 429; this choice applies when it sent none.
        throw FeedbackError(response.status == 429 ? QStringLiteral("提交太频繁,请稍后再试")
                                                   : QStringLiteral("提交失败,请稍后再试"));
    }
    // A 2xx status alone is not enough: {"id":7} also throws, because the id has to be a string.
    if (!body.is_object() || !body.contains("id") || !body["id"].is_string()) {
        throw FeedbackError(QStringLiteral("提交失败,请稍后再试"));
    }
    co_return QString::fromStdString(body["id"].get<std::string>());
}

}  // namespace tessaro

namespace tessaro {

const state::Provider<std::shared_ptr<FeedbackService>> feedbackServiceProvider{
    "feedbackServiceProvider",
    [](state::Ref) { return std::make_shared<FeedbackService>(productApiBase()); }};

}  // namespace tessaro
