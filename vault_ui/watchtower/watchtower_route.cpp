/*
 * Hosts one of two watchtower pages and swaps it when the layout mode changes, checking on
 * construction, on each resize and on each show.
 */
#include "vault_ui/watchtower/watchtower_route.h"

#include <QResizeEvent>

#include "vault_ui/watchtower/mobile_watchtower_page.h"
#include "vault_ui/watchtower/watchtower_page.h"

namespace tessaro::ui {

WatchtowerRoutePage::WatchtowerRoutePage(state::ProviderContainer& ref, QWidget* parent)
    : QWidget(parent), _ref(ref) {
    // The route's name; the page inside names itself after what it shows.
    setObjectName(QStringLiteral("page.WatchtowerPage"));
    choose();
}

void WatchtowerRoutePage::choose() {
    const bool mobile = layoutModeOf(this) == LayoutMode::mobile;
    // _mobile is false before a page exists, so the _page test is what makes the first call build
    // one.
    if (_page && mobile == _mobile)
        return;
    _mobile = mobile;
    if (_page) {
        _page->hide();
        // Deletion waits for the event loop, so code of the old page still on the call stack can
        // finish.
        _page->deleteLater();
    }
    if (mobile)
        _page = new MobileWatchtowerPage(_ref, this);
    else
        _page = new WatchtowerPage(_ref, this);
    _page->setGeometry(rect());
    _page->show();
}

void WatchtowerRoutePage::resizeEvent(QResizeEvent*) {
    choose();
    if (_page)
        _page->setGeometry(rect());
}

void WatchtowerRoutePage::showEvent(QShowEvent*) {
    choose();
}

}  // namespace tessaro::ui
