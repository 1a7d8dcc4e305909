#pragma once

// The right pane of the quick access panel: the highlighted item's header with "Open and fill"
// and, once its whole record has arrived, one clickable card per value it has (website,
// username, password, the live one-time code, the kind's own fields and the custom fields, and
// the notes), so that an item of any kind shows what it holds: an API token its token, a card
// its number. Secret values are shown masked. The pane only draws; the dialog decides what a
// click does.
//
//     pane->setOnCard([](QaCard card) { ... });
//     pane->show({.item = row, .record = detail, .totp = code});

#include <QWidget>
#include <functional>
#include <optional>

#include "app_core/models/service_records.h"
#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"
#include "design_system/controls/secure_field.h"

class QVBoxLayout;
class VeltoButton;
class VeltoLabel;

namespace tessaro {

enum class QaCard { website, username, password, code, notes };

// One value of the kind's own fields or of the custom fields, as its card shows it.
struct QaFieldCard {
    QString key;  // "extra:<key>" or "custom:<label>"
    QString label;
    QString value;  // as stored (what a click copies)
    SecureFieldMask mask = SecureFieldMask::none;
    bool monospace = false;
};
// The field cards of a whole record, in the order of its detail.
QList<QaFieldCard> qaFieldCards(const QWidget* ctx, const VaultItem& record);
// What Enter copies of an item without a password: the value that stands for its kind (an API
// token's token, a card's number, a note's text, a custom item's first field); none when it has
// none.
std::optional<QString> qaStandInValue(const VaultItem& record);
// A value as a card shows it: masked unless its mask is none.
QString qaMaskedValue(const QString& value, SecureFieldMask mask);

struct QaDetailState {
    std::optional<VaultItem> item;    // the row shown (none: the empty pane)
    std::optional<VaultItem> record;  // its whole record, once loaded
    bool loading = false;             // the load has taken more than 200 ms
    std::optional<TotpResult> totp;
    bool reveal = false;
};

class QaCardView;

class QaDetailPane : public QWidget {
    Q_OBJECT
public:
    QaDetailPane(state::ProviderContainer& ref, QWidget* parent = nullptr);

    void setOnCard(std::function<void(QaCard)> onCard) { _onCard = std::move(onCard); }
    void setOnOpenAndFill(std::function<void()> f) { _onOpenAndFill = std::move(f); }
    void setOnToggleReveal(std::function<void()> f) { _onToggleReveal = std::move(f); }
    void setOnField(std::function<void(const QaFieldCard&)> f) { _onField = std::move(f); }
    void show(const QaDetailState& state);

    // The cards shown, in order (for tests).
    QList<QaCard> cards() const;
    QString cardValue(QaCard card) const;
    // The field cards shown, in order.
    QList<QaFieldCard> fieldCards() const { return _shownFields; }

private:
    void setLeading(const VaultItem& item);

    state::ProviderContainer& _ref;
    QWidget* _empty = nullptr;
    QWidget* _content = nullptr;
    QWidget* _banner = nullptr;
    QWidget* _leadingHolder = nullptr;
    QWidget* _leading = nullptr;
    QString _leadingFor;
    VeltoLabel* _title = nullptr;
    VeltoButton* _openAndFill = nullptr;
    QWidget* _spinner = nullptr;
    QList<QaCardView*> _cards;
    std::function<void(QaCard)> _onCard;
    std::function<void()> _onOpenAndFill;
    std::function<void()> _onToggleReveal;
    std::function<void(const QaFieldCard&)> _onField;
    QWidget* _fieldsBox = nullptr;
    QString _fieldsFor;  // the record (id and version) whose field cards are shown
    QList<QaFieldCard> _shownFields;
};

}  // namespace tessaro
