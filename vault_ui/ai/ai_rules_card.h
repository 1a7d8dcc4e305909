#pragma once

// The AI assistants' set-up prompt as the screens show it: `aiInstallText` builds it in the
// window's language with the command-line tool's path (looked up on every call), and
// `AiRulesCard` shows it in a selectable monospaced box with "Copy setup prompt".
//
//   QString prompt = aiInstallText(l10n, *ref.read(mcpSetupServiceProvider));
//   auto* card = new AiRulesCard(ref, /*compact=*/true, parent);

#include <QWidget>

#include "app_core/state/state.h"

class QPlainTextEdit;
class VeltoButton;

namespace tessaro {
class McpSetupService;
}

namespace tessaro::ui {

class AppLocalizations;

// The prompt in the language of `l10n`; "tessaro" stands for the tool when none is found.
QString aiInstallText(const AppLocalizations& l10n, const McpSetupService& setup);
// Puts the prompt of `context`'s language on the clipboard as plain text (it holds no secret,
// so it is not cleared later) and, while `context` is still shown, says so in a toast.
void copyAiInstallText(QWidget* context, state::ProviderContainer& ref);

class AiRulesCard : public QWidget {
    Q_OBJECT
public:
    // With `compact` the card leaves out its introductory paragraph (its host shows one).
    AiRulesCard(state::ProviderContainer& ref, bool compact, QWidget* parent = nullptr);

    QString promptText() const;
    VeltoButton* copyButton() const { return _copy; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void build();
    state::ProviderContainer& _ref;
    bool _compact;
    QWidget* _content = nullptr;
    QPlainTextEdit* _prompt = nullptr;
    VeltoButton* _copy = nullptr;
};

}  // namespace tessaro::ui
