/*
 * Runs a two-stage dialog that turns a share file plus a separately pasted key into a readable
 * item and, on request, a vault entry. pickFile() stores the file's text, decrypt() hands text and
 * key to the share service and keeps the returned JSON, and buildOpened() swaps the first section
 * for the result. importToVault() sends the same file text and key again, not the JSON on display.
 * The coroutines change the shared state members and call refresh() to bring the widgets in line;
 * those that touch the dialog after an await hold a QPointer and stop if it is gone.
 */
#include "vault_ui/items/share_open_dialog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QStringDecoder>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "app_core/platform/signal_wait.h"
#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/friendly_error.h"
#include "vault_ui/utils/sensitive_copy.h"

namespace tessaro::ui {

namespace {

// No share comes near this size; a bigger file is not read into memory at all.
constexpr qint64 kMaxShareFileBytes = qint64{4} * 1024 * 1024;

// The system's open dialog, opened without a nested event loop.
QCoro::Task<std::optional<QString>> systemChooser(QWidget* context) {
    QPointer<QFileDialog> dialog = new QFileDialog(context ? context->window() : nullptr);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilters({QStringLiteral("Tessaro Share (*.tqshare)")});
    // open() returns at once, so the wait below is attached before control goes back to the event
    // loop and the user can answer.
    dialog->open();
    platform::SignalWait finished(dialog.data(), &QFileDialog::finished);
    co_await finished;
    // WA_DeleteOnClose or the death of the parent window can destroy the dialog, so the QPointer
    // is tested before anything is read through it. Cancelling and an empty selection both come
    // back as none.
    if (!dialog || dialog->result() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        co_return std::nullopt;
    co_return dialog->selectedFiles().first();
}

// Holds the one process-wide chooser, set to systemChooser on first use. It is returned by
// reference so that setShareFileChooser() can assign to it.
ShareFileChooser& chooser() {
    static ShareFileChooser c = systemChooser;
    return c;
}

// Thrown as a text, which friendlyError passes on unchanged.
QString malformedText(const AppLocalizations& l10n) {
    return l10n.pick(
        "This share is malformed — it may have been truncated or edited. Ask the sender to "
        "generate a new one",
        "分享内容格式不对 —— 可能被截断或改过,请让对方重新生成一份");
}

// The core's own reasons for refusing a share, as sentences for the person it was sent to;
// anything else is friendlyError's (a wrong key is its invalid-credentials sentence).
QString shareFailureText(const std::exception_ptr& failure, const QString& context,
                         const QWidget* ctx) {
    const AppLocalizations& l10n = AppLocalizations::of(ctx);
    // The reasons are told apart by phrases inside the message text. A message with other wording
    // matches none of them and goes on to friendlyError with the original exception and the
    // caller's context.
    const QString text = friendlyErrorText(failure);
    if (text.contains(QLatin1String("share has expired")))
        return l10n.pick("This share has expired — ask the sender to generate a new one",
                         "这个分享已过期 —— 请让对方重新生成一份");
    if (text.contains(QLatin1String("not a Tessaro share")))
        return l10n.pick(
            "This file is not a Tessaro share — choose the .tqshare file the sender "
            "gave you",
            "这不是泰萨罗的分享文件 —— 请选择对方发给你的 .tqshare 文件");
    if (text.contains(QLatin1String("cut short")) ||
        text.contains(QLatin1String("content cannot be read")))
        return malformedText(l10n);
    return friendlyError(failure, {.context = context, .ctx = ctx});
}

VeltoLabel* sectionLabel(const QString& text) {
    auto* l = new VeltoLabel(text, &VeltoText::section);
    l->setContentsMargins(0, 6, 0, 0);
    return l;
}

// Starts empty and hidden; refresh() fills and shows it when _error has a value. The colour is a
// function of the scheme, not a fixed value, so the style can be worked out for whichever scheme
// applies.
VeltoLabel* errorLabel(const QString& name, QWidget* parent) {
    auto* l = new VeltoLabel(
        {}, [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withColor(c.danger); },
        parent);
    l->setObjectName(name);
    l->setWrap(true);
    l->hide();
    return l;
}

// A value the user may select and copy by hand: plain text in the field-value style.
class SelectableValue final : public QLabel {
public:
    SelectableValue(const QString& text, QWidget* parent) : QLabel(parent) {
        // The value comes from a share somebody else wrote, so it is fixed to plain text. QLabel's
        // default format detection would render a value such as "<b>x</b>" as markup and hide the
        // tags.
        setTextFormat(Qt::PlainText);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setWordWrap(true);
        setText(text);
        restyle();
    }

protected:
    void changeEvent(QEvent* event) override {
        QLabel::changeEvent(event);
        // The style is looked up through this widget, so a new parent or style can change the
        // answer. showEvent() looks again for changes made while the label was hidden.
        if (event->type() == QEvent::ParentChange || event->type() == QEvent::StyleChange)
            restyle();
    }
    void showEvent(QShowEvent* event) override {
        restyle();
        QLabel::showEvent(event);
    }

private:
    // Takes font and colour from the current scheme and sets each only if it differs. It runs on
    // every show, so an unchanged style causes no further font or palette change events.
    void restyle() {
        const VeltoTextStyle s = VeltoFieldMetrics::valueStyle(velto(this));
        if (font() != s.font())
            setFont(s.font());
        QPalette p = palette();
        if (p.color(QPalette::WindowText) != s.color) {
            p.setColor(QPalette::WindowText, s.color);
            setPalette(p);
        }
    }
};

// Makes the base's placeCard() callable from outside, so that show() can have the card placed
// again when its content changes size.
class ShareOpenOverlay final : public VeltoOverlay {
public:
    using VeltoOverlay::VeltoOverlay;
    void relayout() { placeCard(); }
};

}  // namespace

ShareLoginFields shareLoginFields(const QJsonObject& opened) {
    ShareLoginFields out;
    const QJsonValue body = opened.value(QStringLiteral("body"));
    if (!body.isObject())
        return out;
    QJsonValue login = body.toObject().value(QStringLiteral("Login"));
    // The lower-case key is tried only when "Login" is absent or null. A "Login" of another type,
    // such as a string, does not fall back and ends in the empty result below.
    if (login.isUndefined() || login.isNull())
        login = body.toObject().value(QStringLiteral("login"));
    if (!login.isObject())
        return out;
    const QJsonObject l = login.toObject();
    if (const QJsonValue p = l.value(QStringLiteral("password")); p.isString())
        out.password = p.toString();
    if (const QJsonValue u = l.value(QStringLiteral("username")); u.isString())
        out.username = u.toString();
    const QJsonValue urls = l.value(QStringLiteral("urls"));
    // Only the first address is looked at. If it is not an object with a text "url", the later
    // ones are not tried and url stays none.
    if (urls.isArray() && !urls.toArray().isEmpty()) {
        const QJsonValue first = urls.toArray().first();
        if (first.isObject()) {
            const QJsonValue url = first.toObject().value(QStringLiteral("url"));
            if (url.isString())
                out.url = url.toString();
        }
    }
    return out;
}

QString sharePasswordMask(const QString& password) {
    // The clamp keeps the mask from giving away a very short or very long length: 3 characters
    // show 8 dots, 12 show 12, and 40 show 24. An empty password also shows 8.
    const qsizetype n = std::clamp<qsizetype>(password.size(), 8, 24);
    return QString(n, QChar(0x2022));
}

QString shareFileBasename(const QString& path) {
    // For "/tmp/a.tqshare" the last slash is at 4, so the text from 5 on, "a.tqshare", is
    // returned. A path without a slash comes back whole, and one ending in a slash gives an empty
    // text.
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

void setShareFileChooser(ShareFileChooser c) {
    // An empty function would throw std::bad_function_call when called, so it is replaced by
    // systemChooser and the stored chooser stays callable.
    chooser() = c ? std::move(c) : ShareFileChooser(systemChooser);
}

ShareOpenDialog::ShareOpenDialog(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("shareOpenDialog"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _column = new QVBoxLayout(this);
    _column->setContentsMargins(0, 0, 0, 0);
    _column->setSpacing(10);
    auto* title =
        new VeltoLabel(l10n.pick("Open shared item", "导入共享条目"), &VeltoText::cardTitle);
    title->setObjectName(QStringLiteral("dialogTitle"));
    _column->addWidget(title);
    _column->addWidget(new HintCard(
        VeltoIcons::alert, HintTone::info, l10n.pick("Decrypt .tqshare file", "解密 .tqshare 文件"),
        l10n.pick("Both the envelope file and the TQS1- key (delivered separately by the sender) "
                  "are required. Leaking only one of them never reveals the contents.",
                  "envelope 文件与对方独立分发给你的 TQS1- "
                  "密钥都需要。文件单独泄露不会暴露内容,密钥单独泄露也无法解密。")));

    _first = new QWidget(this);
    auto* col = new QVBoxLayout(_first);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    col->addWidget(sectionLabel(l10n.pick("1. Choose the .tqshare file", "1. 选择 .tqshare 文件")));
    _choose = new VeltoButton(
        l10n.pick("Choose file", "选择文件"), [this] { (void)pickFile(); },
        {.variant = VeltoButtonVariant::secondary, .fullWidth = true}, _first);
    _choose->setObjectName(QStringLiteral("shareOpenChoose"));
    col->addWidget(_choose);
    col->addWidget(sectionLabel(
        l10n.pick("2. Paste the TQS1- key the sender gave you", "2. 输入对方分发的密钥")));
    VeltoInputOptions keyOptions;
    keyOptions.hint = QStringLiteral("TQS1-XXXXX-XXXXX-XXXXX-...");
    keyOptions.monospace = true;
    keyOptions.autocorrect = false;
    // Enter in the key field takes the same path as the Decrypt button, so decrypt() does its own
    // checks and does not count on a button's state.
    keyOptions.onSubmitted = [this](const QString&) { (void)decrypt(); };
    _key = new VeltoInput(keyOptions, _first);
    _key->setObjectName(QStringLiteral("shareOpenKey"));
    _key->setAccessibleName(l10n.pick("Key", "密钥"));
    col->addWidget(_key);
    _firstError = errorLabel(QStringLiteral("shareOpenError"), _first);
    col->addWidget(_firstError);
    _decrypt = new VeltoButton(
        l10n.pick("Decrypt", "解密"), [this] { (void)decrypt(); }, {.fullWidth = true}, _first);
    _decrypt->setObjectName(QStringLiteral("shareOpenDecrypt"));
    col->addWidget(_decrypt);
    _column->addWidget(_first);
    // Sets the first state of labels and buttons. No grown callback can be set yet, so this call
    // asks for no new placement.
    refresh();
}

// Brings the widgets in line with _path, _busy, _opened, _error and _showPassword. The coroutines
// change those members first and then call this, so a change without a call stays invisible.
void ShareOpenDialog::refresh() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _choose->setLabel(_path ? shareFileBasename(*_path) : l10n.pick("Choose file", "选择文件"));
    _choose->setDisabled(_busy);
    // An import sets _busy too, but by then _opened has a value, so the spinner belongs to
    // decryption alone.
    _decrypt->setLoading(_busy && !_opened);
    // The error goes to the section on screen. The second label is null until buildOpened() has
    // made it, hence the null check.
    VeltoLabel* error = _opened ? _secondError : _firstError;
    if (error) {
        error->setText(_error.value_or(QString()));
        error->setVisible(_error.has_value());
    }
    if (_opened && _firstError)
        _firstError->hide();
    if (_passwordValue) {
        const ShareLoginFields f = shareLoginFields(*_opened);
        _passwordValue->setText(_showPassword ? f.password.value_or(QString())
                                              : sharePasswordMask(f.password.value_or(QString())));
    }
    // The button exists only if the share held a password. Icon and tooltip describe what the next
    // click does, so a visible password gets the crossed-out eye and "Hide password".
    if (_eye) {
        _eye->setIcon(_showPassword ? VeltoIcons::eyeOff : VeltoIcons::eye);
        _eye->setTooltip(_showPassword ? l10n.pick("Hide password", "隐藏密码")
                                       : l10n.pick("Show password", "显示密码"));
    }
    if (_onGrown)
        QTimer::singleShot(0, this, _onGrown);
}

QCoro::Task<void> ShareOpenDialog::pickFile() {
    if (_busy)
        co_return;
    QPointer<ShareOpenDialog> self(this);
    // Works on a copy, so replacing the chooser while this pick is open does not disturb it.
    ShareFileChooser choose = chooser();
    QWidget* context = this;
    auto ask = AutoLockService::holdWhile<std::optional<QString>>(
        [choose, context]() { return choose(context); });
    const std::optional<QString> path = co_await ask;
    // Cancelling changes nothing: the earlier file, its content and any error text stay as they
    // were.
    if (!self || !path)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // A file that cannot be read is said, and what was picked before stays.
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly)) {
        _error = l10n.pick("Couldn't read that file: ", "读不了这个文件:") + file.errorString();
        refresh();
        co_return;
    }
    if (file.size() > kMaxShareFileBytes) {
        _error = malformedText(l10n);
        refresh();
        co_return;
    }
    // Asks for one byte more than the limit, 4194305 instead of 4194304. The size checked above
    // can be out of date or not known for special files, and the extra byte shows that there was
    // too much without reading it all.
    const QByteArray bytes = file.read(kMaxShareFileBytes + 1);
    // Stateless makes a character cut off at the end of the data count as an error instead of
    // being held back for a next call. hasError() is meaningful only after the conversion to
    // QString has run.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8(bytes);
    if (utf8.hasError() || bytes.size() > kMaxShareFileBytes) {
        _error = malformedText(l10n);
        refresh();
        co_return;
    }
    // Path and content are replaced together, after all the checks have passed, so the button's
    // label names the file whose text decrypt() sends.
    _path = *path;
    _content = text;
    _opened.reset();
    _error.reset();
    refresh();
}

QCoro::Task<void> ShareOpenDialog::decrypt() {
    if (_busy)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    if (!_content || _content->isEmpty()) {
        _error = l10n.pick("Pick a .tqshare file first", "请先选择 .tqshare 文件");
        refresh();
        co_return;
    }
    // Keys pasted from a message often bring spaces or a line break along; trimming drops them at
    // both ends. importToVault() trims in the same way, so both send the same key.
    const QString key = _key->text().trimmed();
    if (key.isEmpty()) {
        _error = l10n.pick("Paste the TQS1- key", "请输入 TQS1- 开头的密钥");
        refresh();
        co_return;
    }
    QPointer<ShareOpenDialog> self(this);
    // Set before the first suspension, so a second click or Enter during the wait returns at the
    // top, and pickFile() cannot swap the content meanwhile.
    _busy = true;
    _error.reset();
    refresh();
    std::exception_ptr failure;
    std::optional<QJsonObject> object;
    try {
        auto service = _ref.read(itemShareServiceProvider);
        // The envelope is copied into the coroutine's frame, where it stays alive through the wait
        // even if the dialog and its _content are destroyed.
        const QString envelope = *_content;
        auto open = service->openEnvelope(envelope, key);
        const QString json = co_await open;
        const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
        // Text that is not JSON gives a null document, so this one test covers both broken JSON
        // and a top-level array.
        if (!doc.isObject())
            throw malformedText(l10n);
        object = doc.object();
    } catch (...) {
        // The exception is only kept here and turned into text after the check on self, because
        // reporting it writes to members of a dialog that may be gone.
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        _error = shareFailureText(failure, QStringLiteral("share-open"), this);
    } else {
        // buildOpened() reads _opened, so it must be set first. Without a failure, object is known
        // to hold a value.
        _opened = object;
        buildOpened();
    }
    _busy = false;
    refresh();
}

// Hides the first section and adds a second one below it, with a row for each login field that is
// present. _first is kept, not deleted, because importToVault() still reads the key from its
// input.
void ShareOpenDialog::buildOpened() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    _first->hide();
    _second = new QWidget(this);
    _second->setObjectName(QStringLiteral("shareOpened"));
    auto* col = new QVBoxLayout(_second);
    col->setContentsMargins(0, 4, 0, 0);
    col->setSpacing(10);
    const QJsonValue title = _opened->value(QStringLiteral("title"));
    // A title of another simple type is shown as text, so the number 5 appears as "5". An empty
    // text is not replaced by "(untitled)"; only a missing or null title is.
    QString shownTitle = title.isUndefined() || title.isNull() ? l10n.pick("(untitled)", "(未命名)")
                                                               : title.toVariant().toString();
    auto* titleLabel = new VeltoLabel(shownTitle, &VeltoText::cardTitle, _second);
    titleLabel->setObjectName(QStringLiteral("shareOpenedTitle"));
    titleLabel->setWrap(true);
    col->addWidget(titleLabel);
    const ShareLoginFields f = shareLoginFields(*_opened);
    // Adds one labelled value to the section and returns the value label, so that the password's
    // can be kept in _passwordValue for refresh() to rewrite.
    const auto row = [&](const QString& label, const QString& value, const QString& name,
                         QWidget* trailing) {
        auto* box = new QWidget(_second);
        auto* rowCol = new QVBoxLayout(box);
        rowCol->setContentsMargins(0, 0, 0, 0);
        rowCol->setSpacing(2);
        rowCol->addWidget(new VeltoLabel(
            label, [](const VeltoColorScheme& c) { return VeltoFieldMetrics::labelStyle(c); }));
        auto* line = new QHBoxLayout;
        auto* v = new SelectableValue(value, box);
        v->setObjectName(name);
        v->setAccessibleName(label);
        line->addWidget(v, 1);
        if (trailing)
            line->addWidget(trailing, 0, Qt::AlignVCenter);
        rowCol->addLayout(line);
        col->addWidget(box);
        return v;
    };
    if (f.url)
        row(l10n.pick("Website", "网址"), *f.url, QStringLiteral("shareOpenedWebsite"), nullptr);
    if (f.username)
        row(l10n.pick("Username", "用户名"), *f.username, QStringLiteral("shareOpenedUsername"),
            nullptr);
    if (f.password) {
        // Made before its row because the row places it as the trailing widget. The password goes
        // in masked, and its plain text reaches the label only through refresh().
        _eye = new VeltoIconButton(
            VeltoIcons::eye, [this] { toggleShowPassword(); },
            l10n.pick("Show password", "显示密码"), 28);
        _eye->setObjectName(QStringLiteral("shareOpenedEye"));
        _passwordValue = row(l10n.pick("Password", "密码"), sharePasswordMask(*f.password),
                             QStringLiteral("shareOpenedPassword"), _eye);
    }
    _secondError = errorLabel(QStringLiteral("shareImportError"), _second);
    col->addWidget(_secondError);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* copy = new VeltoButton(
        l10n.pick("Copy password", "复制密码"), [this] { (void)copyPassword(); },
        {.variant = VeltoButtonVariant::secondary,
         .fullWidth = true,
         .disabled = f.password.value_or(QString()).isEmpty()},
        _second);
    copy->setObjectName(QStringLiteral("shareOpenCopyPassword"));
    auto* import = new VeltoButton(
        l10n.pick("Import into vault", "导入到我的保险库"), [this] { (void)importToVault(); },
        {.fullWidth = true}, _second);
    import->setObjectName(QStringLiteral("shareOpenImport"));
    buttons->addWidget(copy, 1);
    buttons->addWidget(import, 1);
    col->addLayout(buttons);
    _column->addWidget(_second);
}

void ShareOpenDialog::toggleShowPassword() {
    _showPassword = !_showPassword;
    refresh();
}

QCoro::Task<void> ShareOpenDialog::copyPassword() {
    if (!_opened)
        co_return;
    const ShareLoginFields f = shareLoginFields(*_opened);
    if (f.password.value_or(QString()).isEmpty())
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto copy = copySensitiveWithToast(this, _ref, l10n.pick("Password", "密码"), *f.password);
    co_await copy;
}

// Has the service open the envelope a second time and store the item, so it needs the file text
// and the key, both still held from the first stage.
QCoro::Task<void> ShareOpenDialog::importToVault() {
    const QString key = _key->text().trimmed();
    if (!_content || key.isEmpty() || _busy)
        co_return;
    QPointer<ShareOpenDialog> self(this);
    _busy = true;
    _error.reset();
    refresh();
    std::exception_ptr failure;
    try {
        auto service = _ref.read(itemShareServiceProvider);
        const QString envelope = *_content;
        auto import = service->importToVault(envelope, key);
        co_await import;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    // Cleared on both outcomes and only after the check on self, so a failed import leaves the
    // buttons usable for another try.
    _busy = false;
    if (failure) {
        _error = shareFailureText(failure, QStringLiteral("share-import"), this);
        refresh();
        co_return;
    }
    refresh();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Comes before _onDone, which may close the overlay this dialog lives in; the toast needs the
    // widget as its context.
    ToastManager::show(this, l10n.pick("Imported into vault", "已导入到保险库"));
    // The new item shows in the list at once.
    (void)_ref.notifier(vaultServiceProvider)->refresh();
    if (_onDone)
        _onDone();
}

QCoro::Task<void> ShareOpenDialog::show(QWidget* context, state::ProviderContainer& ref) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // The backdrop's alpha is 255 * 0.38 = 96.9, cut to 96.
    auto* overlay = new ShareOpenOverlay(context, QColor(0, 0, 0, int(255 * 0.38)));
    QPointer<ShareOpenOverlay> guard(overlay);
    auto* body = new ShareOpenDialog(ref, overlay);
    // The callbacks hold a QPointer, not the raw overlay, since they can run from a timer or a
    // finished import after the overlay has gone.
    body->setOnGrown([guard] {
        if (guard)
            guard->relayout();
    });
    body->setOnDone([guard] {
        if (guard)
            guard->dismiss();
    });
    auto* close = new VeltoButton(l10n.pick("Close", "关闭"),
                                  [guard] {
                                      if (guard)
                                          guard->dismiss();
                                  },
                                  {.variant = VeltoButtonVariant::ghost});
    close->setObjectName(QStringLiteral("shareOpenClose"));
    overlay->setCard(new VeltoDialogFrame(body, new VeltoButtonBar({close}), 320, 528));
    auto pending = overlay->result();
    // Suspends until the overlay gives its result, so a caller awaiting show() goes on after the
    // dialog has closed.
    co_await pending;
}

}  // namespace tessaro::ui
