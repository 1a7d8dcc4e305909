#pragma once

// Gentle prompts to switch on a system feature when it becomes useful, and their dialog.
//
//   showGuideDialog(context, message, secondaryLabel, primaryLabel, illustration, title, foot)
//       an illustration, a title, a short explanation, two buttons and an optional foot link;
//       true (primary), false (secondary or the foot link, whose action runs first), none
//       (tapped outside, Esc, or closed because the vault locked)
//   ensureNotificationPermission(context, ref, userInitiated)
//       true when reminder notifications may be posted (on Linux: a notification server
//       answers); explains first, at most until the user declined once unless user-initiated
//   maybeNudgeBiometric(context, ref)
//       after a master-password unlock, offers biometric unlock (never without biometric
//       hardware and enrolment, not before the third such unlock, at most every 14 days)
//   ensurePermission()                  the camera and photo step: always allowed here
//   NotifySettingsMock, BiometricMock   the two drawn illustrations

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "design_system/icons/velto_icons.h"

class VeltoOverlay;

namespace tessaro::state {
class ProviderContainer;
}

namespace tessaro::ui {

struct GuideFootLink {
    QString label;
    std::function<void()> onFootLink;
};

// The dialog takes ownership of `illustration`.
QCoro::Task<std::optional<bool>> showGuideDialog(
    QWidget* context, QString message, QString secondaryLabel, QString primaryLabel,
    QWidget* illustration, QString title, std::optional<GuideFootLink> footLink = std::nullopt);
VeltoOverlay* openGuideDialog(QWidget* context, const QString& message,
                              const QString& secondaryLabel, const QString& primaryLabel,
                              QWidget* illustration, const QString& title,
                              std::optional<GuideFootLink> footLink = std::nullopt);

// `ref` is the container of the context's UI instance; it outlives every call.
QCoro::Task<bool> ensureNotificationPermission(QWidget* context, state::ProviderContainer& ref,
                                               bool userInitiated = false);
QCoro::Task<void> maybeNudgeBiometric(QWidget* context, state::ProviderContainer& ref);
QCoro::Task<bool> ensurePermission();

// Opens the system's notification settings. Linux desktops have no common address for that
// pane, so by default this only logs; the host may install an opener.
void openNotificationSettings();
void setNotificationSettingsOpener(std::function<void()> opener);

// A drawn picture of the system's notification settings for this application.
class NotifySettingsMock : public QWidget {
public:
    NotifySettingsMock(QString sectionTitle, QString appName, QString toggleLabel,
                       QWidget* parent = nullptr);
    QSize sizeHint() const override { return {236 + 24, 118 + 12}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _sectionTitle, _appName, _toggleLabel;
};

// A drawn picture of the biometric prompt: a tile with the icon and a check badge.
class BiometricMock : public QWidget {
public:
    explicit BiometricMock(VeltoIcons icon = VeltoIcons::fingerprint, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {88 + 16, 88 + 16}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    VeltoIcons _icon;
};

}  // namespace tessaro::ui
