/*
 * Supplies the service defaults that need no core: a random source, a password and passphrase
 * generator, and services that only report that they are not bound. The generator takes its random
 * numbers from the RandomSource handed to its constructor, so a scripted source makes its output
 * repeatable. The import, share and key derivation classes throw UnsupportedOperation from each
 * method, while the remote approval methods here throw StateError. These are coroutines, so an
 * exception is stored in the returned task and reaches the caller when it awaits that task.
 */
#include "app_core/services/core_services.h"

#include <QRandomGenerator>
#include <QStringList>
#include <array>

#include "app_core/services/device_services.h"
#include "app_core/services/service_errors.h"

namespace tessaro {

namespace {

class SystemRandom final : public RandomSource {
public:
    quint32 below(quint32 bound) override { return QRandomGenerator::system()->bounded(bound); }
    quint8 byte() override {
        return static_cast<quint8>(QRandomGenerator::system()->generate() & 0xFF);
    }
};

// The count is tied to generatePassphrase(), which uses 20 as its modulus and 240 as its rejection
// limit; changing the list means changing both.
constexpr std::array<const char*, 20> kWords = {"amber",   "bridge", "cobalt", "dust",   "echo",
                                                "frosty",  "glade",  "harbor", "ivory",  "jade",
                                                "lantern", "meadow", "nimbus", "orchid", "pebble",
                                                "quartz",  "silver", "tide",   "umber",  "vortex"};

[[noreturn]] void importNotWired() {
    throw UnsupportedOperation(QStringLiteral("ImportService not wired to FFI"));
}
[[noreturn]] void shareNotWired() {
    throw UnsupportedOperation(QStringLiteral("ItemShareService not wired to FFI"));
}
[[noreturn]] void derivationNotWired() {
    throw UnsupportedOperation(QStringLiteral("KeyDerivationService not wired to FFI"));
}

}  // namespace

// One shared instance, created on the first call; it is also the default argument of the stub
// generator's constructor.
std::shared_ptr<RandomSource> RandomSource::secure() {
    static const auto source = std::make_shared<SystemRandom>();
    return source;
}

// Collects the chosen character classes into one alphabet and draws each character from it
// independently, so a chosen class may be absent from the result.
QCoro::Task<GeneratedPassword> StubPasswordGeneratorService::generate(PasswordGenOptions o) {
    QString alphabet;
    if (o.lower)
        alphabet += QStringLiteral("abcdefghijklmnopqrstuvwxyz");
    if (o.upper)
        alphabet += QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    if (o.digits)
        alphabet += QStringLiteral("0123456789");
    if (o.symbols)
        alphabet += QStringLiteral("!@#$%^&*()-_=+[]{};:,.<>?");
    if (o.avoidAmbiguous) {
        for (QChar c : QStringLiteral("01lIO"))
            alphabet.remove(c);
    }
    // Tested after the removal above, because below(0) has no valid result to give.
    if (alphabet.isEmpty())
        throw InvalidArgument(QStringLiteral("至少需要选择一种字符类别"));
    QString value;
    // A negative length reserves nothing and skips the loop, which leaves an empty password.
    value.reserve(std::max(o.length, 0));
    for (int i = 0; i < o.length; ++i)
        value.append(alphabet[_random->below(static_cast<quint32>(alphabet.size()))]);
    // Only the length counts, not the alphabet: 11 gives 2, 12 gives 3 and 16 gives 4.
    const int score = o.length < 12 ? 2 : o.length < 16 ? 3 : 4;
    co_return GeneratedPassword{value, score};
}

QCoro::Task<GeneratedPassword> StubPasswordGeneratorService::generatePassphrase(
    PassphraseGenOptions o) {
    QStringList words;
    for (int i = 0; i < o.words; ++i) {
        quint8 b = _random->byte();
        while (b >= 240)
            b = _random->byte();  // 240 = 12 x 20: keeps every word equally likely
        // For example, 45 % 20 = 5 picks "frosty". Words are drawn independently and can repeat.
        QString w = QString::fromLatin1(kWords[b % 20]);
        if (o.capitalize)
            w[0] = w[0].toUpper();
        words.push_back(w);
    }
    // Appends one digit to one randomly chosen word. With no words there is no index to draw, so
    // the step is skipped.
    if (o.includeNumber && !words.isEmpty()) {
        const auto index = _random->below(static_cast<quint32>(words.size()));
        words[index] += QString::number(_random->below(10));
    }
    co_return GeneratedPassword{words.join(o.separator), o.words < 4 ? 2 : 4};
}

// Counts UTF-16 units only: 7 gives 0, 8 gives 1, 12 gives 2, and 16 or more gives 3.
QCoro::Task<int> StubPasswordGeneratorService::evaluateScore(QString password) {
    const qsizetype n = password.size();
    co_return n < 8 ? 0 : n < 12 ? 1 : n < 16 ? 2 : 3;
}

QCoro::Task<ImportOutcome> UnconfiguredImportService::import1Pux(QByteArray) {
    importNotWired();
    // Never reached, but a co_return is what makes the function a coroutine; without it the
    // exception would leave the call itself instead of the task. The same holds for the methods
    // below.
    co_return {};
}
QCoro::Task<ImportOutcome> UnconfiguredImportService::import1Pif(QString) {
    importNotWired();
    co_return {};
}
QCoro::Task<ImportOutcome> UnconfiguredImportService::importBitwardenJson(QString) {
    importNotWired();
    co_return {};
}
QCoro::Task<ImportOutcome> UnconfiguredImportService::importKdbx(QByteArray,
                                                                 std::optional<QByteArray>,
                                                                 QString) {
    importNotWired();
    co_return {};
}
QCoro::Task<ImportOutcome> UnconfiguredImportService::importLastPassCsv(QString) {
    importNotWired();
    co_return {};
}
QCoro::Task<ImportOutcome> UnconfiguredImportService::importCredentialExchange(QString) {
    importNotWired();
    co_return {};
}

QCoro::Task<ShareEnvelopeOutcome> UnwiredItemShareService::createEnvelope(QString, quint64) {
    shareNotWired();
    co_return {};
}
QCoro::Task<QString> UnwiredItemShareService::openEnvelope(QString, QString) {
    shareNotWired();
    co_return {};
}
QCoro::Task<QString> UnwiredItemShareService::importToVault(QString, QString) {
    shareNotWired();
    co_return {};
}

QCoro::Task<void> UnwiredKeyDerivationService::allow(QString) {
    derivationNotWired();
    co_return;
}
QCoro::Task<quint64> UnwiredKeyDerivationService::elapsedMs(QString) {
    derivationNotWired();
    co_return quint64{0};
}
QCoro::Task<void> UnwiredKeyDerivationService::cancel(QString) {
    derivationNotWired();
    co_return;
}

QCoro::Task<RemoteApprovalPreview> NoopRemoteApprovalService::preview(RemoteApprovalRequest) {
    throw StateError(QStringLiteral("remote approval not available"));
    co_return {};
}
QCoro::Task<void> NoopRemoteApprovalService::grant(RemoteApprovalRequest, int) {
    throw StateError(QStringLiteral("remote approval not available"));
    co_return;
}

// The base version, which NoopRemoteApprovalService inherits; it matches hasAccountToken(), whose
// base version answers false.
QCoro::Task<void> RemoteApprovalService::setAccountToken(std::optional<QString>) {
    throw StateError(QStringLiteral("remote approval not available"));
    co_return;
}

BridgeService& BridgeService::instance() {
    static BridgeService service;
    return service;
}

}  // namespace tessaro
