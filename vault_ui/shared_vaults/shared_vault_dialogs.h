#pragma once

// The three dialogs of the shared vault list: turning sharing on (a long-term identity made on
// this device and published to the sync storage, then its fingerprint to read to others),
// creating a shared vault, and rotating this account's identity keys. Each show* function
// answers true only when its dialog closed with true ("Done" after success, or a created vault).

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/state/state.h"

class QVBoxLayout;
class VeltoButton;
class VeltoCheckbox;
class VeltoInput;
class VeltoLabel;
class VeltoOverlay;

namespace tessaro::ui {

// What the three share: the overlay they sit in, the two buttons, busy and the error line.
class SharedVaultDialogBody : public QWidget {
    Q_OBJECT
public:
    SharedVaultDialogBody(state::ProviderContainer& ref, QWidget* parent);
    void attach(VeltoOverlay* overlay, VeltoButton* primary, VeltoButton* cancel);
    bool busy() const { return _busy; }
    std::optional<QString> errorText() const { return _error; }
    // The primary button's press.
    virtual void submit() = 0;

protected:
    virtual void refresh();
    bool closed() const;
    VeltoLabel* makeErrorLine();
    VeltoInput* makeInput(const char* name, const QString& hint, bool obscure,
                          const QString& accessibleName);
    // The result view: the title, what to do with the fingerprint, its box, the hint cards.
    void showResult(const QString& title, const QString& explanation, const SharedIdentity& id,
                    QList<QWidget*> cards);

    state::ProviderContainer& _ref;
    bool _busy = false;
    std::optional<QString> _error;
    QPointer<VeltoOverlay> _overlay;
    VeltoButton* _primary = nullptr;
    VeltoButton* _cancel = nullptr;
    QVBoxLayout* _column;
    QWidget* _form;
    VeltoLabel* _errorLine = nullptr;
    QList<VeltoInput*> _inputs;
    bool _done = false;  // the result view is shown
};

class EnableSharingDialog final : public SharedVaultDialogBody {
    Q_OBJECT
public:
    EnableSharingDialog(state::ProviderContainer& ref, QWidget* parent);
    void submit() override;
    QCoro::Task<void> turnOn();
    const std::optional<SharedIdentity>& identity() const { return _identity; }
    bool published() const { return _published; }

private:
    VeltoInput* _userId;
    VeltoInput* _password;
    VeltoInput* _displayName;
    std::optional<SharedIdentity> _identity;
    bool _published = false;
};

class CreateSharedVaultDialog final : public SharedVaultDialogBody {
    Q_OBJECT
public:
    CreateSharedVaultDialog(state::ProviderContainer& ref, QWidget* parent);
    void submit() override;
    QCoro::Task<void> create();

private:
    VeltoInput* _userId;
    VeltoInput* _name;
    VeltoInput* _password;
};

class RotateSelfIdentityDialog final : public SharedVaultDialogBody {
    Q_OBJECT
public:
    RotateSelfIdentityDialog(state::ProviderContainer& ref, QWidget* parent);
    void submit() override;
    QCoro::Task<void> rotate();
    void setAcknowledged(bool acknowledged);
    bool acknowledged() const { return _acknowledged; }
    const std::optional<SharedIdentity>& identity() const { return _identity; }
    bool published() const { return _published; }

protected:
    void refresh() override;

private:
    VeltoInput* _password;
    VeltoCheckbox* _tick;
    bool _acknowledged = false;
    std::optional<SharedIdentity> _identity;
    bool _published = false;
};

// Publishes this account's identity again (after sync was set up, say): the master password,
// then the identity at the sync storage.
class PublishIdentityDialog final : public SharedVaultDialogBody {
    Q_OBJECT
public:
    PublishIdentityDialog(state::ProviderContainer& ref, QWidget* parent);
    void submit() override;
    QCoro::Task<void> publish();

private:
    VeltoInput* _password;
};

VeltoOverlay* openEnableSharingDialog(QWidget* context, state::ProviderContainer& ref);
VeltoOverlay* openCreateSharedVaultDialog(QWidget* context, state::ProviderContainer& ref);
VeltoOverlay* openRotateSelfIdentityDialog(QWidget* context, state::ProviderContainer& ref);
QCoro::Task<bool> showEnableSharingDialog(QWidget* context, state::ProviderContainer& ref);
QCoro::Task<bool> showCreateSharedVaultDialog(QWidget* context, state::ProviderContainer& ref);
QCoro::Task<bool> showRotateSelfIdentityDialog(QWidget* context, state::ProviderContainer& ref);
VeltoOverlay* openPublishIdentityDialog(QWidget* context, state::ProviderContainer& ref);
QCoro::Task<bool> showPublishIdentityDialog(QWidget* context, state::ProviderContainer& ref);

}  // namespace tessaro::ui
