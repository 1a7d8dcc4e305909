/*
 * A fixed-height bar whose one active part is a tap target around a chevron and the title, with a
 * hairline painted along its lowest pixel row. A tap looks up the navigation in the provider
 * container at that moment and pops the current page.
 */
#include "vault_ui/feedback/sub_page_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "design_system/controls/velto_label.h"
#include "design_system/controls/velto_tap_target.h"
#include "design_system/icons/velto_icons.h"
#include "design_system/theme/velto_environment.h"
#include "design_system/tokens/velto_text.h"
#include "vault_ui/shell/navigation.h"

namespace tessaro::ui {

SubPageBar::SubPageBar(state::ProviderContainer& ref, const QString& title, QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(51);
    auto* row = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the row clear of the hairline: the contents get y 0 to 49,
    // paintEvent fills y 50.
    row->setContentsMargins(16, 0, 16, 1);
    auto* back = new QWidget;
    auto* inside = new QHBoxLayout(back);
    inside->setContentsMargins(8, 6, 8, 6);
    inside->setSpacing(6);
    auto* chevron = new VeltoIcon(VeltoIcons::chevronLeft, 16);
    chevron->setColorFn([](const VeltoColorScheme& c) { return c.textSecondary; });
    inside->addWidget(chevron, 0, Qt::AlignVCenter);
    auto* label = new VeltoLabel(title, &VeltoText::navTitle);
    label->setMaxLines(1);
    inside->addWidget(label, 0, Qt::AlignVCenter);
    auto* tap = new VeltoTapTarget(
        back, title,
        [&ref] {
            // The navigation may be null, and then the tap does nothing. The container is captured
            // by reference, so it has to outlive the bar.
            if (auto nav = ref.read(navigationProvider))
                nav->pop();
        },
        true, {}, this);
    tap->setObjectName(QStringLiteral("subPageBack"));
    tap->setCursor(Qt::PointingHandCursor);
    row->addWidget(tap, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void SubPageBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(QRect(0, height() - 1, width(), 1), velto(this).hairline);
}

}  // namespace tessaro::ui
