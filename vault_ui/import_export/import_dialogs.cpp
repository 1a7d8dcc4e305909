/*
 * Builds the overlays shown around importing and exporting: progress, skipped rows, password
 * prompts and the choice between two 1Password formats. The open functions lay out the widgets,
 * wire the buttons and return the overlay at once. Their coroutine partners await that overlay's
 * result and turn its QVariant into a typed answer, where none means the user backed out. Handlers
 * reach the overlay through guarded pointers, because a press or a file choice can arrive after it
 * is gone. Several object names are part of the wiring or identify widgets, so change them with
 * care.
 */
#include "vault_ui/import_export/import_dialogs.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app_core/services/schedulers/auto_lock_service.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_input.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_pressable.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/import_export/file_choosers.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/utils/form_dialog.h"

namespace tessaro::ui {

namespace {

// Builds a wrapping label; without a name the object name stays unset, which suits text that
// nothing has to look up.
VeltoLabel* textLabel(const QString& text, VeltoLabel::StyleFn style, const char* name = nullptr) {
    auto* label = new VeltoLabel(text, std::move(style));
    label->setWrap(true);
    if (name)
        label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Starts hidden and empty, so the form shows no error until a submit handler sets the text and
// calls show().
VeltoLabel* dangerLine(const char* name) {
    auto* label = textLabel(
        {}, [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withColor(c.danger); },
        name);
    label->hide();
    return label;
}

// Callers here pass an empty handler and fill it with setOnPressed() later, since the overlay a
// button acts on is created from a list that already holds the button.
VeltoButton* smallButton(const QString& label, std::function<void()> onPressed,
                         VeltoButtonVariant variant, const char* name) {
    auto* b = new VeltoButton(label, std::move(onPressed),
                              {.variant = variant, .size = VeltoButtonSize::sm});
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Makes a handler that ends the overlay with a fixed answer: no value for a cancel, or a QVariant
// for a confirmation. It does nothing once the overlay has been destroyed.
std::function<void()> closeWith(QPointer<VeltoOverlay> overlay, std::optional<QVariant> value) {
    return [overlay, value] {
        if (overlay)
            overlay->finish(value);
    };
}

// One of the two 1Password versions: a rounded muted card with the title (and its badge), the
// description and a chevron.
class FormatCard final : public VeltoPressable {
public:
    FormatCard(QString title, std::optional<QString> badge, QString description,
               std::function<void()> onTap)
        : _onTap(std::move(onTap)) {
        // Title and description are read out as one phrase, such as "1Password 8, In 1Password
        // choose…"; the badge is left out. This has to run before the title is moved into its
        // label below.
        setAccessibleName(title + QStringLiteral(", ") + description);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(14, 12, 14, 12);
        row->setSpacing(10);
        auto* text = new QVBoxLayout;
        text->setSpacing(4);
        auto* top = new QHBoxLayout;
        top->setSpacing(8);
        top->addWidget(new VeltoLabel(std::move(title), [](const VeltoColorScheme& c) {
            return VeltoText::rowTitle(c).withSize(15);
        }));
        if (badge)
            top->addWidget(new VeltoBadge(*badge, VeltoBadgeTone::neutral));
        top->addStretch(1);
        text->addLayout(top);
        text->addWidget(textLabel(description, [](const VeltoColorScheme& c) {
            return VeltoText::rowSubtitle(c).withHeight(1.5);
        }));
        row->addLayout(text, 1);
        // An empty widget that only reserves 14 by 14 pixels in the row; paintEvent() draws the
        // icon over its place, so the layout decides where the chevron lands.
        auto* chevron = new QWidget;
        chevron->setFixedSize(14, 14);
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        _chevron = chevron;
        // Called here because virtual calls made while the base class is being constructed cannot
        // reach the isInteractive() override below.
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
        // Pressed is tested before hovered, since a card under the pointer is usually both and the
        // press has to show.
        p.setBrush(isPressed() ? c.selection : isHovered() ? c.hover : c.surfaceMuted);
        p.drawRoundedRect(QRectF(rect()), 12, 12);
        // The placeholder is a direct child of the card, so its geometry is already in the
        // painter's coordinates and follows every resize.
        paintVeltoIcon(&p, VeltoIcons::chevronRight, QRectF(_chevron->geometry()).center(), 14,
                       c.textTertiary);
    }

private:
    std::function<void()> _onTap;
    QWidget* _chevron;
};

}  // namespace

// ---- progress

VeltoOverlay* openImportProgress(QWidget* context, const QString& label) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    // The count starts hidden because no numbers exist yet. setImportProgressCount() finds this
    // label by its object name, so the two strings must stay identical or the count never appears.
    auto* count = textLabel({}, &VeltoText::caption, "importProgressCount");
    count->hide();
    // No title of its own: the text says what runs.
    return openProgressDialog(
        context,
        {textLabel(l10n.pick(QStringLiteral("Importing from ") + label + "…",
                             QStringLiteral("正在导入 ") + label + "…"),
                   &VeltoText::rowTitle, "importProgressTitle"),
         textLabel(l10n.pick("Large vaults take a few seconds. Keep this window open.",
                             "条目多时要几秒钟,请不要关闭窗口。"),
                   &VeltoText::rowSubtitle),
         count},
        {}, 360, QStringLiteral("importProgress"));
}

// Updates the line made by openImportProgress(). The pointer may be null, but it must not dangle:
// a raw pointer cannot tell that the overlay has been deleted, so a caller that keeps it across an
// await needs its own guard.
void setImportProgressCount(VeltoOverlay* progress, int done, int total) {
    if (!progress)
        return;
    auto* count = progress->findChild<VeltoLabel*>(QStringLiteral("importProgressCount"));
    if (!count)
        return;
    // Numbers follow the system's format, not the app's chosen language: 1200 of 3500 reads "1,200
    // / 3,500" under a US English locale.
    const QLocale locale = QLocale::system();
    count->setText(locale.toString(done) + QStringLiteral(" / ") + locale.toString(total));
    count->show();
}

// ---- skipped rows

VeltoOverlay* openImportErrorsDialog(QWidget* context, const QString& title,
                                     const QStringList& messages) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // At most 50 messages get a label, which bounds the number of widgets when a large import goes
    // wrong. With 53 messages, 50 lines appear and the note below says 3 more were omitted; with
    // exactly 50 there is no note.
    const qsizetype shown = std::min<qsizetype>(messages.size(), 50);
    for (qsizetype i = 0; i < shown; ++i) {
        auto* line = textLabel(QStringLiteral("• ") + messages[i], [](const VeltoColorScheme& c) {
            VeltoTextStyle s;
            s.size = 12;
            s.weight = 400;
            s.height = 1.35;
            s.color = c.textPrimary;
            return s;
        });
        // The lines share one object name on purpose of lookup: findChildren() with it returns the
        // whole list, while findChild() would give just one.
        line->setObjectName(QStringLiteral("importErrorLine"));
        column->addWidget(line);
    }
    if (messages.size() > 50) {
        const QString more = QString::number(messages.size() - 50);
        column->addWidget(textLabel(l10n.pick(QStringLiteral("… ") + more + " more omitted",
                                              QStringLiteral("… 余下 ") + more + " 条已省略"),
                                    &VeltoText::caption, "importErrorsMore"));
    }
    auto* gotIt = smallButton(l10n.pick("Got it", "知道了"), {}, VeltoButtonVariant::primary,
                              "importErrorsClose");
    VeltoOverlay* overlay = openFormDialog(context, title, body, {gotIt}, {.maxWidth = 480});
    // Set only now because the overlay did not exist when the button was made. The value true
    // merely marks a confirmation; showImportErrorsDialog() ignores it.
    gotIt->setOnPressed(closeWith(overlay, QVariant(true)));
    return overlay;
}

// Finishes when the overlay yields a result, whatever that result is. Title and messages are taken
// by value so that the coroutine frame owns them.
QCoro::Task<void> showImportErrorsDialog(QWidget* context, QString title, QStringList messages) {
    VeltoOverlay* overlay = openImportErrorsDialog(context, title, messages);
    // Kept in a named variable, as in the other waits here, which avoids the g++ 12 trouble with
    // temporaries described at the key file button.
    auto pending = overlay->result();
    co_await pending;
}

// ---- KeePass

VeltoOverlay* openKeePassUnlockDialog(QWidget* context) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(
        textLabel(l10n.pick("Enter the master password used to open the .kdbx. Pick a Key File if "
                            "one is required.",
                            "输入用于打开 .kdbx 的主密码。如果同时启用了 Key File,选择 Key File。"),
                  &VeltoText::rowSubtitle));
    auto* field = new QVBoxLayout;
    field->setSpacing(6);
    field->addWidget(
        new VeltoLabel(l10n.pick("KeePass master password", "KeePass 主密码"),
                       [](const VeltoColorScheme& c) { return VeltoFieldMetrics::labelStyle(c); }));
    auto* password = new VeltoInput({.obscure = true,
                                     .onChanged = [](const QString&) {},  // editable
                                     .autocorrect = false,
                                     .autofocus = true});
    password->setObjectName(QStringLiteral("keePassPassword"));
    password->setAccessibleName(l10n.pick("KeePass master password", "KeePass 主密码"));
    field->addWidget(password);
    column->addLayout(field);
    auto* keyRow = new QHBoxLayout;
    keyRow->setSpacing(8);
    const QString noKey = l10n.pick("Optional: no Key File selected", "可选:未选择 Key File");
    auto* keyLabel = new VeltoLabel(noKey, [](const VeltoColorScheme& c) {
        return VeltoText::rowSubtitle(c).withColor(c.textTertiary);
    });
    keyLabel->setObjectName(QStringLiteral("keePassKeyFile"));
    // A key file path can be far wider than the dialog, so it is held to one line and elided
    // instead of stretching the row.
    keyLabel->setMaxLines(1);
    keyLabel->setElide(true);
    keyRow->addWidget(keyLabel, 1);
    auto* chooseKey = smallButton(l10n.pick("Choose Key File", "选择 Key File"), {},
                                  VeltoButtonVariant::secondary, "keePassChooseKeyFile");
    keyRow->addWidget(chooseKey);
    column->addLayout(keyRow);

    auto* unlock = smallButton(l10n.pick("Unlock and import", "解锁并导入"), {},
                               VeltoButtonVariant::primary, "keePassUnlock");
    auto* cancel =
        smallButton(l10n.pick("Cancel", "取消"), {}, VeltoButtonVariant::ghost, "keePassCancel");
    VeltoOverlay* overlay =
        openFormDialog(context, l10n.pick("Unlock KeePass database", "解锁 KeePass 数据库"), body,
                       {unlock, cancel}, {.maxWidth = 380});
    QPointer<VeltoOverlay> guard(overlay);
    // The chosen key file lives with the dialog: the label shows it, the answer carries it.
    auto keyPath = std::make_shared<std::optional<QString>>();
    // The file chooser can still be open when this dialog goes away, so the label is held by a
    // guarded pointer and tested after the await.
    QPointer<VeltoLabel> keyShown(keyLabel);
    // The press handler is a plain lambda that starts a coroutine and drops its task. That inner
    // lambda takes its state as parameters instead of captures: parameters are copied into the
    // coroutine frame, whereas captures live in the closure object, which is gone once the call
    // returns and would dangle after the first suspension.
    chooseKey->setOnPressed([keyPath, keyShown] {
        [](std::shared_ptr<std::optional<QString>> keyPath,
           QPointer<VeltoLabel> keyShown) -> QCoro::Task<void> {
            // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
            std::function<QCoro::Task<std::optional<QString>>()> pick =
                []() -> QCoro::Task<std::optional<QString>> {
                const QList<FileTypeGroup> anyFile;
                auto chosen = chooseFile(anyFile);
                co_return co_await chosen;
            };
            // The chooser runs inside holdWhile(), so the hold covers the whole time the file
            // dialog is up. The callable is a local of this coroutine and therefore outlives the
            // task made from it.
            auto held = AutoLockService::holdWhile<std::optional<QString>>(pick);
            // Cancelling the chooser leaves an earlier pick and its label as they were. If the
            // dialog has closed meanwhile, the late choice is dropped.
            const std::optional<QString> chosen = co_await held;
            if (!chosen || !keyShown)
                co_return;
            *keyPath = *chosen;
            keyShown->setText(*chosen);
        }(keyPath, keyShown);
    });
    QPointer<VeltoInput> input(password);
    // Shared by the button and the Enter key. An empty password is passed on as it is, which
    // leaves room for a database opened by key file alone. With "abc" and /k/a.key the map holds
    // both entries; without a file it holds just the password.
    auto answer = [guard, input, keyPath] {
        if (!guard || !input)
            return;
        QVariantMap m{{QStringLiteral("password"), input->text()}};
        if (*keyPath)
            m.insert(QStringLiteral("keyFile"), **keyPath);
        guard->finish(QVariant(m));
    };
    unlock->setOnPressed(answer);
    // Using the overlay as the connection's context ends the connection when the overlay is
    // destroyed.
    password->lineEdit()->connect(password->lineEdit(), &QLineEdit::returnPressed, overlay, answer);
    cancel->setOnPressed(closeWith(guard, std::nullopt));
    return overlay;
}

// Waits for the unlock dialog and converts its map. The overlay pointer is used only before the
// await, because nothing guarantees that it is still valid afterwards; the result is held
// separately.
QCoro::Task<std::optional<KeePassUnlock>> askKeePassUnlock(QWidget* context) {
    VeltoOverlay* overlay = openKeePassUnlockDialog(context);
    auto pending = overlay->result();
    const std::optional<QVariant> result = co_await pending;
    if (!result)
        co_return std::nullopt;
    const QVariantMap m = result->toMap();
    // The key file starts as none and is set only if the map has that entry, so callers can tell
    // "no key file" from a path.
    KeePassUnlock out{m.value(QStringLiteral("password")).toString(), std::nullopt};
    if (m.contains(QStringLiteral("keyFile")))
        out.keyFilePath = m.value(QStringLiteral("keyFile")).toString();
    co_return out;
}

// ---- passwords

VeltoOverlay* openImportPasswordDialog(QWidget* context) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(textLabel(l10n.pick("Enter the password you set when exporting this backup.",
                                          "输入导出这份备份时设置的密码。"),
                                &VeltoText::rowSubtitle));
    auto* input =
        new VeltoInput({.hint = l10n.pick("Export password (≥ 8 chars)", "导出密码(至少 8 位)"),
                        .obscure = true,
                        .onChanged = [](const QString&) {},  // editable
                        .autocorrect = false,
                        .autofocus = true});
    input->setObjectName(QStringLiteral("backupPassword"));
    input->setAccessibleName(l10n.pick("Backup password", "输入备份密码"));
    column->addWidget(input);
    auto* ok = smallButton(l10n.pick("OK", "确定"), {}, VeltoButtonVariant::primary, "backupOk");
    auto* cancel =
        smallButton(l10n.pick("Cancel", "取消"), {}, VeltoButtonVariant::ghost, "backupCancel");
    VeltoOverlay* overlay = openFormDialog(context, l10n.pick("Backup password", "输入备份密码"),
                                           body, {ok, cancel}, {.maxWidth = 380});
    QPointer<VeltoOverlay> guard(overlay);
    QPointer<VeltoInput> field(input);
    // Both pointers are tested because the answer reads the field and then ends the overlay; if
    // either is gone there is nothing to report.
    auto answer = [guard, field] {
        if (guard && field)
            guard->finish(QVariant(field->text()));
    };
    ok->setOnPressed(answer);
    input->lineEdit()->connect(input->lineEdit(), &QLineEdit::returnPressed, overlay, answer);
    cancel->setOnPressed(closeWith(guard, std::nullopt));
    return overlay;
}

// None means cancelled, while an empty string means confirmed with nothing typed, so callers must
// test the optional and not the text.
QCoro::Task<std::optional<QString>> askImportPassword(QWidget* context) {
    VeltoOverlay* overlay = openImportPasswordDialog(context);
    auto pending = overlay->result();
    const std::optional<QVariant> result = co_await pending;
    if (!result)
        co_return std::nullopt;
    co_return result->toString();
}

// Asks for a new password twice and closes with it only when both checks in the submit handler
// pass; otherwise the dialog stays open with an error line. A mistyped password would otherwise
// encrypt a bundle that its owner cannot open.
VeltoOverlay* openExportPasswordDialog(QWidget* context) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    column->addWidget(textLabel(
        l10n.pick("Password used to encrypt the export bundle. Can match your master password or "
                  "be a fresh one for sharing.",
                  "导出包用此密码加密。可与主密码相同,也可设独立密码方便分发。"),
        &VeltoText::rowSubtitle));
    auto* inputs = new QVBoxLayout;
    inputs->setSpacing(10);
    auto* first =
        new VeltoInput({.hint = l10n.pick("Export password (≥ 8 chars)", "导出密码(至少 8 位)"),
                        .obscure = true,
                        .onChanged = [](const QString&) {},  // editable
                        .autocorrect = false,
                        .autofocus = true});
    first->setObjectName(QStringLiteral("exportPassword"));
    first->setAccessibleName(l10n.pick("Export password", "导出密码"));
    auto* second = new VeltoInput({.hint = l10n.pick("Confirm export password", "再次输入导出密码"),
                                   .obscure = true,
                                   .onChanged = [](const QString&) {},  // editable
                                   .autocorrect = false});
    second->setObjectName(QStringLiteral("exportPasswordConfirm"));
    second->setAccessibleName(l10n.pick("Confirm export password", "再次输入导出密码"));
    inputs->addWidget(first);
    inputs->addWidget(second);
    column->addLayout(inputs);
    // Placed under the inputs and hidden, it is filled by the submit handler with whichever
    // message applies.
    auto* error = dangerLine("exportPasswordError");
    column->addWidget(error);
    auto* ok = smallButton(l10n.pick("OK", "确定"), {}, VeltoButtonVariant::primary, "exportOk");
    auto* cancel =
        smallButton(l10n.pick("Cancel", "取消"), {}, VeltoButtonVariant::ghost, "exportCancel");
    VeltoOverlay* overlay =
        openFormDialog(context, l10n.pick("Encrypted export (.tqvault)", "加密导出 .tqvault"), body,
                       {ok, cancel}, {.maxWidth = 380});
    QPointer<VeltoOverlay> guard(overlay);
    QPointer<VeltoInput> a(first), b(second);
    QPointer<VeltoLabel> e(error);
    // Both messages are resolved now and copied into the handler, so a later press needs neither
    // the context widget nor its localizations.
    const QString tooShort =
        l10n.pick("Export password must be at least 8 characters", "导出密码至少 8 位");
    const QString differ = l10n.pick("Passwords do not match", "两次输入不一致");
    auto submit = [guard, a, b, e, tooShort, differ] {
        if (!guard || !a || !b || !e)
            return;
        const QString pw = a->text();
        std::optional<QString> problem;
        // Length comes first, so a short password is reported as short even when the fields also
        // differ: "abc" with "abd" gives the length message, "abcdefgh" with "abcdefgi" the
        // mismatch, and "abcdefgh" twice is accepted. The size is in UTF-16 units, so a character
        // outside the basic plane, such as most emoji, counts as two.
        if (pw.size() < 8)
            problem = tooShort;
        else if (b->text() != pw)
            problem = differ;
        // The message stays visible while the user edits and is replaced or left behind by the
        // next submit; typing alone does not clear it.
        if (problem) {
            e->setText(*problem);
            e->show();
            return;
        }
        guard->finish(QVariant(pw));
    };
    ok->setOnPressed(submit);
    // Enter in either field submits. Pressed in the first one before the second is filled, it
    // shows the mismatch message, or the length message if the password is short.
    for (VeltoInput* input : {first, second})
        input->lineEdit()->connect(input->lineEdit(), &QLineEdit::returnPressed, overlay, submit);
    cancel->setOnPressed(closeWith(guard, std::nullopt));
    return overlay;
}

// A password confirmed in this dialog has already passed the length and match checks; none means
// that the export was called off.
QCoro::Task<std::optional<QString>> askExportPassword(QWidget* context) {
    VeltoOverlay* overlay = openExportPasswordDialog(context);
    auto pending = overlay->result();
    const std::optional<QVariant> result = co_await pending;
    if (!result)
        co_return std::nullopt;
    co_return result->toString();
}

// ---- 1Password

VeltoOverlay* openOnePasswordFormatDialog(QWidget* context) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // A card takes its handler in the constructor and has no setter, yet the overlay is created
    // after the cards. The handlers therefore share this slot, which is filled once
    // openFormDialog() returns; until then, and after the overlay is destroyed, a tap does
    // nothing.
    auto chosen = std::make_shared<QPointer<VeltoOverlay>>();
    // Stores the bare pointer and reads it only on a tap, so the argument must live as long as the
    // program, as the string literals passed below do.
    auto choose = [chosen](const char* value) {
        return [chosen, value] {
            if (*chosen)
                (*chosen)->finish(QVariant(QString::fromLatin1(value)));
        };
    };
    auto* pux = new FormatCard(
        QStringLiteral("1Password 8"), l10n.pick("Most common", "现在多是这个"),
        l10n.pick("In 1Password choose File → Export → All Accounts to get a .1pux file. Cards, "
                  "notes and attachments come along.",
                  "在 1Password 里选「文件 → 导出 → 所有账户」,得到一个 .1pux "
                  "文件;卡片、备注、附件都会带上"),
        choose("1pux"));
    pux->setObjectName(QStringLiteral("onePassword8"));
    auto* pif = new FormatCard(
        QStringLiteral("1Password 7"), std::nullopt,
        l10n.pick("Choose File → Export → All Items and pick \"1Password Interchange Format "
                  "(.1pif)\". You get a .1pif folder; select that folder here.",
                  "选「文件 → 导出 → 所有项目」,格式选「1Password 交换格式(.1pif)」,得到一个 "
                  ".1pif 文件夹,导入时选中这个文件夹"),
        choose("1pif"));
    pif->setObjectName(QStringLiteral("onePassword7"));
    column->addWidget(pux);
    column->addWidget(pif);
    auto* cancel =
        new VeltoButton(l10n.pick("Cancel", "取消"), {}, {.variant = VeltoButtonVariant::ghost});
    cancel->setObjectName(QStringLiteral("onePasswordCancel"));
    VeltoOverlay* overlay =
        openFormDialog(context, l10n.pick("Import from 1Password", "从 1Password 导入"), body,
                       {cancel}, {.minWidth = 360, .maxWidth = 480});
    *chosen = overlay;
    // The overlay exists by now, so this button can use closeWith() directly and needs no shared
    // slot.
    cancel->setOnPressed(closeWith(overlay, std::nullopt));
    return overlay;
}

// Gives "1pux" or "1pif", the strings bound to the two cards above, or none on cancel. Callers
// compare against these exact values, so a renamed format has to change on both sides. The two
// lead to different choosers: one export is a file, the other a folder.
QCoro::Task<std::optional<QString>> pickOnePasswordFormat(QWidget* context) {
    VeltoOverlay* overlay = openOnePasswordFormatDialog(context);
    auto pending = overlay->result();
    const std::optional<QVariant> result = co_await pending;
    if (!result)
        co_return std::nullopt;
    co_return result->toString();
}

}  // namespace tessaro::ui
