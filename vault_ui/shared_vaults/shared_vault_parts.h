#pragma once

// The small parts every shared-vault screen uses: the label of a role, a field label, the box
// that shows a security fingerprint with its copy button, the role chips and badge, and the
// warning shown when another person's identity key differs from the one this device pinned.

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "design_system/controls/velto_pressable.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/tokens/velto_color_scheme.h"

class QLabel;
class VeltoButton;
class VeltoLabel;

namespace tessaro::ui {

class AppLocalizations;

// "Owner" / "所有者", "Admin" / "管理员", "Member" / "成员"; any other value unchanged.
QString sharedVaultRoleLabel(const AppLocalizations& l10n, const QString& role);

// A field label above an input.
VeltoLabel* fieldLabel(const QString& text);

// The fingerprint exactly as the core gave it, selectable, in the monospace face, with a copy
// button (plain text: a fingerprint is no secret) and the "Fingerprint copied" toast.
class FingerprintBox : public QWidget {
    Q_OBJECT
public:
    // Made inside its dialog (`parent`): its tooltip and toast are of the window's language.
    FingerprintBox(QString fingerprint, QWidget* parent);
    void setFingerprint(const QString& fingerprint);
    QString fingerprint() const { return _fingerprint; }
    void copy();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _fingerprint;
    QLabel* _text;
};

// A pill-shaped choice; accent-tinted when its value is the group's.
class RoleChip : public VeltoPressable {
    Q_OBJECT
public:
    RoleChip(QString label, QString value, std::function<void(const QString&)> onTap,
             QWidget* parent = nullptr);
    void setGroupValue(const QString& groupValue);
    bool isSelected() const { return _selected; }
    bool isInteractive() const override { return _enabled; }
    void setInteractive(bool enabled);
    QSize sizeHint() const override;

protected:
    void onTap() override;
    void paintEvent(QPaintEvent*) override;

private:
    QString _label;
    QString _value;
    std::function<void(const QString&)> _onTap;
    bool _selected = false;
    bool _enabled = true;
};

// The role of a member as a small tinted label (owner: accent, admin: success, else secondary).
class RoleBadge : public QWidget {
    Q_OBJECT
public:
    // `label`: sharedVaultRoleLabel of the role.
    RoleBadge(QString role, QString label, QWidget* parent = nullptr);
    const QString& text() const { return _label; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _role;
    QString _label;
};

// "Their public key doesn't match what's on file", what it can mean, what to do, and the button
// that accepts the new key.
class TofuWarningBanner : public QWidget {
    Q_OBJECT
public:
    TofuWarningBanner(const QString& accountId, std::function<void()> onAccept, QWidget* parent);
    VeltoButton* acceptButton() const { return _accept; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    VeltoButton* _accept;
};

// The danger-tinted explanation box of the rotation dialog; a muted note box with an icon.
class TintedBox : public QWidget {
    Q_OBJECT
public:
    enum class Kind { danger, muted };
    // With an icon it stands at the left of the content, in the token's colour.
    TintedBox(Kind kind, QWidget* content, std::optional<VeltoIcons> icon = std::nullopt,
              QColor VeltoColorScheme::*iconColor = nullptr, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Kind _kind;
    std::optional<VeltoIcons> _icon;
    QColor VeltoColorScheme::*_iconColor;
};

}  // namespace tessaro::ui
