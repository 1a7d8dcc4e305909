/*
 * Runs the quick access panel as a stack of two pages, a lock card and a search view with a
 * results list beside a detail pane. State lives in shared providers and a few members (selected
 * indices, last item, reveal flag). Changes to the providers it listens to, typing and arrow keys
 * lead to rebuild(), which picks the page, recomputes the rows and hands the selected item to the
 * detail source; the source answers through showDetail(). Keys arrive through an event filter on
 * the text fields, and actions go through the commands object, which closes the panel by calling
 * dismiss(). After dismissal rebuild() does nothing, and coroutines check a QPointer after an
 * await before touching the dialog.
 */
#include "vault_ui/quick_access/quick_access_dialog.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/models/auth_state.h"
#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/services/ai_setup/cli_setup_service.h"
#include "app_core/services/core_services.h"
#include "app_core/services/device_services.h"
#include "app_core/services/foreground_app_service.h"
#include "app_core/services/prefs/usage_stats_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "app_core/services/vault_service.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/quick_access/qa_commands.h"
#include "vault_ui/quick_access/qa_detail_source.h"
#include "vault_ui/quick_access/qa_providers.h"
#include "vault_ui/quick_access/qa_results_list.h"
#include "vault_ui/quick_access/qa_unlock_card.h"

namespace tessaro {

using qa::QaCmd;

namespace {

// Width of the results list in logical pixels; the detail pane takes whatever remains through its
// stretch of 1.
constexpr int kLeftPane = 300;

// Divider that fills its whole rectangle, so whoever creates it must fix the width. The colour is
// looked up at paint time, so a repaint after a theme change is enough to update it.
class Hairline : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), velto(this).hairline);
    }
};

// Starts with empty text, which callers set later; the parent owns the label.
VeltoLabel* label(VeltoLabel::StyleFn style, QWidget* parent) {
    return new VeltoLabel(QString(), std::move(style), parent);
}

}  // namespace

// The order here matters: the button and pane callbacks made in buildUnlocked() use _source and
// _do, and the closing rebuild() writes into the list, pane and footer, so the helpers come first,
// then the page, then the listeners and the first rebuild.
QuickAccessDialog::QuickAccessDialog(state::ProviderContainer& ref, QWidget* parent,
                                     bool listCurrent)
    : QWidget(parent), _ref(ref), _listCurrent(listCurrent) {
    setObjectName(QStringLiteral("qa.dialog"));
    setAttribute(Qt::WA_TranslucentBackground, false);
    _stack = new QStackedLayout(this);
    _source = new QaDetailSource(_ref, this);
    connect(_source, &QaDetailSource::changed, this, &QuickAccessDialog::showDetail);
    // The commands object gets two callbacks instead of the dialog's internals: one closes the
    // panel, the other reads the record and one-time code at the moment it is called, so an action
    // sees what is loaded then and not what was loaded at construction.
    _do = new QaCommands(
        _ref, this, [this](bool keepWindow) { dismiss(keepWindow); },
        [this] {
            return QaCommands::Shown{_source->record(), _source->totp()};
        });

    // The locked card is built when first needed: most openings never show it, and it polls
    // for a running phone grant while it exists.
    buildUnlocked();

    _ref.listen(isUnlockedProvider, this, [this](bool, bool) { rebuild(); });
    _ref.listen(vaultServiceProvider, this, [this](const auto&, const auto&) { rebuild(); });
    _ref.listen(qaFrontmostAppProvider, this, [this](const auto&, const auto&) { rebuild(); });
    _ref.listen(qaFillOriginProvider, this, [this](const auto&, const auto&) { rebuild(); });
    _ref.listen(qaBrowserOriginProvider, this, [this](const auto&, const auto&) { rebuild(); });
    // A settled phone answer ends a locked opening, 1.6 s after the status has been shown.
    _ref.listen(remoteApprovalStatusProvider, this,
                [this](const auto&, const std::optional<RemoteApprovalStatus>& next) {
                    // Answers still in progress leave the panel open, and so does unlockedHere,
                    // although it is excluded separately from the settled check: an unlock made on
                    // this desktop should lead on to the search view, not close it.
                    if (!next || !isSettled(next->phase) ||
                        next->phase == RemoteApprovalPhase::unlockedHere)
                        return;
                    auto bio = _ref.read(biometricServiceProvider);
                    // The service is passed as a parameter and not captured, because a coroutine
                    // keeps its parameters in its own frame while the captures die with this
                    // temporary lambda. The empty catch is there because nobody awaits the task
                    // and a failed cancel changes nothing for the panel.
                    [](std::shared_ptr<BiometricService> b) -> QCoro::Task<void> {
                        try {
                            co_await b->cancelPendingPrompt();
                        } catch (...) {
                        }
                    }(bio);
                    QPointer<QuickAccessDialog> self(this);
                    // The lock state is read again when the timer fires. If the phone's answer
                    // comes at 0 s and the user types the master password at 1 s, the vault is
                    // open at 1.6 s and the panel stays.
                    QTimer::singleShot(1600, this, [self] {
                        if (self && !self->_ref.read(isUnlockedProvider))
                            self->dismiss();
                    });
                });
    rebuild();

    // Runs once control is back in the event loop, so the creator can connect to the signals and
    // show the panel before focus moves or Touch ID starts. The lock state is read at that point,
    // as it may have changed since construction.
    QTimer::singleShot(0, this, [this] {
        if (locked() && _lockedPage) {
            _lockedPage->focusPassword();
            _lockedPage->maybeAutoBiometric();
        } else {
            _search->lineEdit()->setFocus();
        }
        maybeCaptureForegroundApp();
    });
}

QuickAccessDialog::~QuickAccessDialog() = default;

// Falls back to English when no localizations are found for this widget, so callers always get a
// usable reference.
const ui::AppLocalizations& QuickAccessDialog::l10n() const {
    if (const auto* l = ui::AppLocalizations::maybeOf(this))
        return *l;
    return ui::appLocalizationsFor(AppLocale::en);
}

// Safe to call repeatedly: the flag is set before the signal goes out, so a slot that ends up here
// again returns at once and dismissed() is emitted a single time. _keepsWindow is also stored
// first, so a slot can already rely on it.
void QuickAccessDialog::dismiss(bool keepWindow) {
    if (_dismissed)
        return;
    _dismissed = true;
    _keepsWindow = keepWindow;
    _source->stop();
    emit dismissed();
}

// Becoming current triggers a rebuild because the automatic fill there waits for _listCurrent.
// Going back to not current changes nothing on screen, so it needs no rebuild.
void QuickAccessDialog::setListCurrent(bool current) {
    if (current == _listCurrent)
        return;
    _listCurrent = current;
    if (current)
        rebuild();
}

bool QuickAccessDialog::locked() const {
    return !_ref.read(isUnlockedProvider);
}
QString QuickAccessDialog::query() const {
    return _search->text();
}
// The slash must be the very first character: "/copy" is a command, while " /copy" with a leading
// space is an ordinary search.
bool QuickAccessDialog::commandMode() const {
    return query().startsWith(QLatin1Char('/'));
}
std::optional<VaultItem> QuickAccessDialog::detail() const {
    return _source->record();
}
bool QuickAccessDialog::detailLoading() const {
    return _source->loading();
}
std::optional<TotpResult> QuickAccessDialog::code() const {
    return _source->totp();
}
// Empty too when the lock card has never been built.
QString QuickAccessDialog::lockedError() const {
    return _lockedPage ? _lockedPage->error() : QString();
}

qa::SuggestionContext QuickAccessDialog::context() const {
    return {_ref.read(qaFrontmostAppProvider), _ref.read(qaFillOriginProvider),
            _ref.read(qaBrowserOriginProvider)};
}

QString QuickAccessDialog::footerText() const {
    return _footerHint->text();
}

void QuickAccessDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    p.fillRect(rect(), c.surface);
    p.setPen(QPen(c.hairline, 0.5));
    p.setBrush(Qt::NoBrush);
    // The pen is 0.5 wide and centred on its path, so an inset of 0.25 keeps the whole stroke
    // inside the widget: on the left edge it covers 0 to 0.5. Without the inset half of it would
    // be clipped.
    p.drawRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
}

// Called once, from the constructor. The callbacks set here look up the selection, record and
// reveal flag when they fire, so they stay valid however often the rows are replaced.
void QuickAccessDialog::buildUnlocked() {
    _unlockedPage = new QWidget(this);
    auto* column = new QVBoxLayout(_unlockedPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget(_unlockedPage);
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(14, 10, 14, 10);
    const auto& l = l10n();
    _search = new VeltoInput(
        {.hint = l.pick(QStringLiteral("Search items…"), QStringLiteral("搜索条目…")),
         .leadingIcon = VeltoIcons::search,
         .onChanged =
             [this](const QString&) {
                 // New text means a new list, so both selections return to the top, and the reveal
                 // flag drops so that a password shown for one item does not carry over to the
                 // next.
                 _active = 0;
                 _cmdIndex = 0;
                 _reveal = false;
                 rebuild();
             },
         .autocorrect = false},
        bar);
    _search->setObjectName(QStringLiteral("qa.search"));
    _search->lineEdit()->setAccessibleName(
        l.pick(QStringLiteral("Search items"), QStringLiteral("搜索条目")));
    // Lets the dialog see arrows, Enter and Escape first while the caret stays in the search
    // field.
    _search->lineEdit()->installEventFilter(this);
    barRow->addWidget(_search, 1);
    auto* generate = new VeltoIconButton(
        VeltoIcons::refresh, [this] { _do->generateAndCopy(); },
        l.pick(QStringLiteral("Generate password and copy"), QStringLiteral("生成密码并复制")), 28,
        bar);
    barRow->addWidget(generate);
    // The pin button exists only if a pin setter was available when the page was built.
    if (_ref.read(qaSetPinnedProvider)) {
        _pin = new VeltoIconButton(VeltoIcons::tag, {}, QString(), 28, bar);
        _pin->setObjectName(QStringLiteral("qa.pin"));
        const auto pinTooltip = [this] {
            _pin->setActive(_pinned);
            _pin->setTooltip(_pinned
                                 ? l10n().pick(QStringLiteral("Unpin"), QStringLiteral("取消固定"))
                                 : l10n().pick(QStringLiteral("Keep on screen"),
                                               QStringLiteral("固定到屏幕上")));
        };
        pinTooltip();
        // The handler is attached after construction because it needs pinTooltip, which itself
        // needs _pin. The setter is read again on each press, since the provider may have been
        // emptied in the meantime.
        _pin->setOnPressed([this, pinTooltip] {
            _pinned = !_pinned;
            pinTooltip();
            if (auto set = _ref.read(qaSetPinnedProvider))
                (*set)(_pinned);
        });
        barRow->addWidget(_pin);
    }
    barRow->addWidget(new VeltoIconButton(
        VeltoIcons::external, [this] { _do->openFullApp(); },
        l.pick(QStringLiteral("Open main window"), QStringLiteral("打开主窗口")), 28, bar));
    auto* esc = label(VeltoText::caption, bar);
    esc->setText(QStringLiteral("Esc"));
    barRow->addWidget(esc, 0, Qt::AlignVCenter);
    column->addWidget(bar);
    column->addWidget(buildExtensionBanner(_unlockedPage));

    auto* panes = new QWidget(_unlockedPage);
    auto* paneRow = new QHBoxLayout(panes);
    paneRow->setContentsMargins(0, 0, 0, 0);
    paneRow->setSpacing(0);
    _list = new QaResultsList(panes);
    _list->setFixedWidth(kLeftPane);
    connect(_list, &QaResultsList::rowClicked, this, &QuickAccessDialog::rowClicked);
    paneRow->addWidget(_list);
    auto* hairline = new Hairline(panes);
    hairline->setFixedWidth(1);
    paneRow->addWidget(hairline);

    _pane = new QaDetailPane(_ref, panes);
    _pane->setOnCard([this](QaCard card) { cardClicked(card); });
    _pane->setOnField([this](const QaFieldCard& field) {
        const auto& record = _source->record();
        // The id goes along only when a record is loaded; the field's value is copied either way.
        const std::optional<QString> id = record ? std::optional(record->id) : std::nullopt;
        _do->copyValueAndClose(field.value, field.label, id);
    });
    // shownRow() is evaluated on the click, so the action applies to the item the pane shows then.
    _pane->setOnOpenAndFill([this] { _do->openAndFill(shownRow()); });
    // Revealing affects the pane alone, so showDetail() is enough and the list keeps its rows.
    _pane->setOnToggleReveal([this] {
        _reveal = !_reveal;
        showDetail();
    });
    paneRow->addWidget(_pane, 1);
    column->addWidget(panes, 1);

    auto* footer = new QWidget(_unlockedPage);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(14, 8, 14, 8);
    _footerLeft = label(VeltoText::caption, footer);
    _footerLeft->setText(l.pick(QStringLiteral("Tessaro"), QStringLiteral("泰萨罗")) +
                         QStringLiteral(" Quick Access"));
    _footerHint = label(VeltoText::caption, footer);
    _footerHint->setObjectName(QStringLiteral("qa.footer"));
    footerRow->addWidget(_footerLeft);
    footerRow->addStretch(1);
    footerRow->addWidget(_footerHint);
    column->addWidget(footer);
    _stack->addWidget(_unlockedPage);
}

// Called by rebuild() the first time it finds the vault locked; the card is then kept and reused
// for later locks. The event filter on the password field is there for Escape, and other keys pass
// through to the field untouched.
void QuickAccessDialog::buildLocked() {
    _lockedPage = new QaUnlockCard(_ref, this);
    _lockedPage->passwordField()->lineEdit()->installEventFilter(this);
    connect(_lockedPage, &QaUnlockCard::unlocked, this, &QuickAccessDialog::afterUnlock);
    _stack->addWidget(_lockedPage);
}

// Between the search bar and the panes: an invitation to install the browser extension where
// a browser lacks our native-messaging host (only the frontmost one's when a browser is in front).
QWidget* QuickAccessDialog::buildExtensionBanner(QWidget* parent) {
    auto* banner = new QaSoftStrip(parent);
    banner->setObjectName(QStringLiteral("qa.extensionBanner"));
    auto* row = new QHBoxLayout(banner);
    // The wide left margin keeps the text clear of the shield at the strip's left.
    row->setContentsMargins(40, 6, 12, 6);
    auto* text = label(
        [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withColor(c.textPrimary);
        },
        banner);
    text->setElide(true);
    row->addWidget(text, 1);
    auto* guide =
        new VeltoButton(l10n().pick(QStringLiteral("Setup guide"), QStringLiteral("查看安装指南")),
                        {}, {.size = VeltoButtonSize::sm}, banner);
    guide->setObjectName(QStringLiteral("qa.setupGuide"));
    row->addWidget(guide);
    banner->hide();
    // While no browser statuses are available the candidate list is empty and the banner stays
    // hidden. The press handler is replaced on every refresh and holds its own copy of the list,
    // so the guide opens for the same browsers the text names.
    const auto refresh = [this, banner, text, guide] {
        const auto statuses = _ref.read(browserStatusesProvider).valueIfData();
        const auto app = _ref.read(qaFrontmostAppProvider);
        const QList<BrowserKind> browsers =
            statuses ? qa::extensionCandidates(*statuses, app ? qa::browserOf(*app) : std::nullopt)
                     : QList<BrowserKind>();
        banner->setVisible(!browsers.isEmpty());
        text->setText(qa::extensionBannerText(l10n(), browsers));
        guide->setOnPressed([this, browsers] { showInstallGuide(browsers); });
    };
    _ref.listen(browserStatusesProvider, banner,
                [refresh](const auto&, const auto&) { refresh(); });
    _ref.listen(qaFrontmostAppProvider, banner, [refresh](const auto&, const auto&) { refresh(); });
    // The listeners react to changes, so one call by hand covers values that are already there.
    refresh();
    return banner;
}

// The browser list is taken by value because the caller's copy may be gone once the coroutine
// suspends. The dialog's result is not looked at: both buttons lead on to the new detection,
// provided the panel still exists.
QCoro::Task<void> QuickAccessDialog::showInstallGuide(QList<BrowserKind> browsers) {
    QPointer<QuickAccessDialog> self(this);
    const auto& l = l10n();
    // What an awaited call takes is named first: g++ 12 can destroy a temporary made in the
    // awaiting expression a second time once the coroutine resumes.
    const QString confirm = l.pick(QStringLiteral("Got it"), QStringLiteral("知道了"));
    const QString message = qa::installGuideMessage(l);
    const QString title = qa::installGuideTitle(l, browsers);
    const ConfirmDialogOptions options{
        .cancelLabel = l.pick(QStringLiteral("Later"), QStringLiteral("稍后再说")),
        .icon = VeltoIcons::shield,
        .tone = HintToneSeed::info};
    co_await ConfirmDialog::show(this, confirm, message, title, options);
    // Detected again, so the banner goes once the host manifest exists.
    if (self)
        self->_ref.invalidate(browserStatusesProvider);
}

// Brings the whole view in line with the current state and may be called at any time, also several
// times for one change. It reads everything afresh and keeps just the indices, the last item and
// the once-only flags between calls.
void QuickAccessDialog::rebuild() {
    if (_dismissed)
        return;
    const bool isLocked = locked();
    // The page is switched and the password field focused only when the lock state flips or
    // nothing is shown yet. Provider changes during a locked opening therefore do not pull the
    // focus back while the user is elsewhere on the card.
    if (isLocked != _lockedShown || _stack->currentWidget() == nullptr) {
        _lockedShown = isLocked;
        if (isLocked && !_lockedPage)
            buildLocked();
        _stack->setCurrentWidget(isLocked ? static_cast<QWidget*>(_lockedPage) : _unlockedPage);
        if (isLocked)
            _lockedPage->focusPassword();
    }
    // The list, detail and automatic fill need an open vault; the listener on the lock state calls
    // rebuild() again after the unlock.
    if (isLocked)
        return;
    const auto& l = l10n();
    const QString q = query();
    const qa::SuggestionContext ctx = context();
    if (commandMode()) {
        // With the results emptied, _lastItem is what remembers the item a command will act on.
        _results.clear();
        _suggestedCount = 0;
        _commands = qa::filteredCommands(l, q);
        // Keeps the index inside a list that got shorter: index 4 with two commands left becomes
        // 1, and with none left it becomes 0, not -1.
        if (_cmdIndex >= _commands.size())
            _cmdIndex = std::max<int>(0, int(_commands.size()) - 1);
        _list->setRows(qaCommandRows(l, _commands), _cmdIndex,
                       l.pick(QStringLiteral("No matching command"), QStringLiteral("无匹配命令")));
    } else {
        _commands.clear();
        VaultFilter filter;
        filter.query = q;
        auto vault = _ref.notifier(vaultServiceProvider);
        auto usage = _ref.read(usageStatsServiceProvider);
        const QList<VaultItem> ranked =
            qa::ranked(vault->state(), filter, *usage, QDateTime::currentMSecsSinceEpoch());
        // Suggested items come first in the new order, count of them, which is why the automatic
        // fill below can take the first result.
        auto [ordered, count] = qa::applySuggestions(ranked, q, ctx);
        _results = std::move(ordered);
        _suggestedCount = count;
        // The heading names its source, so it needs at least one suggestion and either a frontmost
        // app or a page waiting to be filled.
        const bool header = _suggestedCount > 0 && (ctx.frontmost || ctx.fillOrigin);
        const QString heading =
            header ? l.pick(QStringLiteral("Suggestions – %1"), QStringLiteral("建议 – %1"))
                         .arg(qa::suggestionSourceLabel(ctx))
                   : QString();
        // Rows count the heading, _active does not. With a heading, result 2 is row 3; without one
        // it is row 2. When no result is selected, -1 is passed. rowClicked() does the reverse
        // conversion.
        _list->setRows(qaItemRows(_results, heading),
                       _active < _results.size() ? _active + (header ? 1 : 0) : -1,
                       qa::emptyListText(l, q));
        // Records the selection for later commands and asks the source for its details. With an
        // index past the end nothing is requested and _lastItem keeps its former value.
        if (_active < _results.size()) {
            _lastItem = _results.at(_active);
            _source->want(*_lastItem);
        }
        // Exactly one suggestion for the page to fill: fill it, once per opening.
        if (!_autoFilled && _listCurrent && _suggestedCount == 1 && q.isEmpty() && ctx.fillOrigin) {
            // Set before the timer is queued, so another rebuild in between cannot queue a second
            // fill.
            _autoFilled = true;
            QPointer<QuickAccessDialog> self(this);
            // Copied, because _results may be replaced before the timer runs. The fill is deferred
            // since it closes the panel, and this code can run inside the constructor, before the
            // creator has connected to dismissed().
            const VaultItem first = _results.first();
            QTimer::singleShot(0, this, [self, first] {
                if (self)
                    self->_do->fillIntoPageAndClose(first, QStringLiteral("all"));
            });
        }
    }
    _footerHint->setText(qa::footerHint(l, commandMode(), ctx));
    showDetail();
}

// The item the pane belongs to. In command mode the result list is empty, so the last selected
// item stands in and stays visible while a command is typed.
std::optional<VaultItem> QuickAccessDialog::shownRow() const {
    if (commandMode())
        return _lastItem;
    return _active < _results.size() ? std::optional(_results.at(_active)) : std::nullopt;
}

// The item comes from the list at once, while record and code come from the source and may still
// be loading; the pane gets both and is refreshed by the source's changed signal. rebuild() ends
// here as well.
void QuickAccessDialog::showDetail() {
    _pane->show({.item = shownRow(),
                 .record = _source->record(),
                 .loading = _source->loading(),
                 .totp = _source->totp(),
                 .reveal = _reveal});
}

// Installed on the search field and, once built, the password field. Escape closes the panel from
// either; the remaining keys are handled for the search field alone. Returning true keeps the key
// from the field.
bool QuickAccessDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress && !_dismissed) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape) {
            dismiss();
            return true;
        }
        if (_search && watched == _search->lineEdit())
            return handleKey(key->key());
    }
    return QWidget::eventFilter(watched, event);
}

// Returns true when the key is used up and false to let the search field have it, as for ordinary
// typing. Up and Down are used up even with an empty list, so they never move the caret.
bool QuickAccessDialog::handleKey(int key) {
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    if (commandMode()) {
        if (key == Qt::Key_Down || key == Qt::Key_Up) {
            if (!_commands.isEmpty()) {
                // The selection stops at both ends and does not wrap: with five commands, Down on
                // index 4 stays at 4 and Up on 0 stays at 0.
                _cmdIndex = std::clamp(_cmdIndex + (key == Qt::Key_Down ? 1 : -1), 0,
                                       int(_commands.size()) - 1);
                rebuild();
            }
            return true;
        }
        if (enter) {
            if (_cmdIndex < _commands.size())
                runCommand(_commands.at(_cmdIndex));
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Down || key == Qt::Key_Up) {
        if (!_results.isEmpty()) {
            _active =
                std::clamp(_active + (key == Qt::Key_Down ? 1 : -1), 0, int(_results.size()) - 1);
            // Moving to another row hides a revealed password again.
            _reveal = false;
            rebuild();
        }
        return true;
    }
    if (enter) {
        // With nothing selected, Enter is passed on to the field.
        if (_results.isEmpty() || _active >= _results.size())
            return false;
        useItem(_results.at(_active));
        return true;
    }
    return false;
}

// The default action for Enter and for a double click: fill the page when one is waiting,
// otherwise copy the password. Both close the panel.
void QuickAccessDialog::useItem(const VaultItem& item) {
    if (_ref.read(qaFillOriginProvider))
        _do->fillIntoPageAndClose(item, QStringLiteral("all"));
    else
        _do->copyPasswordAndClose(item);
}

// Commands act on the item selected before the slash was typed. With an empty search field, move
// to the third row and type "/": the list turns into commands, but _lastItem is still that third
// item. It is unset if no item was ever selected, for instance in an empty vault.
void QuickAccessDialog::runCommand(QaCmd cmd) {
    if (!_lastItem) {
        _do->toast(l10n().pick(QStringLiteral("Pick an item first, then type a command"),
                               QStringLiteral("请先选择一个条目,再输入命令")));
        return;
    }
    _do->run(cmd, *_lastItem);
}

void QuickAccessDialog::rowClicked(int row) {
    if (commandMode()) {
        if (row >= 0 && row < _commands.size())
            runCommand(_commands.at(row));
        return;
    }
    // Takes the heading off again: with one, row 1 is result 0, and a click on the heading itself
    // gives -1 and is ignored.
    const int index = row - (_list->hasHeader() ? 1 : 0);
    if (index < 0 || index >= _results.size())
        return;
    // A copy, since rebuild() replaces _results further down.
    const VaultItem item = _results.at(index);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Two clicks on the same item less than 300 ms apart count as a double click: at 1000 and 1250
    // ms they do, at 1000 and 1300 ms they do not. Comparing ids and not rows keeps this right if
    // the list is reordered between the clicks.
    const bool twice = _lastTapId == item.id && _lastTapAt > 0 && now - _lastTapAt < 300;
    _lastTapId = item.id;
    _lastTapAt = now;
    if (twice) {
        // Forgets the pair, so a quick third click starts a new one and does not use the item
        // again.
        _lastTapId.reset();
        useItem(item);
        return;
    }
    _active = index;
    _reveal = false;
    _source->wantNow(item);
    rebuild();
}

// Works on the loaded record, not the list item, so a click before the details have arrived does
// nothing. With a page waiting, username and password are filled there one field at a time;
// website, code and notes are copied in either case.
void QuickAccessDialog::cardClicked(QaCard card) {
    if (!_source->record() || _dismissed)
        return;
    // Copied because the actions below close the panel, and closing stops the source that holds
    // the record.
    const VaultItem record = *_source->record();
    const auto& l = l10n();
    const bool fill = _ref.read(qaFillOriginProvider).has_value();
    switch (card) {
        case QaCard::website:
            if (!record.urls.isEmpty())
                _do->copyValueAndClose(record.urls.first(), qa::websiteCardLabel(l, 1), record.id);
            return;
        case QaCard::username:
            if (fill)
                _do->fillIntoPageAndClose(record, QStringLiteral("username"));
            else
                _do->copyValueAndClose(record.username.value_or(QString()),
                                       l.pick(QStringLiteral("Username"), QStringLiteral("用户名")),
                                       record.id);
            return;
        case QaCard::password:
            if (fill)
                _do->fillIntoPageAndClose(record, QStringLiteral("password"));
            else
                _do->copyValueAndClose(record.password.value_or(QString()),
                                       l.pick(QStringLiteral("Password"), QStringLiteral("密码")),
                                       record.id);
            return;
        case QaCard::code:
            // The code is read at the click, so the one copied is the source's current one;
            // without a code the click has no effect.
            if (const auto& totp = _source->totp())
                _do->copyValueAndClose(totp->code,
                                       l.pick(QStringLiteral("Code"), QStringLiteral("验证码")),
                                       record.id);
            return;
        case QaCard::notes:
            _do->copyValueAndClose(record.notes.value_or(QString()),
                                   l.pick(QStringLiteral("Notes"), QStringLiteral("备注")),
                                   record.id);
            return;
    }
}

// Reloads the vault without waiting for it; the listener on the vault provider rebuilds the list
// when the items arrive. The service is again a parameter so that the coroutine frame keeps it
// alive, and a failure is logged here because no caller could catch it.
void QuickAccessDialog::afterUnlock() {
    QPointer<QuickAccessDialog> self(this);
    // The list was dropped with the lock; the search view needs it again.
    [](std::shared_ptr<VaultService> vault) -> QCoro::Task<void> {
        try {
            co_await vault->refresh();
        } catch (const std::exception& e) {
            platform::debugLog(QStringLiteral("[Tessaro][qa] reload failed: ") +
                               platform::errorText(e));
        }
    }(_ref.notifier(vaultServiceProvider));
    // Left to the next turn of the event loop, so the unlock handling now under way can finish
    // before the search field takes the focus.
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->_search->lineEdit()->setFocus();
    });
}

// Finds out which app was in front, unless that is already known, and then which site its browser
// shows. Setting the provider triggers a rebuild with new suggestions; if the capture fails, the
// panel carries on without an app.
QCoro::Task<void> QuickAccessDialog::maybeCaptureForegroundApp() {
    QPointer<QuickAccessDialog> self(this);
    if (!_ref.read(qaFrontmostAppProvider)) {
        try {
            auto service = _ref.read(foregroundAppServiceProvider);
            const std::optional<ForegroundApp> app = co_await service->capture();
            if (!self)
                co_return;
            if (app)
                self->_ref.set(qaFrontmostAppProvider, app);
        } catch (...) {
        }
        // Needed in addition to the check above: when the capture throws, control arrives here
        // without having passed it, and the panel may have closed during the wait.
        if (!self)
            co_return;
    }
    co_await self->maybeAskBrowserForOrigin();
}

// Settles the host used for suggestions. A page that asked to be filled already gives its origin,
// so the browser is not asked; otherwise the browser in front, if there is one, is asked for its
// active tab.
QCoro::Task<void> QuickAccessDialog::maybeAskBrowserForOrigin() {
    QPointer<QuickAccessDialog> self(this);
    if (const auto origin = _ref.read(qaFillOriginProvider)) {
        const QString host = qa::hostOf(*origin);
        if (!host.isEmpty())
            _ref.set(qaBrowserOriginProvider, std::optional<QString>(host));
        co_return;
    }
    const auto app = _ref.read(qaFrontmostAppProvider);
    const auto browser = app ? qa::browserOf(*app) : std::nullopt;
    // Cleared before asking, so a host left from earlier does not keep steering the suggestions
    // when no browser is in front or the query brings nothing. An already empty value is left
    // alone.
    if (_ref.read(qaBrowserOriginProvider))
        _ref.set(qaBrowserOriginProvider, std::optional<QString>());
    if (!browser)
        co_return;
    try {
        auto bridge = _ref.read(autofillBridgeServiceProvider);
        const std::optional<QString> name = browserIdentityName(*browser);
        const std::optional<QString> origin = co_await bridge->activeTabOrigin(name);
        // Covers both a panel closed during the wait and a browser that gave no origin.
        if (!self || !origin)
            co_return;
        const QString host = qa::hostOf(*origin);
        if (!host.isEmpty())
            self->_ref.set(qaBrowserOriginProvider, std::optional<QString>(host));
    } catch (...) {
    }
}

}  // namespace tessaro
