/*
 * Keeps updateStateProvider in step with what the host reports about updates. The state arrives in
 * two ways: refresh asks for it and folds the reply into the current one, while handleNotice
 * applies single notices the host pushes. attach sets up the second before running the first, so a
 * notice sent during the query is not missed. For handleNotice a ready update is final: after it,
 * only another ready notice changes the state.
 */
#include "apps/tessaro/services/updater_service.h"

#include <cmath>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/settings_providers.h"

namespace tessaro {
namespace {
const QString kChannel = QStringLiteral("local.tessaro.updater");

// Checks the type instead of converting, because QVariant would turn a number into text. A missing
// key gives an invalid variant and so no value, while an empty string still counts as text.
std::optional<QString> textOf(const QVariant& v) {
    if (v.typeId() != QMetaType::QString)
        return std::nullopt;
    return v.toString();
}
}  // namespace

UpdateState foldUpdateState(const UpdateState& current, const QVariantMap& reply) {
    const auto ready = textOf(reply.value(QStringLiteral("readyVersion")));
    const auto found = textOf(reply.value(QStringLiteral("version")));
    const std::optional<QString> version = ready ? ready : found;
    // With neither version in the reply the phase stays as it is, and the empty version passed to
    // copyWith keeps the present one too.
    const UpdatePhase phase = ready   ? UpdatePhase::readyToInstall
                              : found ? UpdatePhase::available
                                      : current.phase;
    std::optional<QDateTime> checked;
    const QVariant last = reply.value(QStringLiteral("lastCheck"));
    bool isNumber = false;
    const double seconds = last.toDouble(&isNumber);
    if (isNumber && last.typeId() != QMetaType::QString && last.isValid() && !last.isNull())
        checked =
            QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)));
    return current.copyWith(phase, version, false, checked);
}

QCoro::Task<void> AppUpdaterService::attach() {
    platform::HostChannel(_ref.read(hostMessengerProvider), kChannel)
        .setMethodCallHandler(
            [weak = weak_from_this()](QString method, QVariant args) -> QCoro::Task<QVariant> {
                // The handler holds a weak pointer, so its registration does not keep the service
                // alive; once the service is gone a notice just gets an empty answer.
                if (auto self = weak.lock())
                    self->handleNotice(method, args);
                co_return QVariant();
            });
    co_await refresh();
}

QCoro::Task<void> AppUpdaterService::refresh() {
    QVariant reply;
    try {
        // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
        const platform::HostChannel channel(_ref.read(hostMessengerProvider), kChannel);
        const QString method = QStringLiteral("state");
        const QVariant noArgs;
        reply = co_await channel.invokeMethod(method, noArgs);
    } catch (const platform::HostChannelMissing&) {
        platform::debugLog(QStringLiteral("[Tessaro] updater channel 未注册"));
        co_return;
    } catch (const platform::HostChannelFailure& e) {
        platform::debugLog(QStringLiteral("[Tessaro] updater state failed: ") +
                           platform::errorText(e));
        co_return;
    }
    // The current state is read after the wait, so notices that came in meanwhile are part of what
    // the reply is folded into.
    _ref.set(updateStateProvider, foldUpdateState(_ref.read(updateStateProvider), reply.toMap()));
}

void AppUpdaterService::handleNotice(const QString& method, const QVariant& args) {
    const UpdateState current = _ref.read(updateStateProvider);
    const QDateTime now = _ref.read(clockProvider)->now();
    const auto version = textOf(args.toMap().value(QStringLiteral("version")));
    // Handled before the check below, so a newer ready version can replace an earlier one.
    if (method == QLatin1String("readyToInstall")) {
        _ref.set(updateStateProvider,
                 current.copyWith(UpdatePhase::readyToInstall, version, false, now));
        return;
    }
    if (current.phase == UpdatePhase::readyToInstall)
        return;
    // Starting a check sets no time, as nothing has been found out yet. A failed check keeps the
    // known version, whereas noUpdate passes true to clear it. An unknown method changes nothing.
    if (method == QLatin1String("checkStarted"))
        _ref.set(updateStateProvider, current.copyWith(UpdatePhase::checking));
    else if (method == QLatin1String("updateAvailable"))
        _ref.set(updateStateProvider,
                 current.copyWith(UpdatePhase::available, version, false, now));
    else if (method == QLatin1String("noUpdate"))
        _ref.set(updateStateProvider,
                 current.copyWith(UpdatePhase::upToDate, std::nullopt, true, now));
    else if (method == QLatin1String("checkFailed"))
        _ref.set(updateStateProvider,
                 current.copyWith(UpdatePhase::failed, std::nullopt, false, now));
}

}  // namespace tessaro

namespace tessaro {

// The service must be owned by a shared_ptr, or weak_from_this in attach would give an empty
// pointer and notices would be dropped.
const state::Provider<std::shared_ptr<AppUpdaterService>> appUpdaterServiceProvider{
    "appUpdaterServiceProvider",
    [](state::Ref ref) { return std::make_shared<AppUpdaterService>(std::move(ref)); }};

}  // namespace tessaro
