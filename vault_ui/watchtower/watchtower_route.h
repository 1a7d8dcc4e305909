#pragma once

// What "/watchtower" shows: the desktop page, or the phone page while the window is phone-sized
// (the phone layout reaches its Security page through this route). Crossing the breakpoint swaps
// one for the other; the state they show lives in the window's providers.

#include <QPointer>
#include <QWidget>

#include "app_core/state/state.h"
#include "vault_ui/shell/layout_mode.h"

namespace tessaro::ui {

class WatchtowerRoutePage : public QWidget {
    Q_OBJECT
public:
    explicit WatchtowerRoutePage(state::ProviderContainer& ref, QWidget* parent = nullptr);

    QWidget* page() const { return _page; }
    bool showsMobile() const { return _mobile; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void choose();

    state::ProviderContainer& _ref;
    QPointer<QWidget> _page;
    bool _mobile = false;
};

}  // namespace tessaro::ui
