/*
 * Turns left-button drags on the list's viewport into a drawer of three action buttons over one
 * row. The event filter carries the drag state from press to release: the first clearly sideways
 * move calls begin(), which pictures the row and lays an overlay on it, later moves set the
 * overlay's offset, and the release lets settle() open it fully or close it. A tap on a button
 * closes the overlay first and then runs the action on the item copied when the drawer was built.
 * The overlay belongs to the viewport and is held here through a QPointer, so it may vanish
 * between two events.
 */
#include "vault_ui/browse/item_swipe_actions.h"

#include <QHBoxLayout>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "app_core/services/providers.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/items/item_actions.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/layout_mode.h"

namespace tessaro::ui {

namespace {

// One action of the pane: its colour, a white icon over a one-line white caption.
class SwipeAction final : public VeltoPressable {
public:
    SwipeAction(VeltoIcons icon, QString label, std::function<QColor(const VeltoColorScheme&)> fill,
                std::function<void()> onTap, QWidget* parent)
        : VeltoPressable(parent), _fill(std::move(fill)), _onTap(std::move(onTap)) {
        // Has to read the label before the caption below moves it away.
        setAccessibleName(label);
        setCursor(Qt::PointingHandCursor);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(4, 0, 4, 0);
        col->setSpacing(4);
        col->addStretch(1);
        auto* glyph = new VeltoIcon(icon, 18, Qt::white);
        col->addWidget(glyph, 0, Qt::AlignHCenter);
        auto* caption = new VeltoLabel(std::move(label), [](const VeltoColorScheme& c) {
            return VeltoText::caption(c).withColor(Qt::white);
        });
        caption->setMaxLines(1);
        caption->setAlignment(Qt::AlignHCenter);
        col->addWidget(caption);
        col->addStretch(1);
    }
    bool isInteractive() const override { return true; }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    // The colour is asked for at paint time, so a repaint after a theme change picks up the new
    // scheme.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), _fill(velto(this))); }

private:
    std::function<QColor(const VeltoColorScheme&)> _fill;
    std::function<void()> _onTap;
};

}  // namespace

// Stands over the swiped row: the actions slide in from the trailing edge like a drawer, and the
// strip left of them keeps the row's own leading part (its icon and the start of its title). The
// row moved along by the whole offset showed only its trailing end there, which is empty.
class SwipeRowOverlay final : public QWidget {
public:
    // Shown before it has any buttons; setActions() must therefore show the buttons itself, as Qt
    // keeps a child hidden when it is added to a visible parent.
    SwipeRowOverlay(QWidget* viewport, const QRect& rowRect, QPixmap row, QString itemId)
        : QWidget(viewport), _row(std::move(row)), _itemId(std::move(itemId)) {
        setObjectName(QStringLiteral("swipe-") + _itemId);
        setGeometry(rowRect);
        show();
        raise();
    }
    const QString& itemId() const { return _itemId; }
    qreal paneWidth() const { return width() * ItemSwipeActions::kPaneShare; }
    qreal offset() const { return _offset; }
    // The clamp lets callers pass raw drag distances: on a row 400 wide the pane is 264, so 300
    // becomes 264 and -20 becomes 0.
    void setOffset(qreal offset) {
        _offset = std::clamp(offset, 0.0, paneWidth());
        layoutActions();
        update();
    }
    // Takes ownership by reparenting; the buttons are created without a parent and rely on this
    // call to be deleted with the overlay.
    void setActions(QList<QWidget*> actions) {
        _actions = std::move(actions);
        for (QWidget* a : _actions) {
            a->setParent(this);
            a->show();
        }
        layoutActions();
    }
    const QList<QWidget*>& actions() const { return _actions; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), velto(this).background);
        // The picture stays at the left edge and only its visible width shrinks: at offset 100 on
        // a 400 wide row, the left 300 are drawn.
        p.setClipRect(QRectF(0, 0, width() - _offset, height()));
        p.drawPixmap(QPointF(0, 0), _row);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // A tap on the row part closes the pane without opening the item.
        if (event->position().x() < width() - _offset)
            hide(), deleteLater();
        // Accepting keeps the press from passing on to the viewport, where it would count as a
        // press on the row beneath.
        event->accept();
    }

private:
    void layoutActions() {
        // Also keeps the division below from running with a count of zero.
        if (_actions.isEmpty())
            return;
        // Each action takes an equal share of what is revealed.
        const qreal share = _offset / qreal(_actions.size());
        // Width 400 and offset 264 with three actions give shares of 88, starting at 136, 224 and
        // 312. toAlignedRect() rounds outwards, so fractional shares leave no gap between
        // neighbours.
        for (int i = 0; i < _actions.size(); ++i)
            _actions[i]->setGeometry(
                QRectF(width() - _offset + share * i, 0, share, height()).toAlignedRect());
    }

    QPixmap _row;
    QString _itemId;
    qreal _offset = 0;
    QList<QWidget*> _actions;
};

ItemSwipeActions::ItemSwipeActions(state::ProviderContainer& ref, QListView* list, ItemAt itemAt)
    : QObject(list), _ref(ref), _list(list), _itemAt(std::move(itemAt)) {
    // An item view gets its mouse events through the viewport, so a filter on the list itself
    // would miss them.
    list->viewport()->installEventFilter(this);
    // Scrolling the list closes the open actions.
    connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { close(); });
}

ItemSwipeActions::~ItemSwipeActions() = default;

std::optional<QString> ItemSwipeActions::openItemId() const {
    if (!_overlay)
        return std::nullopt;
    return _overlay->itemId();
}

// Stricter than openItemId(): an overlay still at offset 0 has an id but reports no buttons.
QList<QWidget*> ItemSwipeActions::actionButtons() const {
    return _overlay && _overlay->offset() > 0 ? _overlay->actions() : QList<QWidget*>{};
}

void ItemSwipeActions::close() {
    if (_overlay) {
        _overlay->hide();
        // Deferred because close() also runs from inside a button's own tap handler; deleting at
        // once would destroy that button and its callback while they execute.
        _overlay->deleteLater();
    }
    _overlay = nullptr;
    _swiping = false;
}

bool ItemSwipeActions::eventFilter(QObject* watched, QEvent* event) {
    if (!_list || watched != _list->viewport())
        return false;
    // Open actions are labelled in the language they were opened in: a switch closes them.
    if (event->type() == QEvent::LanguageChange) {
        close();
        return false;
    }
    if (layoutModeOf(_list) != LayoutMode::mobile)
        return false;  // desktop and tablet rows stay as they are
    switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton)
                return false;
            _pressAt = mouse->position();
            // A persistent index follows its row if the model changes during the press, and turns
            // invalid if the row is removed, in which case no swipe begins.
            _pressIndex = _list->indexAt(mouse->position().toPoint());
            _swiping = false;
            if (_overlay &&
                _overlay->itemId() != _itemAt(_pressIndex.row()).value_or(VaultItem()).id)
                close();
            return false;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!_pressAt || !(mouse->buttons() & Qt::LeftButton))
                return false;
            const QPointF d = mouse->position() - *_pressAt;
            // A move of (-30, 15) starts a swipe, since 30 is at least 15 × 1.5 = 22.5; (-30, 25)
            // needs 37.5 and is left to the list. Once started, the test is not repeated, so the
            // drag may wander or turn back.
            if (!_swiping) {
                // A drag towards the leading edge that is more across than along the list.
                if (d.x() > -10 || std::abs(d.x()) < std::abs(d.y()) * 1.5)
                    return false;
                const auto item = _itemAt(_pressIndex.row());
                if (!_pressIndex.isValid() || !item)
                    return false;
                // Must come before the two assignments below: begin() may call close(), which
                // clears _swiping, and the start offset is that of the overlay begin() leaves in
                // place, 0 for a new one.
                begin(_pressIndex, *item);
                _swiping = true;
                _startOffset = _overlay ? _overlay->offset() : 0;
            }
            // Leading-edge movement is negative, so subtracting it widens the pane: from 0, a move
            // of -50 gives 50. Returning true hides the move from the list.
            dragTo(_startOffset - d.x());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            _pressAt.reset();
            if (!_swiping)
                return false;
            _swiping = false;
            settle();
            return true;  // the drag was no tap
        }
        default:
            return false;
    }
}

void ItemSwipeActions::begin(const QModelIndex& index, const VaultItem& item) {
    if (_overlay && _overlay->itemId() == item.id)
        return;
    // The old overlay has to be hidden before the grab, and the new one created after it, or the
    // picture would contain an overlay.
    close();
    const QRect rect = _list->visualRect(index);
    QPixmap picture = _list->viewport()->grab(rect);
    _overlay = new SwipeRowOverlay(_list->viewport(), rect, picture, item.id);
    const AppLocalizations& l10n = AppLocalizations::of(_list);
    QPointer<ItemSwipeActions> self(this);
    // Wraps an action so that the pane closes before it runs. The QPointer turns a tap into
    // nothing once this object is gone.
    const auto closing = [self](std::function<void()> run) {
        return [self, run = std::move(run)] {
            if (!self)
                return;
            self->close();
            run();
        };
    };
    QList<QWidget*> actions;
    auto* copy = new SwipeAction(
        VeltoIcons::password, l10n.pick("Copy", "复制密码"),
        [](const VeltoColorScheme& c) { return c.accent; }, closing([self, item] {
            if (self)
                (void)self->copyPassword(item);
        }),
        nullptr);
    copy->setObjectName(QStringLiteral("swipeCopy"));
    auto* fav = new SwipeAction(
        VeltoIcons::favorite,
        item.favorite ? l10n.pick("Unfavorite", "取消收藏") : l10n.pick("Favorite", "收藏"),
        [](const VeltoColorScheme& c) { return c.warning; }, closing([self, item] {
            if (self)
                self->toggleFavorite(item);
        }),
        nullptr);
    fav->setObjectName(QStringLiteral("swipeFavorite"));
    auto* trash = new SwipeAction(
        VeltoIcons::trash, l10n.pick("Trash", "移到回收站"),
        [](const VeltoColorScheme& c) { return c.danger; }, closing([self, item] {
            if (self)
                (void)self->moveToTrash(item);
        }),
        nullptr);
    trash->setObjectName(QStringLiteral("swipeTrash"));
    // This order is the order on screen from left to right, and the one actionButtons() returns.
    actions << copy << fav << trash;
    _overlay->setActions(actions);
}

void ItemSwipeActions::dragTo(qreal offset) {
    if (_overlay)
        _overlay->setOffset(offset);
}

// With a pane of 264 the limit is 88: released at 88 it opens to 264, at 87 it closes.
void ItemSwipeActions::settle() {
    if (!_overlay)
        return;
    // Past a third of the pane it opens fully, else it springs back.
    if (_overlay->offset() >= _overlay->paneWidth() / 3)
        _overlay->setOffset(_overlay->paneWidth());
    else
        close();
}

// The item is taken by value so that the coroutine owns its copy while suspended, after the button
// that held the original is deleted.
QCoro::Task<void> ItemSwipeActions::copyPassword(VaultItem item) {
    if (!_list)
        co_return;
    co_await copyItemField(_list, _ref, std::move(item), true);
}

// Only the id is passed on; the favorite flag in the copied item served to choose the caption.
void ItemSwipeActions::toggleFavorite(const VaultItem& item) {
    _ref.notifier(vaultServiceProvider)->toggleFavorite(item.id);
}

QCoro::Task<void> ItemSwipeActions::moveToTrash(VaultItem item) {
    // A local copy of the pointer lives in the coroutine, so it can be tested after the dialog
    // without touching this object, which is the list's child and goes with it.
    QPointer<QListView> list = _list;
    if (!list)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(list);
    const QString message =
        l10n.isChinese()
            ? QStringLiteral("「") + item.title +
                  QString::fromUtf8(
                      "」将移到回收站,可在「设置 → 回收站」恢复(30 天后永久删除)。继续吗?")
            : QStringLiteral("\"") + item.title +
                  QStringLiteral(
                      "\" will be moved to Trash. You can restore it under Settings → "
                      "Trash (auto-deleted after 30 days). Continue?");
    auto ask = ConfirmDialog::show(list, l10n.pick("Move to Trash", "移到回收站"), message,
                                   l10n.pick("Move to Trash", "移到回收站"),
                                   {.cancelLabel = l10n.pick("Cancel", "取消"),
                                    .dangerConfirm = true,
                                    .icon = VeltoIcons::trash,
                                    .tone = HintToneSeed::danger});
    const std::optional<bool> answer = co_await ask;
    // A dialog that ends without an answer gives an empty optional, which also differs from true,
    // so only an explicit yes deletes.
    if (answer != true || !list)
        co_return;
    auto service = _ref.notifier(vaultServiceProvider);
    service->deleteItem(item.id);
    // Undo can be tapped after this coroutine has ended, so its callback holds the service and its
    // own copy of the id, not this object or the item.
    const QString id = item.id;
    ToastManager::show(list, l10n.pick("Moved to Trash", "已移到回收站"),
                       {.actionLabel = l10n.pick("Undo", "撤销"),
                        .durationMs = 5000,
                        .icon = VeltoIcons::trash,
                        .onAction = [service, id] { service->restore(id); }});
}

}  // namespace tessaro::ui
