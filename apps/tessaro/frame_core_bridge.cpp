/*
 * Carries out the window coordinator's core operations by forwarding each one to the bridge's API
 * and awaiting the reply. Replies that hold records are copied field by field into the
 * coordinator's own types, so its code needs no bridge types. Errors are not caught here and reach
 * whoever awaits the task.
 */
#include "apps/tessaro/frame_core_bridge.h"

#include "apps/tessaro/bridge_generated/velto_bridge.h"

namespace tessaro {
namespace {

class BridgeFrameCore final : public FrameCore {
public:
    // api() throws StateError before init has finished, so this object can only be made for an
    // initialised bridge.
    explicit BridgeFrameCore(bridge::VeltoBridge& bridge) : _api(bridge.api()) {}

    QCoro::Task<void> pushLockState(bool unlocked) override {
        co_await _api.nativePushLockState(unlocked);
    }
    QCoro::Task<bool> takeExternalMutation() override {
        co_return co_await _api.nativeTakeExternalMutation();
    }
    QCoro::Task<std::optional<CliConfirmRequest>> pollPendingCliConfirm() override {
        const auto pending = co_await _api.nativePollPendingCliConfirm();
        // An empty reply means that no confirmation is waiting; it is passed on as nullopt, not as
        // an error.
        if (!pending)
            co_return std::nullopt;
        // The id goes back through resolveCliConfirm to answer this same request.
        co_return CliConfirmRequest{pending->id, pending->op, pending->detail};
    }
    QCoro::Task<void> resolveCliConfirm(quint64 id, bool allowed) override {
        co_await _api.nativeResolveCliConfirm(id, allowed);
    }
    QCoro::Task<QList<AiInboxEntry>> takeAiInboxReport() override {
        const auto report = co_await _api.nativeTakeAiInboxReport();
        QList<AiInboxEntry> out;
        for (const auto& e : report)
            out.append({e.at, e.title, e.saved, e.summary});
        co_return out;
    }
    QCoro::Task<quint32> purgeExpiredTrash(quint32 days) override {
        (void)days;  // the bridge sends the window's 30 days
        co_return co_await _api.vaultPurgeExpiredTrash();
    }
    QCoro::Task<quint32> backfillItemHosts() override {
        co_return co_await _api.vaultBackfillItemHosts();
    }
    QCoro::Task<quint32> migrateAiReadableTags() override {
        co_return co_await _api.vaultMigrateAiReadableTags();
    }
    QCoro::Task<quint32> backfillItemCreatedAt() override {
        co_return co_await _api.vaultBackfillItemCreatedAt();
    }
    QCoro::Task<void> warmPasswordScorer() override { co_await _api.cryptoWarmPasswordScorer(); }

private:
    // A reference into the bridge's state, so the bridge must outlive this object.
    bridge::VeltoBridgeApi& _api;
};

}  // namespace

std::shared_ptr<FrameCore> bridgeFrameCore(bridge::VeltoBridge& bridge) {
    return std::make_shared<BridgeFrameCore>(bridge);
}

}  // namespace tessaro
