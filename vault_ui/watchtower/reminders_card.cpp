/*
 * Shows the due reminders as a card of rows, with a banner while notifications are refused.
 * RemindersCard listens to the due list and the permission, and on a change of either rebuild()
 * discards all rows and makes new ones in the order of sortedDueReminders(). A ReminderRow works
 * on its own copy of the item and turns presses, moves and releases into a tap, a hold or a swipe.
 * Expiry reminders alone can be stopped, through the swipe button, a hold or the menu key, and all
 * three end in stop().
 */
#include "vault_ui/watchtower/reminders_card.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app_core/routing/app_routes.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/editor/reminder_actions.h"
#include "vault_ui/editor/reminder_status.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/adaptive_menu.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/shell/sidebar_selection.h"
#include "vault_ui/utils/nudges.h"
#include "vault_ui/watchtower/watchtower_pieces.h"

namespace tessaro::ui {

// Overdue items come first, then the earlier due date; equal ones keep their order. Overdue on
// days 9 and 3 and upcoming on day 12 give 3, 9, 12. `now` is fixed for the whole sort, because a
// clock read in each comparison could make the order contradict itself.
QList<VaultItem> sortedDueReminders(QList<VaultItem> items, const QDateTime& now) {
    std::stable_sort(items.begin(), items.end(), [&now](const VaultItem& a, const VaultItem& b) {
        const bool ao = a.reminderOverdue(now);
        const bool bo = b.reminderOverdue(now);
        if (ao != bo)
            return ao;
        // A missing due date becomes an invalid QDateTime, which Qt orders before every valid one,
        // so such an item leads its group.
        return a.reminderDueAt.value_or(QDateTime()) < b.reminderDueAt.value_or(QDateTime());
    });
    return items;
}

namespace {

constexpr int kRowHeight = 58;
// Part of the row's width that the button takes when fully open: 98 pixels in a row of 350.
constexpr qreal kSwipeShare = 0.28;

// The button revealed behind a swiped row.
class SwipeStop final : public VeltoPressable {
public:
    SwipeStop(QString label, std::function<void()> onTap, QWidget* parent)
        : VeltoPressable(parent), _label(std::move(label)), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("reminderSwipeStop"));
        setAccessibleName(_label);
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.fillRect(rect(), c.textSecondary);
        VeltoTextStyle s = VeltoText::rowSubtitle(c).withColor(Qt::white).withWeight(600);
        p.setFont(s.font());
        p.setPen(Qt::white);
        // The button is narrow, so the label wraps: of 98 pixels, 90 are left for text after the 4
        // pixel insets.
        p.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignCenter | Qt::TextWordWrap, _label);
    }

private:
    QString _label;
    std::function<void()> _onTap;
};

}  // namespace

// ---- a row

ReminderRow::ReminderRow(state::ProviderContainer& ref, VaultItem item, bool isLast, bool mobile,
                         QWidget* parent)
    : QWidget(parent), _ref(ref), _item(std::move(item)), _isLast(isLast), _mobile(mobile) {
    setObjectName(QStringLiteral("remind-") + _item.id);
    setAccessibleName(_item.title);
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kRowHeight);
    const AppLocalizations& l = AppLocalizations::of(parent ? parent : this);

    _swipeAction = new SwipeStop(
        l.pick("Stop reminding", "不再提醒"), [this] { stop(); }, this);
    _swipeAction->hide();

    _content = new QWidget(this);
    // The content must keep its mouse events. The attribute would also cover its children, and the
    // action button could not be clicked. Presses on the icon and texts pass through to the
    // content, which ignores them, and so reach the row.
    _content->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    auto* h = new QHBoxLayout(_content);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    QWidget* icon = itemLeadingIcon(ref, _item, 32, _content);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    h->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QWidget(_content);
    texts->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* v = new QVBoxLayout(texts);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* title = new VeltoLabel(_item.title, &VeltoText::rowTitle, texts);
    title->setObjectName(QStringLiteral("reminderTitle"));
    title->setMaxLines(1);
    v->addWidget(title);
    const auto status =
        reminderStatus(l, velto(parent ? parent : this), _item, ref.read(clockProvider)->now());
    // The colour is worked out once for the current theme and stored in the label's style. An item
    // without a status gets no label, and statusText() then returns an empty string.
    if (status) {
        const QColor color = status->color;
        _status = new VeltoLabel(
            status->text,
            [color](const VeltoColorScheme& c) {
                return VeltoText::rowSubtitle(c).withColor(color);
            },
            texts);
        _status->setObjectName(QStringLiteral("reminderStatus"));
        _status->setMaxLines(1);
        v->addWidget(_status);
    }
    h->addWidget(texts, 1, Qt::AlignVCenter);
    const bool phone = _mobile;
    const QString id = _item.id;
    // The callback holds the container, the flag and a copy of the id, but not the row, which
    // rebuild() may delete at any change. On the desktop the section and the edited item are set
    // before going to the main page, so that page finds them in place.
    _action = new ReminderActionButton(
        ref, _item, true,
        [&ref, phone, id] {
            if (phone) {
                ref.read(navigationProvider)->push(AppRoutes::editItemPath(id));
                return;
            }
            ref.set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::all));
            ref.set(editingItemIdProvider, std::optional<QString>(id));
            ref.read(navigationProvider)->go(QStringLiteral("/"));
        },
        _content);
    h->addWidget(_action, 0, Qt::AlignVCenter);

    // The item carries no reminder of its own, so it is loaded separately: a value already there
    // is taken at once, a later one through the listener. The outer optional says whether the load
    // has data, the inner one whether there is a reminder.
    if (!_item.reminder) {
        const auto provider = reminderOfProvider(reminderKey(_item.id, _item.version));
        if (const auto loaded = ref.read(provider).valueIfData())
            _loaded = *loaded;
        ref.listen(provider, this, [this](const auto&, const auto& next) {
            const auto data = next.valueIfData();
            _loaded = data ? *data : std::nullopt;
        });
    }

    // A press of half a second counts as a hold. _held makes the release that follows do nothing,
    // so the item does not open under the menu.
    _hold = new QTimer(this);
    _hold->setSingleShot(true);
    _hold->setInterval(500);
    connect(_hold, &QTimer::timeout, this, [this] {
        _held = true;
        runDetached(offerStop());
    });
    place();
}

// The item's own reminder wins over the loaded one. With neither, as while loading, the result is
// empty, isExpiry() is false, and swipe and menu stay off.
std::optional<ItemReminder> ReminderRow::reminder() const {
    return _item.reminder ? _item.reminder : _loaded;
}

bool ReminderRow::isExpiry() const {
    const auto r = reminder();
    return r && r->kind == ReminderKind::expiry;
}

QString ReminderRow::statusText() const {
    return _status ? _status->text() : QString();
}

void ReminderRow::open() {
    _ref.set(selectedItemIdProvider, std::optional<QString>(_item.id));
    if (_mobile) {
        _ref.read(navigationProvider)->push(AppRoutes::itemPath(_item.id));
        return;
    }
    _ref.set(sidebarSelectionProvider, SidebarSelection::of(SidebarSection::all));
    _ref.read(navigationProvider)->go(QStringLiteral("/"));
}

// Asks before stopping, with a menu of one entry. The row may be replaced while the menu is open,
// hence the check of `self`. A dismissed menu gives no value, which compares unequal to "stop".
QCoro::Task<void> ReminderRow::offerStop() {
    if (!isExpiry())
        co_return;
    QPointer<ReminderRow> self(this);
    const AppLocalizations& l = AppLocalizations::of(this);
    QList<AdaptiveMenuItem<QString>> items = {
        {QStringLiteral("stop"), l.pick("Stop reminding", "不再提醒"), VeltoIcons::close}};
    // Always the sheet: there is no anchor.
    auto chosen =
        showAdaptiveMenu<QString>(this, std::move(items), nullptr, 180, std::nullopt, _item.title);
    const std::optional<QString> value = co_await chosen;
    if (!self || value != QStringLiteral("stop"))
        co_return;
    self->stop();
}

// Does not check the kind itself: offerStop() does, and the swipe button appears only on rows that
// mouseMoveEvent() lets swipe. The row is closed first, since stopping may lead to a rebuild that
// discards it.
void ReminderRow::stop() {
    setOpenFraction(0);
    stopExpiryReminder(this, _ref, _item, reminder());
}

qreal ReminderRow::actionWidth() const {
    return width() * kSwipeShare;
}

void ReminderRow::setOpenFraction(qreal fraction) {
    _open = std::clamp(fraction, 0.0, 1.0);
    place();
}

// Turns the open fraction into geometry: the content moves left and the button fills the gap at
// the right edge. In a row of 350 half open, the shift is 49, the content starts at -49 and the
// button at 301, still 98 wide, with its right half cut off by the row.
void ReminderRow::place() {
    const int shift = qRound(actionWidth() * _open);
    // One pixel at the bottom stays free for the separator that paintEvent() draws, so 57 of 58
    // are used. The last row has no separator and uses them all.
    _content->setGeometry(-shift, 0, width(), height() - (_isLast ? 0 : 1));
    const int w = qRound(actionWidth());
    _swipeAction->setGeometry(width() - shift, 0, std::max(w, shift), height() - (_isLast ? 0 : 1));
    _swipeAction->setVisible(shift > 0);
}

void ReminderRow::resizeEvent(QResizeEvent*) {
    place();
}

void ReminderRow::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const VeltoColorScheme& c = velto(this);
    if (_hovered && _open == 0)
        p.fillRect(rect().adjusted(-6, 0, 6, 0), c.hover);
    if (!_isLast)
        p.fillRect(QRectF(0, height() - 1, width(), 1), c.separator);
}

void ReminderRow::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    // Having a value here means a left press is in progress; moves and releases without one are
    // ignored.
    _pressAt = event->position();
    _held = false;
    _swiping = false;
    // A swipe continues from this fraction, so an open row can be dragged shut without jumping.
    _openAtPress = _open;
    _hold->start();
}

void ReminderRow::mouseMoveEvent(QMouseEvent* event) {
    if (!_pressAt)
        return;
    const QPointF d = event->position() - *_pressAt;
    // More than 8 pixels in either direction is no longer a hold. Smaller movements are taken as
    // an unsteady finger.
    if (!_swiping && (std::abs(d.x()) > 8 || std::abs(d.y()) > 8))
        _hold->stop();
    // Only an expiry row on the phone swipes, and only from its trailing edge.
    if (!_mobile || !isExpiry())
        return;
    // Becomes a swipe when the movement is mainly horizontal, and stays one until the next press,
    // even if the pointer then drifts up or down.
    if (!_swiping && std::abs(d.x()) > 8 && std::abs(d.x()) > std::abs(d.y()))
        _swiping = true;
    // Moving left opens. From a closed row with a 98 pixel button, d.x() of -49 gives 0.5. The
    // lower bound of 1 prevents a division by zero in a row without width.
    if (_swiping)
        setOpenFraction(_openAtPress - d.x() / std::max<qreal>(1, actionWidth()));
}

// The order of the checks decides what the release means: a hold has already been dealt with, a
// swipe snaps open from half way on and shut below it, a tap on an open row only closes it, and
// only a tap ending inside a closed row opens the item.
void ReminderRow::mouseReleaseEvent(QMouseEvent* event) {
    _hold->stop();
    if (!_pressAt)
        return;
    const bool inside = rect().contains(event->position().toPoint());
    _pressAt.reset();
    if (_held)
        return;
    if (_swiping) {
        setOpenFraction(_open >= 0.5 ? 1 : 0);
        return;
    }
    if (_open > 0) {
        setOpenFraction(0);
        return;
    }
    if (inside)
        open();
}

void ReminderRow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter ||
        event->key() == Qt::Key_Space) {
        open();
        return;
    }
    // The keyboard's counterpart to holding the row; offerStop() returns at once for other kinds.
    if (event->key() == Qt::Key_Menu) {
        runDetached(offerStop());
        return;
    }
    QWidget::keyPressEvent(event);
}

void ReminderRow::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void ReminderRow::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

// ---- the card

namespace {

// The warning above the card while notifications are refused.
class PermissionBanner final : public VeltoPressable {
public:
    PermissionBanner(std::function<void()> onTap, QWidget* parent)
        : VeltoPressable(parent), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("remindersPermissionBanner"));
        const AppLocalizations& l = AppLocalizations::of(parent);
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(12, 10, 12, 10);
        h->setSpacing(8);
        auto* icon = new VeltoIcon(VeltoIcons::alert, 16, {}, this);
        icon->setColorFn([](const VeltoColorScheme& c) { return c.warning; });
        h->addWidget(icon, 0, Qt::AlignVCenter);
        const QString text =
            l.pick("Notifications are off; you won't be alerted when things are due",
                   "通知没开,到期时不会叫你");
        auto* label = new VeltoLabel(text, &VeltoText::rowSubtitle, this);
        h->addWidget(label, 1, Qt::AlignVCenter);
        const QString action = l.pick("Turn on", "去打开");
        auto* turnOn = new VeltoLabel(
            action,
            [](const VeltoColorScheme& c) {
                return VeltoText::rowSubtitle(c).withColor(c.accent).withWeight(600);
            },
            this);
        // Only the message may wrap; the action keeps its full width on one line.
        turnOn->setWrap(false);
        h->addWidget(turnOn, 0, Qt::AlignVCenter);
        // The two labels form one control, so their texts are joined into one name for screen
        // readers.
        setAccessibleName(text + QStringLiteral(", ") + action);
        refreshInteractivity();
    }
    bool isInteractive() const override { return true; }

protected:
    void onTap() override {
        if (_onTap)
            _onTap();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).warningSoft);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    std::function<void()> _onTap;
};

// Paints the rounded surface behind the header and rows with the theme's colour at the time of
// painting.
class CardSurface final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).surface);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
    }
};

}  // namespace

RemindersCard::RemindersCard(state::ProviderContainer& ref, bool mobile, QWidget* parent)
    : QWidget(parent), _ref(ref), _mobile(mobile) {
    setObjectName(QStringLiteral("remindersCard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    QPointer<RemindersCard> self(this);
    _banner = new PermissionBanner(
        [self] {
            if (!self)
                return;
            // Explains, asks the system and reads the permission again.
            runDetached([](QPointer<RemindersCard> card,
                           state::ProviderContainer& ref) -> QCoro::Task<void> {
                co_await ensureNotificationPermission(card, ref, true);
            }(self, self->_ref));
        },
        this);
    col->addWidget(_banner);
    _card = new CardSurface(this);
    auto* cv = new QVBoxLayout(_card);
    cv->setContentsMargins(16, 12, 16, 6);
    cv->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    auto* clock = new VeltoIcon(VeltoIcons::clock, 16, {}, _card);
    header->addWidget(clock, 0, Qt::AlignVCenter);
    auto* title =
        new VeltoLabel(AppLocalizations::of(parent ? parent : this).pick("To do", "待办提醒"),
                       &VeltoText::cardTitle, _card);
    header->addWidget(title, 1, Qt::AlignVCenter);
    _count = new VeltoLabel(
        {}, [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); }, _card);
    _count->setObjectName(QStringLiteral("remindersCount"));
    _count->setWrap(false);
    header->addWidget(_count, 0, Qt::AlignVCenter);
    cv->addLayout(header);
    auto* rowsBox = new QWidget(_card);
    _rows = new QVBoxLayout(rowsBox);
    _rows->setContentsMargins(0, 0, 0, 0);
    _rows->setSpacing(0);
    cv->addWidget(rowsBox);
    col->addWidget(_card);

    ref.listen(dueRemindersProvider, this, [this](const auto&) { rebuild(); });
    ref.listen(reminderPermissionProvider, this, [this](const auto&) { rebuild(); });
    rebuild();
}

// Reads the rows from the layout, so those that rebuild() has taken out are left out even before
// they are deleted.
QList<ReminderRow*> RemindersCard::rows() const {
    QList<ReminderRow*> out;
    for (int i = 0; i < _rows->count(); ++i)
        if (auto* r = qobject_cast<ReminderRow*>(_rows->itemAt(i)->widget()))
            out.append(r);
    return out;
}

bool RemindersCard::showsPermissionBanner() const {
    // isHidden() tells whether the banner itself was hidden. isVisible() would also be false
    // whenever the page around it is not on screen.
    return !_banner->isHidden();
}

void RemindersCard::rebuild() {
    const QList<VaultItem> due = _ref.read(dueRemindersProvider);
    while (QLayoutItem* it = _rows->takeAt(0)) {
        if (QWidget* w = it->widget()) {
            // Hidden now and deleted later, because a rebuild can start from inside a row's own
            // handler, for instance when stopping a reminder changes the due list.
            w->hide();
            w->deleteLater();
        }
        delete it;
    }
    // With nothing due the whole card disappears, banner included, so the permission is not asked
    // for without a reason to show.
    if (due.isEmpty()) {
        setVisible(false);
        return;
    }
    const QList<VaultItem> sorted = sortedDueReminders(due, _ref.read(clockProvider)->now());
    const auto permission = _ref.read(reminderPermissionProvider).valueIfData();
    // Shown only when the permission is known to be refused; while it is loading or failed to load
    // there is no banner.
    _banner->setVisible(permission.has_value() && !*permission);
    const AppLocalizations& l = AppLocalizations::of(this);
    _count->setText(l.isChinese() ? QString::number(sorted.size()) + QStringLiteral(" 项")
                                  : QString::number(sorted.size()));
    QWidget* box = _rows->parentWidget();
    // The last row is told so and leaves out its separator: of three rows, 0 and 1 draw one and 2
    // does not.
    for (qsizetype i = 0; i < sorted.size(); ++i)
        _rows->addWidget(new ReminderRow(_ref, sorted[i], i == sorted.size() - 1, _mobile, box));
    setVisible(true);
}

}  // namespace tessaro::ui
