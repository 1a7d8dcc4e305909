#pragma once

// The dialog behind "Change master password": the current password, the new one twice, and the
// choice to change the encryption keys as well. The dialog checks only that the fields are
// filled, that the two new entries match and that the new one differs from the current one;
// the core checks the current password. After a change biometric unlock is off, the keys'
// report is shown when they changed too, and the vault locks: the user unlocks with the new
// password.
//
//   auto* dialog = ChangeMasterPasswordDialog::open(context, ref);
//   std::optional<QVariant> changed = co_await dialog->result();   // true after a change
//
// A tap outside never closes it; while a change runs nothing does.

#include <QStringList>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"
#include "design_system/controls/velto_overlay.h"

class VeltoInput;
class VeltoButton;
class VeltoCheckbox;
class VeltoBalancedText;

namespace tessaro::ui {

class AppLocalizations;

// The first check that fails, in the dialog's order, or none: the texts are compared exactly as
// typed.
std::optional<QString> changeMasterPasswordRefusal(const AppLocalizations& l10n,
                                                   const QString& current, const QString& next,
                                                   const QString& confirm);
// The sentence under the form for a failed change, from the failure's text form.
QString changeMasterPasswordFailure(const AppLocalizations& l10n, const QString& errorText);
// The paragraphs of the report after the keys changed.
QStringList keyChangeReportParagraphs(const AppLocalizations& l10n, bool recoveryKeyCleared,
                                      bool hasSyncWarnings);

class ChangeMasterPasswordDialog : public VeltoOverlay {
    Q_OBJECT
public:
    static ChangeMasterPasswordDialog* open(QWidget* context, state::ProviderContainer& ref);

    VeltoInput* currentField() const { return _current; }
    VeltoInput* newField() const { return _new; }
    VeltoInput* confirmField() const { return _confirm; }
    VeltoCheckbox* rotateCheckbox() const { return _rotate; }
    VeltoButton* changeButton() const { return _change; }
    VeltoButton* cancelButton() const { return _cancel; }
    bool rotateKeys() const { return _rotateKeys; }
    void setRotateKeys(bool rotate);
    bool isBusy() const { return _busy; }
    std::optional<QString> errorText() const { return _error; }

    QCoro::Task<void> submit();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    ChangeMasterPasswordDialog(QWidget* context, state::ProviderContainer& ref);
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    // True when the action may go on: the biometric check when it is set up for the vault.
    QCoro::Task<bool> confirmWithBiometrics(QString reason);

    state::ProviderContainer& _ref;
    VeltoInput* _current = nullptr;
    VeltoInput* _new = nullptr;
    VeltoInput* _confirm = nullptr;
    VeltoCheckbox* _rotate = nullptr;
    VeltoBalancedText* _errorLine = nullptr;
    VeltoButton* _change = nullptr;
    VeltoButton* _cancel = nullptr;
    bool _rotateKeys = false;
    bool _busy = false;
    std::optional<QString> _error;
};

// The report over the dialog after the keys changed; completes when it is closed.
VeltoOverlay* openKeyChangeReport(QWidget* context, bool recoveryKeyCleared, bool hasSyncWarnings);

}  // namespace tessaro::ui
