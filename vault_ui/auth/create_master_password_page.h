#pragma once

// "/welcome/create": the master password of the new vault, typed twice, rated while typed, with
// an optional hint. Refuses a password under 12 characters or rated below "Strong"; the rating
// used at submit is always the one of the submitted text. Creates the vault and the account,
// stores the hint, marks the vault existing and unlocked, and goes on to the emergency kit.

#include <QWidget>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

class VeltoInput;
class VeltoButton;
class VeltoLabel;

namespace tessaro::platform {
class Debouncer;
class HostMessenger;
}  // namespace tessaro::platform

namespace tessaro::ui {

class CreateMasterPasswordPage : public QWidget {
    Q_OBJECT
public:
    CreateMasterPasswordPage(state::ProviderContainer& ref, QWidget* parent = nullptr);
    ~CreateMasterPasswordPage() override;

    VeltoInput* passwordField() const { return _password; }
    VeltoInput* confirmField() const { return _confirm; }
    VeltoInput* hintField() const { return _hint; }
    int score() const { return _score; }
    bool isBusy() const { return _busy; }
    std::optional<QString> error() const { return _error; }

    QCoro::Task<void> next();

private:
    void onPasswordChanged(const QString& text);
    QCoro::Task<void> evaluateStrength(QString text);
    void setError(std::optional<QString> error);
    void refreshMeter();

    state::ProviderContainer& _ref;
    std::shared_ptr<platform::HostMessenger> _host;
    VeltoInput* _password = nullptr;
    VeltoInput* _confirm = nullptr;
    VeltoInput* _hint = nullptr;
    QWidget* _meterBox = nullptr;
    QWidget* _meter = nullptr;
    QWidget* _errorRow = nullptr;
    VeltoLabel* _errorText = nullptr;
    VeltoButton* _create = nullptr;
    std::unique_ptr<platform::Debouncer> _debounce;
    QString _pendingText;

    bool _showPassword = false;
    bool _showConfirm = false;
    bool _busy = false;
    std::optional<QString> _error;
    int _score = -1;
    QString _scoredText;  // the text `_score` belongs to
    int _scoreSeq = 0;
    bool _unlockedAtExit = false;
};

}  // namespace tessaro::ui
