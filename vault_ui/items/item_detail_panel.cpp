/*
 * Shows one vault item and carries out what its More menu offers. The constructor builds the top
 * bar once, then rebuildBody fills in everything that depends on the item, and setItem runs
 * rebuildBody again when the item changes. _item is the shared state: the button handlers and menu
 * coroutines read it when they run, and rebuildBody lays out from it. A menu choice travels as a
 * string from itemMoreMenuValues through showMoreMenu to runMoreAction, so the three must agree on
 * the spelling. Changes go to the vault service or the selection provider rather than into _item.
 */
#include "vault_ui/items/item_detail_panel.h"

#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "design_system/controls/field_cells.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_menu.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/editor/attachments_section.h"
#include "vault_ui/editor/item_history_section.h"
#include "vault_ui/editor/reminder_actions.h"
#include "vault_ui/items/item_actions.h"
#include "vault_ui/items/item_detail_pieces.h"
#include "vault_ui/items/item_detail_views.h"
#include "vault_ui/items/item_favicons.h"
#include "vault_ui/items/item_fields_view.h"
#include "vault_ui/items/item_security.h"
#include "vault_ui/items/item_tile_text.h"
#include "vault_ui/items/share_item_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/projects/project_detail_section.h"
#include "vault_ui/utils/change_password.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

namespace {

// A row of widgets that wraps onto further lines when narrow.
class WrapRow final : public QWidget {
public:
    explicit WrapRow(QWidget* parent = nullptr) : QWidget(parent) {}
    // Takes over the widget as a child, so callers may create it without a parent. updateGeometry
    // makes the parent layout ask for the height again, since one more widget can start a new
    // line.
    void add(QWidget* w) {
        w->setParent(this);
        _items.append(w);
        updateGeometry();
        // A badge added once the row is on screen (after an asynchronous check) is shown and
        // placed at once; a new child of a visible widget stays hidden otherwise.
        if (isVisible()) {
            place(width(), true);
            w->show();
        }
    }
    // Tells the parent layout that the height depends on the width; without it the layout would
    // use sizeHint's height, which is worked out for a width of 300.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }
    QSize sizeHint() const override { return {300, place(300, false)}; }

protected:
    void resizeEvent(QResizeEvent*) override { place(width(), true); }

private:
    // One routine both measures and places, so the reported height matches the real layout; only
    // apply moves widgets. With width 100 and two widgets of 60x20 and 50x20, the first leaves x
    // at 68, 68 + 50 exceeds 100, so the second goes to y = 26 and the result is 46. An empty row
    // gives 0.
    int place(int width, bool apply) const {
        int x = 0, y = 0, line = 0;
        for (QWidget* w : _items) {
            const QSize s = w->sizeHint();
            // The x > 0 test keeps a widget wider than the whole row on its current line instead
            // of leaving an empty line above it.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + 6;
                line = 0;
            }
            // A widget wider than the row is cut to the row's width.
            if (apply)
                w->setGeometry(x, y, std::min(s.width(), width), s.height());
            x += s.width() + 8;
            line = std::max(line, s.height());
        }
        return y + line;
    }
    QList<QWidget*> _items;
};

// A page band with a hairline under it.
class TopBar final : public QWidget {
public:
    explicit TopBar(QWidget* parent) : QWidget(parent) { setFixedHeight(50); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const auto& c = velto(this);
        p.fillRect(rect(), c.background);
        // The hairline takes the lowest half unit of the bar, from 49.5 to 50 at the fixed height,
        // and is painted after the background so that it stays visible.
        p.fillRect(QRectF(0, height() - 0.5, width(), 0.5), c.hairline);
    }
};

VeltoLabel* label(const QString& text, VeltoLabel::StyleFn style, QWidget* parent = nullptr) {
    return new VeltoLabel(text, std::move(style), parent);
}

}  // namespace

// A value missing from the table gets the dots icon, so a new menu entry still shows one until it
// is added here.
VeltoIcons itemMoreMenuIcon(const QString& value) {
    static const QHash<QString, VeltoIcons> icons = {
        {"history", VeltoIcons::history},
        {"duplicate", VeltoIcons::copy},
        {"share", VeltoIcons::external},
        {"ai_toggle", VeltoIcons::ai},
        {"move", VeltoIcons::folder},
        {"watchtower_ignore", VeltoIcons::shield},
        {"archive", VeltoIcons::importIcon},
        {"restore", VeltoIcons::refresh},
        {"permanent_delete", VeltoIcons::trash},
        {"trash", VeltoIcons::trash},
    };
    return icons.value(value, VeltoIcons::dots);
}

// Order here is the order on screen. An item at version 3, not in the trash, with two vaults and
// no alert gives history, duplicate, share, ai_toggle, move, archive, trash. A trashed item at
// version 1 gives duplicate, restore, permanent_delete.
QStringList itemMoreMenuValues(const VaultItem& item, int vaultCount, bool hasAlert) {
    QStringList values;
    const bool trashed = item.isInTrash();
    if (item.version > 1)
        values << QStringLiteral("history");
    values << QStringLiteral("duplicate");
    if (!trashed) {
        values << QStringLiteral("share") << QStringLiteral("ai_toggle");
        // Moving needs a second vault to move to.
        if (vaultCount > 1)
            values << QStringLiteral("move");
        // An item already ignored keeps the entry even without an alert, otherwise the choice
        // could not be undone from this menu.
        if (item.watchtowerIgnored || hasAlert)
            values << QStringLiteral("watchtower_ignore");
        values << QStringLiteral("archive") << QStringLiteral("trash");
    } else {
        values << QStringLiteral("restore") << QStringLiteral("permanent_delete");
    }
    return values;
}

// Keeps a reference to the container, which must outlive the panel. The top bar and the scroll
// area have to exist before rebuildBody, which uses both without a null check.
ItemDetailPanel::ItemDetailPanel(state::ProviderContainer& ref, VaultItem item, bool showBack,
                                 std::function<void()> onEdit, std::function<void()> onBack,
                                 QWidget* parent)
    : QWidget(parent),
      _ref(ref),
      _item(std::move(item)),
      _showBack(showBack),
      _onEdit(std::move(onEdit)),
      _onBack(std::move(onBack)) {
    setObjectName(QStringLiteral("itemDetailPanel"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    buildTopBar(outer);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The body follows the viewport's width, so text wraps to the panel; this goes with the
    // horizontal bar being switched off below.
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(_scroll);
    _scroll->viewport()->setAutoFillBackground(false);
    outer->addWidget(_scroll, 1);
    rebuildBody();
}

void ItemDetailPanel::buildTopBar(QVBoxLayout* outer) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _topBar = new TopBar(this);
    auto* row = new QHBoxLayout(_topBar);
    row->setContentsMargins(_showBack ? 0 : 16, 0, 0, 0);
    row->setSpacing(4);
    // With a back button there is no kind label: _kindBox stays null, and rebuildBody tests for
    // that.
    if (_showBack) {
        auto* back = new VeltoIconButton(
            VeltoIcons::chevronLeft,
            [this] {
                // Calling an empty std::function throws, and onBack is empty by default.
                if (_onBack)
                    _onBack();
            },
            l10n.pick(QStringLiteral("Back"), QStringLiteral("返回")), 28, _topBar);
        back->setObjectName(QStringLiteral("detailBack"));
        row->addWidget(back);
        row->addStretch(1);
    } else {
        _kindBox = new QWidget(_topBar);
        row->addWidget(_kindBox, 1);
    }
    // Made without a handler or tooltip; rebuildBody sets both, along with the icon, for the
    // current item.
    _favorite = new VeltoIconButton(VeltoIcons::star, {}, {}, 28, _topBar);
    _favorite->setObjectName(QStringLiteral("detailFavorite"));
    _website = new VeltoIconButton(
        VeltoIcons::external,
        [this] {
            // Reads _item at the click, so the handler needs no renewal when the item changes. The
            // check matters because first() must not be called on an empty list.
            if (!_item.urls.isEmpty())
                openItemUrl(this, _ref, _item.urls.first());
        },
        l10n.pick(QStringLiteral("Open website"), QStringLiteral("打开网站")), 28, _topBar);
    _website->setObjectName(QStringLiteral("detailOpenWebsite"));
    _more = new VeltoIconButton(
        VeltoIcons::dots, [this] { showMoreMenu(); },
        l10n.pick(QStringLiteral("More"), QStringLiteral("更多")), 28, _topBar);
    _more->setObjectName(QStringLiteral("detailMore"));
    auto* divider = new QWidget(_topBar);
    divider->setFixedSize(13, 16);
    auto* edit = new VeltoButton(
        l10n.pick(QStringLiteral("Edit"), QStringLiteral("编辑")),
        [this] {
            // Looks up _onEdit at the click, so a callback given later through setOnEdit takes
            // effect without touching the button.
            if (_onEdit)
                _onEdit();
        },
        {.variant = VeltoButtonVariant::secondary,
         .size = VeltoButtonSize::sm,
         .leadingIcon = VeltoIcons::edit},
        _topBar);
    edit->setObjectName(QStringLiteral("detailEdit"));
    edit->setAccessibleName(l10n.pick(QStringLiteral("Edit"), QStringLiteral("编辑")));
    row->addWidget(_favorite);
    row->addWidget(_website);
    row->addWidget(_more);
    row->addWidget(divider);
    row->addWidget(edit);
    row->addSpacing(10);
    outer->addWidget(_topBar);
}

// An equal item returns early, which spares the rebuild and leaves the widgets in the body as they
// are. _item is replaced first because rebuildBody reads from it.
void ItemDetailPanel::setItem(const VaultItem& item) {
    if (item == _item)
        return;
    _item = item;
    rebuildBody();
}

void ItemDetailPanel::rebuildBody() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const VaultItem& item = _item;

    // Top bar state.
    if (_kindBox) {
        // A widget holds one layout, so the old one must go before the new one is created.
        // Deleting a layout leaves its widgets alive, hence the next line. On the first run there
        // is no layout and deleting null does nothing.
        delete _kindBox->layout();
        // Direct children only: a recursive search would also list grandchildren, which die with
        // their parents and would then be deleted twice.
        qDeleteAll(_kindBox->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
        auto* kind = new QHBoxLayout(_kindBox);
        kind->setContentsMargins(0, 0, 0, 0);
        kind->setSpacing(8);
        auto* icon = new VeltoIcon(itemKindIcon(item.kind), 14, {}, _kindBox);
        icon->setColorFn([](const VeltoColorScheme& c) { return c.textSecondary; });
        kind->addWidget(icon, 0, Qt::AlignVCenter);
        auto* name = label(
            itemKindLabel(l10n, item.kind),
            [](const VeltoColorScheme& c) {
                return VeltoTextStyle{.size = 12, .color = c.textSecondary};
            },
            _kindBox);
        name->setMaxLines(1);
        kind->addWidget(name, 1, Qt::AlignVCenter);
    }
    _favorite->setIcon(item.favorite ? VeltoIcons::starFill : VeltoIcons::star);
    _favorite->setActive(item.favorite);
    _favorite->setTooltip(item.favorite
                              ? l10n.pick(QStringLiteral("Favorited"), QStringLiteral("已收藏"))
                              : l10n.pick(QStringLiteral("Favorite"), QStringLiteral("收藏")));
    // The id is copied into the handler, which is replaced on each rebuild; a handler left from an
    // earlier item would toggle that item instead.
    const QString id = item.id;
    _favorite->setOnPressed(
        [this, id] { _ref.notifier(vaultServiceProvider)->toggleFavorite(id); });
    _website->setVisible(!item.urls.isEmpty());

    // The body, rebuilt whole: an item's rows depend on its kind and values.
    auto* body = new QWidget(_scroll->viewport());
    body->setObjectName(QStringLiteral("itemDetailBody"));
    auto* centre = new QHBoxLayout(body);
    centre->setContentsMargins(20, 20, 20, 40);
    auto* column = new QWidget(body);
    column->setMaximumWidth(720);
    centre->addStretch(0);
    centre->addWidget(column, 1);
    centre->addStretch(0);
    auto* col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // Header: icon, title, badges.
    auto* header = new QWidget(column);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(14);
    headerRow->addWidget(itemHeaderIcon(_ref, item, 48, 12, header), 0, Qt::AlignTop);
    auto* titleCol = new QVBoxLayout;
    titleCol->setSpacing(4);
    auto* title = label(item.title, &VeltoFieldMetrics::titleStyle, header);
    title->setObjectName(QStringLiteral("detailTitle"));
    title->setAccessibleName(item.title);
    titleCol->addWidget(title);
    auto* badges = new WrapRow(header);
    if (const QString sub = item.subtitle.value_or(QString()); !sub.isEmpty()) {
        auto* s = label(sub, [](const VeltoColorScheme& c) {
            return VeltoTextStyle{.size = 12, .color = c.textSecondary};
        });
        s->setMaxLines(1);
        badges->add(s);
    }
    if (item.aiReadable)
        badges->add(new VeltoBadge(QStringLiteral("AI"), VeltoBadgeTone::primary, VeltoIcons::eye));
    const auto tags = detailTagBadges(item);
    // At most three tags get a badge, in tag order; of five tags the last two are left out. The
    // explicit int is needed because size() returns a wider type than the literal 3.
    for (int i = 0; i < std::min<int>(3, tags.size()); ++i)
        badges->add(new ItemTagPill(tags[i].text, tags[i].icon));
    if (!item.totp.value_or(QString()).trimmed().isEmpty()) {
        // The badge only when the one-time-password service can use the secret.
        QPointer<WrapRow> row(badges);
        // The lambda captures nothing and takes all it needs as parameters. Parameters live in the
        // coroutine's frame, whereas captures would live in this local closure, which is gone when
        // rebuildBody returns, possibly before generate finishes.
        auto check = [](state::ProviderContainer& ref, QString secret, QPointer<WrapRow> row,
                        QString text) -> QCoro::Task<void> {
            bool ok = false;
            try {
                // Named: a temporary in a co_await g++ 12 can destroy twice.
                auto totp = ref.read(totpServiceProvider);
                co_await totp->generate(secret);
                ok = true;
            } catch (...) {
            }
            // The row may have been destroyed by a rebuild in the meantime; the QPointer is then
            // null and the result is dropped.
            if (ok && row)
                row->add(new VeltoBadge(text, VeltoBadgeTone::success));
        };
        check(_ref, *item.totp, row,
              l10n.pick(QStringLiteral("2FA enabled"), QStringLiteral("2FA 已启用")));
    }
    titleCol->addWidget(badges);
    headerRow->addLayout(titleCol, 1);
    col->addWidget(header);
    col->addSpacing(20);

    const auto verdict = assessItemSecurity(l10n, item);
    // Danger and warning verdicts go above the fields, other tones go below them under a heading
    // of their own, and no verdict shows neither. The two conditions exclude each other, so a card
    // appears once at most.
    if (verdict && (verdict->tone == HintTone::danger || verdict->tone == HintTone::warning)) {
        auto* card =
            new HintCard(verdict->icon, verdict->tone, verdict->title, verdict->body, true, column);
        card->setObjectName(QStringLiteral("detailSecurityAlert"));
        col->addWidget(card);
        if (shouldOfferChangePassword(item)) {
            col->addSpacing(8);
            col->addWidget(new ChangePasswordButton(item, {}, column), 0, Qt::AlignLeft);
        }
        col->addSpacing(16);
    }

    const QString notes = item.notes.value_or(QString());
    const auto addNotes = [&] { col->addWidget(new ItemNotesView(_ref, notes, column)); };
    // Notes made of blanks count as none, but the untrimmed text is what gets shown. For a secure
    // note they come before the fields, for other kinds after them.
    const bool hasNotes = !notes.trimmed().isEmpty();
    if (item.kind == ItemKind::secureNote && hasNotes) {
        addNotes();
        col->addSpacing(24);
    }
    if (item.kind == ItemKind::project) {
        // The existing section is reused: adding it to the new column's layout moves it out of the
        // old body, so it survives when that body is deleted below. If the item is no longer a
        // project, the section stays behind, dies with the old body, and the QPointer becomes
        // null.
        if (_project)
            _project->setItem(item);
        else
            _project = new ProjectDetailSection(_ref, item, column);
        col->addWidget(_project);
        col->addSpacing(24);
    }
    // Made anew on each rebuild, so a pointer taken from fieldsView() must not be kept across
    // setItem.
    _fields = new ItemFieldsView(_ref, item, column);
    col->addWidget(_fields);
    if (item.kind != ItemKind::secureNote && hasNotes) {
        col->addSpacing(24);
        addNotes();
    }
    if (verdict && verdict->tone != HintTone::danger && verdict->tone != HintTone::warning) {
        col->addSpacing(24);
        col->addWidget(new VeltoFieldSectionHeader(
            l10n.pick(QStringLiteral("Security status"), QStringLiteral("安全状态")), nullptr,
            column));
        auto* card = new HintCard(verdict->icon, verdict->tone, verdict->title, verdict->body,
                                  false, column);
        card->setObjectName(QStringLiteral("detailSecurityStatus"));
        col->addWidget(card);
    }
    if (item.reminder || item.reminderDueAt) {
        col->addSpacing(12);
        col->addWidget(new ItemReminderRow(_ref, item, column));
    }
    // The item's files: listed, previewed, saved and added right here.
    col->addSpacing(24);
    col->addWidget(new AttachmentsSection(_ref, item, column));
    col->addSpacing(24);
    for (const QString& text : detailMetaLines(this, item)) {
        auto* l = label(text, &VeltoText::caption, column);
        l->setAlignment(Qt::AlignHCenter);
        col->addWidget(l);
    }
    // Takes up spare height, so a short item stays at the top instead of spreading out.
    col->addStretch(1);

    // setWidget would delete the previous body at once. Taking it out first and using deleteLater
    // keeps it alive until control returns to the event loop, which matters when a rebuild is set
    // off by a handler of a widget inside that body.
    QWidget* old = _scroll->takeWidget();
    _scroll->setWidget(body);
    if (old)
        old->deleteLater();
    _body = body;
}

// Builds the entries from a copy of the item, waits for a choice and hands the chosen value to
// runMoreAction.
QCoro::Task<void> ItemDetailPanel::showMoreMenu() {
    QPointer<ItemDetailPanel> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const VaultItem item = _item;
    int vaultCount = 0;
    // While the vault list has no value the count stays 0, and the move entry is left out.
    const auto vaults = _ref.read(vaultListProvider);
    if (vaults.value())
        vaultCount = int(vaults.value()->size());
    const QStringList values = itemMoreMenuValues(item, vaultCount, hasWatchtowerAlert(_ref, item));
    QList<VeltoMenuItem<QString>> entries;
    for (const QString& v : values) {
        QString text;
        bool divider = false;
        if (v == "history")
            text = l10n.pick(QStringLiteral("View history"), QStringLiteral("查看历史版本"));
        else if (v == "duplicate")
            text = l10n.pick(QStringLiteral("Duplicate item"), QStringLiteral("复制条目"));
        else if (v == "share")
            text = l10n.pick(QStringLiteral("Share with someone"), QStringLiteral("分享给他人"));
        else if (v == "ai_toggle") {
            text = l10n.pick(QStringLiteral("AI access"), QStringLiteral("AI 权限")) +
                   QStringLiteral(" · ") + aiAccessLabel(l10n, item.aiAccess());
            divider = true;
        } else if (v == "move")
            text = l10n.pick(QStringLiteral("Move to vault…"), QStringLiteral("移动到保险库…"));
        else if (v == "watchtower_ignore")
            text = item.watchtowerIgnored ? l10n.pick(QStringLiteral("Include in Security Check"),
                                                      QStringLiteral("纳入安全监测"))
                                          : l10n.pick(QStringLiteral("Ignore in Security Check"),
                                                      QStringLiteral("从安全监测忽略"));
        else if (v == "archive") {
            text = item.isArchived()
                       ? l10n.pick(QStringLiteral("Unarchive"), QStringLiteral("取消归档"))
                       : l10n.pick(QStringLiteral("Archive"), QStringLiteral("归档"));
            divider = true;
        } else if (v == "restore") {
            text = l10n.pick(QStringLiteral("Restore from Trash"), QStringLiteral("从回收站还原"));
            divider = true;
        } else if (v == "permanent_delete")
            text = l10n.pick(QStringLiteral("Delete permanently"), QStringLiteral("永久删除"));
        else if (v == "trash")
            text = l10n.pick(QStringLiteral("Move to Trash"), QStringLiteral("移到回收站"));
        // The raw value travels with the label, so the choice comes back independent of the
        // display language.
        entries.append({v, text, itemMoreMenuIcon(v), divider});
    }
    // The task is held in a named variable for the same g++ 12 reason as in the one-time-password
    // check; so are the tasks awaited in runMoreAction.
    auto pending = showVeltoMenu<QString>(_more, nullptr, entries, {.minWidth = 200});
    const std::optional<QString> chosen = co_await pending;
    // No choice means the menu was closed without one. The panel may also have been destroyed
    // while the menu was open, so self is tested before any member is used.
    if (!chosen || !self)
        co_return;
    auto action = runMoreAction(*chosen);
    co_await action;
}

// Takes the value by copy, because a reference parameter could dangle once the coroutine suspends.
// A value that matches no branch does nothing.
QCoro::Task<void> ItemDetailPanel::runMoreAction(QString value) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // A copy, so that after a wait the action still applies to the item it began with, even if
    // setItem has shown another one since.
    const VaultItem item = _item;
    auto service = _ref.notifier(vaultServiceProvider);
    state::ProviderContainer& ref = _ref;
    // Toasts are given the window rather than the panel, since clearing the selection can take the
    // panel off the screen.
    QWidget* context = window();
    if (value == QLatin1String("history")) {
        auto history = showItemHistory(context, ref, item);
        co_await history;
    } else if (value == QLatin1String("duplicate")) {
        auto duplicate = duplicateItem(this, ref, item);
        co_await duplicate;
    } else if (value == QLatin1String("share")) {
        auto share = ShareItemDialog::show(context, ref, item.id, item.title);
        co_await share;
    } else if (value == QLatin1String("ai_toggle")) {
        auto pick = pickAiAccess(_more, ref, item);
        co_await pick;
    } else if (value == QLatin1String("move")) {
        auto move = moveItemToVault(_more, ref, item);
        co_await move;
    } else if (value == QLatin1String("watchtower_ignore")) {
        toggleWatchtowerIgnored(context, ref, item);
    } else if (value == QLatin1String("restore")) {
        service->restore(item.id);
        ref.set(selectedItemIdProvider, std::optional<QString>());
        ToastManager::show(context, l10n.pick(QStringLiteral("Restored from Trash"),
                                              QStringLiteral("已从回收站还原")));
    } else if (value == QLatin1String("permanent_delete")) {
        auto confirm = confirmPermanentDelete(
            this, ref, item, {.icon = VeltoIcons::alert, .tone = ToastTone::warning});
        // Suspends until the user answers; a refusal leaves both the item and the selection
        // untouched.
        const bool allowed = co_await confirm;
        if (!allowed)
            co_return;
        service->permanentlyDelete(item.id);
        ref.set(selectedItemIdProvider, std::optional<QString>());
        ToastManager::show(
            context, l10n.pick(QStringLiteral("Permanently deleted"), QStringLiteral("已永久删除")),
            {.icon = VeltoIcons::trash, .tone = ToastTone::danger});
    } else if (value == QLatin1String("trash")) {
        service->deleteItem(item.id);
        ref.set(selectedItemIdProvider, std::optional<QString>());
        // The undo handler can run after this coroutine has ended, so it owns a copy of the id.
        // Capturing ref by reference refers to the container itself, not to the local name.
        const QString id = item.id;
        ToastManager::show(
            context, l10n.pick(QStringLiteral("Moved to Trash"), QStringLiteral("已移到回收站")),
            {.actionLabel = l10n.pick(QStringLiteral("Undo"), QStringLiteral("撤销")),
             .durationMs = 5000,
             .icon = VeltoIcons::trash,
             .onAction = [service, &ref, id] {
                 // Undo restores the item and selects it again, reversing both steps above.
                 service->restore(id);
                 ref.set(selectedItemIdProvider, std::optional<QString>(id));
             }});
    } else if (value == QLatin1String("archive")) {
        // One entry serves both directions. The flag is worked out once, so the call and the toast
        // text agree.
        const bool archive = !item.isArchived();
        service->setArchived(item.id, archive);
        ref.set(selectedItemIdProvider, std::optional<QString>());
        ToastManager::show(
            context, archive
                         ? l10n.pick(QStringLiteral("Archived"), QStringLiteral("已归档"))
                         : l10n.pick(QStringLiteral("Unarchived"), QStringLiteral("已取消归档")));
    }
}

}  // namespace tessaro::ui
