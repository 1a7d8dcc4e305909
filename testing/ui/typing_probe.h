#pragma once

// Types into every text field under a widget with real key events (QTest::keyClicks on the
// field's editor, as the keyboard delivers them) and names the fields where the text did not
// arrive. Every VeltoInput that is not marked read-only must take typing: one made with neither
// a controller nor a change handler is display-only by the design system's rule, and a page
// that forgets to give one gets a field that shows focus but takes no text.
//
//     EXPECT_EQ(fieldsRefusingTyping(dialog), QStringList{});

#include <QPointer>
#include <QStringList>
#include <QTest>
#include <QWidget>

#include "design_system/controls/velto_input.h"

namespace tessaro::fakes {

inline QStringList fieldsRefusingTyping(QWidget* root,
                                        const QString& probe = QStringLiteral("7q")) {
    QStringList refused;
    QList<QPointer<VeltoInput>> inputs;
    for (VeltoInput* input : root->findChildren<VeltoInput*>())
        inputs << input;
    for (const QPointer<VeltoInput>& input : inputs) {
        // A field may be rebuilt by what another one's typing changed.
        if (!input || !input->isVisible() || input->options().readOnly)
            continue;
        const QString name =
            input->objectName().isEmpty() ? input->accessibleName() : input->objectName();
        const QString before = input->text();
        QWidget* editor = input->editor();
        editor->setFocus();
        QTest::keyClicks(editor, probe);
        if (!input)
            continue;
        if (input->text() == before)
            refused << name;
        else
            input->setText(before);
    }
    return refused;
}

}  // namespace tessaro::fakes
