/*
 * Keeps a scrolling column of page parts in step with the state container. The constructor builds
 * the parts, listens to the providers and runs the refresh methods, which read the container again
 * instead of using the notification's value. refreshBody() picks the error, skeleton or report
 * view and swaps it in through showInArea(); the others update their own part, the AI row by
 * replacing it. A tap on a counter runs showFindings(), which fills a sheet from
 * findingSheetItems(), waits for a choice and navigates. Both coroutines hold a QPointer to the
 * page, because it may be destroyed while they wait.
 */
#include "vault_ui/watchtower/mobile_watchtower_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app_core/routing/app_routes.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/items/item_tile_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/layout_mode.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/mobile_sheet.h"
#include "vault_ui/watchtower/reminders_card.h"
#include "vault_ui/watchtower/score_ring.h"
#include "vault_ui/watchtower/watchtower_findings.h"
#include "vault_ui/watchtower/watchtower_page.h"
#include "vault_ui/watchtower/watchtower_pieces.h"
#include "vault_ui/watchtower/watchtower_texts.h"

namespace tessaro::ui {

QList<VaultItem> findingSheetItems(state::ProviderContainer& ref, const WatchtowerReport& report,
                                   WatchtowerFindingKind kind) {
    auto service = ref.notifier(vaultServiceProvider);
    QSet<QString> seen;
    QList<VaultItem> items;
    for (const WatchtowerFinding& f : report.findings) {
        if (f.kind != kind || seen.contains(f.itemId))
            continue;
        // The id is marked as seen before the lookup, so an item that is gone is looked up once,
        // however many findings name it. Findings for A, B, A give A, B.
        seen.insert(f.itemId);
        if (auto item = service->get(f.itemId))
            items.append(std::move(*item));
    }
    // The partition is stable, so both groups keep the report's order: A (soon), B (expired), C
    // (soon), D (expired) become B, D, A, C.
    if (kind == WatchtowerFindingKind::expiringSoon)
        std::stable_partition(items.begin(), items.end(),
                              [&service](const VaultItem& i) { return service->isExpired(i); });
    return items;
}

namespace {

// One item of a counter's sheet: its icon, title and second line; a tap opens it.
class FindingItemTile final : public VeltoPressable {
public:
    // Title and second line are copied into labels here and the item itself is not kept, so a tile
    // in an open sheet does not follow later edits of the item.
    FindingItemTile(state::ProviderContainer& ref, const VaultItem& item,
                    std::function<void()> onTap, QWidget* parent)
        : VeltoPressable(parent), _onTap(std::move(onTap)) {
        setObjectName(QStringLiteral("findingItem:") + item.id);
        const AppLocalizations& l = AppLocalizations::of(parent);
        auto* h = new QHBoxLayout(this);
        h->setContentsMargins(12, 8, 12, 8);
        h->setSpacing(12);
        QWidget* icon = itemLeadingIcon(ref, item, 36, this);
        // The icon and the texts let mouse events through, so a press anywhere on the tile reaches
        // the tile itself and its pressed and hover states cover the whole row.
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        h->addWidget(icon, 0, Qt::AlignVCenter);
        auto* texts = new QWidget(this);
        texts->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* v = new QVBoxLayout(texts);
        v->setContentsMargins(0, 0, 0, 0);
        v->setSpacing(2);
        auto* title = new VeltoLabel(item.title, &VeltoText::rowTitle, texts);
        title->setMaxLines(1);
        v->addWidget(title);
        const QString second = tileSubtitle(l, item, false);
        // Without a second line no label is made at all: an empty one would still take its spacing
        // and push the title off the vertical centre.
        if (!second.isEmpty()) {
            auto* sub = new VeltoLabel(second, &VeltoText::rowSubtitle, texts);
            sub->setMaxLines(1);
            v->addWidget(sub);
        }
        h->addWidget(texts, 1, Qt::AlignVCenter);
        setAccessibleName(item.title);
        // Has to run in this constructor and not in the base one: only here does the virtual
        // isInteractive() resolve to the override below.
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
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // Pressed wins over hovered, since a pressed tile is usually under the pointer as well.
        p.setBrush(isPressed() ? c.selection : (isHovered() ? c.hover : c.surface));
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }

private:
    std::function<void()> _onTap;
};

// The list inside a sheet: as tall as its rows, at most `maxHeight`.
class SheetList final : public QScrollArea {
public:
    SheetList(QWidget* rows, int maxHeight, QWidget* parent)
        : QScrollArea(parent), _rows(rows), _max(maxHeight) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        useVeltoScrollBar(this);
        setWidget(rows);
        // Must follow setWidget(), which turns autoFillBackground on for the widget it receives.
        // Done earlier, the setting would be lost and the rows would paint their own background
        // over the sheet's.
        viewport()->setAutoFillBackground(false);
        rows->setAutoFillBackground(false);
    }
    // Rows that wrap need a width before they can tell their height, so the current width is used,
    // but at least 320: a list not yet laid out could otherwise report far too tall a height. With
    // a maximum of 480, rows of 200 give 200 and rows of 900 give 480, and the rest scrolls.
    QSize sizeHint() const override {
        const int w = std::max(width(), 320);
        const int h =
            _rows->hasHeightForWidth() ? _rows->heightForWidth(w) : _rows->sizeHint().height();
        return {w, std::min(h, _max)};
    }
    // The same as the size hint, so that a layout does not squeeze the list below the height of
    // its rows while that is under the maximum.
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    QWidget* _rows;
    int _max;
};

// The page's frame: the large title "Security" over the scrolling content.
MobileLargeTitlePage* newFrame(const AppLocalizations& l, QWidget* content, QWidget* parent) {
    // Called from the constructor and again on a language change. The object name set below is
    // what changeEvent() searches for, so the two must stay the same.
    auto* frame = new MobileLargeTitlePage(l.pick("Security", "安全"), content,
                                           QMargins(20, 8, 20, 110), parent);
    frame->setObjectName(QStringLiteral("mobileSecurityFrame"));
    return frame;
}

// Fills the page with the theme's background, read at each paint, so a repaint is enough to pick
// up another theme. It is also the parent of the frame, and its layout takes the new frame when
// changeEvent() replaces it.
class PlainBackground final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), velto(this).background);
    }
};

}  // namespace

// ---- the page

MobileWatchtowerPage::MobileWatchtowerPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.MobileWatchtowerPage"));
    const AppLocalizations& l = AppLocalizations::of(parent ? parent : this);
    // Made without a parent: newFrame() receives it at the end of the layout work, and
    // changeEvent() later hands the same widget to a new frame. The labels and holders inside it
    // therefore outlive any one frame.
    _content = new QWidget;
    _content->setObjectName(QStringLiteral("mobileWatchtowerContent"));
    auto* col = new QVBoxLayout(_content);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(14);

    // The scan status and Rescan.
    auto* statusLine = new QHBoxLayout;
    statusLine->setSpacing(8);
    _status = new VeltoLabel({}, &VeltoText::rowSubtitle, _content);
    _status->setObjectName(QStringLiteral("mobileWatchtowerStatus"));
    statusLine->addWidget(_status, 1, Qt::AlignVCenter);
    VeltoButtonOptions ro;
    ro.variant = VeltoButtonVariant::ghost;
    ro.size = VeltoButtonSize::sm;
    ro.leadingIcon = VeltoIcons::refresh;
    _rescan = new VeltoButton(
        l.pick("Rescan", "重新扫描"), [this] { rescan(); }, ro, _content);
    _rescan->setObjectName(QStringLiteral("mobileWatchtowerRescan"));
    statusLine->addWidget(_rescan, 0, Qt::AlignVCenter);
    col->addLayout(statusLine);

    // The breach-check card.
    auto* toggleCard = new WatchtowerCard(false, _content);
    toggleCard->setObjectName(QStringLiteral("mobileBreachCheckCard"));
    auto* tv = new QVBoxLayout(toggleCard);
    tv->setContentsMargins(16, 14, 16, 14);
    tv->setSpacing(6);
    auto* th = new QHBoxLayout;
    th->setSpacing(10);
    _toggleIcon = new VeltoIcon(VeltoIcons::shield, 18, {}, toggleCard);
    th->addWidget(_toggleIcon, 0, Qt::AlignVCenter);
    _toggleTitle =
        new VeltoLabel(watchtower_texts::breachCheckTitle(l), &VeltoText::rowTitle, toggleCard);
    th->addWidget(_toggleTitle, 1, Qt::AlignVCenter);
    // The toggle starts as off and its line as empty; refreshToggle() at the end of the
    // constructor sets both from the stored setting.
    _toggle = new VeltoToggle(
        false, [this](bool on) { runDetached(toggleBreachCheck(on)); }, false, toggleCard);
    _toggle->setObjectName(QStringLiteral("mobileBreachCheckToggle"));
    _toggle->setAccessibleName(watchtower_texts::breachCheckTitle(l));
    th->addWidget(_toggle, 0, Qt::AlignVCenter);
    tv->addLayout(th);
    _toggleLine = new VeltoLabel({}, &VeltoText::rowSubtitle, toggleCard);
    tv->addWidget(_toggleLine);
    col->addWidget(toggleCard);

    // The two holders fix the places of the AI row and the report in the column. Their contents
    // are replaced later without having to work out an insert position.
    _aiRowHolder = new QWidget(_content);
    auto* ah = new QVBoxLayout(_aiRowHolder);
    ah->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_aiRowHolder);

    _reportHolder = new QWidget(_content);
    auto* rh = new QVBoxLayout(_reportHolder);
    rh->setContentsMargins(0, 0, 0, 0);
    col->addWidget(_reportHolder);
    col->addStretch(1);

    auto* background = new PlainBackground(this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(background);
    auto* bg = new QVBoxLayout(background);
    bg->setContentsMargins(0, 0, 0, 0);
    bg->addWidget(newFrame(l, _content, background));

    // Each listener is tied to this page as its context and refreshes only the parts that depend
    // on its provider. A new report touches the status line as well as the body, since the line
    // shows the scan time.
    ref.listen(watchtowerReportProvider, this, [this](const auto&) {
        refreshStatus();
        refreshBody();
    });
    ref.listen(watchtowerHibpRunningProvider, this, [this](const auto&) { refreshStatus(); });
    ref.listen(hibpEnabledProvider, this, [this](const auto&) { refreshToggle(); });
    ref.listen(vaultServiceProvider, this, [this](const auto&) {
        refreshAiRow();
        refreshBody(true);  // the sheets and the reminders read the list
    });
    // The rebuild is forced because a theme change leaves the report equal, while buildBody()
    // stores some colours as plain values, such as the danger colour of a caption. The zero timer
    // lets the current round of notifications finish first.
    ref.listen(themeModeProvider, this,
               [this](const auto&) { QTimer::singleShot(0, this, [this] { refreshBody(true); }); });
    auto* tick = new QTimer(this);
    // The status text is worked out from the scan time and the current time, so it grows stale
    // with no provider changing. Every 30 seconds it is written again.
    tick->setInterval(30'000);
    connect(tick, &QTimer::timeout, this, [this] { refreshStatus(); });
    tick->start();
    // First fill of all parts. It comes after the layout work, because the refresh methods use the
    // labels, the toggle and the holders without null checks.
    refreshStatus();
    refreshToggle();
    refreshAiRow();
    refreshBody();
}

void MobileWatchtowerPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The event can arrive while the constructor is still running, before the labels exist; a null
    // _status stands for that state.
    if (event->type() != QEvent::LanguageChange || !_status)
        return;
    // Put off to the event loop, so the widgets are not replaced in the middle of the event's
    // delivery. With the page as context, the call is dropped if the page is destroyed first.
    QTimer::singleShot(0, this, [this] {
        const AppLocalizations* l = AppLocalizations::maybeOf(this);
        if (!l)
            return;
        // The large title is drawn in two places (the heading and the bar shown on scrolling):
        // the frame is built again around the same content.
        if (auto* old = findChild<MobileLargeTitlePage*>(QStringLiteral("mobileSecurityFrame"))) {
            QWidget* holder = old->parentWidget();
            // The new frame receives _content before the old one is given up. A widget deletes its
            // children with it, so in the other order _content and every label the page points to
            // would go too.
            holder->layout()->addWidget(newFrame(*l, _content, holder));
            // The old frame stays in the widget tree until the deferred delete runs. Clearing its
            // name keeps findChild() from finding it instead of the new frame.
            old->setObjectName({});
            old->hide();
            old->deleteLater();
        }
        // These two texts are written only in the constructor and here; the refresh methods below
        // renew the others.
        _toggleTitle->setText(watchtower_texts::breachCheckTitle(*l));
        _toggle->setAccessibleName(watchtower_texts::breachCheckTitle(*l));
        refreshStatus();
        refreshToggle();
        // The count is unchanged by a new language, so refreshAiRow() would return early and keep
        // the old text. -1 matches no real count and forces the row to be built again.
        _aiCount = -1;
        refreshAiRow();
        refreshBody(true);
    });
}

QString MobileWatchtowerPage::status() const {
    return _status->text();
}

void MobileWatchtowerPage::refreshStatus() {
    const AppLocalizations& l = AppLocalizations::of(this);
    const auto report = _ref.read(watchtowerReportProvider);
    const bool breachRunning = _ref.read(watchtowerHibpRunningProvider);
    // A running online check comes before the time of the last scan, so an existing report does
    // not hide that work is going on.
    if (breachRunning)
        _status->setText(watchtower_texts::checkingOnline(l));
    else if (!report.hasError() && report.value())
        _status->setText(
            formatLastScan(l, report.value()->scannedAt, _ref.read(clockProvider)->now()));
    else
        _status->setText(l.pick("Scanning…", "扫描中…"));
    _rescan->setLabel(l.pick("Rescan", "重新扫描"));
    // Blocked during a scan as well as during the online check, so the button cannot start a
    // second run on top of either.
    _rescan->setDisabled(breachRunning || report.isLoading());
}

void MobileWatchtowerPage::refreshToggle() {
    const AppLocalizations& l = AppLocalizations::of(this);
    const bool on = _ref.read(hibpEnabledProvider);
    _toggle->setValue(on);
    _toggleLine->setText(watchtower_texts::breachCheckLine(l, on));
    // The function captures the switch state but receives the colour scheme when called, so a new
    // theme needs no new function. A change of state does, which is why it is set at each refresh.
    _toggleIcon->setColorFn(
        [on](const VeltoColorScheme& c) { return on ? c.accent : c.textTertiary; });
}

// Counts the items AI assistants may read and builds the row again only when that number differs
// from the one shown. As _aiCount starts at -1, the first call always goes through, even with a
// count of 0, and hides the holder.
void MobileWatchtowerPage::refreshAiRow() {
    auto service = _ref.notifier(vaultServiceProvider);
    int n = 0;
    for (const VaultItem& item : _ref.read(vaultServiceProvider))
        n += service->isAiReadable(item) ? 1 : 0;
    if (n == _aiCount)
        return;
    _aiCount = n;
    // _aiRow is cleared along with the deferred delete, so aiRow() returns null and not a dying
    // widget when the new count is 0.
    if (_aiRow) {
        _aiRow->hide();
        _aiRow->deleteLater();
        _aiRow = nullptr;
    }
    // Hiding the holder, and not just leaving it empty, also removes the column's 14 pixel gap
    // around it.
    _aiRowHolder->setVisible(n > 0);
    if (n == 0)
        return;
    const AppLocalizations& l = AppLocalizations::of(this);
    const QString title = l.pick("AI Access", "AI 授权中心");
    const QString line =
        l.isChinese() ? QStringLiteral("%1 个条目已开放给 Mac 上的 AI 助手").arg(n)
                      : itemPhrase(n) + QStringLiteral(" shared with AI assistants on your Mac");
    auto* body = new QWidget;
    auto* h = new QHBoxLayout(body);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(12);
    auto* tile = new WatchtowerCard(false, body);
    tile->setFixedSize(36, 36);
    auto* tl = new QVBoxLayout(tile);
    tl->setContentsMargins(0, 0, 0, 0);
    auto* eye = new VeltoIcon(VeltoIcons::eye, 18, {}, tile);
    eye->setColorFn([](const VeltoColorScheme& c) { return c.accent; });
    tl->addWidget(eye, 0, Qt::AlignCenter);
    h->addWidget(tile, 0, Qt::AlignVCenter);
    auto* texts = new QWidget(body);
    auto* v = new QVBoxLayout(texts);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    v->addWidget(new VeltoLabel(title, &VeltoText::rowTitle, texts));
    v->addWidget(new VeltoLabel(line, &VeltoText::rowSubtitle, texts));
    h->addWidget(texts, 1, Qt::AlignVCenter);
    auto* chevron = new VeltoIcon(VeltoIcons::chevronRight, 14, {}, body);
    h->addWidget(chevron, 0, Qt::AlignVCenter);
    // Everything inside the body gives up its mouse events, so a press on a label or icon falls
    // through to the body, which ignores it, and from there to the card with the tap handler.
    for (QWidget* w : body->findChildren<QWidget*>())
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* card = new VeltoCard(body, QMargins(14, 12, 14, 12), false, 12, [this] {
        _ref.read(navigationProvider)->push(QStringLiteral("/settings/ai-readable"));
    });
    card->setObjectName(QStringLiteral("aiReadableRow"));
    card->setAccessibleName(title + QStringLiteral(",") + line);
    _aiRow = card;
    _aiRowHolder->layout()->addWidget(card);
}

// Replaces whatever the report area holds with the given widget. takeAt() hands over the layout
// item, which is deleted at once, but that does not delete its widget. The widget goes through
// deleteLater(), because the call may come from a handler inside it, such as the retry of the
// error view.
void MobileWatchtowerPage::showInArea(QWidget* widget) {
    QLayout* box = _reportHolder->layout();
    while (QLayoutItem* it = box->takeAt(0)) {
        if (QWidget* w = it->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete it;
    }
    box->addWidget(widget);
}

// Chooses one of three views and rebuilds only if the view or its content differs from what is
// shown. Without that check each notification would replace the reminder rows too, even in the
// middle of a swipe. `force` is for changes the comparison cannot see: language, theme and vault
// items.
void MobileWatchtowerPage::refreshBody(bool force) {
    const auto state = _ref.read(watchtowerReportProvider);
    if (state.hasError()) {
        const QString message = friendlyError(state.error(), {.ctx = this});
        // A second failure with the same message keeps the view; another message replaces it.
        if (force || _body != Body::error || message != _shownError) {
            _shownError = message;
            // Cleared before the old view is dropped, so reportBody() never returns a widget
            // waiting for deletion. Resetting the stored report makes the next report count as
            // new, even if it equals the last one shown.
            _report = nullptr;
            _shownReport.reset();
            showInArea(buildScanFailed(
                message, [this] { _ref.invalidate(watchtowerReportProvider); }, _reportHolder));
        }
        _body = Body::error;
        return;
    }
    const auto& report = state.value();
    if (!report || isEmptyReport(*report)) {
        if (force || _body != Body::skeleton) {
            _report = nullptr;
            _shownReport.reset();
            showInArea(buildSkeleton());
        }
        _body = Body::skeleton;
        return;
    }
    // An empty _shownReport compares unequal to any report, so the first report after an error or
    // skeleton is always built.
    if (force || _body != Body::report || _shownReport != *report) {
        _shownReport = *report;
        _report = buildBody(*report);
        showInArea(_report);
    }
    _body = Body::report;
}

// Builds the whole report view from one report: reminders, score, optional warning, counters,
// recommendations. Nothing in it is updated later except what RemindersCard does by itself; a new
// report means a new view.
QWidget* MobileWatchtowerPage::buildBody(const WatchtowerReport& report) {
    const AppLocalizations& l = AppLocalizations::of(this);
    auto* body = new QWidget(_reportHolder);
    body->setObjectName(QStringLiteral("mobileWatchtowerReport"));
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    v->addWidget(new RemindersCard(_ref, true, body));

    auto* score = new WatchtowerCard(false, body);
    score->setObjectName(QStringLiteral("mobileScoreCard"));
    auto* sh = new QHBoxLayout(score);
    sh->setContentsMargins(16, 16, 16, 16);
    sh->setSpacing(16);
    sh->addWidget(new ScoreRing(report.score, true, score), 0, Qt::AlignVCenter);
    auto* texts = new QWidget(score);
    auto* tv = new QVBoxLayout(texts);
    tv->setContentsMargins(0, 0, 0, 0);
    tv->setSpacing(4);
    tv->addWidget(new VeltoLabel(l.pick("Security score", "安全评分"), &VeltoText::section, texts));
    auto* summary = new VeltoLabel(mobileScoreSummary(l, report.score, report.issueCount),
                                   &VeltoText::cardTitle, texts);
    summary->setObjectName(QStringLiteral("mobileScoreSummary"));
    tv->addWidget(summary);
    auto* detail =
        new VeltoLabel(mobileScoreDetail(l, report.issueCount), &VeltoText::rowSubtitle, texts);
    detail->setObjectName(QStringLiteral("mobileScoreDetail"));
    tv->addWidget(detail);
    sh->addWidget(texts, 1, Qt::AlignVCenter);
    v->addWidget(score);

    if (report.breachCheckIncomplete) {
        auto* hint = new HintCard(VeltoIcons::alert, HintTone::warning, std::nullopt,
                                  watchtower_texts::breachIncomplete(l), false, body);
        hint->setObjectName(QStringLiteral("breachIncomplete"));
        v->addWidget(hint);
    }

    QList<QWidget*> cells;
    const VeltoColorScheme& colors = velto(this);
    for (const StatSpec& s : mobileStats(l, report)) {
        const int count = report.countOf(s.kind);
        // A counter at 0 keeps an empty function and so gets no tap action, as its sheet would
        // have nothing to list. Kind and title are copied, because the spec lives only as long as
        // this loop.
        std::function<void()> tap;
        if (count > 0) {
            const auto kind = s.kind;
            const QString title = s.label;
            tap = [this, kind, title] { runDetached(showFindings(kind, title)); };
        }
        auto* card = new StatCard(s.label, QString::number(count), s.icon, s.tone, s.caption,
                                  s.captionDanger ? colors.danger : QColor(), tap);
        card->setObjectName(QStringLiteral("mstat:") + watchtowerFindingCode(s.kind));
        cells.append(card);
    }
    // The column count is 2 whatever argument the grid passes.
    v->addWidget(new StatGrid(
        cells, [](int) { return 2; }, 10, body));

    v->addWidget(new VeltoLabel(l.pick("Recommendations", "建议操作"), &VeltoText::section, body));
    for (const RecommendationSpec& r : mobileRecommendations(l, report)) {
        auto* hint = new HintCard(r.icon, r.tone, r.title, r.text, false, body);
        hint->setObjectName(QStringLiteral("mobileRecommendation"));
        v->addWidget(hint);
    }
    return body;
}

// Placeholder with the outline of the score card in buildBody(): the same margins and spacing, a
// block where the ring goes and three bars for its texts. Keep the two alike, or the page jumps
// when the report arrives.
QWidget* MobileWatchtowerPage::buildSkeleton() {
    auto* box = new QWidget(_reportHolder);
    box->setObjectName(QStringLiteral("mobileWatchtowerSkeleton"));
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(12);
    auto* card = new WatchtowerCard(false, box);
    auto* h = new QHBoxLayout(card);
    h->setContentsMargins(16, 16, 16, 16);
    h->setSpacing(16);
    h->addWidget(new VeltoSkeleton(80, 80, 40, card));
    auto* bars = new QWidget(card);
    auto* bv = new QVBoxLayout(bars);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->setSpacing(8);
    bv->addWidget(new VeltoSkeleton(90, 10, 4, bars));
    bv->addWidget(new VeltoSkeleton(150, 16, 5, bars));
    bv->addWidget(new VeltoSkeleton(std::nullopt, 10, 4, bars));
    h->addWidget(bars, 1, Qt::AlignVCenter);
    v->addWidget(card);
    for (int i = 0; i < 4; ++i)
        v->addWidget(new VeltoSkeletonListTile(box));
    return box;
}

// Only starts the scan. The outcome comes back through the listener on watchtowerReportProvider,
// which refreshes the status and the body.
void MobileWatchtowerPage::rescan() {
    _ref.notifier(watchtowerReportProvider)->rescan();
}

QCoro::Task<void> MobileWatchtowerPage::toggleBreachCheck(bool on) {
    QPointer<MobileWatchtowerPage> self(this);
    const QPointer<QWidget> context(this);
    auto switching = switchBreachCheck(context, _ref, on, false);
    co_await switching;
    // The setting is read again even if it did not change. The listener stays silent in that case,
    // and the toggle would keep the position the user gave it.
    if (self)
        self->refreshToggle();
}

QCoro::Task<void> MobileWatchtowerPage::showFindings(WatchtowerFindingKind kind, QString title) {
    const auto report = _ref.read(watchtowerReportProvider).value();
    if (!report)
        co_return;
    const QList<VaultItem> items = findingSheetItems(_ref, *report, kind);
    // The counter may be above 0 while all its items have since left the vault; then no empty
    // sheet opens.
    if (items.isEmpty())
        co_return;
    QPointer<MobileWatchtowerPage> self(this);
    QWidget* window = this->window();
    // Made inside the window, so that the rows speak its language, before the sheet takes them.
    auto* rows = new QWidget(window);
    // Hidden while it is a child of the window, so it cannot appear over the page; shown again
    // below once the list has taken it.
    rows->hide();
    auto* v = new QVBoxLayout(rows);
    v->setContentsMargins(16, 0, 16, 16);
    v->setSpacing(4);
    // The tiles are made before the sheet exists, so they share a slot that is filled once it is
    // open. The QPointer in it turns null when the sheet is destroyed, and a late tap then does
    // nothing.
    auto sheetRef = std::make_shared<QPointer<MobileSheetOverlay>>();
    for (const VaultItem& item : items) {
        const QString id = item.id;
        v->addWidget(new FindingItemTile(
            _ref, item,
            [sheetRef, id] {
                if (*sheetRef)
                    (*sheetRef)->finish(QVariant(id));
            },
            rows));
    }
    // At most 60% of the window's height: 480 for a window of 800.
    auto* list = new SheetList(rows, int(window->height() * 0.6), nullptr);
    rows->show();
    MobileSheetOptions options;
    options.title = title;
    MobileSheetOverlay* sheet = openMobileSheet(this, list, options);
    *sheetRef = sheet;
    auto pending = sheet->result();  // named: see VeltoOverlay::result
    const std::optional<QVariant> chosen = co_await pending;
    // No value means the sheet was closed without a choice. The page is checked first, since
    // everything below reaches the container through it.
    if (!self || !chosen)
        co_return;
    const QString id = chosen->toString();
    self->_ref.set(selectedItemIdProvider, std::optional<QString>(id));
    auto navigation = self->_ref.read(navigationProvider);
    // An expiring item opens in the editor, where its date can be changed, and the focus request
    // is set before the page is pushed. Other kinds open the item's own page.
    if (kind == WatchtowerFindingKind::expiringSoon) {
        focusExpiringItem(self->_ref, id);
        navigation->push(AppRoutes::editItemPath(id));
        co_return;
    }
    navigation->push(AppRoutes::itemPath(id));
}

}  // namespace tessaro::ui
