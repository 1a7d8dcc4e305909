/*
 * Reports role, states and a press action for painted widgets to assistive tools. The setters
 * merely store dynamic properties on the widget, and setting a role also installs the factory. The
 * factory builds an interface just for widgets that carry a role, and the interface reads the
 * properties at each query, so later changes need no rebuild.
 */
#include "design_system/controls/velto_accessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace {

constexpr const char* kRole = "_veltoRole";
constexpr const char* kChecked = "_veltoChecked";
constexpr const char* kSelected = "_veltoSelected";
constexpr const char* kEnabled = "_veltoEnabled";

class VeltoAccessible : public QAccessibleWidget {
public:
    explicit VeltoAccessible(QWidget* w)
        : QAccessibleWidget(w, QAccessible::Role(w->property(kRole).toInt())) {}

    QAccessible::Role role() const override {
        return QAccessible::Role(widget()->property(kRole).toInt());
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        const QVariant checked = widget()->property(kChecked);
        // An unset property leaves Qt's state untouched, which keeps "unchecked" distinct from
        // "not checkable".
        if (checked.isValid()) {
            s.checkable = true;
            s.checked = checked.toBool();
        }
        const QVariant selected = widget()->property(kSelected);
        if (selected.isValid()) {
            s.selectable = true;
            s.selected = selected.toBool();
        }
        const QVariant enabled = widget()->property(kEnabled);
        // Overrides what Qt derived from the widget's own enabled flag.
        if (enabled.isValid()) {
            s.disabled = !enabled.toBool();
        }
        return s;
    }

    QStringList actionNames() const override {
        const auto r = role();
        if (r == QAccessible::Button || r == QAccessible::CheckBox) {
            return {pressAction()};
        }
        return QAccessibleWidget::actionNames();
    }
};

QAccessibleInterface* factory(const QString&, QObject* object) {
    if (!object->isWidgetType() || !object->property(kRole).isValid()) {
        // Null tells Qt to go on to its other factories.
        return nullptr;
    }
    return new VeltoAccessible(static_cast<QWidget*>(object));
}

void ensureFactory() {
    // A local static is initialised once, so repeated calls do not install the factory again.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
}

}  // namespace

void veltoSetAccessibleRole(QWidget* widget, QAccessible::Role role) {
    ensureFactory();
    widget->setProperty(kRole, int(role));
}

void veltoSetAccessibleChecked(QWidget* widget, bool checked) {
    widget->setProperty(kChecked, checked);
}

void veltoSetAccessibleSelected(QWidget* widget, bool selected) {
    widget->setProperty(kSelected, selected);
}

void veltoSetAccessibleEnabled(QWidget* widget, bool enabled) {
    widget->setProperty(kEnabled, enabled);
}

QString veltoPlainToolTip(const QString& text) {
    if (text.isEmpty()) {
        return {};
    }
    // Escaping must come first, or the inserted line breaks would be escaped too. The wrapping
    // element makes Qt read the text as rich text, so escaped characters show as typed.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QLatin1String("<br>"));
    return QStringLiteral("<span>") + escaped + QStringLiteral("</span>");
}
