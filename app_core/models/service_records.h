#pragma once

// Result and option records of the service interfaces (app_core/services).

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessaro {

struct LanServerInfo {
    bool running = false;
    int port = 0;
    QString pairingCode;
    QString fingerprint;  // the server's identity fingerprint, carried by the pairing QR code
    QString address;      // the local network address; empty when there is none
    bool operator==(const LanServerInfo&) const = default;
};

struct LanPeer {
    QString name;
    QString host;
    int port = 0;
    QString fingerprint;
    bool operator==(const LanPeer&) const = default;
};

// A pairing by code: the peer's address and name with the server fingerprint and pairing token.
struct LanPaired {
    QString host;
    int port = 0;
    QString fingerprint;
    QString token;
    QString name;
    bool operator==(const LanPaired&) const = default;
};

struct LanPairedDevice {
    QString id;
    QString name;
    std::optional<QDateTime> pairedAt;  // absent when the core has no time for it
    std::optional<QDateTime> lastSeenAt;
    bool operator==(const LanPairedDevice&) const = default;
};

struct AdoptVaultResult {
    int mergedItems = 0;
    std::optional<QString> message;
    bool operator==(const AdoptVaultResult&) const = default;
};

struct DropboxTokens {
    QString accessToken;
    std::optional<QString> refreshToken;
    bool operator==(const DropboxTokens&) const = default;
};

struct BiometricCapability {
    bool hardwareAvailable = false;  // also true when nothing is enrolled
    bool enrolled = false;           // usable now
    bool enabledForVault = false;    // biometric unlock is on for the active vault
    bool operator==(const BiometricCapability&) const = default;
};

enum class BiometricUnlockResult { success, canceled, invalidated, failed };

// The five texts of the system's biometric prompt.
struct BiometricPromptTexts {
    QString enableReason;
    QString unlockReason;
    QString title;
    QString subtitle;
    QString cancelLabel;
    bool operator==(const BiometricPromptTexts&) const = default;
};

struct TotpResult {
    QString code;
    int secondsRemaining = 0;
    int period = 30;
    bool operator==(const TotpResult&) const = default;
};

struct GeneratedPassword {
    QString value;
    int score = 0;  // 0..4
    bool operator==(const GeneratedPassword&) const = default;
};

struct PasswordGenOptions {
    int length = 20;
    bool lower = true;
    bool upper = true;
    bool digits = true;
    bool symbols = true;
    bool avoidAmbiguous = false;
    std::optional<QString> customSymbols;
    bool operator==(const PasswordGenOptions&) const = default;
};

struct PassphraseGenOptions {
    int words = 4;
    QString separator = QStringLiteral("-");
    bool capitalize = false;
    bool includeNumber = false;
    bool operator==(const PassphraseGenOptions&) const = default;
};

struct ImportOutcome {
    int imported = 0;
    int skipped = 0;
    QStringList warnings;
    bool operator==(const ImportOutcome&) const = default;
};

struct ShareEnvelopeOutcome {
    QString envelope;
    QString key;
    bool operator==(const ShareEnvelopeOutcome&) const = default;
};

struct SharedVaultSummary {
    QString id;
    QString name;
    QString role;  // "owner", "admin", "member"
    qint64 memberCount = 0;
    qint64 version = 0;
    bool operator==(const SharedVaultSummary&) const = default;
};

struct SharedMember {
    QString accountId;
    QString role;
    QString fingerprint;
    bool operator==(const SharedMember&) const = default;
};

struct SharedIdentity {
    QString accountId;
    QString x25519PublicKey;
    QString ed25519PublicKey;
    QString fingerprint;
    std::optional<QString> displayName;
    std::optional<QString> pinState;  // "changed": differs from the identity pinned earlier
    bool operator==(const SharedIdentity&) const = default;
};

struct AutoFillState {
    bool enabled = false;
    bool operator==(const AutoFillState&) const = default;
};

struct BridgeVersionInfo {
    bool operator==(const BridgeVersionInfo&) const = default;
};

}  // namespace tessaro
