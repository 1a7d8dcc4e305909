#pragma once

// "/welcome/kit": the account's recovery key and the facts the printable emergency kit carries,
// the kit saved as an HTML file where the user chooses (mode 0600), and the end of the
// onboarding.
//
// The key shown here is made when the page opens but only takes effect once a kit holding it
// was saved: until then any earlier key keeps working, and a visit that saves nothing changes
// nothing. A kit is only ever saved with the real key in it.

#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

class VeltoButton;
class VeltoLabel;

namespace tessaro::ui {

// A dash-grouped value (the recovery key, the fingerprint) as the card shows it: a narrow card
// breaks its line only after a dash, never inside a group.
QString kitGroupedText(const QString& value);

class SaveEmergencyKitPage : public QWidget {
    Q_OBJECT
public:
    SaveEmergencyKitPage(state::ProviderContainer& ref, QWidget* parent = nullptr);

    // The texts the page shows: "…" while loading, "—" when unavailable.
    QString recoveryKeyText() const;
    QString fingerprintText() const { return _fingerprint; }
    bool isSaved() const { return _saved; }
    bool isBusy() const { return _busy; }

    QCoro::Task<void> download();
    void finish();

private:
    QCoro::Task<void> loadFingerprint();
    QCoro::Task<bool> prepareKey();
    void setBusy(bool busy);
    void refresh();

    state::ProviderContainer& _ref;
    bool _busy = false;
    bool _saved = false;
    QString _fingerprint;
    std::optional<QString> _recoveryKey;  // the prepared key, once it arrived
    bool _keyFailed = false;
    VeltoLabel* _keyValue = nullptr;
    VeltoLabel* _fingerprintValue = nullptr;
    VeltoButton* _download = nullptr;
    VeltoButton* _continue = nullptr;
};

}  // namespace tessaro::ui
