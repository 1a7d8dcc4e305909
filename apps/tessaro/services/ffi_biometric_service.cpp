/*
 * Connects the core, which issues and accepts the wrapper key, with the host, which stores it and
 * shows the prompts. The storage channel carries the capability check, write, delete and
 * authenticate requests; the keychain channel carries the read for unlocking and the cancel.
 * enable() needs both sides to succeed and otherwise undoes itself through disableVault(), which
 * unlockDetailed() also reaches, by way of disable(), when the stored key is missing or no longer
 * valid.
 */
#include "apps/tessaro/services/ffi_biometric_service.h"

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "apps/tessaro/bridge_generated/api/biometric.h"
#include "apps/tessaro/bridge_generated/api/vaults.h"

namespace tessaro {
namespace {

const QString kKeychain = QStringLiteral("local.tessaro.bio_keychain");
const QString kStorage = QStringLiteral("local.tessaro.bio_storage");
// Compared with the code of a failed keychain read in unlockDetailed(): a match turns biometric
// unlock off.
constexpr int kAuthFailed = -25293;

FfiBiometricService::PromptTextsHook& hook() {
    static FfiBiometricService::PromptTextsHook h;
    return h;
}

void log(const QString& prefix, const std::exception& e) {
    platform::debugLog(QStringLiteral("[Tessaro] ") + prefix + platform::errorText(e));
}

}  // namespace

void FfiBiometricService::setPromptTextsHook(PromptTextsHook h) {
    hook() = std::move(h);
}

BiometricPromptTexts FfiBiometricService::builtInTexts() {
    return {QStringLiteral("启用 Tessaro 生物识别解锁"), QStringLiteral("使用生物识别解锁 Tessaro"),
            QStringLiteral("Tessaro 生物识别解锁"), QStringLiteral("请验证身份"),
            QStringLiteral("取消")};
}

// The hook is asked anew on each call, so a language change shows in the next prompt. Its texts
// are taken as a set: an empty field is not filled in from the built-in ones.
BiometricPromptTexts FfiBiometricService::texts() {
    if (hook())
        if (auto t = hook()())
            return *t;
    return builtInTexts();
}

// Without an id the core is asked for the current vault, which can throw, so callers await this
// inside a try. A vault id of v1 gives tessaro_biom_wrapper_v1; enable() builds the same name
// itself and must stay in step.
QCoro::Task<QString> FfiBiometricService::itemName(std::optional<QString> vaultId) {
    QString id;
    if (vaultId)
        id = *vaultId;
    else
        id = co_await vaults::currentVaultId();
    co_return QString::fromLatin1(kItemPrefix) + id;
}

// What an awaited call takes is named first throughout: g++ 12 can destroy a temporary made in
// the awaiting expression a second time once the coroutine resumes.
QCoro::Task<BiometricCapability> FfiBiometricService::capability() {
    BiometricCapability out;
    // Host and core are asked in separate tries, so a failure of one still lets the other's answer
    // through.
    try {
        const platform::HostChannel storage(_host, kStorage);
        const QString method = QStringLiteral("canAuthenticate");
        const QVariant noArgs;
        const QVariant reply = co_await storage.invokeMethod(method, noArgs);
        const QString status = reply.toMap().value(QStringLiteral("status")).toString();
        // A status of noneEnrolled gives true here and false for enrolled. A reply with no status
        // reads as an empty string and gives false for both.
        out.hardwareAvailable =
            status == QLatin1String("available") || status == QLatin1String("noneEnrolled");
        out.enrolled = status == QLatin1String("available");
    } catch (const std::exception& e) {
        log(QStringLiteral("biometric capability check failed: "), e);
    }
    try {
        out.enabledForVault = co_await biometric::isBiometricEnabled();
    } catch (const std::exception& e) {
        log(QStringLiteral("biometric isEnabled failed: "), e);
    }
    co_return out;
}

QCoro::Task<bool> FfiBiometricService::enable() {
    bridge::BiometricEnableOutput output;
    try {
        output = co_await biometric::enableBiometricUnlock();
    } catch (const std::exception& e) {
        log(QStringLiteral("biometric enable (FFI) failed: "), e);
        co_return false;
    }
    const QString vaultId = output.vaultId;
    try {
        QVariantMap args;
        // Named after the vault id that came with the key, not after a fresh lookup, so the two
        // belong together even if the active vault changes during the waits.
        args.insert(QStringLiteral("name"), QString::fromLatin1(kItemPrefix) + vaultId);
        args.insert(QStringLiteral("value"), output.wrapperKey);
        args.insert(QStringLiteral("prompt"), texts().enableReason);
        const platform::HostChannel storage(_host, kStorage);
        const QString method = QStringLiteral("write");
        const QVariant request(args);
        co_await storage.invokeMethod(method, request);
        co_return true;
    } catch (const platform::HostChannelFailure& f) {
        platform::debugLog(QStringLiteral("[Tessaro] biometric enable: write failed (%1): %2")
                               .arg(f.code(), f.message()));
    } catch (const std::exception& e) {
        log(QStringLiteral("biometric enable keychain write failed: "), e);
    }
    // Both handlers above fall through to here, since co_await is not allowed inside a catch
    // block. The core call has already succeeded, so it is undone, and the id is passed on to
    // delete under the same name as the write.
    const std::optional<QString> enabledVault = vaultId;
    co_await disableVault(enabledVault);
    co_return false;
}

QCoro::Task<void> FfiBiometricService::disable() {
    const std::optional<QString> currentVault;
    co_await disableVault(currentVault);
}

// The delete is tried even when the core call fails, so one failure does not keep the other half
// in place. Only the host step uses vaultId; the core call takes none.
QCoro::Task<void> FfiBiometricService::disableVault(std::optional<QString> vaultId) {
    try {
        co_await biometric::disableBiometricUnlock();
    } catch (const std::exception& e) {
        log(QStringLiteral("biometric disable (FFI) failed: "), e);
    }
    try {
        const QString name = co_await itemName(vaultId);
        const platform::HostChannel storage(_host, kStorage);
        const QString method = QStringLiteral("delete");
        const QVariant request = QVariantMap{{QStringLiteral("name"), name}};
        co_await storage.invokeMethod(method, request);
    } catch (const std::exception& e) {
        log(QStringLiteral("biometric disable (keychain) failed: "), e);
    }
}

QCoro::Task<BiometricUnlockResult> FfiBiometricService::unlockDetailed(
    std::optional<QString> localizedReason) {
    try {
        const std::optional<QString> currentVault;
        const QString name = co_await itemName(currentVault);
        QVariantMap args;
        args.insert(QStringLiteral("name"), name);
        args.insert(QStringLiteral("prompt"), localizedReason.value_or(texts().unlockReason));
        const platform::HostChannel keychain(_host, kKeychain);
        const QString method = QStringLiteral("read");
        const QVariant request(args);
        const QVariant reply = co_await keychain.invokeMethod(method, request);
        const QVariantMap m = reply.toMap();
        const QString status = m.value(QStringLiteral("status")).toString();
        bool selfHeal = false;
        if (status == QLatin1String("ok")) {
            const QVariant value = m.value(QStringLiteral("value"));
            // The type is checked first because toString() would also turn a number such as 5 into
            // a non-empty string.
            if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
                const QString wrapperKey = value.toString();
                // If the core refuses the key by throwing, the handler below leads to failed and
                // the stored item stays.
                co_await biometric::unlockWithBiometric(wrapperKey);
                co_return BiometricUnlockResult::success;
            }
            selfHeal = true;
        } else if (status == QLatin1String("not_found")) {
            selfHeal = true;
        } else if (status == QLatin1String("canceled")) {
            co_return BiometricUnlockResult::canceled;
        } else if (status == QLatin1String("invalidated")) {
            platform::debugLog(
                QStringLiteral("[Tessaro] biometric unlock: windows hello key changed, disabling"));
            co_await disable();
            co_return BiometricUnlockResult::invalidated;
        } else {
            // A code of -25293 disables the feature and gives invalidated; another code, or none,
            // is a plain failure that leaves the item for a later try.
            const QVariant code = m.value(QStringLiteral("code"));
            if (code.isValid() && code.toInt() == kAuthFailed) {
                platform::debugLog(
                    QStringLiteral(
                        "[Tessaro] biometric unlock: keychain item invalidated (%1), disabling")
                        .arg(code.toInt()));
                co_await disable();
                co_return BiometricUnlockResult::invalidated;
            }
            platform::debugLog(
                QStringLiteral("[Tessaro] biometric unlock: keychain read failed (%1)")
                    .arg(code.toString()));
            co_return BiometricUnlockResult::failed;
        }
        // Reached for not_found and for ok without a usable key. Both halves are cleared so that
        // the core does not stay enabled with no key to read.
        if (selfHeal) {
            platform::debugLog(QStringLiteral(
                "[Tessaro] biometric unlock: no wrapper key in keychain, self-healing"));
            co_await disable();
            co_return BiometricUnlockResult::invalidated;
        }
    } catch (const std::exception& e) {
        log(QStringLiteral("biometric unlock failed: "), e);
    }
    co_return BiometricUnlockResult::failed;
}

QCoro::Task<bool> FfiBiometricService::verify(QString reason) {
    try {
        const platform::HostChannel storage(_host, kStorage);
        const QString method = QStringLiteral("authenticate");
        const QVariant request = QVariantMap{{QStringLiteral("reason"), reason}};
        const QVariant reply = co_await storage.invokeMethod(method, request);
        // An empty reply converts to false and so counts as not verified.
        co_return reply.toBool();
    } catch (const std::exception& e) {
        log(QStringLiteral("biometric verify failed: "), e);
        co_return false;
    }
}

QCoro::Task<void> FfiBiometricService::cancelPendingPrompt() {
    try {
        // The cancel goes out on the channel unlockDetailed() reads on, not the one verify() uses.
        const platform::HostChannel keychain(_host, kKeychain);
        const QString method = QStringLiteral("cancel");
        const QVariant noArgs;
        co_await keychain.invokeMethod(method, noArgs);
    } catch (const std::exception& e) {
        log(QStringLiteral("cancel touch id: "), e);
    }
}

}  // namespace tessaro
