#pragma once

// The client side of the slider captcha that protects the feedback form. The captcha service
// hands out a challenge (two pictures, sizes, motion parameters and a one-time token); the answer
// (the drag distance, the sampled trail, the duration and a description of the client) goes back
// encrypted with AES-256-GCM under SHA-256(token ‖ key suffix). An accepted answer yields a
// validate string that travels with the feedback upload.
//
//     QuorvelClient client(quorvelConfig());
//     QuorvelChallenge c = co_await client.fetchChallenge(viewDpr);
//     QuorvelCheckResult r = co_await client.check(c.token, distance, trail, ms, env);
//
// Every request is a JSON POST; transport failures and refusals arrive as QuorvelException with
// one of the kinds "network", "cooldown", "quota_exceeded", "rate_limited", "http", "server".

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QSize>
#include <QString>
#include <QUrl>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

namespace tessaro {

// Where the service is and what this client calls itself there: build settings, each of which
// an environment variable can replace (TESSARO_CAPTCHA_BASE, TESSARO_CAPTCHA_ID,
// TESSARO_CAPTCHA_KEY_SUFFIX).
struct QuorvelConfig {
    QString baseUrl;
    QString appId;
    QString keySuffix;
};
QuorvelConfig quorvelConfig();

struct QuorvelChallenge {
    QString token;
    QByteArray background;
    QByteArray piece;
    double width = 0;
    double height = 0;
    double stripWidth = 0;
    double sliderWidth = 0;
    double ratio = 0;
    double k = 0;
    double originX = 0;
    double originY = 0;
    int expiresIn = 0;

    // Degrees of strip rotation for a handle travel of `x` challenge pixels.
    double stripAngle(double x) const { return k * (ratio * x); }
    // Throws std::runtime_error on a missing member or one of the wrong type.
    static QuorvelChallenge fromJson(const nlohmann::json& json);
};

struct QuorvelCheckResult {
    bool success = false;
    QString code;
    std::optional<QString> validate;
    int retryAfter = 0;

    static QuorvelCheckResult fromJson(const nlohmann::json& json);
};

struct QuorvelResult {
    QString validate;
};

class QuorvelException : public std::runtime_error {
public:
    QuorvelException(QString detail, std::optional<int> status, QString kind, int retryAfter);

    const QString& detail() const { return _detail; }
    const std::optional<int>& status() const { return _status; }
    const QString& kind() const { return _kind; }
    int retryAfter() const { return _retryAfter; }

private:
    QString _detail;
    std::optional<int> _status;
    QString _kind;
    int _retryAfter;
};

// One drag sample: milliseconds since the drag began and the offset in challenge pixels.
struct QuorvelSample {
    qint64 ms = 0;
    double x = 0;
    double y = 0;
    bool operator==(const QuorvelSample&) const = default;
};

// What the answer says about the client.
struct QuorvelEnv {
    QSizeF window;  // logical pixels
    double devicePixelRatio = 1;
    QString lang;
    QString timeZone;  // the abbreviation in force now
    std::array<double, 5> geo{};

    nlohmann::ordered_json toJson() const;
};

// The geometry vector: the captcha's drawn width, the picture panel's width and height, the
// strip picture's width and the width the parent offered. Sizes not laid out yet count as 0;
// each is rounded to one decimal, and an infinite or undefined number becomes 0.
std::array<double, 5> quorvelGeo(std::optional<QSizeF> panelSize, std::optional<QSizeF> pieceSize,
                                 double width, double availableWidth);

// `value` rounded to `decimals` places.
double quorvelRound(double value, int decimals);

class QuorvelClient {
public:
    explicit QuorvelClient(QuorvelConfig config,
                           std::chrono::milliseconds timeout = std::chrono::seconds(20));
    ~QuorvelClient();
    QuorvelClient(const QuorvelClient&) = delete;
    QuorvelClient& operator=(const QuorvelClient&) = delete;

    // `viewDevicePixelRatio`: the main view's, none when there is no view.
    QCoro::Task<QuorvelChallenge> fetchChallenge(std::optional<double> viewDevicePixelRatio);
    QCoro::Task<QuorvelCheckResult> check(QString token, double distance,
                                          QList<QuorvelSample> trail, qint64 durationMs,
                                          QuorvelEnv env);
    // The `data` text of a check: Base64(nonce ‖ cipher text ‖ tag).
    QString encryptPayload(const QString& token, const QByteArray& payload) const;
    // Drops the HTTP client; a request after this starts a new one.
    void close();

    QUrl url(const QString& path) const;
    // The body of a check before encryption (for tests).
    static nlohmann::ordered_json answerJson(double distance, const QList<QuorvelSample>& trail,
                                             qint64 durationMs, const QuorvelEnv& env);

private:
    QCoro::Task<nlohmann::json> post(QString path, nlohmann::ordered_json body);

    QuorvelConfig _config;
    std::chrono::milliseconds _timeout;
    std::unique_ptr<QNetworkAccessManager> _network;
};

}  // namespace tessaro
