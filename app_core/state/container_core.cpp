/*
 * Keeps a graph of provider nodes up to date: changes only mark what depends on them, and a value
 * is recomputed when it is read or when a listener follows it. Marked nodes with listeners wait in
 * _flush and notifications in _queue until the outermost Batch ends and settle() works through
 * both. Unobserved autoDispose nodes go later, in a sweep posted to the event loop. Edges,
 * dependents and _flush hold raw pointers while _nodes owns the nodes, so a node must be unlinked
 * before it is erased.
 */
#include <QMetaObject>
#include <algorithm>

#include "app_core/platform/debug_log.h"
#include "app_core/platform/error_text.h"
#include "app_core/state/state.h"

namespace tessaro::state {
namespace detail {

NodeBase::NodeBase(ContainerCore& c, ProviderId i, QString n, Lifetime lt)
    : core(c), id(std::move(i)), name(std::move(n)), lifetime(lt) {}

ContainerCore::ContainerCore(ProviderContainer& f, std::vector<Override> overrides)
    : facade(f), _overrides(std::move(overrides)) {}

ContainerCore::~ContainerCore() {
    close();
}

const Override* ContainerCore::findOverride(const ProviderId& id) const {
    const Override* family = nullptr;
    // The last binding of a provider wins, and an exact one beats one for its whole family.
    for (const auto& o : _overrides) {
        // Walking forwards and overwriting leaves the last family binding. It is only the
        // fallback: an exact binding found below wins even if it was listed earlier.
        if (o.wholeFamily()) {
            if (o.id().origin == id.origin && id.arg)
                family = &o;
        }
    }
    for (auto it = _overrides.rbegin(); it != _overrides.rend(); ++it) {
        if (!it->wholeFamily() && it->id() == id)
            return &*it;
    }
    return family;
}

void ContainerCore::insert(std::shared_ptr<NodeBase> node) {
    node->serial = _nextSerial++;
    NodeBase* raw = node.get();
    _nodes.emplace(raw->id, std::move(node));
    // A node that is read once and never watched would otherwise get no check, so one is asked for
    // at creation.
    if (raw->lifetime == Lifetime::autoDispose)
        scheduleDisposeCheck();
}

NodeBase* ContainerCore::find(const ProviderId& id) const {
    const auto it = _nodes.find(id);
    return it == _nodes.end() ? nullptr : it->second.get();
}

std::vector<NodeBase*> ContainerCore::findAll(const Definition* origin) const {
    std::vector<NodeBase*> out;
    for (const auto& [id, node] : _nodes) {
        if (id.origin == origin)
            out.push_back(node.get());
    }
    // The hash map has no useful order, so creation order is restored for the caller.
    std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->serial < b->serial; });
    return out;
}

// Brings a node up to date with as little work as possible. If A changes and B, derived from it,
// stores an equal value, B's version stays the same and C, which watches B, is not recomputed.
void ContainerCore::ensureFresh(NodeBase* n) {
    if (n->disposed || (!n->stale && !n->dirty))
        return;
    if (n->computing)
        throw ProviderCycle(n->name);
    bool needed = n->stale;
    if (!needed) {
        // Only what really changed below forces a new computation.
        for (size_t i = 0; i < n->dependencies.size(); ++i) {
            const Edge e = n->dependencies[i];
            ensureFresh(e.node);
            if (e.node->version != e.seenVersion) {
                needed = true;
                // The rest is left alone, because the new computation may not watch those
                // providers any more.
                break;
            }
        }
    }
    // Cleared even when nothing changed; markDependentsDirty() skips dirty nodes, so a leftover
    // flag would hide the next change.
    n->dirty = false;
    if (needed)
        recompute(n);
}

void ContainerCore::recompute(NodeBase* n) {
    n->stale = false;
    n->dirty = false;
    // Raised before the cleanups and the factory run, so Refs and loads of the earlier computation
    // already count as superseded.
    ++n->generation;
    runCleanups(n);
    // The old dependencies still list n as a dependent while the factory runs. They therefore stay
    // observed and are not disposed before the new computation can watch them again.
    std::vector<Edge> previous = std::move(n->dependencies);
    n->dependencies.clear();
    n->computing = true;
    try {
        n->runCompute();
        n->failure = nullptr;
    } catch (...) {
        n->failure = std::current_exception();
        n->stale = true;  // try again on the next read
        // A failure counts as a change, so dependents that compare versions compute again and meet
        // it.
        ++n->version;
        markDependentsDirty(n);
    }
    n->computing = false;

    bool dropped = false;
    for (const Edge& e : previous) {
        // If A and B were watched before and now A and C, only B forgets this node, and B may then
        // be unused.
        const bool kept = std::any_of(n->dependencies.begin(), n->dependencies.end(),
                                      [&](const Edge& d) { return d.node == e.node; });
        if (!kept) {
            std::erase(e.node->dependents, n);
            dropped = true;
        }
    }
    if (dropped)
        scheduleDisposeCheck();
    int depth = 0;
    for (const Edge& e : n->dependencies)
        depth = std::max(depth, e.node->depth + 1);
    n->depth = depth;
}

void ContainerCore::runCleanups(NodeBase* n) {
    // Taken out of the node first, so a cleanup that registers another does not alter the list
    // being walked. Each has its own try block, so one failure does not stop the others.
    auto cleanups = std::move(n->cleanups);
    n->cleanups.clear();
    for (auto& fn : cleanups) {
        try {
            fn();
        } catch (const std::exception& e) {
            platform::debugLog("[Tessaro] " + n->name +
                               " cleanup failed: " + platform::errorText(e));
        }
    }
}

void ContainerCore::addDependency(NodeBase* dependent, NodeBase* dependency) {
    for (Edge& e : dependent->dependencies) {
        if (e.node == dependency) {
            // Watching the same provider twice refreshes the one edge instead of adding a second.
            e.seenVersion = dependency->version;
            return;
        }
    }
    dependent->dependencies.push_back({dependency, dependency->version});
    // The link may be left from the previous computation, since recompute() removes old ones only
    // afterwards.
    if (std::find(dependency->dependents.begin(), dependency->dependents.end(), dependent) ==
        dependency->dependents.end()) {
        dependency->dependents.push_back(dependent);
    }
}

void ContainerCore::markDependentsDirty(NodeBase* n) {
    for (NodeBase* d : n->dependents) {
        // What lies below a dirty node was marked along with it, so shared paths are walked once.
        if (d->dirty)
            continue;
        d->dirty = true;
        if (d->hasListeners() && !d->queuedForFlush) {
            d->queuedForFlush = true;
            _flush.push_back(d);
        }
        markDependentsDirty(d);
    }
}

void ContainerCore::invalidate(NodeBase* n) {
    // Declared first so that settling happens on both ways out, after the marks are set.
    Batch batch(*this);
    if (!n->isObserved()) {
        dispose(n);  // the next read builds it again
        return;
    }
    n->stale = true;
    if (n->hasListeners() && !n->queuedForFlush) {
        n->queuedForFlush = true;
        _flush.push_back(n);
    }
    markDependentsDirty(n);
}

void ContainerCore::settle() {
    // A listener that changes a provider ends its own batch in here. The outer loop picks up that
    // work instead of a nested one.
    if (_settling || closed)
        return;
    _settling = true;
    // Recomputing queues notifications and listeners may mark more nodes, so both lists must be
    // empty together before it stops.
    while (!_flush.empty() || !_queue.empty()) {
        flush();
        drain();
    }
    _settling = false;
}

void ContainerCore::flush() {
    while (!_flush.empty()) {
        std::vector<NodeBase*> round = std::move(_flush);
        _flush.clear();
        // Upstream values first, so that their listeners hear of a change before those of
        // what is derived from them.
        std::stable_sort(round.begin(), round.end(),
                         [](auto* a, auto* b) { return a->depth < b->depth; });
        for (NodeBase* n : round) {
            // Reset before computing, so a change during the computation can queue the node again.
            n->queuedForFlush = false;
            const auto failureBefore = n->failure;
            try {
                ensureFresh(n);
            } catch (const std::exception& e) {
                platform::debugLog("[Tessaro] " + n->name + " failed: " + platform::errorText(e));
                continue;
            }
            // A factory's exception is stored in the node rather than thrown here. Comparing with
            // the earlier one logs a new failure once and not an old one again.
            if (n->failure && n->failure != failureBefore) {
                platform::debugLog("[Tessaro] " + n->name +
                                   " failed: " + platform::errorText(n->failure));
            }
        }
    }
}

void ContainerCore::drain() {
    while (!_queue.empty()) {
        auto delivery = std::move(_queue.front());
        // Removed before the call, because the listener may append to the queue, and one that
        // throws must not be run again.
        _queue.pop_front();
        try {
            delivery();
        } catch (const std::exception& e) {
            platform::debugLog("[Tessaro] provider listener failed: " + platform::errorText(e));
        }
    }
}

void ContainerCore::scheduleDisposeCheck() {
    if (_sweepPosted || closed)
        return;
    _sweepPosted = true;
    // Queued, so a node just built has until the event loop runs to gain a listener. With _poster
    // as the context, a pending call is dropped when the container is destroyed.
    QMetaObject::invokeMethod(
        &_poster,
        [this] {
            _sweepPosted = false;
            sweep();
        },
        Qt::QueuedConnection);
}

void ContainerCore::sweep() {
    bool again = true;
    while (again && !closed) {
        again = false;
        // Collected first, since dispose() erases from the map being walked. In a chain where C
        // watches B and B watches A, all unused, the passes drop C, then B, then A.
        std::vector<NodeBase*> unused;
        for (const auto& [id, node] : _nodes) {
            if (node->lifetime == Lifetime::autoDispose && !node->isObserved() &&
                !node->computing) {
                unused.push_back(node.get());
            }
        }
        for (NodeBase* n : unused) {
            dispose(n);
            again = true;  // what it watched may be unused now
        }
    }
}

void ContainerCore::dispose(NodeBase* n) {
    // The map may hold the last owner, and n is still needed while it is being erased.
    auto keep = n->shared_from_this();
    n->disposed = true;
    ++n->generation;  // a load still running is dropped
    runCleanups(n);
    n->released();
    for (const Edge& e : n->dependencies)
        std::erase(e.node->dependents, n);
    n->dependencies.clear();
    std::erase(_flush, n);
    _nodes.erase(n->id);
    scheduleDisposeCheck();
}

void ContainerCore::close() {
    if (closed)
        return;
    // Set before the cleanups run: from here Refs throw, and nothing more is settled or swept.
    closed = true;
    // Shared copies keep each node alive until all cleanups have run, whatever happens to the map
    // meanwhile.
    std::vector<std::shared_ptr<NodeBase>> all;
    all.reserve(_nodes.size());
    for (const auto& [id, node] : _nodes)
        all.push_back(node);
    std::sort(all.begin(), all.end(),
              [](const auto& a, const auto& b) { return a->serial > b->serial; });
    for (const auto& n : all) {
        n->disposed = true;
        ++n->generation;
        runCleanups(n.get());
        n->released();
        n->closeAllListeners();
    }
    for (const auto& n : all) {
        n->dependencies.clear();
        n->dependents.clear();
    }
    _flush.clear();
    _queue.clear();
    _nodes.clear();
}

}  // namespace detail

void Subscription::close() {
    auto rec = _record.lock();
    if (!rec || !rec->active)
        return;
    // Notifications already queued check this flag and are skipped.
    rec->active = false;
    if (auto node = _node.lock()) {
        node->removeListener(rec.get());
        node->core.scheduleDisposeCheck();
    }
}

bool Subscription::isActive() const {
    auto rec = _record.lock();
    return rec && rec->live();
}

std::shared_ptr<detail::NodeBase> Ref::lock() const {
    auto n = _node.lock();
    if (!n || n->core.closed)
        throw ProviderDisposed(n ? n->name : QStringLiteral("a provider"));
    return n;
}

bool Ref::isCurrent() const {
    auto n = _node.lock();
    return n && !n->disposed && n->generation == _generation;
}

void Ref::invalidateSelf() const {
    auto n = lock();
    n->core.invalidate(n.get());
}

void Ref::onDispose(std::function<void()> fn) const {
    auto n = lock();
    // A coroutine may register this after its provider was rebuilt or dropped. The cleanups of its
    // computation have run by then, so waiting would tie fn to a later one.
    if (n->generation != _generation) {
        fn();  // already superseded: clean up at once
        return;
    }
    n->cleanups.push_back(std::move(fn));
}

ProviderContainer& Ref::container() const {
    return lock()->core.facade;
}

ProviderContainer::ProviderContainer(std::vector<Override> overrides)
    : _core(std::make_unique<detail::ContainerCore>(*this, std::move(overrides))) {}

ProviderContainer::~ProviderContainer() {
    // Closes while _core is still in place, so cleanups can still reach it through the container;
    // the core's own destructor then finds it closed and does nothing more.
    _core->close();
}

}  // namespace tessaro::state
