#include "vault_ui/auth/deferred_page.h"

#include <QEvent>
#include <QVBoxLayout>

#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/shell/provider_scope.h"

namespace tessaro::ui {

DeferredPage::DeferredPage(const QString& pageName, Factory factory, QWidget* parent)
    : QWidget(parent), _factory(std::move(factory)) {
    setObjectName(QStringLiteral("page.") + pageName);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
}

QWidget* DeferredPage::page() {
    // The page needs its instance's state and its window's language; the router may build
    // its view before the view sits in a window.
    state::ProviderContainer* scope = ProviderScope::find(this);
    if (!_page && scope && AppLocalizations::maybeOf(this)) {
        _page = _factory(*scope, this);
        layout()->addWidget(_page);
    }
    return _page;
}

bool DeferredPage::event(QEvent* e) {
    // Built once it sits inside a UI instance; before that there is nothing to build from.
    const bool moment = e->type() == QEvent::Polish || e->type() == QEvent::Show ||
                        e->type() == QEvent::ParentChange;
    if (moment && !_page)
        page();
    return QWidget::event(e);
}

}  // namespace tessaro::ui
