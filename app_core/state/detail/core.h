#pragma once

// Internals of the provider framework; use app_core/state/state.h.

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <any>
#include <concepts>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include <qcoro/qcorotask.h>

#include "app_core/state/async_value.h"
#include "app_core/state/errors.h"

namespace tessaro::state {

class ProviderContainer;
class Ref;

// Whether a provider's value stays for the life of its container, or is dropped as soon as
// nothing listens to it or watches it (and built again on the next read).
enum class Lifetime { kept, autoDispose };

namespace detail {

// ---- identity -------------------------------------------------------------------------------

struct ArgBox {
    virtual ~ArgBox() = default;
    virtual bool equals(const ArgBox& other) const = 0;
    virtual size_t hash() const = 0;
};

template <class A>
struct TypedArg final : ArgBox {
    explicit TypedArg(A v) : value(std::move(v)) {}
    A value;
    bool equals(const ArgBox& other) const override {
        const auto* o = dynamic_cast<const TypedArg*>(&other);
        return o && o->value == value;
    }
    size_t hash() const override {
        if constexpr (requires(const A& a) { qHash(a); }) {
            return static_cast<size_t>(qHash(value));
        } else {
            return std::hash<A>{}(value);
        }
    }
};

// The definition object of a provider or family; its address is the provider's identity.
struct Definition {
    QString name;
    Lifetime lifetime;
};

struct ProviderId {
    const Definition* origin = nullptr;
    std::shared_ptr<const ArgBox> arg;  // a family member's argument

    bool operator==(const ProviderId& o) const {
        if (origin != o.origin)
            return false;
        if (!arg || !o.arg)
            return !arg && !o.arg;
        return arg->equals(*o.arg);
    }
};

struct ProviderIdHash {
    size_t operator()(const ProviderId& id) const {
        const size_t h = std::hash<const void*>{}(id.origin);
        return id.arg ? h ^ (id.arg->hash() * 0x9e3779b97f4a7c15ULL) : h;
    }
};

}  // namespace detail

// A binding that replaces a provider's factory in one container (start-up bindings, tests).
// Made by the providers' overrideWith...() members.
class Override {
public:
    using FactoryFor = std::function<std::any(const detail::ArgBox* arg)>;
    Override(detail::ProviderId id, bool wholeFamily, FactoryFor factoryFor)
        : _id(std::move(id)), _wholeFamily(wholeFamily), _factoryFor(std::move(factoryFor)) {}

    const detail::ProviderId& id() const { return _id; }
    bool wholeFamily() const { return _wholeFamily; }
    std::any factoryFor(const detail::ArgBox* arg) const { return _factoryFor(arg); }

private:
    detail::ProviderId _id;
    bool _wholeFamily;
    FactoryFor _factoryFor;
};

namespace detail {

class ContainerCore;
class NodeBase;

// ---- listeners ------------------------------------------------------------------------------

struct ListenerRecordBase {
    virtual ~ListenerRecordBase() = default;
    bool active = true;
    bool bound = false;              // tied to a QObject's lifetime
    QPointer<QObject> context;       // that QObject
    std::function<void()> onClosed;  // runs when the container closes it

    bool live() const { return active && (!bound || !context.isNull()); }
};

template <class V>
struct ListenerRecord final : ListenerRecordBase {
    std::function<void(const V& previous, const V& next)> fn;
};

// ---- nodes: one per provider (and family member) in a container ------------------------------

struct Edge {
    NodeBase* node;
    quint64 seenVersion;
};

class NodeBase : public std::enable_shared_from_this<NodeBase> {
public:
    NodeBase(ContainerCore& core, ProviderId id, QString name, Lifetime lifetime);
    virtual ~NodeBase() = default;
    NodeBase(const NodeBase&) = delete;
    NodeBase& operator=(const NodeBase&) = delete;

    ContainerCore& core;
    const ProviderId id;
    const QString name;
    const Lifetime lifetime;
    quint64 serial = 0;      // creation order in the container
    quint64 generation = 0;  // one per computation; a stale Ref or load sees another number
    quint64 version = 0;     // one per change of the value (or a new failure)
    int depth = 0;           // 1 + the deepest provider it watches
    bool stale = true;       // must be computed before the next read
    bool dirty = false;      // something it watches may have changed
    bool computing = false;
    bool queuedForFlush = false;
    bool disposed = false;
    std::exception_ptr failure;  // the last computation threw

    std::vector<Edge> dependencies;               // what the current computation watched
    std::vector<NodeBase*> dependents;            // who watches this
    std::vector<std::function<void()>> cleanups;  // onDispose and ref.listen of the computation

    virtual void runCompute() = 0;
    virtual bool hasListeners() const = 0;
    virtual void removeListener(const ListenerRecordBase* record) = 0;
    virtual void closeAllListeners() = 0;
    virtual void released() {}

    bool isObserved() const { return hasListeners() || !dependents.empty(); }
};

// ---- the container's state ------------------------------------------------------------------

class ContainerCore {
public:
    ContainerCore(ProviderContainer& facade, std::vector<Override> overrides);
    ~ContainerCore();

    ProviderContainer& facade;
    bool closed = false;

    // While one of these lives, changes are only recorded; the outermost one settles them:
    // recomputes what listeners follow and delivers the notifications.
    class Batch {
    public:
        explicit Batch(ContainerCore& c) : _c(c) { ++_c._depth; }
        ~Batch() {
            if (--_c._depth == 0)
                _c.settle();
        }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ContainerCore& _c;
    };

    template <class P>
    typename P::Node& obtain(const P& provider);
    NodeBase* find(const ProviderId& id) const;
    std::vector<NodeBase*> findAll(const Definition* origin) const;

    void ensureFresh(NodeBase* n);
    void addDependency(NodeBase* dependent, NodeBase* dependency);
    void markDependentsDirty(NodeBase* n);
    void enqueue(std::function<void()> delivery) { _queue.push_back(std::move(delivery)); }
    void invalidate(NodeBase* n);
    void scheduleDisposeCheck();
    void close();

private:
    const Override* findOverride(const ProviderId& id) const;
    void insert(std::shared_ptr<NodeBase> node);
    void recompute(NodeBase* n);
    void runCleanups(NodeBase* n);
    void settle();
    void flush();
    void drain();
    void sweep();
    void dispose(NodeBase* n);

    std::unordered_map<ProviderId, std::shared_ptr<NodeBase>, ProviderIdHash> _nodes;
    std::vector<Override> _overrides;
    std::deque<std::function<void()>> _queue;
    std::vector<NodeBase*> _flush;
    int _depth = 0;
    bool _settling = false;
    bool _sweepPosted = false;
    quint64 _nextSerial = 1;
    QObject _poster;  // target of posted work; gone with the container
};

}  // namespace detail

// A listener's handle. Closing it is optional: a listener bound to a QObject ends with it, and
// every listener ends with its container.
class Subscription {
public:
    Subscription() = default;
    Subscription(std::weak_ptr<detail::ListenerRecordBase> record,
                 std::weak_ptr<detail::NodeBase> node)
        : _record(std::move(record)), _node(std::move(node)) {}

    void close();
    bool isActive() const;

private:
    std::weak_ptr<detail::ListenerRecordBase> _record;
    std::weak_ptr<detail::NodeBase> _node;
};

struct ListenOptions {
    // Also call the listener at once with the current value (as both previous and next).
    bool fireImmediately = false;
};

template <class T>
class StateProvider;
template <class T>
class FutureProvider;
template <class N>
class NotifierProvider;
template <class P, class A>
class Family;

// What a factory receives: it watches and reads other providers through it, and registers what
// to clean up when its value is rebuilt or dropped. A Ref is a small value; coroutine factories
// take it by value and may keep using it after a co_await (check isCurrent() first when the
// result would otherwise be wasted work).
class Ref {
public:
    Ref(std::weak_ptr<detail::NodeBase> node, quint64 generation)
        : _node(std::move(node)), _generation(generation) {}

    // The value of `p`; this provider is rebuilt whenever it changes.
    template <class P>
    typename P::Value watch(const P& p) const;
    // The value of `p`, without depending on it.
    template <class P>
    typename P::Value read(const P& p) const;
    template <class N>
    std::shared_ptr<N> notifier(const NotifierProvider<N>& p) const;
    template <class T>
    void set(const StateProvider<T>& p, T value) const;
    // Listens to `p` until this value is rebuilt or dropped.
    template <class P, class F>
    void listen(const P& p, F&& fn, ListenOptions options = {}) const;
    template <class P>
    void invalidate(const P& p) const;
    void invalidateSelf() const;
    void onDispose(std::function<void()> fn) const;

    // False once this computation was superseded or its provider dropped.
    bool isCurrent() const;
    ProviderContainer& container() const;

private:
    std::shared_ptr<detail::NodeBase> lock() const;

    std::weak_ptr<detail::NodeBase> _node;
    quint64 _generation;
};

namespace detail {

template <class V>
bool sameValue(const V& a, const V& b) {
    if constexpr (std::equality_comparable<V>) {
        return a == b;
    } else {
        return false;
    }
}

template <class V>
class ValueNode : public NodeBase {
public:
    using NodeBase::NodeBase;

    std::optional<V> value;
    std::vector<std::shared_ptr<ListenerRecord<V>>> listeners;

    // The up-to-date value; rethrows what the factory threw.
    V get() {
        if (computing)
            throw ProviderCycle(name);
        core.ensureFresh(this);
        if (failure)
            std::rethrow_exception(failure);
        return *value;
    }

    // Takes a new value; listeners and dependents hear of it only when it differs.
    void store(V next) {
        if (value && sameValue(*value, next))
            return;
        std::optional<V> previous = std::move(value);
        value = std::move(next);
        ++version;
        if (previous) {
            for (const auto& l : listeners) {
                if (!l->live())
                    continue;
                core.enqueue([l, previous = *previous, next = *value] {
                    if (l->live())
                        l->fn(previous, next);
                });
            }
        }
        core.markDependentsDirty(this);
    }

    std::shared_ptr<ListenerRecord<V>> addListener(std::function<void(const V&, const V&)> fn,
                                                   QObject* context) {
        auto rec = std::make_shared<ListenerRecord<V>>();
        rec->fn = std::move(fn);
        rec->bound = context != nullptr;
        rec->context = context;
        listeners.push_back(rec);
        return rec;
    }

    bool hasListeners() const override {
        for (const auto& l : listeners) {
            if (l->live())
                return true;
        }
        return false;
    }
    void removeListener(const ListenerRecordBase* record) override {
        std::erase_if(listeners,
                      [record](const auto& l) { return l.get() == record || !l->live(); });
    }
    void closeAllListeners() override {
        auto all = std::move(listeners);
        listeners.clear();
        for (const auto& l : all) {
            l->active = false;
            if (l->onClosed)
                l->onClosed();
        }
    }
};

// Plain, derived and state providers: the value is what the factory returns (a state provider's
// factory gives its initial value, and set() replaces it).
template <class T>
class SyncNode final : public ValueNode<T> {
public:
    using Factory = std::function<T(Ref)>;
    SyncNode(ContainerCore& c, ProviderId id, QString name, Lifetime lt,
             std::shared_ptr<const Factory> f)
        : ValueNode<T>(c, std::move(id), std::move(name), lt), _factory(std::move(f)) {}

    void runCompute() override {
        this->store((*_factory)(Ref(this->weak_from_this(), this->generation)));
    }
    void set(T next) {
        ContainerCore::Batch batch(this->core);
        this->get();  // a first value to replace
        this->store(std::move(next));
    }

private:
    std::shared_ptr<const Factory> _factory;
};

template <class T>
class FutureNode final : public ValueNode<AsyncValue<T>> {
public:
    using Factory = std::function<QCoro::Task<T>(Ref)>;
    FutureNode(ContainerCore& c, ProviderId id, QString name, Lifetime lt,
               std::shared_ptr<const Factory> f)
        : ValueNode<AsyncValue<T>>(c, std::move(id), std::move(name), lt), _factory(std::move(f)) {}

    void runCompute() override {
        const quint64 gen = this->generation;
        _early.reset();
        try {
            QCoro::Task<T> task = (*_factory)(Ref(this->weak_from_this(), gen));
            run(std::static_pointer_cast<FutureNode>(this->shared_from_this()), gen,
                std::move(task), _factory);
        } catch (...) {
            _early = AsyncValue<T>::error(std::current_exception());
        }
        if (_early) {  // the load finished before it ever waited
            this->store(keepingPrevious(*_early));
            _early.reset();
            return;
        }
        this->store(keepingPrevious(AsyncValue<T>::loading()));
    }

    void complete(quint64 gen, AsyncValue<T> result) {
        if (gen != this->generation || this->disposed)
            return;  // superseded: dropped
        if (this->computing) {
            _early = std::move(result);
            return;
        }
        ContainerCore::Batch batch(this->core);
        this->store(keepingPrevious(std::move(result)));
    }

private:
    AsyncValue<T> keepingPrevious(AsyncValue<T> v) const {
        if (v.hasData() || !this->value)
            return v;
        return v.keepingValueOf(*this->value);
    }

    // Parameters by value: this outlives the call that started it.
    static QCoro::Task<void> run(std::weak_ptr<FutureNode> node, quint64 gen, QCoro::Task<T> task,
                                 std::shared_ptr<const Factory> keepFactoryAlive) {
        AsyncValue<T> result;
        try {
            result = AsyncValue<T>::data(co_await std::move(task));
        } catch (...) {
            result = AsyncValue<T>::error(std::current_exception());
        }
        keepFactoryAlive.reset();
        if (auto n = node.lock())
            n->complete(gen, std::move(result));
    }

    std::shared_ptr<const Factory> _factory;
    std::optional<AsyncValue<T>> _early;
};

template <class N>
class NotifierNode final : public ValueNode<typename N::State> {
public:
    using S = typename N::State;
    using Factory = std::function<std::shared_ptr<N>(Ref)>;
    NotifierNode(ContainerCore& c, ProviderId id, QString name, Lifetime lt,
                 std::shared_ptr<const Factory> f)
        : ValueNode<S>(c, std::move(id), std::move(name), lt), _factory(std::move(f)) {}
    ~NotifierNode() override { detach(); }

    void runCompute() override {
        detach();
        const quint64 gen = this->generation;
        std::shared_ptr<N> n = (*_factory)(Ref(this->weak_from_this(), gen));
        if (!n)
            throw std::logic_error((this->name + " built no notifier").toStdString());
        _notifier = n;
        std::weak_ptr<NotifierNode> self =
            std::static_pointer_cast<NotifierNode>(this->shared_from_this());
        _listenerId = n->addListener([self, gen](const S&, const S& next) {
            auto node = self.lock();
            if (!node || node->generation != gen || node->disposed)
                return;
            ContainerCore::Batch batch(node->core);
            node->store(node->carried(next));
        });
        this->store(carried(n->state()));
    }

    std::shared_ptr<N> notifier() {
        this->get();
        return _notifier;
    }

    void released() override { detach(); }

private:
    // An asynchronous state keeps the data of the value before it readable while it loads or
    // fails, as a future provider's does: a rebuilt notifier shows the last data until its own.
    S carried(const S& next) const {
        if constexpr (requires(const S& s) {
                          s.keepingValueOf(s);
                          s.hasData();
                      }) {
            if (!next.hasData() && this->value)
                return next.keepingValueOf(*this->value);
        }
        return next;
    }

    void detach() {
        if (_notifier)
            _notifier->removeListener(_listenerId);
        _notifier.reset();
    }

    std::shared_ptr<const Factory> _factory;
    std::shared_ptr<N> _notifier;
    int _listenerId = 0;
};

}  // namespace detail
}  // namespace tessaro::state
