#pragma once

// The lock screen at "/unlock": the master password (checked by the core), Touch ID by its
// button and once per run automatically, the periodic master-password re-entry, the hint bubble
// after a failed attempt, and from the second failure the link to the recovery-key reset.
// A wrong password only counts a failure: there is no limit and no waiting, and the vault data
// is never touched by a refused attempt.

#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

class VeltoInput;
class VeltoBalancedText;
class VeltoTextLink;
class QVariantAnimation;

namespace tessaro::ui {

class AuthPaintedButton;
class UnlockHintBubble;

class UnlockPage : public QWidget {
    Q_OBJECT
public:
    UnlockPage(state::ProviderContainer& ref, QWidget* parent = nullptr);

    VeltoInput* passwordField() const { return _field; }
    int failures() const { return _failures; }
    bool isBusy() const { return _busy; }
    bool masterPasswordDue() const { return _masterPasswordDue; }
    std::optional<QString> error() const { return _error; }
    bool hintShown() const;
    // The field's current horizontal shake offset.
    qreal shakeOffsetNow() const { return _shakeValue; }

    QCoro::Task<void> unlock();
    QCoro::Task<void> biometricUnlock();
    QCoro::Task<void> showRecoveryDialog();

    // Tests only: forget that the automatic Touch ID already ran in this process.
    static void resetAutomaticBiometricForTests();

protected:
    void showEvent(QShowEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QCoro::Task<void> loadHint();
    void afterFirstFrame();
    void checkMasterPasswordDue();
    QCoro::Task<void> maybeAutoBiometric();
    QCoro::Task<void> autoBiometricNow();
    void showEnableHint();
    void focusField();
    void setBusy(bool busy);
    void setError(std::optional<QString> error);
    void hideHint();
    void refresh();
    void refreshTouchId();
    void placeBubble();
    void shake();

    state::ProviderContainer& _ref;
    VeltoInput* _field = nullptr;
    QWidget* _fieldHost = nullptr;
    AuthPaintedButton* _action = nullptr;
    UnlockHintBubble* _bubble = nullptr;
    VeltoBalancedText* _errorLine = nullptr;
    VeltoTextLink* _resetLink = nullptr;
    QWidget* _touchIdArea = nullptr;
    QWidget* _column = nullptr;
    QVariantAnimation* _shake = nullptr;
    qreal _shakeValue = 0;

    bool _busy = false;
    std::optional<QString> _error;
    int _failures = 0;
    bool _showHint = false;
    std::optional<QString> _hint;
    bool _autoBiometricRunning = false;
    bool _masterPasswordDue = false;
    bool _firstFrameDone = false;
};

}  // namespace tessaro::ui
