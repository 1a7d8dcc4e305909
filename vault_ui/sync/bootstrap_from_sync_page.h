#pragma once

// "/welcome/bootstrap": a device without a vault joins the one its other device syncs. The user
// connects to the same place (iCloud Drive, a folder, WebDAV, Dropbox, or a nearby computer that
// hosts on the local network), enters that vault's master password, and the core makes the local
// vault from the synced copy. When the place holds several vaults the user picks one.

#include <QString>
#include <QStringList>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

class QVBoxLayout;
class VeltoTextController;

namespace tessaro::ui {

class BootstrapFromSyncPage : public QWidget {
    Q_OBJECT
public:
    enum class Method { icloud, localFolder, webdav, dropbox, lan };

    BootstrapFromSyncPage(state::ProviderContainer& ref, QWidget* parent = nullptr);
    ~BootstrapFromSyncPage() override;

    std::optional<Method> method() const { return _method; }
    bool providerReady() const;
    bool canSubmit() const;
    bool submitting() const { return _submitting; }
    bool webdavConnected() const { return _webdavConnected; }
    bool lanPairing() const { return _lanPairing; }
    std::optional<QString> error() const { return _error; }
    std::optional<QString> lanToken() const { return _lanToken; }
    std::optional<QString> icloudPath() const { return _icloudPath; }

    void chooseMethod(Method method);
    void changeMethod();
    QCoro::Task<void> connectWebDav();
    QCoro::Task<void> connectDropbox();
    QCoro::Task<void> nearby();
    QCoro::Task<void> scan();
    QCoro::Task<void> pickFolder();
    QCoro::Task<void> submit(std::optional<QString> targetVaultId = std::nullopt);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    QCoro::Task<void> probeIcloud();
    QCoro::Task<void> pairLan();
    QCoro::Task<std::optional<QString>> showVaultPicker(QStringList ids);
    void webdavEdited();
    void rebuild();
    void refreshReady();
    void buildFields(QVBoxLayout* column);

    state::ProviderContainer& _ref;
    std::optional<Method> _method;
    QString _localPath;
    VeltoTextController* _localPathCtrl;
    VeltoTextController* _webdavUrlCtrl;
    VeltoTextController* _webdavUserCtrl;
    VeltoTextController* _webdavPasswordCtrl;
    VeltoTextController* _webdavFingerprintCtrl;
    VeltoTextController* _masterPasswordCtrl;
    bool _webdavConnected = false;
    bool _webdavTesting = false;
    bool _webdavAdvanced = false;
    QString _dropboxAccessToken;
    std::optional<QString> _dropboxRefreshToken;
    bool _dropboxConnecting = false;
    std::optional<QString> _lanHost;
    std::optional<int> _lanPort;
    std::optional<QString> _lanName;
    std::optional<QString> _lanFingerprint;
    std::optional<QString> _lanCode;
    std::optional<QString> _lanToken;
    bool _lanPairing = false;
    bool _submitting = false;
    std::optional<QString> _error;
    std::optional<QString> _icloudPath;
    bool _icloudProbed = false;
    bool _wasUnlocked = false;
    bool _focusPassword = false;

    QVBoxLayout* _column = nullptr;
    QWidget* _content = nullptr;
};

}  // namespace tessaro::ui
