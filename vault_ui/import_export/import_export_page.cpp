/*
 * Builds the page of import and export rows and runs the flow behind each of them. A tap starts a
 * coroutine of ImportExportPage, which asks for what it needs (a file, a password, a confirmation)
 * and then does the work. Flows that bring items in go through writeImport, which reloads the
 * vault after them and itself runs inside withBusy; the two exports and the Emergency Kit use
 * withBusy directly. withBusy admits one flow at a time, greys the rows and turns an exception
 * into a toast. A flow can outlive the page, so it holds a QPointer to it, tests that after
 * awaiting, and reaches the progress overlay through a shared handle.
 */
#include "vault_ui/import_export/import_export_page.h"

#include <QDateTime>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/providers.h"
#include "app_core/services/schedulers/auto_lock_service.h"
#include "app_core/services/vault_info_service.h"
#include "app_core/services/vault_service.h"
#include "design_system/controls/confirm_dialog.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_accessibility.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/about/rating_prompt.h"
#include "vault_ui/import_export/file_choosers.h"
#include "vault_ui/import_export/import_dialogs.h"
#include "vault_ui/items/share_open_dialog.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/detached.h"
#include "vault_ui/utils/biometric_guard.h"
#include "vault_ui/utils/costly_derivation.h"
#include "vault_ui/utils/emergency_kit.h"
#include "vault_ui/utils/save_file.h"
#include "vault_ui/utils/sub_page_frame.h"

namespace tessaro::ui {

namespace {

// The file-type groups of the choosers and save dialogs (built outside the coroutines: g++ 12
// rejects braced lists of them there).
QList<FileTypeGroup> types(const char* label, const char* extension) {
    // The outer braces make the list, the next ones its single group, the innermost the group's
    // extensions. types("KeePass", "kdbx") is one group labelled KeePass with the one extension
    // kdbx, written without a dot.
    return {{QString::fromLatin1(label), {QString::fromLatin1(extension)}}};
}

// The file chooser, counted by the auto-lock service while it is open. Every awaited call of
// this file gets named arguments: g++ 12 can destroy a temporary made in an awaiting expression
// twice.
QCoro::Task<std::optional<QString>> chooseHeld(QList<FileTypeGroup> groups) {
    // The lambda is itself a coroutine and reads groups from its closure, not from its own frame.
    // Kept in this named variable, the closure lives until the co_await below has returned.
    std::function<QCoro::Task<std::optional<QString>>()> pick =
        [groups]() -> QCoro::Task<std::optional<QString>> {
        auto chosen = chooseFile(groups);
        co_return co_await chosen;
    };
    // The chooser's answer comes through unchanged. Callers take an empty optional as "nothing
    // chosen" and end without a message.
    auto held = AutoLockService::holdWhile<std::optional<QString>>(pick);
    co_return co_await held;
}

// Shown when requireBiometricConfirm answers false in the exports and the Emergency Kit flow.
// Leaving a file chooser or a password dialog ends a flow silently, but here the user is told that
// nothing was done.
void cancelledToast(QWidget* page) {
    ToastManager::show(
        page, AppLocalizations::of(page).pick("Authentication cancelled — action not performed",
                                              "已取消身份验证 — 操作未执行"));
}

// Used for a flow that threw and for an import that skipped rows without bringing in a single one.
ToastOptions dangerToast() {
    return {.icon = VeltoIcons::alert, .tone = ToastTone::danger};
}

// A guide's paragraphs: each a heading line and its steps, separated by an empty line.
QString paragraphs(const QStringList& parts) {
    // A part may hold line breaks of its own: "Edge\nSettings" and "Firefox\nOpen" become two
    // blocks of two lines with one blank line between them.
    return parts.join(QStringLiteral("\n\n"));
}

}  // namespace

// ---- a row

ActionImportRow::ActionImportRow(QString title, QString subtitle, QWidget* parent)
    : VeltoPressable(parent), _title(std::move(title)), _subtitle(std::move(subtitle)) {
    // The margins keep the text clear of the two icons that paintEvent draws by hand. On the left,
    // 14 of padding, 18 of icon and 12 of gap make 44; on the right, 14 + 14 + 12 make 40. Change
    // these numbers and those in paintEvent together.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14 + 18 + 12, 12, 14 + 14 + 12, 12);
    auto* text = new QVBoxLayout;
    text->setSpacing(2);
    auto* title_ = new VeltoLabel(_title, &VeltoText::rowTitle);
    // The labels cover most of the row's middle. Letting the mouse through them makes hover, press
    // and tap reach the row, which is the pressable widget.
    title_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* subtitle_ = new VeltoLabel(_subtitle, &VeltoText::rowSubtitle);
    subtitle_->setAttribute(Qt::WA_TransparentForMouseEvents);
    text->addWidget(title_);
    text->addWidget(subtitle_);
    row->addLayout(text, 1);
    // The row reads as one button whose name is both texts, for example "Bitwarden JSON, "
    // followed by the subtitle.
    setAccessibleName(_title + QStringLiteral(", ") + _subtitle);
    veltoSetAccessibleRole(this, QAccessible::Button);
    // Must be installed before setAction below: that calls refresh, which casts graphicsEffect()
    // and uses it without a null check. The widget owns the effect.
    setGraphicsEffect(new QGraphicsOpacityEffect(this));
    // An empty action runs refresh once, so the row has a consistent look and enabled state before
    // build gives it its real action.
    setAction({});
}

// Like setAvailable, this only stores its value and leaves the visible state to refresh, so the
// two can be called in either order.
void ActionImportRow::setAction(std::function<void()> action) {
    _action = std::move(action);
    refresh();
}

// Leaves _action untouched, so a row greyed during a flow works again afterwards without being
// wired anew.
void ActionImportRow::setAvailable(bool available) {
    _available = available;
    refresh();
}

// Derives the enabled state, the accessible state and the opacity from the single answer of
// hasAction(), so that they cannot disagree. Call it after any change that can alter that answer.
void ActionImportRow::refresh() {
    const bool on = hasAction();
    setEnabled(on);
    veltoSetAccessibleEnabled(this, on);
    // The static_cast relies on the constructor's effect still being the installed one; putting
    // another kind of effect on a row would break it. The effect dims the painted background, the
    // icons and the labels together.
    static_cast<QGraphicsOpacityEffect*>(graphicsEffect())->setOpacity(on ? 1.0 : 0.5);
    refreshInteractivity();
    update();
}

// Asks hasAction() again at the moment of the tap instead of relying on the state last shown.
void ActionImportRow::onTap() {
    if (hasAction())
        _action();
}

void ActionImportRow::paintEvent(QPaintEvent*) {
    const VeltoColorScheme& c = velto(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Pressed is tested before hovered because a pressed row normally has the pointer over it too,
    // and the press colour has to win.
    p.setBrush(isPressed() ? c.selection : isHovered() ? c.hover : c.surface);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
    // The points are the icons' centres. The 18 wide icon centred at 23 spans 14 to 32, and the
    // text starts at 44. In a row 600 wide the 14 wide chevron is centred at 579 and spans 572 to
    // 586, while the text ends at 560.
    paintVeltoIcon(&p, VeltoIcons::importIcon, QPointF(14 + 9, height() / 2.0), 18,
                   c.textSecondary);
    paintVeltoIcon(&p, VeltoIcons::chevronRight, QPointF(width() - 14 - 7, height() / 2.0), 14,
                   c.textTertiary);
}

// ---- the page

ImportExportPage::ImportExportPage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    setObjectName(QStringLiteral("page.ImportExportPage"));
    // The layout has to exist before build runs, since build adds its frame through layout(). It
    // has no margins because the frame is given its own.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    build();
}

void ImportExportPage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The texts are of the window's language; the change arrives while every widget of the
    // window is visited, so the page is made again after it.
    if (event->type() == QEvent::LanguageChange)
        QTimer::singleShot(0, this, [this] { build(); });
}

// Makes the whole content anew, both at construction and after a language change. A flow may be
// running at that moment: its state (_busy, _progress) belongs to the page and not to the frame,
// so it survives the rebuild.
void ImportExportPage::build() {
    if (_frame) {
        // deleteLater destroys the old frame only once control is back in the event loop. Hiding
        // it now keeps it from showing next to the new one until then.
        _frame->hide();
        _frame->deleteLater();
    }
    // The vector holds plain pointers to the old rows, which must not be found by row() or touched
    // by setBusy once a new set is being made.
    _rows.clear();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* frame = new SubPageFrame(_ref, l10n.pick("Import & Export", "导入与导出"), 720,
                                   QMargins(28, 24, 28, 32), this);
    _frame = frame;
    layout()->addWidget(frame);
    QVBoxLayout* column = frame->column();

    column->addWidget(new VeltoLabel(l10n.pick("Import", "导入"), &VeltoText::section));
    // One row as data: the object name for row(), the two texts, and the flow that a tap starts.
    struct Def {
        const char* name;
        QString title, subtitle;
        Action action;
    };
    // Creates the row, names it, records it in _rows for setBusy and row(), and appends it, so the
    // order of the calls below is the order on screen. The Def passed in is a temporary, which is
    // why the row's action keeps a copy of the flow and not a reference to d.
    auto add = [&](const Def& d) {
        auto* r = new ActionImportRow(d.title, d.subtitle, this);
        r->setObjectName(QString::fromLatin1(d.name));
        _rows.push_back(r);
        column->addWidget(r);
        // A tap starts the flow, which keeps itself alive until it ends.
        r->setAction([action = d.action] { (void)action(); });
        return r;
    };
    add({"row.restoreBackup",
         l10n.pick("Restore from encrypted backup (.tqvault)", "从加密备份恢复(.tqvault)"),
         l10n.pick("Import a .tqvault encrypted backup you exported earlier",
                   "导入之前用本 App 导出的 .tqvault 加密备份"),
         [this] { return importTqvault(); }});
    // Remembered apart from the others because setBusy leaves this row available. The pointer is
    // set afresh by each build.
    _apple = add(
        {"row.applePasswords", l10n.pick("Import from Apple Passwords", "从苹果「密码」App 导入"),
         l10n.pick("Bring over passwords, passkeys and verification codes (iOS / macOS 26)",
                   "账号密码、通行密钥、验证码一起搬过来(需 iOS / macOS 26)"),
         [this] { return showApplePasswordsGuide(); }});
    add({"row.onePassword", QStringLiteral("1Password"),
         l10n.pick("1Password 8 exports .1pux; 1Password 7 exports .1pif — tap to choose",
                   "1Password 8 导出 .1pux;1Password 7 导出 .1pif —— 点击选择版本"),
         [this] { return importOnePassword(); }});
    add({"row.bitwarden", QStringLiteral("Bitwarden JSON"),
         l10n.pick("Bitwarden: Tools → Export vault, choose .json (unencrypted)",
                   "Bitwarden:工具 → 导出密码库,格式选 .json(未加密)"),
         [this] { return importBitwardenGuided(); }});
    add({"row.keePass", QStringLiteral("KeePass .kdbx"),
         l10n.pick("KeePass 2 database (master password required, key file optional)",
                   "KeePass 2 数据库(需主密码,可选 Key File)"),
         [this] { return importKdbx(); }});
    add({"row.lastPass", QStringLiteral("LastPass CSV"),
         l10n.pick("LastPass: Advanced Options → Export, save as CSV (logins + secure notes)",
                   "LastPass:高级选项 → 导出,保存为 CSV(含登录与安全备注)"),
         [this] { return importLastPassGuided(); }});
    add({"row.browserCsv", l10n.pick("Passwords saved in your browser", "浏览器里存的密码"),
         l10n.pick("Chrome, Edge, Firefox, Safari — export a CSV, then pick it here",
                   "Chrome、Edge、Firefox、Safari —— 先导出一份 CSV,再选进来"),
         [this] { return importBrowserCsv(); }});
    add({"row.openShared", l10n.pick("Open shared item", "导入共享条目"),
         l10n.pick("Decrypt a .tqshare file someone sent you, plus their TQS1- key",
                   "打开他人通过 .tqshare 文件 + 密钥分发的条目"),
         [this] { return openSharedItem(); }});

    column->addSpacing(24);
    column->addWidget(new VeltoLabel(l10n.pick("Export", "导出"), &VeltoText::section));
    column->addWidget(new HintCard(
        VeltoIcons::alert, HintTone::warning,
        l10n.pick("Exporting may expose plain-text data", "导出会产生明文风险"),
        l10n.pick("Use encrypted export (.tqvault). Use plain CSV only for one-time migration or "
                  "PDF backups.",
                  "建议使用加密导出(.tqvault),仅在迁移到新设备 / 备份 PDF 等场景使用明文 CSV。")));
    column->addSpacing(12);
    add({"row.exportTqvault", l10n.pick("Encrypted export (.tqvault)", "加密导出 .tqvault"),
         l10n.pick("Backup encrypted with your master password — re-importable into Tessaro",
                   "用主密码加密的备份包,可导回到泰萨罗"),
         [this] { return exportTqvault(); }});
    // The export asks for a confirmation and the user's identity, never a temporary password
    // (a plain CSV cannot carry one): the subtitle says what really happens.
    add({"row.exportCsv", l10n.pick("Plain CSV (dangerous)", "明文 CSV(危险)"),
         l10n.pick("Requires confirmation, then your identity is checked again",
                   "导出前需二次确认,并再次验证身份"),
         [this] { return exportPlainCsv(); }});
    add({"row.emergencyKit", l10n.pick("Save Emergency Kit", "保存应急套件"),
         l10n.pick("Regenerate the Recovery Key and download the printable sheet (old key becomes "
                   "invalid)",
                   "重新生成恢复密钥并下载可打印凭据单(旧恢复密钥作废)"),
         [this] { return saveEmergencyKit(); }});
    column->addStretch(1);
    // New rows start out available. If the language changed in the middle of a flow, this greys
    // them again; otherwise it changes nothing.
    setBusy(_busy);
}

// Finds a row by the name given in build, such as "row.keePass", or returns null. The pointer
// holds only until the next rebuild, which replaces the rows.
ActionImportRow* ImportExportPage::row(const QString& objectName) const {
    for (ActionImportRow* r : _rows)
        if (r->objectName() == objectName)
            return r;
    return nullptr;
}

// Null when no overlay has been opened or when the last one has been destroyed.
VeltoOverlay* ImportExportPage::progress() const {
    return _progress->data();
}

// Flows take this shared pointer before their first await and keep it, so the service stays alive
// for them even if the page goes away meanwhile.
std::shared_ptr<VaultService> ImportExportPage::vault() {
    return _ref.notifier(vaultServiceProvider);
}

// Stores the state for build and for the early checks in the flows, then applies it to the rows.
// The Apple Passwords row is left out because its tap only opens a guide and never enters
// withBusy.
void ImportExportPage::setBusy(bool busy) {
    _busy = busy;
    for (ActionImportRow* r : _rows) {
        if (r != _apple)
            r->setAvailable(!busy);
    }
}

// Runs one flow from start to end. A second call while one is running returns at once, without
// running its action or showing anything. The action is taken by value, so it lives in this
// coroutine's frame until the flow ends; the flows are lambda coroutines that read their captures
// from that object. The source only selects the wording of the error message.
QCoro::Task<void> ImportExportPage::withBusy(Action action, ImportSource source) {
    if (_busy)
        co_return;
    // The page can be destroyed while the action is awaited. From there on, members may be used
    // only after testing self, and the overlay is reached through the local copy of its handle.
    QPointer<ImportExportPage> self(this);
    const auto progress = _progress;
    setBusy(true);
    // The exception is kept and handled after the try block, so success and failure share the same
    // closing steps. It goes no further than this method; the caller sees a task that completed
    // normally.
    std::exception_ptr failure;
    try {
        co_await action();
    } catch (...) {
        failure = std::current_exception();
    }
    // With the page gone there is no widget to show the toast on, so the failure is dropped.
    if (failure && self) {
        const AppLocalizations& l10n = AppLocalizations::of(this);
        ToastManager::show(this,
                           l10n.pick("Operation failed: ", "操作失败:") +
                               humanizeImportError(l10n, failure, source),
                           dangerToast());
    }
    // Catches the flows that ended with the overlay open, by an exception or an early co_return.
    // It does not depend on self, because the overlay may still be there when the page is not.
    if (*progress)
        (*progress)->finish(std::nullopt);
    if (self)
        setBusy(false);
}

// Wraps an import for withBusy and adds the reload of the vault. An exception from the import
// skips the reload and goes straight to withBusy's toast. A cancelled chooser is an ordinary
// co_return, so the reload runs after that too.
QCoro::Task<void> ImportExportPage::writeImport(Action import, ImportSource source) {
    QPointer<ImportExportPage> self(this);
    auto vaultService = vault();
    const auto progress = _progress;
    // The import is captured by value: it sits inside work, and work sits in withBusy's frame.
    // Capturing it by reference would tie a running flow to an object of this call.
    Action work = [self, import, vaultService, progress]() -> QCoro::Task<void> {
        auto importing = import();
        co_await importing;
        if (self) {
            auto reload = vaultService->refresh();
            co_await reload;
        }
        if (*progress)
            (*progress)->finish(std::nullopt);
    };
    // Named: g++ 12 can destroy a temporary made in an awaiting expression twice.
    auto running = withBusy(std::move(work), source);
    co_await running;
}

// One overlay at a time: while one is open the call does nothing, and the label already shown
// stays.
void ImportExportPage::openProgress(const QString& label) {
    if (*_progress)
        return;
    *_progress = openImportProgress(this, label);
}

// May be called with no overlay open, as toastResult does without checking.
void ImportExportPage::closeProgress() {
    if (*_progress)
        (*_progress)->finish(std::nullopt);
}

// Reports a finished import. The overlay is closed first because it blocks the window and would
// stand in the way of the details dialog. The label is the source's name, as in "LastPass: 12
// imported / 3 skipped".
void ImportExportPage::toastResult(const QString& label, const ImportOutcome& outcome) {
    closeProgress();
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString imported = QString::number(outcome.imported);
    const QString skipped = QString::number(outcome.skipped);
    const QString text = l10n.isChinese()
                             ? label + QStringLiteral(" 已导入 ") + imported +
                                   QStringLiteral(" 条 / 跳过 ") + skipped + QStringLiteral(" 条")
                             : label + QStringLiteral(": ") + imported +
                                   QStringLiteral(" imported / ") + skipped +
                                   QStringLiteral(" skipped");
    // Failure means that something was skipped and nothing came in. 0 imported and 3 skipped gives
    // the danger toast; 5 and 2 gives the plain one. An empty file, 0 and 0, also gives the plain
    // one, but the rating question below needs at least one imported item.
    const bool failed = outcome.skipped > 0 && outcome.imported == 0;
    // The details first, so that the toast stands above their dialog.
    if (!outcome.warnings.isEmpty())
        (void)showImportErrorsDialog(this,
                                     l10n.pick(label + QStringLiteral(" skipped details"),
                                               label + QStringLiteral(" 导入跳过明细")),
                                     outcome.warnings);
    ToastManager::show(this, text, failed ? dangerToast() : ToastOptions{});
    if (!failed && outcome.imported > 0)
        runDetached(maybeAskEnjoy(this, _ref));
}

// Returns true only for an explicit confirmation with the page still alive. A dismissed dialog
// gives an empty optional, which counts as no, so a caller that sees false can simply stop.
QCoro::Task<bool> ImportExportPage::showExportSteps(QString title, QString steps) {
    QPointer<ImportExportPage> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString choose = l10n.pick("Choose file", "选择文件");
    const ConfirmDialogOptions options{.icon = VeltoIcons::importIcon};
    // Mind the order of the arguments: the confirm button's label comes first, then the message,
    // then the title. All three are strings, so a swap would still compile.
    auto asking = ConfirmDialog::show(this, choose, steps, title, options);
    const std::optional<bool> answer = co_await asking;
    co_return self&& answer.value_or(false);
}

// ---- imports

QCoro::Task<void> ImportExportPage::importTqvault() {
    QPointer<ImportExportPage> self(this);
    auto vaultService = vault();
    auto derivations = _ref.read(keyDerivationServiceProvider);
    Action flow = [self, vaultService, derivations]() -> QCoro::Task<void> {
        const QList<FileTypeGroup> groups = types("Tessaro", "tqvault");
        const std::optional<QString> path = co_await chooseHeld(groups);
        if (!path || !self)
            co_return;
        const std::optional<QString> password = co_await askImportPassword(self);
        // An empty password counts as a cancelled one and ends the flow without a message. The
        // KeePass import differs: there an empty password is passed on.
        if (!password || password->isEmpty() || !self)
            co_return;
        self->openProgress(QStringLiteral("Tessaro"));
        const auto restore = vaultService->importEncryptedBundleFn();
        // These references point into the two optionals of this coroutine's frame, which stays
        // alive while the restore below is awaited. The same holds for restored, which the inner
        // lambda writes by reference.
        const QString& pw = *password;
        const QString& file = *path;
        // A backup whose header asks a costlier derivation than ours runs only once agreed.
        int restored = 0;
        auto restoring = withDerivationConsent(
            self, derivations,
            [&]() -> QCoro::Task<void> {
                auto reading = importEncryptedBundleFile(restore, pw, file);
                restored = co_await reading;
            },
            [self] {
                if (self)
                    self->closeProgress();
            });
        const bool ran = co_await restoring;
        // When the restore did not run, restored is still 0, and a toast would report a restore of
        // no items. writeImport closes the overlay in that case.
        if (!self || !ran)
            co_return;
        self->closeProgress();
        const QString n = QString::number(restored);
        ToastManager::show(self, AppLocalizations::of(self).pick(
                                     QStringLiteral("Restored ") + n + " item(s) from backup",
                                     QStringLiteral("已从备份导入 ") + n + " 条"));
    };
    // The source makes humanizeImportError word a failure for a backup.
    auto running = writeImport(std::move(flow), ImportSource::backup);
    co_await running;
}

// Only explains the steps; no data is read here, so it needs neither withBusy nor a reload.
// Nothing of the page is used after the await, so there is no self to test.
QCoro::Task<void> ImportExportPage::showApplePasswordsGuide() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString message =
        l10n.isChinese()
            ? QStringLiteral(
                  "1. 打开「密码」App,菜单栏选「文件」→「导出数据到其他 App」\n"
                  "2. 选择要导出的内容,在 App 列表里选「泰萨罗」\n"
                  "3. 回到泰萨罗解锁,导入会自动完成并提示条数\n\n"
                  "数据由系统在两个 App 之间直接交换,不经过任何服务器。")
            : QStringLiteral(
                  "1. Open Passwords and choose File → Export Data to Another App\n"
                  "2. Choose what to export, then pick Tessaro\n"
                  "3. Unlock Tessaro — the import finishes automatically and shows a count\n\n"
                  "The system hands the data directly from one app to the other; no server is "
                  "involved.");
    const QString gotIt = l10n.pick("Got it", "知道了");
    const QString title = l10n.pick("Import from Apple Passwords", "从苹果「密码」App 导入");
    const ConfirmDialogOptions options{.icon = VeltoIcons::importIcon};
    auto guide = ConfirmDialog::show(this, gotIt, message, title, options);
    co_await guide;
}

QCoro::Task<void> ImportExportPage::importOnePassword() {
    // The version chooser opens before withBusy is entered, so the check has to be made here as
    // well. withBusy checks again later, because another flow may have started while this dialog
    // was open.
    if (_busy)
        co_return;
    QPointer<ImportExportPage> self(this);
    const std::optional<QString> format = co_await pickOnePasswordFormat(this);
    if (!self || !format)
        co_return;
    // _ref is read only after the test of self above. The flow then holds the service itself and
    // does not go back to the page for it.
    auto imports = _ref.read(importServiceProvider);
    if (*format == QLatin1String("1pux")) {
        Action flow = [self, imports]() -> QCoro::Task<void> {
            const QList<FileTypeGroup> groups = types("1Password 8", "1pux");
            const std::optional<QString> path = co_await chooseHeld(groups);
            if (!path || !self)
                co_return;
            const QByteArray bytes = readFileBytes(*path);
            self->openProgress(QStringLiteral("1Password"));
            const ImportOutcome outcome = co_await imports->import1Pux(bytes);
            if (self)
                self->toastResult(QStringLiteral("1Password"), outcome);
        };
        auto running = writeImport(std::move(flow));
        co_await running;
    } else if (*format == QLatin1String("1pif")) {
        // A 1pif export is chosen as a folder, unlike the single 1pux file, and findOnePifData
        // locates the data file in it. Any format other than these two falls through both branches
        // and does nothing.
        Action flow = [self, imports]() -> QCoro::Task<void> {
            const std::optional<QString> folder = co_await chooseFolder();
            if (!folder || !self)
                co_return;
            const QString text = readUtf8File(findOnePifData(AppLocalizations::of(self), *folder));
            self->openProgress(QStringLiteral("1Password"));
            const ImportOutcome outcome = co_await imports->import1Pif(text);
            if (self)
                self->toastResult(QStringLiteral("1Password"), outcome);
        };
        auto running = writeImport(std::move(flow));
        co_await running;
    }
}

QCoro::Task<void> ImportExportPage::importBitwardenGuided() {
    if (_busy)
        co_return;
    QPointer<ImportExportPage> self(this);
    // The texts are picked before the first await, while the page is certainly there, and the
    // dialog gets finished strings.
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString steps =
        l10n.isChinese()
            ? paragraphs({QStringLiteral("网页版或桌面版\n工具 → 导出密码库 → 文件格式选「.json」→ "
                                         "输入主密码确认,下载导出文件"),
                          QStringLiteral("不要选「.json(加密)」,那种泰萨罗打不开"),
                          QStringLiteral("导出的文件是明文,导入完成后请把它删掉,回收站也清一下。")})
            : paragraphs({QStringLiteral("Web vault or desktop app\nTools → Export vault → File "
                                         "format: .json → confirm with your master password and "
                                         "save the file"),
                          QStringLiteral("Don’t pick “.json (Encrypted)” — Tessaro can’t open "
                                         "that one."),
                          QStringLiteral("The exported file is unencrypted. Delete it (and empty "
                                         "the Trash) once the import finishes.")});
    const QString bitwardenTitle = l10n.pick("Export from Bitwarden", "从 Bitwarden 导出");
    const bool go = co_await showExportSteps(bitwardenTitle, steps);
    if (!go || !self)
        co_return;
    // From here on the import has the same shape as the LastPass one: choose, read, open the
    // overlay, import, report. Only the file type, the label and the importer differ.
    auto imports = _ref.read(importServiceProvider);
    Action flow = [self, imports]() -> QCoro::Task<void> {
        const QList<FileTypeGroup> groups = types("Bitwarden", "json");
        const std::optional<QString> path = co_await chooseHeld(groups);
        if (!path || !self)
            co_return;
        const QString text = readUtf8File(*path);
        self->openProgress(QStringLiteral("Bitwarden"));
        const ImportOutcome outcome = co_await imports->importBitwardenJson(text);
        if (self)
            self->toastResult(QStringLiteral("Bitwarden"), outcome);
    };
    auto running = writeImport(std::move(flow));
    co_await running;
}

// Choosing the file and entering the unlock data both happen inside the flow, so the rows stay
// greyed from the first dialog on.
QCoro::Task<void> ImportExportPage::importKdbx() {
    QPointer<ImportExportPage> self(this);
    auto imports = _ref.read(importServiceProvider);
    auto derivations = _ref.read(keyDerivationServiceProvider);
    Action flow = [self, imports, derivations]() -> QCoro::Task<void> {
        const QList<FileTypeGroup> groups = types("KeePass", "kdbx");
        const std::optional<QString> path = co_await chooseHeld(groups);
        if (!path || !self)
            co_return;
        const std::optional<KeePassUnlock> unlock = co_await askKeePassUnlock(self);
        if (!unlock || !self)
            co_return;
        const QByteArray database = readFileBytes(*path);
        // Stays empty when no key file was chosen, which the importer can tell apart from a key
        // file with no bytes in it.
        std::optional<QByteArray> keyFile;
        if (unlock->keyFilePath)
            keyFile = readFileBytes(*unlock->keyFilePath);
        // Opened only after the last question to the user, since the overlay blocks the window. If
        // the costly derivation needs consent, the second lambda is there to close it again.
        self->openProgress(QStringLiteral("KeePass"));
        // A database asking a costlier key derivation than ours is opened only once agreed.
        ImportOutcome outcome;
        auto importing = withDerivationConsent(
            self, derivations,
            [&]() -> QCoro::Task<void> {
                auto reading = imports->importKdbx(database, keyFile, unlock->password);
                outcome = co_await reading;
            },
            [self] {
                if (self)
                    self->closeProgress();
            });
        const bool ran = co_await importing;
        if (self && ran)
            self->toastResult(QStringLiteral("KeePass"), outcome);
    };
    // Passing the source gives failures the wording for KeePass.
    auto running = writeImport(std::move(flow), ImportSource::keePass);
    co_await running;
}

QCoro::Task<void> ImportExportPage::importLastPassGuided() {
    if (_busy)
        co_return;
    QPointer<ImportExportPage> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString steps =
        l10n.isChinese()
            ? paragraphs({QStringLiteral("网页版\n高级选项 → 导出 → 输入主密码,保存成 .csv 文件"),
                          QStringLiteral("浏览器扩展\n账户选项 → 高级 → 导出 → LastPass CSV 文件"),
                          QStringLiteral("导出的文件是明文,导入完成后请把它删掉,回收站也清一下。")})
            : paragraphs({QStringLiteral("Web vault\nAdvanced options → Export → enter your master "
                                         "password and save the .csv file"),
                          QStringLiteral("Browser extension\nAccount options → Advanced → Export "
                                         "→ LastPass CSV File"),
                          QStringLiteral("The exported file is unencrypted. Delete it (and empty "
                                         "the Trash) once the import finishes.")});
    const QString lastPassTitle = l10n.pick("Export from LastPass", "从 LastPass 导出");
    // The steps are only a guide to making the file in LastPass. Nothing is read until the user
    // confirms and then picks the CSV.
    const bool go = co_await showExportSteps(lastPassTitle, steps);
    if (!go || !self)
        co_return;
    auto imports = _ref.read(importServiceProvider);
    Action flow = [self, imports]() -> QCoro::Task<void> {
        const QList<FileTypeGroup> groups = types("LastPass", "csv");
        const std::optional<QString> path = co_await chooseHeld(groups);
        if (!path || !self)
            co_return;
        const QString text = readUtf8File(*path);
        self->openProgress(QStringLiteral("LastPass"));
        const ImportOutcome outcome = co_await imports->importLastPassCsv(text);
        if (self)
            self->toastResult(QStringLiteral("LastPass"), outcome);
    };
    auto running = writeImport(std::move(flow));
    co_await running;
}

// Works like the other guided imports, with two differences: the rows are written through the
// vault service and not the import service, and the overlay counts them as they go.
QCoro::Task<void> ImportExportPage::importBrowserCsv() {
    if (_busy)
        co_return;
    QPointer<ImportExportPage> self(this);
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QString message =
        l10n.isChinese()
            ? paragraphs(
                  {QStringLiteral("Chrome(电脑)\n设置 → 自动填充和密码 → Google 密码管理工具 "
                                  "→ 设置 → 下载文件"),
                   QStringLiteral("Chrome(安卓)\nGoogle 密码管理工具 → 设置 → 导出密码"),
                   QStringLiteral("Edge\n设置 → 个人资料 → 密码 → 右上角「⋯」→ 导出密码"),
                   QStringLiteral("Firefox\n地址栏输入 about:logins → 右上角「⋯」→ "
                                  "导出登录信息"),
                   QStringLiteral("Safari / 苹果「密码」App(电脑)\n文件 → 导出所有密码。系统 "
                                  "26 起也可以直接选「导出数据到其他 App → "
                                  "泰萨罗」,不用经过文件"),
                   QStringLiteral("导出的 CSV 是明文,导入完成后请把它删掉,回收站也清一下。")})
            : paragraphs(
                  {QStringLiteral("Chrome (desktop)\nSettings → Autofill and passwords → Google "
                                  "Password Manager → Settings → Download file"),
                   QStringLiteral("Chrome (Android)\nGoogle Password Manager → Settings → Export "
                                  "passwords"),
                   QStringLiteral("Edge\nSettings → Profiles → Passwords → ··· → Export passwords"),
                   QStringLiteral("Firefox\nOpen about:logins → ··· → Export Logins"),
                   QStringLiteral("Safari / Apple Passwords (Mac)\nFile → Export All Passwords. On "
                                  "macOS 26+ you can also choose Export Data to Another App → "
                                  "Tessaro and skip the file entirely"),
                   QStringLiteral("The exported CSV is plain text — delete it once the import "
                                  "finishes, and empty the trash too.")});
    const QString choose = l10n.pick("Choose CSV file", "选择 CSV 文件");
    const QString title = l10n.pick("Export passwords from your browser", "从浏览器导出密码");
    const ConfirmDialogOptions options{.icon = VeltoIcons::importIcon};
    auto guide = ConfirmDialog::show(this, choose, message, title, options);
    const std::optional<bool> answer = co_await guide;
    if (!self || !answer.value_or(false))
        co_return;
    auto vaultService = vault();
    // Picked now and copied into the flow, so the result toast keeps this text even if the
    // language changes during the import. The overlay shows the shorter "CSV".
    const QString label = l10n.pick("Passwords saved in your browser", "浏览器里存的密码");
    Action flow = [self, vaultService, label]() -> QCoro::Task<void> {
        const QList<FileTypeGroup> groups = types("CSV", "csv");
        const std::optional<QString> path = co_await chooseHeld(groups);
        if (!path || !self)
            co_return;
        self->openProgress(QStringLiteral("CSV"));
        // The progress callback holds the overlay's handle and not the page, so a count that
        // arrives after the page is gone does not touch a destroyed object.
        const auto progress = self->_progress;
        const std::function<void(int, int)> onProgress = [progress](int done, int total) {
            setImportProgressCount(*progress, done, total);
        };
        const QString& file = *path;
        const ImportResult result =
            co_await importChromeCsv(AppLocalizations::of(self), file, vaultService, onProgress);
        // Converts the result to the type toastResult takes. The messages become the warnings,
        // which open the details dialog if there are any.
        if (self)
            self->toastResult(label,
                              ImportOutcome{result.imported, result.skipped, result.messages});
    };
    auto running = writeImport(std::move(flow));
    co_await running;
}

// The dialog does the whole job, so this flow sets no busy state and does no reload of its own.
QCoro::Task<void> ImportExportPage::openSharedItem() {
    auto shown = ShareOpenDialog::show(this, _ref);
    co_await shown;
}

// ---- exports

QCoro::Task<void> ImportExportPage::exportTqvault() {
    QPointer<ImportExportPage> self(this);
    auto vaultService = vault();
    state::ProviderContainer& ref = _ref;
    Action flow = [self, vaultService, &ref]() -> QCoro::Task<void> {
        const AppLocalizations& l10n = AppLocalizations::of(self);
        const QString reason = l10n.pick("Encrypted export (.tqvault)", "加密导出 .tqvault");
        const bool allowed = co_await requireBiometricConfirm(self, ref, reason);
        if (!self)
            co_return;
        if (!allowed) {
            cancelledToast(self);
            co_return;
        }
        const std::optional<QString> password = co_await askExportPassword(self);
        if (!self || !password || password->isEmpty())
            co_return;
        const QString bundle = co_await vaultService->exportEncryptedBundle(*password);
        if (!self)
            co_return;
        // The milliseconds since 1970 in the name keep one export from proposing the same file
        // name as an earlier one.
        const QString name = QStringLiteral("Tessaro-") +
                             QString::number(QDateTime::currentMSecsSinceEpoch()) +
                             QStringLiteral(".tqvault");
        const QList<FileTypeGroup> groups = types("Tessaro", "tqvault");
        const SaveResult saved = co_await saveText(groups, name, bundle);
        // A cancelled save dialog ends here without a toast; only a real save is announced.
        if (!self || saved.kind != SaveResultKind::saved)
            co_return;
        // Looked up again because several dialogs have been awaited since l10n was taken and the
        // window's language may have changed. An empty path in the result means that the share
        // sheet handles the destination, so the text names no place.
        const AppLocalizations& now = AppLocalizations::of(self);
        ToastManager::show(self, saved.path ? now.pick(QStringLiteral("Encrypted export saved to "),
                                                       QStringLiteral("已加密导出到 ")) +
                                                  *saved.path
                                            : now.pick("Exported — choose where to save it in the "
                                                       "share sheet",
                                                       "已导出 — 请在分享面板里选择保存位置"));
    };
    auto running = withBusy(std::move(flow));
    co_await running;
}

// Asks twice before anything is written: a confirmation of the risk, then the user's identity. The
// CSV goes to a temporary file first, is read back into memory, and is saved from there to the
// place the user picks.
QCoro::Task<void> ImportExportPage::exportPlainCsv() {
    QPointer<ImportExportPage> self(this);
    auto vaultService = vault();
    state::ProviderContainer& ref = _ref;
    Action flow = [self, vaultService, &ref]() -> QCoro::Task<void> {
        const AppLocalizations& l10n = AppLocalizations::of(self);
        const QString title = l10n.pick("Plain CSV (dangerous)", "明文 CSV(危险)");
        const QString go = l10n.pick("I understand the risk — continue", "我已确认风险,继续导出");
        const QString message = l10n.pick(
            "Plain CSV writes unencrypted passwords to disk — anyone who reads the file "
            "can see them. Prefer encrypted .tqvault. Continue?",
            "明文 CSV 会以未加密形式写入硬盘 — 任何能读这个文件的程序 / "
            "人都能直接看到所有密码。建议优先用加密 .tqvault。继续吗?");
        const ConfirmDialogOptions options{.cancelLabel = l10n.pick("Cancel", "取消"),
                                           .dangerConfirm = true,
                                           .icon = VeltoIcons::alert,
                                           .tone = HintToneSeed::danger};
        auto asking = ConfirmDialog::show(self, go, message, title, options);
        const std::optional<bool> confirmed = co_await asking;
        if (!self || !confirmed.value_or(false))
            co_return;
        const bool allowed = co_await requireBiometricConfirm(self, ref, title);
        if (!self)
            co_return;
        if (!allowed) {
            cancelledToast(self);
            co_return;
        }
        const QString temp = makePlainExportTempFile(QDateTime::currentMSecsSinceEpoch());
        int count = 0;
        QString text;
        try {
            // The full qualification is needed: inside this method the plain name finds the member
            // exportPlainCsv, which hides the free function.
            count = co_await ::tessaro::ui::exportPlainCsv(temp, vaultService);
            text = readUtf8File(temp);
        } catch (...) {
            // Removes the unencrypted file on failure too, then rethrows so that withBusy can
            // report the error.
            QFile::remove(temp);
            throw;
        }
        // Must stay before the test of self: if the page was closed during the export, returning
        // first would leave the plain passwords on disk.
        QFile::remove(temp);
        if (!self)
            co_return;
        const QString name = QStringLiteral("Tessaro-") +
                             QString::number(QDateTime::currentMSecsSinceEpoch()) +
                             QStringLiteral(".csv");
        const QList<FileTypeGroup> groups = types("CSV", "csv");
        const SaveResult saved = co_await saveText(groups, name, text);
        if (!self || saved.kind != SaveResultKind::saved)
            co_return;
        const AppLocalizations& now = AppLocalizations::of(self);
        const QString n = QString::number(count);
        // Only the English text needs a plural: 1 gives "1 item", 0 gives "0 items", 12 gives "12
        // items". The Chinese text uses the bare number.
        const QString phrase = count == 1 ? QStringLiteral("1 item") : n + QStringLiteral(" items");
        ToastManager::show(
            self,
            saved.path
                ? now.pick(
                      QStringLiteral("Exported ") + phrase + QStringLiteral(" to ") + *saved.path,
                      QStringLiteral("已导出 ") + n + QStringLiteral(" 条到 ") + *saved.path)
                : now.pick(QStringLiteral("Exported ") + phrase +
                               QStringLiteral(" — choose where to save in the share sheet"),
                           QStringLiteral("已导出 ") + n +
                               QStringLiteral(" 条 — 请在分享面板里选择保存位置")));
    };
    auto running = withBusy(std::move(flow));
    co_await running;
}

// Replaces the Recovery Key in a fixed order: prepare a new key, build the sheet that shows it,
// save the sheet, commit the key. Every exit before the commit leaves the old key in force.
QCoro::Task<void> ImportExportPage::saveEmergencyKit() {
    QPointer<ImportExportPage> self(this);
    // The flow takes the container itself, because it still uses it after an await where the page
    // may be gone and _ref with it. The container has to outlive the flow.
    state::ProviderContainer& ref = _ref;
    Action flow = [self, &ref]() -> QCoro::Task<void> {
        const AppLocalizations& l10n = AppLocalizations::of(self);
        const QString title = l10n.pick("Regenerate Recovery Key?", "重新生成恢复密钥?");
        const QString download = l10n.pick("Download Kit", "下载应急套件");
        const QString message = l10n.pick(
            "A new Recovery Key will be generated and the old one becomes invalid "
            "immediately. Re-download and print your Emergency Kit afterwards.",
            "将生成一串新的恢复密钥,旧的立即作废。生成后请重新下载并打印应急套件。");
        const ConfirmDialogOptions options{.cancelLabel = l10n.pick("Cancel", "取消")};
        auto asking = ConfirmDialog::show(self, download, message, title, options);
        const std::optional<bool> confirmed = co_await asking;
        if (!self || !confirmed.value_or(false))
            co_return;
        const bool allowed = co_await requireBiometricConfirm(self, ref, title);
        if (!self)
            co_return;
        if (!allowed) {
            cancelledToast(self);
            co_return;
        }
        // The new key is in force only once its kit is saved: a cancelled save dialog or a
        // failed write leaves the user with the key they already hold.
        auto info = ref.read(vaultInfoServiceProvider);
        const QString key = co_await info->prepareRecoveryKey();
        const QString html = co_await buildKitForCurrentAccount(ref, key);
        // The page went away before the sheet was saved, so the prepared key is dropped without a
        // commit.
        if (!self)
            co_return;
        const QString name = emergencyKitFileName(AppLocalizations::of(self));
        const QList<FileTypeGroup> groups{kEmergencyKitTypeGroup};
        const SaveResult saved = co_await saveText(groups, name, html);
        // The result is tested before self, unlike in the exports. Once the sheet is saved, the
        // flow must go on to the commit even without the page.
        if (saved.kind != SaveResultKind::saved) {
            if (self)
                ToastManager::show(self, AppLocalizations::of(self).pick(
                                             "Emergency Kit not saved — your current Recovery Key "
                                             "still works",
                                             "未保存应急套件 — 当前的恢复密钥仍然有效"));
            co_return;
        }
        // Runs whether or not the page still exists: stopping here would leave the user holding a
        // sheet with a key that never came into force. If it throws, withBusy reports the failure
        // and the toast below is not shown.
        co_await info->commitRecoveryKey(key);
        if (self)
            ToastManager::show(
                self, AppLocalizations::of(self).pick("Emergency Kit saved", "已保存应急套件"));
    };
    auto running = withBusy(std::move(flow));
    co_await running;
}

}  // namespace tessaro::ui
