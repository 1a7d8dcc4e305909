/*
 * Builds the prompt a user pastes into an AI assistant and offers it in two ways: straight to the
 * clipboard, or in a card with a read-only box and a copy button. Both go through `aiInstallText`,
 * so they share one wording and one lookup of the tool's path. The card keeps its whole visible
 * tree under `_content`; `build` throws that tree away and makes a new one, first from the
 * constructor and later after a language change. The button does not copy the box's text but asks
 * for a new prompt on each press.
 */
#include "vault_ui/ai/ai_rules_card.h"

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include "app_core/services/ai_setup/mcp_setup_service.h"
#include "design_system/controls/containers.h"
#include "design_system/controls/toast_manager.h"
#include "design_system/controls/velto_button.h"
#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_scroll_bar.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/ai/ai_rules_text.h"
#include "vault_ui/l10n/app_localizations.h"

namespace tessaro::ui {

namespace {}  // namespace

// The path is looked up here and not kept, so two calls can differ: a box built before the tool
// was installed shows "tessaro", while a later copy holds the path found.
QString aiInstallText(const AppLocalizations& l10n, const McpSetupService& setup) {
    return aiInstallPrompt(l10n.isChinese(), setup.locateCli().value_or(QStringLiteral("tessaro")));
}

void copyAiInstallText(QWidget* context, state::ProviderContainer& ref) {
    QPointer<QWidget> guard(context);
    const AppLocalizations& l10n = AppLocalizations::of(context);
    QApplication::clipboard()->setText(aiInstallText(l10n, *ref.read(mcpSetupServiceProvider)));
    // The clipboard is already filled at this point; a context that is gone or hidden only costs
    // the user the toast.
    if (guard && guard->isVisible())
        ToastManager::show(guard,
                           l10n.pick("Copied. Paste it into any AI assistant chat.",
                                     "已复制,粘到任何 AI 助手的对话里即可"),
                           {});
}

// `_ref` is kept as a reference, so the container has to outlive the card. The layout must be
// installed before `build`, which ends by adding the new content to it.
AiRulesCard::AiRulesCard(state::ProviderContainer& ref, bool compact, QWidget* parent)
    : QWidget(parent), _ref(ref), _compact(compact) {
    setObjectName(QStringLiteral("aiRulesCard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    build();
}

// Gives what the box shows, which was fixed at the last `build`, and an empty string if there is
// no box.
QString AiRulesCard::promptText() const {
    return _prompt ? _prompt->toPlainText() : QString();
}

void AiRulesCard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // The prompt is in the window's language: built again once the change has reached every
    // widget of the window.
    if (event->type() == QEvent::LanguageChange)
        QTimer::singleShot(0, this, [this] { build(); });
}

void AiRulesCard::build() {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // Deleting the old content also takes its box and button, so `_prompt` and `_copy` dangle
    // until they are assigned again below; nothing in between may use them. A direct delete fits
    // because `build` runs from the constructor or a timer, not from a press of the button it
    // destroys. On the first call the pointer is null and this does nothing.
    delete _content;
    auto* inner = new QWidget;
    auto* col = new QVBoxLayout(inner);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    if (!_compact) {
        auto* intro = new VeltoLabel(
            l10n.pick(
                "Paste this setup prompt into any AI assistant (Claude Code, Codex, Gemini CLI, "
                "Qwen Code, Kimi Code, Deep Code, ZCode, MiniMax Code, Grok Build, WorkBuddy, "
                "Cursor…). It writes the rules into its own global rules file and confirms the "
                "MCP connection. From then on, accounts, passwords and keys mentioned in "
                "conversation are stored in Tessaro under the right project and environment, "
                "and fetched from there when needed.",
                "把这段「安装指令」粘给任何 AI 助手(Claude Code / Codex / Gemini CLI / Qwen Code / "
                "Kimi Code / Deep Code / ZCode / MiniMax Code / Grok Build / WorkBuddy / Cursor "
                "等),它会自己把规则写进全局规则文件并确认 MCP 已连上。之后对话里提到账号、密码、"
                "密钥,它会自动存进 Tessaro、按项目和环境归位,需要时自己来取。"),
            [](const VeltoColorScheme& c) { return VeltoText::rowSubtitle(c).withHeight(1.5); });
        intro->setObjectName(QStringLiteral("aiRulesIntro"));
        col->addWidget(intro);
    }
    // The prompt never makes the box taller than 260 points; it scrolls inside.
    auto* box = new VeltoSurface(&VeltoColorScheme::surfaceMuted, 8);
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(10, 8, 4, 8);
    _prompt = new QPlainTextEdit(box);
    _prompt->setObjectName(QStringLiteral("aiRulesPrompt"));
    _prompt->setAccessibleName(l10n.pick("Setup prompt", "安装指令"));
    _prompt->setReadOnly(true);
    // Has to follow `setReadOnly`, which sets the interaction flags itself and would overwrite
    // these, losing selection by keyboard.
    _prompt->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    _prompt->setFrameShape(QFrame::NoFrame);
    useVeltoScrollBar(_prompt);
    // Neither the viewport nor the edit paints a background, so the muted surface of the box shows
    // through.
    _prompt->viewport()->setAutoFillBackground(false);
    _prompt->setAutoFillBackground(false);
    QFont mono;
    mono.setFamilies(veltoMonoFamilies());
    mono.setPixelSize(12);
    _prompt->setFont(mono);
    _prompt->setPlainText(aiInstallText(l10n, *_ref.read(mcpSetupServiceProvider)));
    // 1.6 line height, as the other monospaced blocks.
    QTextBlockFormat spacing;
    spacing.setLineHeight(160, QTextBlockFormat::ProportionalHeight);
    // The format is merged into the blocks that exist now, so the text has to be set first. This
    // cursor is separate from the widget's own, so selecting the whole document with it leaves no
    // visible selection.
    QTextCursor cursor(_prompt->document());
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(spacing);
    _prompt->moveCursor(QTextCursor::Start);
    boxLayout->addWidget(_prompt);
    box->setMaximumHeight(260);
    box->setMinimumHeight(160);
    col->addWidget(box);
    QPointer<AiRulesCard> self(this);
    _copy = new VeltoButton(l10n.pick("Copy setup prompt", "复制安装指令"),
                            [self] {
                                // Built again at the press, so a tool installed meanwhile is named.
                                if (self)
                                    copyAiInstallText(self, self->_ref);
                            },
                            {.variant = VeltoButtonVariant::secondary,
                             .size = VeltoButtonSize::sm,
                             .leadingIcon = VeltoIcons::copy});
    _copy->setObjectName(QStringLiteral("aiRulesCopy"));
    col->addWidget(_copy, 0, Qt::AlignLeft);
    // The card becomes the new `_content`, the one widget the next `build` deletes.
    _content = new VeltoCard(inner, QMargins(16, 16, 16, 16));
    layout()->addWidget(_content);
}

}  // namespace tessaro::ui
