#pragma once

// The single service through which screens read and change vault items. Its state is the list
// of every loaded item (trash and archive included) as shared rows; a change replaces the rows
// it touches and publishes a new list that shares the others.
//
// Used on its own it is an in-memory vault that keeps items only in memory and refuses what
// needs the encrypted store; it is the default of vaultServiceProvider so that screens work
// without the core. The core-backed subclass overrides the writes (they also reach the core)
// and some predicates (stronger rules).

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_filter.h"
#include "app_core/models/vault_item.h"
#include "app_core/platform/clock.h"
#include "app_core/services/item_rows.h"
#include "app_core/state/notifier.h"

namespace tessaro {

// The ids a security scan found, by flag.
struct WatchtowerFlagSets {
    QSet<QString> expired;
    QSet<QString> expiring;
    QSet<QString> pwned;
    QSet<QString> reused;
    QSet<QString> weak;
    QSet<QString> missingTotp;  // the site offers two-factor codes, the item has no secret
};

// A change that was shown at once and then refused by the core; it has been rolled back.
struct VaultWriteFailure {
    QString itemId;
    QString operation;   // "toggleFavorite", "delete", "updateAndWait", ...
    QString error;       // the error's text form (for friendlyError)
    quint64 serial = 0;  // tells two equal failures apart
    bool operator==(const VaultWriteFailure&) const = default;
};

// What became of one item of createMany: the stored id, or the error's text form.
struct CreatedItem {
    QString id;
    std::optional<QString> error;
    bool operator==(const CreatedItem&) const = default;
};

// The item predicates, for lists that filter with one of them.
enum class ItemCheck { aiReadable, pwned, expired, expiring, weak, reused, noTwoFactor };

// The positions of the items the filter matches, newest update first, each with its update time
// (ms since the epoch). The keys are computed once: converting a local date-time is not cheap.
std::vector<std::pair<qint64, qsizetype>> newestFirst(const ItemRows& items,
                                                      const VaultFilter& filter);
std::vector<std::pair<qint64, qsizetype>> newestFirst(const QList<VaultItem>& items,
                                                      const VaultFilter& filter);

class VaultService : public state::Notifier<ItemRows> {
public:
    using ItemPredicate = std::function<bool(const VaultItem&)>;

    explicit VaultService(std::shared_ptr<platform::Clock> clock = platform::systemClock(),
                          bool allVaultsScope = false);
    ~VaultService() override = default;

    // True while the list covers every vault of the account (the quick access panel).
    bool allVaultsScope() const { return _allVaultsScope; }

    // ---- writes (an id that is not in the list changes nothing) ----
    virtual VaultItem create(VaultItem item);
    virtual QCoro::Task<QString> createAndWait(VaultItem item);
    // Stores new items (an import): each is written and confirmed in turn, and the list changes
    // once, when all of them are through, instead of once per item. Answers one entry per item,
    // in order; `onStored(done)` follows the progress. A refused item does not stop the others.
    virtual QCoro::Task<QList<CreatedItem>> createMany(QList<VaultItem> items,
                                                       std::function<void(int)> onStored = {});
    // Stores the item under its id with updatedAt now and the stored version + 1 (the given
    // version is ignored). Throws StateError for an id that is not in the list.
    virtual VaultItem update(VaultItem item);
    virtual QCoro::Task<VaultItem> updateAndWait(VaultItem item);
    // Moves the item to the trash.
    virtual void deleteItem(const QString& id);
    virtual void restore(const QString& id);
    virtual void permanentlyDelete(const QString& id);
    virtual void toggleFavorite(const QString& id);
    virtual void setArchived(const QString& id, bool archived);
    virtual void setReminder(const QString& id, std::optional<ItemReminder> reminder);
    virtual void markReminderDone(const QString& id);
    virtual void setWatchtowerFlags(const WatchtowerFlagSets& sets);
    virtual void setWatchtowerIgnored(const QString& id, bool ignored);
    virtual void setAiAccess(const QString& id, AiAccess access);
    // setAiAccess that completes once the store has it, and fails (rolled back) when it refused.
    virtual QCoro::Task<void> setAiAccessAndWait(QString id, AiAccess access);
    virtual QCoro::Task<void> recordUse(QString id);
    virtual QCoro::Task<void> moveItem(QString id, QString targetVaultId);
    // Back to the active vault only (after the user switched, created or deleted a vault).
    virtual QCoro::Task<void> setListScope();
    virtual QCoro::Task<void> refresh();

    // ---- reads ----
    std::optional<VaultItem> get(const QString& id) const;
    // The entry as the store last confirmed it (get() also shows changes still being written).
    virtual std::optional<VaultItem> stored(const QString& id) const { return get(id); }
    // The matching items, newest update first.
    QList<VaultItem> list(const VaultFilter& filter) const;
    // Live, non-archived items per kind; kinds without any are missing.
    QMap<ItemKind, int> kindCounts() const;
    virtual QCoro::Task<std::optional<VaultItem>> fetchDetail(QString id);
    virtual QCoro::Task<QList<ItemHistoryEntry>> listHistory(QString id);
    virtual QCoro::Task<std::optional<VaultItem>> getHistoryDetail(QString id, int version,
                                                                   std::optional<QString> alt);
    virtual QCoro::Task<VaultItem> restoreVersion(QString id, int version,
                                                  std::optional<QString> alt = {});
    virtual QCoro::Task<AttachmentMeta> addAttachment(QString id, QByteArray bytes,
                                                      QString fileName, QString mimeType);
    virtual QCoro::Task<void> removeAttachment(QString id, QString attachmentId);
    virtual QCoro::Task<QByteArray> readAttachment(QString id, QString attachmentId);
    virtual QCoro::Task<QString> exportEncryptedBundle(QString password);
    virtual QCoro::Task<int> importEncryptedBundle(QString bundle, QString password);
    // importEncryptedBundle as a value, for screens that pass it on (valid while this lives).
    std::function<QCoro::Task<int>(QString, QString)> importEncryptedBundleFn();
    virtual QCoro::Task<QSet<QString>> searchDeepIds(QString query);
    virtual QCoro::Task<std::optional<ResolvedStage>> resolveProjectStage(QString id,
                                                                          QString stage);
    virtual QCoro::Task<QList<AiAccessEntry>> aiAccessLog();

    // ---- counters over the current list ----
    int total() const;          // live and not archived
    int favoriteCount() const;  // favourite, live and not archived
    int archivedCount() const;  // archived and live
    int trashCount() const;     // in the trash
    int passkeyCount() const;   // live passkeys, archived ones included
    int aiReadableCount() const;
    int expiredCount() const;
    int expiringCount() const;
    int noTwoFactorCount() const;
    int reusedCount() const;
    int weakCount() const;
    int pwnedCount() const;

    // ---- predicates: false for every item in the trash ----
    virtual bool isAiReadable(const VaultItem& item) const;
    virtual bool isPwned(const VaultItem& item) const;
    virtual bool isExpired(const VaultItem& item) const;
    virtual bool isExpiring(const VaultItem& item) const;
    virtual bool isWeak(const VaultItem& item) const;
    virtual bool isReused(const VaultItem& item) const;
    virtual bool hasNoTwoFactor(const VaultItem& item) const;
    // One predicate bound to this service (valid while it lives).
    ItemPredicate predicate(ItemCheck check) const;

protected:
    QDateTime now() const { return _clock->now(); }
    const std::shared_ptr<platform::Clock>& clock() const { return _clock; }
    void setAllVaultsScope(bool all) { _allVaultsScope = all; }
    // Rebuilds the item with this id (when it is in the list) and replaces the list once.
    void change(const QString& id, const std::function<VaultItem(const VaultItem&)>& fn);
    // Ids of live items whose non-empty password another live item shares (computed once per
    // list).
    const QSet<QString>& reusedPasswordIds() const;
    void stateChanged(const ItemRows& previous, const ItemRows& next) override;
    // The shown entry with the id, or null (valid until the list changes); a service that keeps
    // an index answers without looking at every entry.
    virtual const VaultItem* find(const QString& id) const;

private:
    int countIf(const ItemPredicate& p) const;

    std::shared_ptr<platform::Clock> _clock;
    bool _allVaultsScope;
    mutable std::optional<QSet<QString>> _reusedIds;
};

}  // namespace tessaro
