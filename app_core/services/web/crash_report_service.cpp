/*
 * Turns errors into small JSON reports, queues them in the preferences and uploads the queue as
 * one batch. record() builds a report, drops it if its fingerprint is already waiting, stores the
 * queue and sets a timer that runs flush(). flush() rereads the stored queue, copies the members
 * meant for upload and empties the queue once the server has given a final answer. The stored text
 * is the one state both sides share, and _flushing keeps a second upload from starting while one
 * is waiting.
 */
#include "app_core/services/web/crash_report_service.h"

#include <cxxabi.h>
#include <QCryptographicHash>
#include <QDir>
#include <QRegularExpression>
#include <QStringList>
#include <QSysInfo>
#include <QUrl>
#include <array>
#include <typeinfo>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/web/http_client.h"

namespace tessaro {

namespace {

using nlohmann::ordered_json;

// The JSON library expects UTF-8 and dump() throws on anything else; toStdString() yields UTF-8.
std::string s(const QString& q) {
    return q.toStdString();
}

// The home folder in any form a message may carry it.
QString scrubHome(QString text) {
    const QString home = QDir::homePath();
    // With "/" as the home folder the replacement would hit every slash and make "~usr~lib" of
    // "/usr/lib".
    if (home.size() > 1)
        text.replace(home, QStringLiteral("~"));
    static const QRegularExpression otherHomes(QStringLiteral("/(?:home|Users)/[^/\\s)\"']+"));
    text.replace(otherHomes, QStringLiteral("~"));
    return text;
}

QStringList stackLines(const QString& trace) {
    static const QRegularExpression fileUrl(QStringLiteral("file:///[^\\s)]*"));
    QStringList lines;
    for (QString line : trace.split(QLatin1Char('\n'))) {
        while (!line.isEmpty() && line.back().isSpace())
            line.chop(1);
        if (line.isEmpty())
            continue;
        line.replace(fileUrl, QStringLiteral("<file>"));
        lines.push_back(scrubHome(line));
        // Blank lines were skipped above and do not count towards the 40.
        if (lines.size() == 40)
            break;
    }
    return lines;
}

// A QCoro task starts running when it is called and carries on after its handle is dropped, so
// discarding it here does not cancel the work.
void unawaited(QCoro::Task<void> task) {
    (void)task;
}

// The list of what leaves the machine: a member added in build() stays local until it is named
// here.
constexpr std::array<const char*, 7> kUploadedMembers = {
    "fingerprint", "error_type", "message", "stack", "platform", "os_version", "app_version"};

}  // namespace

CrashReportService::CrashReportService(std::shared_ptr<PreferencesService> preferences,
                                       QString apiBase, std::shared_ptr<platform::Clock> clock,
                                       QString appVersion, QString osVersion,
                                       std::chrono::milliseconds timeout)
    : _preferences(std::move(preferences)),
      _apiBase(std::move(apiBase)),
      _clock(std::move(clock)),
      _appVersion(std::move(appVersion)),
      _osVersion(std::move(osVersion)),
      _timeout(timeout) {}

CrashReportService::~CrashReportService() {
    *_alive = false;
}

QString CrashReportService::defaultOsVersion() {
    return QSysInfo::prettyProductName();
}

// Rethrowing is the way to reach the object behind an exception_ptr; catching by reference lets
// typeid see the derived type. The pointer must not be null, and anything not derived from
// std::exception becomes "unknown".
QString CrashReportService::typeName(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        int status = 0;
        char* demangled = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
        QString name = QString::fromUtf8(status == 0 && demangled ? demangled : typeid(e).name());
        // __cxa_demangle allocates with malloc, so the buffer is released with free, after QString
        // has copied it. On failure it is null, which free accepts.
        std::free(demangled);
        return name;
    } catch (...) {
        return QStringLiteral("unknown");
    }
}

QString CrashReportService::scrub(const QString& input) {
    static const QRegularExpression email(QStringLiteral("[\\w.+-]+@[\\w-]+\\.[\\w.-]+"));
    static const QRegularExpression query(QStringLiteral("\\?[^\\s)]*"));
    static const QRegularExpression digits(QStringLiteral("\\d{8,}"));
    static const QRegularExpression breaks(QStringLiteral("[\\r\\n\\t]+"));
    // Item text reaches error messages quoted; keys and tokens are long runs of letters and
    // digits mixed.
    static const QRegularExpression quoted(QStringLiteral("\"[^\"]*\"|'[^']*'|“[^”]*”|「[^」]*」"));
    // Matches from the start of a run of at least 16 characters holding both a digit and a letter:
    // "abcd1234efgh5678" becomes "<secret>", while "internationalization" stays because it has no
    // digit.
    static const QRegularExpression token(
        QStringLiteral("(?<![\\w/+=-])(?=[A-Za-z0-9+/=_-]*\\d)(?=[A-Za-z0-9+/"
                       "=_-]*[A-Za-z])[A-Za-z0-9+/=_-]{16,}"));
    QString text = input;
    text.replace(email, QStringLiteral("<email>"));
    text.replace(query, QStringLiteral("?<redacted>"));
    text.replace(digits, QStringLiteral("<digits>"));
    text.replace(breaks, QStringLiteral(" "));
    text = scrubHome(text);
    text.replace(quoted, QStringLiteral("<text>"));
    text.replace(token, QStringLiteral("<secret>"));
    return text.trimmed();
}

ordered_json CrashReportService::build(const QString& errorType, const QString& errorText,
                                       const QString& stackTrace, const QString& source) const {
    const QStringList lines = stackLines(stackTrace);
    // The message is left out, so the same error type with the same first five stack lines gives
    // one fingerprint whatever the text says. Without a stack the type alone decides.
    const QString basis = errorType + QLatin1Char('|') + lines.mid(0, 5).join(QLatin1Char('|'));
    const QString fingerprint = QString::fromLatin1(
        QCryptographicHash::hash(basis.toUtf8(), QCryptographicHash::Sha1).toHex());
    return ordered_json{{"fingerprint", s(fingerprint)},
                        {"error_type", s(errorType.left(128))},
                        {"message", s(scrub(errorText).left(600))},
                        {"stack", s(lines.join(QLatin1Char('\n')))},
                        {"platform", "macos"},
                        {"os_version", s(_osVersion.left(64))},
                        {"app_version", s(_appVersion.left(32))},
                        {"source", s(source)}};
}

// Yields an array whatever is stored; unreadable text gives an empty one. Elements that are not
// objects are dropped because value() in record() throws on them.
ordered_json CrashReportService::readQueue() const {
    ordered_json queue = ordered_json::array();
    const auto text = _preferences->crashQueue();
    if (!text)
        return queue;
    const auto parsed = ordered_json::parse(text->toStdString(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_array())
        return queue;
    for (const auto& e : parsed) {
        if (e.is_object())
            queue.push_back(e);
    }
    return queue;
}

void CrashReportService::record(const std::exception_ptr& error, const QString& stackTrace,
                                const QString& source) {
    record(typeName(error), platform::errorText(error), stackTrace, source);
}

void CrashReportService::record(const QString& errorType, const QString& errorText,
                                const QString& stackTrace, const QString& source) {
    try {
        // Only a choice equal to false stops queueing, whereas flush() demands one equal to true;
        // with neither, reports collect and wait.
        if (_preferences->crashReportsChoice() == false)
            return;
        ordered_json report = build(errorType, errorText, stackTrace, source);
        ordered_json queue = readQueue();
        for (const auto& q : queue) {
            // The earlier report stays as it is, and neither the stored queue nor the timer is
            // touched.
            if (q.value("fingerprint", std::string()) == report["fingerprint"].get<std::string>())
                return;
        }
        queue.push_back(std::move(report));
        // New reports join at the back, so the front is the oldest: a 21st report pushes out the
        // first.
        while (queue.size() > 20)
            queue.erase(queue.begin());
        unawaited(_preferences->setCrashQueue(QString::fromStdString(queue.dump())));
        // flush() reads the whole queue when it fires, so reports stored in the meantime share its
        // request.
        _flushTimer = _clock->singleShot(std::chrono::seconds(5), [this] { unawaited(flush()); });
    } catch (...) {
        // The error handler itself must never fail.
    }
}

QCoro::Task<void> CrashReportService::flush() {
    if (_flushing || _preferences->crashReportsChoice() != true)
        co_return;
    const ordered_json queue = readQueue();
    if (queue.empty())
        co_return;
    // Set after the early returns, which would otherwise leave it true and block later uploads.
    _flushing = true;
    const auto alive = _alive;
    try {
        ordered_json reports = ordered_json::array();
        for (const auto& q : queue) {
            ordered_json r = ordered_json::object();
            for (const char* key : kUploadedMembers) {
                // The queue is const here, and operator[] on a const object requires the key to
                // exist; a stored report lacking "os_version" is sent with null.
                r[key] = q.contains(key) ? q[key] : ordered_json(nullptr);
            }
            reports.push_back(std::move(r));
        }
        if (!_network)
            _network = std::make_unique<QNetworkAccessManager>();
        QNetworkRequest request(QUrl(_apiBase + QStringLiteral("/client-errors")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        ordered_json body = ordered_json::object();
        body["reports"] = std::move(reports);
        const QByteArray payload = QByteArray::fromStdString(body.dump());
        const HttpRequestOptions options{.deadline = _timeout, .maxBodyBytes = qint64{1024} * 1024};
        const HttpResponse response = co_await httpPost(*_network, request, payload, options);
        if (!*alive)
            co_return;
        platform::debugLog(QStringLiteral("[Tessaro] crash reports sent: %1 %2")
                               .arg(response.status)
                               .arg(QString::fromUtf8(response.body)));
        // 422 and 426 end the matter like a success, so the same batch is not sent again; a 500,
        // for example, leaves the queue for a later flush.
        if ((response.status >= 200 && response.status <= 299) || response.status == 422 ||
            response.status == 426) {
            const QString empty;  // named: a temporary in a co_await g++ 12 can destroy twice
            co_await _preferences->setCrashQueue(empty);
        }
    } catch (...) {
        // Kept for the next flush.
    }
    // Reached after an answer and after an exception alike. The local flag is asked first because
    // _flushing belongs to a service that may be gone by now.
    if (*alive)
        _flushing = false;
}

}  // namespace tessaro
