#pragma once

// The quick access panel's locked view: the mark, a phone grant running on this desktop (who,
// how long, "Lock now"), the request that woke the panel with the phone's answer so far, the
// master password with its unlock button, and Touch ID. It unlocks through the unlock
// controller, as the unlock page does, and says so with `unlocked`.
//
//     auto* card = new QaUnlockCard(container, dialog);
//     connect(card, &QaUnlockCard::unlocked, dialog, [] { ... });

#include <QPointer>
#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/models/service_records.h"
#include "app_core/state/state.h"

class VeltoIconButton;
class VeltoInput;
class VeltoLabel;
class VeltoTextLink;

namespace tessaro {

namespace ui {
class AppLocalizations;
}

// A soft accent strip with a shield on its left, as the panel shows what woke it and the
// invitation to install the browser extension.
class QaSoftStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

class QaUnlockCard : public QWidget {
    Q_OBJECT
public:
    explicit QaUnlockCard(state::ProviderContainer& ref, QWidget* parent = nullptr);

    VeltoInput* passwordField() const { return _password; }
    void focusPassword();
    // The last unlock's failure, as shown under the field.
    QString error() const { return _error.value_or(QString()); }

    // Touch ID at once, when this vault has it and no phone grant runs here. A wake that finds
    // the user away from the desk (idle for more than two minutes) leaves it to the phone and
    // says so instead.
    QCoro::Task<void> maybeAutoBiometric();

signals:
    void unlocked();

private:
    QWidget* buildGrantLine();
    static QCoro::Task<void> loadGrant(QPointer<QaUnlockCard> self, QPointer<QWidget> line,
                                       QPointer<VeltoLabel> text);
    void updateTexts();
    QCoro::Task<void> unlock();
    QCoro::Task<void> biometricUnlock();
    QCoro::Task<double> systemIdleSeconds();
    void finished(bool unlocked, std::optional<QString> error);
    bool locked() const;
    const ui::AppLocalizations& l10n() const;

    state::ProviderContainer& _ref;
    VeltoInput* _password = nullptr;
    QWidget* _wakeStrip = nullptr;
    QWidget* _unlockAction = nullptr;
    VeltoLabel* _wakeLine = nullptr;
    VeltoLabel* _statusLine = nullptr;
    VeltoTextLink* _setUpPhone = nullptr;
    VeltoLabel* _errorLine = nullptr;
    VeltoLabel* _bioCaption = nullptr;
    VeltoIconButton* _bioButton = nullptr;
    bool _busy = false;
    std::optional<QString> _error;
    bool _awayFromDesk = false;
    BiometricCapability _capability;
};

}  // namespace tessaro
