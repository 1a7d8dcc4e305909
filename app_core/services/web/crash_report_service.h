#pragma once

// Uncaught errors of the main window as scrubbed, fingerprinted reports: the newest 20 distinct
// ones wait in "pref.crash_queue" and go to "<api base>/client-errors" in one request, only
// after the user opted in. Recording and flushing never fail.

#include <QNetworkAccessManager>
#include <QString>
#include <chrono>
#include <exception>
#include <memory>

#include <qcoro/qcorotask.h>
#include <nlohmann/json.hpp>

#include "app_core/platform/clock.h"

namespace tessaro {

class PreferencesService;

class CrashReportService {
public:
    // Which hook caught the error; kept in the queue, never uploaded.
    static inline const QString kSourceToolkit = QStringLiteral("toolkit");
    static inline const QString kSourceUncaught = QStringLiteral("uncaught");

    CrashReportService(std::shared_ptr<PreferencesService> preferences, QString apiBase,
                       std::shared_ptr<platform::Clock> clock, QString appVersion = {},
                       QString osVersion = defaultOsVersion(),
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~CrashReportService();

    void setAppVersion(QString version) { _appVersion = std::move(version); }

    void record(const QString& errorType, const QString& errorText, const QString& stackTrace,
                const QString& source);
    void record(const std::exception_ptr& error, const QString& stackTrace, const QString& source);
    QCoro::Task<void> flush();

    nlohmann::ordered_json build(const QString& errorType, const QString& errorText,
                                 const QString& stackTrace, const QString& source) const;
    // Removes what could identify the user or their data: e-mail addresses, query strings,
    // long numbers, the home folder, quoted text and key-like tokens; line breaks become blanks.
    static QString scrub(const QString& text);
    static QString defaultOsVersion();
    // The run-time type of an exception, demangled.
    static QString typeName(const std::exception_ptr& error);

private:
    nlohmann::ordered_json readQueue() const;

    std::shared_ptr<PreferencesService> _preferences;
    QString _apiBase;
    std::shared_ptr<platform::Clock> _clock;
    QString _appVersion;
    QString _osVersion;
    std::chrono::milliseconds _timeout;
    bool _flushing = false;
    std::unique_ptr<platform::Timer> _flushTimer;
    std::unique_ptr<QNetworkAccessManager> _network;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tessaro
