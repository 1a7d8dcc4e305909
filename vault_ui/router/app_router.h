#pragma once

// The main window's router: the route table of every page, the first location, the redirect
// rules (resolve_redirect.h) evaluated before every navigation and whenever the lock or
// onboarding flags change, and the two navigators that show the pages: the root one, and the
// vault area's inside the main shell.
//
//     auto router = container.read(appRouterProvider);
//     QWidget* view = router->view(window);
//     router->go(AppRoutes::itemPath(id));
//     QWidget* context = router->rootContext();   // null until the window shows the router

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "app_core/state/state.h"
#include "vault_ui/router/resolve_redirect.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/shell/navigation.h"

namespace tessaro {

enum class PageTransition { fade, standard };

struct RouteMatch {
    QString pattern;   // the route's full path, "/item/:id/edit"
    QString location;  // the matched part of the location, "/item/42/edit"
    QHash<QString, QString> params;
};

struct RouteDef {
    QString pattern;  // full path
    QString parent;   // the parent route's full path; empty at the top
    bool inShell = false;
    PageTransition transition = PageTransition::standard;
    QString name;  // the page's name (the fade pages' name)
    std::function<QWidget*(const RouteMatch&, QWidget* parent)> build;
};

// Every route of the window, parents before their children.
const QList<RouteDef>& appRoutes();
// The matched routes from the top route down to the one for `path`; empty when none matches.
QList<RouteMatch> matchLocation(const QString& path);
const RouteDef* routeDef(const QString& pattern);

class AppRouter final : public QObject, public Navigation {
    Q_OBJECT
public:
    explicit AppRouter(state::Ref ref);
    ~AppRouter() override;

    void go(const QString& location) override;
    void push(const QString& location) override;
    void pop() override;
    QString location() const override;

    // The root navigator's view, made on the first call (inside `window` when one is given, so
    // that the first pages see the window's theme); the root puts it into its window.
    QWidget* view(QWidget* window = nullptr);
    // Where background work shows its dialogs and toasts: the view, once a shown window holds
    // it; else none.
    QWidget* rootContext() const;

    QStringList stack() const { return _stack; }
    // The pages of the stack, bottom to top, and the one shown.
    QList<QWidget*> pages() const;
    QWidget* topPage() const;
    MainShell* shell() const { return _shell; }

signals:
    void navigated(const QString& location);

private:
    struct LivePage {
        QString key;
        const RouteDef* route = nullptr;
        QPointer<QWidget> widget;
    };

    RedirectFlags flags() const;
    // The location itself, or where the rules send it (followed a few steps).
    QString redirected(QString location) const;
    void setStack(QStringList stack, bool forward);
    void rebuild(bool forward);
    void scheduleRefresh();
    void refresh();

    state::Ref _ref;
    QStringList _stack;
    QList<LivePage> _pages;
    QPointer<QWidget> _view;
    QPointer<QWidget> _shellNavigator;
    QPointer<MainShell> _shell;
    bool _refreshPending = false;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
};

extern const state::Provider<std::shared_ptr<AppRouter>> appRouterProvider;

}  // namespace tessaro
