#pragma once

// The in-app updater's state as the host reports it.

#include <QDateTime>
#include <QString>
#include <optional>

namespace tessaro {

enum class UpdatePhase { unknown, checking, upToDate, available, readyToInstall, failed };

struct UpdateState {
    UpdatePhase phase = UpdatePhase::unknown;
    std::optional<QString> availableVersion;
    std::optional<QDateTime> lastChecked;

    // An absent version or time keeps the current one; clearVersion drops the version.
    UpdateState copyWith(UpdatePhase newPhase, std::optional<QString> version = std::nullopt,
                         bool clearVersion = false,
                         std::optional<QDateTime> checked = std::nullopt) const {
        UpdateState s = *this;
        s.phase = newPhase;
        if (version)
            s.availableVersion = std::move(version);
        if (clearVersion)
            s.availableVersion.reset();
        if (checked)
            s.lastChecked = std::move(checked);
        return s;
    }
    bool operator==(const UpdateState&) const = default;
};

}  // namespace tessaro
