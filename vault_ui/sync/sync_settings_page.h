#pragma once

// "/settings/sync": where the vault is synchronised, whether it works, and what to do about its
// problems. Two views: the set-up view (the methods to choose from, or the chosen method's form)
// while sync is not configured or the user changes the method, and the health view (the health
// card, the last run, and changing, device sync and stopping) while it is. The page runs one
// operation at a time under its busy flag; a failure becomes one sentence under the form.
//
// The device-sync dialog (hosting, the pairing code and its QR code with their countdown, the
// paired devices, joining another computer) is opened from the page and reads its state.

#include <QDateTime>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/oauth_callback.h"
#include "app_core/models/service_records.h"
#include "app_core/models/sync_models.h"
#include "app_core/platform/clock.h"
#include "app_core/state/state.h"
#include "design_system/controls/velto_overlay.h"

class QScrollArea;
class QVBoxLayout;
class VeltoTextController;

namespace tessaro::ui {

class SyncSettingsPage : public QWidget {
    Q_OBJECT
public:
    SyncSettingsPage(state::ProviderContainer& ref, QWidget* parent = nullptr);
    ~SyncSettingsPage() override;

    // ---- state, as the views read it
    const QString& target() const { return _target; }
    bool changing() const { return _changing; }
    bool busy() const { return _busy; }
    bool lanBusy() const { return _lanBusy; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<QString>& retiredProvider() const { return _retiredProvider; }
    const std::optional<SyncRunResult>& lastRun() const { return _lastRun; }
    const std::optional<LanServerInfo>& lanServer() const { return _lanServer; }
    const QList<LanPairedDevice>& lanDevices() const { return _lanDevices; }
    const std::optional<QDateTime>& codeExpiresAt() const { return _codeExpiresAt; }
    const std::optional<QString>& authUrl() const { return _authUrl; }
    const std::optional<QString>& icloudPath() const { return _icloudPath; }
    bool hasDropboxToken() const { return _dropboxAccessToken && !_dropboxAccessToken->isEmpty(); }
    const QString& conflictStrategy() const { return _conflictStrategy; }
    int formTick() const { return _formTick; }
    std::optional<SyncStatus> status() const { return _status; }
    bool configured() const { return _status && _status->configured; }
    bool showsHealthView() const { return configured() && !_changing; }
    VeltoOverlay* deviceSyncDialog() const { return _deviceDialog; }

    VeltoTextController* localPathField() const { return _localPathCtrl; }
    VeltoTextController* webdavUrlField() const { return _webdavUrlCtrl; }
    VeltoTextController* webdavFingerprintField() const { return _webdavFingerprintCtrl; }
    VeltoTextController* webdavUserField() const { return _webdavUserCtrl; }
    VeltoTextController* webdavPasswordField() const { return _webdavPasswordCtrl; }
    VeltoTextController* dropboxFolderField() const { return _dropboxFolderCtrl; }

    // ---- operations (each one a control's action)
    QCoro::Task<void> onPick(QString target);
    QCoro::Task<void> pickTarget(QString target);
    QCoro::Task<void> save();
    QCoro::Task<void> syncNow();
    QCoro::Task<void> reindex();
    QCoro::Task<void> connectDropbox();
    QCoro::Task<void> probeIcloud();
    QCoro::Task<void> showDeviceSyncDialog();
    QCoro::Task<void> startLanServer();
    QCoro::Task<void> stopLanServer();
    QCoro::Task<void> refreshLanServer();
    QCoro::Task<void> revokeLanDevice(QWidget* dialogContext, LanPairedDevice device);
    QCoro::Task<void> joinOtherDevice();
    void changeMethod();       // the health view's "Change sync method"
    void keepCurrentMethod();  // the set-up view's "Keep current method"

    // The pairing ticker's step (once a second while the dialog is open); counted from 1.
    QCoro::Task<void> pairingTick(int tickCount);

signals:
    void formTicked();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent*) override;

private:
    // ---- the views
    void rebuild();
    void buildSetupView(QVBoxLayout* column);
    void buildHealthView(QVBoxLayout* column);
    void buildForm(QVBoxLayout* column);
    QWidget* buildHealthCard();
    QWidget* buildLastRunCard(const SyncRunResult& run);
    QWidget* buildRetiredCard(const QString& provider);
    QWidget* buildDeviceSyncContent();
    void bump();

    // ---- inner steps
    QCoro::Task<void> runWithBusy(std::function<QCoro::Task<void>()> action);
    QCoro::Task<void> saveInner();
    QCoro::Task<void> syncNowInner();
    QCoro::Task<void> disableSync();
    QCoro::Task<bool> confirmSwitch(QString leaving, QString toLabel);
    QCoro::Task<void> onOauthCallback(OauthCallback callback);
    QCoro::Task<void> connectDropboxInner();
    void noteCode(const LanServerInfo& info);
    void startPairingRefresh();
    void statusChanged(const std::optional<SyncStatus>& status);
    std::optional<QString> folderArgument() const;
    bool dropboxAdvancedOpen() const;
    bool webdavAdvancedOpen() const;
    bool cannotSave() const;
    bool hideSave() const;
    QString saveLabel() const;
    void toast(const QString& message, int tone = 0);

    state::ProviderContainer& _ref;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);

    // The page state, in the order the page declares it.
    bool _prefilled = false;
    VeltoTextController* _localPathCtrl;
    VeltoTextController* _webdavUrlCtrl;
    VeltoTextController* _webdavFingerprintCtrl;
    VeltoTextController* _webdavUserCtrl;
    VeltoTextController* _webdavPasswordCtrl;
    VeltoTextController* _dropboxFolderCtrl;
    QString _conflictStrategy = QStringLiteral("lww");
    QString _target;
    std::optional<QString> _retiredProvider;
    bool _changing = false;
    int _formTick = 0;
    std::optional<LanServerInfo> _lanServer;
    QList<LanPairedDevice> _lanDevices;
    bool _lanBusy = false;
    std::optional<SyncRunResult> _lastRun;
    bool _busy = false;
    std::optional<QString> _error;
    bool _webdavAdvanced = false;
    bool _dropboxAdvanced = false;
    std::optional<QString> _icloudPath;
    std::optional<QString> _dropboxAccessToken;
    std::optional<QString> _dropboxRefreshToken;
    std::optional<QString> _authUrl;
    std::unique_ptr<platform::Timer> _pairingTimer;
    std::optional<QDateTime> _codeExpiresAt;
    bool _refreshingCode = false;

    std::optional<SyncStatus> _status;
    std::optional<qint64> _lastOauthSequence;
    int _tickCount = 0;
    int _lifecycleListener = 0;
    bool _started = false;
    QPointer<VeltoOverlay> _deviceDialog;
    QVBoxLayout* _deviceDialogColumn = nullptr;
    QScrollArea* _scroll = nullptr;
    QWidget* _content = nullptr;
    QVBoxLayout* _column = nullptr;
};

}  // namespace tessaro::ui
