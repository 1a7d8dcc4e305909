/*
 * Lists the trashed or the archived items of the vault as cards with action buttons. build()
 * creates the widgets in the window's language; redraw() then reads the items, filters and sorts
 * them, and replaces the cards when they differ from those on show. build() has to run first,
 * because redraw() writes into the layout and widgets it leaves in the members. A card's button
 * passes the item or its id to the restore, unarchive or delete call and leaves the list alone;
 * the cards change when the listened providers report new data.
 */
#include "vault_ui/browse/mobile_manage_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app_core/models/vault_filter.h"
#include "app_core/services/providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/browse/deleted_vaults_section.h"
#include "vault_ui/browse/trash_actions.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/settings/settings_blocks.h"
#include "vault_ui/shell/vault_providers.h"
#include "vault_ui/utils/item_kinds.h"

namespace tessaro::ui {

namespace {

// An 18-point icon inside a 12-point tap margin, in the accent or the danger colour.
class ManageIconAction final : public VeltoPressable {
public:
    ManageIconAction(const char* objectName, VeltoIcons icon, bool danger, const QString& name,
                     std::function<void()> onTap)
        : _icon(icon), _danger(danger), _onTap(std::move(onTap)) {
        setObjectName(QString::fromLatin1(objectName));
        // The whole square takes the tap, not just the icon: 18 + 2 * 12 makes it 42 by 42.
        setFixedSize(18 + 2 * 12, 18 + 2 * 12);
        setAccessibleName(name);
        setToolTip(name);
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }

protected:
    void onTap() override { _onTap(); }
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor color = _danger ? c.danger : c.accent;
        if (isPressed())
            color = veltoFade(color, 0.7);
        paintVeltoIcon(&p, _icon, QRectF(rect()).center(), 18, color);
    }

private:
    VeltoIcons _icon;
    bool _danger;
    std::function<void()> _onTap;
};

// The page background behind the bar and the list.
class ManageBackground final : public QWidget {
public:
    explicit ManageBackground(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), velto(this).background);
    }
};

}  // namespace

// The result points into `items` and copies nothing, so the caller must keep `items` alive and
// unchanged while using it.
QList<const VaultItem*> manageListedItems(const ItemRows& items, ManageMode mode) {
    VaultFilter filter;
    (mode == ManageMode::trash ? filter.trash : filter.archived) = true;
    const auto keeps = filter.matcher();
    QList<const VaultItem*> out;
    for (const VaultItem& item : items)
        if (keeps(item))
            out.append(&item);
    // The strict > puts the newest first, and the stable sort keeps items with equal times in
    // their incoming order. Times 5, 9, 5 come out as 9, then the first 5, then the second.
    std::stable_sort(out.begin(), out.end(), [](const VaultItem* a, const VaultItem* b) {
        return a->updatedAt > b->updatedAt;
    });
    return out;
}

QString manageTitle(const AppLocalizations& l10n, ManageMode mode) {
    return mode == ManageMode::trash ? l10n.pick("Trash", "回收站")
                                     : l10n.pick("Archived", "已归档");
}

ManageRow::ManageRow(state::ProviderContainer& ref, VaultItem item, ManageMode mode,
                     QWidget* parent)
    : QWidget(parent), _item(std::move(item)) {
    setObjectName(QStringLiteral("manageRow-") + _item.id);
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 4, 10);
    row->setSpacing(12);
    row->addWidget(new CategoryIcon(categoryKeyOf(_item.kind), 30, 8), 0, Qt::AlignVCenter);

    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    // This stretch and the one after the subtitle share the spare height, so a title without a
    // subtitle still sits in the middle of the row.
    text->addStretch(1);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(6);
    auto* title = new VeltoLabel(_item.title, &VeltoText::rowTitle);
    title->setObjectName(QStringLiteral("manageRowTitle"));
    title->setElide(true);
    titleLine->addWidget(title, 1);
    if (_item.aiReadable) {
        auto* badge = new VeltoBadge(QStringLiteral("AI"), VeltoBadgeTone::primary, {}, true);
        badge->setObjectName(QStringLiteral("manageRowAiBadge"));
        titleLine->addWidget(badge);
    }
    text->addLayout(titleLine);
    // A missing subtitle and an empty one are treated alike: no label is made, so no blank line or
    // spacing is left under the title.
    if (_item.subtitle && !_item.subtitle->isEmpty()) {
        auto* subtitle = new VeltoLabel(*_item.subtitle, &VeltoText::rowSubtitle);
        subtitle->setElide(true);
        text->addWidget(subtitle);
    }
    text->addStretch(1);
    row->addLayout(text, 1);

    // The actions run on the page: a row is made again whenever the list changes, the page stays.
    QWidget* page = parent ? parent : this;
    // The handlers capture copies of the item or its id, because they run long after this
    // constructor has returned.
    const VaultItem shown = _item;
    if (mode == ManageMode::trash) {
        _actions << new ManageIconAction(
            "manageRestore", VeltoIcons::refresh, false,
            l10n.pick("Restore from Trash", "从回收站还原"),
            [&ref, page, id = shown.id] { restoreFromTrash(page, ref, id); });
        _actions << new ManageIconAction(
            "manageDelete", VeltoIcons::trash, true, l10n.pick("Delete permanently", "永久删除"),
            [&ref, page, shown] { (void)deleteItemForGood(page, ref, shown); });
    } else {
        _actions << new ManageIconAction(
            "manageUnarchive", VeltoIcons::refresh, false, l10n.pick("Unarchive", "取消归档"),
            [&ref, page, id = shown.id] { unarchiveItem(page, ref, id); });
    }
    // The order of _actions is both the order on screen and the order actions() returns.
    for (VeltoPressable* action : _actions)
        row->addWidget(action, 0, Qt::AlignVCenter);
}

void ManageRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()), 12, 12);
    p.fillPath(card, velto(this).surface);
}

MobileManagePage::MobileManagePage(state::ProviderContainer& ref, ManageMode mode, QWidget* parent)
    : QWidget(parent), _ref(ref), _mode(mode) {
    setObjectName(QStringLiteral("page.MobileManagePage"));
    // The layout must exist before build(), which adds its frame through layout().
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
    _ref.listen(vaultServiceProvider, this, [this](const auto&, const auto&) { redraw(); });
    if (_mode == ManageMode::trash) {
        // After the section has taken the new list (it listens first).
        _ref.listen(deletedVaultsProvider, this, [this](const auto&, const auto&) {
            QTimer::singleShot(0, this, [this] { redraw(); });
        });
    }
    // Fills the page for the first time; the listeners above serve the later changes.
    redraw();
}

// Reads the rows back from the layout, so they come in display order, and rows already taken out
// but not yet deleted are not counted.
QList<ManageRow*> MobileManagePage::rows() const {
    QList<ManageRow*> out;
    if (!_rows)
        return out;
    for (int i = 0; i < _rows->count(); ++i)
        if (auto* row = qobject_cast<ManageRow*>(_rows->itemAt(i)->widget()))
            out.append(row);
    return out;
}

// Asks isHidden(), the widget's own flag, and not isVisible(), which would also be false while the
// page itself is not on screen.
bool MobileManagePage::showsEmptyState() const {
    return _emptyState && !_emptyState->isHidden();
}

void MobileManagePage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The texts are of the window's language; made again once every widget saw the change.
    if (event->type() == QEvent::LanguageChange) {
        // With `this` as context, the call is dropped if the page is destroyed before the timer
        // fires.
        QTimer::singleShot(0, this, [this] {
            build();
            redraw();
        });
    }
}

// Replaces the whole frame and leaves the new list without rows, so a caller must follow it with
// redraw(). The old frame is hidden at once because it stays in the layout until its deferred
// deletion, and a hidden widget takes no room there.
void MobileManagePage::build() {
    if (_frame) {
        _frame->hide();
        _frame->deleteLater();
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* frame = new ManageBackground(this);
    _frame = frame;
    layout()->addWidget(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new SettingsSubPageBar(_ref, manageTitle(l10n, _mode), frame));

    // Both pointed into the old frame. In the archive they stay null, which is what redraw() tests
    // before using them.
    _empty = nullptr;
    _deletedVaults = nullptr;
    if (_mode == ManageMode::trash) {
        auto* emptyLine = new QHBoxLayout;
        emptyLine->setContentsMargins(16, 0, 16, 4);
        emptyLine->addStretch(1);
        // The handler reads _listed when tapped, not when the button is built, so it hands over
        // the ids of the latest draw.
        _empty = new VeltoButton(l10n.pick("Empty", "清空"),
                                 [this] { (void)emptyTrash(this, _ref, _listed); },
                                 {.variant = VeltoButtonVariant::ghost,
                                  .size = VeltoButtonSize::sm,
                                  .destructive = true});
        _empty->setObjectName(QStringLiteral("emptyTrashButton"));
        emptyLine->addWidget(_empty);
        column->addLayout(emptyLine);
        // Added to the column and not to the scrolled content, so this section stays in place
        // while the items scroll below it.
        _deletedVaults = new DeletedVaultsSection(_ref, QMargins(16, 0, 16, 0), frame);
        column->addWidget(_deletedVaults);
    }

    auto* content = new QWidget(frame);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    auto* rowsHolder = new QWidget(content);
    _rows = new QVBoxLayout(rowsHolder);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(8);
    body->addWidget(rowsHolder);
    QScrollArea* scroll = settingsScrollArea(content, 720, QMargins(16, 8, 16, 24));
    scroll->setObjectName(QStringLiteral("manageScroll"));
    _list = new EdgeFadeExpanded(scroll, frame);
    column->addWidget(_list, 1);
    // The empty state takes the list's place and is centred in it.
    _emptyState = new VeltoEmptyState(
        _mode == ManageMode::archived ? VeltoIcons::folder : VeltoIcons::trash,
        l10n.pick("Nothing here yet", "这里还没有条目"), std::nullopt, nullptr, frame);
    _emptyState->setObjectName(QStringLiteral("manageEmptyState"));
    column->addWidget(_emptyState, 1);
}

void MobileManagePage::redraw() {
    // Kept in a local until the end of the function, since `listed` points into it.
    const ItemRows items = _ref.read(vaultServiceProvider);
    const QList<const VaultItem*> listed = manageListedItems(items, _mode);
    QStringList ids;
    for (const VaultItem* item : listed)
        ids << item->id;

    // Rows are made again only when what they show changed.
    QList<ManageRow*> current = rows();
    // Comparing the sizes first keeps both indexes in range, and the loop stops at the first
    // difference. Position counts too: rows A, B against a list B, A differ at index 0, and all
    // the rows are made again.
    bool same = current.size() == listed.size();
    for (qsizetype i = 0; same && i < listed.size(); ++i)
        same = current[i]->item() == *listed[i];
    if (!same) {
        // takeAt() removes the entry at once, but deleting the entry does not delete its widget.
        // The widget goes through deleteLater() because the redraw may have been set off by a
        // button inside that very row, whose handler is still running.
        while (QLayoutItem* entry = _rows->takeAt(0)) {
            if (QWidget* w = entry->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete entry;
        }
        // The page is given as parent so that the row's handlers hold on to the page; addWidget()
        // then moves the row under the list's own holder.
        for (const VaultItem* item : listed)
            _rows->addWidget(new ManageRow(_ref, *item, _mode, this));
    }
    // Ids are stored, not the pointers, which are of no use once `items` is gone.
    _listed = ids;

    const bool hasDeletedVaults = _deletedVaults && _deletedVaults->hasEntries();
    if (_empty)
        _empty->setVisible(!listed.isEmpty());
    // The Empty button follows the items alone, while the empty state also needs the deleted
    // vaults to be gone. With no items and one deleted vault, the button is hidden, the list area
    // stays, and "Nothing here yet" is not shown.
    const bool showEmpty = listed.isEmpty() && !hasDeletedVaults;
    _list->setVisible(!showEmpty);
    _emptyState->setVisible(showEmpty);
}

}  // namespace tessaro::ui
