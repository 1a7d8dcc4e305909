#pragma once

// "/welcome": create a new vault, or join the vault used on another device.

#include <QWidget>

#include "app_core/state/state.h"

namespace tessaro::ui {

class WelcomePage : public QWidget {
    Q_OBJECT
public:
    WelcomePage(state::ProviderContainer& ref, QWidget* parent = nullptr);
};

}  // namespace tessaro::ui
