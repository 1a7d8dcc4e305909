#pragma once

// A key derivation the core refused because it costs more than this program would ever choose
// (a KeePass database, a .tqvault backup, the key file of a sync location being joined can ask
// for gigabytes of memory and hours): the question to the user, with about how long it takes
// and how much memory it needs, and, once agreed, the same call again under a progress dialog
// with Cancel.
//
//   bool ran = co_await withDerivationConsent(context, derivations, call, beforeAsking);
//     runs `call`; when it fails with costlyDerivation, `beforeAsking` runs (to close a
//     progress of the caller's own) and the user is asked; agreed, the derivation is allowed
//     and `call` runs again while "derivationProgress" shows the time left, its
//     "derivationCancel" ending the derivation. False when the user declined or cancelled;
//     any other failure is thrown as it came.

#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

class VeltoOverlay;

namespace tessaro {
class KeyDerivationService;
}  // namespace tessaro

namespace tessaro::ui {

class AppLocalizations;

struct CostlyDerivation {
    quint64 seconds = 0;
    quint64 memoryBytes = 0;
    QString ticket;
    bool operator==(const CostlyDerivation&) const = default;
};

// The costlyDerivation error `error` is, from its text form; none for any other error.
std::optional<CostlyDerivation> costlyDerivationOf(const std::exception_ptr& error);

// "about 3 minutes", "about 2 hours" (and in Chinese).
QString derivationTimeText(const AppLocalizations& l10n, quint64 seconds);
// "2 GB", "300 MB".
QString derivationMemoryText(quint64 bytes);
// The question's text: the time and memory, that a crafted file looks the same, and Cancel.
QString costlyDerivationQuestion(const AppLocalizations& l10n, const CostlyDerivation& d);

VeltoOverlay* openDerivationProgress(QWidget* context, const CostlyDerivation& d);
// The time left after `elapsedMs` (or that it takes longer than estimated).
void setDerivationElapsed(VeltoOverlay* progress, quint64 elapsedMs, quint64 estimatedSeconds);

QCoro::Task<bool> withDerivationConsent(QWidget* context,
                                        std::shared_ptr<KeyDerivationService> derivations,
                                        std::function<QCoro::Task<void>()> call,
                                        std::function<void()> beforeAsking = {});

}  // namespace tessaro::ui
