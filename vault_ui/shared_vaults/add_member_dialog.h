#pragma once

// Adding a person to a shared vault, in two steps. Step 1 fetches the identity they published
// to the common sync storage (the core pins its key on first use and says "changed" when a later
// fetch finds another key). Step 2 shows its security fingerprint to compare with them out of
// band, warns when the key changed (with the way to accept the new one), and adds them once the
// user gave their own user ID and master password, chose a role and ticked that the fingerprint
// was compared. A changed fingerprint clears that tick: what was compared is no longer shown.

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

class FingerprintBox;
class RoleChip;
class TofuWarningBanner;

class AddSharedMemberDialog : public QWidget {
    Q_OBJECT
public:
    AddSharedMemberDialog(state::ProviderContainer& ref, QString vaultId,
                          QWidget* parent = nullptr);

    // The overlay it sits in and its two buttons (set once the dialog is assembled).
    void attach(VeltoOverlay* overlay, VeltoButton* primary, VeltoButton* cancel);

    QCoro::Task<void> next();
    QCoro::Task<void> add();
    QCoro::Task<void> acceptNewKey();
    void selectRole(const QString& role);
    void setVerified(bool verified);

    const std::optional<SharedIdentity>& identity() const { return _identity; }
    const QString& role() const { return _role; }
    bool verified() const { return _verified; }
    bool busy() const { return _busy; }
    std::optional<QString> errorText() const { return _error; }

private:
    void buildStepTwo();
    void showIdentity();
    void refresh();

    state::ProviderContainer& _ref;
    QString _vaultId;
    QString _role = QStringLiteral("member");
    bool _verified = false;
    bool _busy = false;
    std::optional<QString> _error;
    std::optional<SharedIdentity> _identity;

    QPointer<VeltoOverlay> _overlay;
    VeltoButton* _primary = nullptr;
    VeltoButton* _cancel = nullptr;
    QVBoxLayout* _column;
    QWidget* _stepOne;
    VeltoInput* _theirId;
    VeltoLabel* _errorOne;
    QWidget* _stepTwo = nullptr;
    VeltoLabel* _identityLine = nullptr;
    QVBoxLayout* _bannerSlot = nullptr;
    TofuWarningBanner* _banner = nullptr;
    FingerprintBox* _fingerprint = nullptr;
    VeltoInput* _yourId = nullptr;
    VeltoInput* _password = nullptr;
    RoleChip* _admin = nullptr;
    RoleChip* _member = nullptr;
    VeltoCheckbox* _tick = nullptr;
    VeltoLabel* _errorTwo = nullptr;
};

VeltoOverlay* openAddSharedMemberDialog(QWidget* context, state::ProviderContainer& ref,
                                        const QString& vaultId);
// True only when the member was added.
QCoro::Task<bool> showAddSharedMemberDialog(QWidget* context, state::ProviderContainer& ref,
                                            QString vaultId);

}  // namespace tessaro::ui
