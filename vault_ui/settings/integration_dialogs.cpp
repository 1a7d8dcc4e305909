/*
 * Builds the dialog that sets up the command-line tool and the one that lists the keyboard
 * shortcuts, with the pieces they are made of. The set-up dialog asks two services where the tool
 * is and where its link goes, then shows either a hint that the tool was not found or an install
 * button above the equivalent shell command. The button starts installCliLink(), which reports in
 * a toast and, on failure, points the user to that command. Both dialogs are put together alike: a
 * column of widgets goes into a frame, the frame becomes the overlay's card, and Done finishes the
 * overlay with true through a guarded pointer.
 */
#include "vault_ui/settings/integration_dialogs.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app_core/services/ai_setup/cli_setup_service.h"
#include "app_core/services/ai_setup/mcp_setup_service.h"
#include "design_system/controls/status_elements.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_dialog_frame.h"
#include "design_system/controls/velto_icon_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_overlay.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/theme/velto_theme.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {

// A path as one shell word: unchanged when the shell reads it as it is, else in single quotes,
// so a pasted command never splits it or runs anything inside it.
QString shellWord(const QString& path) {
    // Compiled once and reused. The tilde is among the plain characters on purpose:
    // "~/.local/bin/tessaro" has to stay unquoted, since the shell does not expand a tilde inside
    // quotes. The plus demands at least one character, so an empty path is not plain and comes out
    // as a pair of quotes, still one word.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_./~+:@%,=-]+$"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    // Nothing can be escaped inside single quotes, so each quote in the path closes the string,
    // adds an escaped quote and opens it again: /tmp/it's becomes '/tmp/it'\''s'.
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The overlay behind both dialogs here. Its colour is ARGB, black with alpha 138 of 255, so the
// window beneath stays visible but dimmed.
class DialogOverlay final : public VeltoOverlay {
public:
    explicit DialogOverlay(QWidget* context)
        : VeltoOverlay(context, QColor::fromRgba(0x8A000000)) {}
};

VeltoLabel* caption(const QString& text) {
    auto* label =
        new VeltoLabel(text, [](const VeltoColorScheme& c) { return VeltoText::caption(c); });
    return label;
}

// Paints the number of a step on a filled circle. The size is fixed at 18 by 18, so the layout
// cannot stretch the circle into an ellipse. The accent colour is looked up at each paint rather
// than stored.
class StepDisc final : public QWidget {
public:
    explicit StepDisc(int number) : _number(number) { setFixedSize(18, 18); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).accent);
        p.drawEllipse(QRectF(rect()));
        QFont f = VeltoTextStyle{.size = 11, .weight = 600}.font();
        p.setFont(f);
        // Text is drawn with the pen, which was switched off for the circle, so it has to be set
        // again before drawText().
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, QString::number(_number));
    }

private:
    int _number;
};

// The soft box of the safeguards.
class SoftBox final : public QWidget {
public:
    // The margins of 14 on each side keep the child clear of the corners, which are rounded with a
    // radius of 10. The layout makes the child part of the box, which then owns it.
    explicit SoftBox(QWidget* child) {
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(14, 14, 14, 14);
        l->addWidget(child);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(velto(this).accentSoft);
        p.drawRoundedRect(QRectF(rect()), 10, 10);
    }
};

// The style callback keeps the raw overlay pointer, so the row belongs inside that overlay and
// must not outlive it. The object name sits on the label, not on the row, so a lookup of
// "dialogTitle" finds the text itself.
QWidget* dialogTitle(QWidget* overlay, VeltoIcons icon, const QString& text) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* glyph = new VeltoIcon(icon, 18);
    glyph->setColorFn([](const VeltoColorScheme& c) { return c.accent; });
    line->addWidget(glyph, 0, Qt::AlignVCenter);
    auto* title = new VeltoLabel(
        text, [overlay](const VeltoColorScheme&) { return veltoTheme(overlay).dialog.titleStyle; });
    title->setObjectName(QStringLiteral("dialogTitle"));
    line->addWidget(title, 1);
    return row;
}

}  // namespace

// For the tool at "/opt/my app/tessaro" and the link "~/.local/bin/tessaro" the result is: install
// -d "$(dirname ~/.local/bin/tessaro)" && ln -sf '/opt/my app/tessaro' ~/.local/bin/tessaro. The
// folder is made first and the link is attempted only if that worked; -f replaces a link that is
// already there. Both paths go through shellWord(), the link once for its two uses.
QString cliInstallCommand(const QString& cliPath, const QString& linkPath) {
    const QString link = shellWord(linkPath);
    return QStringLiteral("install -d \"$(dirname ") + link + QStringLiteral(")\" && ln -sf ") +
           shellWord(cliPath) + QLatin1Char(' ') + link;
}

// The fallback is text for people and for the pasted command. It keeps the tilde for the shell to
// expand and is not a path to open from code.
QString cliLinkPathText(const std::optional<QString>& linkPath) {
    return linkPath.value_or(QStringLiteral("~/.local/bin/tessaro"));
}

// ---- code block

CodeBlock::CodeBlock(const QString& text, bool scrollsSideways, QWidget* parent)
    : QWidget(parent), _text(text) {
    // A caller may replace this name to tell several blocks apart, as the set-up dialog does; the
    // label and the button inside keep theirs.
    setObjectName(QStringLiteral("codeBlock"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 10, 10, 10);
    row->setSpacing(8);
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("codeBlockText"));
    // By default QLabel guesses the format, and a command with angle brackets could be taken for
    // rich text and lose characters.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setContextMenuPolicy(Qt::DefaultContextMenu);
    QFont mono;
    mono.setFamilies(veltoMonoFamilies());
    mono.setPixelSize(12);
    label->setFont(mono);
    label->setAccessibleName(text);
    // Either the lines keep their full length and scroll sideways, or they wrap to the width of
    // the block. Copying is the same in both cases, because it takes _text and not what the label
    // shows.
    if (scrollsSideways) {
        label->setWordWrap(false);
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        useVeltoScrollBar(scroll);
        // The viewport and the label must not fill their own background, or they would cover the
        // box that paintEvent() draws.
        scroll->viewport()->setAutoFillBackground(false);
        scroll->setWidget(label);
        // Has to follow setWidget(), which switches automatic background filling on for the widget
        // it is given.
        label->setAutoFillBackground(false);
        // With the vertical bar off the area must be tall enough for the whole label. The hint is
        // read after the font is set, and 14 pixels are added: a hint of 15 gives a height of 29.
        scroll->setFixedHeight(label->sizeHint().height() + 14);
        row->addWidget(scroll, 1);
    } else {
        label->setWordWrap(true);
        row->addWidget(label, 1);
    }
    QPointer<CodeBlock> self(this);
    auto* copyButton = new VeltoIconButton(
        VeltoIcons::copy,
        [self] {
            if (self)
                self->copy();
        },
        QString(), 24);
    copyButton->setObjectName(QStringLiteral("codeBlockCopy"));
    // showEvent() casts this pointer back with static_cast, so only a VeltoIconButton may ever be
    // stored in it.
    _copy = copyButton;
    row->addWidget(copyButton, 0, Qt::AlignTop);
}

// The clipboard is filled first and in every case. Only the toast depends on finding the
// localizations, so a block outside such a scope still copies, silently.
void CodeBlock::copy() {
    QApplication::clipboard()->setText(_text);
    if (const AppLocalizations* l10n = AppLocalizations::maybeOf(this))
        ToastManager::show(this, l10n->pick("Copied", "已复制"), {});
}

void CodeBlock::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const VeltoColorScheme& c = velto(this);
    p.setPen(QPen(c.border, 1));
    p.setBrush(c.surfaceMuted);
    // A line one pixel wide is centred on its path. Moving the path in by half a pixel puts the
    // border on whole pixels inside the widget: at a width of 100 it runs from 0.5 to 99.5.
    // Without that, half of the line would be cut off at the edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

// Runs every time the block is shown, not in the constructor, where the block may not yet be in a
// window. When no localizations are found the tooltip stays as it was.
void CodeBlock::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The tooltip is in the language of the window the block is shown in.
    if (const AppLocalizations* l10n = AppLocalizations::maybeOf(this))
        static_cast<VeltoIconButton*>(_copy)->setTooltip(l10n->pick("Copy", "复制"));
}

// The number is passed in and nothing counts the steps, so inserting a step means renumbering
// those after it. The disc is aligned to the top and stays by the first line when the text wraps.
QWidget* numberedStep(int number, const QString& text) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("numberedStep"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(new StepDisc(number), 0, Qt::AlignTop);
    line->addWidget(
        new VeltoLabel(
            text,
            [](const VeltoColorScheme& c) {
                return VeltoText::rowSubtitle(c).withColor(c.textPrimary).withHeight(1.5);
            }),
        1);
    return row;
}

// ---- command-line set-up

CliSetupFacts cliSetupFacts(state::ProviderContainer& ref) {
    // A snapshot taken when it is called. cliPath stays empty when the tool was not located,
    // whereas linkPath always holds a text, because cliLinkPathText() fills in the fallback.
    CliSetupFacts f;
    f.cliPath = ref.read(mcpSetupServiceProvider)->locateCli();
    f.linkPath = cliLinkPathText(ref.read(cliSetupServiceProvider)->linkPath());
    return f;
}

// Runs the installation and reports only through toasts on the given widget; nothing is returned
// to the caller. The container is used only before the first suspension.
QCoro::Task<void> installCliLink(QWidget* context, state::ProviderContainer& ref) {
    QPointer<QWidget> guard(context);
    auto service = ref.read(cliSetupServiceProvider);
    // Read before the installation starts, for the case where it succeeds without naming the path
    // it used.
    const QString fallback = cliLinkPathText(service->linkPath());
    auto installing = service->install();
    const CliInstallResult result = co_await installing;
    // The widget can be deleted during the installation. The outcome is then not shown, but
    // whatever the service did stays done.
    if (!guard)
        co_return;
    const AppLocalizations& l10n = AppLocalizations::of(guard);
    if (result.status == CliInstallStatus::ok) {
        ToastManager::show(
            guard, l10n.pick("Installed to ", "已装到 ") + result.linkPath.value_or(fallback), {});
        co_return;
    }
    // Every status other than ok ends here with one message. It speaks of the command below, so it
    // fits only where that command is on screen, as in the set-up dialog.
    ToastOptions danger;
    danger.tone = ToastTone::danger;
    danger.icon = VeltoIcons::alert;
    ToastManager::show(guard,
                       l10n.pick("Install failed — use the command below instead",
                                 "安装失败 — 可按下面的命令手动装"),
                       danger);
}

// Builds the dialog and returns at once. The facts are read a single time before anything is laid
// out, so the content does not change after an installation made from here.
VeltoOverlay* openCliSetupDialog(QWidget* context, state::ProviderContainer& ref) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    const CliSetupFacts facts = cliSetupFacts(ref);
    auto* overlay = new DialogOverlay(context);
    QPointer<VeltoOverlay> guard(overlay);
    auto* body = new QWidget;
    body->setMaximumWidth(460);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString title = l10n.pick("Command-line tool (tessaro)", "命令行工具(tessaro)");
    column->addWidget(dialogTitle(overlay, VeltoIcons::text, title));
    column->addSpacing(12);
    column->addWidget(new VeltoLabel(
        l10n.pick("Let the terminal, scripts, direnv, or CI pull passwords, inject secrets, and "
                  "run commands straight from your unlocked desktop vault — no extra master "
                  "password prompt, and nothing from the vault is written to disk. The Tessaro "
                  "desktop app must be running and unlocked.",
                  "让终端 / 脚本 / direnv / CI 从「已解锁」的桌面库直接取密码、注入 secret、跑命令,"
                  "不额外输主密码、不在本机落地任何库数据。需 Tessaro 桌面 App 在跑且已解锁。"),
        [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withHeight(1.6); }));
    column->addSpacing(16);
    column->addWidget(numberedStep(
        1, l10n.pick("tessaro ships inside the app — just add it to your PATH (use this if you "
                     "installed the downloaded app):",
                     "tessaro 已随 App 内置,加到 PATH 即可(用下载的 App 时走这条):")));
    column->addSpacing(6);
    // Without the tool's path there is nothing to link, so the install button, the command and the
    // PATH advice all give way to the hint. Steps 2 and 3 are shown either way.
    if (!facts.cliPath) {
        auto* hint = new HintCard(
            VeltoIcons::alert, HintTone::warning, std::nullopt,
            l10n.pick("The bundled command-line tool was not found — this build may be "
                      "incomplete. Reinstall from the official package and try again.",
                      "没找到内嵌的命令行工具 —— 这个构建可能不完整,请用官网安装包重装后再试。"));
        hint->setObjectName(QStringLiteral("cliMissingHint"));
        column->addWidget(hint);
    } else {
        auto* installRow = new QWidget;
        auto* line = new QHBoxLayout(installRow);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(12);
        // The button's callback runs after this function has returned and holds the container's
        // address, so the container must outlive the overlay.
        state::ProviderContainer* container = &ref;
        auto* install = new VeltoButton(l10n.pick("Install", "一键安装"),
                                        [guard, container] {
                                            // The overlay itself is the context, so closing the
                                            // dialog during the installation also drops its toast.
                                            // The returned task is not awaited and runs on by
                                            // itself.
                                            if (guard)
                                                installCliLink(guard, *container);
                                        },
                                        {.variant = VeltoButtonVariant::primary,
                                         .size = VeltoButtonSize::sm,
                                         .leadingIcon = VeltoIcons::importIcon});
        install->setObjectName(QStringLiteral("cliInstallButton"));
        line->addWidget(install, 0, Qt::AlignVCenter);
        auto* note = caption(l10n.pick(
            "(Running Tessaro from its source tree? Use the tree's own install target for the "
            "command-line tool instead.)",
            "(从源码目录运行泰萨罗?请改用源码目录自己的命令行工具安装目标。)"));
        line->addWidget(note, 1);
        column->addWidget(installRow);
        column->addSpacing(8);
        // The path may be dereferenced here because this branch is taken only when it has a value.
        auto* command = new CodeBlock(cliInstallCommand(*facts.cliPath, facts.linkPath));
        command->setObjectName(QStringLiteral("cliInstallCommand"));
        column->addWidget(command);
        column->addSpacing(8);
        column->addWidget(caption(
            l10n.pick("If your terminal still says command not found, add ~/.local/bin to PATH "
                      "(in ~/.zshrc):",
                      "装好后若终端仍提示 command not found,把 ~/.local/bin 加进 PATH(写进 "
                      "~/.zshrc):")));
        column->addSpacing(6);
        // $HOME and $PATH are meant literally: the user's shell expands them when the line runs,
        // not this code.
        auto* path = new CodeBlock(QStringLiteral("export PATH=\"$HOME/.local/bin:$PATH\""));
        path->setObjectName(QStringLiteral("cliPathCommand"));
        column->addWidget(path);
    }
    column->addSpacing(12);
    column->addWidget(numberedStep(2, l10n.pick("Install shell completions (optional; zsh shown):",
                                                "装 shell 补全(可选,以 zsh 为例):")));
    column->addSpacing(6);
    // Three commands in one block, copied together with their line breaks: make the folder, write
    // the completion file, append the loading line to ~/.zshrc. The single quotes keep the shell
    // from acting on that line while echo writes it. The last command appends, so pasting the
    // block twice adds the line twice.
    auto* completions = new CodeBlock(
        QStringLiteral("mkdir -p ~/.zfunc\ntessaro completions zsh > ~/.zfunc/_tessaro\necho "
                       "'fpath+=(~/.zfunc); autoload -Uz compinit && compinit' >> ~/.zshrc"));
    completions->setObjectName(QStringLiteral("cliCompletions"));
    column->addWidget(completions);
    column->addSpacing(6);
    column->addWidget(caption(l10n.pick(
        "The first time, also add the fpath line to ~/.zshrc or completions will not load.",
        "首次装补全还要在 ~/.zshrc 里加上 fpath 那行,否则不生效。")));
    column->addSpacing(12);
    column->addWidget(numberedStep(3, l10n.pick("Common commands:", "常用命令:")));
    column->addSpacing(6);
    // Only the sample title is translated; command names and options must read the same in both
    // languages.
    auto* common = new CodeBlock(
        QStringLiteral("tessaro get github --field password\ntessaro run gh-token -- gh repo "
                       "list\n") +
        l10n.pick("tessaro create \"Title\" --username u --password p",
                  "tessaro create \"标题\" --username u --password p"));
    common->setObjectName(QStringLiteral("cliCommonCommands"));
    column->addWidget(common);
    column->addSpacing(14);
    // This is wording only and nothing in the dialog enforces it, so it has to be kept in step
    // with how reading, writing and locking behave.
    auto* safeguards = new VeltoLabel(
        l10n.pick("Safeguards: reads require an unlocked vault plus a per-session token that only "
                  "your own account can read. Writes (create / edit / delete) always pop up a "
                  "confirmation in the Tessaro desktop app before anything is saved. Locking the "
                  "vault cuts the CLI off.",
                  "安全门禁:读操作需库已解锁 + 每会话令牌(仅同用户可读);写操作(create / edit / "
                  "delete)每次都会在 Tessaro 桌面弹框让你确认后才落库。锁定库即断开 CLI。"),
        [](const VeltoColorScheme& c) {
            return VeltoText::caption(c).withColor(c.accent).withHeight(1.5);
        });
    column->addWidget(new SoftBox(safeguards));

    // The result is true whenever Done is pressed, whether or not anything was installed, so a
    // caller can read it as closed but not as set up.
    auto* done =
        new VeltoButton(l10n.pick("Done", "完成"),
                        [guard] {
                            if (guard)
                                guard->finish(QVariant(true));
                        },
                        {.variant = VeltoButtonVariant::ghost, .size = VeltoButtonSize::sm});
    done->setObjectName(QStringLiteral("cliDone"));
    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar({done}), 300, 508);
    frame->setObjectName(QStringLiteral("cliSetupDialog"));
    frame->setAccessibleName(title);
    overlay->setCard(frame);
    return overlay;
}

// ---- shortcuts

QList<QPair<QString, QString>> shortcutLines(const AppLocalizations& l10n,
                                             const QString& hotkeyGlyph) {
    // The window's own shortcuts use Ctrl here, where the Mac uses Command.
    return {
        {hotkeyGlyph, l10n.pick("Open Quick Access (global)", "打开 Quick Access(全局)")},
        {QStringLiteral("Ctrl+F"), l10n.pick("Focus the search box", "聚焦搜索框")},
        {QStringLiteral("Ctrl+N"), l10n.pick("New login", "新建登录")},
        {QStringLiteral("Ctrl+E"), l10n.pick("Edit the selected item", "编辑选中条目")},
        {QStringLiteral("Ctrl+Shift+C"),
         l10n.pick("Copy the selected item's password", "复制选中条目密码")},
        {QStringLiteral("Ctrl+L"), l10n.pick("Lock now", "立即锁定")},
        {QStringLiteral("Ctrl+↵"), l10n.pick("Save (item editor)", "保存(编辑条目)")},
        {QStringLiteral("↑ ↓"),
         l10n.pick("Move through items and commands", "在列表 / 命令间移动")},
        {QStringLiteral("↵"), l10n.pick("Quick Access: copy password / run command",
                                        "Quick Access:复制密码 / 执行命令")},
        {QStringLiteral("/"), l10n.pick("Quick Access: command mode", "Quick Access:命令模式")},
        {QStringLiteral("Esc"), l10n.pick("Close dialog / cancel", "关闭弹框 / 取消")},
        {QStringLiteral("Ctrl+Shift+L"),
         l10n.pick("Browser extension: fill the current page", "浏览器扩展:填充当前页")},
    };
}

// Display only: no shortcut is registered here. The caller passes the text for the global hotkey,
// which fills the first line; the other key names are fixed in shortcutLines().
VeltoOverlay* openShortcutsDialog(QWidget* context, const QString& hotkeyGlyph) {
    const AppLocalizations& l10n = AppLocalizations::of(context);
    auto* overlay = new DialogOverlay(context);
    QPointer<VeltoOverlay> guard(overlay);
    auto* body = new QWidget;
    body->setMaximumWidth(360);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QString title = l10n.pick("Keyboard shortcuts", "键盘快捷键");
    auto* heading =
        new VeltoLabel(title, [](const VeltoColorScheme& c) { return VeltoText::cardTitle(c); });
    heading->setObjectName(QStringLiteral("dialogTitle"));
    column->addWidget(heading);
    column->addSpacing(8);
    for (const auto& [keys, what] : shortcutLines(l10n, hotkeyGlyph)) {
        auto* row = new QWidget;
        row->setObjectName(QStringLiteral("shortcutLine"));
        // Joins both halves for assistive technology, for example "Ctrl+F,Focus the search box",
        // so the keys and their meaning are available as one name.
        row->setAccessibleName(keys + QLatin1Char(',') + what);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(12);
        auto* k =
            new VeltoLabel(keys, [](const VeltoColorScheme& c) { return VeltoText::rowTitle(c); });
        k->setObjectName(QStringLiteral("shortcutKeys"));
        // The same width in every row lines the descriptions up: 84 for the keys and 12 of spacing
        // start each of them 96 pixels from the left edge. A longer key name needs this number
        // raised for all rows.
        k->setFixedWidth(84);
        line->addWidget(k, 0, Qt::AlignTop);
        auto* d = new VeltoLabel(
            what, [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c); });
        line->addWidget(d, 1, Qt::AlignTop);
        column->addWidget(row);
    }
    auto* done =
        new VeltoButton(l10n.pick("Done", "完成"),
                        [guard] {
                            // The guard is empty once the overlay has been deleted, so a late call
                            // does nothing.
                            if (guard)
                                guard->finish(QVariant(true));
                        },
                        {.variant = VeltoButtonVariant::primary, .size = VeltoButtonSize::md});
    done->setObjectName(QStringLiteral("shortcutsDone"));
    auto* frame = new VeltoDialogFrame(body, new VeltoButtonBar({done}), 300, 408);
    frame->setObjectName(QStringLiteral("shortcutsDialog"));
    frame->setAccessibleName(title);
    overlay->setCard(frame);
    return overlay;
}

}  // namespace tessaro::ui
