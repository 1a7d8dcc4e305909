/*
 * Shows what AI clients may read, what they have read and which requests went to a phone, and lets
 * the user take access back. AiCenterPage listens to the items, the access log and the remote
 * history; a change in one of them, or another tab, leads to _rebuild(), which computes `_facts`
 * first and then builds cards and tab from it. Full logs open as pages stacked over the center and
 * are built once, from the data at that moment. Free functions turn records into texts, tones and
 * counts without touching the page, and revokeAllAiAccess() runs as a coroutine that can outlive
 * it.
 */
#include "vault_ui/ai/ai_center_page.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/brand_favicon.h"
#include "design_system/icons/category_icon.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/ai/ai_access_log_dialog.h"
#include "vault_ui/ai/remote_approval_sheet.h"
#include "vault_ui/items/item_actions.h"
#include "vault_ui/items/item_tile_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/feature_tour.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/shell/navigation.h"

namespace tessaro::ui {

namespace {

// kListLimit caps the rows inside a tab, kLogLimit those of a full log page. A tab with 25 entries
// shows 20 and a link "All 25"; with exactly 20 there is no link.
constexpr int kListLimit = 20;
constexpr int kLogLimit = 1000;

// Hides at once but deletes only when control is back in the event loop. The widget often contains
// the control whose tap led here, and deleting it on the spot would destroy that control while its
// handler is still running. Null is accepted, so callers need no check of their own.
void dropWidget(QWidget* w) {
    if (!w)
        return;
    w->hide();
    w->deleteLater();
}

// The bar of a settings sub-page: a back control (chevron and title) over a hairline.
class SubPageBar final : public QWidget {
public:
    SubPageBar(const QString& title, std::function<void()> back, QWidget* parent)
        : QWidget(parent) {
        setFixedHeight(51);
        auto* row = new QHBoxLayout(this);
        // The bottom margin of 1 keeps the content off the hairline: of the 51 pixel rows, the
        // last one, at y = 50, is left for paintEvent.
        row->setContentsMargins(16, 0, 16, 1);
        auto* inner = new QWidget;
        auto* line = new QHBoxLayout(inner);
        line->setContentsMargins(8, 6, 8, 6);
        line->setSpacing(6);
        auto* chevron = new VeltoIcon(VeltoIcons::chevronLeft, 16);
        chevron->setColorFn([](const VeltoColorScheme& c) { return c.textSecondary; });
        line->addWidget(chevron);
        auto* label = new VeltoLabel(title, &VeltoText::navTitle);
        // AiCenterPage finds the title and the back control by their object names to put them into
        // a new language, so a renamed one must be renamed there too.
        label->setObjectName(QStringLiteral("subPageTitle"));
        label->setMaxLines(1);
        line->addWidget(label);
        auto* tap = new VeltoTapTarget(inner, title, std::move(back), true, {}, this);
        tap->setObjectName(QStringLiteral("subPageBack"));
        row->addWidget(tap, 0, Qt::AlignVCenter);
        row->addStretch(1);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), velto(this).hairline);
    }
};

// A page with the bar over a scroll area whose content is `body`.
QWidget* subPage(const QString& title, std::function<void()> back, QWidget* body, QWidget* parent) {
    auto* page = new QWidget(parent);
    auto* col = new QVBoxLayout(page);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(new SubPageBar(title, std::move(back), page));
    auto* scroll = new QScrollArea(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(scroll);
    auto* holder = new QWidget;
    auto* hc = new QVBoxLayout(holder);
    hc->setContentsMargins(16, 12, 16, 32);
    hc->addWidget(body);
    // The stretch takes up spare height, so a short body stays at the top instead of spreading
    // over the page.
    hc->addStretch(1);
    scroll->setWidget(holder);
    col->addWidget(scroll, 1);
    return page;
}

QWidget* centerItemIcon(const VaultItem& item, int size) {
    if (item.kind == ItemKind::login) {
        const std::optional<QString> site =
            !item.urls.isEmpty() ? std::optional<QString>(item.urls.first()) : item.primaryUrl;
        return new BrandFavicon(site, item.title, {}, size, 8);
    }
    return new CategoryIcon(categoryKeyOf(item.kind), size, 8);
}

VeltoLabel* emptyLine(const QString& text, const QString& name) {
    auto* l = new VeltoLabel(text, &VeltoText::rowSubtitle);
    l->setObjectName(name);
    l->setWrap(true);
    return l;
}

// A log that has no value, for instance while it is still loading, counts as empty. Callers can't
// tell the two apart, so the page shows its empty texts until the listener reports the entries and
// the page is rebuilt.
QList<AiAccessEntry> logOf(state::ProviderContainer& ref) {
    const auto log = ref.read(aiAccessLogProvider);
    return log.value() ? *log.value() : QList<AiAccessEntry>();
}

QList<RemoteApprovalRecord> historyOf(state::ProviderContainer& ref) {
    const auto history = ref.read(remoteApprovalHistoryProvider);
    return history.value() ? *history.value() : QList<RemoteApprovalRecord>();
}

// What a tone looks like: the icon, its colour, which the status text shares, and the fill of the
// square behind it. The colours are taken from one scheme, so users of lookOf() ask again with the
// current scheme instead of keeping a ToneLook, which would hold on to the colours of an old
// theme.
struct ToneLook {
    VeltoIcons icon;
    QColor fg;
    QColor bg;
};

ToneLook lookOf(RemoteTone tone, const VeltoColorScheme& c) {
    switch (tone) {
        case RemoteTone::success:
            return {VeltoIcons::shield, c.success, c.successSoft};
        case RemoteTone::danger:
            return {VeltoIcons::close, c.danger, c.dangerSoft};
        case RemoteTone::warning:
            return {VeltoIcons::alert, c.warning, c.warningSoft};
        case RemoteTone::neutral:
            return {VeltoIcons::unlock, c.textSecondary, c.surfaceMuted};
        case RemoteTone::pending:
            return {VeltoIcons::bell, c.accent, c.accentSoft};
    }
    return {VeltoIcons::unlock, c.textSecondary, c.surfaceMuted};
}

// One remote record in a card; a tap shows or hides the items a grant read.
class RemoteRow final : public VeltoPressable {
public:
    // The row is a snapshot: its tone and texts are worked out once from `record` and `now`, and
    // the page builds new rows when something changes. A row can be expanded only if its record
    // has a summary that lists items.
    RemoteRow(const AppLocalizations& l10n, const RemoteApprovalRecord& record,
              const QDateTime& now, QWidget* parent)
        : VeltoPressable(parent), _tone(remoteTone(record, now)) {
        setObjectName(QStringLiteral("remoteRecord"));
        const QList<QString> items = record.summary ? record.summary->items : QStringList();
        _expandable = !items.isEmpty();
        auto* col = new QVBoxLayout(this);
        col->setContentsMargins(12, 12, 12, 12);
        col->setSpacing(6);
        auto* top = new QHBoxLayout;
        top->setSpacing(12);
        _icon = new QWidget(this);
        // This widget only reserves 32 by 32 pixels in the layout. paintEvent reads its geometry
        // and paints the tinted square and the icon there.
        _icon->setFixedSize(32, 32);
        top->addWidget(_icon, 0, Qt::AlignTop);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* who = new QHBoxLayout;
        auto* whoLabel = new VeltoLabel(remoteWho(l10n, record.request), &VeltoText::rowTitle);
        whoLabel->setMaxLines(1);
        whoLabel->setElide(true);
        who->addWidget(whoLabel, 1);
        auto* time = new VeltoLabel(remoteRecordTime(record.at), &VeltoText::caption);
        who->addWidget(time);
        texts->addLayout(who);
        auto* what = new VeltoLabel(remoteWhat(l10n, record.request), &VeltoText::rowSubtitle);
        what->setWrap(true);
        texts->addWidget(what);
        auto* statusLine = new QHBoxLayout;
        statusLine->setSpacing(4);
        QString status = remoteStatusText(l10n, record);
        // A summary without items still adds "read 0", while a record without a summary adds
        // nothing, so the two cases stay distinguishable.
        if (record.summary)
            status += QStringLiteral(" · ") +
                      l10n.pick(QStringLiteral("read ") + QString::number(items.size()),
                                QStringLiteral("读取了 ") + QString::number(items.size()) +
                                    QStringLiteral(" 条"));
        const RemoteTone tone = _tone;
        auto* statusLabel = new VeltoLabel(status, [tone](const VeltoColorScheme& c) {
            return VeltoText::caption(c).withColor(lookOf(tone, c).fg).withWeight(500);
        });
        statusLabel->setObjectName(QStringLiteral("remoteRecordStatus"));
        statusLabel->setWrap(true);
        statusLine->addWidget(statusLabel, 1);
        if (_expandable) {
            _chevron = new VeltoIcon(VeltoIcons::chevronDown, 12);
            statusLine->addWidget(_chevron, 0, Qt::AlignVCenter);
        }
        texts->addLayout(statusLine);
        top->addLayout(texts, 1);
        col->addLayout(top);
        _details = new QWidget(this);
        auto* dc = new QVBoxLayout(_details);
        dc->setContentsMargins(32, 0, 0, 0);
        dc->setSpacing(4);
        for (const QString& item : items) {
            auto* line = new QHBoxLayout;
            line->setSpacing(6);
            line->addWidget(new VeltoIcon(VeltoIcons::password, 12));
            line->addWidget(new VeltoLabel(item, &VeltoText::caption), 1);
            dc->addLayout(line);
        }
        _details->hide();
        col->addWidget(_details);
        setAccessibleName(whoLabel->text() + QLatin1Char(',') + what->text() + QLatin1Char(',') +
                          status);
        // isInteractive() depends on `_expandable`, which had no value yet while the base class
        // was being constructed, so the base is told to look again now that it is set.
        refreshInteractivity();
    }
    bool isInteractive() const override { return _expandable; }
    bool expanded() const { return _expanded; }

protected:
    // Expanding only switches the visibility of details that the constructor has already built.
    // The chevron exists only on expandable rows, hence the null check.
    void onTap() override {
        _expanded = !_expanded;
        _details->setVisible(_expanded);
        if (_chevron)
            _chevron->setIcon(_expanded ? VeltoIcons::chevronUp : VeltoIcons::chevronDown);
        VeltoPressable::onTap();
    }
    // Paints the card first and the icon square over it. `_icon` is a direct child of the row, so
    // its geometry is already in the row's coordinates. The hover fill is kept to rows that can be
    // expanded, so that the others don't look as if a tap did something.
    void paintEvent(QPaintEvent*) override {
        const VeltoColorScheme& c = velto(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(isHovered() && _expandable ? c.hover : c.surface);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        const ToneLook look = lookOf(_tone, c);
        const QRectF square(_icon->geometry());
        p.setBrush(look.bg);
        p.drawRoundedRect(square, 8, 8);
        paintVeltoIcon(&p, look.icon, square.center(), 16, look.fg);
    }

private:
    RemoteTone _tone;
    bool _expandable = false;
    bool _expanded = false;
    QWidget* _icon;
    QWidget* _details;
    VeltoIcon* _chevron = nullptr;
};

// The remote records: the explanation, then up to `limit` rows or "No remote approvals yet.".
QWidget* remoteSection(const AppLocalizations& l10n, const QList<RemoteApprovalRecord>& records,
                       int limit, const QDateTime& now) {
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("remoteSection"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    auto* intro = new VeltoLabel(
        l10n.pick("Requests sent to your phone while this computer was locked. Kept only on this "
                  "computer, encrypted.",
                  "电脑锁着时 AI 发到你手机上的请求,记录只存在这台电脑上(加密)。"),
        &VeltoText::rowSubtitle);
    intro->setWrap(true);
    col->addWidget(intro);
    if (records.isEmpty())
        col->addWidget(emptyLine(l10n.pick("No remote approvals yet.", "还没有远程确认记录。"),
                                 QStringLiteral("remoteEmpty")));
    // The smaller bound applies, so `limit` may exceed the number of records. The explicit <int>
    // is needed because size() returns a wider integer type than `limit`, and std::min can't
    // deduce one type from two.
    for (int i = 0; i < std::min<int>(limit, records.size()); ++i)
        col->addWidget(new RemoteRow(l10n, records[i], now, box));
    return box;
}

}  // namespace

// Drops the records whose summary ended as "merged" and keeps the order of the rest; a record
// without a summary stays. The card's count, the tab and the full log page all use this filtered
// list, so the number shown agrees with the records behind it.
QList<RemoteApprovalRecord> visibleRemoteRecords(const QList<RemoteApprovalRecord>& records) {
    QList<RemoteApprovalRecord> out;
    for (const RemoteApprovalRecord& r : records)
        if (!r.summary || r.summary->endReason != QLatin1String("merged"))
            out << r;
    return out;
}

// Puts an outcome code into words. Codes with the prefix mine: speak to the person holding the
// phone ("You denied"), the others describe what the phone or the computer did ("Denied on
// phone"). The exact code granted:0 is tested ahead of its prefix, as it would otherwise read "0
// min" instead of "once"; the same holds for mine:granted:0. A code that matches nothing is shown
// unchanged.
QString remoteStatusText(const AppLocalizations& l10n, const RemoteApprovalRecord& record) {
    const QString& code = record.outcome;
    QString text;
    // Returns what follows the prefix as text, without parsing it as a number: granted:15 gives
    // "15" and so "Phone allowed 15 min".
    const auto minutesOf = [&](const QString& prefix) { return code.mid(prefix.size()); };
    if (code == QLatin1String("pending"))
        text = l10n.pick("Waiting", "待确认");
    else if (code == QLatin1String("answered"))
        text = l10n.pick("Phone sent this item", "手机交出了这一条");
    else if (code == QLatin1String("revoked"))
        text = l10n.pick("Withdrawn (unlocked on computer)", "已撤回(电脑上已解锁)");
    else if (code == QLatin1String("denied"))
        text = l10n.pick("Denied on phone", "手机上拒绝了");
    else if (code == QLatin1String("unlocked_here"))
        text = l10n.pick("Unlocked on this computer", "在电脑上解锁了");
    else if (code == QLatin1String("no_peers"))
        text = l10n.pick("No phone to approve", "没有可确认的手机");
    else if (code == QLatin1String("failed"))
        text = l10n.pick("Couldn't reach your phone", "没能发到手机");
    else if (code == QLatin1String("expired"))
        text = l10n.pick("Nobody approved — expired", "没人确认,已过期");
    else if (code == QLatin1String("granted:0"))
        text = l10n.pick("Phone allowed once", "手机放行了这一次");
    else if (code.startsWith(QLatin1String("granted:")))
        text = l10n.pick(
            QStringLiteral("Phone allowed ") + minutesOf("granted:") + QStringLiteral(" min"),
            QStringLiteral("手机放行了 ") + minutesOf("granted:") + QStringLiteral(" 分钟"));
    else if (code == QLatin1String("mine:received"))
        text = l10n.pick("Received, not handled on this phone", "收到,未在这台手机处理");
    else if (code == QLatin1String("mine:answered"))
        text = l10n.pick("You handed over this item", "你交出了这一条");
    else if (code == QLatin1String("mine:denied"))
        text = l10n.pick("You denied", "你拒绝了");
    else if (code == QLatin1String("mine:granted:0"))
        text = l10n.pick("You allowed it once", "你放行了这一次");
    else if (code.startsWith(QLatin1String("mine:granted:")))
        text = l10n.pick(
            QStringLiteral("You allowed ") + minutesOf("mine:granted:") + QStringLiteral(" min"),
            QStringLiteral("你放行了 ") + minutesOf("mine:granted:") + QStringLiteral(" 分钟"));
    else
        text = code;
    // Delivery is recorded apart from the outcome, so this can follow any of the texts above, as
    // in "Waiting · notification not delivered".
    if (!record.delivered)
        text += QStringLiteral(" · ") + l10n.pick("notification not delivered", "通知没送到");
    return text;
}

// The order of the tests decides the result. A denial is danger even when the notification was not
// delivered. After the failed outcomes, a missing delivery turns what is left into a warning, a
// granted request included. Codes that pass all the tests, such as revoked and unlocked_here, end
// up neutral.
RemoteTone remoteTone(const RemoteApprovalRecord& record, const QDateTime& now) {
    const QString& code = record.outcome;
    if (code == QLatin1String("denied") || code == QLatin1String("mine:denied"))
        return RemoteTone::danger;
    if (code == QLatin1String("expired") || code == QLatin1String("no_peers") ||
        code == QLatin1String("failed"))
        return RemoteTone::warning;
    if (!record.delivered)
        return RemoteTone::warning;
    if (code == QLatin1String("pending"))
        return RemoteTone::pending;
    // A received request counts as pending for ten minutes: 599 seconds after `at` it is still
    // pending, from 600 on it is neutral. This test must stand before the one for the mine:
    // prefix, which would otherwise make it a success.
    if (code == QLatin1String("mine:received"))
        return record.at.secsTo(now) >= 600 ? RemoteTone::neutral : RemoteTone::pending;
    if (code == QLatin1String("answered") || code.startsWith(QLatin1String("granted:")) ||
        code.startsWith(QLatin1String("mine:")))
        return RemoteTone::success;
    return RemoteTone::neutral;
}

// Both languages share this form: 5 March at 09:07 gives "3/5 09:07". Month and day get no leading
// zero, hours and minutes do.
QString remoteRecordTime(const QDateTime& at) {
    const QDateTime local = at.toLocalTime();
    return QStringLiteral("%1/%2 %3")
        .arg(local.date().month())
        .arg(local.date().day())
        .arg(local.time().toString(QStringLiteral("HH:mm")));
}

// Works from its arguments alone, the time included, and leaves the decision on what is shared to
// the service's isAiReadable() instead of reading the item's fields here.
AiCenterFacts aiCenterFacts(const VaultService& service, const QList<VaultItem>& items,
                            const QList<AiAccessEntry>& log,
                            const QList<RemoteApprovalRecord>& history, const QDateTime& now) {
    AiCenterFacts f;
    for (const VaultItem& item : items)
        if (service.isAiReadable(item))
            f.shared << item;
    // Puts the latest change first. The sort is stable, so items with equal times keep the order
    // of the item list and don't swap places between rebuilds.
    std::stable_sort(f.shared.begin(), f.shared.end(), [](const VaultItem& a, const VaultItem& b) {
        return a.updatedAt > b.updatedAt;
    });
    // 604800 seconds are 7 days of 86400. The comparison below is strict, so a read that is
    // exactly 7 days old no longer counts.
    const QDateTime since = now.addSecs(-604800);
    for (const AiAccessEntry& e : log)
        f.readsIn7Days += e.at > since ? 1 : 0;
    f.remote = visibleRemoteRecords(history);
    return f;
}

// Asks for confirmation, then sets the access of each item to none and reports the result in a
// toast. The list is taken by value because the page starts this task without awaiting it: the
// coroutine still needs the items after the caller has returned. An empty list ends it without a
// question.
QCoro::Task<void> revokeAllAiAccess(QWidget* context, state::ProviderContainer& ref,
                                    QList<VaultItem> items) {
    if (items.isEmpty())
        co_return;
    // The page can go away during either of the waits below, and this pointer is then null. Before
    // the writes that means nothing is revoked; after them the changes stand and only the toast is
    // skipped.
    QPointer<QWidget> page(context);
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const int n = int(items.size());
    const QString phrase =
        n == 1 ? QStringLiteral("1 item") : QString::number(n) + QStringLiteral(" items");
    ConfirmDialogOptions options;
    options.dangerConfirm = true;
    options.icon = VeltoIcons::eyeOff;
    auto ask = ConfirmDialog::show(
        context, l10n.pick("Revoke all", "全部收回"),
        l10n.pick(
            phrase + QStringLiteral(" will no longer be visible to AI. Anything already read "
                                    "can't be taken back — change those passwords if "
                                    "needed."),
            QString::number(n) + QStringLiteral(" 个条目将不再对 AI "
                                                "可见。已经被读过的内容收不回来,必要时请更换对应"
                                                "密码。")),
        l10n.pick("Revoke AI access to all items?", "全部收回 AI 读取权限?"), options);
    const std::optional<bool> answer = co_await ask;
    // The answer may be empty as well as false. Comparing with an optional that holds true lets
    // only an explicit yes through.
    if (answer != std::optional<bool>(true) || !page)
        co_return;
    // Every change is shown at once and all are under way together; the toast waits for the
    // store, so it never says revoked for an item that is still open to AI.
    auto vault = ref.notifier(vaultServiceProvider);
    std::vector<QCoro::Task<void>> writes;
    writes.reserve(items.size());
    for (const VaultItem& item : items)
        writes.push_back(vault->setAiAccessAndWait(item.id, AiAccess::none));
    // Each write is awaited even when an earlier one failed, and an exception only raises the
    // count. Without the catch inside the loop, the first failure would leave the function and no
    // toast would appear. Three items with one failure are reported as "1 of 3 items".
    int failed = 0;
    for (auto& w : writes) {
        try {
            co_await w;
        } catch (...) {
            ++failed;
        }
    }
    if (!page)
        co_return;
    if (failed == 0) {
        ToastManager::show(page, l10n.pick(QStringLiteral("Revoked AI access to ") + phrase,
                                           QStringLiteral("已收回 ") + QString::number(n) +
                                               QStringLiteral(" 个条目")));
        co_return;
    }
    ToastManager::show(
        page,
        l10n.pick(
            QStringLiteral("Couldn't revoke AI access to %1 of %2 items — try again")
                .arg(failed)
                .arg(n),
            QStringLiteral("有 %1 / %2 个条目没能收回 AI 权限,请再试一次").arg(failed).arg(n)),
        {.durationMs = 4000, .icon = VeltoIcons::alert, .tone = ToastTone::warning});
}

// The order of the steps matters. The stack and `_bodyHolder` come first, because _rebuild() puts
// its content into the holder; the listeners follow, then the first build, and the tour last,
// since it points at widgets that this build creates.
AiCenterPage::AiCenterPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.AiCenterPage"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _stack = new QStackedLayout(this);
    auto* body = new QWidget;
    _bodyHolder = new QVBoxLayout(body);
    _bodyHolder->setContentsMargins(0, 0, 0, 0);
    _main = subPage(
        l10n.pick("AI Access", "AI 授权中心"),
        [this] {
            // If reaching the navigation or going back throws a standard exception, the tap simply
            // has no effect, and the exception does not escape into Qt's event handling.
            try {
                _ref.read(navigationProvider)->pop();
            } catch (const std::exception&) {
            }
        },
        body, this);
    _stack->addWidget(_main);
    // Another screen (the list's AI section) may hold a log loaded before the latest reads,
    // which change no item and so no list: the center loads it afresh when it opens.
    const bool logHeld = _ref.holds(aiAccessLogProvider);
    const auto again = [this](const auto&, const auto&) { _rebuild(); };
    _ref.listen(vaultServiceProvider, this, again);
    _ref.listen(aiAccessLogProvider, this, again);
    // Whether the log was held is asked before this page starts to listen, because its own
    // listener could otherwise count as a holder. The reload is requested only after listening, so
    // that the fresh log leads to a rebuild. If nobody held the log, there is no older copy to
    // discard.
    if (logHeld)
        _ref.invalidate(aiAccessLogProvider);
    _ref.listen(remoteApprovalHistoryProvider, this, again);
    _rebuild();
    // The bar's title and the body are the window's language: written again in a new one (a
    // log page opened over the center closes, its texts being of the old one).
    retranslateOnLanguageChange(this, [this] {
        const QString title = AppLocalizations::of(this).pick("AI Access", "AI 授权中心");
        if (auto* label = _main->findChild<VeltoLabel*>(QStringLiteral("subPageTitle")))
            label->setText(title);
        if (auto* back = _main->findChild<QWidget*>(QStringLiteral("subPageBack")))
            back->setAccessibleName(title);
        while (_stack->count() > 1)
            popPage();
        _rebuild();
    });
    // The phone layout's AI tour, once: the statistics, then the tabs.
    _tour = new FeatureTourScope(_ref, FeatureTour::ai, this, [this] { return _tourSteps(); });
    // The page is not shown yet while its constructor runs, so the check for visibility and layout
    // waits for the event loop. The guard covers a page that is destroyed before then.
    QPointer<AiCenterPage> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self && self->isVisible() && layoutModeOf(self) == LayoutMode::mobile)
            self->_tour->maybeStart();
    });
}

// Each step looks its widget up by name when it is asked, because _rebuild() replaces the body and
// a stored pointer would go stale. The names must match those set in _rebuild(). If the page or
// its body is gone, the lookup returns null.
QList<TourStep> AiCenterPage::_tourSteps() const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const auto named = [this](const char* name) {
        QPointer<const AiCenterPage> self(this);
        const QString key = QString::fromLatin1(name);
        return [self, key]() -> QWidget* {
            return self && self->_body ? self->_body->findChild<QWidget*>(key) : nullptr;
        };
    };
    return {
        {.locate = named("aiStatsRow"),
         .title = l10n.pick("What AI can use, and how often", "AI 能用多少、用了多少"),
         .body = l10n.pick("Items open to AI, reads in the last 7 days, and requests sent to this "
                           "phone while your computer was locked. Tap one to see it.",
                           "开放给 AI 的条目数、近 7 天被读了几次、电脑锁着时发到手机的请求数。"
                           "点哪块就看哪块。"),
         .radius = 14,
         .margin = 6},
        {.locate = named("aiTabs"),
         .title =
             l10n.pick("Access, reads and approvals, one at a time", "开放、读取、远程确认分开看"),
         .body = l10n.pick(
             "Open to AI controls what AI can touch — open an item from its ⋯ More → AI access, "
             "or take everything back with Revoke all. Recent reads shows each read. Remote "
             "approval lists requests sent to this phone while your computer was locked.",
             "「开放的条目」管 AI 能碰哪些,在条目「⋯ 更多 → AI 权限」里开放,「全部收回」一键撤掉;"
             "「最近读取」是 AI 每次读了什么;「远程确认」是电脑锁着时发到手机等你放行的请求。"),
         .radius = 10,
         .margin = 6},
    };
}

// The cards and the segmented control both lead here. A full rebuild keeps the highlighted card,
// the selected segment and the content below in agreement.
void AiCenterPage::selectTab(AiTab tab) {
    _tab = tab;
    _rebuild();
}

// A depth of 1 means that the center itself is showing; each open log page adds one.
int AiCenterPage::pageDepth() const {
    return _stack->count();
}

// The bottom page stays, whatever the number of calls. removeWidget() takes a page out of the
// stack without deleting it, so dropWidget() has to; it does so later, as the call can come from
// the page's own back control.
void AiCenterPage::popPage() {
    if (_stack->count() <= 1)
        return;
    QWidget* top = _stack->widget(_stack->count() - 1);
    _stack->removeWidget(top);
    dropWidget(top);
    _stack->setCurrentIndex(_stack->count() - 1);
}

// Builds the content anew from the current data. `_facts` must be filled before the rest, because
// the cards, the tabs and the remote log read it. Pages opened over the center are left alone and
// keep the rows they were opened with.
void AiCenterPage::_rebuild() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QDateTime now = _ref.read(clockProvider)->now();
    auto service = _ref.notifier(vaultServiceProvider);
    const QList<VaultItem> items = _ref.read(vaultServiceProvider);
    _facts = aiCenterFacts(*service, items, logOf(_ref), historyOf(_ref), now);
    // A change of tab comes from a card or a segment inside this very body, which is why it is
    // dropped and not deleted at once. Being hidden, it takes no room beside its successor until
    // it is gone.
    dropWidget(_body);
    _body = new QWidget;
    _body->setObjectName(QStringLiteral("aiCenterBody"));
    auto* col = new QVBoxLayout(_body);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto* statsRow = new QWidget(_body);
    statsRow->setObjectName(QStringLiteral("aiStatsRow"));
    auto* stats = new QHBoxLayout(statsRow);
    stats->setContentsMargins(0, 0, 0, 0);
    stats->setSpacing(12);
    const auto card = [&](const QString& name, const QString& label, int value, VeltoIcons icon,
                          AiTab tab) {
        auto* c = new StatCard(label, QString::number(value), icon,
                               _tab == tab ? StatTone::primary : StatTone::neutral, std::nullopt,
                               {}, [this, tab] { selectTab(tab); });
        c->setObjectName(name);
        stats->addWidget(c, 1);
    };
    card(QStringLiteral("aiStatShared"), l10n.pick("Shared with AI", "开放给 AI"),
         int(_facts.shared.size()), VeltoIcons::eye, AiTab::granted);
    card(QStringLiteral("aiStatReads"), l10n.pick("7-day reads", "7 天读取"), _facts.readsIn7Days,
         VeltoIcons::clock, AiTab::reads);
    card(QStringLiteral("aiStatRemote"), l10n.pick("Remote approvals", "远程确认"),
         int(_facts.remote.size()), VeltoIcons::device, AiTab::remote);
    col->addWidget(statsRow);
    col->addWidget(new HintCard(
        VeltoIcons::shield, HintTone::neutral, std::nullopt,
        l10n.pick("AI can only read the items you share. Every read by an AI assistant on your "
                  "computer is logged here, and shows up on your other devices after sync.",
                  "只有你开放的条目 AI 才读得到。电脑上的 AI "
                  "助手每读一次都记在这里,同步后其他设备也看得见。")));
    // The control works with int, so the tab goes in as a number and comes back through AiTab(t).
    // The options are made from the enumerators themselves, which keeps the conversion back valid.
    auto* segments =
        new VeltoSegmented<int>({{int(AiTab::granted), l10n.pick("Shared items", "开放的条目")},
                                 {int(AiTab::reads), l10n.pick("Recent reads", "最近读取")},
                                 {int(AiTab::remote), l10n.pick("Remote approvals", "远程确认")}},
                                int(_tab), [this](int t) { selectTab(AiTab(t)); });
    segments->setObjectName(QStringLiteral("aiTabs"));
    col->addWidget(segments);
    if (_tab == AiTab::granted)
        col->addWidget(_grantedTab(_body));
    else if (_tab == AiTab::reads)
        col->addWidget(_readsTab(_body));
    else
        col->addWidget(_remoteTab(_body));
    _bodyHolder->addWidget(_body);
}

QWidget* AiCenterPage::_grantedTab(QWidget* parent) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("aiGrantedTab"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    if (_facts.shared.isEmpty()) {
        col->addWidget(emptyLine(l10n.pick("No items shared with AI yet", "还没有开放给 AI 的条目"),
                                 QStringLiteral("aiSharedEmpty")));
        return box;
    }
    auto* header = new QHBoxLayout;
    const QString n = QString::number(_facts.shared.size());
    auto* count = new VeltoLabel(
        l10n.pick(n + QStringLiteral(" open to AI"), n + QStringLiteral(" 条开放给 AI")),
        &VeltoText::section, box);
    count->setObjectName(QStringLiteral("aiSharedCount"));
    header->addWidget(count, 1);
    // The link keeps its own copy, so it acts on the items that were listed when it was built,
    // whatever happens to `_facts` later. The returned task is let go; the coroutine goes on by
    // itself and reports through its toast.
    const QList<VaultItem> shared = _facts.shared;
    auto* revoke = new VeltoTextLink(
        l10n.pick("Revoke all", "全部收回"),
        [this, shared] { (void)revokeAllAiAccess(this, _ref, shared); }, std::nullopt,
        velto(this).danger, box);
    revoke->setObjectName(QStringLiteral("aiRevokeAll"));
    header->addWidget(revoke);
    col->addLayout(header);
    // The newest read of each item (the log comes newest first).
    QHash<QString, AiAccessEntry> lastRead;
    // Only the first entry met for an id is stored. With reads of one item at 14:00 and 09:00, the
    // one at 14:00 comes first and stays. The map is filled in one pass, so the rows below need no
    // search through the log.
    for (const AiAccessEntry& e : logOf(_ref))
        if (!lastRead.contains(e.itemId))
            lastRead.insert(e.itemId, e);
    const QDateTime now = _ref.read(clockProvider)->now();
    for (int i = 0; i < _facts.shared.size(); ++i) {
        const VaultItem& item = _facts.shared[i];
        const AiAccess access = aiAccessOf(item.aiReadable, item.aiUseOnly);
        QString read;
        if (auto it = lastRead.constFind(item.id); it != lastRead.constEnd())
            read = l10n.pick("Last: ", "最近:") + aiAccessClientLabel(l10n, *it) +
                   QStringLiteral(" · ") + aiAccessRelativeTime(l10n, it->at, now);
        else
            read = l10n.pick("Not read by AI yet", "还没被 AI 读过");
        const QString subtitle = aiAccessLabel(l10n, access) + QStringLiteral(" · ") + read;
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(12, 10, 8, 10);
        line->setSpacing(10);
        line->addWidget(centerItemIcon(item, 30), 0, Qt::AlignVCenter);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* t = new VeltoLabel(item.title, &VeltoText::rowTitle);
        t->setMaxLines(1);
        t->setElide(true);
        texts->addWidget(t);
        auto* s = new VeltoLabel(subtitle, &VeltoText::rowSubtitle);
        s->setObjectName(QStringLiteral("aiGrantSubtitle"));
        s->setMaxLines(1);
        s->setElide(true);
        texts->addWidget(s);
        line->addLayout(texts, 1);
        // The callback captures a copy of the item, not a reference: `item` refers into `_facts`,
        // which the next rebuild replaces.
        auto* surface = new VeltoCard(
            row, QMargins(0, 0, 0, 0), false, 12, [this, item] { openAccessLog(item); }, box);
        surface->setObjectName(QStringLiteral("aiGrantRow:%1").arg(i));
        surface->setAccessibleName(item.title + QLatin1Char(',') + subtitle);
        auto* dots =
            new VeltoIconButton(VeltoIcons::dots, {}, l10n.pick("AI access", "AI 权限"), 28, row);
        dots->setObjectName(QStringLiteral("aiGrantAccess:%1").arg(i));
        // The picker is opened at this button, which a rebuild may have deleted in the meantime;
        // the guarded pointer is then null and nothing opens.
        QPointer<VeltoIconButton> anchor(dots);
        state::ProviderContainer& ref = _ref;
        dots->setOnPressed([anchor, &ref, item] {
            if (anchor)
                (void)pickAiAccess(anchor, ref, item);
        });
        line->addWidget(dots, 0, Qt::AlignVCenter);
        col->addWidget(surface);
    }
    return box;
}

QWidget* AiCenterPage::_readsTab(QWidget* parent) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("aiReadsTab"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    const QList<AiAccessEntry> log = logOf(_ref);
    if (log.isEmpty()) {
        col->addWidget(emptyLine(l10n.pick("No AI reads yet", "还没有 AI 读取记录"),
                                 QStringLiteral("aiReadsEmpty")));
        return box;
    }
    // Relative ages are measured once, at build time, and move on only with the next rebuild.
    col->addWidget(buildAiAccessList(_ref, l10n, log.mid(0, kListLimit),
                                     _ref.read(vaultServiceProvider), true, false,
                                     _ref.read(clockProvider)->now()));
    if (log.size() > kListLimit) {
        const QString n = QString::number(log.size());
        auto* more = new VeltoTextLink(
            l10n.pick(QStringLiteral("All ") + n,
                      QStringLiteral("全部 ") + n + QStringLiteral(" 条")),
            [this] { openAccessLog(std::nullopt); }, std::nullopt, {}, box);
        more->setObjectName(QStringLiteral("aiReadsAll"));
        col->addWidget(more, 0, Qt::AlignLeft);
    }
    return box;
}

QWidget* AiCenterPage::_remoteTab(QWidget* parent) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("aiRemoteTab"));
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    // This tab works on `_facts.remote`, so the number in the link below counts the filtered
    // records, just like the card at the top.
    col->addWidget(remoteSection(l10n, _facts.remote, kListLimit, _ref.read(clockProvider)->now()));
    if (_facts.remote.size() > kListLimit) {
        const QString n = QString::number(_facts.remote.size());
        auto* more = new VeltoTextLink(
            l10n.pick(QStringLiteral("All ") + n,
                      QStringLiteral("全部 ") + n + QStringLiteral(" 条")),
            [this] { openRemoteLog(); }, std::nullopt, {}, box);
        more->setObjectName(QStringLiteral("aiRemoteAll"));
        col->addWidget(more, 0, Qt::AlignLeft);
    }
    return box;
}

// Opens a page over the center, with the reads of one item or, without an item, the whole log. The
// entries are filtered before the limit is applied, so 1000 counts matching entries only. The page
// has no listener of its own: a later read shows up when it is opened again.
void AiCenterPage::openAccessLog(std::optional<VaultItem> item) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QList<AiAccessEntry> entries;
    for (const AiAccessEntry& e : logOf(_ref))
        if (!item || e.itemId == item->id)
            entries << e;
    QWidget* body = nullptr;
    if (entries.isEmpty()) {
        body = new VeltoEmptyState(VeltoIcons::clock,
                                   l10n.pick("No AI reads yet", "还没有 AI 读取记录"));
        body->setObjectName(QStringLiteral("aiLogEmpty"));
    } else {
        // `!item` turns item names on only for the whole log, where rows can belong to different
        // items; on a single item's page the bar already shows the title. Times are absolute here,
        // so `now` is not used and stays empty.
        body = buildAiAccessList(_ref, l10n, entries.mid(0, kLogLimit),
                                 _ref.read(vaultServiceProvider), !item, true, QDateTime());
    }
    QWidget* page = subPage(
        item ? item->title : l10n.pick("Access log", "访问记录"), [this] { popPage(); }, body,
        this);
    page->setObjectName(QStringLiteral("AiAccessLogPage"));
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
}

// Reuses the tab's section with the higher limit, so rows and empty text are the same in both
// places. The records come from the `_facts` of the last rebuild, not from the provider.
void AiCenterPage::openRemoteLog() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QWidget* body = remoteSection(l10n, _facts.remote, kLogLimit, _ref.read(clockProvider)->now());
    QWidget* page = subPage(
        l10n.pick("Remote approvals", "远程确认"), [this] { popPage(); }, body, this);
    page->setObjectName(QStringLiteral("RemoteLogPage"));
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
}

}  // namespace tessaro::ui

namespace tessaro::ui {

// Hands on whatever the service's history() returns, merged records included; aiCenterFacts()
// filters them for display. The page listens to this provider, so it is rebuilt once the history
// arrives.
const state::FutureProvider<QList<RemoteApprovalRecord>> remoteApprovalHistoryProvider{
    "remoteApprovalHistoryProvider",
    [](state::Ref ref) -> QCoro::Task<QList<RemoteApprovalRecord>> {
        auto service = ref.read(remoteApprovalServiceProvider);
        co_return co_await service->history();
    },
    state::Lifetime::autoDispose};

}  // namespace tessaro::ui
