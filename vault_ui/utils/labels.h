#pragma once

// The names and short forms of model values, the one source for every screen. Each takes the
// language object (or a widget whose window's language is used) and answers in that language.
//
//   itemKindLabel(l10n, kind)                    "Login" / "登录信息", ...
//   customFieldTypeLabel(l10n, type)             "Text" / "文本", ...
//   vaultNameLabel(l10n, name)                   the stored "默认保险库" reads "My Vault" in
//   English vaultDisplayLabel(l10n, info)                the name, or "Personal vault · <short id>"
//   authErrorMessage(l10n, kind, flow, detail)   flow: "unlock", "create", "bootstrap",
//                                                "changeMasterPassword"
//   autoLockTimeoutLabel(l10n, timeout), masterPasswordIntervalLabel(l10n, interval)
//   syncBadgeLabel(l10n, state, status)          "Synced", "Waiting for device", ...
//   syncAgoLabel(l10n, elapsed)                  "just now", "5 min ago", "2 h ago", "3 d ago"
//   strengthHint(l10n, score)                    the sentence under the strength meter
//   formatInstant(ctx, time)                     local date and time (ICU "yMMMd" + " " + "Hm")
//   formatLocalDate(ctx, time)                   the date as given (ICU "yMMMd")
//   titleFirstLetter(title)                      the index letter: A-Z or "#"
//   highlightSpan(text, query, style, highlight) the text runs of a search result
//   hasWatchtowerAlert(ref, item)                pwned, weak, reused, no 2FA or expiring

#include <QDateTime>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

#include "app_core/models/auth_state.h"
#include "app_core/models/custom_field.h"
#include "app_core/models/item_kind.h"
#include "app_core/models/settings.h"
#include "app_core/models/sync_models.h"
#include "app_core/models/vault_info.h"
#include "app_core/models/vault_item.h"
#include "design_system/tokens/velto_text.h"

class QWidget;

namespace tessaro::state {
class ProviderContainer;
}

namespace tessaro::ui {

class AppLocalizations;

QString itemKindLabel(const AppLocalizations& l10n, ItemKind kind);
QString customFieldTypeLabel(const AppLocalizations& l10n, CustomFieldType type);
QString autoLockTimeoutLabel(const AppLocalizations& l10n, AutoLockTimeout timeout);
QString masterPasswordIntervalLabel(const AppLocalizations& l10n, MasterPasswordInterval interval);

// The stored name of the default vault, the same in every language.
inline const QString kDefaultVaultStoredName = QStringLiteral("默认保险库");
QString vaultNameLabel(const AppLocalizations& l10n, const QString& name);
QString vaultDisplayLabel(const AppLocalizations& l10n, const VaultInfo& info);

QString authErrorMessage(const AppLocalizations& l10n, AuthErrorKind kind, const QString& flow,
                         const QString& detail);

QString syncBadgeLabel(const AppLocalizations& l10n, SyncState state,
                       const std::optional<SyncStatus>& status);
std::optional<QString> syncAgoLabel(const AppLocalizations& l10n,
                                    std::optional<std::chrono::milliseconds> elapsed);

// The score is clamped to 0..4.
QString strengthHint(const AppLocalizations& l10n, int score);

QString formatInstant(const QWidget* ctx, const QDateTime& time);
QString formatLocalDate(const QWidget* ctx, const QDateTime& time);

QString titleFirstLetter(const QString& title);

// One run of a highlighted text; the runs cover the whole text in order.
struct HighlightRun {
    QString text;
    VeltoTextStyle style;
    bool operator==(const HighlightRun&) const = default;
};
QList<HighlightRun> highlightSpan(const QString& text, const QString& query,
                                  const VeltoTextStyle& style,
                                  const VeltoTextStyle& highlightStyle);

bool hasWatchtowerAlert(state::ProviderContainer& ref, const VaultItem& item);

}  // namespace tessaro::ui
