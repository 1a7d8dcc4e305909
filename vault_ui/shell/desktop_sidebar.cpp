/*
 * Builds the desktop navigation column: the vault switcher on top, a scrolling list of entries,
 * and a footer with settings and lock. Provider state is gathered into SidebarFacts,
 * sidebarEntries() turns that into an ordered list of models, and refresh() matches the models by
 * key to the row widgets already there. Provider changes reach refresh() through
 * scheduleRefresh(), which merges a burst into one pass. A tap on an entry runs activate(), which
 * only changes providers; the highlight follows with the next refresh. Listening and the first
 * fill wait for the first show event.
 */
#include "vault_ui/shell/desktop_sidebar.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/utils/velto_text_block.h"
#include "vault_ui/app/main_window_platform.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/provider_scope.h"
#include "vault_ui/shell/vault_providers.h"
#include "vault_ui/shell/vault_switcher.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/item_kinds.h"
#include "vault_ui/utils/labels.h"

namespace tessaro {

// ---- the entries

SidebarFacts SidebarFacts::countsOf(const VaultService& s) {
    // Only the numbers held by the vault service are filled in here. Location, selection, deleted
    // vaults, due reminders and the AI flag come from other providers, and refresh() adds them
    // before the facts are used.
    SidebarFacts f;
    f.total = s.total();
    f.favoriteCount = s.favoriteCount();
    f.pwnedCount = s.pwnedCount();
    f.weakCount = s.weakCount();
    f.reusedCount = s.reusedCount();
    f.noTwoFactorCount = s.noTwoFactorCount();
    f.expiringCount = s.expiringCount();
    f.expiredCount = s.expiredCount();
    f.passkeyCount = s.passkeyCount();
    f.aiReadableCount = s.aiReadableCount();
    f.archivedCount = s.archivedCount();
    f.trashCount = s.trashCount();
    f.kindCounts = s.kindCounts();
    return f;
}

namespace {

// The sidebar's own order of kinds, not the enum's; each kind's icon is the kind table's.
constexpr ItemKind kCategories[] = {
    ItemKind::login,           ItemKind::secureNote, ItemKind::creditCard,
    ItemKind::bankAccount,     ItemKind::identity,   ItemKind::membership,
    ItemKind::rewardProgram,   ItemKind::project,    ItemKind::server,
    ItemKind::sshKey,          ItemKind::database,   ItemKind::wifi,
    ItemKind::softwareLicense, ItemKind::passport,   ItemKind::driverLicense,
    ItemKind::emailAccount,    ItemKind::apiToken,   ItemKind::password,
    ItemKind::customItem,
};

}  // namespace

// Works from its arguments alone, and the order of the appends is the order on screen. Keys must
// be unique within the list and must stay the same between calls, because refresh() uses them to
// find the widget of each entry again.
QList<SidebarEntryModel> sidebarEntries(const SidebarFacts& f, const ui::AppLocalizations& l10n) {
    const bool zh = l10n.isChinese();
    const auto text = [zh](const char* en, const char* cn) {
        return zh ? QString::fromUtf8(cn) : QString::fromUtf8(en);
    };
    // The stored selection counts only on the vault screen. With Trash selected and the location
    // at "/watchtower", the Watchtower row is highlighted and Trash is not.
    const bool onHome = f.location == QLatin1String("/");
    const auto on = [&](SidebarSection s) { return onHome && f.selection.section == s; };
    QList<SidebarEntryModel> out;
    // The "group:" prefix keeps a label's key apart from the keys of tappable rows. refresh()
    // depends on this when it casts the widget it finds under a key. Labels are appended
    // unconditionally, so Categories stays even when no kind has items.
    const auto group = [&](const char* key, const char* en, const char* cn) {
        SidebarEntryModel m;
        m.key = QStringLiteral("group:") + QLatin1String(key);
        m.isGroupLabel = true;
        m.label = text(en, cn);
        out.append(m);
    };
    const auto section = [&](const char* key, VeltoIcons icon, const char* en, const char* cn,
                             SidebarSection s, std::optional<int> count, bool alwaysShown,
                             bool alert = false) {
        // An optional section is hidden at zero unless it is the one being viewed. Emptying the
        // trash while Trash is open therefore keeps its row, without a number since zero is not
        // painted; it goes once another entry is selected.
        if (!alwaysShown && !(count.value_or(0) > 0 || on(s)))
            return;
        SidebarEntryModel m;
        m.key = QLatin1String(key);
        m.icon = icon;
        m.label = text(en, cn);
        m.count = count;
        m.selected = on(s);
        m.alert = alert;
        // A section row sets selects and a tool row sets goesTo. activate() looks at selects
        // first, so an entry should carry just one of the two.
        m.selects = SidebarSelection::of(s);
        out.append(m);
    };
    const auto tool = [&](const char* key, VeltoIcons icon, const char* en, const char* cn,
                          const char* path, std::optional<int> count, bool dot = false) {
        SidebarEntryModel m;
        m.key = QLatin1String(key);
        m.icon = icon;
        m.label = text(en, cn);
        m.count = count;
        // The whole path has to match, so a location below the tool's path does not highlight it.
        m.selected = f.location == QLatin1String(path);
        m.dot = dot;
        m.goesTo = QLatin1String(path);
        out.append(m);
    };

    group("vault", "Vault", "保险库");
    section("all", VeltoIcons::all, "All Items", "全部", SidebarSection::all, f.total, true);
    section("favorites", VeltoIcons::star, "Favorites", "收藏夹", SidebarSection::favorites,
            f.favoriteCount, true);
    section("recent", VeltoIcons::clock, "Recently Used", "最近使用", SidebarSection::recent,
            std::nullopt, true);
    group("tools", "Tools", "工具");
    tool("generator", VeltoIcons::password, "Generator", "密码生成器", "/generator", std::nullopt);
    // The dot stays until aiEntrySeen becomes true. It is drawn beside the label and does not
    // depend on a count.
    tool("ai", VeltoIcons::ai, "AI assistant", "AI 助手", "/settings/mcp", std::nullopt,
         !f.aiEntrySeen);
    group("security", "Security", "安全监测");
    tool("watchtower", VeltoIcons::shieldAlert, "Watchtower", "安全仪表盘", "/watchtower",
         f.dueReminders);
    // The row turns red only while there is something to report. If it remains at zero because it
    // is selected, the alert is off.
    section("pwned", VeltoIcons::breach, "Compromised Websites", "已泄露的网站",
            SidebarSection::pwned, f.pwnedCount, false, f.pwnedCount > 0);
    section("weak", VeltoIcons::weakKey, "Weak Passwords", "弱密码", SidebarSection::weak,
            f.weakCount, false);
    section("reused", VeltoIcons::duplicate, "Reused Passwords", "重复使用的密码",
            SidebarSection::reused, f.reusedCount, false);
    section("noTwoFactor", VeltoIcons::twofa, "Missing 2FA", "未启用 2FA",
            SidebarSection::noTwoFactor, f.noTwoFactorCount, false);
    // Number and colour come from different counts: five expiring items with none expired show a 5
    // in the ordinary colour, and one expired item turns the row red.
    section("expiring", VeltoIcons::expire, "Expiring soon", "即将到期", SidebarSection::expiring,
            f.expiringCount, false, f.expiredCount > 0);
    section("passkey", VeltoIcons::fingerprint, "Passkeys", "通行密钥", SidebarSection::passkey,
            f.passkeyCount, false);
    section("aiReadable", VeltoIcons::eye, "AI Access", "AI 可用", SidebarSection::aiReadable,
            f.aiReadableCount, false);
    section("archived", VeltoIcons::folder, "Archived", "已归档", SidebarSection::archived,
            f.archivedCount, false);
    // Deleted vaults are counted together with deleted items: three items and two vaults show 5,
    // and a single deleted vault is enough to bring the row up.
    section("trash", VeltoIcons::trash, "Trash", "回收站", SidebarSection::trash,
            f.trashCount + f.deletedVaults, false);
    group("categories", "Categories", "分类");
    for (const ItemKind kind : kCategories) {
        // A kind absent from the map counts as zero. Unlike an optional section, a category leaves
        // the list at zero even while it is selected.
        const int count = f.kindCounts.value(kind, 0);
        if (count <= 0)
            continue;
        SidebarEntryModel m;
        m.key = QStringLiteral("category:") + itemKindName(kind);
        m.icon = ui::itemKindIcon(kind);
        m.label = itemKindLabel(l10n, kind);
        m.count = count;
        // All categories share one section value, so the kind has to match as well.
        m.selected =
            onHome && f.selection.section == SidebarSection::category && f.selection.kind == kind;
        m.selects = SidebarSelection::categoryOf(kind);
        out.append(m);
    }
    return out;
}

// ---- the rows

namespace {

// Selection outranks alert: a selected row with an alert has the normal selected text colour, not
// red. The icon and the number in SidebarEntryRow follow the same precedence, with the accent
// colour when selected.
VeltoTextStyle labelStyle(const VeltoColorScheme& c, bool selected, bool alert) {
    VeltoTextStyle s;
    s.size = 13;
    s.weight = selected ? 500 : 400;
    s.letterSpacing = -0.1;
    s.color = selected ? c.textPrimary : alert ? c.danger : c.sidebarText;
    return s;
}

}  // namespace

// A tappable list row that outlives single refreshes: refresh() keeps the widget for as long as
// its key is in the list and hands it a new model each time. Hover and press state thus survive a
// change of count.
class SidebarEntryRow : public VeltoPressable {
public:
    explicit SidebarEntryRow(QWidget* parent = nullptr) : VeltoPressable(parent) {
        setFixedHeight(26);
        veltoSetAccessibleRole(this, QAccessible::Button);
    }

    void setModel(SidebarEntryModel model, std::function<void()> onTap) {
        _onTap = std::move(onTap);
        // Compared before the model is moved in, since afterwards the old values are gone. Only
        // fields that paintEvent() draws are listed; a new painted field must be added here or a
        // change to it will not trigger a repaint. The callback is replaced on every call
        // regardless.
        const bool changed = model.label != _model.label || model.count != _model.count ||
                             model.selected != _model.selected || model.alert != _model.alert ||
                             model.dot != _model.dot || model.icon != _model.icon;
        _model = std::move(model);
        setObjectName(QStringLiteral("sidebar.") + _model.key);
        setAccessibleName(_model.label);
        // Zero gives an empty description, in step with the painted number, which is also left out
        // at zero.
        setAccessibleDescription(_model.count && *_model.count > 0 ? QString::number(*_model.count)
                                                                   : QString());
        veltoSetAccessibleSelected(this, _model.selected);
        refreshInteractivity(false);
        if (changed)
            update();
    }
    const SidebarEntryModel& model() const { return _model; }
    bool isInteractive() const override { return true; }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        const QRectF box = QRectF(rect());
        // The selected fill wins over the hover fill, so hovering the current entry does not
        // change it.
        if (_model.selected || isHovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(_model.selected ? c.sidebarSelected : c.sidebarHover);
            p.drawRoundedRect(box, 6, 6);
        }
        const QColor iconColor = _model.selected ? c.accent
                                 : _model.alert  ? c.danger
                                                 : c.sidebarIcon;
        paintVeltoIcon(&p, _model.icon, QPointF(8 + 7.5, height() / 2.0), 15, iconColor);
        qreal right = width() - 8;
        // The number is placed first because its width decides what remains for the label. In a
        // row 200 wide with a number 14 wide, right goes from 192 to 170, and the label, starting
        // at 31, gets 139.
        if (_model.count && *_model.count > 0) {
            VeltoTextStyle cs;
            cs.size = 11;
            cs.weight = 600;
            cs.tabularFigures = true;
            cs.color = _model.selected ? c.accent : _model.alert ? c.danger : c.textTertiary;
            VeltoTextBlock count(QString::number(*_model.count), cs);
            count.setWrap(false);
            const qreal w = count.naturalWidth();
            const qreal h = count.layout(w + 1).height;
            count.draw(&p, QPointF(right - w, (height() - h) / 2), w + 1);
            right -= w + 8;
        }
        const qreal left = 8 + 15 + 8;
        VeltoTextBlock label(_model.label, labelStyle(c, _model.selected, _model.alert));
        label.setWrap(false);
        label.setElide(true);
        // Room for the dot, 7 across plus a gap of 6, is set aside before the label is elided, so
        // a long label cannot run under it. In the example above the label would shrink from 139
        // to 126.
        const qreal dotSpace = _model.dot ? 7 + 6 : 0;
        // The clamp keeps a very narrow row from passing a negative width to the layout.
        const qreal available = std::max<qreal>(0, right - left - dotSpace);
        // The dot follows the visible text: right after a short label, or at the end of the
        // available span when the label is elided.
        const qreal natural = std::min(available, label.naturalWidth());
        const qreal h = label.layout(available).height;
        label.draw(&p, QPointF(left, (height() - h) / 2), available);
        if (_model.dot) {
            p.setPen(Qt::NoPen);
            p.setBrush(c.accent);
            p.drawEllipse(QRectF(left + natural + 6, height() / 2.0 - 3.5, 7, 7));
        }
    }

private:
    SidebarEntryModel _model;
    std::function<void()> _onTap;
};

namespace {

class GroupLabel : public QWidget {
public:
    explicit GroupLabel(QWidget* parent = nullptr) : QWidget(parent) { setFixedHeight(30); }
    void setText(const QString& text) {
        // refresh() calls this on every pass, so an unchanged text returns before it causes a
        // repaint.
        if (text == _text)
            return;
        _text = text;
        setAccessibleName(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const VeltoColorScheme& c = velto(this);
        VeltoTextStyle s;
        s.size = 10;
        s.weight = 600;
        s.letterSpacing = 0.9;
        s.color = veltoFade(c.textTertiary, 0.78);
        // Capitals are applied only when painting; the accessible name keeps the original
        // spelling.
        VeltoTextBlock block(_text.toUpper(), s);
        block.setWrap(false);
        const qreal h = block.layout(width() - 16).height;
        // The text sits 5 above the bottom edge, close to the group it heads. With a text height
        // of 12 in the 30 high label, it starts at 13.
        block.draw(&p, QPointF(8, height() - h - 5), width() - 16);
    }

private:
    QString _text;
};

// A footer button: 30 high, hover fill; the content is painted by `paint`.
class FooterButton : public VeltoPressable {
public:
    // Both callbacks are required: they are called without a check, and calling an empty
    // std::function throws.
    FooterButton(std::function<void()> onTap, std::function<void(QPainter*, const QRectF&)> paint,
                 QWidget* parent = nullptr)
        : VeltoPressable(parent), _onTap(std::move(onTap)), _paint(std::move(paint)) {
        setFixedHeight(30);
        veltoSetAccessibleRole(this, QAccessible::Button);
        refreshInteractivity(false);
    }
    bool isInteractive() const override { return true; }

protected:
    void onTap() override { _onTap(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (isHovered()) {
            p.setPen(Qt::NoPen);
            p.setBrush(velto(this).sidebarHover);
            p.drawRoundedRect(QRectF(rect()), 6, 6);
        }
        _paint(&p, QRectF(rect()));
    }

private:
    std::function<void()> _onTap;
    std::function<void(QPainter*, const QRectF&)> _paint;
};

}  // namespace

// ---- the sidebar

DesktopSidebar::DesktopSidebar(QWidget* parent) : QWidget(parent) {
    setObjectName("desktopSidebar");
    setFixedWidth(kDesktopSidebarWidth);
    auto* column = new QVBoxLayout(this);
    // The one pixel on the right keeps the children off the separator that paintEvent() draws
    // along that edge.
    column->setContentsMargins(0, 0, 1, 0);
    column->setSpacing(0);

    auto* top = new QWidget;
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(10, 12, 10, 10);
    _switcher = new VaultSwitcher;
    topLayout->addWidget(_switcher);
    column->addWidget(top);

    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    // The list takes the width of the viewport, so long labels are elided by their rows instead of
    // widening the list.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A slim handle instead of the style's bar with arrows, and only while the sections do
    // not fit.
    useVeltoScrollBar(scroll);
    scroll->viewport()->setAutoFillBackground(false);
    _list = new QWidget;
    _list->setAutoFillBackground(false);
    _listLayout = new QVBoxLayout(_list);
    _listLayout->setContentsMargins(8, 2, 8, 10);
    _listLayout->setSpacing(1);
    // The stretch takes up the spare height and keeps the rows at the top. refresh() inserts rows
    // at indices counted from zero, which leaves the stretch behind them.
    _listLayout->addStretch(1);
    scroll->setWidget(_list);
    column->addWidget(scroll, 1);

    auto* footer = new QWidget;
    footer->setObjectName("sidebarFooter");
    auto* footerLayout = new QHBoxLayout(footer);
    footerLayout->setContentsMargins(8, 8, 8, 8);
    footerLayout->setSpacing(4);
    // Shared by the footer callbacks. The tap callbacks check it; the paint callbacks use it
    // directly because the buttons are descendants of the sidebar and paint only while it exists.
    QPointer<DesktopSidebar> self(this);
    auto* settings = new FooterButton(
        [self] {
            if (self)
                ProviderScope::of(self).read(navigationProvider)->go(QStringLiteral("/settings"));
        },
        [self](QPainter* p, const QRectF& box) {
            const VeltoColorScheme& c = velto(self);
            paintVeltoIcon(p, VeltoIcons::settings, QPointF(box.left() + 8 + 7.5, box.center().y()),
                           15, c.textSecondary);
            VeltoTextStyle s;
            s.size = 12;
            s.weight = 500;
            s.color = c.textSecondary;
            VeltoTextBlock label(
                veltoText(self, QStringLiteral("Settings"), QStringLiteral("设置")), s);
            label.setWrap(false);
            const qreal h = label.layout(box.width() - 36).height;
            // The offset of 31 is the same 8 + 15 + 8 that the entry rows use, and list and footer
            // both have a left margin of 8, so this label lines up with the labels above.
            label.draw(p, QPointF(box.left() + 31, box.center().y() - h / 2), box.width() - 36);
        });
    settings->setObjectName("sidebarSettings");
    auto* lock = new FooterButton(
        [self] {
            // A tap handler cannot await, so the coroutine is handed to runDetached(); lockVault()
            // reports its own failures.
            if (self)
                runDetached(self->lockVault());
        },
        [self](QPainter* p, const QRectF& box) {
            paintVeltoIcon(p, VeltoIcons::lock, box.center(), 15, velto(self).textSecondary);
        });
    lock->setObjectName("sidebarLock");
    lock->setFixedWidth(30);
    footerLayout->addWidget(settings, 1);
    footerLayout->addWidget(lock);
    column->addWidget(footer);
    _footer = footer;
    _settingsButton = settings;
    _lockButton = lock;
}

// Goes through _order because a QHash has no dependable order of its own. Group labels are
// included.
QList<QWidget*> DesktopSidebar::rows() const {
    QList<QWidget*> out;
    for (const QString& key : _order)
        out.append(_rows.value(key));
    return out;
}

// Gives null for a key that is not in the list at the moment, such as a section hidden at zero.
QWidget* DesktopSidebar::rowFor(const QString& key) const {
    return _rows.value(key);
}

void DesktopSidebar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Qt sends a show event every time the widget reappears; without the flag each one would add
    // another set of listeners.
    if (_subscribed)
        return;
    _subscribed = true;
    auto& c = ProviderScope::of(this);
    // The new value is ignored because refresh() reads everything again, which lets one generic
    // lambda serve providers of different types. Whatever refresh() starts to read must also be
    // listened to here, or the list goes stale when it changes.
    const auto again = [this](const auto&) { scheduleRefresh(); };
    c.listen(vaultServiceProvider, this, again);
    c.listen(deletedVaultsProvider, this, again);
    c.listen(sidebarSelectionProvider, this, again);
    c.listen(dueRemindersProvider, this, again);
    c.listen(aiEntrySeenProvider, this, again);
    c.listen(matchedLocationProvider, this, again);
    c.listen(localeProvider, this, again);
    // Called directly, so the entries exist at the first show without waiting for a turn of the
    // event loop.
    refresh();
}

void DesktopSidebar::scheduleRefresh() {
    if (_refreshPending)
        return;
    _refreshPending = true;
    // Several changes in one turn, such as the location and the selection set by activate(), lead
    // to a single refresh. Running it later also means setModel() does not replace a row's
    // callback while that callback is still executing. With this as the context object, the timer
    // does nothing once the sidebar is destroyed.
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a change arriving during it schedules another pass
        // instead of being dropped.
        _refreshPending = false;
        refresh();
    });
}

void DesktopSidebar::refresh() {
    auto& c = ProviderScope::of(this);
    SidebarFacts facts = SidebarFacts::countsOf(*c.notifier(vaultServiceProvider));
    const auto deleted = c.read(deletedVaultsProvider);
    // Until the deleted vaults have loaded, or if loading failed, they count as none.
    facts.deletedVaults = deleted.hasData() ? int(deleted.value()->size()) : 0;
    facts.dueReminders = int(c.read(dueRemindersProvider).size());
    facts.aiEntrySeen = c.read(aiEntrySeenProvider);
    facts.location = c.read(matchedLocationProvider);
    facts.selection = c.read(sidebarSelectionProvider);
    const QList<SidebarEntryModel> entries = sidebarEntries(facts, ui::AppLocalizations::of(this));

    QHash<QString, QWidget*> kept;
    QList<QString> order;
    for (const SidebarEntryModel& entry : entries) {
        // Taking the widget out means that whatever is left in _rows after the loop belongs to
        // entries that are gone. An unknown key gives null, which passes through the casts below
        // and leads to a new widget. A key occurring twice would miss the second time and
        // overwrite the first widget in kept.
        QWidget* row = _rows.take(entry.key);
        if (entry.isGroupLabel) {
            auto* label = static_cast<GroupLabel*>(row);
            if (!label)
                label = new GroupLabel(_list);
            label->setObjectName(QStringLiteral("sidebar.") + entry.key);
            label->setText(entry.label);
            row = label;
        } else {
            auto* r = static_cast<SidebarEntryRow*>(row);
            if (!r)
                r = new SidebarEntryRow(_list);
            QPointer<DesktopSidebar> self(this);
            // Bound anew on each pass, with the entry copied, so a tap acts on the current model
            // and not on the one the row was created with.
            r->setModel(entry, [self, entry] {
                if (self)
                    self->activate(entry);
            });
            row = r;
        }
        kept.insert(entry.key, row);
        order.append(entry.key);
    }
    // Deletion is deferred to the event loop, so a widget that still has an event in progress is
    // not destroyed under it.
    for (QWidget* gone : std::as_const(_rows))
        gone->deleteLater();
    _rows = std::move(kept);
    // A new or vanished key always changes the order, so skipping this when the order is equal
    // never leaves a new row outside the layout. A mere change of count or selection leaves the
    // layout alone.
    if (order != _order) {
        for (int i = 0; i < order.size(); ++i) {
            QWidget* row = _rows.value(order[i]);
            // Positions below i are already final, so taking the row out and putting it back at i
            // does not disturb them. Rows waiting for deletion are pushed back behind the current
            // ones.
            _listLayout->removeWidget(row);
            _listLayout->insertWidget(i, row);
            // A widget created under a parent that is already visible starts hidden.
            row->show();
        }
        _order = std::move(order);
    }
}

void DesktopSidebar::activate(const SidebarEntryModel& entry) {
    auto& c = ProviderScope::of(this);
    auto navigation = c.read(navigationProvider);
    if (entry.selects) {
        // From another page a section returns to the vault screen first.
        navigation->go(QStringLiteral("/"));
        c.set(sidebarSelectionProvider, *entry.selects);
    } else if (entry.goesTo) {
        navigation->go(*entry.goesTo);
    }
}

QCoro::Task<void> DesktopSidebar::lockVault() {
    QPointer<DesktopSidebar> self(this);
    // Fetched before the await because it is needed afterwards, when the sidebar may no longer
    // exist and must not be reached through this.
    auto& c = ProviderScope::of(this);
    try {
        co_await lockFromWindow(c);
    } catch (...) {
        // The core may still be unlocked: the window stays as it is and says so.
        if (self)
            ToastManager::show(self,
                               ui::friendlyError(std::current_exception(),
                                                 {.context = veltoText(self, QStringLiteral("Lock"),
                                                                       QStringLiteral("锁定")),
                                                  .ctx = self}),
                               ToastOptions{.icon = VeltoIcons::alert, .tone = ToastTone::danger});
        // A failed lock ends here, so the window does not move to the unlock page while the vault
        // may still be open.
        co_return;
    }
    // Reached only when locking finished without an exception. The sidebar may have been destroyed
    // during the await, in which case nothing is navigated.
    if (self)
        c.read(navigationProvider)->go(QStringLiteral("/unlock"));
}

void DesktopSidebar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const VeltoColorScheme& c = velto(this);
    p.fillRect(rect(), c.sidebar);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.separator, 0.5));
    // A pen 0.5 wide centred 0.25 from the edge fills exactly the outer half pixel.
    p.drawLine(QPointF(width() - 0.25, 0), QPointF(width() - 0.25, height()));
    // The switcher's own geometry is relative to its container, while the container is a direct
    // child, so its geometry is already in the sidebar's coordinates. QRect::bottom() is the last
    // row inside: a container 60 high at the top gives 59, and the line lies at 59.5.
    const qreal switcherBottom = _switcher->parentWidget()->geometry().bottom() + 0.5;
    p.setPen(QPen(c.hairline, 0.5));
    p.drawLine(QPointF(0, switcherBottom), QPointF(width() - 1, switcherBottom));
    const qreal footerTop = _footer->geometry().top() + 0.25;
    // Both hairlines stop one pixel short of the right edge, leaving that column to the separator.
    p.drawLine(QPointF(0, footerTop), QPointF(width() - 1, footerTop));
}

}  // namespace tessaro
