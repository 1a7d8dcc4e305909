#pragma once

// The quick access panel's view: one opening of the panel, made anew each time the host shows
// it and dropped when it is dismissed. Unlocked it shows the search bar, the result or command
// list (QaResultsList), the detail pane (QaDetailPane, fed by QaDetailSource) and the footer;
// locked, the unlock card (QaUnlockCard). What a key, a click or a command does with an item is
// QaCommands'.
//
//     auto* view = new QuickAccessDialog(container, window);
//     connect(view, &QuickAccessDialog::dismissed, ...);   // Esc, an action, "hidden"

#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"
#include "vault_ui/quick_access/qa_detail_pane.h"
#include "vault_ui/quick_access/qa_search.h"

class QStackedLayout;
class VeltoInput;
class VeltoLabel;
class VeltoIconButton;

namespace tessaro {

class QaCommands;
class QaDetailSource;
class QaResultsList;
class QaUnlockCard;

class QuickAccessDialog : public QWidget {
    Q_OBJECT
public:
    // `listCurrent`: see setListCurrent.
    explicit QuickAccessDialog(state::ProviderContainer& ref, QWidget* parent = nullptr,
                               bool listCurrent = true);
    ~QuickAccessDialog() override;

    // Pops the view: "dismissed" follows once. `keepWindow` when what the view's action shows
    // next (the Undo of a move to the trash, the share dialog) is seen in the panel's window.
    void dismiss(bool keepWindow = false);
    bool keepsWindow() const { return _keepsWindow; }
    // Whether the item list is known to be the core's latest (false while the reload that
    // follows an opening runs). The single-match fill waits for it, so that it never fills the
    // only match of an older list.
    void setListCurrent(bool current);

    // What the view shows now (for tests and screenshots).
    bool locked() const;
    QString query() const;
    const QList<VaultItem>& results() const { return _results; }
    int suggestedCount() const { return _suggestedCount; }
    int activeIndex() const { return _active; }
    QList<qa::QaCmd> commands() const { return _commands; }
    int commandIndex() const { return _cmdIndex; }
    std::optional<VaultItem> detail() const;
    bool detailLoading() const;
    std::optional<TotpResult> code() const;
    QaDetailPane* detailPane() const { return _pane; }
    QString footerText() const;
    QString lockedError() const;

signals:
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void buildUnlocked();
    void buildLocked();
    QWidget* buildExtensionBanner(QWidget* parent);
    QCoro::Task<void> showInstallGuide(QList<BrowserKind> browsers);
    void rebuild();
    void showDetail();
    // The row whose detail shows: the highlighted result, or in command mode the item the
    // commands act on.
    std::optional<VaultItem> shownRow() const;
    bool commandMode() const;
    bool handleKey(int key);
    void rowClicked(int row);
    void cardClicked(QaCard card);
    void runCommand(qa::QaCmd cmd);
    // Enter or a double click on a result: fill the page in front, else copy the password.
    void useItem(const VaultItem& item);
    void afterUnlock();
    QCoro::Task<void> maybeCaptureForegroundApp();
    QCoro::Task<void> maybeAskBrowserForOrigin();
    qa::SuggestionContext context() const;
    const ui::AppLocalizations& l10n() const;

    state::ProviderContainer& _ref;
    bool _dismissed = false;
    bool _keepsWindow = false;
    bool _lockedShown = false;
    QStackedLayout* _stack = nullptr;
    QWidget* _unlockedPage = nullptr;
    QaUnlockCard* _lockedPage = nullptr;
    QaCommands* _do = nullptr;
    QaDetailSource* _source = nullptr;

    // Unlocked view.
    VeltoInput* _search = nullptr;
    QaResultsList* _list = nullptr;
    QaDetailPane* _pane = nullptr;
    VeltoLabel* _footerLeft = nullptr;
    VeltoLabel* _footerHint = nullptr;
    VeltoIconButton* _pin = nullptr;

    int _active = 0;
    QList<VaultItem> _results;
    int _suggestedCount = 0;
    int _cmdIndex = 0;
    QList<qa::QaCmd> _commands;
    std::optional<VaultItem> _lastItem;
    bool _reveal = false;
    std::optional<QString> _lastTapId;
    qint64 _lastTapAt = 0;
    bool _autoFilled = false;
    bool _listCurrent = true;
    bool _pinned = false;
};

}  // namespace tessaro
