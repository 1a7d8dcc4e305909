#pragma once

// A routed page built when it is first shown, inside its window: the router makes its pages
// before its view is put into the window, but a page needs the window's state container and
// language. The holder carries the page's name ("page.<Name>") from the start and fills itself
// with the page.

#include <QWidget>
#include <functional>

#include "app_core/state/state.h"

namespace tessaro::ui {

class DeferredPage : public QWidget {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*(state::ProviderContainer&, QWidget* parent)>;
    DeferredPage(const QString& pageName, Factory factory, QWidget* parent = nullptr);
    // The page, built now if it was not yet (needs the window's scope).
    QWidget* page();

protected:
    bool event(QEvent* e) override;

private:
    Factory _factory;
    QWidget* _page = nullptr;
};

}  // namespace tessaro::ui
