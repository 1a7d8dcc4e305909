#pragma once

// The vault service over the core: the item list of the active vault (or of every vault, for
// the quick access panel) loaded from the core's summaries, the security facts of each item,
// the reads of one item and its side data, and every write.
//
// Writes are optimistic: the change is shown at once as a pending change laid over the core's
// list, then sent. When the core confirms, its answer replaces the entry; when it refuses, the
// pending change is dropped (the entry is back as it was), the failure is reported through
// onWriteFailed and, for the writes a caller waits for, thrown. Writes to the same item run one
// after the other, each with the version the one before it left, so a quick second change does
// not fail on a version the first one already replaced. The core's answer to a write is the
// stored item and replaces the entry; a write that answers nothing (trash, restore, removal,
// move) folds its own change into the list as loaded, so the App's own writes never reload the
// whole list. Changes made outside the App arrive with the next reload (refresh).
//
// A reload maps only the rows whose summary changed since the last one; a reload that started
// before a later reload finished, or before a write was confirmed, is dropped, so it never
// brings back an older state. The security facts that need the items' secrets (weak, reused,
// expiring, expired, no second factor) come from a core scan of the active vault, never from
// reading every item here: the watchtower's report (setWatchtowerFlags), or a scan of this
// service's own at the first load and a little after a change that no report has followed.
// They travel in each entry's flags.
//
// Locking empties the list, the pending changes, the facts and the pinyin cache; a load that
// was under way when the vault locked is dropped.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "app_core/services/vault_service.h"
#include "apps/tessaro/bridge_generated/ffi_error.h"
#include "apps/tessaro/bridge_generated/velto_bridge.h"
#include "apps/tessaro/services/item_mapping.h"

namespace tessaro {

class WatchtowerScans;

class FfiVaultService final : public VaultService {
public:
    struct Callbacks {
        // The core reported the vault locked (not while a remote vault is being adopted).
        std::function<void()> onLocked;
        // True while a remote vault is being adopted: a locked report is then expected.
        std::function<bool()> isAdopting;
        // After every write the core confirmed.
        std::function<void()> afterMutation;
        // A write that was shown was refused by the core and has been rolled back.
        std::function<void(const VaultWriteFailure&)> onWriteFailed;
    };

    // Starts the first load at once. `bridge` must outlive the service. With `scans` (the UI
    // instance's), the scan for the facts of a first list joins a scan the watchtower started
    // once that list was in.
    FfiVaultService(bridge::VeltoBridge& bridge, Callbacks callbacks,
                    std::shared_ptr<platform::Clock> clock = platform::systemClock(),
                    bool allVaultsScope = false, std::shared_ptr<WatchtowerScans> scans = nullptr);
    ~FfiVaultService() override;

    // Forgets every item, pending change and derived fact (the vault was locked).
    void clearOnLock();
    // The summaries of every vault, each as a list entry; this service's list is not touched.
    QCoro::Task<QList<VaultItem>> listAllVaultItems();
    // The items of every vault that carry a reminder, in the core's order, each with only its
    // id, vault, reminder and trash time: what the reminder notifications need, read without
    // building an entry for every item.
    QCoro::Task<QList<VaultItem>> listAllVaultReminders();

    // ---- writes
    VaultItem create(VaultItem item) override;
    QCoro::Task<QString> createAndWait(VaultItem item) override;
    QCoro::Task<QList<CreatedItem>> createMany(QList<VaultItem> items,
                                               std::function<void(int)> onStored = {}) override;
    QCoro::Task<VaultItem> updateAndWait(VaultItem item) override;
    void deleteItem(const QString& id) override;
    void restore(const QString& id) override;
    void permanentlyDelete(const QString& id) override;
    void toggleFavorite(const QString& id) override;
    void setArchived(const QString& id, bool archived) override;
    void setReminder(const QString& id, std::optional<ItemReminder> reminder) override;
    void markReminderDone(const QString& id) override;
    void setWatchtowerFlags(const WatchtowerFlagSets& sets) override;
    void setWatchtowerIgnored(const QString& id, bool ignored) override;
    void setAiAccess(const QString& id, AiAccess access) override;
    QCoro::Task<void> setAiAccessAndWait(QString id, AiAccess access) override;
    QCoro::Task<void> recordUse(QString id) override;
    QCoro::Task<void> moveItem(QString id, QString targetVaultId) override;
    QCoro::Task<void> setListScope() override;
    QCoro::Task<void> refresh() override;

    // ---- reads
    QCoro::Task<std::optional<VaultItem>> fetchDetail(QString id) override;
    QCoro::Task<QList<ItemHistoryEntry>> listHistory(QString id) override;
    QCoro::Task<std::optional<VaultItem>> getHistoryDetail(QString id, int version,
                                                           std::optional<QString> alt) override;
    QCoro::Task<VaultItem> restoreVersion(QString id, int version,
                                          std::optional<QString> alt = {}) override;
    QCoro::Task<AttachmentMeta> addAttachment(QString id, QByteArray bytes, QString fileName,
                                              QString mimeType) override;
    QCoro::Task<void> removeAttachment(QString id, QString attachmentId) override;
    QCoro::Task<QByteArray> readAttachment(QString id, QString attachmentId) override;
    QCoro::Task<QString> exportEncryptedBundle(QString password) override;
    QCoro::Task<int> importEncryptedBundle(QString bundle, QString password) override;
    QCoro::Task<QSet<QString>> searchDeepIds(QString query) override;
    QCoro::Task<std::optional<ResolvedStage>> resolveProjectStage(QString id,
                                                                  QString stage) override;
    QCoro::Task<QList<AiAccessEntry>> aiAccessLog() override;

    std::optional<VaultItem> stored(const QString& id) const override;

    // The list rows carry no one-time-password secret: the core's scan says which items lack one.
    bool hasNoTwoFactor(const VaultItem& item) const override;

    // How many items have facts from the core's scan (0 until the first scan, and after a lock).
    qsizetype derivedFactCount() const { return _covered.size(); }
    // Writes asked for whose answer has not come back: sent, or waiting for an earlier write
    // of their item to finish.
    int writesInFlight() const { return _writesInFlight; }

private:
    struct Pending;
    struct WriteQueue;
    struct Facts {
        QSet<QString> weak, reused, expiring, expired, missingTotp;
        bool operator==(const Facts&) const = default;
    };
    using Change = std::function<void(ItemRows&)>;

    bridge::VeltoBridgeApi& api() const { return _bridge.api(); }
    bool isActive(const std::shared_ptr<bool>& alive, quint64 epoch) const {
        return *alive && epoch == _lockEpoch;
    }

    // ---- the list
    QCoro::Task<void> load();
    void startLoad();
    void applyRows(const QList<bridge::ItemSummary>& rows);
    SecurityFlags flagsFor(const QString& id) const;
    void reflag();
    void publish();
    // The shown entry with the id (valid until the list changes).
    const VaultItem* shown(const QString& id) const;
    const VaultItem* find(const QString& id) const override { return shown(id); }
    std::optional<QString> vaultOf(const QString& id) const;
    const VaultItem* baseEntry(const QString& id) const;
    QHash<QString, qsizetype>& baseIndex() const;
    void warmPinyin(const QList<VaultItem>& items) const;

    // ---- derived facts
    // At once when there are none yet; after a change, kFactsDelay after the last one. The
    // first scan may join one started after `joinAfter` (a mark of the shared scans).
    void requestFacts(std::optional<quint64> joinAfter = {});
    void startFacts(std::optional<quint64> joinAfter = {});
    QCoro::Task<void> scanFacts();

    // ---- writes
    // Shows `change` at once; sends `send` when the item's earlier writes are done; folds the
    // core's answer in (or, when it answers nothing, `fold`: the change applied to the list as
    // loaded). The task fails with the core's error after the change was rolled back.
    using Send = std::function<QCoro::Task<std::optional<bridge::ItemSummary>>(uint32_t version)>;
    using Fold = std::function<void()>;
    QCoro::Task<std::optional<bridge::ItemSummary>> write(QString id, QString operation,
                                                          Change change, Send send,
                                                          std::optional<uint32_t> version = {},
                                                          Fold fold = {});
    // The same, started without waiting: a failure is only logged and reported.
    void fireAndForget(const QString& id, const QString& operation, Change change, Send send,
                       Fold fold = {});
    // The list change and the core call of an AI-access write.
    Change aiAccessChange(const QString& id, AiAccess access);
    Send aiAccessSend(const QString& id, AiAccess access, std::optional<QString> vault);
    void foldSummary(const bridge::ItemSummary& summary);
    // The loaded entry's trash time, as the core now holds it.
    void foldTrashed(const QString& id, std::optional<QDateTime> deletedAt);
    void dropFromBase(const QString& id);
    // Reads one item's summary again after a change whose answer is not a summary.
    QCoro::Task<void> reloadOne(QString id, std::optional<QString> vault);
    // `since`: the lock epoch the failed call began in, when known.
    void noteError(const std::exception_ptr& error, std::optional<quint64> since = std::nullopt);
    void reportFailure(const QString& id, const QString& operation,
                       const std::exception_ptr& error);
    uint32_t baseVersion(const QString& id) const;

    bridge::VeltoBridge& _bridge;
    Callbacks _callbacks;
    mapping::TimeConverter _times;

    // The core's list as last loaded (and confirmed writes folded in), in the core's order,
    // with the summaries it was mapped from (for reloads that map only what changed).
    ItemRows _base;
    QList<bridge::ItemSummary> _baseRows;
    // The place of each id in _base; made again only when asked for (baseIndex()) after a
    // list that changed the places.
    mutable QHash<QString, qsizetype> _baseIndex;
    mutable bool _baseIndexBuilt = true;
    // Shown changes whose write is not finished, in the order they were made.
    std::deque<std::shared_ptr<Pending>> _pending;
    std::unique_ptr<WriteQueue> _queue;
    int _writesInFlight = 0;

    // Loads: numbered as started; one is applied only when nothing newer was applied and no
    // write was confirmed after it started.
    quint64 _loadsStarted = 0;
    quint64 _lastApplied = 0;
    quint64 _confirmations = 0;
    // Bumped by every lock: anything started before it is dropped.
    quint64 _lockEpoch = 0;

    // Facts of the latest scan (the core's scan here, or the watchtower report's, whichever came
    // last), the ids the core's scan covered, and the breached ids of the last report.
    Facts _facts;
    QSet<QString> _covered;
    QSet<QString> _pwned;
    bool _factsRunning = false;
    bool _factsAgain = false;
    std::shared_ptr<WatchtowerScans> _scans;
    std::optional<quint64> _factsJoinAfter;
    std::unique_ptr<platform::Timer> _factsTimer;
    static constexpr std::chrono::milliseconds kFactsDelay{2000};

    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

}  // namespace tessaro
