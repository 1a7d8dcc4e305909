#pragma once

// The quick access panel's view: one opening of the panel, made anew each time the host shows
// it and dropped when it is dismissed. Unlocked it shows the search bar, the result or command
// list, the detail pane and the footer; locked, the unlock card.
//
//     auto* view = new QuickAccessDialog(container, window);
//     connect(view, &QuickAccessDialog::dismissed, ...);   // Esc, an action, "hidden"

#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/models/vault_item.h"
#include "app_core/state/state.h"
#include "vault_ui/quick_access/qa_detail_pane.h"
#include "vault_ui/quick_access/qa_search.h"

class QLabel;
class QListView;
class QStackedLayout;
class QTimer;
class VeltoInput;
class VeltoLabel;
class VeltoIconButton;

namespace tessaro {

class QaRowsModel;

class QuickAccessDialog : public QWidget {
    Q_OBJECT
public:
    // `listCurrent`: see setListCurrent.
    explicit QuickAccessDialog(state::ProviderContainer& ref, QWidget* parent = nullptr,
                               bool listCurrent = true);
    ~QuickAccessDialog() override;

    // Pops the view: "dismissed" follows once.
    void dismiss();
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
    std::optional<VaultItem> detail() const { return _detail; }
    bool detailLoading() const { return _detailLoading; }
    std::optional<TotpResult> code() const { return _totp; }
    QaDetailPane* detailPane() const { return _pane; }
    QString footerText() const;
    QString lockedError() const { return _error.value_or(QString()); }

signals:
    void dismissed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    void buildUnlocked();
    void buildLocked();
    void rebuild();
    void showDetail();
    bool commandMode() const;
    bool handleKey(int key);
    void rowClicked(int row);
    void scheduleDetail(const VaultItem& item);
    void loadDetailNow(const VaultItem& item);
    QCoro::Task<void> fetchDetail(VaultItem item);
    void cardClicked(QaCard card);
    QCoro::Task<void> openAndFill();
    QCoro::Task<void> moveToTrash(VaultItem item);
    QCoro::Task<std::optional<VaultItem>> record(VaultItem item);
    QCoro::Task<void> copyPasswordAndClose(VaultItem item);
    QCoro::Task<void> fillIntoPageAndClose(VaultItem item, QString field);
    QCoro::Task<void> copyValueAndClose(QString value, QString label, std::optional<QString> id);
    QCoro::Task<void> runCommand(qa::QaCmd cmd);
    QCoro::Task<void> generateAndCopy();
    QCoro::Task<void> refreshTotp(QString secret);
    QCoro::Task<void> unlock();
    QCoro::Task<void> biometricUnlock();
    QCoro::Task<void> maybeAutoBiometric();
    QCoro::Task<void> maybeCaptureForegroundApp();
    QCoro::Task<void> maybeAskBrowserForOrigin();
    QCoro::Task<double> systemIdleSeconds();
    void afterUnlock();
    void openFullApp();
    void toast(const QString& message);
    void updateLockedTexts();
    QWidget* buildGrantLine(QWidget* parent);
    QWidget* buildExtensionBanner(QWidget* parent);
    QCoro::Task<void> showInstallGuide(QList<BrowserKind> browsers);
    static QCoro::Task<void> loadGrant(QPointer<QuickAccessDialog> self, QPointer<QWidget> line,
                                       QPointer<VeltoLabel> text);
    qa::SuggestionContext context() const;
    const ui::AppLocalizations& l10n() const;

    state::ProviderContainer& _ref;
    bool _dismissed = false;
    bool _lockedShown = false;
    QStackedLayout* _stack = nullptr;
    QWidget* _unlockedPage = nullptr;
    QWidget* _lockedPage = nullptr;

    // Unlocked view.
    VeltoInput* _search = nullptr;
    QListView* _list = nullptr;
    QaRowsModel* _rows = nullptr;
    QaDetailPane* _pane = nullptr;
    VeltoLabel* _empty = nullptr;
    VeltoLabel* _footerLeft = nullptr;
    VeltoLabel* _footerHint = nullptr;
    VeltoIconButton* _pin = nullptr;

    int _active = 0;
    QList<VaultItem> _results;
    int _suggestedCount = 0;
    int _cmdIndex = 0;
    QList<qa::QaCmd> _commands;
    std::optional<VaultItem> _lastItem;
    std::optional<QString> _detailId;
    std::optional<VaultItem> _detail;
    QHash<QString, VaultItem> _detailCache;
    QTimer* _detailDebounce = nullptr;
    QTimer* _loadingTimer = nullptr;
    bool _detailLoading = false;
    std::optional<TotpResult> _totp;
    QTimer* _totpTimer = nullptr;
    bool _reveal = false;
    std::optional<QString> _lastTapId;
    qint64 _lastTapAt = 0;
    bool _autoFilled = false;
    bool _listCurrent = true;
    bool _pinned = false;

    // Locked view.
    VeltoInput* _password = nullptr;
    QWidget* _wakeStrip = nullptr;
    QWidget* _unlockAction = nullptr;
    VeltoLabel* _wakeLine = nullptr;
    VeltoLabel* _statusLine = nullptr;
    VeltoLabel* _errorLine = nullptr;
    VeltoLabel* _bioCaption = nullptr;
    VeltoIconButton* _bioButton = nullptr;
    bool _busy = false;
    std::optional<QString> _error;
    bool _awayFromDesk = false;
    BiometricCapability _capability;
};

}  // namespace tessaro
