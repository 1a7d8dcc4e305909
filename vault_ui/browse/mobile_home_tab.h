#pragma once

// The pieces of the phone home tab: the greeting by the hour, what its sections list (recently
// used, favourites, the one item whose live code is shown), the search hint with the item
// count, the live one-time-password card and the empty-vault card.
//
//   mobileGreeting(l10n, hour)          "Good morning" (0-11), "Good afternoon" (12-17), ...
//   homeSelections(items)               the recent items, the favourites, the code item
//   mobileSearchHint(l10n, total)       "Search 1 item…", "Search 5 items…"
//   formattedTotpCode(code)             "123 456", "1234 567", "••• •••" without a code

#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/vault_item.h"
#include "app_core/platform/clock.h"
#include "app_core/services/item_rows.h"
#include "app_core/state/state.h"

class BrandFavicon;
class VeltoButton;
class VeltoLabel;

namespace tessaro::ui {

class AppLocalizations;

inline constexpr int kHomeRecentCount = 5;
inline constexpr int kHomeFavoriteCount = 5;

QString mobileGreeting(const AppLocalizations& l10n, int hour);
QString mobileSearchHint(const AppLocalizations& l10n, int total);
QString formattedTotpCode(const std::optional<QString>& code);

struct HomeSelections {
    // Neither in the trash nor archived, last used (or, never used, last changed) first.
    QList<const VaultItem*> recent;
    // Favourites not in the trash (archived ones too), in list order.
    QList<const VaultItem*> favorites;
    // The first item in list order with a one-time-password secret, not in the trash (a list
    // row only tells that one is stored: the card loads it).
    const VaultItem* codeItem = nullptr;
};
// The pointers are into `items`, which must outlive them.
HomeSelections homeSelections(const ItemRows& items);

// One item's current one-time password, asked for once a second while the card is shown: the
// site icon, the title over the code, and a ring of the seconds left.
class MobileTotpCard : public QWidget {
    Q_OBJECT
public:
    MobileTotpCard(state::ProviderContainer& ref, QWidget* parent = nullptr);
    ~MobileTotpCard() override;

    // A different secret asks for its code at once.
    void setItem(const VaultItem& item);
    const std::optional<QString>& code() const { return _code; }
    int remaining() const { return _remaining; }
    int period() const { return _period; }
    QString shownCode() const;
    QCoro::Task<void> refresh();
    QCoro::Task<void> loadSecret(QString id, QString key);

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    state::ProviderContainer& _ref;
    std::unique_ptr<platform::Timer> _timer;
    QString _secret;
    QString _itemId;
    QString _loading;  // id:version of the item whose secret was asked for
    std::optional<QString> _code;
    int _remaining = 30;
    int _period = 30;
    BrandFavicon* _favicon = nullptr;
    VeltoLabel* _title;
    VeltoLabel* _codeLabel;
    QWidget* _ring;
};

// The home tab of an empty vault: add the first item, or import from another app.
class EmptyVaultCard : public QWidget {
    Q_OBJECT
public:
    EmptyVaultCard(std::function<void()> onCreate, std::function<void()> onImport,
                   QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent* event) override;

private:
    void retranslate();
    VeltoLabel* _title;
    VeltoLabel* _text;
    VeltoButton* _add;
    VeltoButton* _import;
};

}  // namespace tessaro::ui
