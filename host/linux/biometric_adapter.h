#pragma once

// Biometric unlock keys behind the fingerprint reader:
//   "local.tessaro.bio_keychain"  "read" {name, prompt} -> {"status", "value", "code"}: a
//                                 fingerprint check with fprintd, then the key from the Secret
//                                 Service; "cancel" stops a running check
//   "local.tessaro.bio_storage"   "canAuthenticate" -> {"status": "available" | "noneEnrolled" |
//                                 "noHardware"}; "write" {name, value, prompt} (after a
//                                 fingerprint check); "delete" {name}; "authenticate" {reason}
//                                 -> bool
// fprintd is reached on the system bus (net.reactivated.Fprint), the Secret Service (over QtDBus)
// on the session bus. Read statuses: "ok", "not_found" (no key stored), "canceled" (the check
// was stopped), "invalidated" (no reader or no enrolled finger any more: the stored key cannot
// be reached behind a fingerprint), "auth_failed" (the finger did not match), "error" (also
// when no finger was read within the time limit).

#include <QObject>
#include <QString>
#include <QVariantMap>
#include <chrono>
#include <memory>

#include <qcoro/qcorotask.h>

namespace tessaro::platform {
class SecretService;
}  // namespace tessaro::platform

namespace tessaro::host {

class ChannelRegistry;

class BiometricAdapter : public QObject {
    Q_OBJECT
public:
    // How long a fingerprint check waits for the reader's verdict before it gives up.
    static constexpr std::chrono::milliseconds kVerifyLimit{60'000};

    explicit BiometricAdapter(ChannelRegistry& registry);
    ~BiometricAdapter() override;

    // Whether a Secret Service can keep keys here (the core is told at start).
    static bool storageAvailable();

    QCoro::Task<QString> capability();
    // "match", "no-match", "canceled", "timeout", "no-device", "no-fingers" or "error: TEXT".
    QCoro::Task<QString> verify();
    void cancel();

    QCoro::Task<QVariantMap> read(QString name);
    QCoro::Task<void> write(QString name, QString value);
    QCoro::Task<void> remove(QString name);

signals:
    void canceled();

private slots:
    void onVerifyStatus(const QString& result, bool done);

private:
    std::unique_ptr<platform::SecretService> _secrets;
    bool _verifying = false;
    QString _verifyResult;
    std::chrono::milliseconds _verifyLimit = kVerifyLimit;
};

}  // namespace tessaro::host
