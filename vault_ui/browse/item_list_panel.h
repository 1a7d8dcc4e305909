#pragma once

// The middle pane of the vault screen: the search field with the new-item button, the count and
// sort line ("Empty" in the trash), the AI section's hint and access-log line, and the rows (group
// headers and items) or an empty state. It keeps the selection valid for the section, remembers
// it per section, moves it with the arrow keys and opens it with Enter.

#include <QAbstractListModel>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QStaticText>
#include <QStyledItemDelegate>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/platform/clock.h"
#include "app_core/state/state.h"
#include "design_system/icons/velto_icons.h"
#include "vault_ui/browse/item_list_logic.h"

class QStackedWidget;
class VeltoLabel;
class VeltoSearchBar;
class VeltoTextController;
class VeltoButton;

namespace tessaro::ui {

class ItemFavicons;

class AiIntroBanner;
class AiSetupBanner;
class DeletedVaultsSection;

// What the pane shows when nothing is listed.
struct EmptyStateSpec {
    VeltoIcons icon = VeltoIcons::search;
    QString title;
    std::optional<QString> message;
    bool addFirstItem = false;  // the "Add your first item" button
    bool operator==(const EmptyStateSpec&) const = default;
};
EmptyStateSpec emptyStateFor(const AppLocalizations& l10n, const SidebarSelection& selection,
                             bool vaultHasItems, const QString& searchText);

// The item to select when the list changed: the selection when listed, else the section's
// remembered item when listed, else the first one, else none. Both look at the shown items
// themselves (no list of their ids is made).
std::optional<QString> autoSelectTarget(const std::optional<QString>& selected,
                                        const std::optional<QString>& remembered,
                                        const QList<const VaultItem*>& shown);
bool needsReselect(const std::optional<QString>& selected, const QList<const VaultItem*>& shown);
// Where Up (-1) or Down (+1) moves the selection; none when it stays.
std::optional<QString> moveSelectionTarget(const QStringList& shownIds,
                                           const std::optional<QString>& selected, int delta);

class RowFadeIn;

class ItemListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { headerRole = Qt::UserRole + 1, itemIdRole };
    using QAbstractListModel::QAbstractListModel;
    void setEntries(ItemRows source, QList<ListEntry> entries);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const ListEntry& entry(int row) const { return _entries[row]; }
    int rowOf(const QString& id) const;
    static bool hasHeaders(const QList<ListEntry>& entries);

private:
    ItemRows _source;  // keeps the entries' items alive
    QList<ListEntry> _entries;
    mutable QHash<QString, int> _rows;
    mutable int _scans = 0;  // lookups answered by a scan since the list changed
};

// Paints one row: a group header, or an item's icon, title with the matches marked, star,
// second line and badge.
class ItemRowDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit ItemRowDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The parts of a row's second line in `view`'s language, in order: the reminder's state in
    // its colour, the project label (after a folder icon) and the subtitle.
    struct SecondLinePart {
        QString text;
        std::optional<QColor> color;  // none: the line's own colour
        bool folder = false;          // the project label, drawn after a folder icon
    };
    QList<SecondLinePart> secondLineParts(const QWidget* view, const VaultItem& item) const;
    // The same as one text, the parts joined with " · ".
    QString secondLine(const QWidget* view, const VaultItem& item) const;

    const ItemListModel* model = nullptr;
    QString query;
    QSet<QString> deepIds;
    std::optional<QString> selectedId;
    int hoveredRow = -1;
    RowFadeIn* fade = nullptr;         // the rows' entrance; none: rows show at once
    ItemFavicons* favicons = nullptr;  // the site icons of logins and passkeys; none: letter tiles

private:
    // Paints the leading tile `key` names, made by `draw` the first time it is asked for.
    void drawTile(QPainter* p, const QRectF& rect, const QString& key,
                  const std::function<void(QPainter&, const QRectF&)>& draw) const;
    // One text in one font: its width and height, and its layout for drawing.
    struct ShapedText {
        qreal advance = 0;
        qreal height = 0;
        QStaticText layout;
    };
    const ShapedText& shaped(const QFont& font, const QString& fontKey, const QString& text) const;
    // `text` cut with an ellipsis to `width` (`exact`: in fractional pixels, else whole ones).
    QString elided(const QFont& font, const QString& fontKey, const QString& text, qreal width,
                   bool exact) const;
    // One line of text in `rect` as QPainter::drawText places it with `flags`.
    void drawLine(QPainter* p, const QFont& font, const QString& fontKey, const QRectF& rect,
                  int flags, const QString& text) const;
    mutable QHash<QString, QImage> _tiles;
    mutable QHash<QString, ShapedText> _shaped;
    mutable QHash<QString, QString> _elided;
};

class ItemListPanel : public QWidget {
    Q_OBJECT
public:
    ItemListPanel(state::ProviderContainer& ref, std::function<void(const VaultItem&)> onOpenItem,
                  std::function<void()> onNewItem, QWidget* parent = nullptr);
    ~ItemListPanel() override;

    // The shown items' ids, in order (headers skipped), and how many there are.
    QStringList shownIds() const;
    qsizetype shownCount() const { return _shown.size(); }
    QListView* listView() const { return _list; }
    ItemListModel* model() const { return _model; }
    VeltoSearchBar* searchBar() const { return _search; }
    const ListQuery& query() const { return _query; }
    // The search field's change callback (the field calls it; tests too).
    void searchChanged(const QString& text);
    void chooseSort(const QString& value);
    QCoro::Task<void> emptyTrash();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void recompute();
    QWidget* buildAiHint();
    QWidget* buildAiLogLine();
    void keepSelection();
    void reveal(const QString& id);
    void rowClicked(const QModelIndex& index);
    void moveSelection(int delta);
    QCoro::Task<void> runDeepSearch(QString text);
    QCoro::Task<void> openSortMenu();
    QCoro::Task<void> openQuickActions(QModelIndex index);

    state::ProviderContainer& _ref;
    std::function<void(const VaultItem&)> _onOpenItem;
    std::function<void()> _onNewItem;
    ListQuery _query;
    ListIndex _index;
    std::unique_ptr<platform::Timer> _debounce;
    QHash<QString, QString> _rememberedBySection;
    std::optional<QString> _lastSectionKey;
    std::optional<QString> _lastRevealedId;
    QList<const VaultItem*> _shown;
    // The ids of _shown, made when first asked for after a change (the first list of a large
    // vault has no use for them).
    mutable std::optional<QStringList> _shownIds;
    bool _selectionPending = false;
    // The trimmed text a deep search is on its way for; empty: none.
    QString _deepPending;

    VeltoTextController* _searchText;
    VeltoSearchBar* _search;
    VeltoLabel* _count;
    QWidget* _countRow;
    VeltoButton* _emptyTrash;
    AiIntroBanner* _aiIntro;
    AiSetupBanner* _aiSetup;
    DeletedVaultsSection* _deletedVaults;
    QWidget* _aiHint;
    QWidget* _aiLog;
    VeltoLabel* _aiLogTitle = nullptr;
    VeltoLabel* _aiLogCount;
    QStackedWidget* _stack;
    QListView* _list;
    ItemListModel* _model;
    ItemRowDelegate* _delegate;
    QWidget* _emptyHolder;
    QWidget* _empty = nullptr;
    std::optional<EmptyStateSpec> _emptySpec;
};

}  // namespace tessaro::ui
