#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

#include "design_system/theme/velto_clock.h"
#include "design_system/theme/velto_theme.h"

class QWidget;

enum class VeltoLanguage { english, chinese };

// What the design system needs from its surroundings, per window: the theme in force, the
// language of the few texts the controls show themselves, and the clock.
//
// An environment is installed on a top-level window (or, for a subtree that must always look
// dark, on that subtree's root). Each value is looked up from the widget upwards; a value no
// ancestor sets comes from the application-wide default (light theme, English, system clock).
//
// The design system keeps no other link to the application: the App frame binds these hooks to
// its own state, calling setTheme() when the theme-mode preference changes, setLanguage() when
// the UI language changes, and setClock() with an adapter of its clock. Changing a value
// repaints (and, for the language, re-lays out) every widget below the environment's owner.
class VeltoEnvironment : public QObject {
    Q_OBJECT
public:
    // The environment owned by `widget`, created on first use.
    static VeltoEnvironment* install(QWidget* widget);
    // The environment `widget` itself owns, or null.
    static VeltoEnvironment* ownedBy(const QWidget* widget);
    static VeltoEnvironment& applicationDefault();
    ~VeltoEnvironment() override;

    void setTheme(const VeltoTheme& theme);
    // Only the token set (the dark subtree of a light window); the palette follows.
    void setColors(const VeltoColorScheme& colors);
    void setLanguage(VeltoLanguage language);
    void setClock(VeltoClock* clock);  // not owned; null clears
    void clear();                      // forget every value of this environment

    const std::optional<VeltoTheme>& theme() const { return _theme; }
    const std::optional<VeltoLanguage>& language() const { return _language; }
    VeltoClock* clock() const { return _clock; }

signals:
    void changed();

private:
    explicit VeltoEnvironment(QWidget* owner);
    void refresh(bool relayout);

    QPointer<QWidget> _owner;
    const QWidget* _ownerKey = nullptr;  // the owner's entry in the table of owners
    std::optional<VeltoTheme> _theme;
    std::optional<VeltoLanguage> _language;
    VeltoClock* _clock = nullptr;
};

// The token set in force for `widget` (the light set when nothing is installed).
const VeltoColorScheme& velto(const QWidget* widget);
const VeltoTheme& veltoTheme(const QWidget* widget);
VeltoLanguage veltoLanguage(const QWidget* widget);
VeltoClock& veltoClock(const QWidget* widget);
// The English or the Chinese text, by the language in force for `widget`.
QString veltoText(const QWidget* widget, const QString& english, const QString& chinese);

// Animation switch: when off, every transition jumps to its end (offscreen rendering, tests).
namespace VeltoMotion {
bool enabled();
void setEnabled(bool enabled);
}  // namespace VeltoMotion
