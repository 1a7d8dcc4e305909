/*
 * Shows the state held by the watchtower providers and turns clicks into writes to them. The
 * constructor builds a fixed frame once (header, switch band, and a stack of skeleton, error and
 * report panes), subscribes to the providers and then draws the current state. From then on the
 * listeners call refreshHeader, refreshToggle and refreshBody, which read the providers afresh
 * instead of relying on what the listener was handed. userRequestedScanProvider ties a request to
 * its outcome: rescan or switchBreachCheck sets it, and considerToast uses it up once the scan, or
 * the online check after it, has ended. The report pane is replaced as a whole, never patched.
 */
#include "vault_ui/watchtower/watchtower_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "app_core/platform/debug_log.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/watchtower_scheduling.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/items/item_fields_view.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/watchtower/reminders_card.h"
#include "vault_ui/watchtower/score_ring.h"
#include "vault_ui/watchtower/watchtower_findings.h"
#include "vault_ui/watchtower/watchtower_pieces.h"
#include "vault_ui/watchtower/watchtower_texts.h"

namespace tessaro::ui {

// Both tests are needed: a time at the epoch is a valid QDateTime, so isValid() alone would take a
// report stamped with 0 milliseconds for a real scan.
bool isEmptyReport(const WatchtowerReport& report) {
    return !report.scannedAt.isValid() || report.scannedAt.toMSecsSinceEpoch() == 0;
}

// Counts at the moment of the call and does not subscribe. The page keeps the result in _items and
// calls this again from its vaultServiceProvider listener.
int watchtowerItemCount(state::ProviderContainer& ref) {
    int n = 0;
    for (const VaultItem& item : ref.read(vaultServiceProvider))
        n += item.isLive() ? 1 : 0;
    return n;
}

// Switching off takes effect at once. Switching on may suspend at the explainer, and `ref` is used
// again after that, so the container has to outlive the dialog. `context` matters only for showing
// the dialog: a confirmed answer is stored even if the widget has gone by then.
QCoro::Task<void> switchBreachCheck(QPointer<QWidget> context, state::ProviderContainer& ref,
                                    bool on, bool requestToast) {
    if (!on) {
        ref.set(hibpEnabledProvider, false);
        co_return;
    }
    if (!ref.read(hibpExplainerShownProvider)) {
        // The task may start after its widget was destroyed; without a widget there is nothing to
        // ask on, so the setting stays off.
        if (!context)
            co_return;
        const AppLocalizations& l = AppLocalizations::of(context);
        ConfirmDialogOptions o;
        o.icon = VeltoIcons::shield;
        o.tone = HintToneSeed::info;
        auto asked = ConfirmDialog::show(context, l.pick("Turn on", "开启"),
                                         watchtower_texts::explainerMessage(l),
                                         watchtower_texts::breachCheckTitle(l), o);
        const std::optional<bool> answer = co_await asked;
        // The answer has three states: true, false, and empty when the dialog gave no answer. An
        // empty optional also compares unequal to true, so one test covers both ways of not
        // agreeing.
        if (answer != true)
            co_return;
        // Stored only after a yes, so someone who declines is asked again the next time.
        ref.set(hibpExplainerShownProvider, true);
    }
    // Marked before the setting is written, so that whatever reacts to hibpEnabledProvider already
    // finds the request in place.
    if (requestToast)
        ref.set(userRequestedScanProvider, true);
    ref.set(hibpEnabledProvider, true);
}

namespace {

// A column at most `maxWidth` wide in the middle of the width it is given, its children
// stretched across it.
QWidget* centred(QWidget* column, int maxWidth, QWidget* parent) {
    // The column has the only nonzero stretch factor, so it takes all the width until it meets its
    // maximum, and the two stretches share the rest. With a maximum of 1024, a width of 1300
    // leaves 138 on each side, while at 800 the column fills everything.
    auto* outer = new QWidget(parent);
    auto* h = new QHBoxLayout(outer);
    h->setContentsMargins(0, 0, 0, 0);
    h->addStretch(0);
    column->setParent(outer);
    column->setMaximumWidth(maxWidth);
    column->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    h->addWidget(column, 1);
    h->addStretch(0);
    return outer;
}

// Wraps `content`, which the scroll area then owns. Being resizable, the content follows the width
// of the viewport; the horizontal bar is off, so the content has to wrap or shrink to fit.
QScrollArea* scrollOf(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(scroll);
    scroll->setWidget(content);
    scroll->viewport()->setAutoFillBackground(false);
    // This has to come after setWidget(), because QScrollArea switches autoFillBackground on for
    // the widget it receives. Left on, the content would cover the PageBackground behind it.
    content->setAutoFillBackground(false);
    return scroll;
}

// Looks the colour up at each paint, so a repaint after a theme switch is enough to recolour it.
class PageBackground final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), velto(this).background);
    }
};

// The privacy note under the report while the breach check is on.
QWidget* privacyFooter(QWidget* parent, std::function<void()> onLearnMore) {
    const AppLocalizations& l = AppLocalizations::of(parent);
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("privacyFooter"));
    auto* h = new QHBoxLayout(box);
    h->setContentsMargins(4, 0, 4, 0);
    h->setSpacing(8);
    auto* icon = new VeltoIcon(VeltoIcons::shield, 13, {}, box);
    icon->setColorFn([](const VeltoColorScheme& c) { return c.textTertiary; });
    h->addWidget(icon, 0, Qt::AlignTop);
    // The space that ends the text is trimmed by LinkedParagraph, which measures its own gap in
    // front of the link.
    h->addWidget(
        new LinkedParagraph(
            l.pick("Breach checks compare only a small, irreversible fingerprint of each "
                   "password. The password itself never leaves your device. ",
                   "泄露核对只把密码经不可逆处理后的一小段特征拿去比对,密码本身不会离开设备。 "),
            &VeltoText::caption, l.pick("Learn more", "了解更多"), std::move(onLearnMore), box),
        1);
    return box;
}

QWidget* scoreCard(const AppLocalizations& l, const WatchtowerReport& report, int items,
                   QWidget* parent) {
    auto* card = new WatchtowerCard(true, parent);
    card->setObjectName(QStringLiteral("scoreCard"));
    auto* h = new QHBoxLayout(card);
    h->setContentsMargins(22, 20, 22, 20);
    h->setSpacing(22);
    h->addWidget(new ScoreRing(report.score, false, card), 0, Qt::AlignVCenter);
    auto* texts = new QWidget(card);
    auto* v = new QVBoxLayout(texts);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addWidget(new VeltoLabel(
        l.pick("Overall security score", "整体安全评分"),
        [](const VeltoColorScheme& c) { return VeltoText::section(c).withColor(c.accent); },
        texts));
    auto* summary = new VeltoLabel(scoreSummary(l, report.score, report.issueCount),
                                   &VeltoText::cardTitle, texts);
    summary->setObjectName(QStringLiteral("scoreSummary"));
    v->addWidget(summary);
    auto* detail =
        new VeltoLabel(scoreDetail(l, items, report.issueCount), &VeltoText::rowSubtitle, texts);
    detail->setObjectName(QStringLiteral("scoreDetail"));
    v->addWidget(detail);
    h->addWidget(texts, 1, Qt::AlignVCenter);
    return card;
}

// The cards are created without a parent, so the caller must hand them on at once; buildReport
// gives them to a StatGrid, which adopts them. An empty `tapFor` yields empty handlers, which is
// how the page uses it.
QList<QWidget*> statCards(const QList<StatSpec>& specs, const WatchtowerReport& report,
                          const VeltoColorScheme& colors,
                          const std::function<std::function<void()>(const StatSpec&)>& tapFor) {
    QList<QWidget*> cells;
    for (const StatSpec& s : specs) {
        const int count = report.countOf(s.kind);
        // The caption colour is a fixed QColor, not a function of the scheme, so a card keeps the
        // colour of the theme it was built under. That is why a theme switch forces the body to be
        // rebuilt. A caption without danger passes an invalid QColor.
        auto* card = new StatCard(s.label, QString::number(count), s.icon, s.tone, s.caption,
                                  s.captionDanger ? colors.danger : QColor(),
                                  tapFor ? tapFor(s) : std::function<void()>());
        card->setObjectName(QStringLiteral("stat:") + watchtowerFindingCode(s.kind));
        cells.append(card);
    }
    return cells;
}

// The header shows report.issueCount while the rows come from topFindings(), so the number and the
// rows need not match. The all-clear block depends on the list being empty, not on the count.
QWidget* recommendations(state::ProviderContainer& ref, const AppLocalizations& l,
                         const WatchtowerReport& report, QWidget* parent) {
    auto* card = new WatchtowerCard(false, parent);
    card->setObjectName(QStringLiteral("recommendations"));
    auto* v = new QVBoxLayout(card);
    v->setContentsMargins(18, 14, 18, 8);
    v->setSpacing(4);
    auto* header = new QHBoxLayout;
    header->addWidget(
        new VeltoLabel(l.pick("Recommendations", "建议操作"), &VeltoText::section, card), 1);
    auto* count =
        new VeltoLabel(issueCountText(l, report.issueCount), &VeltoText::rowSubtitle, card);
    count->setObjectName(QStringLiteral("recommendationsCount"));
    count->setWrap(false);
    header->addWidget(count, 0);
    v->addLayout(header);
    const QList<WatchtowerFinding> top = topFindings(report);
    if (top.isEmpty()) {
        auto* clear = new QWidget(card);
        clear->setObjectName(QStringLiteral("recommendationsClear"));
        auto* cv = new QVBoxLayout(clear);
        cv->setContentsMargins(0, 18, 0, 18);
        cv->setSpacing(8);
        auto* icon = new VeltoIcon(VeltoIcons::shield, 28, {}, clear);
        icon->setColorFn([](const VeltoColorScheme& c) { return c.success; });
        cv->addWidget(icon, 0, Qt::AlignHCenter);
        auto* text = new VeltoLabel(
            l.pick("All clear, no pending recommendations", "一切顺利,暂无待处理建议"),
            &VeltoText::rowSubtitle, clear);
        text->setAlignment(Qt::AlignHCenter);
        cv->addWidget(text);
        v->addWidget(clear);
        return card;
    }
    // The flag given to FindingRow is true for the last row only: with three findings it is false,
    // false, true.
    for (qsizetype i = 0; i < top.size(); ++i)
        v->addWidget(new FindingRow(ref, top[i], i == top.size() - 1, card));
    return card;
}

}  // namespace

// ---- the page

WatchtowerPage::WatchtowerPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    // The order below matters. _stack must exist before buildSkeleton(), which uses it as a
    // parent, and all the widgets must exist before the three refresh calls at the end, which
    // write to them without null checks.
    setObjectName(QStringLiteral("page.WatchtowerPage"));
    const AppLocalizations& l = AppLocalizations::of(parent ? parent : this);
    auto* background = new PageBackground(this);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
    fill->addWidget(background);
    auto* col = new QVBoxLayout(background);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    // The header bar.
    auto* header = new QWidget(background);
    header->setObjectName(QStringLiteral("watchtowerHeader"));
    header->setFixedHeight(50);
    auto* hh = new QHBoxLayout(header);
    hh->setContentsMargins(20, 0, 16, 0);
    hh->setSpacing(10);
    auto* shield = new VeltoIcon(VeltoIcons::shield, 15, {}, header);
    hh->addWidget(shield, 0, Qt::AlignVCenter);
    _title = new VeltoLabel(l.pick("Watchtower", "安全仪表盘"), &VeltoText::navTitle, header);
    _title->setWrap(false);
    hh->addWidget(_title, 0, Qt::AlignVCenter);
    hh->addStretch(1);
    _subtitle = new VeltoLabel({}, &VeltoText::rowSubtitle, header);
    _subtitle->setObjectName(QStringLiteral("watchtowerSubtitle"));
    _subtitle->setWrap(false);
    hh->addWidget(_subtitle, 0, Qt::AlignVCenter);
    VeltoButtonOptions ro;
    ro.variant = VeltoButtonVariant::secondary;
    ro.size = VeltoButtonSize::sm;
    ro.leadingIcon = VeltoIcons::refresh;
    _rescan = new VeltoButton(
        l.pick("Rescan", "重新扫描"), [this] { rescan(); }, ro, header);
    _rescan->setObjectName(QStringLiteral("watchtowerRescan"));
    hh->addWidget(_rescan, 0, Qt::AlignVCenter);
    col->addWidget(header);
    col->addWidget(new WatchtowerHairline(background));

    // The breach-check band.
    auto* band = new QWidget(background);
    band->setObjectName(QStringLiteral("breachCheckBar"));
    auto* bh = new QHBoxLayout(band);
    bh->setContentsMargins(20, 12, 20, 12);
    bh->setSpacing(12);
    _toggleIcon = new VeltoIcon(VeltoIcons::shield, 18, {}, band);
    bh->addWidget(_toggleIcon, 0, Qt::AlignVCenter);
    auto* bandTexts = new QWidget(band);
    auto* bv = new QVBoxLayout(bandTexts);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->setSpacing(2);
    _toggleTitle =
        new VeltoLabel(watchtower_texts::breachCheckTitle(l), &VeltoText::rowTitle, bandTexts);
    bv->addWidget(_toggleTitle);
    _toggleLine = new VeltoLabel({}, &VeltoText::rowSubtitle, bandTexts);
    _toggleLine->setObjectName(QStringLiteral("breachCheckLine"));
    bv->addWidget(_toggleLine);
    bh->addWidget(bandTexts, 1, Qt::AlignVCenter);
    // The toggle reports the wish; toggleBreachCheck decides whether it is stored. The task is
    // detached because a click handler cannot wait for the explainer.
    _toggle = new VeltoToggle(
        false, [this](bool on) { runDetached(toggleBreachCheck(on)); }, false, band);
    _toggle->setObjectName(QStringLiteral("breachCheckToggle"));
    _toggle->setAccessibleName(watchtower_texts::breachCheckTitle(l));
    bh->addWidget(_toggle, 0, Qt::AlignVCenter);
    col->addWidget(band);
    col->addWidget(new WatchtowerHairline(background));

    _stack = new QStackedWidget(background);
    _skeleton = buildSkeleton();
    _stack->addWidget(_skeleton);
    _error = new QWidget(_stack);
    new QVBoxLayout(_error);
    _error->layout()->setContentsMargins(0, 0, 0, 0);
    _stack->addWidget(_error);
    // An empty widget holds the place until the first report. _report stays null meanwhile, which
    // makes refreshBody build on its first pass.
    _scroll = scrollOf(new QWidget, _stack);
    _stack->addWidget(_scroll);
    col->addWidget(_stack, 1);

    // Set before the listeners and the first refreshBody(), which puts this number into the score
    // card.
    _items = watchtowerItemCount(ref);
    ref.listen(watchtowerReportProvider, this,
               [this](const state::AsyncValue<WatchtowerReport>& prev,
                      const state::AsyncValue<WatchtowerReport>& next) {
                   refreshHeader();
                   refreshBody();
                   // Without the breach check a finished scan is the end of the request.
                   if (_ref.read(hibpEnabledProvider))
                       return;
                   // Only the step from loading, or from having no value, to a finished value
                   // counts as the end of a scan. A change between two finished reports announces
                   // nothing.
                   if ((prev.isLoading() || !prev.value()) && !next.isLoading() && next.value())
                       considerToast(*next.value());
               });
    ref.listen(watchtowerHibpRunningProvider, this, [this](const bool& was, const bool& now) {
        refreshHeader();
        // With the breach check on, the result is held back until the online part stops, because
        // the number of breached passwords in the toast is settled by then. The step from running
        // to idle marks that moment.
        if (was && !now) {
            const auto state = _ref.read(watchtowerReportProvider);
            if (state.value())
                considerToast(*state.value());
        }
    });
    // refreshBody sees that the setting differs from _shownBreachOn and rebuilds, which adds or
    // removes the privacy note.
    ref.listen(hibpEnabledProvider, this, [this](const bool&) {
        refreshToggle();
        refreshBody();
    });
    ref.listen(vaultServiceProvider, this, [this](const auto&) {
        const int n = watchtowerItemCount(_ref);
        // The page uses only the number of live items, so an edit that leaves it unchanged costs
        // no rebuild. Moving one of 40 items to the trash gives 39 and redraws the score card.
        if (n == _items)
            return;
        _items = n;
        refreshBody();
    });
    // A theme switch: the one colour the counters were given is picked again.
    ref.listen(themeModeProvider, this,
               [this](const auto&) { QTimer::singleShot(0, this, [this] { refreshBody(true); }); });
    // The last-scan text counts minutes: it is said again now and then.
    auto* tick = new QTimer(this);
    // Half a minute keeps the shown minute from lagging by much more than 30 seconds.
    tick->setInterval(30'000);
    connect(tick, &QTimer::timeout, this, [this] { refreshHeader(); });
    tick->start();

    // The providers may already hold a report or an error from before this page existed, so the
    // first state is drawn directly and not left to the listeners.
    refreshHeader();
    refreshToggle();
    refreshBody();
}

// _title is null until the constructor has made it, and maybeOf() can come back empty; in both
// cases the texts stay as they are. The three texts set here belong to the fixed frame, which the
// refresh functions do not rewrite.
void WatchtowerPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() != QEvent::LanguageChange || !_title)
        return;
    const AppLocalizations* l = AppLocalizations::maybeOf(this);
    if (!l)
        return;
    _title->setText(l->pick("Watchtower", "安全仪表盘"));
    _toggleTitle->setText(watchtower_texts::breachCheckTitle(*l));
    _toggle->setAccessibleName(watchtower_texts::breachCheckTitle(*l));
    // The language event reaches every widget of the window in turn: the body is built again
    // once it has passed.
    QTimer::singleShot(0, this, [this] {
        refreshHeader();
        refreshToggle();
        // The new skeleton is in the stack and in _skeleton before the old one leaves. If the old
        // one was on screen, the stack picks some other pane for a moment, and refreshBody(true)
        // then selects the right one. removeWidget() does not delete, hence the deleteLater().
        QWidget* old = _skeleton;
        _skeleton = buildSkeleton();
        _stack->insertWidget(0, _skeleton);
        _stack->removeWidget(old);
        old->deleteLater();
        refreshBody(true);
    });
}

QString WatchtowerPage::subtitle() const {
    return _subtitle->text();
}

// Gives the message last built into the error pane. A later report does not clear it, so read it
// together with body().
QString WatchtowerPage::errorText() const {
    return _shownError;
}

// The line under test goes by priority: a running online check first, then the time of the last
// report, then the text for no scan. A failed scan counts as the last case even if a value is
// present. The time comes from clockProvider, so it can be replaced along with the other
// providers.
void WatchtowerPage::refreshHeader() {
    const AppLocalizations& l = AppLocalizations::of(this);
    const auto report = _ref.read(watchtowerReportProvider);
    const bool breachRunning = _ref.read(watchtowerHibpRunningProvider);
    QString text;
    if (breachRunning)
        text = watchtower_texts::checkingOnline(l);
    else if (!report.hasError() && report.value())
        text = formatLastScan(l, report.value()->scannedAt, _ref.read(clockProvider)->now());
    else
        text = watchtower_texts::notScannedYet(l);
    _subtitle->setText(text);
    // Covers both stages, the scan and the online check, so the button cannot start a second scan
    // in between.
    const bool busy = breachRunning || report.isLoading();
    _rescan->setLabel(busy ? l.pick("Scanning…", "扫描中…") : l.pick("Rescan", "重新扫描"));
    _rescan->setDisabled(busy);
}

// Shows the stored setting, not the last click. After a declined explainer this is what puts the
// toggle back.
void WatchtowerPage::refreshToggle() {
    const AppLocalizations& l = AppLocalizations::of(this);
    const bool on = _ref.read(hibpEnabledProvider);
    _toggle->setValue(on);
    _toggleLine->setText(watchtower_texts::breachCheckLine(l, on));
    // The lambda captures `on` by value, so it has to be set anew at each change; the scheme is
    // passed in when the colour is needed.
    _toggleIcon->setColorFn(
        [on](const VeltoColorScheme& c) { return on ? c.accent : c.textTertiary; });
}

// Picks the pane in a fixed order: an error wins over any value, then a missing or empty report
// shows the skeleton, then the report. A value is shown even while the state is loading, so a
// rescan need not blank the page. `force` rebuilds with equal inputs, for a new language or theme,
// which the comparisons below cannot see.
void WatchtowerPage::refreshBody(bool force) {
    const auto state = _ref.read(watchtowerReportProvider);
    if (state.hasError()) {
        const QString message = friendlyError(state.error(), {.ctx = this});
        if (_body != Body::error || message != _shownError || force) {
            _shownError = message;
            QLayout* box = _error->layout();
            // takeAt() hands over the layout item but leaves its widget alive, so both are
            // disposed of here. The widget goes by deleteLater() because it holds the Retry
            // button, whose click handler may still be on the call stack.
            while (QLayoutItem* it = box->takeAt(0)) {
                if (it->widget())
                    it->widget()->deleteLater();
                delete it;
            }
            box->addWidget(buildError(message));
        }
        _body = Body::error;
        _stack->setCurrentWidget(_error);
        return;
    }
    const auto& report = state.value();
    if (!report || isEmptyReport(*report)) {
        _body = Body::skeleton;
        _stack->setCurrentWidget(_skeleton);
        return;
    }
    const bool breachOn = _ref.read(hibpEnabledProvider);
    // A notification that changes none of the three inputs keeps the widgets and the scroll
    // position. The same holds on return from the error pane: if the report is equal to the one
    // built before, that pane is simply shown again.
    if (force || !_report || _shownReport != *report || _shownItems != _items ||
        _shownBreachOn != breachOn) {
        _shownReport = *report;
        _shownItems = _items;
        _shownBreachOn = breachOn;
        // Must be read before the old body is taken out, since setWidget() puts the scroll bar
        // back to 0.
        const int scrolled =
            _scroll->verticalScrollBar() ? _scroll->verticalScrollBar()->value() : 0;
        // takeWidget() returns ownership to the page; without it setWidget() would delete the old
        // body on the spot, perhaps while one of its own handlers is running. It is therefore
        // deleted later, from the event loop.
        QWidget* old = _scroll->takeWidget();
        _report = buildReport(*report, _items, breachOn);
        _scroll->setWidget(_report);
        // Switched off again for each new body, because setWidget() has just turned it on.
        _report->setAutoFillBackground(false);
        if (old)
            old->deleteLater();
        // The range of the scroll bar is right only after the new body has been laid out, so the
        // offset is restored from the event loop. setValue() clamps: an offset of 400 in a report
        // that now scrolls by 250 at most ends at 250.
        if (_scroll->verticalScrollBar())
            QTimer::singleShot(0, _scroll, [scroll = QPointer<QScrollArea>(_scroll), scrolled] {
                if (scroll)
                    scroll->verticalScrollBar()->setValue(scrolled);
            });
    }
    _body = Body::report;
    _stack->setCurrentWidget(_scroll);
}

// Takes the item count and the setting as arguments so that the body matches exactly what
// refreshBody noted in _shownItems and _shownBreachOn. The caller owns the result until it passes
// it to the scroll area.
QWidget* WatchtowerPage::buildReport(const WatchtowerReport& report, int items, bool breachOn) {
    const AppLocalizations& l = AppLocalizations::of(this);
    // Built inside the page (its pieces find the window's language), then handed to the scroll.
    auto* content = new QWidget(this);
    content->hide();
    auto* column = new QWidget(content);
    column->setObjectName(QStringLiteral("watchtowerReport"));
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    v->addWidget(new RemindersCard(_ref, false, column));
    v->addWidget(scoreCard(l, report, items, column));
    if (report.breachCheckIncomplete) {
        auto* hint = new HintCard(VeltoIcons::alert, HintTone::warning, std::nullopt,
                                  watchtower_texts::breachIncomplete(l), false, column);
        hint->setObjectName(QStringLiteral("breachIncomplete"));
        v->addWidget(hint);
    }
    v->addWidget(new StatGrid(statCards(desktopStats(l, report), report, velto(this), {}),
                              &statGridColumns, 12, column));
    v->addWidget(recommendations(_ref, l, report, column));
    if (breachOn)
        v->addWidget(privacyFooter(column, [this] { runDetached(learnMore()); }));
    v->addStretch(1);
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(24, 20, 24, 28);
    outer->addWidget(centred(column, 1024, content));
    // Undoes the hide() above. The caller moves the widget into the scroll area in the same turn
    // of the event loop, before it could be painted loose on the page.
    content->show();
    return content;
}

// Margins, spacing and the width limit of 1024 repeat those of buildReport and scoreCard. Change
// them together, or the page jumps when the report takes the place of the skeleton.
QWidget* WatchtowerPage::buildSkeleton() {
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("watchtowerSkeleton"));
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);
    auto* card = new WatchtowerCard(false, column);
    auto* ch = new QHBoxLayout(card);
    ch->setContentsMargins(22, 20, 22, 20);
    ch->setSpacing(22);
    ch->addWidget(new VeltoSkeleton(132, 132, 66, card));
    auto* bars = new QWidget(card);
    auto* bv = new QVBoxLayout(bars);
    bv->setContentsMargins(0, 0, 0, 0);
    bv->setSpacing(10);
    bv->addWidget(new VeltoSkeleton(120, 12, 4, bars));
    bv->addWidget(new VeltoSkeleton(260, 18, 5, bars));
    bv->addWidget(new VeltoSkeleton(std::nullopt, 12, 4, bars));
    ch->addWidget(bars, 1, Qt::AlignVCenter);
    v->addWidget(card);
    // Two placeholder counters, 2.6 times as wide as high.
    class Cell final : public QWidget {
    public:
        explicit Cell(QWidget* parent) : QWidget(parent) {
            auto* cv = new QVBoxLayout(this);
            cv->setContentsMargins(16, 16, 16, 16);
            cv->addWidget(new VeltoSkeleton(70, 10, 4, this), 0, Qt::AlignLeft);
            cv->addStretch(1);
            cv->addWidget(new VeltoSkeleton(std::nullopt, 20, 5, this));
            QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
            p.setHeightForWidth(true);
            setSizePolicy(p);
        }
        // Overridden because this widget has a layout, and QWidget then asks the layout instead of
        // the size policy. StatGrid tests this before it calls heightForWidth().
        bool hasHeightForWidth() const override { return true; }
        // In a grid 1024 wide with a gap of 12, a cell is 506 wide, and 506 / 2.6 rounds to a
        // height of 195.
        int heightForWidth(int w) const override { return qRound(w / 2.6); }

    protected:
        void paintEvent(QPaintEvent*) override {
            QPainter p(this);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(Qt::NoPen);
            p.setBrush(velto(this).surface);
            p.drawRoundedRect(QRectF(rect()), 12, 12);
        }
    };
    v->addWidget(new StatGrid(
        {new Cell(column), new Cell(column)}, [](int) { return 2; }, 12, column));
    v->addStretch(1);
    auto* content = new QWidget;
    auto* outer = new QVBoxLayout(content);
    outer->setContentsMargins(24, 20, 24, 28);
    outer->addWidget(centred(column, 1024, content));
    return scrollOf(content, _stack);
}

// Parented to _error, whose layout refreshBody has just emptied to receive it.
QWidget* WatchtowerPage::buildError(const QString& message) {
    return buildScanFailed(
        message, [this] { retry(); }, _error);
}

// The flag is set before the scan starts, so even a scan that ends at once finds it. The toast
// here announces the start; considerToast announces the result.
void WatchtowerPage::rescan() {
    _ref.set(userRequestedScanProvider, true);
    _ref.notifier(watchtowerReportProvider)->rescan();
    ToastManager::show(this, AppLocalizations::of(this).pick("Scanning…", "正在扫描…"));
}

// Drops the failed state so that the provider is computed again. It sets no flag itself, but one
// left by a Rescan that failed can still be set, and the result is then announced.
void WatchtowerPage::retry() {
    _ref.invalidate(watchtowerReportProvider);
}

// The page can be closed while the explainer is open, so after the wait only `self` is used, and
// only if it is still there.
QCoro::Task<void> WatchtowerPage::toggleBreachCheck(bool on) {
    QPointer<WatchtowerPage> self(this);
    const QPointer<QWidget> context(this);
    auto switching = switchBreachCheck(context, _ref, on, true);
    co_await switching;
    if (self)
        self->refreshToggle();  // a refused switch shows the stored value again
}

// Both kinds of failure, a false result and an exception, end in a toast. `self` is tested after
// the opener has run, in case the page went away during the call.
QCoro::Task<void> WatchtowerPage::learnMore() {
    QPointer<WatchtowerPage> self(this);
    const auto open = _ref.read(itemUrlOpenerProvider);
    try {
        const bool opened = open(QUrl(QString::fromLatin1(kBreachCheckDocsUrl)));
        if (!opened && self)
            ToastManager::show(
                self, AppLocalizations::of(self).pick("Could not open browser", "无法打开浏览器"));
    } catch (const std::exception& e) {
        if (self)
            ToastManager::show(self, friendlyError(e, {.ctx = self}));
    }
    // Nothing is awaited above; this statement is what makes the function a coroutine and so lets
    // it return a Task.
    co_return;
}

// Uses the request up: the flag is cleared before the toast, so a second notification for the same
// scan stays silent. An empty report leaves the flag set for the real result still to come.
void WatchtowerPage::considerToast(const WatchtowerReport& report) {
    if (isEmptyReport(report) || !_ref.read(userRequestedScanProvider))
        return;
    _ref.set(userRequestedScanProvider, false);
    ToastManager::show(this, scanResultToast(AppLocalizations::of(this), _items,
                                             report.countOf(WatchtowerFindingKind::pwnedPassword)));
}

}  // namespace tessaro::ui

namespace tessaro::ui {

// A const at namespace scope is normally private to its source file; the extern declaration in the
// header gives this one external linkage. It starts as false, so a scan that nobody asked for ends
// without a toast.
const state::StateProvider<bool> userRequestedScanProvider{"userRequestedScanProvider", false};

}  // namespace tessaro::ui
