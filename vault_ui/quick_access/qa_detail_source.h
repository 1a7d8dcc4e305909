#pragma once

// The whole record of the item the quick access panel highlights, for its detail pane: fetched
// 120 ms after the highlight settles (at once for a click), kept per item version while the
// panel is open, said to be loading once the fetch takes more than 200 ms, and with its live
// one-time code, fetched again as each code runs out. A late answer never shows another item's
// record or code.
//
//     auto* source = new QaDetailSource(container, dialog);
//     connect(source, &QaDetailSource::changed, dialog, [] { ... source->record() ... });
//     source->want(item);

#include <QHash>
#include <QObject>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"

class QTimer;

namespace tessaro {

class QaDetailSource : public QObject {
    Q_OBJECT
public:
    explicit QaDetailSource(state::ProviderContainer& ref, QObject* parent = nullptr);

    // The record of `item`, after the pause; nothing when it is the one already wanted.
    void want(const VaultItem& item);
    // The same without the pause.
    void wantNow(const VaultItem& item);
    // The panel's opening ended: nothing is fetched or changed any more.
    void stop();

    std::optional<QString> wantedId() const { return _wantedId; }
    const std::optional<VaultItem>& record() const { return _record; }
    bool loading() const { return _loading; }
    const std::optional<TotpResult>& totp() const { return _totp; }

signals:
    void changed();

private:
    QCoro::Task<void> fetch(VaultItem item);
    QCoro::Task<void> refreshTotp(QString secret);

    state::ProviderContainer& _ref;
    bool _stopped = false;
    std::optional<QString> _wantedId;
    std::optional<VaultItem> _record;
    QHash<QString, VaultItem> _cache;
    QTimer* _debounce = nullptr;
    QTimer* _loadingTimer = nullptr;
    bool _loading = false;
    std::optional<TotpResult> _totp;
    QTimer* _totpTimer = nullptr;
};

}  // namespace tessaro
