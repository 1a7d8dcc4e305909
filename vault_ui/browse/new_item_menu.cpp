/*
 * Asks the user a question over the window and returns the answer from a coroutine: which kind of
 * item to create, or which of several pasted accounts to fill first. Both functions put a card
 * into an overlay, give its taps a guarded pointer to that overlay and then suspend on its result.
 * A tap finishes the overlay with an int, which the code after co_await turns back into a typed
 * choice; no value means dismissed. The menu exists before its overlay does, so its taps reach the
 * overlay through a shared holder that must be filled before the coroutine suspends.
 */
#include "vault_ui/browse/new_item_menu.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <memory>

#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/category_icon.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/utils/item_kinds.h"
#include "vault_ui/utils/labels.h"
#include "vault_ui/utils/mobile_sheet.h"

namespace tessaro::ui {

namespace {

// One cell of the grid: an icon, a name and a description; a button for screen readers.
class MenuTile final : public VeltoPressable {
public:
    MenuTile(QWidget* icon, QString title, QString subtitle, std::function<void()> onTap,
             QWidget* parent)
        : VeltoPressable(parent), _onTap(std::move(onTap)) {
        // NewItemTypeMenu::sizeHint() counts on this height: 56 and the grid's spacing of 4 make
        // its 60 a row.
        setFixedHeight(56);
        setAccessibleName(title);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(10, 8, 10, 8);
        row->setSpacing(10);
        // The icon arrives without a parent; from here on the tile owns it and deletes it.
        icon->setParent(this);
        row->addWidget(icon);
        auto* col = new QVBoxLayout;
        col->setSpacing(0);
        auto* name = new VeltoLabel(title, [](const VeltoColorScheme& c) {
            return VeltoText::rowTitle(c).withSize(12).withHeight(1.3);
        });
        // Both texts keep to one line to fit the fixed height: 12 * 1.3 + 11 * 1.3 is about 30,
        // and 56 less the vertical margins leaves 40.
        name->setMaxLines(1);
        auto* desc = new VeltoLabel(subtitle, [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withSize(11).withHeight(1.3);
        });
        desc->setMaxLines(1);
        col->addWidget(name);
        col->addWidget(desc);
        row->addLayout(col, 1);
    }
    bool isInteractive() const override { return true; }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        // At rest nothing is painted, so the surface behind the tile shows through.
        if (!isHovered() && !isPressed())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).hover);
        p.drawRoundedRect(rect(), 8, 8);
    }

private:
    std::function<void()> _onTap;
};

// The Smart Paste tile's accent square with its paste glyph.
class PasteSquare final : public QWidget {
public:
    explicit PasteSquare(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(28, 28); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).accent);
        p.drawRoundedRect(rect(), 7, 7);
        paintVeltoIcon(&p, VeltoIcons::paste, QRectF(rect()).center(), 16, Qt::white);
    }
};

}  // namespace

NewItemTypeMenu::NewItemTypeMenu(std::function<void(ItemKind)> onPick,
                                 std::function<void()> onSmartPaste, QWidget* parent, bool asSheet)
    : QWidget(parent), _asSheet(asSheet) {
    setObjectName(QStringLiteral("newItemMenu"));
    // The menu is not in its overlay yet, so the language is looked up from the parent when there
    // is one. The texts are picked once, here; an open menu keeps them.
    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(asSheet ? QMargins(12, 0, 12, 0) : QMargins(8, 8, 8, 8));
    col->setSpacing(0);
    const QString titleText = l10n.pick(QStringLiteral("New item"), QStringLiteral("创建新条目"));
    auto* title =
        asSheet ? new VeltoLabel(
                      titleText,
                      [](const VeltoColorScheme& c) {
                          return VeltoTextStyle{.size = 15, .weight = 600, .color = c.textPrimary};
                      },
                      this)
                : new VeltoLabel(titleText, &VeltoText::section, this);
    title->setContentsMargins(10, 6, 10, 10);
    col->addWidget(title);
    _grid = new QWidget(this);
    _grid->setObjectName(QStringLiteral("newItemGrid"));
    auto* grid = new QGridLayout(_grid);
    grid->setContentsMargins(0, 0, 0, asSheet ? 16 : 0);
    grid->setSpacing(4);
    int i = 0;
    for (ItemKind kind : itemKindsInMenuOrder()) {
        // Each tile holds its own copy of onPick and calls it unchecked, so onPick must not be
        // empty: an empty std::function throws when called. An empty onSmartPaste is tolerated,
        // because MenuTile::onTap() tests for it.
        auto* tile = new MenuTile(
            new CategoryIcon(categoryKeyOf(kind), 28, 7), itemKindLabel(l10n, kind),
            itemKindDescription(l10n, kind), [onPick, kind] { onPick(kind); }, _grid);
        tile->setObjectName(QStringLiteral("newItem:") + itemKindValueName(kind));
        // Cells fill row by row: i = 3 goes to row 1, column 1.
        grid->addWidget(tile, i / 2, i % 2);
        ++i;
    }
    auto* paste = new MenuTile(
        new PasteSquare, l10n.pick(QStringLiteral("Smart Paste"), QStringLiteral("智能粘贴")),
        l10n.pick(QStringLiteral("Paste & auto-fill"), QStringLiteral("粘贴后自动识别")),
        std::move(onSmartPaste), _grid);
    paste->setObjectName(QStringLiteral("newItem:smartPaste"));
    // `i` now counts the kinds placed, so Smart Paste takes the next free cell. After 19 kinds
    // that is row 9, column 1, which completes the tenth row.
    grid->addWidget(paste, i / 2, i % 2);
    if (asSheet) {
        // The sheet scrolls its content itself when the window is short.
        col->addWidget(_grid);
        // _scroll stays null for a sheet, so gridScroll() returns null there.
        return;
    }
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("newItemScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    // Lets the grid follow the viewport's width; otherwise it would stay at its own size hint, and
    // with the horizontal bar off any excess would be out of reach.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(_grid);
    // Has to come after setWidget(), which turns the background fill on for the widget it is
    // given. A filled grid would cover the surface that paintEvent() draws.
    _grid->setAutoFillBackground(false);
    _scroll = scroll;
    col->addWidget(scroll, 1);
}

QSize NewItemTypeMenu::sizeHint() const {
    // The whole grid: ten rows of 56 and their gaps, under the title.
    return {380, 10 * 60 + 50};
}

void NewItemTypeMenu::paintEvent(QPaintEvent*) {
    if (_asSheet)
        return;  // the sheet paints its own surface
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& c = velto(this);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
}

namespace {

class CentredOverlay final : public VeltoOverlay {
public:
    using VeltoOverlay::VeltoOverlay;

protected:
    void placeCard() override {
        // A placement can be asked for before setCard() has supplied a card.
        if (!card())
            return;
        const QSize hint = card()->sizeHint();
        // Leaves at least 16 at each side and 40 above and below. In a window of 360 by 640 the
        // menu's hint of 380 by 650 becomes 328 by 560, placed at (16, 40).
        const int w = std::min(hint.width(), width() - 32);
        const int h = std::min(hint.height(), height() - 80);
        card()->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
    }
};

}  // namespace

QCoro::Task<std::optional<NewItemChoice>> showNewItemMenu(QWidget* context) {
    // The menu's taps close the overlay that holds it, made around the menu just after.
    auto holder = std::make_shared<QPointer<VeltoOverlay>>();
    auto* menu = new NewItemTypeMenu(
        [holder](ItemKind kind) {
            // The QPointer turns null once the overlay is destroyed, so a late tap does nothing.
            if (*holder)
                (*holder)->finish(QVariant(int(kind)));
        },
        [holder] {
            // -1 stands for Smart Paste, which requires every ItemKind to have a value of zero or
            // more.
            if (*holder)
                (*holder)->finish(QVariant(-1));
        },
        context, layoutModeOf(context) == LayoutMode::mobile);
    VeltoOverlay* overlay = nullptr;
    // Asks the menu instead of the layout mode again, so that the overlay matches the style the
    // menu was built in: a sheet menu paints no surface of its own.
    if (menu->asSheet()) {
        overlay = openMobileSheet(context, menu, {});
    } else {
        overlay = new CentredOverlay(context, QColor(0, 0, 0, int(255 * 0.38)));
        overlay->setCard(menu);
    }
    *holder = overlay;
    // The holder was filled without a suspension since the menu was made, so no tap can have found
    // it empty.
    auto pending = overlay->result();
    const std::optional<QVariant> chosen = co_await pending;
    if (!chosen)
        co_return std::nullopt;
    const int value = chosen->toInt();
    if (value < 0)
        co_return NewItemChoice{SmartPasteChoice{}};
    co_return NewItemChoice{ItemKind(value)};
}

// `groups` is taken by value and so lives in the coroutine's frame; the list is still there for
// indexing after the wait, whatever the caller does with its own.
QCoro::Task<std::optional<SmartPastePrefill>> pickSmartPasteGroup(QWidget* context,
                                                                  QList<SmartPastePrefill> groups) {
    if (groups.isEmpty())
        co_return std::nullopt;
    if (groups.size() == 1)
        co_return groups.first();
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* overlay = new CentredOverlay(context, QColor(0, 0, 0, int(255 * 0.38)));
    QPointer<VeltoOverlay> guard(overlay);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(new VeltoLabel(
        l10n.pick(QStringLiteral("Multiple accounts detected — fill which one first?"),
                  QStringLiteral("识别到多组账号 — 先填哪一组?")),
        &VeltoText::cardTitle));
    auto* line = new VeltoLabel(
        l10n.pick(QStringLiteral("One at a time — save it, then Smart Paste again for the next."),
                  QStringLiteral("一次填一组;存完再点智能粘贴,继续下一组。")),
        &VeltoText::rowSubtitle);
    col->addWidget(line);
    for (int i = 0; i < groups.size(); ++i) {
        const auto& g = groups[i];
        const QString title = g.title.value_or(QString());
        const QString user = g.username.value_or(QString());
        // The username moves up when there is no title. "Mail" with "ann" gives two lines; "ann"
        // alone gives one, and the test below keeps it from being shown twice.
        const QString first = !title.isEmpty() ? title : user;
        auto* text = new QWidget;
        auto* rows = new QVBoxLayout(text);
        rows->setContentsMargins(12, 8, 12, 8);
        auto* l1 = new VeltoLabel(first, &VeltoText::rowTitle);
        l1->setMaxLines(1);
        rows->addWidget(l1);
        if (!title.isEmpty() && !user.isEmpty()) {
            auto* l2 = new VeltoLabel(user, &VeltoText::rowSubtitle);
            l2->setMaxLines(1);
            rows->addWidget(l2);
        }
        // The tap answers with the row's index, which is looked up in `groups` after the wait.
        auto* tap = new VeltoTapTarget(text, first, [guard, i] {
            if (guard)
                guard->finish(QVariant(i));
        });
        tap->setObjectName(QStringLiteral("smartPasteGroup%1").arg(i));
        col->addWidget(tap);
    }
    auto* cancel = new VeltoButton(l10n.pick(QStringLiteral("Cancel"), QStringLiteral("取消")),
                                   [guard] {
                                       if (guard)
                                           guard->dismiss();
                                   },
                                   {.variant = VeltoButtonVariant::ghost});
    overlay->setCard(new VeltoDialogFrame(body, cancel, 280, 380));
    auto pending = overlay->result();
    const std::optional<QVariant> chosen = co_await pending;
    if (!chosen)
        co_return std::nullopt;
    const int index = chosen->toInt();
    // Guards the lookup below against an index outside the list.
    if (index < 0 || index >= groups.size())
        co_return std::nullopt;
    co_return groups[index];
}

}  // namespace tessaro::ui
