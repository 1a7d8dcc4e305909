/*
 * Shows the item of one id and keeps the view in step with the vault's rows, the loaded detail,
 * the window's width and the language. Each of these leads to update(), which picks the item
 * through itemDetailPageItem() and puts one of three widgets on top of the stack: the panel, the
 * phone view or the "not found" page. Widgets are made when first needed and given a new item
 * afterwards. The guarded pointers tell update() which of them exist, so whoever removes a widget
 * must clear its pointer too.
 */
#include "vault_ui/browse/item_detail_page.h"

#include <QPainter>
#include <QStackedLayout>
#include <QTimer>

#include "app_core/routing/app_routes.h"
#include "app_core/services/providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/items/item_detail_panel.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/shell/navigation.h"

namespace tessaro::ui {

namespace {
// With push false the location is ignored and the current page is popped, which is why the back
// buttons pass an empty one. Only an unbound provider is caught; other exceptions pass on to the
// caller.
void navigate(state::ProviderContainer& ref, const QString& location, bool push) {
    try {
        auto nav = ref.read(navigationProvider);
        push ? nav->push(location) : nav->pop();
    } catch (const state::ProviderNotBound&) {
        // A page shown without a router (a test of the page alone): nowhere to go.
    }
}
}  // namespace

// Fields not copied here keep the detail's value, so a new field that can change in the list
// without the detail being loaded again has to be added here.
VaultItem withListState(VaultItem detail, const VaultItem& entry) {
    detail.flags = entry.flags;
    detail.favorite = entry.favorite;
    detail.archivedAt = entry.archivedAt;
    detail.deletedAt = entry.deletedAt;
    detail.watchtowerIgnored = entry.watchtowerIgnored;
    detail.aiReadable = entry.aiReadable;
    detail.aiUseOnly = entry.aiUseOnly;
    return detail;
}

std::optional<VaultItem> itemDetailPageItem(const QString& id, const ItemRows& list,
                                            const std::optional<VaultItem>& detail) {
    const VaultItem* entry = nullptr;
    for (const VaultItem& item : list) {
        if (item.id == id) {
            entry = &item;
            break;
        }
    }
    // The loaded detail belongs to the selected item, which may be another one. With id "a", a
    // list holding "a" and a detail of "b", the result is the plain list entry; with id "c" it is
    // none.
    if (detail && detail->id == id)
        return entry ? withListState(*detail, *entry) : *detail;
    if (entry)
        return *entry;
    return std::nullopt;
}

ItemDetailPage::ItemDetailPage(state::ProviderContainer& ref, QString id, QWidget* parent)
    : QWidget(parent), _ref(ref), _id(std::move(id)) {
    setObjectName(QStringLiteral("itemDetailPage"));
    _stack = new QStackedLayout(this);
    _ref.listen(vaultServiceProvider, this, [this](const auto&, const auto&) { update(); });
    _ref.listen(selectedItemDetailProvider, this, [this](const auto&, const auto&) { update(); });
    // Gives the page its first view without waiting for a change in either provider.
    update();
}

void ItemDetailPage::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), velto(this).background);
}

void ItemDetailPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Narrowed below the phone breakpoint or widened past it: the other layout's view.
    QWidget* shown = _stack->currentWidget();
    // Acts only when the view on top and the width disagree, so an ordinary resize builds nothing.
    // The "not found" page is the same at every width and is left alone.
    if (shown && shown != _missing &&
        (shown == _mobile) != (layoutModeOf(this) == LayoutMode::mobile))
        update();
}

void ItemDetailPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Built again in the new language once the change has visited every widget.
    if (event->type() != QEvent::LanguageChange)
        return;
    QTimer::singleShot(0, this, [this] {
        for (QWidget* w : {static_cast<QWidget*>(_panel.data()),
                           static_cast<QWidget*>(_mobile.data()), _missing.data()}) {
            if (w) {
                _stack->removeWidget(w);
                w->deleteLater();
            }
        }
        // The pointers are cleared at once, while the widgets live until the event loop deletes
        // them. Otherwise update() would hand the item to a widget that is on its way out.
        _panel = nullptr;
        _mobile = nullptr;
        _missing = nullptr;
        update();
    });
}

// Hides QWidget::update(), so a plain update() in this class picks the view again and does not ask
// for a repaint.
void ItemDetailPage::update() {
    const auto detail = _ref.read(selectedItemDetailProvider);
    // Two levels can be empty: there is no value yet, or the value holds no item. Both become an
    // empty optional here.
    const std::optional<VaultItem> loaded =
        detail.value() && *detail.value() ? *detail.value() : std::optional<VaultItem>();
    const std::optional<VaultItem> item =
        itemDetailPageItem(_id, _ref.read(vaultServiceProvider), loaded);
    if (!item) {
        // The panel may be running the action that removed the item: it goes after it.
        for (QWidget* w :
             {static_cast<QWidget*>(_panel.data()), static_cast<QWidget*>(_mobile.data())}) {
            if (w) {
                _stack->removeWidget(w);
                w->deleteLater();
            }
        }
        _panel = nullptr;
        _mobile = nullptr;
        // Kept across repeated updates while the item stays missing, so the page and its button
        // are made once.
        if (!_missing) {
            const AppLocalizations& l10n = AppLocalizations::of(parentWidget());
            auto* back = new VeltoButton(
                l10n.pick(QStringLiteral("Back"), QStringLiteral("返回")),
                [this] { navigate(_ref, {}, false); },
                {.variant = VeltoButtonVariant::secondary, .size = VeltoButtonSize::md});
            back->setObjectName(QStringLiteral("itemNotFoundBack"));
            _missing = new VeltoEmptyState(
                VeltoIcons::alert,
                l10n.pick(QStringLiteral("Item not found"), QStringLiteral("条目不存在")),
                l10n.pick(QStringLiteral("It may have been deleted or moved to the Trash."),
                          QStringLiteral("它可能被删除或已被移到回收站。")),
                back, this);
            _missing->setObjectName(QStringLiteral("itemNotFound"));
            _stack->addWidget(_missing);
        }
        _stack->setCurrentWidget(_missing);
        return;
    }
    // The item is back, for example after the list was loaded, so the page goes before a view is
    // chosen.
    if (_missing) {
        _stack->removeWidget(_missing);
        _missing->deleteLater();
        _missing = nullptr;
    }
    // The view of the other layout stays in the stack when the width crosses the breakpoint. It
    // gets no items while it is covered, so setItem() must run before it is put on top again.
    if (layoutModeOf(this) == LayoutMode::mobile) {
        if (_mobile) {
            _mobile->setItem(*item);
        } else {
            _mobile = new MobileItemDetailView(_ref, *item, this);
            _stack->addWidget(_mobile);
        }
        _stack->setCurrentWidget(_mobile);
        return;
    }
    if (_panel) {
        _panel->setItem(*item);
        _stack->setCurrentWidget(_panel);
        return;
    }
    const QString id = _id;
    _panel = new ItemDetailPanel(
        _ref, *item, true, [this, id] { navigate(_ref, AppRoutes::editItemPath(id), true); },
        [this] { navigate(_ref, {}, false); }, this);
    _stack->addWidget(_panel);
    _stack->setCurrentWidget(_panel);
}

}  // namespace tessaro::ui
