/*
 * Talks to a slider captcha service over HTTP: it fetches a challenge with two pictures and sends
 * the drag back as an encrypted answer. Both requests build a JSON body, pass through post() and
 * hand the reply to a fromJson(). The challenge's token ties them together, since it goes out with
 * the answer and takes part in its encryption. Failed transfers and statuses other than 200 end in
 * a QuorvelException, replies of the wrong shape in a plain std::runtime_error. The network
 * manager is made by the first post() and kept until close().
 */
#include "quorvel_client/quorvel_client.h"

#include <QNetworkRequest>
#include <cmath>
#include <cstring>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include "app_core/services/web/http_client.h"

namespace tessaro {

namespace {

// A variable that is unset, empty or only white space gives the fallback, so a setting cannot be
// blanked through the environment.
QString setting(const char* variable, const char* fallback) {
    const QString value = qEnvironmentVariable(variable).trimmed();
    return value.isEmpty() ? QString::fromUtf8(fallback) : value;
}

// The result refers into the object passed in and is valid only as long as that object lives.
const nlohmann::json& member(const nlohmann::json& object, const char* name) {
    if (!object.is_object())
        throw std::runtime_error("captcha reply: not an object");
    const auto it = object.find(name);
    if (it == object.end())
        throw std::runtime_error(std::string("captcha reply: no ") + name);
    return *it;
}

// Whole numbers and fractions both pass; a number written as a text throws.
double number(const nlohmann::json& object, const char* name) {
    const nlohmann::json& value = member(object, name);
    if (!value.is_number())
        throw std::runtime_error(std::string("captcha reply: ") + name + " is not a number");
    return value.get<double>();
}

QString text(const nlohmann::json& object, const char* name) {
    const nlohmann::json& value = member(object, name);
    if (!value.is_string())
        throw std::runtime_error(std::string("captcha reply: ") + name + " is not a text");
    return QString::fromStdString(value.get<std::string>());
}

// The bytes of a base64 data URI ("data:image/webp;base64,...").
QByteArray dataUriBytes(const nlohmann::json& object, const char* name) {
    const QString uri = text(object, name);
    // The part before the first comma must begin with data: and end with ;base64. The media type
    // between them is not checked.
    const qsizetype comma = uri.indexOf(QLatin1Char(','));
    if (!uri.startsWith(QLatin1String("data:")) || comma < 0 ||
        !uri.left(comma).endsWith(QLatin1String(";base64")))
        throw std::runtime_error(std::string("captcha reply: ") + name + " is not a data URI");
    // Decoding stops at a stray character. The default would skip it and yield damaged picture
    // bytes without an error.
    const auto decoded = QByteArray::fromBase64Encoding(uri.mid(comma + 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        throw std::runtime_error(std::string("captcha reply: ") + name + " is not base64");
    return *decoded;
}

// nlohmann::json writes infinity and NaN as null, which would put a null where a number belongs.
double finiteOrZero(double value) {
    return std::isfinite(value) ? value : 0.0;
}

}  // namespace

QuorvelConfig quorvelConfig() {
    return {setting("TESSARO_CAPTCHA_BASE", TESSARO_DEFAULT_CAPTCHA_BASE),
            setting("TESSARO_CAPTCHA_ID", TESSARO_DEFAULT_CAPTCHA_ID),
            setting("TESSARO_CAPTCHA_KEY_SUFFIX", TESSARO_DEFAULT_CAPTCHA_KEY_SUFFIX)};
}

// Takes the reply whole or not at all: a missing or mistyped member throws, so a challenge that is
// returned has been filled in throughout.
QuorvelChallenge QuorvelChallenge::fromJson(const nlohmann::json& json) {
    QuorvelChallenge c;
    c.token = text(json, "token");
    c.background = dataUriBytes(json, "bg");
    c.piece = dataUriBytes(json, "front");
    c.width = number(json, "width");
    c.height = number(json, "height");
    c.stripWidth = number(json, "strip_width");
    c.sliderWidth = number(json, "slider_width");
    const nlohmann::json& motion = member(json, "motion");
    const nlohmann::json& origin = member(motion, "origin");
    // The size is tested first, because indexing a constant JSON array does not check the bounds.
    // Elements after the second are ignored.
    if (!origin.is_array() || origin.size() < 2 || !origin[0].is_number() || !origin[1].is_number())
        throw std::runtime_error("captcha reply: motion.origin is not a point");
    c.originX = origin[0].get<double>();
    c.originY = origin[1].get<double>();
    c.ratio = number(motion, "ratio");
    c.k = number(motion, "k");
    // Cut off, not rounded: 119.9 becomes 119, so a positive time is not overstated.
    c.expiresIn = int(std::trunc(number(json, "expires_in")));
    return c;
}

// More lenient than the challenge: the reply must be an object, but a member of the wrong type is
// treated like a missing one.
QuorvelCheckResult QuorvelCheckResult::fromJson(const nlohmann::json& json) {
    QuorvelCheckResult r;
    if (!json.is_object())
        throw std::runtime_error("captcha reply: not an object");
    const auto success = json.find("success");
    // Only the JSON value true counts; 1 or the text "true" is a refusal.
    r.success = success != json.end() && success->is_boolean() && success->get<bool>();
    if (const auto code = json.find("code"); code != json.end() && code->is_string())
        r.code = QString::fromStdString(code->get<std::string>());
    if (const auto v = json.find("validate"); v != json.end() && v->is_string())
        r.validate = QString::fromStdString(v->get<std::string>());
    // 2.9 becomes 2, and a negative time becomes 0.
    if (const auto after = json.find("retry_after"); after != json.end() && after->is_number())
        r.retryAfter = std::max(0, int(std::trunc(after->get<double>())));
    // An acceptance without a validate string cannot be used: it counts as a refusal.
    if (r.success && !r.validate)
        r.success = false;
    return r;
}

// The base is a std::runtime_error, so a caller that treats the two differently has to catch this
// type first. The base is also built before the members, so the message still sees detail and kind
// before they are moved from. A missing status shows as null, as in
// QuorvelException(null/network).
QuorvelException::QuorvelException(QString detail, std::optional<int> status, QString kind,
                                   int retryAfter)
    : std::runtime_error(
          QStringLiteral("QuorvelException(%1/%2): %3")
              .arg(status ? QString::number(*status) : QStringLiteral("null"), kind, detail)
              .toStdString()),
      _detail(std::move(detail)),
      _status(status),
      _kind(std::move(kind)),
      _retryAfter(retryAfter) {}

// With one decimal, 12.345 is scaled to 123.45, rounded to 123 and scaled back to 12.3. Halves go
// away from zero: -0.25 becomes -0.3.
double quorvelRound(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// ordered_json keeps the members in the order they are set here, where plain json would sort them
// by name.
nlohmann::ordered_json QuorvelEnv::toJson() const {
    nlohmann::ordered_json env;
    env["webdriver"] = false;
    env["untrusted"] = 0;
    env["touch"] = true;
    // The screen is given in device pixels and the viewport in logical ones, both from the same
    // window: 400 by 300 at a ratio of 2 gives [800, 600] and [400, 300].
    env["screen"] = {std::lround(window.width() * devicePixelRatio),
                     std::lround(window.height() * devicePixelRatio)};
    env["viewport"] = {std::lround(window.width()), std::lround(window.height())};
    env["dpr"] = devicePixelRatio;
    env["lang"] = lang.toStdString();
    env["tz"] = timeZone.toStdString();
    env["platform"] = "macOS";
    env["hidden"] = false;
    env["end"] = "qt";
    env["sdk"] = "0.6.4";
    env["geo"] = nlohmann::ordered_json::array();
    for (double g : geo)
        env["geo"].push_back(g);
    return env;
}

// The values are told apart by position alone, so their order must stay. A size that is not known
// counts as 0, and a width of 320.04 goes out as 320.0.
std::array<double, 5> quorvelGeo(std::optional<QSizeF> panelSize, std::optional<QSizeF> pieceSize,
                                 double width, double availableWidth) {
    const auto r = [](double v) { return quorvelRound(finiteOrZero(v), 1); };
    return {r(width), r(panelSize ? panelSize->width() : 0), r(panelSize ? panelSize->height() : 0),
            r(pieceSize ? pieceSize->width() : 0), r(availableWidth)};
}

QuorvelClient::QuorvelClient(QuorvelConfig config, std::chrono::milliseconds timeout)
    : _config(std::move(config)), _timeout(timeout) {}

QuorvelClient::~QuorvelClient() = default;

// The client stays usable, since the next post() makes a new manager.
void QuorvelClient::close() {
    _network.reset();
}

// Slashes at the end of the base are dropped because the path brings its own.
QUrl QuorvelClient::url(const QString& path) const {
    QString base = _config.baseUrl;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + path);
}

// The key is the SHA-256 of the token followed by the key suffix, so it changes with each token.
// The token is also authenticated as additional data. The result is base64 over nonce, ciphertext
// and tag: a payload of 100 bytes gives 12 + 100 + 16 = 128 bytes before encoding.
QString QuorvelClient::encryptPayload(const QString& token, const QByteArray& payload) const {
    const QByteArray tokenBytes = token.toUtf8();
    const QByteArray keyInput = tokenBytes + _config.keySuffix.toUtf8();
    unsigned char key[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(keyInput.constData()), size_t(keyInput.size()),
           key);
    // GCM must not see the same nonce twice under one key, and two answers to one token share
    // their key. So each call draws a new nonce, and fails if it gets none.
    unsigned char nonce[12];
    if (RAND_bytes(nonce, sizeof nonce) != 1)
        throw std::runtime_error("no random bytes for the captcha answer");

    QByteArray out(int(sizeof nonce) + payload.size() + 16, Qt::Uninitialized);
    std::memcpy(out.data(), nonce, sizeof nonce);
    std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(),
                                                                   EVP_CIPHER_CTX_free);
    int len = 0;
    auto* cipher = reinterpret_cast<unsigned char*>(out.data()) + sizeof nonce;
    // OpenSSL needs this order: cipher, nonce length, key and nonce, additional data (marked by a
    // null output), payload, final step and then the tag. The chain stops at the first failure, a
    // null context included.
    const bool ok =
        ctx && EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, sizeof nonce, nullptr) == 1 &&
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key, nonce) == 1 &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len,
                          reinterpret_cast<const unsigned char*>(tokenBytes.constData()),
                          int(tokenBytes.size())) == 1 &&
        EVP_EncryptUpdate(ctx.get(), cipher, &len,
                          reinterpret_cast<const unsigned char*>(payload.constData()),
                          int(payload.size())) == 1 &&
        EVP_EncryptFinal_ex(ctx.get(), cipher + len, &len) == 1 &&
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, cipher + payload.size()) == 1;
    // Wiped before the result is looked at, so the key does not stay on the stack when encryption
    // fails.
    OPENSSL_cleanse(key, sizeof key);
    if (!ok)
        throw std::runtime_error("the captcha answer could not be encrypted");
    return QString::fromLatin1(out.toBase64());
}

nlohmann::ordered_json QuorvelClient::answerJson(double distance, const QList<QuorvelSample>& trail,
                                                 qint64 durationMs, const QuorvelEnv& env) {
    nlohmann::ordered_json answer;
    // A double is written with its decimal point, so 120 goes out as 120.0.
    answer["distance"] = quorvelRound(distance, 2);
    answer["trail"] = nlohmann::ordered_json::array();
    // A sample becomes a plain array of time, x and y: 12 ms at (3.14, 5) is written as
    // [12,3.1,5.0].
    for (const QuorvelSample& s : trail)
        answer["trail"].push_back({s.ms, quorvelRound(s.x, 1), quorvelRound(s.y, 1)});
    answer["duration"] = durationMs;
    answer["pointer"] = "touch";
    answer["env"] = env.toJson();
    return answer;
}

QCoro::Task<QuorvelChallenge> QuorvelClient::fetchChallenge(
    std::optional<double> viewDevicePixelRatio) {
    nlohmann::ordered_json body;
    body["captcha_id"] = _config.appId.toStdString();
    // From a ratio of 1.5 upwards 2 is asked for, below it 1; an unknown ratio counts as high.
    body["dpr"] = !viewDevicePixelRatio || *viewDevicePixelRatio >= 1.5 ? 2 : 1;
    body["fmt"] = "webp";
    const QString path = QStringLiteral("/api/v1/captcha/get");
    const nlohmann::json reply = co_await post(path, std::move(body));
    co_return QuorvelChallenge::fromJson(reply);
}

// The arguments are taken by value because the coroutine is suspended while it waits, and
// references to the caller's objects could be dangling when it resumes.
QCoro::Task<QuorvelCheckResult> QuorvelClient::check(QString token, double distance,
                                                     QList<QuorvelSample> trail, qint64 durationMs,
                                                     QuorvelEnv env) {
    const QByteArray answer =
        QByteArray::fromStdString(answerJson(distance, trail, durationMs, env).dump());
    nlohmann::ordered_json body;
    body["token"] = token.toStdString();
    body["data"] = encryptPayload(token, answer).toStdString();
    const QString path = QStringLiteral("/api/v1/captcha/check");
    const nlohmann::json reply = co_await post(path, std::move(body));
    co_return QuorvelCheckResult::fromJson(reply);
}

QCoro::Task<nlohmann::json> QuorvelClient::post(QString path, nlohmann::ordered_json body) {
    if (!_network)
        _network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    HttpResponse response;
    try {
        // Named before it is awaited: g++ 12 can destroy a temporary made in a co_await's
        // expression a second time once the coroutine resumes.
        auto sending = httpPost(*_network, request, QByteArray::fromStdString(body.dump()),
                                {.deadline = _timeout, .maxBodyBytes = qint64{8} * 1024 * 1024});
        response = co_await sending;
    } catch (const std::exception& e) {
        // No HTTP status exists here, so none is given, and the kind is what tells this from an
        // error the service reported.
        throw QuorvelException(QString::fromUtf8(e.what()), std::nullopt, QStringLiteral("network"),
                               0);
    }
    if (response.status == 200) {
        // With the last argument false, parse() returns a discarded value where it would otherwise
        // throw. That is no object either, so malformed JSON and a bare list end in the same
        // error.
        nlohmann::json reply = nlohmann::json::parse(response.body.toStdString(), nullptr, false);
        if (!reply.is_object())
            throw std::runtime_error("captcha reply: not a JSON object");
        co_return reply;
    }
    QString detail;
    // An error body need not be JSON; without a text in detail, the status fills in below.
    const nlohmann::json error = nlohmann::json::parse(response.body.toStdString(), nullptr, false);
    if (error.is_object()) {
        if (const auto d = error.find("detail"); d != error.end() && d->is_string())
            detail = QString::fromStdString(d->get<std::string>());
    }
    QString kind;
    // Status 429 is split by the service's own detail, and an unknown or missing one counts as
    // rate_limited.
    if (response.status == 429) {
        kind = detail == QLatin1String("cooldown")         ? QStringLiteral("cooldown")
               : detail == QLatin1String("quota_exceeded") ? QStringLiteral("quota_exceeded")
                                                           : QStringLiteral("rate_limited");
    } else if (response.status >= 500) {
        kind = QStringLiteral("server");
    } else {
        // Takes in whatever is left below 500, so a 204 lands here as well as a 404.
        kind = QStringLiteral("http");
    }
    bool ok = false;
    // Only a whole number of seconds is understood. The date form of this header fails to convert
    // and counts as 0, meaning no wait is known.
    int retryAfter = response.header("retry-after").trimmed().toInt(&ok);
    if (!ok || retryAfter < 1)
        retryAfter = 0;
    // Filled in only after the kind was chosen, which goes by the text the service sent.
    if (detail.isEmpty())
        detail = QStringLiteral("HTTP ") + QString::number(response.status);
    throw QuorvelException(detail, response.status, kind, retryAfter);
}

}  // namespace tessaro
