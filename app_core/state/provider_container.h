/*
 * Gives providers their typed access: reading, setting, listening and invalidating, from outside
 * through the container and inside a factory through a Ref. Calls that need a value go through
 * ContainerCore::obtain, which maps the provider's id to its one node and creates it on first use;
 * invalidating only looks nodes up. Ref calls first lock the node they belong to, then use the
 * same core, and watch() also records the dependency that leads to recomputing. future() is built
 * on the listener mechanism, suspending a coroutine until a load settles.
 */
#pragma once

// The values of all providers of one UI instance. See app_core/state/state.h.

#include <coroutine>

#include "app_core/state/providers.h"

namespace tessaro::state {

class ProviderContainer {
public:
    explicit ProviderContainer(std::vector<Override> overrides = {});
    ~ProviderContainer();
    // Ref reaches the container through `core.facade`, so the container has to stay one object at
    // one place; with copying deleted there is no implicit move either.
    ProviderContainer(const ProviderContainer&) = delete;
    ProviderContainer& operator=(const ProviderContainer&) = delete;

    // The current value (built on first use); rethrows what the provider's factory threw.
    template <class P>
    typename P::Value read(const P& p);

    template <class N>
    std::shared_ptr<N> notifier(const NotifierProvider<N>& p);

    template <class T>
    void set(const StateProvider<T>& p, T value);
    template <class T, class F>
    void update(const StateProvider<T>& p, F&& fn);

    // Calls `fn(previous, next)` (or `fn(next)`) after every real change of `p`, until
    // `context` is destroyed, the subscription is closed or the container goes away. Listeners
    // of one provider run in the order they subscribed.
    template <class P, class F>
    Subscription listen(const P& p, QObject* context, F&& fn, ListenOptions options = {});

    // Drops the value: rebuilt at once when something follows it, else on the next read.
    template <class P>
    void invalidate(const P& p);
    template <class P, class A>
    void invalidate(const Family<P, A>& family);

    // The data of a future provider once its current load ends (its error is thrown).
    template <class T>
    QCoro::Task<T> future(FutureProvider<T> p);

    // Whether the container holds a value for `p` right now.
    template <class P>
    bool holds(const P& p) const {
        // Uses find() rather than obtain(), so asking never creates a node or runs a factory.
        return _core->find(p.id()) != nullptr;
    }

    detail::ContainerCore& core() { return *_core; }

private:
    std::unique_ptr<detail::ContainerCore> _core;
};

// ---- definitions ----------------------------------------------------------------------------

namespace detail {

// The id holds the address of the provider's definition, which copies of a handle share, so they
// reach the same node. autoDispose() makes a new definition and therefore leads to a different
// node.
template <class P>
typename P::Node& ContainerCore::obtain(const P& provider) {
    const ProviderId id = provider.id();
    if (NodeBase* n = find(id))
        return static_cast<typename P::Node&>(*n);
    // Checked after the lookup: a closed container still hands out nodes it holds but creates no
    // new ones.
    if (closed)
        throw ProviderDisposed(provider.name());
    std::shared_ptr<const typename P::Factory> factory = provider.factory();
    if (const Override* o = findOverride(id)) {
        // The cast needs exactly P::Factory inside the std::any, otherwise it throws
        // std::bad_any_cast. Both overrideWith() functions wrap that type. A family override takes
        // the member's argument from the id; a single provider's override ignores it.
        factory = std::make_shared<const typename P::Factory>(
            std::any_cast<typename P::Factory>(o->factoryFor(id.arg.get())));
    }
    auto node = std::make_shared<typename P::Node>(*this, id, provider.name(), provider.lifetime(),
                                                   std::move(factory));
    auto& ref = *node;
    // The node is inserted before its value is computed, so a factory that comes back to its own
    // provider finds this node, and watch() can detect the cycle.
    insert(std::move(node));
    return ref;
}

template <class V, class F>
std::function<void(const V&, const V&)> asListener(F&& fn) {
    // The two-argument form is tested first, so a callable that accepts both forms receives
    // (previous, next).
    if constexpr (std::invocable<F&, const V&, const V&>) {
        return std::forward<F>(fn);
    } else {
        static_assert(std::invocable<F&, const V&>, "a listener takes (previous, next) or (next)");
        return [g = std::forward<F>(fn)](const V&, const V& next) mutable { g(next); };
    }
}

template <class P, class F>
Subscription listenOn(ContainerCore& core, const P& p, QObject* context, F&& fn,
                      ListenOptions options) {
    using V = typename P::Value;
    ContainerCore::Batch batch(core);
    auto& node = core.obtain(p);
    // Computed before the listener is added: if the factory throws here, no listener is left
    // behind.
    const V current = node.get();
    auto rec = node.addListener(asListener<V>(std::forward<F>(fn)), context);
    // Weak pointers, so neither a subscription nor the connection to `context` keeps the node or
    // the listener record alive.
    std::weak_ptr<NodeBase> weakNode = node.weak_from_this();
    std::weak_ptr<ListenerRecordBase> weakRec = rec;
    if (context) {
        QObject::connect(context, &QObject::destroyed,
                         [weakRec, weakNode] { Subscription(weakRec, weakNode).close(); });
    }
    if (options.fireImmediately) {
        // Queued instead of called on the spot, so the subscription may be closed before its turn;
        // live() covers that. Both arguments are the value at subscription: with 3, the listener
        // gets (3, 3).
        core.enqueue([rec, current] {
            if (rec->live())
                rec->fn(current, current);
        });
    }
    return Subscription(weakRec, weakNode);
}

}  // namespace detail

template <class P>
typename P::Value ProviderContainer::read(const P& p) {
    detail::ContainerCore::Batch batch(*_core);
    auto& node = _core->obtain(p);
    auto value = node.get();
    // A read leaves no listener or dependency behind, so the check for an unfollowed node has to
    // be requested here.
    if (p.lifetime() == Lifetime::autoDispose)
        _core->scheduleDisposeCheck();
    return value;
}

template <class N>
std::shared_ptr<N> ProviderContainer::notifier(const NotifierProvider<N>& p) {
    detail::ContainerCore::Batch batch(*_core);
    return _core->obtain(p).notifier();
}

template <class T>
void ProviderContainer::set(const StateProvider<T>& p, T value) {
    _core->obtain(p).set(std::move(value));
}

template <class T, class F>
void ProviderContainer::update(const StateProvider<T>& p, F&& fn) {
    detail::ContainerCore::Batch batch(*_core);
    auto& node = _core->obtain(p);
    // The result of `fn` becomes the new value: with 4 stored, a function returning v + 1 sets 5.
    node.set(fn(node.get()));
}

template <class P, class F>
Subscription ProviderContainer::listen(const P& p, QObject* context, F&& fn,
                                       ListenOptions options) {
    return detail::listenOn(*_core, p, context, std::forward<F>(fn), options);
}

template <class P>
void ProviderContainer::invalidate(const P& p) {
    // A provider that holds no node is left alone; invalidating it builds nothing.
    if (detail::NodeBase* n = _core->find(p.id()))
        _core->invalidate(n);
}

template <class P, class A>
void ProviderContainer::invalidate(const Family<P, A>& family) {
    // One batch spans the invalidation of all members found.
    detail::ContainerCore::Batch batch(*_core);
    for (detail::NodeBase* n : _core->findAll(family.origin()))
        _core->invalidate(n);
}

namespace detail {

// Waits for the next value of a future provider that is not loading.
template <class T>
struct SettledAwaiter {
    ContainerCore& core;
    FutureProvider<T> provider;
    AsyncValue<T> result;
    bool closed = false;
    Subscription subscription;

    bool await_ready() {
        ContainerCore::Batch batch(core);
        result = core.obtain(provider).get();
        // An error counts as settled too. A reload that still carries earlier data counts as
        // loading, so the caller waits for the new outcome.
        return !result.isLoading();
    }
    void await_suspend(std::coroutine_handle<> h) {
        auto& node = core.obtain(provider);
        auto rec = node.addListener(
            [this, h](const AsyncValue<T>&, const AsyncValue<T>& next) {
                if (next.isLoading())
                    return;
                // Resuming comes last because the coroutine may run to its end and destroy the
                // frame that holds this awaiter; no member may be touched after it.
                result = next;
                subscription.close();
                h.resume();
            },
            nullptr);
        // The other way out of the wait: `closed` makes await_resume() throw ProviderDisposed
        // instead of returning a result.
        rec->onClosed = [this, h] {
            closed = true;
            h.resume();
        };
        subscription = Subscription(rec, node.weak_from_this());
    }
    AsyncValue<T> await_resume() {
        if (closed)
            throw ProviderDisposed(provider.name());
        return result;
    }
};

}  // namespace detail

// The provider is taken by value so that the coroutine frame keeps its own handle while suspended.
template <class T>
QCoro::Task<T> ProviderContainer::future(FutureProvider<T> p) {
    // A named awaiter: g++ 12 destroys the members of a temporary one twice when the
    // coroutine later throws.
    detail::SettledAwaiter<T> settled{*_core, std::move(p), {}, false, {}};
    AsyncValue<T> v = co_await settled;
    // Tested before the data, since a failed load may still carry the earlier value; the caller
    // gets the error, not stale data.
    if (v.hasError())
        std::rethrow_exception(v.error());
    co_return *v.value();
}

template <class P>
typename P::Value Ref::watch(const P& p) const {
    auto self = lock();
    auto& core = self->core;
    detail::ContainerCore::Batch batch(core);
    auto& dep = core.obtain(p);
    // Must precede ensureFresh(). If A watches B and B watches A, the second arrival at A finds it
    // still computing and throws instead of recursing.
    if (dep.computing)
        throw ProviderCycle(dep.name);
    core.ensureFresh(&dep);
    // A Ref kept from an earlier build still gets the value, but adds no dependency to the node's
    // current build.
    if (self->generation == _generation && !self->disposed)
        core.addDependency(self.get(), &dep);
    return dep.get();
}

// Goes through the container's own read(), so no dependency is recorded and later changes of `p`
// do not rebuild the caller.
template <class P>
typename P::Value Ref::read(const P& p) const {
    return lock()->core.facade.read(p);
}

template <class N>
std::shared_ptr<N> Ref::notifier(const NotifierProvider<N>& p) const {
    return lock()->core.facade.notifier(p);
}

template <class T>
void Ref::set(const StateProvider<T>& p, T value) const {
    lock()->core.facade.set(p, std::move(value));
}

template <class P, class F>
void Ref::listen(const P& p, F&& fn, ListenOptions options) const {
    auto self = lock();
    Subscription sub = detail::listenOn(self->core, p, nullptr, std::forward<F>(fn), options);
    // A Ref from an outdated build must not leave a listener on the current one, so the new
    // subscription is closed at once. Otherwise the node's cleanups close it, as no QObject
    // context bounds it.
    if (self->generation != _generation) {
        sub.close();
        return;
    }
    self->cleanups.push_back([sub]() mutable { sub.close(); });
}

template <class P>
void Ref::invalidate(const P& p) const {
    lock()->core.facade.invalidate(p);
}

}  // namespace tessaro::state
