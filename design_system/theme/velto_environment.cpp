/*
 * Stores theme, language and clock per widget subtree and answers lookups for them. A table maps
 * owning widgets to their environments; a lookup climbs the parent chain through that table and
 * ends at the application default, so a value left unset falls through to the next ancestor. Theme
 * and language setters store the value, refresh the widgets below the owner and emit changed(),
 * while setClock() only stores and emits. An installed environment is a child of its widget and
 * removes its own table entry when destroyed.
 */
#include "design_system/theme/velto_environment.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QWidget>

namespace {

// The widgets that own an environment. Looked up for every ancestor on each paint and measure,
// so kept in a table rather than a dynamic property (a property lookup searches the class's
// meta-object by name first). Never destroyed: windows may outlive the statics.
QHash<const QWidget*, VeltoEnvironment*>& owners() {
    static auto* table = new QHash<const QWidget*, VeltoEnvironment*>;
    return *table;
}

VeltoEnvironment* lookupOwned(const QWidget* widget) {
    const QHash<const QWidget*, VeltoEnvironment*>& table = owners();
    return table.isEmpty() ? nullptr : table.value(widget, nullptr);
}

// A null from pick means that this environment leaves the value unset, so the climb goes on.
// parentWidget() also crosses window borders, so a dialog without its own environment uses that of
// its parent window. A null widget goes straight to the default. Callers dereference the result,
// so they rely on the default holding the value.
template <typename Pick>
auto findUp(const QWidget* widget, Pick pick) -> decltype(pick(nullptr)) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (VeltoEnvironment* env = lookupOwned(w)) {
            if (auto value = pick(env)) {
                return value;
            }
        }
    }
    return pick(&VeltoEnvironment::applicationDefault());
}

bool gMotion = true;

}  // namespace

VeltoEnvironment::VeltoEnvironment(QWidget* owner) : QObject(owner), _owner(owner) {}

VeltoEnvironment::~VeltoEnvironment() {
    // _owner already reads null while the widget deletes its children, so the raw key is needed to
    // find the entry. A stale entry would be hit by a later widget allocated at the same address.
    const auto it = owners().constFind(_ownerKey);
    if (it != owners().constEnd() && *it == this)
        owners().erase(it);
}

VeltoEnvironment* VeltoEnvironment::install(QWidget* widget) {
    if (VeltoEnvironment* env = lookupOwned(widget)) {
        return env;
    }
    auto* env = new VeltoEnvironment(widget);
    env->_ownerKey = widget;
    owners().insert(widget, env);
    return env;
}

VeltoEnvironment* VeltoEnvironment::ownedBy(const QWidget* widget) {
    return lookupOwned(widget);
}

VeltoEnvironment& VeltoEnvironment::applicationDefault() {
    static VeltoEnvironment* env = [] {
        auto* e = new VeltoEnvironment(nullptr);
        e->_theme = VeltoTheme::light();
        e->_language = VeltoLanguage::english;
        e->_clock = &VeltoClock::system();
        return e;
    }();
    return *env;
}

void VeltoEnvironment::setTheme(const VeltoTheme& theme) {
    _theme = theme;
    if (_owner) {
        _owner->setPalette(theme.palette());
    }
    refresh(false);
}

// isDark() compares addresses, so pass the instance returned by VeltoColorScheme::dark(); a copy
// of it selects the light theme.
void VeltoEnvironment::setColors(const VeltoColorScheme& colors) {
    setTheme(colors.isDark() ? VeltoTheme::dark() : VeltoTheme::light());
}

void VeltoEnvironment::setLanguage(VeltoLanguage language) {
    if (_language == language) {
        return;
    }
    _language = language;
    refresh(true);
}

void VeltoEnvironment::setClock(VeltoClock* clock) {
    _clock = clock;
    emit changed();
}

void VeltoEnvironment::clear() {
    const bool isDefault = this == &applicationDefault();
    // nullopt lets lookups pass on to an ancestor; the default has nothing behind it and so gets
    // its starting values back.
    _theme = isDefault ? std::optional<VeltoTheme>(VeltoTheme::light()) : std::nullopt;
    _language = isDefault ? std::optional<VeltoLanguage>(VeltoLanguage::english) : std::nullopt;
    _clock = isDefault ? &VeltoClock::system() : nullptr;
    refresh(true);
}

void VeltoEnvironment::refresh(bool relayout) {
    QList<QWidget*> roots;
    if (_owner) {
        roots.append(_owner.data());
    } else if (qApp != nullptr) {
        roots = QApplication::topLevelWidgets();
    }
    for (QWidget* root : roots) {
        // findChildren() leaves out the root itself. sendEvent() delivers at once while this list
        // holds raw pointers, so a LanguageChange handler must not delete widgets of this tree.
        QList<QWidget*> all = root->findChildren<QWidget*>();
        all.prepend(root);
        for (QWidget* w : all) {
            if (relayout) {
                QEvent event(QEvent::LanguageChange);
                QCoreApplication::sendEvent(w, &event);
                w->updateGeometry();
            }
            w->update();
        }
    }
    emit changed();
}

// The reference points into the environment that supplied it, so use it at once rather than store
// it: setTheme() overwrites the value in place.
const VeltoTheme& veltoTheme(const QWidget* widget) {
    return *findUp(widget, [](VeltoEnvironment* env) -> const VeltoTheme* {
        return env->theme() ? &*env->theme() : nullptr;
    });
}

const VeltoColorScheme& velto(const QWidget* widget) {
    return *veltoTheme(widget).colors;
}

VeltoLanguage veltoLanguage(const QWidget* widget) {
    return *findUp(widget, [](VeltoEnvironment* env) -> const VeltoLanguage* {
        return env->language() ? &*env->language() : nullptr;
    });
}

VeltoClock& veltoClock(const QWidget* widget) {
    return *findUp(widget, [](VeltoEnvironment* env) { return env->clock(); });
}

QString veltoText(const QWidget* widget, const QString& english, const QString& chinese) {
    return veltoLanguage(widget) == VeltoLanguage::chinese ? chinese : english;
}

bool VeltoMotion::enabled() {
    return gMotion;
}
void VeltoMotion::setEnabled(bool enabled) {
    gMotion = enabled;
}
