#pragma once

#include <QAccessible>
#include <QString>

class QWidget;

// Accessibility for the painted controls: a control declares its role (and, where it has one,
// its checked or selected state) and the design system's accessibility factory reports them,
// together with the accessible name the control sets. Call once per control (cheap).
void veltoSetAccessibleRole(QWidget* widget, QAccessible::Role role);
// Checked state of a toggle or checkbox; selected state of a segment.
void veltoSetAccessibleChecked(QWidget* widget, bool checked);
void veltoSetAccessibleSelected(QWidget* widget, bool selected);
// Whether the control is announced as enabled (a control may be enabled for Qt but not
// interactive).
void veltoSetAccessibleEnabled(QWidget* widget, bool enabled);

// A tool tip that Qt never interprets as markup.
QString veltoPlainToolTip(const QString& text);
