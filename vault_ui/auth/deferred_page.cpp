#include "vault_ui/auth/deferred_page.h"

#include <QEvent>
#include <QVBoxLayout>

#include "vault_ui/shell/provider_scope.h"

namespace tessaro::ui {

DeferredPage::DeferredPage(const QString& pageName, Factory factory, QWidget* parent)
    : QWidget(parent), _factory(std::move(factory)) {
    setObjectName(QStringLiteral("page.") + pageName);
    auto* fill = new QVBoxLayout(this);
    fill->setContentsMargins(0, 0, 0, 0);
}

QWidget* DeferredPage::page() {
    state::ProviderContainer* scope = ProviderScope::find(this);
    if (!_page && scope) {
        _page = _factory(*scope, this);
        layout()->addWidget(_page);
    }
    return _page;
}

bool DeferredPage::event(QEvent* e) {
    // Built once it sits inside a UI instance; before that there is nothing to build from.
    const bool moment = e->type() == QEvent::Polish || e->type() == QEvent::Show ||
                        e->type() == QEvent::ParentChange;
    if (moment && !_page && ProviderScope::find(this))
        page();
    return QWidget::event(e);
}

}  // namespace tessaro::ui
