#pragma once

// The kinds of provider. A provider is a key object holding its factory; its value lives in a
// ProviderContainer. See app_core/state/state.h for how they are used.

#include "app_core/state/detail/core.h"
#include "app_core/state/notifier.h"

namespace tessaro::state {

namespace detail {

struct MemberTag {};

template <class NodeT, class FactoryT, class ValueT>
class ProviderHandle {
public:
    using Node = NodeT;
    using Factory = FactoryT;
    using Value = ValueT;

    const QString& name() const { return _def->name; }
    Lifetime lifetime() const { return _def->lifetime; }
    ProviderId id() const { return {_def.get(), _arg}; }
    const std::shared_ptr<const Factory>& factory() const { return _factory; }

    // In one container, this provider is built by `f` instead of its own factory.
    Override overrideWith(Factory f) const {
        return Override(id(), false, [f = std::move(f)](const ArgBox*) { return std::any(f); });
    }

protected:
    ProviderHandle(QString name, Factory f, Lifetime lifetime)
        : _def(std::make_shared<const Definition>(Definition{std::move(name), lifetime})),
          _factory(std::make_shared<const Factory>(std::move(f))) {}
    ProviderHandle(std::shared_ptr<const Definition> def, std::shared_ptr<const ArgBox> arg,
                   std::shared_ptr<const Factory> f)
        : _def(std::move(def)), _arg(std::move(arg)), _factory(std::move(f)) {}

    std::shared_ptr<const Definition> _def;
    std::shared_ptr<const ArgBox> _arg;
    std::shared_ptr<const Factory> _factory;
};

}  // namespace detail

// A plain value or service, or a value derived from what its factory watches (recomputed when
// any of those change).
template <class T>
class Provider : public detail::ProviderHandle<detail::SyncNode<T>, std::function<T(Ref)>, T> {
    using Base = detail::ProviderHandle<detail::SyncNode<T>, std::function<T(Ref)>, T>;

public:
    using typename Base::Factory;
    template <class A>
    using FamilyFactory = std::function<T(Ref, A)>;

    Provider(QString name, Factory f, Lifetime lifetime = Lifetime::kept)
        : Base(std::move(name), std::move(f), lifetime) {}
    Provider(detail::MemberTag, std::shared_ptr<const detail::Definition> def,
             std::shared_ptr<const detail::ArgBox> arg, std::shared_ptr<const Factory> f)
        : Base(std::move(def), std::move(arg), std::move(f)) {}

    Provider autoDispose() const {
        return Provider(this->name(), *this->_factory, Lifetime::autoDispose);
    }
    Override overrideWithValue(T value) const {
        return this->overrideWith([value](Ref) { return value; });
    }
};

// A value that screens set and watch. Its factory gives the initial value; set() replaces it.
template <class T>
class StateProvider : public detail::ProviderHandle<detail::SyncNode<T>, std::function<T(Ref)>, T> {
    using Base = detail::ProviderHandle<detail::SyncNode<T>, std::function<T(Ref)>, T>;

public:
    using typename Base::Factory;
    template <class A>
    using FamilyFactory = std::function<T(Ref, A)>;

    StateProvider(QString name, T initial, Lifetime lifetime = Lifetime::kept)
        : Base(
              std::move(name), [initial](Ref) { return initial; }, lifetime) {}
    StateProvider(QString name, Factory f, Lifetime lifetime = Lifetime::kept)
        : Base(std::move(name), std::move(f), lifetime) {}
    StateProvider(detail::MemberTag, std::shared_ptr<const detail::Definition> def,
                  std::shared_ptr<const detail::ArgBox> arg, std::shared_ptr<const Factory> f)
        : Base(std::move(def), std::move(arg), std::move(f)) {}

    StateProvider autoDispose() const {
        return StateProvider(this->name(), *this->_factory, Lifetime::autoDispose);
    }
    Override overrideWithValue(T value) const {
        return this->overrideWith([value](Ref) { return value; });
    }
};

// An asynchronous value (AsyncValue<T>: loading, data, error). Rebuilding it starts a new load;
// the result of a load that was superseded meanwhile is dropped.
template <class T>
class FutureProvider
    : public detail::ProviderHandle<detail::FutureNode<T>, std::function<QCoro::Task<T>(Ref)>,
                                    AsyncValue<T>> {
    using Base = detail::ProviderHandle<detail::FutureNode<T>, std::function<QCoro::Task<T>(Ref)>,
                                        AsyncValue<T>>;

public:
    using typename Base::Factory;
    template <class A>
    using FamilyFactory = std::function<QCoro::Task<T>(Ref, A)>;

    FutureProvider(QString name, Factory f, Lifetime lifetime = Lifetime::kept)
        : Base(std::move(name), std::move(f), lifetime) {}
    FutureProvider(detail::MemberTag, std::shared_ptr<const detail::Definition> def,
                   std::shared_ptr<const detail::ArgBox> arg, std::shared_ptr<const Factory> f)
        : Base(std::move(def), std::move(arg), std::move(f)) {}

    FutureProvider autoDispose() const {
        return FutureProvider(this->name(), *this->_factory, Lifetime::autoDispose);
    }
    Override overrideWithValue(T value) const {
        return this->overrideWith([value](Ref) -> QCoro::Task<T> { co_return value; });
    }
};

// A state holder class with methods (a Notifier<S>); the provider's value is its state. An
// AsyncValue state keeps the data before it readable while it loads or fails (a rebuilt notifier's
// first state included), as a future provider's does.
template <class N>
class NotifierProvider
    : public detail::ProviderHandle<detail::NotifierNode<N>, std::function<std::shared_ptr<N>(Ref)>,
                                    typename N::State> {
    using Base = detail::ProviderHandle<detail::NotifierNode<N>,
                                        std::function<std::shared_ptr<N>(Ref)>, typename N::State>;

public:
    using typename Base::Factory;
    template <class A>
    using FamilyFactory = std::function<std::shared_ptr<N>(Ref, A)>;

    NotifierProvider(QString name, Factory f, Lifetime lifetime = Lifetime::kept)
        : Base(std::move(name), std::move(f), lifetime) {}
    NotifierProvider(detail::MemberTag, std::shared_ptr<const detail::Definition> def,
                     std::shared_ptr<const detail::ArgBox> arg, std::shared_ptr<const Factory> f)
        : Base(std::move(def), std::move(arg), std::move(f)) {}

    NotifierProvider autoDispose() const {
        return NotifierProvider(this->name(), *this->_factory, Lifetime::autoDispose);
    }
    // Binds an existing instance (a subclass, for the start-up bindings and tests).
    template <class M>
    requires std::derived_from<M, N> Override overrideWithValue(std::shared_ptr<M> instance)
    const {
        return this->overrideWith([instance](Ref) -> std::shared_ptr<N> { return instance; });
    }
};

// One provider per argument: `sharedVaultMembersProvider(vaultId)`.
template <class P, class A>
class Family {
public:
    using Member = P;
    using Factory = typename P::template FamilyFactory<A>;

    Family(QString name, Factory f, Lifetime lifetime = Lifetime::kept)
        : _def(std::make_shared<const detail::Definition>(
              detail::Definition{std::move(name), lifetime})),
          _factory(std::make_shared<const Factory>(std::move(f))) {}

    P operator()(A arg) const {
        auto box = std::make_shared<const detail::TypedArg<A>>(arg);
        auto bound = std::make_shared<const typename P::Factory>(
            [f = _factory, arg = std::move(arg)](Ref ref) { return (*f)(std::move(ref), arg); });
        return P(detail::MemberTag{}, _def, std::move(box), std::move(bound));
    }

    const QString& name() const { return _def->name; }
    const detail::Definition* origin() const { return _def.get(); }

    // Every member of the family is built by `f` in one container.
    Override overrideWith(Factory f) const {
        return Override(detail::ProviderId{_def.get(), nullptr}, true,
                        [f = std::move(f)](const detail::ArgBox* box) {
                            const A arg = static_cast<const detail::TypedArg<A>*>(box)->value;
                            return std::any(typename P::Factory(
                                [f, arg](Ref ref) { return f(std::move(ref), arg); }));
                        });
    }

private:
    std::shared_ptr<const detail::Definition> _def;
    std::shared_ptr<const Factory> _factory;
};

// A provider that has no usable default: reading it before start-up bound it throws
// ProviderNotBound with `message`.
template <class T>
std::function<T(Ref)> mustBeBound(QString message) {
    return [message](Ref) -> T { throw ProviderNotBound(message); };
}

}  // namespace tessaro::state
