/*
 * Shows one vault item as a full phone page: a fixed bar of round buttons over a scrolled body.
 * The view keeps its own copy of the item; setItem() replaces it, updates the bar and has
 * rebuildBody() make a whole new body, which is also how a newly loaded vault name gets in. The
 * More button runs moreItems(), the menu and onMoreAction() in turn, linked by string keys. These
 * steps are coroutines that can outlive the view, so they work on copies and guard pointers, and
 * actions that take the item out of its list also close the page.
 */
#include "vault_ui/browse/mobile_item_detail_view.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include "app_core/routing/app_routes.h"
#include "app_core/services/providers.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/editor/attachments_section.h"
#include "vault_ui/editor/item_history_section.h"
#include "vault_ui/items/item_actions.h"
#include "vault_ui/items/item_detail_panel.h"
#include "vault_ui/items/item_detail_pieces.h"
#include "vault_ui/items/item_detail_views.h"
#include "vault_ui/items/item_favicons.h"
#include "vault_ui/items/item_fields_view.h"
#include "vault_ui/items/item_security.h"
#include "vault_ui/items/share_item_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/projects/project_detail_section.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/change_password.h"
#include "vault_ui/utils/labels.h"
#include "vault_ui/utils/wrap_layout.h"

namespace tessaro::ui {

namespace {

// A round button of the bar: 44 across, the surface colour with a hairline edge, its icon 20 high
// in the primary text colour (or its own). The label is the tooltip and the accessible name.
class CircleButton final : public VeltoPressable {
public:
    CircleButton(VeltoIcons icon, QString label, std::function<void()> onTap, QWidget* parent)
        : VeltoPressable(parent), _icon(icon), _onTap(std::move(onTap)) {
        setFixedSize(44, 44);
        veltoSetAccessibleRole(this, QAccessible::Button);
        setLabel(label);
        // Called here and not left to the base constructor, where a virtual call would not yet
        // reach the isInteractive() of this class.
        refreshInteractivity();
    }
    // The colour is passed as a function of the scheme and resolved at each paint, so it follows a
    // theme switch. Without one the icon has the primary text colour.
    void setIcon(VeltoIcons icon, std::optional<QColor (*)(const VeltoColorScheme&)> color) {
        _icon = icon;
        _color = color;
        update();
    }
    void setLabel(const QString& label) {
        setToolTip(veltoPlainToolTip(label));
        setAccessibleName(label);
    }
    VeltoIcons icon() const { return _icon; }
    bool isInteractive() const override { return true; }

protected:
    void onTap() override {
        // Calling an empty std::function throws, so a button built without an action just ignores
        // the tap.
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The half-pixel edge is centred on its path; a quarter pixel on each side keeps it inside
        // the 44 px box.
        const QRectF box = QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25);
        p.setPen(QPen(c.hairline, 0.5));
        p.setBrush(isPressed() ? c.fill : c.surface);
        p.drawEllipse(box);
        paintVeltoIcon(&p, _icon, box.center(), 20, _color ? (*_color)(c) : c.textPrimary);
    }

private:
    VeltoIcons _icon;
    std::optional<QColor (*)(const VeltoColorScheme&)> _color;
    std::function<void()> _onTap;
};

// A named function because setIcon() takes a plain function pointer.
QColor warningColor(const VeltoColorScheme& c) {
    return c.warning;
}

VeltoLabel* textLabel(const QString& text, VeltoLabel::StyleFn style, QWidget* parent) {
    auto* label = new VeltoLabel(text, std::move(style), parent);
    return label;
}

// Null means that no router is bound, and the callers then skip the navigation. Other exceptions
// from the read are passed on.
Navigation* navigationOf(state::ProviderContainer& ref) {
    try {
        return ref.read(navigationProvider).get();
    } catch (const state::ProviderNotBound&) {
        return nullptr;  // a view shown without a router (a test of the view alone)
    }
}

// The times of the item, centred under everything else.
QWidget* metaFooter(const VaultItem& item, QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("mobileDetailMeta"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    for (const QString& text : detailMetaLines(parent, item)) {
        auto* l = textLabel(text, &VeltoText::caption, box);
        l->setAlignment(Qt::AlignHCenter);
        col->addWidget(l);
    }
    return box;
}

}  // namespace

// itemMoreMenuValues() decides which actions apply and in what order; this function adds only the
// label, icon and warning style. The keys come back unchanged from the menu into onMoreAction().
QList<AdaptiveMenuItem<QString>> mobileItemMoreItems(const AppLocalizations& l10n,
                                                     const VaultItem& item, int vaultCount,
                                                     bool hasAlert) {
    QList<AdaptiveMenuItem<QString>> items;
    for (const QString& key : itemMoreMenuValues(item, vaultCount, hasAlert)) {
        // A key without a branch below would still be listed, with an empty label. A new action
        // therefore needs a branch here and another in onMoreAction().
        AdaptiveMenuItem<QString> entry{key, {}, std::nullopt};
        if (key == QLatin1String("history")) {
            entry.label = l10n.pick(QStringLiteral("View history"), QStringLiteral("查看历史版本"));
            entry.icon = VeltoIcons::history;
        } else if (key == QLatin1String("duplicate")) {
            entry.label = l10n.pick(QStringLiteral("Duplicate item"), QStringLiteral("复制条目"));
            entry.icon = VeltoIcons::duplicate;
        } else if (key == QLatin1String("share")) {
            entry.label =
                l10n.pick(QStringLiteral("Share with someone"), QStringLiteral("分享给他人"));
            entry.icon = VeltoIcons::attach;
        } else if (key == QLatin1String("ai_toggle")) {
            // The present setting is part of the label, after the dot, so it can be read without
            // opening the picker.
            entry.label = l10n.pick(QStringLiteral("AI access"), QStringLiteral("AI 权限")) +
                          QStringLiteral(" · ") + aiAccessLabel(l10n, item.aiAccess());
            entry.icon = VeltoIcons::eye;
        } else if (key == QLatin1String("move")) {
            entry.label =
                l10n.pick(QStringLiteral("Move to vault…"), QStringLiteral("移动到保险库…"));
            entry.icon = VeltoIcons::folder;
        } else if (key == QLatin1String("watchtower_ignore")) {
            // The label names what a tap will do, not the present state: an ignored item offers to
            // be included again. The archive entry works the same way.
            entry.label = item.watchtowerIgnored
                              ? l10n.pick(QStringLiteral("Include in Security Check"),
                                          QStringLiteral("纳入安全监测"))
                              : l10n.pick(QStringLiteral("Ignore in Security Check"),
                                          QStringLiteral("从安全监测忽略"));
            entry.icon = VeltoIcons::shield;
        } else if (key == QLatin1String("archive")) {
            entry.label = item.isArchived()
                              ? l10n.pick(QStringLiteral("Unarchive"), QStringLiteral("取消归档"))
                              : l10n.pick(QStringLiteral("Archive"), QStringLiteral("归档"));
            entry.icon = VeltoIcons::folder;
        } else if (key == QLatin1String("restore")) {
            entry.label =
                l10n.pick(QStringLiteral("Restore from Trash"), QStringLiteral("从回收站还原"));
            entry.icon = VeltoIcons::refresh;
        } else if (key == QLatin1String("permanent_delete")) {
            entry.label =
                l10n.pick(QStringLiteral("Delete permanently"), QStringLiteral("永久删除"));
            entry.icon = VeltoIcons::trash;
            entry.destructive = true;
        } else if (key == QLatin1String("trash")) {
            entry.label = l10n.pick(QStringLiteral("Move to Trash"), QStringLiteral("移到回收站"));
            entry.icon = VeltoIcons::trash;
            entry.destructive = true;
        }
        items.append(entry);
    }
    return items;
}

// The order matters: buildTopBar() adds its bar to the layout set here, and rebuildBody() needs
// the scroll area, so it runs last.
MobileItemDetailView::MobileItemDetailView(state::ProviderContainer& ref, VaultItem item,
                                           QWidget* parent)
    : QWidget(parent), _ref(ref), _item(std::move(item)) {
    setObjectName(QStringLiteral("mobileItemDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildTopBar();
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("mobileDetailScroll"));
    _scroll->setFrameShape(QFrame::NoFrame);
    // The body is resized to the viewport, and with no horizontal bar long content has to wrap or
    // be cut to the width.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(_scroll);
    // A transparent viewport lets the page background painted by this view show through behind the
    // body.
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll, 1);
    // The header's vault name follows the active vault's info once it is loaded.
    _ref.listen(vaultInfoProvider, this, [this](const auto&, const auto&) { rebuildBody(); });
    // The More sheet offers a move when the vault list, kept loaded while the view is shown,
    // holds another vault.
    _ref.listen(vaultListProvider, this, [](const auto&, const auto&) {});
    rebuildBody();
}

void MobileItemDetailView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), velto(this).background);
}

void MobileItemDetailView::buildTopBar() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("mobileDetailBar"));
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 8, 16, 8);
    row->setSpacing(0);
    auto* back = new CircleButton(
        VeltoIcons::chevronLeft, l10n.pick(QStringLiteral("Back"), QStringLiteral("返回")),
        [this] {
            // Without a router, Back does nothing.
            if (Navigation* nav = navigationOf(_ref))
                nav->pop();
        },
        bar);
    back->setObjectName(QStringLiteral("mobileDetailBack"));
    row->addWidget(back);
    row->addStretch(1);
    const QString id = _item.id;
    // The tap changes only the stored item. The star itself changes when setItem() brings an item
    // with the other favourite value. The id is read at the tap, so it belongs to the item shown
    // then.
    _favorite = new CircleButton(
        VeltoIcons::star, l10n.pick(QStringLiteral("Favorite"), QStringLiteral("收藏")),
        [this] { _ref.notifier(vaultServiceProvider)->toggleFavorite(_item.id); }, bar);
    _favorite->setObjectName(QStringLiteral("mobileDetailFavorite"));
    row->addWidget(_favorite);
    row->addSpacing(8);
    _edit = new CircleButton(
        VeltoIcons::edit, l10n.pick(QStringLiteral("Edit"), QStringLiteral("编辑")),
        [this] { edit(); }, bar);
    _edit->setObjectName(QStringLiteral("mobileDetailEdit"));
    row->addWidget(_edit);
    // The gap is a widget because spacing in a layout cannot be hidden. refreshTopBar() finds it
    // by its object name, so the two names must stay equal.
    auto* editGap = new QWidget(bar);
    editGap->setObjectName(QStringLiteral("mobileDetailEditGap"));
    editGap->setFixedWidth(8);
    row->addWidget(editGap);
    // The returned task is dropped on purpose: a QCoro task starts at once and runs on after its
    // task object is gone.
    _more = new CircleButton(
        VeltoIcons::dots, l10n.pick(QStringLiteral("More"), QStringLiteral("更多")),
        [this] { showMoreMenu(); }, bar);
    _more->setObjectName(QStringLiteral("mobileDetailMore"));
    row->addWidget(_more);
    // Relies on the constructor having set a vertical box as the layout of the view.
    static_cast<QVBoxLayout*>(layout())->addWidget(bar);
    // Needs the star, the edit button and the gap, so it comes after all of them.
    refreshTopBar();
}

// Brings the buttons in line with _item; called once the bar is built and again for each changed
// item. The cast holds because buildTopBar() puts a CircleButton into _favorite.
void MobileItemDetailView::refreshTopBar() {
    auto* favorite = static_cast<CircleButton*>(_favorite);
    favorite->setIcon(_item.favorite ? VeltoIcons::starFill : VeltoIcons::star,
                      _item.favorite ? std::optional(&warningColor) : std::nullopt);
    // The filled star is only visible; this tells assistive technology the same on or off state.
    veltoSetAccessibleChecked(favorite, _item.favorite);
    // Nothing in the trash is edited; its gap goes with the button.
    const bool live = !_item.isInTrash();
    _edit->setVisible(live);
    if (auto* gap = findChild<QWidget*>(QStringLiteral("mobileDetailEditGap")))
        gap->setVisible(live);
}

// Equal items stop here, because a rebuild throws away nearly all section widgets and whatever
// state they hold. _item is replaced first, as both calls below read it.
void MobileItemDetailView::setItem(const VaultItem& item) {
    if (item == _item)
        return;
    _item = item;
    refreshTopBar();
    rebuildBody();
}

// Builds a complete new body from _item and swaps it in at the end, so no section has to handle a
// partial update. The project section is the exception and moves from body to body.
void MobileItemDetailView::rebuildBody() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const VaultItem& item = _item;
    // Read before the swap, which changes the range of the bar. On the first build there is no
    // body yet and the position is 0.
    const int scrolled = _scroll->widget() ? _scroll->verticalScrollBar()->value() : 0;

    // The new body is filled under the viewport while the old one is still the scrolled widget.
    auto* body = new QWidget(_scroll->viewport());
    body->setObjectName(QStringLiteral("mobileDetailBody"));
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(20, 20, 20, 40);
    col->setSpacing(0);

    // The header: the icon, the title, then the site and the vault with the badges.
    auto* header = new QWidget(body);
    header->setObjectName(QStringLiteral("mobileDetailHeader"));
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(14);
    headerRow->addWidget(itemHeaderIcon(_ref, item, 48, 12, header), 0, Qt::AlignTop);
    auto* titleCol = new QVBoxLayout;
    titleCol->setSpacing(6);
    auto* title = textLabel(item.title, &VeltoFieldMetrics::titleStyle, header);
    title->setObjectName(QStringLiteral("mobileDetailTitle"));
    title->setAccessibleName(item.title);
    titleCol->addWidget(title);
    auto* badges = new QWidget(header);
    badges->setObjectName(QStringLiteral("mobileDetailBadges"));
    auto* wrap = new WrapLayout(badges, 8, 6);
    wrap->setContentsMargins(0, 0, 0, 0);
    // Until the vault info is loaded there is no value, and a general name stands in. The listener
    // in the constructor rebuilds the body when the info arrives.
    const auto info = _ref.read(vaultInfoProvider).valueIfData();
    const QString vaultLabel =
        info ? vaultDisplayLabel(l10n, *info)
             : l10n.pick(QStringLiteral("Personal Vault"), QStringLiteral("个人保险库"));
    QStringList subtitle;
    // Empty parts are left out before joining, so no stray dot appears: a site and a vault give
    // "site · vault", an item without a site just the vault name.
    if (!item.primaryUrl.value_or(QString()).isEmpty())
        subtitle << *item.primaryUrl;
    if (!vaultLabel.isEmpty())
        subtitle << vaultLabel;
    if (!subtitle.isEmpty()) {
        auto* sub = textLabel(
            subtitle.join(QStringLiteral(" · ")),
            [](const VeltoColorScheme& c) {
                return VeltoTextStyle{.size = 12, .color = c.textSecondary};
            },
            badges);
        sub->setObjectName(QStringLiteral("mobileDetailSubtitle"));
        sub->setMaxLines(1);
        wrap->addWidget(sub);
    }
    if (item.aiReadable)
        wrap->addWidget(new VeltoBadge(QStringLiteral("AI"), VeltoBadgeTone::primary,
                                       VeltoIcons::eye, false, {}, badges));
    const QList<TagBadge> tags = detailTagBadges(item);
    // Two tags at most, to keep the header low; an item with five shows its first two.
    for (int i = 0; i < std::min<int>(2, int(tags.size())); ++i) {
        auto* tag = new ItemTagPill(tags[i].text, tags[i].icon, badges);
        tag->setObjectName(QStringLiteral("mobileDetailTag"));
        wrap->addWidget(tag);
    }
    // Looks at the secret the item itself carries; one made of blanks counts as none.
    if (!item.totp.value_or(QString()).trimmed().isEmpty())
        wrap->addWidget(
            new VeltoBadge(l10n.pick(QStringLiteral("2FA enabled"), QStringLiteral("2FA 已启用")),
                           VeltoBadgeTone::success, VeltoIcons::shield, false, {}, badges));
    titleCol->addWidget(badges);
    headerRow->addLayout(titleCol, 1);
    col->addWidget(header);
    col->addSpacing(20);

    // Something to act on first; a healthy verdict is one quiet line under the fields.
    const auto verdict = assessItemSecurity(l10n, item);
    // There are three outcomes: a danger or warning verdict becomes the card here, another verdict
    // the quiet line further down, and no verdict shows neither.
    const bool alarming =
        verdict && (verdict->tone == HintTone::danger || verdict->tone == HintTone::warning);
    if (alarming) {
        auto* card =
            new HintCard(verdict->icon, verdict->tone, verdict->title, verdict->body, true, body);
        card->setObjectName(QStringLiteral("mobileDetailHint"));
        col->addWidget(card);
        // Lies inside the alarm branch, so a healthy item gets no such button even where the check
        // would allow it.
        if (shouldOfferChangePassword(item)) {
            col->addSpacing(8);
            col->addWidget(new ChangePasswordButton(item, {}, body), 0, Qt::AlignLeft);
        }
        col->addSpacing(16);
    }
    if (item.kind == ItemKind::project) {
        // The project section survives rebuilds and keeps its state. It is given the new item and
        // moved into the new body; left where it was, it would be deleted together with the old
        // one.
        if (_project) {
            _project->setItem(item);
            _project->setParent(body);
        } else {
            _project = new ProjectDetailSection(_ref, item, body);
        }
        col->addWidget(_project);
        col->addSpacing(24);
    }
    const QString notes = item.notes.value_or(QString());
    // Blank notes are treated as missing, but the untrimmed text is what gets shown.
    const bool hasNotes = !notes.trimmed().isEmpty();
    // In a secure note the notes are the content and come before the fields. The matching test
    // below puts them after the fields for the other kinds, so they cannot appear twice.
    if (item.kind == ItemKind::secureNote && hasNotes) {
        col->addWidget(new ItemNotesView(_ref, notes, body));
        col->addSpacing(24);
    }
    // Made anew each time; the pointer then names the view in the new body, and the earlier one
    // goes with the old body.
    _fields = new ItemFieldsView(_ref, item, body);
    col->addWidget(_fields);
    if (verdict && !alarming) {
        col->addSpacing(10);
        auto* quiet = new QWidget(body);
        quiet->setObjectName(QStringLiteral("mobileDetailQuiet"));
        auto* line = new QHBoxLayout(quiet);
        line->setContentsMargins(16, 0, 0, 0);
        line->setSpacing(6);
        auto* icon = new VeltoIcon(verdict->icon, 14, {}, quiet);
        icon->setColorFn([](const VeltoColorScheme& c) { return c.textTertiary; });
        line->addWidget(icon, 0, Qt::AlignVCenter);
        auto* text = textLabel(
            verdict->title,
            [](const VeltoColorScheme& c) {
                return VeltoTextStyle{
                    .size = 12, .weight = 400, .height = 1.45, .color = c.textTertiary};
            },
            quiet);
        text->setObjectName(QStringLiteral("mobileDetailQuietText"));
        line->addWidget(text, 1, Qt::AlignVCenter);
        col->addWidget(quiet);
    }
    if (item.kind != ItemKind::secureNote && hasNotes) {
        col->addSpacing(24);
        col->addWidget(new ItemNotesView(_ref, notes, body));
    }
    // Either value is enough: a due time without a reminder rule still gets the row.
    if (item.reminder || item.reminderDueAt) {
        col->addSpacing(24);
        col->addWidget(new ItemReminderRow(_ref, item, body));
    }
    col->addSpacing(24);
    col->addWidget(new AttachmentsSection(_ref, item, body));
    col->addSpacing(24);
    col->addWidget(metaFooter(item, body));
    // The scroll area stretches a short body to the height of the viewport; this takes up the
    // spare room, so the sections keep their own heights.
    col->addStretch(1);

    // setWidget() alone would delete the old body on the spot. Taking it out first allows a
    // delayed deletion, which matters when the rebuild was set off by a widget inside that body
    // and its handler is still running.
    QWidget* old = _scroll->takeWidget();
    _scroll->setWidget(body);
    if (old)
        old->deleteLater();
    // A new state of the same item (a favourite, a reload) keeps the place the user read at.
    _scroll->verticalScrollBar()->setValue(scrolled);
}

void MobileItemDetailView::edit() {
    if (Navigation* nav = navigationOf(_ref))
        nav->push(AppRoutes::editItemPath(_item.id));
}

// Leaves the page after an action that has taken the item away; does nothing without a router.
void MobileItemDetailView::close() {
    if (Navigation* nav = navigationOf(_ref))
        nav->pop();
}

// While the vault list has no value yet the count stays 0. The entries are worked out anew at each
// opening, from the item as it is then.
QList<AdaptiveMenuItem<QString>> MobileItemDetailView::moreItems() const {
    int vaultCount = 0;
    const auto vaults = _ref.read(vaultListProvider);
    if (vaults.value())
        vaultCount = int(vaults.value()->size());
    return mobileItemMoreItems(AppLocalizations::of(this), _item, vaultCount,
                               hasWatchtowerAlert(_ref, _item));
}

QCoro::Task<void> MobileItemDetailView::showMoreMenu() {
    QPointer<MobileItemDetailView> self(this);
    auto menu = showAdaptiveMenu<QString>(this, moreItems(), nullptr);
    const std::optional<QString> chosen = co_await menu;
    // A menu closed without a choice gives no key, and the view may have been deleted while the
    // menu was open.
    if (!chosen || !self)
        co_return;
    // Named: g++ 12 can destroy a temporary of an awaiting expression twice.
    auto action = onMoreAction(chosen);
    co_await action;
}

// Runs one chosen action. Those that open a dialog or sheet suspend here, and the view can change
// or disappear before they return.
QCoro::Task<void> MobileItemDetailView::onMoreAction(std::optional<QString> key) {
    if (!key)
        co_return;
    QPointer<MobileItemDetailView> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // A copy, because setItem() may replace _item while a dialog is open; the action then still
    // applies to the item it was chosen for.
    const VaultItem item = _item;
    auto service = _ref.notifier(vaultServiceProvider);
    // Lets the helper below capture the container itself, which it can use without going through
    // the view.
    state::ProviderContainer& ref = _ref;
    // Toasts of the actions that leave the view are shown on the window, under the page.
    QPointer<QWidget> root(window());
    // Used by the actions that move the item to another list, so that no selection stays on an
    // item that has left.
    const auto clearSelection = [&ref] {
        ref.set(selectedItemIdProvider, std::optional<QString>());
    };
    const QString& value = *key;
    if (value == QLatin1String("history")) {
        auto history = showItemHistory(this, ref, item);
        co_await history;
    } else if (value == QLatin1String("duplicate")) {
        auto duplicate = duplicateItem(this, ref, item);
        co_await duplicate;
    } else if (value == QLatin1String("share")) {
        auto share = ShareItemDialog::show(this, ref, item.id, item.title);
        co_await share;
    } else if (value == QLatin1String("watchtower_ignore")) {
        toggleWatchtowerIgnored(this, ref, item);
    } else if (value == QLatin1String("ai_toggle")) {
        auto pick = pickAiAccess(this, ref, item);
        co_await pick;
    } else if (value == QLatin1String("move")) {
        auto move = moveItemToVault(this, ref, item);
        co_await move;
        if (!self)
            co_return;
        // The move may have been cancelled, so the current list decides: if the id is still there
        // the page stays open, otherwise it closes.
        const ItemRows list = ref.read(vaultServiceProvider);
        const bool stays = std::any_of(list.begin(), list.end(),
                                       [&](const VaultItem& i) { return i.id == item.id; });
        if (!stays)
            close();
    } else if (value == QLatin1String("restore")) {
        service->restore(item.id);
        clearSelection();
        close();
        if (root)
            ToastManager::show(root, l10n.pick(QStringLiteral("Restored from Trash"),
                                               QStringLiteral("已从回收站还原")));
    } else if (value == QLatin1String("permanent_delete")) {
        auto confirm = confirmPermanentDelete(this, ref, item, {});
        const bool allowed = co_await confirm;
        // Deletion cannot be undone, so both a refusal and a vanished view end here, before the
        // service is called.
        if (!allowed || !self)
            co_return;
        service->permanentlyDelete(item.id);
        clearSelection();
        close();
        if (root)
            ToastManager::show(root, l10n.pick(QStringLiteral("Permanently deleted"),
                                               QStringLiteral("已永久删除")));
    } else if (value == QLatin1String("archive")) {
        // One key serves both directions. The wish is fixed before the service is called, and the
        // same value then picks the matching message.
        const bool archive = !item.isArchived();
        service->setArchived(item.id, archive);
        clearSelection();
        if (root)
            ToastManager::show(
                root, archive
                          ? l10n.pick(QStringLiteral("Archived"), QStringLiteral("已归档"))
                          : l10n.pick(QStringLiteral("Unarchived"), QStringLiteral("已取消归档")));
        close();
    } else if (value == QLatin1String("trash")) {
        auto confirm = confirmMoveToTrash(this, item);
        const bool yes = co_await confirm;
        // A refusal leaves the item, the selection and the page as they were.
        if (!yes)
            co_return;
        service->deleteItem(item.id);
        clearSelection();
        close();
        // Undo can be tapped up to five seconds later, when this coroutine has ended and the page
        // is closed. Its handler therefore holds its own copies of the service handle and the id,
        // and nothing of the view.
        const QString id = item.id;
        if (root)
            ToastManager::show(
                root, l10n.pick(QStringLiteral("Moved to Trash"), QStringLiteral("已移到回收站")),
                {.actionLabel = l10n.pick(QStringLiteral("Undo"), QStringLiteral("撤销")),
                 .durationMs = 5000,
                 .icon = VeltoIcons::trash,
                 .onAction = [service, id] { service->restore(id); }});
    }
}

}  // namespace tessaro::ui
