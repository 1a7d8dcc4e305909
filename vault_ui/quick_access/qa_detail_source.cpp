/*
 * Loads the full record of one wanted item at a time, with its one-time code, and announces
 * changes through changed(). want() waits on a restartable timer and wantNow() skips that wait;
 * both end in fetch(), which takes the record from the cache or the vault and passes its secret on
 * to refreshTotp(). The code timer leads back into refreshTotp(). After a wait, answers are
 * checked against _wantedId, _stopped or the secret shown, because other calls may have changed
 * them meanwhile.
 */
#include "vault_ui/quick_access/qa_detail_source.h"

#include <QPointer>
#include <QTimer>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/services/core_services.h"
#include "app_core/services/providers.h"
#include "app_core/services/vault_service.h"
#include "vault_ui/quick_access/qa_search.h"

namespace tessaro {

QaDetailSource::QaDetailSource(state::ProviderContainer& ref, QObject* parent)
    : QObject(parent), _ref(ref) {
    _debounce = new QTimer(this);
    _debounce->setSingleShot(true);
    _debounce->setInterval(120);
    _loadingTimer = new QTimer(this);
    _loadingTimer->setSingleShot(true);
    _loadingTimer->setInterval(200);
    _totpTimer = new QTimer(this);
    _totpTimer->setSingleShot(true);
    connect(_totpTimer, &QTimer::timeout, this, [this] {
        if (_record && !_record->totp.value_or(QString()).isEmpty())
            refreshTotp(*_record->totp);
    });
}

void QaDetailSource::want(const VaultItem& item) {
    if (_wantedId == item.id)
        return;
    _wantedId = item.id;
    // Drops the handler that holds the former item; otherwise one timeout would also fetch the
    // items the highlight merely passed over.
    _debounce->disconnect();
    connect(_debounce, &QTimer::timeout, this, [this, item] {
        if (!_stopped)
            fetch(item);
    });
    _debounce->start();
}

void QaDetailSource::wantNow(const VaultItem& item) {
    if (_wantedId == item.id)
        return;
    _wantedId = item.id;
    _debounce->stop();
    fetch(item);
}

void QaDetailSource::stop() {
    _stopped = true;
    _totpTimer->stop();
    _debounce->stop();
    _loadingTimer->stop();
    _cache.clear();
}

// The item is taken by value: the coroutine still reads it after co_await, when a reference from
// the caller may be gone. A failed load leaves `loaded` empty, so the record is cleared and
// nothing is cached for that version.
QCoro::Task<void> QaDetailSource::fetch(VaultItem item) {
    if (_stopped)
        co_return;
    _totpTimer->stop();
    _loadingTimer->stop();
    // One fetch per item version while the panel is open.
    const QString key = item.id + QLatin1Char('#') + QString::number(item.version);
    std::optional<VaultItem> loaded;
    QPointer<QaDetailSource> self(this);
    if (auto it = _cache.find(key); it != _cache.end()) {
        loaded = *it;
    } else {
        _loadingTimer->disconnect();
        connect(_loadingTimer, &QTimer::timeout, this, [this, id = item.id] {
            if (!_stopped && _wantedId == id) {
                _loading = true;
                emit changed();
            }
        });
        _loadingTimer->start();
        try {
            auto vault = _ref.notifier(vaultServiceProvider);
            loaded = co_await vault->fetchDetail(item.id);
        } catch (const std::exception& e) {
            platform::debugLog(QStringLiteral("[Tessaro][qa] detail failed: ") +
                               platform::errorText(e));
        }
        if (!self)
            co_return;
        self->_loadingTimer->stop();
        if (loaded)
            self->_cache.insert(key, *loaded);
    }
    if (self->_stopped || self->_wantedId != item.id)
        co_return;  // cached, but no longer wanted
    self->_record = loaded;
    self->_loading = false;
    // The former code goes in the same step as the former record, so listeners never see it beside
    // the new one.
    self->_totp.reset();
    emit self->changed();
    // A slot on changed() may delete this object, hence another look at self.
    if (self && loaded && !loaded->totp.value_or(QString()).isEmpty()) {
        const QString secret = *loaded->totp;
        co_await self->refreshTotp(secret);
    }
}

// `secret` is a copy because the timer passes it out of _record, which fetch() may replace during
// the wait.
QCoro::Task<void> QaDetailSource::refreshTotp(QString secret) {
    QPointer<QaDetailSource> self(this);
    try {
        auto totp = _ref.read(totpServiceProvider);
        const TotpResult code = co_await totp->generate(secret);
        // Only for the secret still shown: a late answer never shows another item's code.
        if (!self || self->_stopped || !self->_record || self->_record->totp != secret)
            co_return;
        self->_totp = code;
        emit self->changed();
        if (self)
            self->_totpTimer->start(qa::codeRefreshDelayMs(code.secondsRemaining));
    } catch (const std::exception& e) {
        // The code shown stays; refreshing ends.
        platform::debugLog(QStringLiteral("[Tessaro][qa] code failed: ") + platform::errorText(e));
    }
}

}  // namespace tessaro
