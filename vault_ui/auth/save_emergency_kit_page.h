#pragma once

// "/welcome/kit": the account's recovery key and the facts the printable emergency kit carries,
// the kit saved as an HTML file where the user chooses (mode 0600), and the end of the
// onboarding.
//
// The key shown here is the account's recovery key from the moment it is shown: the page is
// left by saving the kit, by copying the key off the screen or by "Skip for now", and whichever
// way the user goes, the key they saw resets the master password. It is made once per first
// run: a second visit of the page (back and forth) shows the same key again, and the kit can
// be saved as often as the user likes. A kit is only ever saved with the real key in it.

#include <QWidget>
#include <optional>

#include <qcoro/qcorotask.h>

#include "app_core/state/state.h"

class VeltoButton;
class VeltoLabel;

namespace tessaro::ui {

// The recovery key set up during this first run, kept while the onboarding lasts so that a
// second visit of the kit page shows the key already in force instead of replacing it.
extern const state::StateProvider<std::optional<QString>> onboardingRecoveryKeyProvider;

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
    // The key of this first run: the one already set up, else a new one put in force now.
    QCoro::Task<bool> setUpKey();
    void setBusy(bool busy);
    void refresh();

    state::ProviderContainer& _ref;
    bool _busy = false;
    bool _saved = false;
    QString _fingerprint;
    std::optional<QString> _recoveryKey;  // the key in force, once it arrived
    bool _keyFailed = false;
    VeltoLabel* _keyValue = nullptr;
    VeltoLabel* _fingerprintValue = nullptr;
    VeltoButton* _download = nullptr;
    VeltoButton* _continue = nullptr;
};

}  // namespace tessaro::ui
