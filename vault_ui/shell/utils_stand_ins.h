#pragma once

// STAND-IN, to be replaced: the shared UI utilities that vault_ui/l10n and vault_ui/utils
// provide (localisation, labels, friendly errors, the biometric guard, the adaptive menu).
// Only what the frame calls, under the names those modules give them; when they arrive,
// include theirs instead and delete this file and its .cpp.

#include <QList>
#include <QString>
#include <QWidget>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/item_kind.h"
#include "app_core/models/sync_models.h"
#include "app_core/models/vault_info.h"
#include "app_core/state/state.h"
#include "design_system/controls/velto_menu.h"
#include "design_system/icons/velto_icons.h"

namespace tessaro {

class AppLocalizations {
public:
    explicit AppLocalizations(QString localeName) : _localeName(std::move(localeName)) {}
    // The localisation in force for `context` (the window's language).
    static const AppLocalizations& of(const QWidget* context);
    const QString& localeName() const { return _localeName; }
    bool isZh() const { return _localeName == QLatin1String("zh"); }
    QString reminderNotifBody(int count) const;

private:
    QString _localeName;
};

// "en" or "zh"; anything else fails naming the locale.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QString& languageCode);

QString itemKindLabel(const AppLocalizations& l10n, ItemKind kind);
QString vaultNameLabel(const AppLocalizations& l10n, const QString& name);
QString vaultDisplayLabel(const AppLocalizations& l10n, const VaultInfo& info);
QString syncBadgeLabel(const AppLocalizations& l10n, SyncState state,
                       const std::optional<SyncStatus>& status);
std::optional<QString> syncAgoLabel(const AppLocalizations& l10n,
                                    std::optional<std::chrono::milliseconds> elapsed);

// Only the generic form: the error's text, shortened, after the operation's label.
QString friendlyError(const std::exception_ptr& error, const QString& context = {},
                      const QWidget* ctx = nullptr);

// True at once without biometric unlock set up, else the system prompt's answer.
QCoro::Task<bool> requireBiometricConfirm(state::ProviderContainer& container, QString reason);

template <typename T>
struct AdaptiveMenuItem {
    T value;
    QString label;
    std::optional<VeltoIcons> icon;
    bool destructive = false;
};

// The popup menu anchored to `anchor` (the phone layout's bottom sheet is not in this stand-in).
template <typename T>
QCoro::Task<std::optional<T>> showAdaptiveMenu(QWidget* context, QList<AdaptiveMenuItem<T>> items,
                                               QWidget* anchor, qreal minWidth = 180,
                                               std::optional<T> selected = std::nullopt,
                                               QString sheetTitle = {}) {
    (void)sheetTitle;
    QList<VeltoMenuItem<T>> entries;
    for (const auto& item : items)
        entries.append({item.value, item.label, item.icon, false});
    VeltoMenuOptions<T> options;
    options.minWidth = minWidth;
    options.selected = selected;
    auto chosen = showVeltoMenu<T>(anchor, context, std::move(entries), std::move(options));
    co_return co_await chosen;
}

}  // namespace tessaro

namespace tessaro {

// After an unlock with the master password, the offer to turn on biometric unlock. On a
// system without biometric hardware it never shows; this stand-in shows nothing.
QCoro::Task<void> maybeNudgeBiometric(QWidget* context, state::ProviderContainer& container);

}  // namespace tessaro
