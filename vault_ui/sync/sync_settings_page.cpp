/*
 * Shows the sync settings, either as a health view of the running sync or as a setup view for
 * choosing and filling in a method, and drives saving, sync runs, Dropbox sign-in and LAN hosting.
 * The state lives in page members; bump() rebuilds the widgets from them and emits formTicked,
 * which refills an open device dialog. The coroutines named Inner let failures out, so a caller
 * such as runWithBusy must catch them. The page can be destroyed at a co_await, so coroutines hold
 * a QPointer and check it before touching members again.
 */
#include "vault_ui/sync/sync_settings_page.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app_core/platform/app_lifecycle.h"
#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/platform/host_channel.h"
#include "app_core/services/platform_providers.h"
#include "app_core/services/prefs/preferences_service.h"
#include "app_core/services/providers.h"
#include "app_core/services/settings_providers.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/field_cells.h"
#include "design_system/controls/selection_controls.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/about/rating_prompt.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/shell/navigation.h"
#include "vault_ui/sync/lan_pairing.h"
#include "vault_ui/sync/sync_dialogs.h"
#include "vault_ui/sync/sync_platform.h"
#include "vault_ui/sync/sync_texts.h"
#include "vault_ui/sync/sync_widgets.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/labels.h"

namespace tessaro::ui {

using namespace std::chrono_literals;

namespace {

// Counted from the moment the page first sees a code, in noteCode; the service is not asked for an
// expiry time. When the 290 seconds (4 minutes 50) are over, pairingTick requests pairing data
// again.
constexpr int kCodeLifetimeSeconds = 290;

// Used for paths, URLs, names and fingerprints. The WebDAV password must not go through here,
// because its spaces count.
QString trimmed(const VeltoTextController* c) {
    return c->text().trimmed();
}

// The card surface with a border, holding a column.
class Card final : public QWidget {
public:
    explicit Card(QMargins padding = {18, 16, 18, 16}) {
        _column = new QVBoxLayout(this);
        _column->setContentsMargins(padding);
        _column->setSpacing(12);
    }
    QVBoxLayout* column() const { return _column; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const VeltoColorScheme& c = velto(this);
        p.setPen(QPen(c.border, 1));
        p.setBrush(c.surface);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    }

private:
    QVBoxLayout* _column;
};

VeltoLabel* label(const QString& text, VeltoLabel::StyleFn style, const char* name = nullptr) {
    auto* l = new VeltoLabel(text, std::move(style));
    if (name)
        l->setObjectName(QLatin1String(name));
    return l;
}

VeltoTextStyle rowTitle(const VeltoColorScheme& c) {
    return VeltoText::rowTitle(c);
}
VeltoTextStyle rowSubtitle(const VeltoColorScheme& c) {
    return VeltoText::rowSubtitle(c);
}
VeltoTextStyle caption(const VeltoColorScheme& c) {
    return VeltoText::caption(c);
}

VeltoButtonOptions buttonOptions(VeltoButtonVariant variant, VeltoButtonSize size,
                                 std::optional<VeltoIcons> icon = std::nullopt) {
    VeltoButtonOptions o;
    o.variant = variant;
    o.size = size;
    o.leadingIcon = icon;
    return o;
}

// A field: the input over `controller`, named for tests and the accessibility tree.
VeltoInput* input(VeltoTextController* controller, const QString& hint, const char* name,
                  const QString& accessible, std::optional<VeltoIcons> icon = std::nullopt,
                  bool obscure = false, std::function<void(const QString&)> onChanged = {}) {
    VeltoInputOptions o;
    // The text lives in the page's controller, not in the field, so a rebuild that replaces the
    // field loses nothing that was typed.
    o.controller = controller;
    o.hint = hint;
    o.leadingIcon = icon;
    o.obscure = obscure;
    o.autocorrect = false;
    o.onChanged = std::move(onChanged);
    auto* field = new VeltoInput(o);
    // The name also matters at run time: rebuild() notes the name of the focused field and gives
    // the focus to the new field of that name, so names must be unique within the page.
    field->setObjectName(QLatin1String(name));
    field->setAccessibleName(accessible);
    return field;
}

// The current code's countdown: rebuilt once a second while shown.
class CodeCountdown final : public QWidget {
public:
    CodeCountdown(QDateTime expiresAt, std::shared_ptr<platform::Clock> clock)
        : _expiresAt(std::move(expiresAt)), _clock(std::move(clock)) {
        setObjectName(QStringLiteral("syncCodeCountdown"));
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        _icon = new VeltoIcon(VeltoIcons::clock, 12);
        _text = new VeltoLabel(QString(), [this](const VeltoColorScheme& c) {
            VeltoTextStyle s = VeltoText::caption(c);
            s.tabularFigures = true;
            return s.withColor(countdownWarns(secondsLeft()) ? c.warning : c.textTertiary);
        });
        _text->setObjectName(QStringLiteral("syncCodeCountdownText"));
        row->addWidget(_icon);
        row->addWidget(_text);
        row->addStretch(1);
        refresh();
        // The callback uses a raw `this`, which relies on the timer handle being a member and
        // going away with the widget. Each rebuild of the dialog makes a new countdown with its
        // own timer from the same expiry time, so the display carries on where it was.
        _ticker = _clock->periodic(1s, [this] { refresh(); });
    }
    // Negative once the expiry time has passed; countdownText and countdownWarns are handed that
    // value as it is.
    qint64 secondsLeft() const { return _clock->now().secsTo(_expiresAt); }

protected:
    // Built before it is placed in the dialog, where its language is known: without this its
    // text stayed empty until the next tick, on every rebuild of the dialog.
    void showEvent(QShowEvent* event) override {
        refresh();
        QWidget::showEvent(event);
    }

private:
    void refresh() {
        // Null while the widget is not placed in a window that knows its language, as during the
        // constructor. The text stays empty then, and showEvent fills it in.
        const AppLocalizations* l10n = AppLocalizations::maybeOf(this);
        const qint64 s = secondsLeft();
        _text->setText(l10n ? countdownText(*l10n, s) : QString());
        // Worked out once per refresh and captured by value, so the icon and the text change to
        // the warning colour in the same tick.
        const bool warns = countdownWarns(s);
        _icon->setColorFn(
            [warns](const VeltoColorScheme& c) { return warns ? c.warning : c.textTertiary; });
        _text->setStyleFn([warns](const VeltoColorScheme& c) {
            VeltoTextStyle st = VeltoText::caption(c);
            st.tabularFigures = true;
            return st.withColor(warns ? c.warning : c.textTertiary);
        });
    }
    QDateTime _expiresAt;
    std::shared_ptr<platform::Clock> _clock;
    VeltoIcon* _icon;
    VeltoLabel* _text;
    std::unique_ptr<platform::Timer> _ticker;
};

// A one-pixel line in the hairline token.
class Hairline final : public QWidget {
public:
    Hairline() { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), velto(this).hairline);
    }
};

}  // namespace

// ---- the page

SyncSettingsPage::SyncSettingsPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.SyncSettingsPage"));
    // The controllers are children of the page and live as long as it does, while the fields that
    // show them come and go with each rebuild.
    _localPathCtrl = new VeltoTextController(QString(), this);
    _webdavUrlCtrl = new VeltoTextController(QString(), this);
    _webdavFingerprintCtrl = new VeltoTextController(QString(), this);
    _webdavUserCtrl = new VeltoTextController(QString(), this);
    _webdavPasswordCtrl = new VeltoTextController(QString(), this);
    // The same literal is compared in dropboxAdvancedOpen() to tell the default from a folder of
    // the user's own; the two have to change together.
    _dropboxFolderCtrl = new VeltoTextController(QStringLiteral("/Tessaro"), this);

    const AppLocalizations& l10n = AppLocalizations::of(parent ? parent : this);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* bar = new SyncPageBar(l10n.pick("Sync settings", "同步设置"),
                                [&ref] { ref.read(navigationProvider)->pop(); });
    page->addWidget(bar);
    _scroll = new QScrollArea;
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    useVeltoScrollBar(_scroll);
    _scroll->viewport()->setAutoFillBackground(false);
    _content = new QWidget;
    _content->setAutoFillBackground(false);
    auto* centre = new QHBoxLayout(_content);
    centre->setContentsMargins(20, 20, 20, 32);
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("syncColumn"));
    holder->setMaximumWidth(720);
    // _column and _content must exist before the status listener below is added: with
    // fireImmediately it can call statusChanged, and through it rebuild(), while this constructor
    // is still running.
    _column = new QVBoxLayout(holder);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(16);
    centre->addWidget(holder, 1);
    _scroll->setWidget(_content);
    _content->setAutoFillBackground(false);
    page->addWidget(_scroll, 1);

    // Status values as they arrive (the latest one stays in use while a reload runs).
    _ref.listen(syncStatusProvider, this,
                [this](const state::AsyncValue<SyncStatus>& next) {
                    if (next.hasData() || next.value())
                        statusChanged(next.value());
                },
                {.fireImmediately = true});
    _ref.listen(deeplinkOauthCallbackProvider, this,
                [this](const std::optional<OauthCallback>& next) {
                    // receivedAt serves as the identity of a callback: the same one delivered
                    // again, for instance after an unrelated provider update, is not handled
                    // twice.
                    if (!next || next->receivedAt == _lastOauthSequence)
                        return;
                    _lastOauthSequence = next->receivedAt;
                    runDetached(onOauthCallback(*next));
                });
    // A callback that was already there when the page opened belongs to an earlier sign-in.
    // Marking it as seen keeps it from being replayed into this page.
    if (const auto current = _ref.read(deeplinkOauthCallbackProvider))
        _lastOauthSequence = current->receivedAt;
    rebuild();
    // The title bar sits outside _column, so rebuild() does not reach it and its title is set
    // separately. All else on the page is made anew in the new language.
    retranslateOnLanguageChange(this, [this, bar] {
        bar->setTitle(AppLocalizations::of(this).pick("Sync settings", "同步设置"));
        rebuild();
    });
}

SyncSettingsPage::~SyncSettingsPage() {
    *_alive = false;
    // Stops the one-second pairing ticks before the members they work on are destroyed.
    _pairingTimer.reset();
    // Needs the container to be alive still, so the page must be destroyed before it.
    if (_lifecycleListener)
        _ref.read(appLifecycleProvider)->removeListener(_lifecycleListener);
    // Closes the device dialog along with the page. showDeviceSyncDialog then resumes, finds the
    // page gone and returns without touching its members.
    if (_deviceDialog)
        _deviceDialog->dismiss();
}

void SyncSettingsPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Only the first show starts the work; switching away and back does not add a second lifecycle
    // listener or repeat the probes.
    if (_started)
        return;
    _started = true;
    QPointer<SyncSettingsPage> self(this);
    _lifecycleListener =
        _ref.read(appLifecycleProvider)->addListener([self](platform::AppLifecycleState s) {
            // While the app was in the background the server may have stopped or devices may have
            // paired, so the LAN state is read again on resume.
            if (self && s == platform::AppLifecycleState::resumed)
                runDetached(self->refreshLanServer());
        });
    runDetached(refreshLanServer());
    runDetached(probeIcloud());
}

void SyncSettingsPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), velto(this).background);
}

void SyncSettingsPage::statusChanged(const std::optional<SyncStatus>& status) {
    // Later values only replace _status. The fields and the target are prefilled once, from the
    // first status that holds a value, so that a reload does not overwrite what the user is
    // editing.
    _status = status;
    if (status && !_prefilled) {
        _prefilled = true;
        // Each field is filled only while it is empty, which keeps text typed before the first
        // status arrived.
        if (status->localPath && _localPathCtrl->text().isEmpty())
            _localPathCtrl->setText(*status->localPath);
        if (status->webdavUrl && _webdavUrlCtrl->text().isEmpty())
            _webdavUrlCtrl->setText(*status->webdavUrl);
        if (status->username && _webdavUserCtrl->text().isEmpty())
            _webdavUserCtrl->setText(*status->username);
        if (status->conflictStrategy)
            _conflictStrategy = *status->conflictStrategy;
        // A stored provider that is neither a form method nor "lan_share" goes into
        // _retiredProvider and leaves _target as it was. The views then show a card for it next to
        // the methods on offer.
        if (status->provider) {
            const QString p = *status->provider;
            if (isFormMethod(p) || p == QLatin1String("lan_share"))
                _target = p;
            else
                _retiredProvider = p;
        }
    }
    bump();
}

void SyncSettingsPage::bump() {
    // The one way to make a state change visible: it rebuilds the page first and then tells the
    // device dialog through formTicked. Widgets built earlier are replaced by this, so pointers to
    // them must not be used after a call.
    ++_formTick;
    rebuild();
    emit formTicked();
}

void SyncSettingsPage::toast(const QString& message, int tone) {
    ToastOptions o;
    // Tones are 1 for danger, 2 for warning and 3 for info; other values leave the options at
    // their defaults.
    if (tone == 1) {
        o.tone = ToastTone::danger;
        o.icon = VeltoIcons::alert;
    } else if (tone == 2) {
        o.tone = ToastTone::warning;
        o.icon = VeltoIcons::alert;
    } else if (tone == 3) {
        o.tone = ToastTone::info;
        o.icon = VeltoIcons::info;
    }
    ToastManager::show(this, message, o);
}

// The folder handed to startLanServer. A blank field becomes nullopt, not an empty path, so the
// service can tell "none given" from a real folder.
std::optional<QString> SyncSettingsPage::folderArgument() const {
    const QString folder = trimmed(_localPathCtrl);
    return folder.isEmpty() ? std::nullopt : std::optional<QString>(folder);
}

// A fingerprint in the field keeps the section open whatever the flag says, so a value that takes
// part in checking the server is not hidden from the user.
bool SyncSettingsPage::webdavAdvancedOpen() const {
    return _webdavAdvanced || !_webdavFingerprintCtrl->text().isEmpty();
}

// Open as well when the folder differs from the default. An empty folder counts as different,
// because it stands for the account root and not for "/Tessaro".
bool SyncSettingsPage::dropboxAdvancedOpen() const {
    return _dropboxAdvanced || trimmed(_dropboxFolderCtrl) != QLatin1String("/Tessaro");
}

// Tells whether the save button is greyed out. iCloud needs a detected folder and Dropbox a token;
// for the methods with text fields the button stays on, and saveInner reports what is missing.
bool SyncSettingsPage::cannotSave() const {
    if (_target.isEmpty())
        return true;
    if (_target == QLatin1String("icloud"))
        return !_icloudPath || _icloudPath->isEmpty();
    if (_target == QLatin1String("dropbox"))
        return !hasDropboxToken();
    return false;
}

// Stronger than cannotSave(): with no iCloud folder or no Dropbox token the button is left out
// altogether, since the form then shows a hint or the connect button as the next step.
bool SyncSettingsPage::hideSave() const {
    return (_target == QLatin1String("icloud") && !_icloudPath) ||
           (_target == QLatin1String("dropbox") && !hasDropboxToken());
}

// Busy comes first, so the button reads "Working…" for each method while a run is on. WebDAV says
// "Connect" because its save starts with a connection test.
QString SyncSettingsPage::saveLabel() const {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (_busy)
        return l10n.pick("Working…", "处理中…");
    if (_target == QLatin1String("webdav"))
        return l10n.pick("Connect", "连接");
    return l10n.pick("Save configuration", "保存配置");
}

// ---- building the views

void SyncSettingsPage::rebuild() {
    // The field with the keyboard keeps it (and its cursor) across the rebuild.
    QString focusedName;
    // Stays -1 when the focused field has no line edit or no field has the focus; restoreFocus
    // gets it together with the name.
    int cursor = -1;
    if (QWidget* f = QApplication::focusWidget(); f && _content->isAncestorOf(f)) {
        // The focus usually sits on an inner widget of the field, so the search climbs from it to
        // the enclosing VeltoInput, whose name is the one that input() gave.
        for (QWidget* w = f; w && w != _content; w = w->parentWidget())
            if (auto* in = qobject_cast<VeltoInput*>(w)) {
                focusedName = in->objectName();
                if (in->lineEdit())
                    cursor = in->lineEdit()->cursorPosition();
                break;
            }
    }
    // From here on the old widgets are gone for good, which is why focus and cursor are read
    // before it.
    clearLayout(_column);
    if (showsHealthView())
        buildHealthView(_column);
    else
        buildSetupView(_column);
    _column->addStretch(1);
    restoreFocus(_content, focusedName, cursor);
}

void SyncSettingsPage::buildSetupView(QVBoxLayout* column) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QPointer<SyncSettingsPage> self(this);
    // Offered only while a working sync is being replaced and no form is open. On a first setup
    // there is no current method to keep.
    if (_changing && configured() && !isFormMethod(_target)) {
        auto* keep = new VeltoButton(
            l10n.pick("Keep current method", "继续用当前方式"),
            [self] {
                if (self)
                    self->keepCurrentMethod();
            },
            buttonOptions(VeltoButtonVariant::ghost, VeltoButtonSize::sm, VeltoIcons::close));
        keep->setObjectName(QStringLiteral("syncKeepCurrent"));
        column->addWidget(keep, 0, Qt::AlignRight);
    }
    // A chosen form method replaces the list of methods, hence the return at the end of this
    // block. Clearing _target is all that "Change method" has to do to bring the list back.
    if (isFormMethod(_target)) {
        auto* header = new QHBoxLayout;
        header->addWidget(new SyncGroupHeader(targetLabel(l10n, _target), QString()), 1);
        // An empty callback is how widgets on this page are switched off while a run is on, so
        // that a tap cannot start a second one.
        auto* change = new VeltoButton(l10n.pick("Change method", "更换方式"),
                                       _busy ? std::function<void()>() : [self] {
                                           if (!self)
                                               return;
                                           self->_target.clear();
                                           self->_error.reset();
                                           self->bump();
                                       },
                                       buttonOptions(VeltoButtonVariant::secondary, VeltoButtonSize::sm));
        change->setObjectName(QStringLiteral("syncChangeMethod"));
        header->addWidget(change, 0, Qt::AlignVCenter);
        column->addLayout(header);
        buildForm(column);
        return;
    }
    column->addWidget(new SyncGroupHeader(
        l10n.pick("Choose how to sync", "选择同步方式"),
        l10n.pick("Stored in your own cloud drive or server, so it syncs even when you're away. "
                  "Everything is encrypted before it leaves your device.",
                  "存到你自己的云盘或服务器,离开家也能同步。数据上传前就已加密。")));
    if (_retiredProvider)
        column->addWidget(buildRetiredCard(*_retiredProvider));
    // Makes the tap handler for one cloud method. It stores the bare pointer, which is valid only
    // because each call below passes a string literal.
    const auto pick = [self](const char* target) -> std::function<void()> {
        return [self, target] {
            if (self)
                runDetached(self->onPick(QString::fromLatin1(target)));
        };
    };
    struct Method {
        VeltoIcons icon;
        QString title;
        QString subtitle;
        std::function<void()> tap;
        const char* name;
    };
    // The first entry opens the device dialog and leaves _target alone; the others go through
    // onPick, which may ask, save or sign in. To add a cloud method, add its entry here, its
    // branch in buildForm() and its branch in saveInner().
    const QList<Method> methods = {
        {VeltoIcons::device, l10n.pick("Sync with my other devices", "和我的其他设备同步"),
         l10n.pick("Two devices talk to each other directly — nothing goes through a server. Works "
                   "on the same Wi-Fi.",
                   "两台设备直接连,数据不经过任何服务器。同一 WiFi 下可用。"),
         [self] {
             if (self)
                 runDetached(self->showDeviceSyncDialog());
         },
         "syncMethod:lan"},
        {VeltoIcons::cloud, QStringLiteral("iCloud Drive"),
         l10n.pick("Automatically stored in your iCloud Drive (Apple devices)",
                   "自动存到你的 iCloud 云盘(仅 Apple 设备)"),
         pick("icloud"), "syncMethod:icloud"},
        {VeltoIcons::globe, QStringLiteral("WebDAV"),
         l10n.pick("Your own server, or any WebDAV-compatible drive",
                   "自己的服务器,或坚果云等支持 WebDAV 的网盘"),
         pick("webdav"), "syncMethod:webdav"},
        {VeltoIcons::cloud, QStringLiteral("Dropbox"),
         l10n.pick("Stored in your Dropbox", "存到你的 Dropbox"), pick("dropbox"),
         "syncMethod:dropbox"},
    };
    for (const Method& m : methods) {
        auto* card = new SyncMethodCard(m.icon, m.title, m.subtitle,
                                        _busy ? std::function<void()>() : m.tap);
        card->setObjectName(QLatin1String(m.name));
        column->addWidget(card);
    }
}

void SyncSettingsPage::buildForm(QVBoxLayout* column) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QPointer<SyncSettingsPage> self(this);
    auto* card = new Card;
    card->setObjectName(QStringLiteral("syncFormCard"));
    QVBoxLayout* form = card->column();
    // Wraps an input with its title and an optional note and adds it to the card. It captures by
    // reference, so it must not be stored in a callback.
    const auto field = [&](const QString& title, QWidget* child, std::optional<QString> note) {
        form->addWidget(new VeltoField(title, child, std::move(note)));
    };
    if (_target == QLatin1String("local_folder")) {
        field(
            l10n.pick("Local sync folder", "本地同步文件夹"),
            input(_localPathCtrl, QStringLiteral("/Users/you/Library/Mobile Documents/.../Tessaro"),
                  "syncLocalPath", l10n.pick("Local sync folder", "本地同步文件夹"),
                  VeltoIcons::folder),
            l10n.pick("Recommended: a folder inside iCloud Drive / OneDrive / Dropbox",
                      "建议挂载在 iCloud Drive / OneDrive / Dropbox 同步目录下"));
    } else if (_target == QLatin1String("webdav")) {
        field(l10n.pick("WebDAV server URL", "WebDAV 服务器 URL"),
              input(_webdavUrlCtrl, QStringLiteral("https://..."), "syncWebdavUrl",
                    l10n.pick("WebDAV server URL", "WebDAV 服务器 URL"), VeltoIcons::globe),
              l10n.pick("e.g. ", "例:") + QStringLiteral("https://dav.jianguoyun.com/dav/"));
        field(l10n.pick("Username", "用户名"),
              input(_webdavUserCtrl, QString(), "syncWebdavUser", l10n.pick("Username", "用户名")),
              std::nullopt);
        field(l10n.pick("Password / app-specific password", "密码 / 应用专用密码"),
              input(_webdavPasswordCtrl, QString(), "syncWebdavPassword",
                    l10n.pick("Password / app-specific password", "密码 / 应用专用密码"),
                    std::nullopt, true),
              l10n.pick("Encrypted together with your vault — never written to the config file.",
                        "密码随保险库一起加密保存,不写入配置文件。"));
        auto* toggle =
            new SyncAdvancedToggle(l10n.pick("Advanced", "高级设置"), webdavAdvancedOpen(), [self] {
                if (!self)
                    return;
                // Flips the user's flag only. With a fingerprint in the field the section stays
                // open either way, see webdavAdvancedOpen().
                self->_webdavAdvanced = !self->_webdavAdvanced;
                self->bump();
            });
        toggle->setObjectName(QStringLiteral("syncWebdavAdvanced"));
        form->addWidget(toggle, 0, Qt::AlignLeft);
        if (webdavAdvancedOpen()) {
            // Remembers the state this form was built in, so that typing triggers a rebuild only
            // when the section has to open or close. With the flag off and "aa" in the field,
            // deleting one letter changes nothing; deleting the second makes webdavAdvancedOpen()
            // false and the section folds.
            const bool wasOpen = webdavAdvancedOpen();
            field(
                l10n.pick("Self-signed certificate fingerprint (optional)", "自签证书指纹(可选)"),
                input(_webdavFingerprintCtrl, QStringLiteral("aa:bb:cc… / aabbcc…"),
                      "syncWebdavFingerprint",
                      l10n.pick("Self-signed certificate fingerprint (optional)",
                                "自签证书指纹(可选)"),
                      VeltoIcons::shield, false,
                      [self, wasOpen](const QString&) {
                          if (self && self->webdavAdvancedOpen() != wasOpen)
                              self->bump();
                      }),
                l10n.pick("Only needed for a self-hosted server with a self-signed certificate. "
                          "Once set, only that exact certificate is accepted — update this after "
                          "the server's certificate changes. Leave empty for standard validation.",
                          "只有自建、用自签证书的服务器才需要。填了就只认这一张证书 —— "
                          "服务器换证书要来这里更新。留空走标准校验。"));
        }
    } else if (_target == QLatin1String("icloud")) {
        // Set by probeIcloud() once the system has reported a folder. Without it the form shows
        // the hint on how to turn iCloud Drive on, and no save button.
        if (_icloudPath) {
            VeltoInputOptions o;
            o.initialValue = l10n.pick("iCloud Drive / Tessaro", "iCloud 云盘 / Tessaro");
            o.readOnly = true;
            o.leadingIcon = VeltoIcons::cloud;
            auto* shown = new VeltoInput(o);
            shown->setObjectName(QStringLiteral("syncIcloudFolder"));
            field(l10n.pick("Sync folder in iCloud Drive", "iCloud 云盘里的同步目录"), shown,
                  l10n.pick("Detected automatically, nothing to change — the system syncs the "
                            "files to iCloud",
                            "自动检测到的,不用改 — 文件由系统自动同步到 iCloud"));
            auto* rescan = new VeltoButton(l10n.pick("Rescan", "重新检测"),
                                           _busy ? std::function<void()>() : [self] {
                                               if (self)
                                                   runDetached(self->probeIcloud());
                                           },
                                           buttonOptions(VeltoButtonVariant::secondary,
                                                         VeltoButtonSize::sm, VeltoIcons::sync));
            rescan->setObjectName(QStringLiteral("syncIcloudRescan"));
            form->addWidget(rescan, 0, Qt::AlignLeft);
        } else {
            auto* hint =
                new HintCard(VeltoIcons::shield, HintTone::warning,
                             l10n.pick("iCloud Drive is unavailable", "iCloud Drive 不可用"),
                             l10n.pick("Open System Settings, sign in to iCloud and turn on "
                                       "iCloud Drive, then come back and try again.",
                                       "请打开系统设置,登录 iCloud 账户并打开「iCloud 云盘」,"
                                       "然后回到这里重试。"));
            hint->setObjectName(QStringLiteral("syncIcloudUnavailable"));
            form->addWidget(hint);
        }
    } else if (_target == QLatin1String("dropbox")) {
        // Present only while a browser sign-in is under way; connectDropboxInner sets it and
        // clears it at the end, and an arriving callback clears it as well.
        if (_authUrl) {
            auto* waiting = new QWidget;
            waiting->setObjectName(QStringLiteral("syncDropboxWaiting"));
            auto* w = new QVBoxLayout(waiting);
            w->setContentsMargins(12, 10, 12, 10);
            w->setSpacing(6);
            w->addWidget(
                label(l10n.pick("Waiting for authorization — browser didn't open? Copy the "
                                "link below into any browser to sign in",
                                "正在等待授权 — 浏览器没有自动打开?复制下方链接到浏览器完成"
                                "登录授权"),
                      rowSubtitle));
            auto* link = label(
                *_authUrl,
                [](const VeltoColorScheme& c) { return VeltoText::caption(c).withMono(true); },
                "syncDropboxAuthUrl");
            link->setMaxLines(1);
            link->setWrap(false);
            w->addWidget(link);
            // Copied for the button, since _authUrl may already be cleared when it is tapped. The
            // copying itself works without the page; only the toast needs it.
            const QString url = *_authUrl;
            auto* copy = new VeltoButton(
                l10n.pick("Copy", "复制"),
                [self, url] {
                    QApplication::clipboard()->setText(url);
                    if (self)
                        self->toast(AppLocalizations::of(self).pick("Copied", "已复制"));
                },
                buttonOptions(VeltoButtonVariant::secondary, VeltoButtonSize::sm,
                              VeltoIcons::copy));
            copy->setObjectName(QStringLiteral("syncDropboxCopyLink"));
            w->addWidget(copy, 0, Qt::AlignLeft);
            form->addWidget(new SyncNoticeBox(VeltoIcons::info, QString(),
                                              &VeltoColorScheme::surfaceMuted,
                                              &VeltoColorScheme::textSecondary, waiting));
        }
        // The token held by this page decides, not the stored status. On a freshly opened page the
        // account can therefore be configured and still show the connect text until it is
        // authorized again.
        const bool connected = hasDropboxToken();
        auto* connect = new VeltoButton(
            connected ? l10n.pick("Connected ✓ Re-authorize", "已连接 ✓ 重新授权")
                      : l10n.pick("Connect Dropbox account", "连接 Dropbox 账户"),
            _busy ? std::function<void()>() : [self] {
                if (self)
                    runDetached(self->connectDropbox());
            },
            buttonOptions(VeltoButtonVariant::secondary, VeltoButtonSize::sm, VeltoIcons::shield));
        connect->setObjectName(QStringLiteral("syncDropboxConnect"));
        auto* holder = new QWidget;
        auto* h = new QHBoxLayout(holder);
        h->setContentsMargins(0, 0, 0, 0);
        h->addWidget(connect);
        h->addStretch(1);
        field(l10n.pick("Dropbox account", "Dropbox 账户"), holder,
              connected ? l10n.pick("Connected — save the settings and it keeps working; the token "
                                    "renews itself, no need to re-authorize.",
                                    "已连接 — 保存配置后长期有效,过期会自动续,不用再来授权")
                        : l10n.pick("Tap \"Connect Dropbox account\" and allow access in Dropbox. "
                                    "Sync starts automatically.",
                                    "点「连接 Dropbox 账户」,在 Dropbox 里允许后会自动开始同步"));
        auto* toggle = new SyncAdvancedToggle(l10n.pick("Advanced", "高级设置"),
                                              dropboxAdvancedOpen(), [self] {
                                                  if (!self)
                                                      return;
                                                  self->_dropboxAdvanced = !self->_dropboxAdvanced;
                                                  self->bump();
                                              });
        toggle->setObjectName(QStringLiteral("syncDropboxAdvanced"));
        form->addWidget(toggle, 0, Qt::AlignLeft);
        if (dropboxAdvancedOpen()) {
            // The same scheme as for WebDAV: with the flag off and the folder "/Work", typing it
            // back to "/Tessaro" closes the section, while other edits leave the form in place.
            const bool wasOpen = dropboxAdvancedOpen();
            field(l10n.pick("Dropbox folder (optional)", "Dropbox 内根目录 (可选)"),
                  input(_dropboxFolderCtrl, QStringLiteral("/Tessaro"), "syncDropboxFolder",
                        l10n.pick("Dropbox folder (optional)", "Dropbox 内根目录 (可选)"),
                        VeltoIcons::folder, false,
                        [self, wasOpen](const QString&) {
                            if (self && self->dropboxAdvancedOpen() != wasOpen)
                                self->bump();
                        }),
                  l10n.pick("Defaults to /Tessaro — leave blank to use the account root",
                            "默认 /Tessaro — 清空走账户 root"));
        }
    }
    // Holds the message of the last failed run. runWithBusy clears it at the start of the next
    // one, and "Change method" clears it too.
    if (_error) {
        auto* notice = new SyncNoticeBox(VeltoIcons::shield, *_error, &VeltoColorScheme::dangerSoft,
                                         &VeltoColorScheme::danger);
        notice->setObjectName(QStringLiteral("syncError"));
        form->addWidget(notice);
    }
    if (!hideSave()) {
        VeltoButtonOptions o =
            buttonOptions(VeltoButtonVariant::primary, VeltoButtonSize::md, VeltoIcons::check);
        // Both conditions matter: _busy blocks a second run, cannotSave() a run that is bound to
        // fail for want of a folder or token.
        o.disabled = _busy || cannotSave();
        auto* saveButton = new VeltoButton(
            saveLabel(),
            [self] {
                if (self)
                    runDetached(self->save());
            },
            o);
        saveButton->setObjectName(QStringLiteral("syncSaveButton"));
        form->addWidget(saveButton, 0, Qt::AlignRight);
    }
    column->addWidget(card);
}

QWidget* SyncSettingsPage::buildRetiredCard(const QString& provider) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* card = new HintCard(
        VeltoIcons::info, HintTone::info,
        l10n.pick("Currently using ", "当前使用的是 ") + retiredProviderName(provider),
        l10n.pick("Syncing still works and your data is unaffected. This method is no longer "
                  "offered for new setups — pick one below whenever you want to switch.",
                  "同步仍在正常运行,数据不受影响。这个方式已不再作为新选项提供 —— "
                  "你想换的时候,从下面挑一个保存即可。"));
    card->setObjectName(QStringLiteral("syncRetiredProvider"));
    return card;
}

QWidget* SyncSettingsPage::buildHealthCard() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Time comes from clockProvider rather than the system clock, so that a replaced clock governs
    // this text as well.
    const std::optional<QString> ago =
        syncAgoLabel(l10n, sinceLastSuccess(_status, _ref.read(clockProvider)->now()));
    const QString friendly = _status && _status->lastError
                                 ? friendlyError(*_status->lastError, {.ctx = this})
                                 : QString();
    // healthCardOf makes the decisions, such as tone, texts, button and action; the code below
    // only turns that model into widgets.
    const HealthCard model = healthCardOf(l10n, _status, _busy, ago, friendly);
    auto* card = new Card;
    card->setObjectName(QStringLiteral("syncHealthCard"));
    QPointer<SyncSettingsPage> self(this);
    std::function<void()> action;
    // During a run `action` stays empty and the button is disabled as well.
    if (!_busy) {
        switch (model.action) {
            case HealthAction::adopt: {
                const bool rejoin = model.rejoin;
                action = [self, rejoin] {
                    if (!self)
                        return;
                    // The page and the flag are passed as parameters and not captured: the closure
                    // is a temporary that dies with this statement, while parameters are copied
                    // into the coroutine frame and last as long as the dialog is open.
                    runDetached(
                        [](QPointer<SyncSettingsPage> page, bool rejoin) -> QCoro::Task<void> {
                            auto flow = showAdoptVaultFlow(page, page->_ref, rejoin);
                            co_await flow;
                        }(self, rejoin));
                };
                break;
            }
            case HealthAction::reindex:
                action = [self] {
                    if (self)
                        runDetached(self->reindex());
                };
                break;
            // Any other action, whatever its name, ends in a plain sync run.
            default:
                action = [self] {
                    if (self)
                        runDetached(self->syncNow());
                };
        }
    }
    VeltoButton* button = nullptr;
    if (model.showButton) {
        // A button under the text is the main way out of a problem and gets the primary look; one
        // beside the text is a side action and stays secondary.
        VeltoButtonOptions o = buttonOptions(
            model.buttonUnder ? VeltoButtonVariant::primary : VeltoButtonVariant::secondary,
            VeltoButtonSize::sm, model.buttonIcon);
        o.disabled = _busy;
        button = new VeltoButton(model.buttonLabel, action, o);
        button->setObjectName(QStringLiteral("syncHealthButton"));
    }
    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    auto* dot = new SyncStatusDot(model.tone);
    dot->setObjectName(QStringLiteral("syncHealthDot"));
    head->addWidget(dot, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(label(
        model.title, [](const VeltoColorScheme& c) { return VeltoText::cardTitle(c); },
        "syncHealthTitle"));
    if (!model.text.isEmpty())
        texts->addWidget(label(model.text, rowSubtitle, "syncHealthText"));
    head->addLayout(texts, 1);
    if (button && !model.buttonUnder)
        head->addWidget(button, 0, Qt::AlignTop);
    card->column()->addLayout(head);
    if (button && model.buttonUnder)
        card->column()->addWidget(button, 0, Qt::AlignLeft);
    return card;
}

QWidget* SyncSettingsPage::buildLastRunCard(const SyncRunResult& run) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* card = new Card;
    card->setObjectName(QStringLiteral("syncLastRunCard"));
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new VeltoIcon(VeltoIcons::sync, 16));
    head->addWidget(label(l10n.pick("Last sync", "上次同步"), rowTitle), 1);
    head->addWidget(label(QString::number(run.elapsed().count()) + QStringLiteral(" ms"), caption,
                          "syncLastRunDuration"));
    card->column()->addLayout(head);
    auto* stats = new QGridLayout;
    stats->setHorizontalSpacing(20);
    stats->setVerticalSpacing(8);
    // The last member marks a figure to be shown as a warning. Only pending conflicts can set it,
    // from 1 upwards, since they wait for the user while the other figures report finished work.
    const QList<std::tuple<QString, int, bool>> figures = {
        {l10n.pick("Uploaded", "上传"), run.uploaded, false},
        {l10n.pick("Downloaded", "下载"), run.downloaded, false},
        {l10n.pick("Remote trashed", "远端删除"), run.remoteTrashed, false},
        {l10n.pick("Local trashed", "本地删除"), run.localTrashed, false},
        {l10n.pick("Auto-resolved", "冲突自动解决"), run.autoResolved, false},
        {l10n.pick("Pending conflicts", "冲突待处理"), run.pendingConflicts,
         run.pendingConflicts >= 1},
    };
    // The page width is read at the time the card is built: two columns below 560, otherwise
    // three.
    const int perRow = width() < 560 ? 2 : 3;
    for (int i = 0; i < figures.size(); ++i) {
        const auto& [name, value, warn] = figures[i];
        auto* stat = new SyncStat(name, value, warn);
        stat->setObjectName(QStringLiteral("syncStat:%1").arg(i));
        // The grid fills row by row. Figure 4 (auto-resolved) lands in row 4 / 3 = 1, column 4 % 3
        // = 1 with three columns, and in row 2, column 0 with two.
        stats->addWidget(stat, i / perRow, i % perRow);
    }
    card->column()->addLayout(stats);
    for (const QString& hint : lastRunHints(l10n, run.warnings)) {
        auto* row = new QHBoxLayout;
        row->setSpacing(6);
        auto* icon = new VeltoIcon(VeltoIcons::shield, 12);
        icon->setColorFn([](const VeltoColorScheme& c) { return c.warning; });
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(label(
                           hint,
                           [](const VeltoColorScheme& c) {
                               return VeltoText::caption(c).withColor(c.warning);
                           },
                           "syncLastRunHint"),
                       1);
        card->column()->addLayout(row);
    }
    return card;
}

// The view for a sync that is set up: its health first, then the retired-method card and the last
// run when there are any, then the rows with what the user can do.
void SyncSettingsPage::buildHealthView(QVBoxLayout* column) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QPointer<SyncSettingsPage> self(this);
    column->addWidget(buildHealthCard());
    if (_retiredProvider)
        column->addWidget(buildRetiredCard(*_retiredProvider));
    if (_lastRun)
        column->addWidget(buildLastRunCard(*_lastRun));
    // Taken from the stored status and not from _target, which changes as soon as the user starts
    // to pick something else.
    const std::optional<QString> provider = _status ? _status->provider : std::nullopt;
    // Passes a callback through, or hands out an empty one during a run, so that the three rows
    // below are switched off together.
    const auto enabled = [this](std::function<void()> f) {
        return _busy ? std::function<void()>() : std::move(f);
    };
    auto* change =
        new SyncActionRow(VeltoIcons::sync, l10n.pick("Change sync method", "更换同步方式"),
                          targetLabel(l10n, provider), false, enabled([self] {
                              if (self)
                                  self->changeMethod();
                          }));
    change->setObjectName(QStringLiteral("syncChangeMethodRow"));
    auto* devices = new SyncActionRow(
        VeltoIcons::device, l10n.pick("Sync with my other devices", "和我的其他设备同步"),
        provider == QStringLiteral("lan")
            ? l10n.pick("Connected to another device", "已连着另一台设备")
            : l10n.pick("Let a phone or another computer connect here", "让手机或另一台电脑连过来"),
        false, enabled([self] {
            if (self)
                runDetached(self->showDeviceSyncDialog());
        }));
    devices->setObjectName(QStringLiteral("syncDeviceRow"));
    auto* stop = new SyncActionRow(VeltoIcons::close, l10n.pick("Stop syncing", "停止同步"),
                                   std::nullopt, true, enabled([self] {
                                       if (self)
                                           runDetached(self->pickTarget(QString()));
                                   }));
    stop->setObjectName(QStringLiteral("syncStopRow"));
    column->addWidget(syncRowsCard({change, devices, stop}));
}

// ---- view transitions

void SyncSettingsPage::changeMethod() {
    // Only page state changes here. The service keeps its configuration while the user looks at
    // the list, which is what lets keepCurrentMethod() go back.
    _changing = true;
    _target.clear();
    _error.reset();
    bump();
}

void SyncSettingsPage::keepCurrentMethod() {
    // Takes the target from the stored status again, because changeMethod() cleared it. With no
    // provider in the status it stays empty.
    _changing = false;
    _target = _status && _status->provider ? *_status->provider : QString();
    bump();
}

// Handles a tap on a cloud method: first the switch itself, then the step that can follow without
// more input. iCloud with a known folder is saved at once and Dropbox without a token goes
// straight to the sign-in; in the remaining cases the form stays on screen for the user.
QCoro::Task<void> SyncSettingsPage::onPick(QString target) {
    QPointer<SyncSettingsPage> self(this);
    auto picking = pickTarget(target);
    co_await picking;
    // pickTarget gives no result. A refused confirmation shows in _target not being the requested
    // one, and then neither a save nor a sign-in may follow.
    if (!self || _target != target)
        co_return;
    if (target == QLatin1String("icloud") && _icloudPath) {
        auto saving = save();
        co_await saving;
        // save() does not throw, because runWithBusy puts the failure into _error. Success
        // therefore has to be read from _error being empty.
        if (self && !_error) {
            _changing = false;
            bump();
        }
    } else if (target == QLatin1String("dropbox") && !hasDropboxToken()) {
        auto connecting = connectDropbox();
        co_await connecting;
        // A sign-in counts as the end of the change only when a configuration exists, no error is
        // left and the token is held. Otherwise the setup view stays so that the user can try
        // again.
        if (self && configured() && !_error && hasDropboxToken()) {
            _changing = false;
            bump();
        }
    }
}

// Asks before one sync location is given up for another. The message depends on whether this
// computer is hosting and on how many devices are paired with it.
QCoro::Task<bool> SyncSettingsPage::confirmSwitch(QString leaving, QString toLabel) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool hosting = _lanServer && _lanServer->running;
    const QString message = switchMessage(l10n, hosting, leaving, toLabel, int(_lanDevices.size()));
    auto ask = ConfirmDialog::show(this, l10n.pick("Switch", "换过去"), message,
                                   l10n.pick("Change sync location?", "换一个同步位置?"));
    const std::optional<bool> answer = co_await ask;
    // Closing the question without an answer gives nullopt, which does not equal true and so
    // counts as "no".
    co_return answer == true;
}

QCoro::Task<void> SyncSettingsPage::pickTarget(QString target) {
    // Two jobs in one: a name switches to that method, an empty string turns sync off. Nothing is
    // saved here for a new method; apart from ending LAN hosting, the change stays within the page
    // until save() runs.
    QPointer<SyncSettingsPage> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const bool isConfigured = configured();
    const bool hosting = _lanServer && _lanServer->running;
    if (!target.isEmpty()) {
        if (target == _target)
            co_return;
        // The question is for giving up something in use. After changeMethod() has cleared
        // _target, a configured cloud sync is replaced without it, whereas a hosting computer is
        // still asked because its paired devices are affected.
        if (isConfigured && (!_target.isEmpty() || hosting)) {
            // With _target cleared by changeMethod(), the name of the method being left comes from
            // the stored status, or is empty when there is none.
            const QString leaving =
                !_target.isEmpty() ? _target
                                   : (_status ? _status->provider.value_or(QString()) : QString());
            auto ask = confirmSwitch(leaving, targetLabel(l10n, target));
            const bool yes = co_await ask;
            if (!yes || !self)
                co_return;
        }
        // Hosting ends before the new target is set. stopLanServer rethrows a failure, so in that
        // case this coroutine ends here and _target keeps its old value.
        if (hosting) {
            auto stopping = stopLanServer();
            co_await stopping;
            if (!self)
                co_return;
        }
        _target = target;
        bump();
        co_return;
    }
    // Turning off.
    if (isConfigured) {
        // Put together before the question is shown, from the target, hosting state and device
        // count of this moment.
        QString message =
            turnOffMessage(l10n, targetLabel(l10n, _target), hosting, int(_lanDevices.size()));
        ConfirmDialogOptions o;
        o.dangerConfirm = true;
        auto ask = ConfirmDialog::show(this, l10n.pick("Turn off sync", "关闭同步"), message,
                                       l10n.pick("Turn off sync?", "关闭同步?"), o);
        const std::optional<bool> answer = co_await ask;
        if (answer != true || !self)
            co_return;
    }
    // When hosting is itself the sync method, stopping the server is all there is to turn off, and
    // disable() is not called. The status is invalidated so that the page learns of it.
    if (_target == QLatin1String("lan_share")) {
        _target.clear();
        auto stopping = stopLanServer();
        co_await stopping;
        if (self)
            _ref.invalidate(syncStatusProvider);
        co_return;
    }
    // Here another method is configured and hosting runs beside it, so both end: the server first,
    // then the sync through disableSync().
    if (hosting) {
        auto stopping = stopLanServer();
        co_await stopping;
        if (!self)
            co_return;
    }
    _target.clear();
    auto off = disableSync();
    co_await off;
}

// Turns the configured sync off within runWithBusy, so a failure appears in _error. Only the local
// folder field is cleared; the text of the WebDAV fields stays for another setup.
QCoro::Task<void> SyncSettingsPage::disableSync() {
    QPointer<SyncSettingsPage> self(this);
    auto run = runWithBusy([self]() -> QCoro::Task<void> {
        auto service = self->_ref.read(syncServiceProvider);
        // Held as a reference of its own because `self` can be null after the co_await, and the
        // status has to be invalidated even then.
        state::ProviderContainer& ref = self->_ref;
        auto step1 = service->disable();
        co_await step1;
        ref.invalidate(syncStatusProvider);
        if (!self)
            co_return;
        self->_lastRun.reset();
        self->_localPathCtrl->clear();
        self->toast(AppLocalizations::of(self).pick("Sync disabled", "已禁用同步"));
    });
    co_await run;
}

// The frame around the longer actions: sets _busy, clears the old error, runs `action` and turns
// an exception into _error. It does not pass the exception on, so a caller that needs the outcome
// has to look at _error afterwards. Do not nest it: the inner run would lower _busy while the
// outer one is still working.
QCoro::Task<void> SyncSettingsPage::runWithBusy(std::function<QCoro::Task<void>()> action) {
    QPointer<SyncSettingsPage> self(this);
    state::ProviderContainer& ref = _ref;
    _busy = true;
    _error.reset();
    bump();
    try {
        // `action` is a parameter and so lives in this coroutine's frame; the captures of a lambda
        // passed in stay valid until its coroutine has finished.
        auto running = action();
        co_await running;
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // With the page gone there is nowhere to show the error, so it is dropped, but the status
        // is still invalidated for other listeners.
        if (!self) {
            ref.invalidate(syncStatusProvider);
            co_return;
        }
        _error = friendlyError(
            failure, {.context = AppLocalizations::of(this).pick("Sync", "同步"), .ctx = this});
    }
    if (self) {
        _busy = false;
        bump();
    }
    // Done after success and failure alike, since a run that failed can also have changed what the
    // status reports.
    ref.invalidate(syncStatusProvider);
}

// ---- saving

QCoro::Task<void> SyncSettingsPage::save() {
    // Saves the chosen method and runs the first sync under one busy phase. An error from either
    // part ends up in _error and leaves the form open.
    QPointer<SyncSettingsPage> self(this);
    auto run = runWithBusy([self]() -> QCoro::Task<void> {
        auto inner = self->saveInner();
        co_await inner;
    });
    co_await run;
    // _changing ends only after a clean save. Target and error are read after the run, because the
    // flows inside it can take long and change both.
    if (self && !_error && !_target.isEmpty()) {
        _changing = false;
        bump();
    }
}

// Checks the fields, stores the configuration and starts a sync; it must run inside a caller that
// catches. Problems with the input are thrown as finished QString sentences, which runWithBusy
// passes to friendlyError along with other failures.
QCoro::Task<void> SyncSettingsPage::saveInner() {
    QPointer<SyncSettingsPage> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    state::ProviderContainer& ref = _ref;
    auto service = ref.read(syncServiceProvider);
    // Copies, so that target and strategy are the same throughout, even if the page's members
    // change during one of the waits.
    const QString target = _target;
    const QString strategy = _conflictStrategy;
    if (target.isEmpty())
        throw QString(l10n.pick("Pick a sync method above first", "请先在上面选一种同步方式"));
    if (target == QLatin1String("local_folder")) {
        const QString path = trimmed(_localPathCtrl);
        if (path.isEmpty())
            throw QString(
                l10n.pick("Please enter the local sync folder path", "请填写本地同步文件夹路径"));
        auto step2 = service->configureLocalFolder(path, strategy);
        co_await step2;
    } else if (target == QLatin1String("webdav")) {
        const QString url = trimmed(_webdavUrlCtrl);
        const QString user = trimmed(_webdavUserCtrl);
        if (url.isEmpty() || user.isEmpty())
            throw QString(
                l10n.pick("WebDAV URL and username are required", "WebDAV URL / 用户名都是必填"));
        // The password goes as typed: a space in it is part of it.
        const QString password = _webdavPasswordCtrl->text();
        const QString fingerprint = trimmed(_webdavFingerprintCtrl);
        // The connection is tested before anything is stored. If the test fails, the function
        // leaves by the throw below and configureWebDav is not reached, so the previous
        // configuration stays.
        std::exception_ptr failed;
        try {
            auto step3 = service->testWebDavConnection(url, user, password, fingerprint);
            co_await step3;
        } catch (...) {
            failed = std::current_exception();
        }
        // The sentence is made here because webDavErrorSentence can say more about a WebDAV
        // failure than the general text. With the page gone an empty string is thrown, and
        // runWithBusy drops it.
        if (failed) {
            const QString sentence =
                self ? webDavErrorSentence(AppLocalizations::of(self), failed,
                                           AppLocalizations::of(self).pick("Sync", "同步"), self)
                     : QString();
            throw QString(sentence);
        }
        auto step4 = service->configureWebDav(url, user, password, fingerprint, strategy);
        co_await step4;
    } else if (target == QLatin1String("icloud")) {
        if (!_icloudPath || _icloudPath->isEmpty())
            throw QString(
                l10n.pick("iCloud Drive is unavailable — sign in and enable iCloud Drive in System "
                          "Settings",
                          "iCloud Drive 不可用 — 请先在系统设置启用 iCloud Drive 并登录账户"));
        auto step5 = service->configureIcloud(*_icloudPath, strategy);
        co_await step5;
    } else if (target == QLatin1String("dropbox")) {
        // Checked again although the button is hidden without a token: the optional is
        // dereferenced just below.
        if (!hasDropboxToken())
            throw QString(l10n.pick("Tap \"Connect Dropbox account\" to finish authorization",
                                    "请先点击「连接 Dropbox 账户」完成授权"));
        const QString folder = trimmed(_dropboxFolderCtrl);
        // A blank folder goes out as nullopt, which stands for the account root. The refresh token
        // is passed on as it is held.
        auto step6 = service->configureDropbox(
            DropboxTokens{*_dropboxAccessToken, _dropboxRefreshToken},
            folder.isEmpty() ? std::nullopt : std::optional<QString>(folder), strategy);
        co_await step6;
    }
    // Comes before the check on the page, because the configuration is stored by now and other
    // listeners need to know it in either case.
    ref.invalidate(syncStatusProvider);
    if (!self)
        co_return;
    toast(AppLocalizations::of(this).pick("Sync configuration saved", "已保存同步配置"));
    if (target != QLatin1String("lan")) {
        // The first run belongs to the save, so its failure is shown like a failed save, although
        // the configuration is already stored. It calls the inner form, since the caller already
        // holds the busy state.
        auto first = syncNowInner();
        co_await first;
    }
}

// ---- running a sync

QCoro::Task<void> SyncSettingsPage::syncNow() {
    // The entry point for the button: the run itself is in syncNowInner, with runWithBusy around
    // it for the busy state and the error.
    QPointer<SyncSettingsPage> self(this);
    auto run = runWithBusy([self]() -> QCoro::Task<void> {
        auto inner = self->syncNowInner();
        co_await inner;
    });
    co_await run;
}

// One sync run with what can follow from it: the rejoin or adoption flow, the conflict dialog with
// a second run, the figures of the last run, a reload of the vault and the toast. Errors without a
// flow of their own are rethrown to the caller.
QCoro::Task<void> SyncSettingsPage::syncNowInner() {
    QPointer<SyncSettingsPage> self(this);
    state::ProviderContainer& ref = _ref;
    auto service = ref.read(syncServiceProvider);
    auto vault = ref.notifier(vaultServiceProvider);
    SyncRunResult result;
    // The exception is carried out of the handler because C++ does not allow co_await inside a
    // catch block, and the steps that deal with it have to wait.
    std::exception_ptr failed;
    try {
        auto step7 = service->syncNow();
        result = co_await step7;
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        // The vault is reloaded whatever the kind of error, before the error is sorted out.
        auto step8 = vault->refresh();
        co_await step8;
        // The vault was re-keyed on another device, so the user is asked to rejoin. Declining
        // changes nothing: sync stays configured and the next run leads here again while the error
        // persists.
        if (isVaultRekeyedError(failed)) {
            ref.invalidate(syncStatusProvider);
            if (self) {
                auto flow = showAdoptVaultFlow(self, ref, true);
                co_await flow;
            }
            co_return;
        }
        // The location holds a different vault. Unlike the rejoin, declining here switches the
        // sync off again, because this device cannot sync with that location without adopting its
        // vault.
        if (isForeignVaultError(failed)) {
            ref.invalidate(syncStatusProvider);
            if (!self)
                co_return;
            auto flow = showAdoptVaultFlow(self, ref, false);
            const bool adopted = co_await flow;
            // Tested after the flow has ended, so the page can be gone by then; in that case the
            // configuration is left as it is.
            if (!adopted && self) {
                auto step9 = service->disable();
                co_await step9;
                ref.invalidate(syncStatusProvider);
                if (self) {
                    _lastRun.reset();
                    toast(AppLocalizations::of(this).pick("Cancelled — sync was not turned on",
                                                          "已取消,没有开启同步"),
                          3);
                }
            }
            co_return;
        }
        // Everything else goes to the caller as it came, with its type intact for friendlyError.
        std::rethrow_exception(failed);
    }
    // Cancelling the dialog is no error: `result` then stays that of the first run and is shown
    // with its pending conflicts. Applying starts a second run whose result replaces the first;
    // conflicts reported by that one do not open the dialog again.
    if (!result.conflicts.isEmpty() && self) {
        auto dialog = showSyncConflictDialog(self, result.conflicts);
        const std::optional<QMap<QString, QString>> decisions = co_await dialog;
        if (decisions && !decisions->isEmpty()) {
            auto step10 = service->syncNowWithDecisions(*decisions);
            result = co_await step10;
        }
    }
    if (!self)
        co_return;
    // Set before bump(), which builds the last-run card from it.
    _lastRun = result;
    ref.invalidate(syncStatusProvider);
    bump();
    // The vault list is reloaded only when the run changed items on this device. With 3 uploads, 0
    // downloads and 0 local deletions the list is already right.
    if (result.downloaded > 0 || result.localTrashed > 0) {
        auto step11 = vault->refresh();
        co_await step11;
    }
    if (!self)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    toast(result.noChanges
              ? l10n.pick("Sync complete: no new changes", "同步完成:无新变更")
              : l10n.pick(QStringLiteral("Sync complete: ↑") + QString::number(result.uploaded) +
                              QStringLiteral(" ↓") + QString::number(result.downloaded),
                          QStringLiteral("同步完成:↑") + QString::number(result.uploaded) +
                              QStringLiteral(" ↓") + QString::number(result.downloaded)));
    // Detached so that the busy state of this run does not last until that prompt is done.
    runDetached(maybeAskEnjoy(this, ref));
}

QCoro::Task<void> SyncSettingsPage::reindex() {
    QPointer<SyncSettingsPage> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Republishing can make other devices drop items, so it has to be confirmed with the danger
    // look, and the message says what to do first.
    ConfirmDialogOptions o;
    o.dangerConfirm = true;
    const QString message = l10n.pick(
        "This lists the items on this device and uploads a fresh index. Nothing on this device is "
        "touched.\n\nNote: it republishes what THIS device can see. Items that exist only on "
        "another device will drop out of the index, and that device will treat them as deleted on "
        "its next sync.\n\nSafest: sync once on every other device first, then come back and do "
        "this.",
        "会把这台设备上的条目重新列一份索引传上去。本机数据一条都不会动。\n\n注意:重新发布的是这"
        "台设备看到的东西。如果别的设备上有而这台没有的条目,它们会从索引里消失,那台设备下次同步"
        "会把它们当成「已删除」。\n\n稳妥的做法:先去其他每台设备上各同步一次,再回来做这一步。");
    auto ask =
        ConfirmDialog::show(this, l10n.pick("Republish", "重新发布"), message,
                            l10n.pick("Republish this device's index?", "重新发布本机的索引?"), o);
    const std::optional<bool> answer = co_await ask;
    if (answer != true || !self)
        co_return;
    auto run = runWithBusy([self]() -> QCoro::Task<void> {
        auto service = self->_ref.read(syncServiceProvider);
        // The order matters: the anchor is reset first, and the sync that follows publishes the
        // new index. If the reset throws, no sync is run and the error goes to runWithBusy.
        auto step12 = service->resetRemoteIndexAnchor();
        co_await step12;
        if (!self)
            co_return;
        // The inner form again, since this lambda already runs inside runWithBusy.
        auto inner = self->syncNowInner();
        co_await inner;
        if (self)
            self->toast(AppLocalizations::of(self).pick("Index republished", "索引已重新发布"));
    });
    co_await run;
}

// ---- iCloud and Dropbox

QCoro::Task<void> SyncSettingsPage::probeIcloud() {
    // Asks the host side for the iCloud container. It runs on the first show and from "Rescan",
    // without the busy state, and its failure is not reported to the user.
    QPointer<SyncSettingsPage> self(this);
    platform::HostChannel channel(_ref.read(hostMessengerProvider),
                                  QStringLiteral("local.tessaro.icloud"));
    try {
        const QString method = QStringLiteral("containerURL");
        const QVariant noArgs;
        const QVariant answer = co_await channel.invokeMethod(method, noArgs);
        if (!self)
            co_return;
        const QString path = answer.toString();
        // A null answer and an empty path both mean that there is no container. Storing nullopt
        // for both keeps the form from treating an empty path as a folder.
        _icloudPath =
            answer.isNull() || path.isEmpty() ? std::nullopt : std::optional<QString>(path);
        bump();
    } catch (...) {
        // No container facility: iCloud stays unavailable.
    }
}

QCoro::Task<void> SyncSettingsPage::connectDropbox() {
    QPointer<SyncSettingsPage> self(this);
    auto run = runWithBusy([self]() -> QCoro::Task<void> {
        auto inner = self->connectDropboxInner();
        co_await inner;
    });
    co_await run;
}

// The whole sign-in: get the address, open the browser, wait for the tokens, then save and sync.
// It runs inside connectDropbox's runWithBusy, so the page stays busy until the browser step is
// finished or has failed.
QCoro::Task<void> SyncSettingsPage::connectDropboxInner() {
    QPointer<SyncSettingsPage> self(this);
    state::ProviderContainer& ref = _ref;
    auto service = ref.read(syncServiceProvider);
    auto step13 = service->dropboxOauthStart();
    const QString url = co_await step13;
    if (!self)
        co_return;
    // Shown before the browser is opened, so that the link can be copied from the page even when
    // no browser comes up; the return value of `open` is not used.
    _authUrl = url;
    bump();
    const SyncUrlOpener open = ref.read(syncUrlOpenerProvider);
    open(QUrl(url));
    if (!self)
        co_return;
    toast(AppLocalizations::of(this).pick(
        "Opened Dropbox authorization in the browser — waiting for callback…",
        "浏览器已打开 Dropbox 授权页面 — 等待回调…"));
    std::exception_ptr failed;
    try {
        auto step14 = service->dropboxOauthWait();
        const DropboxTokens tokens = co_await step14;
        if (self) {
            // The tokens must be in the members before saveInner(), which reads them there and
            // refuses to go on without the access token.
            _dropboxAccessToken = tokens.accessToken;
            _dropboxRefreshToken = tokens.refreshToken;
            toast(AppLocalizations::of(this).pick("Dropbox authorization complete",
                                                  "Dropbox 授权完成"));
            // saveInner() and not save(), because the busy state is already held. It sits inside
            // the try, so a failed save also takes the cleanup path below.
            auto inner = saveInner();
            co_await inner;
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        // Ends the pending sign-in in the service. A failure of the cancel itself is swallowed, so
        // that the first error is the one the user gets to see.
        try {
            auto step15 = service->dropboxOauthCancel();
            co_await step15;
        } catch (...) {
        }
    }
    // Removes the waiting box after success and failure alike, before the error is passed on.
    if (self) {
        _authUrl.reset();
        bump();
    }
    if (failed)
        std::rethrow_exception(failed);
}

// The second way for a sign-in to come back: through a deep link the app received, not through
// dropboxOauthWait. It runs without a catching caller, so it shows its own errors as toasts.
QCoro::Task<void> SyncSettingsPage::onOauthCallback(OauthCallback callback) {
    QPointer<SyncSettingsPage> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _authUrl.reset();
    bump();
    // An error, a missing code and an empty code are all taken as the user having stopped the
    // sign-in.
    if (callback.error || !callback.code || callback.code->isEmpty()) {
        toast(l10n.pick("Authorization cancelled", "已取消授权"));
        co_return;
    }
    if (callback.provider != QLatin1String("dropbox"))
        co_return;
    std::exception_ptr failed;
    try {
        // Without the state value the answer cannot be matched to the request that was sent, so
        // the code is not exchanged. The throw goes to the handler just below and ends as a toast.
        if (!callback.state || callback.state->isEmpty())
            throw l10n.pick(
                "The authorization callback is missing its verification parameter; "
                "aborted. Tap \"Connect Dropbox\" again.",
                "授权回调缺少校验参数,已中止 —— 请重新点「连接 Dropbox 账户」");
        auto service = _ref.read(syncServiceProvider);
        auto step16 = service->dropboxOauthSubmitCode(*callback.code, *callback.state);
        const DropboxTokens tokens = co_await step16;
        if (!self)
            co_return;
        _dropboxAccessToken = tokens.accessToken;
        _dropboxRefreshToken = tokens.refreshToken;
        bump();
        toast(
            AppLocalizations::of(this).pick("Dropbox authorization complete", "Dropbox 授权完成"));
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed) {
        if (self)
            toast(friendlyError(failed, {.context = QStringLiteral("oauth"), .ctx = self}), 1);
        co_return;
    }
    // save() and not saveInner(): nothing here holds the busy state yet, and errors of the save
    // belong in the form.
    auto saving = save();
    co_await saving;
}

// ---- LAN: hosting and the device-sync dialog

void SyncSettingsPage::noteCode(const LanServerInfo& info) {
    // Keeps the countdown in step with the code. It compares with the old _lanServer, so callers
    // must run it before they store the new info. A code first seen at 10:00:00 runs out at
    // 10:04:50; seeing the same code again at 10:01:00 leaves that time alone, a different one
    // starts a new 290 seconds.
    if (info.running) {
        if (!_lanServer || _lanServer->pairingCode != info.pairingCode || !_codeExpiresAt)
            _codeExpiresAt = _ref.read(clockProvider)->now().addSecs(kCodeLifetimeSeconds);
    } else {
        _codeExpiresAt.reset();
    }
}

QCoro::Task<void> SyncSettingsPage::refreshLanServer() {
    // Reads server state and paired devices from the service. The members are set together after
    // both calls, so the page does not show a new server state beside an old device list.
    QPointer<SyncSettingsPage> self(this);
    auto service = _ref.read(syncServiceProvider);
    try {
        auto step17 = service->lanServerStatus();
        const LanServerInfo info = co_await step17;
        QList<LanPairedDevice> devices;
        // With the server off the list stays empty, and the assignment below then clears the
        // devices shown before.
        if (info.running) {
            auto step18 = service->lanPairedDevices();
            devices = co_await step18;
        }
        if (!self)
            co_return;
        noteCode(info);
        _lanServer = info;
        _lanDevices = devices;
        bump();
    } catch (...) {
        // The last known state stays.
    }
}

QCoro::Task<void> SyncSettingsPage::showDeviceSyncDialog() {
    // Opens the device dialog and stays suspended until it is closed. The state is refreshed
    // first, so that the dialog starts with the right position of the switch.
    QPointer<SyncSettingsPage> self(this);
    auto refreshing = refreshLanServer();
    co_await refreshing;
    if (!self)
        co_return;
    auto service = _ref.read(syncServiceProvider);
    // Closing this dialog ends pairing while the server runs on. Opening it again on a running
    // server therefore calls startLanServer once more, to have pairing data to show.
    if (_lanServer && _lanServer->running) {
        try {
            auto step19 = service->startLanServer(folderArgument());
            const LanServerInfo info = co_await step19;
            if (self) {
                noteCode(info);
                _lanServer = info;
            }
        } catch (...) {
            // The dialog opens with what was known.
        }
    }
    if (!self)
        co_return;
    startPairingRefresh();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* overlay = new VeltoOverlay(this, QColor::fromRgba(0x8A000000));
    // Lets other code reach the open dialog: the destructor and a successful join dismiss it, and
    // joinOtherDevice uses it as the parent for its own window.
    _deviceDialog = overlay;
    auto* body = new QWidget;
    body->setFixedWidth(420);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* title = label(
        l10n.pick("Sync with my other devices", "和我的其他设备同步"),
        [](const VeltoColorScheme& c) { return VeltoText::cardTitle(c); }, "dialogTitle");
    column->addWidget(title);
    column->addWidget(label(l10n.pick("Two devices talk to each other directly — nothing goes "
                                      "through a server. Works on the same Wi-Fi.",
                                      "两台设备直接连,数据不经过任何服务器。同一 WiFi 下可用。"),
                            rowSubtitle));
    auto* cardHolder = new QWidget;
    _deviceDialogColumn = new QVBoxLayout(cardHolder);
    _deviceDialogColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(cardHolder);
    // Rebuilds the content from the page's state. The column pointer is cleared when the dialog
    // closes, which makes a late call harmless.
    const auto fill = [self] {
        if (!self || !self->_deviceDialogColumn)
            return;
        clearLayout(self->_deviceDialogColumn);
        self->_deviceDialogColumn->addWidget(self->buildDeviceSyncContent());
    };
    fill();
    // With the overlay as context object the connection ends when the overlay is destroyed; until
    // then each bump() also refreshes the dialog.
    connect(this, &SyncSettingsPage::formTicked, overlay, fill);
    QPointer<VeltoOverlay> guard(overlay);
    auto* close = new VeltoButton(l10n.pick("Close", "关闭"), [guard] {
        if (guard)
            guard->dismiss();
    });
    close->setObjectName(QStringLiteral("deviceSyncClose"));
    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar({close}), 420 + 48, 420 + 48);
    frame->setObjectName(QStringLiteral("deviceSyncDialog"));
    overlay->setCard(frame);
    overlay->show();
    auto pending = overlay->result();
    co_await pending;
    if (!self)
        co_return;
    // Cleared first after the wait, since the column goes away with the dialog while the page
    // continues to emit formTicked.
    _deviceDialogColumn = nullptr;
    _pairingTimer.reset();
    // Only pairing is closed. The server keeps running, so devices that are already paired can go
    // on syncing; a failure here is ignored because the dialog is already gone.
    if (_lanServer && _lanServer->running) {
        try {
            auto step20 = service->closeLanPairing();
            co_await step20;
        } catch (...) {
        }
    }
}

QWidget* SyncSettingsPage::buildDeviceSyncContent() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    QPointer<SyncSettingsPage> self(this);
    // `blocked` takes the place of the host switch, whereas a note is shown above it. If both
    // exist, only the reason for blocking appears.
    const std::optional<QString> blocked = deviceSyncBlockedReason(l10n, _status);
    const std::optional<QString> note = deviceSyncNote(l10n, _status);
    const bool hosting = _lanServer && _lanServer->running;
    auto* card = new QWidget;
    card->setObjectName(QStringLiteral("deviceSyncCard"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    if (note && !blocked) {
        auto* hint = new HintCard(VeltoIcons::cloud, HintTone::neutral, std::nullopt, *note);
        hint->setObjectName(QStringLiteral("deviceSyncNote"));
        column->addWidget(hint);
    }
    if (!blocked) {
        auto* row = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(label(
            l10n.pick("Let a phone or another computer connect here", "让手机或另一台电脑连过来"),
            rowTitle));
        texts->addWidget(label(l10n.pick("The other device scans the code, or picks this computer "
                                         "under Nearby devices and enters the 6-digit code.",
                                         "对方扫码,或在「附近的设备」里选这台、输 6 位码。"),
                               rowSubtitle));
        row->addLayout(texts, 1);
        // Shows the known server state, not the tap: it changes when startLanServer or
        // stopLanServer has updated _lanServer and the content is rebuilt.
        auto* toggle = new VeltoToggle(
            hosting, _lanBusy ? std::function<void(bool)>() : [self](bool on) {
                if (self)
                    runDetached(on ? self->startLanServer() : self->stopLanServer());
            });
        toggle->setObjectName(QStringLiteral("deviceSyncHostSwitch"));
        toggle->setAccessibleName(
            l10n.pick("Let a phone or another computer connect here", "让手机或另一台电脑连过来"));
        row->addWidget(toggle, 0, Qt::AlignVCenter);
        column->addLayout(row);
    } else {
        auto* hint = new HintCard(VeltoIcons::cloud, HintTone::neutral, std::nullopt, *blocked);
        hint->setObjectName(QStringLiteral("deviceSyncBlocked"));
        column->addWidget(hint);
    }
    // Without an address other devices have nothing to connect to, so a QR code would be useless;
    // the hint takes its place while the switch stays on.
    if (hosting && _lanServer->address.isEmpty()) {
        auto* vpn = new HintCard(
            VeltoIcons::wifi, HintTone::warning,
            l10n.pick("This computer has no usable local network address",
                      "这台电脑现在没有可用的局域网地址"),
            l10n.pick(
                "A VPN is the usual cause — it takes over the local-network route. Disconnect "
                "it, toggle this switch again, or use cloud sync instead so it works away "
                "from this Wi-Fi.",
                "常见原因是连着 VPN —— 它会把局域网这条路接管掉。断开 VPN 后重新打开这个开关再"
                "试;或者改用云端同步,离开这个 WiFi 也能用。"));
        vpn->setObjectName(QStringLiteral("deviceSyncNoAddress"));
        column->addWidget(vpn);
    } else if (hosting) {
        auto* row = new QHBoxLayout;
        row->setSpacing(16);
        // The values go in as host, port, pairing code and fingerprint, the order of the fields of
        // LanPairingPayload.
        auto* qr = new LanPairingQr({_lanServer->address, _lanServer->port, _lanServer->pairingCode,
                                     _lanServer->fingerprint},
                                    132);
        row->addWidget(qr, 0, Qt::AlignTop);
        auto* side = new QVBoxLayout;
        side->setSpacing(4);
        side->addWidget(label(l10n.pick("Pairing code", "配对码"), rowSubtitle));
        side->addWidget(label(
            groupedCode(_lanServer->pairingCode),
            [](const VeltoColorScheme& c) {
                VeltoTextStyle s;
                s.size = 26;
                s.weight = 600;
                s.tabularFigures = true;
                s.letterSpacing = 4;
                s.color = c.textPrimary;
                return s;
            },
            "deviceSyncCode"));
        if (_codeExpiresAt)
            side->addWidget(new CodeCountdown(*_codeExpiresAt, _ref.read(clockProvider)));
        side->addWidget(
            label(l10n.pick("Scan the QR code on your phone, or pick this computer under "
                            "Nearby devices and enter this code.",
                            "手机扫左边的二维码;或在手机「附近的设备」里选这台电脑,输入这个码。"),
                  caption));
        side->addStretch(1);
        row->addLayout(side, 1);
        column->addLayout(row);
    }
    if (hosting && !_lanDevices.isEmpty()) {
        column->addWidget(label(l10n.pick("Connected devices", "已连接的设备"), caption));
        const QList<LanPairedDevice> recent = recentDevices(_lanDevices);
        const QDateTime now = _ref.read(clockProvider)->now();
        for (const LanPairedDevice& device : recent) {
            auto* row = new QHBoxLayout;
            row->setSpacing(10);
            row->addWidget(new VeltoIcon(VeltoIcons::device, 16), 0, Qt::AlignTop);
            auto* texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto* name = label(deviceName(l10n, device), rowTitle, "deviceSyncDeviceName");
            name->setMaxLines(1);
            texts->addWidget(name);
            if (device.lastSeenAt) {
                // Clamped at 0: a device whose last contact lies slightly ahead of this clock
                // would otherwise give a negative age.
                const auto ago = syncAgoLabel(l10n, std::chrono::milliseconds(std::max<qint64>(
                                                        0, device.lastSeenAt->msecsTo(now))));
                texts->addWidget(
                    label(l10n.pick(QStringLiteral("Last connected ") + ago.value_or(QString()),
                                    QStringLiteral("上次连接:") + ago.value_or(QString())),
                          caption));
            }
            row->addLayout(texts, 1);
            // Copied for the handler as a QPointer, so the confirmation can be shown over the
            // dialog and the handler notices when it has been closed.
            QPointer<VeltoOverlay> dialog = _deviceDialog;
            auto* remove = new VeltoTextLink(
                l10n.pick("Remove", "移除"),
                _lanBusy ? std::function<void()>() : [self, device, dialog] {
                    if (self)
                        runDetached(self->revokeLanDevice(dialog, device));
                });
            remove->setObjectName(QStringLiteral("deviceSyncRemove:") + device.id);
            remove->setAccessibleName(l10n.pick("Remove", "移除") + QLatin1Char(' ') +
                                      deviceName(l10n, device));
            row->addWidget(remove, 0, Qt::AlignVCenter);
            column->addLayout(row);
        }
        // The devices that recentDevices left out are only counted: of 7 devices with 5 listed,
        // the line speaks of 2 more.
        const int more = int(_lanDevices.size() - recent.size());
        if (more > 0)
            column->addWidget(label(
                l10n.pick(QString::number(more) + QStringLiteral(" more devices connected earlier"),
                          QStringLiteral("还有 ") + QString::number(more) +
                              QStringLiteral(" 台更早连过的设备")),
                caption, "deviceSyncMore"));
    }
    column->addWidget(new Hairline);
    auto* join = new VeltoTextLink(
        l10n.pick("Connect this computer to another computer", "这台电脑连到另一台电脑"),
        _busy || _lanBusy ? std::function<void()>() : [self] {
            if (!self)
                return;
            // Passed as a parameter for the same reason as in the health card: the closure does
            // not outlive this statement, the coroutine does.
            runDetached([](QPointer<SyncSettingsPage> page) -> QCoro::Task<void> {
                auto joining = page->joinOtherDevice();
                co_await joining;
                // Only a successful join sets _target to "lan", so after a cancelled or failed one
                // the dialog stays open.
                if (page && page->_target == QLatin1String("lan") && page->_deviceDialog)
                    page->_deviceDialog->dismiss();
            }(self));
        });
    join->setObjectName(QStringLiteral("deviceSyncJoinOther"));
    join->setAccessibleName(
        l10n.pick("Connect this computer to another computer", "这台电脑连到另一台电脑"));
    column->addWidget(join, 0, Qt::AlignLeft);
    return card;
}

void SyncSettingsPage::startPairingRefresh() {
    // Starts the count anew with each dialog; assigning the new timer replaces one left from
    // before. The timer runs while the dialog is open, and its end or the destructor resets it.
    _tickCount = 0;
    QPointer<SyncSettingsPage> self(this);
    _pairingTimer = _ref.read(clockProvider)->periodic(1s, [self] {
        if (!self)
            return;
        ++self->_tickCount;
        runDetached(self->pairingTick(self->_tickCount));
    });
}

// Called once a second. Every third call asks whether pairing is still open, and each call checks
// the expiry time; either can lead to a new code being requested. It does nothing while the server
// is off or a new code is already on its way.
QCoro::Task<void> SyncSettingsPage::pairingTick(int tickCount) {
    if (!_lanServer || !_lanServer->running || _refreshingCode)
        co_return;
    QPointer<SyncSettingsPage> self(this);
    auto service = _ref.read(syncServiceProvider);
    auto clock = _ref.read(clockProvider);
    // True for ticks 3, 6, 9 and so on, so the service is asked every three seconds while the
    // expiry is checked every second.
    if (tickCount % 3 == 0) {
        try {
            auto step21 = service->lanPairingOpen();
            const bool open = co_await step21;
            if (!open && self) {
                // Pairing has closed, for instance because a device used the code. Setting the
                // expiry to now makes the block below fetch a new code in this same tick, and the
                // list is reloaded to show a device that has just paired.
                _codeExpiresAt = clock->now();
                auto step22 = service->lanPairedDevices();
                const QList<LanPairedDevice> devices = co_await step22;
                if (self) {
                    _lanDevices = devices;
                    bump();
                }
            }
        } catch (...) {
        }
        if (!self)
            co_return;
    }
    // Written as "not before", so the moment of expiry itself counts as expired. The flag is
    // tested again because another tick may have begun the refresh during the waits above.
    if (_codeExpiresAt && !(clock->now() < *_codeExpiresAt) && !_refreshingCode) {
        // Ticks continue to arrive while the request is out; the flag keeps them from sending a
        // second one.
        _refreshingCode = true;
        try {
            auto step23 = service->startLanServer(folderArgument());
            const LanServerInfo info = co_await step23;
            if (!self)
                co_return;
            // Cleared so that noteCode starts a full countdown even if the service returns the
            // same code. Without it the old expiry would stand and each tick would ask again.
            _codeExpiresAt.reset();
            noteCode(info);
            _lanServer = info;
            bump();
        } catch (...) {
            if (!self)
                co_return;
            // After a failure the next attempt waits ten seconds instead of following on the next
            // tick.
            _codeExpiresAt = clock->now().addSecs(10);
        }
        _refreshingCode = false;
    }
}

QCoro::Task<void> SyncSettingsPage::startLanServer() {
    // Turns hosting on and runs a first sync. It reports its failures itself as a toast and does
    // not throw, so it can be started detached from the switch.
    QPointer<SyncSettingsPage> self(this);
    auto service = _ref.read(syncServiceProvider);
    auto prefs = _ref.read(preferencesServiceProvider);
    const std::optional<QString> folder = folderArgument();
    _lanBusy = true;
    try {
        auto step24 = service->startLanServer(folder);
        const LanServerInfo info = co_await step24;
        // The preference is written only after the server has started, and before the page is
        // checked, so it is also recorded when the page was closed meanwhile.
        runDetached(prefs->setLanShareOn(true));
        if (!self)
            co_return;
        noteCode(info);
        _lanServer = info;
        bump();
        _ref.invalidate(syncStatusProvider);
        // Without a usable address no device can connect, and the dialog shows the hint about that
        // instead of a sync being started.
        if (!info.address.isEmpty()) {
            auto first = syncNowInner();
            co_await first;
        }
    } catch (...) {
        if (self)
            toast(friendlyError(std::current_exception(),
                                {.context = QStringLiteral("lan"), .ctx = self}),
                  1);
    }
    if (self) {
        _lanBusy = false;
        bump();
    }
}

QCoro::Task<void> SyncSettingsPage::stopLanServer() {
    // Turns hosting off. In contrast to startLanServer it rethrows a failure, because pickTarget
    // and joinOtherDevice must not go on to another method while this server may still be running.
    QPointer<SyncSettingsPage> self(this);
    state::ProviderContainer& ref = _ref;
    auto service = ref.read(syncServiceProvider);
    auto prefs = ref.read(preferencesServiceProvider);
    _lanBusy = true;
    bump();
    std::exception_ptr failed;
    try {
        auto step25 = service->stopLanServer();
        co_await step25;
        // Written after the stop has succeeded, so a failed stop leaves the preference on.
        runDetached(prefs->setLanShareOn(false));
        if (self) {
            // Reads the state back from the service instead of assuming it; this also empties the
            // device list.
            auto refreshing = refreshLanServer();
            co_await refreshing;
        }
        ref.invalidate(syncStatusProvider);
        // "lan_share" describes hosting, so it no longer holds once the server is off. Another
        // target is left in place.
        if (self && _target == QLatin1String("lan_share"))
            _target.clear();
    } catch (...) {
        failed = std::current_exception();
    }
    // Lowered on both paths before the rethrow; otherwise the switch and links of the dialog would
    // stay off after a failure.
    if (self) {
        _lanBusy = false;
        bump();
    }
    if (failed)
        std::rethrow_exception(failed);
}

QCoro::Task<void> SyncSettingsPage::revokeLanDevice(QWidget* dialogContext,
                                                    LanPairedDevice device) {
    QPointer<SyncSettingsPage> self(this);
    // Falls back to the page when no dialog is given. Held as a QPointer because the dialog can be
    // closed during the question or the service call.
    QPointer<QWidget> dialog(dialogContext ? dialogContext : this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString name = deviceName(l10n, device);
    ConfirmDialogOptions o;
    o.dangerConfirm = true;
    auto ask = ConfirmDialog::show(
        dialog, l10n.pick("Remove", "移除"),
        l10n.pick("It won't be able to sync with this computer anymore. Pair again whenever you "
                  "need it. Data already on it stays.",
                  "移除后它不能再连到这台电脑同步,想用时重新配对即可。它上面已有的数据不受影响。"),
        l10n.isChinese() ? QStringLiteral("移除「") + name + QStringLiteral("」?")
                         : QStringLiteral("Remove “") + name + QStringLiteral("”?"),
        o);
    const std::optional<bool> answer = co_await ask;
    if (answer != true || !self)
        co_return;
    auto service = _ref.read(syncServiceProvider);
    try {
        auto step26 = service->lanRevokeDevice(device.id);
        co_await step26;
        // Takes the removed device out of the list through a fresh read, and the bump() in there
        // redraws the dialog.
        auto refreshing = refreshLanServer();
        co_await refreshing;
        // A toast needs a visible widget to appear on; if the dialog was closed meanwhile, the
        // removal is still done and only the message is left out.
        if (dialog && dialog->isVisible())
            ToastManager::show(dialog, AppLocalizations::of(dialog).pick("Removed", "已移除"));
    } catch (...) {
        if (dialog && dialog->isVisible())
            ToastManager::show(dialog, friendlyError(std::current_exception(), {.ctx = dialog}),
                               {.icon = VeltoIcons::alert, .tone = ToastTone::warning});
    }
}

QCoro::Task<void> SyncSettingsPage::joinOtherDevice() {
    // Makes this computer a client of another one: the user picks and pairs in pickLanJoin, then
    // hosting is stopped, the pairing is stored and a first sync runs. Up to the pairing nothing
    // of the present setup is changed.
    QPointer<SyncSettingsPage> self(this);
    state::ProviderContainer& ref = _ref;
    auto service = ref.read(syncServiceProvider);
    // A copy from the start, so that the checks in `confirm` compare with the setup the user began
    // with, even if a new status arrives while the picker is open.
    const std::optional<SyncStatus> status = _status;
    // In lower case, because the fingerprints are compared as text and may differ in case only.
    const std::optional<QString> current =
        status && status->detail ? std::optional<QString>(status->detail->toLower()) : std::nullopt;
    // Shared between the `confirm` callback, which sets it, and this coroutine, which reads it
    // after the picker has closed to choose the message.
    auto reconnect = std::make_shared<bool>(false);
    LanConfirmTarget confirm = [self, status, current,
                                reconnect](QString fingerprint) -> QCoro::Task<bool> {
        // Three cases: with nothing configured there is nothing to give up; the computer already
        // in use is only a reconnect; in any other case the user is asked, and a page that is gone
        // counts as "no".
        if (!status || !status->configured)
            co_return true;
        if (status->provider == QStringLiteral("lan") && current &&
            fingerprint.toLower() == *current) {
            *reconnect = true;
            co_return true;
        }
        if (!self)
            co_return false;
        const AppLocalizations& l10n = AppLocalizations::of(self);
        auto ask = self->confirmSwitch(status->provider.value_or(QString()),
                                       l10n.pick("the computer you picked", "你选的那台电脑"));
        co_return co_await ask;
    };
    QWidget* where = _deviceDialog ? static_cast<QWidget*>(_deviceDialog.data()) : this;
    auto picking = pickLanJoin(where, service, confirm, current);
    const std::optional<LanPaired> paired = co_await picking;
    if (!paired || !self)
        co_return;
    // Set by hand and not through runWithBusy, since errors here are shown as toasts and not in
    // the form. _busy is therefore lowered by hand as well, after the try block.
    _busy = true;
    bump();
    try {
        // A computer is either host or client here. If the stop fails, the exception skips
        // configureLanSyncPaired, and the earlier setup remains.
        if (_lanServer && _lanServer->running) {
            auto stopping = stopLanServer();
            co_await stopping;
        }
        auto step27 = service->configureLanSyncPaired(*paired, _conflictStrategy);
        co_await step27;
        if (!self) {
            ref.invalidate(syncStatusProvider);
            co_return;
        }
        // Also the sign for the caller in the device dialog that the join has worked and the
        // dialog can close.
        _target = QStringLiteral("lan");
        bump();
        ref.invalidate(syncStatusProvider);
        const AppLocalizations& l10n = AppLocalizations::of(this);
        toast(*reconnect ? l10n.pick("Reconnected to this computer", "已重新连接这台电脑")
                         : l10n.pick("Connected — syncing is on", "已连接,同步已开启"));
        // A failure of this first run shows a toast, but the connection stays configured and
        // _target stays "lan".
        auto first = syncNowInner();
        co_await first;
    } catch (...) {
        if (self)
            toast(friendlyError(std::current_exception(),
                                {.context = QStringLiteral("lan"), .ctx = self}),
                  1);
    }
    if (self) {
        _busy = false;
        bump();
    }
    ref.invalidate(syncStatusProvider);
}

}  // namespace tessaro::ui
