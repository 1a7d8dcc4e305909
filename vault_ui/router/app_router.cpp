/*
 * Turns a stack of location strings into the pages a window shows. Each location passed to go or
 * push first runs through the redirect rules and is then matched against the route table, which
 * yields a chain of pages from the root down. setStack stores the new stack, lets rebuild bring
 * the live widgets in line with it, and then publishes the location. Until view has been called
 * there are no widgets and navigation changes only the stack. Changes of the account, vault,
 * onboarding or unlock state queue one refresh, which moves the user away when the top location is
 * no longer allowed.
 */
#include "vault_ui/router/app_router.h"

#include <QEasingCurve>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QTimer>
#include <QVariantAnimation>

#include "app_core/platform/debug_log.h"
#include "app_core/services/settings_providers.h"
#include "design_system/theme/velto_environment.h"
#include "vault_ui/ai/ai_center_page.h"
#include "vault_ui/auth/create_master_password_page.h"
#include "vault_ui/auth/intro_page.h"
#include "vault_ui/auth/macos_setup_page.h"
#include "vault_ui/auth/restore_account_page.h"
#include "vault_ui/auth/save_emergency_kit_page.h"
#include "vault_ui/auth/setup_pages.h"
#include "vault_ui/auth/unlock_page.h"
#include "vault_ui/auth/welcome_page.h"
#include "vault_ui/browse/mobile_manage_page.h"
#include "vault_ui/captcha/quorvel_dialog.h"
#include "vault_ui/feedback/feedback_page.h"
#include "vault_ui/generator/password_generator_page.h"
#include "vault_ui/import_export/import_export_page.h"
#include "vault_ui/l10n/app_localizations.h"
#include "vault_ui/router/vault_area_pages.h"
#include "vault_ui/settings/mcp_page.h"
#include "vault_ui/settings/settings_page.h"
#include "vault_ui/shared_vaults/shared_vault_list_page.h"
#include "vault_ui/shared_vaults/shared_vault_members_page.h"
#include "vault_ui/shell/main_shell.h"
#include "vault_ui/shell/provider_scope.h"
#include "vault_ui/sync/bootstrap_from_sync_page.h"
#include "vault_ui/sync/sync_settings_page.h"
#include "vault_ui/watchtower/watchtower_route.h"

namespace tessaro {

namespace {

// A built page of the window's UI instance: the navigator's view carries the instance's state
// and language, so the page is built at once.
#define TESSARO_PAGE(type)                                  \
    [](const RouteMatch&, QWidget* parent) -> QWidget* {    \
        return new type(ProviderScope::of(parent), parent); \
    }

// A page that always fills its navigator.
class NavigatorView : public QWidget {
public:
    explicit NavigatorView(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    // Hidden pages are resized too, so a page already fits when it is shown again. Children that
    // are windows of their own, such as dialogs, keep their geometry.
    void resizeEvent(QResizeEvent*) override {
        for (QObject* o : children()) {
            if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow())
                w->setGeometry(rect());
        }
    }
};

// Empty parts are dropped, so "/" gives an empty list and "/item/7/?x=1" gives "item" and "7".
QStringList segmentsOf(const QString& path) {
    QString p = path;
    if (const qsizetype q = p.indexOf(QLatin1Char('?')); q >= 0)
        p.truncate(q);
    if (const qsizetype h = p.indexOf(QLatin1Char('#')); h >= 0)
        p.truncate(h);
    return p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
}

// Unlike segmentsOf this keeps the slashes as written. An empty result becomes "/", so callers
// always get a path.
QString pathOf(const QString& location) {
    QString p = location;
    if (const qsizetype q = p.indexOf(QLatin1Char('?')); q >= 0)
        p.truncate(q);
    if (const qsizetype h = p.indexOf(QLatin1Char('#')); h >= 0)
        p.truncate(h);
    return p.isEmpty() ? QStringLiteral("/") : p;
}

// The entering page fades in and rises from 1.2 % of its height; leaving, the reverse.
void animatePage(QWidget* page, bool entering, std::function<void()> done = {}) {
    // Without motion the callback still runs, and at once, because callers use it to delete the
    // page.
    if (!VeltoMotion::enabled() || !page) {
        if (done)
            done();
        return;
    }
    auto* effect = new QGraphicsOpacityEffect(page);
    page->setGraphicsEffect(effect);
    auto* animation = new QVariantAnimation(page);
    animation->setDuration(entering ? 220 : 160);
    animation->setStartValue(entering ? 0.0 : 1.0);
    animation->setEndValue(entering ? 1.0 : 0.0);
    animation->setEasingCurve(entering ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
    // The page can be deleted while the animation runs, so both handlers check this pointer before
    // they touch it.
    QPointer<QWidget> guard(page);
    QObject::connect(animation, &QVariantAnimation::valueChanged, page,
                     [guard, effect](const QVariant& v) {
                         if (!guard)
                             return;
                         const qreal t = v.toReal();
                         effect->setOpacity(t);
                         // The offset shrinks to zero as opacity reaches one. A page 800 pixels
                         // high starts 10 pixels down, since 0.012 * 800 is 9.6, rounded.
                         guard->move(0, qRound((1 - t) * 0.012 * guard->height()));
                     });
    QObject::connect(animation, &QVariantAnimation::finished, page, [guard, done] {
        if (guard) {
            // Removing the effect also deletes it and lets the page paint directly again, rather
            // than through an off-screen image.
            guard->setGraphicsEffect(nullptr);
            guard->move(0, 0);
        }
        if (done)
            done();
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace

// matchLocation takes the first row that fits, so order matters between patterns of equal length:
// "/item/new/edit" fits both "/item/new/:kind" and "/item/:id/edit", and the earlier one wins. A
// parent must be the exact pattern of another row, or the chain ends there. The list is built once
// and lives until the program ends, so pointers to its rows stay valid.
const QList<RouteDef>& appRoutes() {
    using T = PageTransition;
    // One line per route; a screen replaces its placeholder here when it is built.
    static const QList<RouteDef> routes = {
        {"/intro", "", false, T::fade, "intro", TESSARO_PAGE(ui::IntroPage)},
        {"/welcome", "", false, T::fade, "welcome", TESSARO_PAGE(ui::WelcomePage)},
        {"/welcome/create", "/welcome", false, T::fade, "create",
         TESSARO_PAGE(ui::CreateMasterPasswordPage)},
        {"/welcome/kit", "/welcome", false, T::fade, "kit", TESSARO_PAGE(ui::SaveEmergencyKitPage)},
        {"/welcome/biometric", "/welcome", false, T::fade, "biometric",
         TESSARO_PAGE(ui::EnableBiometricPage)},
        {"/welcome/autofill", "/welcome", false, T::fade, "autofill",
         TESSARO_PAGE(ui::EnableAutofillPage)},
        {"/welcome/macos-setup", "/welcome", false, T::fade, "welcome-macos-setup",
         TESSARO_PAGE(ui::MacosSetupPage)},
        {"/welcome/bootstrap", "/welcome", false, T::fade, "bootstrap",
         TESSARO_PAGE(ui::BootstrapFromSyncPage)},
        {"/unlock", "", false, T::fade, "unlock", TESSARO_PAGE(ui::UnlockPage)},
        {"/restore", "", false, T::fade, "restore", TESSARO_PAGE(ui::RestoreAccountPage)},
        {"/", "", true, T::standard, "home",
         [](const RouteMatch&, QWidget* parent) { return buildVaultHomePage(parent); }},
        {"/item/new/:kind", "/", true, T::standard, "item-new",
         [](const RouteMatch& m, QWidget* parent) {
             return buildNewItemEditPage(m.params.value("kind"), parent);
         }},
        {"/item/:id", "/", true, T::standard, "item",
         [](const RouteMatch& m, QWidget* parent) {
             return buildItemDetailPage(m.params.value("id"), parent);
         }},
        {"/item/:id/edit", "/item/:id", true, T::standard, "item-edit",
         [](const RouteMatch& m, QWidget* parent) {
             return buildItemEditPage(m.params.value("id"), parent);
         }},
        {"/generator", "/", true, T::standard, "generator",
         TESSARO_PAGE(ui::PasswordGeneratorPage)},
        {"/watchtower", "/", true, T::standard, "watchtower",
         TESSARO_PAGE(ui::WatchtowerRoutePage)},
        {"/settings", "/", true, T::standard, "settings", TESSARO_PAGE(ui::SettingsPage)},
        {"/settings/trash", "/settings", true, T::standard, "trash",
         [](const RouteMatch&, QWidget* parent) -> QWidget* {
             return new ui::MobileManagePage(ProviderScope::of(parent), ui::ManageMode::trash,
                                             parent);
         }},
        {"/settings/archived", "/settings", true, T::standard, "archived",
         [](const RouteMatch&, QWidget* parent) -> QWidget* {
             return new ui::MobileManagePage(ProviderScope::of(parent), ui::ManageMode::archived,
                                             parent);
         }},
        {"/settings/feedback", "/settings", true, T::standard, "feedback",
         [](const RouteMatch&, QWidget* parent) -> QWidget* {
             return new ui::FeedbackPage(ProviderScope::of(parent), &ui::solveWithQuorvel, parent);
         }},
        {"/settings/ai-readable", "/settings", true, T::standard, "ai-readable",
         TESSARO_PAGE(ui::AiCenterPage)},
        {"/settings/sync", "/settings", true, T::standard, "sync",
         TESSARO_PAGE(ui::SyncSettingsPage)},
        {"/settings/mcp", "/settings", true, T::standard, "mcp", TESSARO_PAGE(ui::McpPage)},
        {"/settings/import-export", "/settings", true, T::standard, "import-export",
         TESSARO_PAGE(ui::ImportExportPage)},
        {"/settings/macos-setup", "/settings", true, T::standard, "macos-setup",
         [](const RouteMatch&, QWidget* parent) -> QWidget* {
             // The page type also serves "/welcome/macos-setup". This row passes an extra
             // argument, which the macro cannot do.
             return new ui::MacosSetupPage(ProviderScope::of(parent), false, parent);
         }},
        {"/settings/shared-vaults", "/settings", true, T::standard, "shared-vaults",
         TESSARO_PAGE(ui::SharedVaultListPage)},
        {"/settings/shared-vaults/:id", "/settings/shared-vaults", true, T::standard,
         "shared-vault",
         [](const RouteMatch& m, QWidget* parent) -> QWidget* {
             return new ui::SharedVaultMembersPage(ProviderScope::of(parent), m.params.value("id"),
                                                   parent);
         }},
    };
    return routes;
}

#undef TESSARO_PAGE

// A linear search by exact pattern text, not by location: "/item/:id" is found and "/item/7" is
// not. The result is null for an unknown pattern.
const RouteDef* routeDef(const QString& pattern) {
    for (const RouteDef& r : appRoutes())
        if (r.pattern == pattern)
            return &r;
    return nullptr;
}

// Gives the page for a location together with its ancestors, root first. "/item/7/edit" yields
// "/", "/item/7" and "/item/7/edit", the last two with id set to "7". Fixed segments must match in
// case, and an empty list means that no route fits.
QList<RouteMatch> matchLocation(const QString& location) {
    const QStringList path = segmentsOf(location);
    for (const RouteDef& route : appRoutes()) {
        const QStringList pattern = segmentsOf(route.pattern);
        if (pattern.size() != path.size())
            continue;
        QHash<QString, QString> params;
        bool ok = true;
        for (qsizetype i = 0; i < pattern.size() && ok; ++i) {
            if (pattern[i].startsWith(QLatin1Char(':')))
                params.insert(pattern[i].mid(1), path[i]);
            else
                ok = pattern[i] == path[i];
        }
        if (!ok)
            continue;
        QList<RouteMatch> chain;
        // Climbs from the matched row through its parents. Each one is prepended, so the root ends
        // up first and the requested page last.
        for (const RouteDef* r = &route; r != nullptr;
             r = r->parent.isEmpty() ? nullptr : routeDef(r->parent)) {
            const qsizetype n = segmentsOf(r->pattern).size();
            RouteMatch m;
            m.pattern = r->pattern;
            // An ancestor's location is the front part of the real path, as long as its own
            // pattern. This works only while each parent pattern has the leading segments of its
            // child. The query is already gone here.
            m.location = QLatin1Char('/') + path.mid(0, n).join(QLatin1Char('/'));
            for (auto it = params.cbegin(); it != params.cend(); ++it)
                if (r->pattern.contains(QLatin1Char(':') + it.key()))
                    m.params.insert(it.key(), it.value());
            chain.prepend(m);
        }
        return chain;
    }
    return {};
}

// ---- the router

AppRouter::AppRouter(state::Ref ref) : _ref(std::move(ref)) {
    // The first location has to be in place before the redirect below reads it. The redirect may
    // replace it, for instance when the vault is locked.
    _stack = {firstLocation(_ref.read(hasVaultProvider), _ref.read(hasAccountProvider),
                            _ref.read(introSeenProvider))};
    // A change of any of these flags evaluates the redirect again for the current location;
    // the intro flag alone does not.
    const auto again = [this](const bool&) { scheduleRefresh(); };
    _ref.listen(hasOnboardedProvider, again);
    _ref.listen(isUnlockedProvider, again);
    _ref.listen(hasVaultProvider, again);
    _ref.listen(hasAccountProvider, again);
    _stack = {redirected(_stack.first())};
}

AppRouter::~AppRouter() {
    *_alive = false;
    // Deferred deletion lets an event handler of one of the pages finish first if it caused the
    // router's end.
    if (_view)
        _view->deleteLater();
}

// The values are read afresh on each call and passed by position: account, vault, intro seen,
// unlocked. Swapping two of them would still compile.
RedirectFlags AppRouter::flags() const {
    return {_ref.read(hasAccountProvider), _ref.read(hasVaultProvider),
            _ref.read(introSeenProvider), _ref.read(isUnlockedProvider)};
}

// Follows redirects until the rules have no other target. The limit of five steps ends the loop if
// two rules point at each other. Rules see the path without its query, but a location that is not
// redirected keeps its query.
QString AppRouter::redirected(QString location) const {
    const RedirectFlags f = flags();
    for (int step = 0; step < 5; ++step) {
        const auto next = resolveRedirect(f, pathOf(location));
        if (!next || *next == location)
            break;
        location = *next;
    }
    return location;
}

QString AppRouter::location() const {
    return pathOf(_stack.isEmpty() ? QStringLiteral("/") : _stack.last());
}

// Replaces the whole stack, so pages pushed earlier are dropped. If no route fits the target, the
// stack stays as it was and only a log line is written.
void AppRouter::go(const QString& location) {
    const QString target = redirected(location);
    if (matchLocation(target).isEmpty()) {
        platform::debugLog(QStringLiteral("[Tessaro] no page for ") + target);
        return;
    }
    setStack({target}, true);
}

void AppRouter::push(const QString& location) {
    const QString target = redirected(location);
    // A redirected push becomes a go: the target then replaces the stack instead of lying on top
    // of pages the redirect was meant to leave.
    if (target != location) {
        go(target);
        return;
    }
    if (matchLocation(target).isEmpty()) {
        platform::debugLog(QStringLiteral("[Tessaro] no page for ") + target);
        return;
    }
    QStringList next = _stack;
    // Pushing the current location again is allowed and adds a second entry, which gets a page of
    // its own.
    next.append(target);
    setStack(next, true);
}

// Removes the last pushed location. With a single entry it goes to the parent route instead, so
// "/settings/sync" leads to "/settings", and on a route without a parent it does nothing.
void AppRouter::pop() {
    QStringList next = _stack;
    if (next.size() > 1) {
        next.removeLast();
    } else {
        const QList<RouteMatch> chain = matchLocation(location());
        if (chain.size() < 2)
            return;
        next = {chain[chain.size() - 2].location};
    }
    setStack(next, false);
}

// The pages are rebuilt before the location is published, so listeners of the provider and of the
// signal find the new page in place.
void AppRouter::setStack(QStringList stack, bool forward) {
    _stack = std::move(stack);
    if (_view)
        rebuild(forward);
    _ref.set(matchedLocationProvider, location());
    emit navigated(location());
}

// Several flags can change in one go, as during unlocking. The pending mark folds them into one
// refresh, and the zero timer runs it from the event loop, once the current code has returned.
void AppRouter::scheduleRefresh() {
    if (_refreshPending)
        return;
    _refreshPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the refresh, so that a flag changed by the refresh itself can queue
        // another one.
        _refreshPending = false;
        refresh();
    });
}

// Only the top location is checked. If it is redirected, the target replaces the whole stack,
// including the pages beneath; otherwise nothing is rebuilt or announced.
void AppRouter::refresh() {
    const QString current = _stack.isEmpty() ? QStringLiteral("/") : _stack.last();
    const QString target = redirected(current);
    if (target != current)
        setStack({target}, true);
}

// Creates the widgets on the first call. Later calls return the same view and ignore the window
// passed in.
QWidget* AppRouter::view(QWidget* window) {
    if (!_view) {
        _view = new NavigatorView(window);
        _view->setObjectName("rootNavigator");
        // Every page is built at once, inside or outside a window: the view carries this
        // instance's state and its language (the theme comes from the window it sits in).
        ProviderScope::install(_view, _ref.container());
        ui::installAppLocalizations(_view, _ref.read(localeProvider));
        QWidget* view = _view;
        _ref.container().listen(localeProvider, view, [view](AppLocale locale) {
            ui::installAppLocalizations(view, locale);
        });
        if (window)
            _view->setGeometry(window->rect());
        rebuild(true);
        // The first build does not go through setStack, so the location is published here. The
        // navigated signal is not emitted for it.
        _ref.set(matchedLocationProvider, location());
    }
    return _view;
}

// Gives the view only while its window is on screen, so callers must expect null before the window
// is shown and while it is hidden.
QWidget* AppRouter::rootContext() const {
    if (!_view)
        return nullptr;
    QWidget* window = _view->window();
    return window->isVisible() ? _view.data() : nullptr;
}

QList<QWidget*> AppRouter::pages() const {
    QList<QWidget*> out;
    for (const LivePage& p : _pages)
        if (p.widget)
            out.append(p.widget);
    return out;
}

QWidget* AppRouter::topPage() const {
    return _pages.isEmpty() ? nullptr : _pages.last().widget.data();
}

// Brings the live pages in line with the stack: lists the wanted pages, reuses those whose key is
// unchanged, builds the missing ones, removes the rest, and then sets visibility and stacking. It
// needs _view, which its callers check or create first.
void AppRouter::rebuild(bool forward) {
    // The pages of the stack: the whole chain of the first location, then each pushed one.
    struct Wanted {
        QString key;
        const RouteDef* route;
        RouteMatch match;
    };
    QList<Wanted> wanted;
    for (int i = 0; i < _stack.size(); ++i) {
        const QList<RouteMatch> chain = matchLocation(_stack[i]);
        // With the stack "/settings/sync", "/item/7" the pages are "/", "/settings",
        // "/settings/sync" and "/item/7". The pushed location adds only its last page, not its
        // ancestors.
        for (int j = i == 0 ? 0 : int(chain.size()) - 1; j < chain.size(); ++j) {
            const RouteMatch& m = chain[j];
            // The stack index keeps two pushes of one location apart. Going from "/settings" to
            // "/settings/sync" keeps index 0, so the pages for "/" and "/settings" survive with
            // their state. A change in the query alone keeps the page as well.
            wanted.append({m.pattern + QLatin1Char('|') + m.location + QLatin1Char('|') +
                               QString::number(i == 0 ? 0 : i),
                           routeDef(m.pattern), m});
        }
    }
    const bool anyInShell =
        std::any_of(wanted.begin(), wanted.end(), [](const Wanted& w) { return w.route->inShell; });
    // Both values must be taken before _pages is moved from below.
    QWidget* previousTop = topPage();
    const RouteDef* previousRoute = _pages.isEmpty() ? nullptr : _pages.last().route;

    // The shell lives while the vault area is on the stack.
    if (anyInShell && !_shell) {
        _shellNavigator = new NavigatorView;
        _shellNavigator->setObjectName("shellNavigator");
        _shell = new MainShell(_shellNavigator, _view);
        _shell->setGeometry(_view->rect());
    }

    QList<LivePage> next;
    // Reused pages are taken out of this list one by one, so what is left after the loop is what
    // has to go.
    QList<LivePage> old = std::move(_pages);
    for (const Wanted& w : wanted) {
        QPointer<QWidget> widget;
        for (qsizetype k = 0; k < old.size(); ++k) {
            // An entry whose widget has been destroyed elsewhere does not count, and its page is
            // built anew.
            if (old[k].key == w.key && old[k].widget) {
                widget = old[k].widget;
                old.removeAt(k);
                break;
            }
        }
        QWidget* host = w.route->inShell ? _shellNavigator.data() : _view.data();
        if (!widget) {
            widget = w.route->build(w.match, host);
            widget->setParent(host);
            // The navigator sizes its children only when it is resized itself, so a new page needs
            // its first geometry here.
            widget->setGeometry(host->rect());
        }
        next.append({w.key, w.route, widget});
    }
    _pages = std::move(next);

    QWidget* top = topPage();
    // A fade-out is used only when going back from a page with the fade transition that is no
    // longer on top.
    const bool leavingFade = !forward && previousRoute &&
                             previousRoute->transition == PageTransition::fade && previousTop &&
                             previousTop != top;
    for (LivePage& gone : old) {
        if (!gone.widget)
            continue;
        if (leavingFade && gone.widget == previousTop) {
            QPointer<QWidget> w = gone.widget;
            w->raise();
            // The page outlives its entry in _pages until the fade ends, and it is deleted by the
            // callback. The pointer is checked because the whole view may be gone by then.
            animatePage(w, false, [w] {
                if (w)
                    w->deleteLater();
            });
        } else {
            // Hidden at once, because deleteLater acts only when the event loop runs again.
            gone.widget->hide();
            gone.widget->deleteLater();
        }
    }
    // The routes in the shell all use the standard transition, so no page fading out can be inside
    // it. Clearing both pointers makes the next visit to the vault area build a new shell.
    if (!anyInShell && _shell) {
        _shell->hide();
        _shell->deleteLater();
        _shell = nullptr;
        _shellNavigator = nullptr;
    }

    // Only the top page of each navigator is visible.
    QWidget* topRoot = nullptr;
    QWidget* topShell = nullptr;
    for (const LivePage& p : _pages) {
        if (p.route->inShell)
            topShell = p.widget;
        // The last page wins. For the root navigator the shell counts as one page, whichever vault
        // page it holds.
        topRoot = p.route->inShell ? static_cast<QWidget*>(_shell.data()) : p.widget.data();
    }
    for (const LivePage& p : _pages) {
        QWidget* w = p.widget;
        // The top vault page stays marked visible inside the shell even if a root page covers it,
        // so it is there when the shell returns.
        const bool visible = p.route->inShell ? w == topShell : w == topRoot;
        w->setVisible(visible);
    }
    if (_shell) {
        _shell->setVisible(topRoot == _shell);
        if (topRoot == _shell)
            _shell->raise();
    }
    if (topShell)
        topShell->raise();
    if (topRoot && topRoot != _shell)
        topRoot->raise();
    // Raised last, because the new top page has just been raised and would otherwise cover the one
    // fading out.
    if (leavingFade && previousTop)
        previousTop->raise();

    // A page that was already on top is not faded in again. Redirects from refresh also count as
    // forward, so the unlock page fades in when the vault is locked.
    if (forward && top && top != previousTop) {
        const RouteDef* route = _pages.last().route;
        if (route->transition == PageTransition::fade)
            animatePage(top, true);
    }
}

}  // namespace tessaro

namespace tessaro {

// The router receives this provider's ref, so its reads, its listeners and the location it
// publishes all belong to the same container.
const state::Provider<std::shared_ptr<AppRouter>> appRouterProvider{
    "appRouterProvider", [](state::Ref ref) { return std::make_shared<AppRouter>(ref); }};

}  // namespace tessaro
