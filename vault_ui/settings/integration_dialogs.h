#pragma once

// The two informational dialogs of the settings page's security group: the command-line tool's
// set-up (a one-click link in ~/.local/bin, the shell commands for a manual install, the PATH,
// completions and everyday use, each in a copyable block, and the safeguards), and the list of
// keyboard shortcuts. Only the install button has an effect.
//
//   VeltoOverlay* d = openCliSetupDialog(context, ref);        // await d->result()
//   VeltoOverlay* k = openShortcutsDialog(context, glyph);

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

class VeltoOverlay;
class VeltoButton;
class QLabel;

namespace tessaro::ui {

class AppLocalizations;

// `install -d "$(dirname <link>)" && ln -sf <cli> <link>`, the paths put in as they are.
QString cliInstallCommand(const QString& cliPath, const QString& linkPath);
// The link's path, or "~/.local/bin/tessaro" without a home folder.
QString cliLinkPathText(const std::optional<QString>& linkPath);

// A copyable block of code: the text, selectable, in the monospaced face, and a copy button
// that puts the whole text on the clipboard as it is (it holds no secret) with a toast.
class CodeBlock : public QWidget {
    Q_OBJECT
public:
    // `scrollsSideways`: long lines scroll instead of wrapping.
    explicit CodeBlock(const QString& text, bool scrollsSideways = false,
                       QWidget* parent = nullptr);
    QString text() const { return _text; }
    QWidget* copyButton() const { return _copy; }
    void copy();

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent* event) override;

private:
    QString _text;
    QWidget* _copy = nullptr;
};

// A numbered step: the number in white on an 18-point accent disc, then the text.
QWidget* numberedStep(int number, const QString& text);

// What the command-line dialog works out when it opens.
struct CliSetupFacts {
    std::optional<QString> cliPath;
    QString linkPath;  // "~/.local/bin/tessaro" without a home folder
};
CliSetupFacts cliSetupFacts(state::ProviderContainer& ref);

VeltoOverlay* openCliSetupDialog(QWidget* context, state::ProviderContainer& ref);
// The install button's action: links the tool and says how it went; the dialog stays open.
QCoro::Task<void> installCliLink(QWidget* context, state::ProviderContainer& ref);

// The twelve lines of the shortcuts dialog: the keys and what they do, the first being the
// quick access hotkey's glyph.
QList<QPair<QString, QString>> shortcutLines(const AppLocalizations& l10n,
                                             const QString& hotkeyGlyph);
VeltoOverlay* openShortcutsDialog(QWidget* context, const QString& hotkeyGlyph);

}  // namespace tessaro::ui
