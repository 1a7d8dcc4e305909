/*
 * Drives the core's application socket from the desktop side: starting it, telling it the lock
 * state, answering confirmations, collecting what changed, and filling into browser tabs.
 * Confirmations are polled: what pollPendingCliConfirm finds is answered through
 * resolveCliConfirm, which takes the request's id. The free functions reach the overrides through
 * one helper, and the overrides hand the arguments to the handler in their declared order.
 */
#include "apps/tessaro/bridge_generated/api/native.h"

#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/bridge_generated/velto_bridge_api_impl.h"

namespace bridge {

QCoro::Task<QString> VeltoBridgeApiImpl::nativeEnqueueAutofill(QString itemId, QString origin,
                                                               std::optional<QString> field) {
    return _handler.call<QString>(fn::native::enqueueAutofill, itemId, origin, field);
}

QCoro::Task<std::optional<CliConfirmRequest>> VeltoBridgeApiImpl::nativePollPendingCliConfirm() {
    // The optional result tells an empty poll from a waiting request, so a caller has to test it
    // before use.
    return _handler.call<std::optional<CliConfirmRequest>>(fn::native::pollPendingCliConfirm);
}

QCoro::Task<void> VeltoBridgeApiImpl::nativePushLockState(bool unlocked) {
    return _handler.call<void>(fn::native::pushLockState, unlocked);
}

QCoro::Task<std::optional<QString>> VeltoBridgeApiImpl::nativeRequestActiveTabOrigin(
    std::optional<QString> browser, uint32_t waitMs) {
    return _handler.call<std::optional<QString>>(fn::native::requestActiveTabOrigin, browser,
                                                 waitMs);
}

QCoro::Task<void> VeltoBridgeApiImpl::nativeResolveCliConfirm(uint64_t id, bool allow) {
    return _handler.call<void>(fn::native::resolveCliConfirm, id, allow);
}

QCoro::Task<void> VeltoBridgeApiImpl::nativeStartNativeSocket() {
    return _handler.call<void>(fn::native::startNativeSocket);
}

QCoro::Task<QList<AiInboxEntry>> VeltoBridgeApiImpl::nativeTakeAiInboxReport() {
    return _handler.call<QList<AiInboxEntry>>(fn::native::takeAiInboxReport);
}

QCoro::Task<bool> VeltoBridgeApiImpl::nativeTakeExternalMutation() {
    return _handler.call<bool>(fn::native::takeExternalMutation);
}

}  // namespace bridge

namespace native {

namespace {
// Looks the instance up on each call and keeps no reference, so a call goes to whichever instance
// is current; the unnamed namespace keeps this short name out of other files.
bridge::VeltoBridgeApi& api() {
    return bridge::VeltoBridge::instance().api();
}
}  // namespace

QCoro::Task<void> startNativeSocket() {
    return api().nativeStartNativeSocket();
}
QCoro::Task<void> pushLockState(bool unlocked) {
    return api().nativePushLockState(unlocked);
}
QCoro::Task<bool> takeExternalMutation() {
    return api().nativeTakeExternalMutation();
}
QCoro::Task<std::optional<bridge::CliConfirmRequest>> pollPendingCliConfirm() {
    return api().nativePollPendingCliConfirm();
}
QCoro::Task<void> resolveCliConfirm(uint64_t id, bool allow) {
    return api().nativeResolveCliConfirm(id, allow);
}
QCoro::Task<QList<bridge::AiInboxEntry>> takeAiInboxReport() {
    return api().nativeTakeAiInboxReport();
}
QCoro::Task<std::optional<QString>> requestActiveTabOrigin(std::optional<QString> browser) {
    // The panel waits this many ms for the extension's answer.
    return api().nativeRequestActiveTabOrigin(std::move(browser), 350);
}
QCoro::Task<QString> enqueueAutofill(QString itemId, QString origin, std::optional<QString> field) {
    // itemId and origin have the same type, so the compiler would not notice a swap; an absent
    // field is passed on as absent.
    return api().nativeEnqueueAutofill(std::move(itemId), std::move(origin), std::move(field));
}

}  // namespace native
