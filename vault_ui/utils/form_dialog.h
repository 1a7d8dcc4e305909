#pragma once

// A dialog card of a form: the title (the object "dialogTitle", in the dialog title style or
// `titleColor`), the body the caller built, and the buttons right-aligned below it, in an
// in-window overlay. A tap outside or Esc closes it with no value unless it is `blocking` (a
// progress that only its owner closes). The vault locking closes it like every overlay.
//
//   VeltoOverlay* o = openFormDialog(context, title, body, {ok, cancel}, {.maxWidth = 380});
//   auto result = co_await o->result();   // what a button passed to finish()

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

#include "design_system/tokens/velto_color_scheme.h"

class VeltoOverlay;
class VeltoLabel;
class VeltoTween;

namespace tessaro::ui {

struct FormDialogOptions {
    qreal minWidth = 280;
    qreal maxWidth = 400;
    // The title's colour token instead of the title style's own.
    QColor VeltoColorScheme::*titleColor = nullptr;
    bool blocking = false;
};

VeltoOverlay* openFormDialog(QWidget* context, const QString& title, QWidget* body,
                             const QList<QWidget*>& buttons, const FormDialogOptions& options = {});

// The progress indicator of work under way: 22 x 22, a stroke of 2.4 in the accent colour,
// turning once a second while motion is on.
class BusySpinner : public QWidget {
public:
    explicit BusySpinner(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    VeltoTween* _turn;
};

// A progress only its owner closes, with no title: the spinner beside `lines` (top to bottom),
// `buttons` below, named `name`.
VeltoOverlay* openProgressDialog(QWidget* context, const QList<QWidget*>& lines,
                                 const QList<QWidget*>& buttons, qreal maxWidth,
                                 const QString& name);

// The title label of a dialog opened by openFormDialog (to change it when the dialog moves on
// to another view).
VeltoLabel* formDialogTitle(VeltoOverlay* overlay);

}  // namespace tessaro::ui
