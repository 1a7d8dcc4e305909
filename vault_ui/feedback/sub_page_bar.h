#pragma once

// The back bar above a settings sub-page: a left chevron and the page's title, which pop the page
// when tapped (nothing when it is the only page).

#include <QWidget>

#include "app_core/state/state.h"

namespace tessaro::ui {

class SubPageBar : public QWidget {
    Q_OBJECT
public:
    SubPageBar(state::ProviderContainer& ref, const QString& title, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace tessaro::ui
