#pragma once

// The feedback form sent as one multipart request to "<api base>/feedback".

#include <QList>
#include <QNetworkAccessManager>
#include <QString>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

#include "app_core/models/feedback_models.h"
#include "app_core/services/web/http_client.h"
#include "app_core/state/state.h"

namespace tessaro {

// The server refused the feedback; what() is the sentence to show.
class FeedbackError : public std::runtime_error {
public:
    explicit FeedbackError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class FeedbackService {
public:
    explicit FeedbackService(QString apiBase,
                             std::chrono::milliseconds timeout = std::chrono::seconds(60));
    ~FeedbackService();

    const QString& apiBase() const { return _apiBase; }

    // The id the server gave the feedback; throws FeedbackError (or HttpError when no answer
    // came).
    QCoro::Task<QString> submit(std::optional<QString> appVersion, QString captchaToken,
                                FeedbackCategory category, QString content, QString email,
                                QList<FeedbackImage> images, QString osVersion);

private:
    QString _apiBase;
    std::chrono::milliseconds _timeout;
    std::unique_ptr<QNetworkAccessManager> _network;
};

extern const state::Provider<std::shared_ptr<FeedbackService>> feedbackServiceProvider;

}  // namespace tessaro
