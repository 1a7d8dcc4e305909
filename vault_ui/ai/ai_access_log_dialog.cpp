/*
 * Turns AI access entries into rows of text and icons, and shows the whole log in a dialog. The
 * opener stacks a heading, an AccessLogBody and a close button in an overlay. The body listens to
 * the log and the item list; when either changes, it discards its rows, builds new ones through
 * buildAiAccessList and calls back so that the overlay can place its card again. The list builder
 * and the text functions hold no state, so other screens can use them with their own entries and
 * time style.
 */
#include "vault_ui/ai/ai_access_log_dialog.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/ai_setup/mcp_setup_service.h"
#include "app_core/services/providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/items/item_favicons.h"
#include "vault_ui/items/item_tile_text.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

// The surface block of the rows with 1-pixel dividers in the border colour.
class AccessList final : public VeltoSurface {
public:
    explicit AccessList(QWidget* parent = nullptr)
        : VeltoSurface(&VeltoColorScheme::surface, 12, parent) {}

protected:
    void paintEvent(QPaintEvent* event) override {
        VeltoSurface::paintEvent(event);
        QPainter p(this);
        const auto* col = static_cast<QVBoxLayout*>(layout());
        for (int i = 1; i < col->count(); ++i) {
            const int y = col->itemAt(i)->geometry().top();
            p.fillRect(QRect(12, y, width() - 24, 1), velto(this).border);
        }
    }
};

// The muted square that stands for an item that no longer exists.
QWidget* missingItemIcon() {
    auto* box = new VeltoSurface(&VeltoColorScheme::surfaceMuted, 8);
    box->setFixedSize(28, 28);
    auto* eye = new VeltoIcon(VeltoIcons::eye, 12, {}, box);
    eye->setColorFn([](const VeltoColorScheme& c) { return c.textTertiary; });
    eye->move(8, 8);
    return box;
}

// A null `item` means that the entry's id is not in the current item list. Logins and passkeys
// take their favicon from the first of `urls`, or from `primaryUrl` when that list is empty; other
// kinds get their category's icon.
QWidget* itemIcon(state::ProviderContainer& ref, const VaultItem* item) {
    if (!item)
        return missingItemIcon();
    if (item->kind == ItemKind::login || item->isPasskey()) {
        const std::optional<QString> site =
            !item->urls.isEmpty() ? std::optional<QString>(item->urls.first()) : item->primaryUrl;
        auto* favicon = new BrandFavicon(site, item->title, {}, 28, 8);
        // The site's own icon, as the list and the detail show it.
        watchItemFavicon(ref, *item, favicon);
        return favicon;
    }
    return new CategoryIcon(categoryKeyOf(item->kind), 28, 8);
}

// With `showItem` the title is the item's name and the subtitle joins what was read and the
// client, as in "Password · AI client". Without it, what was read becomes the title and the client
// stands alone below, which suits a list that is already about one item.
QWidget* accessRow(state::ProviderContainer& ref, const AppLocalizations& l10n,
                   const AiAccessEntry& entry, const VaultItem* item, bool showItem,
                   const QString& timeText) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("aiAccessRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 10, 12, 10);
    line->setSpacing(10);
    if (showItem)
        line->addWidget(itemIcon(ref, item), 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    const QString what = aiAccessWhat(l10n, entry);
    const QString client = aiAccessClientLabel(l10n, entry);
    const QString title =
        showItem ? (item ? item->title : l10n.pick("Deleted item", "已删除的条目")) : what;
    const QString subtitle = showItem ? what + QStringLiteral(" · ") + client : client;
    auto* titleLabel = new VeltoLabel(title, &VeltoText::rowTitle);
    titleLabel->setObjectName(QStringLiteral("aiAccessRowTitle"));
    titleLabel->setMaxLines(1);
    texts->addWidget(titleLabel);
    auto* sub = new VeltoLabel(subtitle, &VeltoText::rowSubtitle);
    sub->setMaxLines(1);
    texts->addWidget(sub);
    line->addLayout(texts, 1);
    auto* time = new VeltoLabel(timeText, [](const VeltoColorScheme& c) {
        VeltoTextStyle s = VeltoText::caption(c);
        s.tabularFigures = true;
        return s;
    });
    time->setObjectName(QStringLiteral("aiAccessRowTime"));
    time->setMaxLines(1);
    line->addWidget(time, 0, Qt::AlignVCenter);
    row->setAccessibleName(title + QLatin1Char(',') + subtitle);
    return row;
}

// The dialog's content: the empty line or the whole log, built again whenever the list or the
// log changes.
class AccessLogBody final : public QWidget {
public:
    AccessLogBody(state::ProviderContainer& ref, std::function<void()> changed)
        : _ref(ref), _changed(std::move(changed)) {
        setObjectName(QStringLiteral("aiAccessLogBody"));
        setFixedWidth(480);
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(0, 0, 0, 0);
        // The listeners ignore the values they are handed, because rebuild() reads the log and the
        // items afresh. Nothing is built here: the opener makes the first rebuild() call.
        const auto again = [this](const auto&, const auto&) { rebuild(); };
        _ref.listen(aiAccessLogProvider, this, again);
        _ref.listen(vaultServiceProvider, this, again);
    }
    // Replaces the content whole instead of patching rows. Deleting the old widget also takes it
    // out of the layout; on the first call the pointer is null, which delete accepts. A log
    // without a value is treated as an empty one. `_changed` comes last, since the new height
    // depends on the widget just added.
    void rebuild() {
        const AppLocalizations& l10n = AppLocalizations::of(this);
        delete _content;
        const auto log = _ref.read(aiAccessLogProvider);
        const QList<AiAccessEntry> entries = log.value() ? *log.value() : QList<AiAccessEntry>();
        if (entries.isEmpty()) {
            auto* empty = new VeltoLabel(l10n.pick("No AI reads yet", "还没有 AI 读取记录"),
                                         &VeltoText::rowSubtitle);
            empty->setObjectName(QStringLiteral("aiAccessLogEmpty"));
            _content = empty;
        } else {
            const QList<VaultItem> items = _ref.read(vaultServiceProvider);
            _content = buildAiAccessList(_ref, l10n, entries, items, true, true, QDateTime());
        }
        layout()->addWidget(_content);
        if (_changed)
            _changed();
    }

private:
    state::ProviderContainer& _ref;
    std::function<void()> _changed;
    QWidget* _content = nullptr;
};

// An overlay that places its card again when the content changes size.
class AccessLogOverlay final : public VeltoOverlay {
public:
    explicit AccessLogOverlay(QWidget* context)
        : VeltoOverlay(context, QColor::fromRgba(0x8A000000)) {}
    void relayout() { placeCard(); }
};

}  // namespace

// An entry without a field is worded by its action: project_get has its own text, other actions
// read as the whole item. A field name that is not among the translated ones is shown as it was
// logged. The field "totp" with the detail "work" gives "One-Time Password · work".
QString aiAccessWhat(const AppLocalizations& l10n, const AiAccessEntry& entry) {
    QString what;
    if (!entry.field) {
        what = entry.action == QLatin1String("project_get")
                   ? l10n.pick("Project variables", "项目变量")
                   : l10n.pick("Whole item", "整个条目");
    } else if (*entry.field == QLatin1String("password")) {
        what = l10n.pick("Password", "密码");
    } else if (*entry.field == QLatin1String("username")) {
        what = l10n.pick("Username", "用户名");
    } else if (*entry.field == QLatin1String("totp")) {
        what = l10n.pick("One-Time Password", "一次性密码");
    } else {
        what = *entry.field;
    }
    if (entry.detail)
        what += QStringLiteral(" · ") + *entry.detail;
    return what;
}

QString aiAccessClientLabel(const AppLocalizations& l10n, const AiAccessEntry& entry) {
    if (entry.client)
        if (const auto label = aiClientLabelFromWire(*entry.client))
            return *label;
    return l10n.pick("AI client", "AI 客户端");
}

QWidget* buildAiAccessList(state::ProviderContainer& ref, const AppLocalizations& l10n,
                           const QList<AiAccessEntry>& entries, const QList<VaultItem>& items,
                           bool showItem, bool absoluteTime, const QDateTime& now) {
    // The hash holds pointers into `items`, so that list must stay alive and unchanged until the
    // loop below is done. An id that is not in it gives null. Rows keep the order of `entries`, so
    // the caller decides the sorting.
    QHash<QString, const VaultItem*> byId;
    for (const VaultItem& item : items)
        byId.insert(item.id, &item);
    auto* list = new AccessList;
    list->setObjectName(QStringLiteral("aiAccessList"));
    auto* col = new QVBoxLayout(list);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    for (const AiAccessEntry& e : entries)
        col->addWidget(accessRow(ref, l10n, e, byId.value(e.itemId), showItem,
                                 absoluteTime ? aiAccessAbsoluteTime(l10n, e.at)
                                              : aiAccessRelativeTime(l10n, e.at, now)));
    return list;
}

// An entry stamped later than `now`, as clocks that differ can produce, counts as 0 seconds and
// reads "just now". Division drops the rest: 125 seconds give 2 min, 7199 give 1 h and 90000 give
// 1 d. The last return is left with 3600 to 86399 seconds, so hours run from 1 to 23.
QString aiAccessRelativeTime(const AppLocalizations& l10n, const QDateTime& at,
                             const QDateTime& now) {
    const qint64 seconds = std::max<qint64>(0, at.secsTo(now));
    if (seconds < 60)
        return l10n.pick("just now", "刚刚");
    if (seconds < 3600)
        return l10n.pick(QString::number(seconds / 60) + QStringLiteral(" min ago"),
                         QString::number(seconds / 60) + QStringLiteral(" 分钟前"));
    if (seconds >= 86400)
        return l10n.pick(QString::number(seconds / 86400) + QStringLiteral(" d ago"),
                         QString::number(seconds / 86400) + QStringLiteral(" 天前"));
    return l10n.pick(QString::number(seconds / 3600) + QStringLiteral(" h ago"),
                     QString::number(seconds / 3600) + QStringLiteral(" 小时前"));
}

// The day is taken after the conversion to local time, so it can differ from the day in UTC. The
// English form names its locale, because the month would otherwise follow the computer's settings
// instead of the app's language.
QString aiAccessAbsoluteTime(const AppLocalizations& l10n, const QDateTime& at) {
    const QDateTime local = at.toLocalTime();
    const QString day =
        l10n.isChinese()
            ? QString::number(local.date().month()) + QStringLiteral("月") +
                  QString::number(local.date().day()) + QStringLiteral("日")
            : QLocale(QLocale::English).toString(local.date(), QStringLiteral("MMM d"));
    return day + QLatin1Char(' ') + local.time().toString(QStringLiteral("HH:mm"));
}

VeltoOverlay* openAiAccessLogDialog(QWidget* context, state::ProviderContainer& ref) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* overlay = new AccessLogOverlay(context);
    // The callbacks below may run after the overlay is gone, so they hold this guarded pointer,
    // which turns null when the overlay is destroyed.
    QPointer<AccessLogOverlay> guard(overlay);
    auto* body = new QWidget;
    auto* col = new QVBoxLayout(body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    const QString title = l10n.pick("Access log", "访问记录");
    auto* heading = new VeltoLabel(title, [overlay](const VeltoColorScheme&) {
        return veltoTheme(overlay).dialog.titleStyle;
    });
    col->addWidget(heading);
    // Placement waits for the next turn of the event loop, so that the layouts can take in the new
    // rows before the card is placed. The overlay can be destroyed in between, hence the second
    // check.
    auto* content = new AccessLogBody(ref, [guard] {
        if (guard)
            QTimer::singleShot(0, guard, [guard] {
                if (guard)
                    guard->relayout();
            });
    });
    col->addWidget(content);
    auto* close =
        new VeltoButton(l10n.pick("Close", "关闭"),
                        [guard] {
                            if (guard)
                                guard->dismiss();
                        },
                        {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm});
    close->setObjectName(QStringLiteral("aiAccessLogClose"));
    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar({close}), 528, 528);
    frame->setObjectName(QStringLiteral("aiAccessLogDialog"));
    frame->setAccessibleName(title);
    overlay->setCard(frame);
    // The first build comes after setCard(), so that the body already stands in the dialog when it
    // looks up its language and asks for the card to be placed.
    content->rebuild();
    return overlay;
}

QCoro::Task<void> showAiAccessLogDialog(QWidget* context, state::ProviderContainer& ref) {
    VeltoOverlay* overlay = openAiAccessLogDialog(context, ref);
    auto pending = overlay->result();
    co_await pending;
}

}  // namespace tessaro::ui
