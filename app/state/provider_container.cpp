#include "state/provider_container.h"

#include "runtime/launch.h"

#include <QMetaObject>

#include <algorithm>

namespace vesk {

namespace {

ProviderErrorHandler &errorHandler()
{
    static ProviderErrorHandler handler;
    return handler;
}

ProviderContainer *rootContainer = nullptr;

// Far beyond any real cascade of changes; reached only by listeners that write in a loop.
constexpr std::size_t maxNotificationsPerPass = 100'000;

} // namespace

void setProviderErrorHandler(ProviderErrorHandler handler)
{
    errorHandler() = std::move(handler);
}

void reportProviderError(std::exception_ptr error) noexcept
{
    try {
        // A copy: the handler may install another one while it runs, which would destroy it mid-call.
        const ProviderErrorHandler handler = errorHandler();
        if (handler) {
            handler(error);
        } else {
            reportUncaught(QStringLiteral("provider listener"), error);
        }
    } catch (...) {
        // The handler itself failed; there is nobody left to tell, and the container must stay usable.
    }
}

// ---- subscription ----

ProviderSubscription::ProviderSubscription(std::shared_ptr<detail::ListenerBase> listener)
    : listener(std::move(listener))
{
}

ProviderSubscription &ProviderSubscription::operator=(ProviderSubscription &&other) noexcept
{
    if (this != &other) {
        close();
        listener = std::move(other.listener);
    }
    return *this;
}

ProviderSubscription::~ProviderSubscription()
{
    close();
}

void ProviderSubscription::close()
{
    if (auto l = listener.lock()) {
        listener.reset();
        if (l->active && l->element) {
            l->element->container.removeListener(*l);
        }
    }
}

bool ProviderSubscription::isActive() const
{
    auto l = listener.lock();
    return l && l->active;
}

// ---- element ----

namespace detail {

ElementBase::ElementBase(ProviderContainer &container, Lifetime lifetime)
    : container(container), lifetime(lifetime), core(std::make_shared<RefCore>(RefCore{this, &container}))
{
}

ElementBase::~ElementBase()
{
    core->element = nullptr;
}

void ElementBase::rethrowIfError() const
{
    if (error) {
        std::rethrow_exception(error);
    }
}

void ElementBase::ensureFresh()
{
    if (building) {
        throw ProviderUsageError("circular dependency between providers");
    }
    if (!built || invalidated) {
        container.observeUpdate(*this);
        rebuild();
        return;
    }
    if (!stale) {
        return;
    }
    container.observeUpdate(*this);
    for (std::size_t i = 0; i < deps.size(); ++i) {
        Edge &edge = *deps[i];
        edge.dep->ensureFresh();
        if (edge.dep->version == edge.seenVersion) {
            continue;
        }
        if (edge.selectionChanged && !edge.selectionMoved && !edge.selectionChanged()) {
            edge.seenVersion = edge.dep->version;
            continue;
        }
        rebuild();
        return;
    }
    stale = false;
}

void ElementBase::rebuild()
{
    if (built) {
        runDisposers();
        ownedSubscriptions.clear();
        // Refs handed to the last build (held by callbacks or a superseded coroutine) stop working here.
        // When none is held any more, the same core serves the next build.
        if (core.use_count() > 1) {
            core->element = nullptr;
            core = std::make_shared<RefCore>(RefCore{this, &container});
        }
    }
    previousDeps.swap(deps);
    deps.clear();
    depCursor = 0;
    building = true;
    ++container.buildDepth;
    bool changed;
    try {
        changed = compute();
    } catch (...) {
        error = std::current_exception();
        changed = true;
    }
    --container.buildDepth;
    building = false;
    for (auto &edge : previousDeps) {
        if (edge) {
            unlink(*edge);
        }
    }
    previousDeps.clear();
    built = true;
    stale = false;
    invalidated = false;
    if (changed) {
        ++version;
    }
}

void ElementBase::addDependency(ElementBase &dep, std::function<bool()> selectionChanged)
{
    std::unique_ptr<Edge> edge;
    // A build usually watches the same providers in the same order as the last one: reuse those edges so
    // the dependency's list of dependents is left untouched.
    if (depCursor < previousDeps.size() && previousDeps[depCursor] && previousDeps[depCursor]->dep == &dep) {
        edge = std::move(previousDeps[depCursor]);
        ++depCursor;
    } else {
        edge = std::make_unique<Edge>();
        edge->owner = this;
        edge->dep = &dep;
        edge->slot = dep.dependents.size();
        dep.dependents.push_back(edge.get());
    }
    edge->seenVersion = dep.version;
    edge->selectionChanged = std::move(selectionChanged);
    edge->selectionMoved = false;
    deps.push_back(std::move(edge));
}

void ElementBase::unlink(Edge &edge)
{
    ElementBase &dep = *edge.dep;
    Edge *moved = dep.dependents.back();
    dep.dependents[edge.slot] = moved;
    moved->slot = edge.slot;
    dep.dependents.pop_back();
    container.releaseIfUnwatched(dep);
}

void ElementBase::runDisposers() noexcept
{
    if (disposers.empty()) {
        return;
    }
    auto callbacks = std::move(disposers);
    disposers.clear();
    for (auto &fn : callbacks) {
        try {
            fn();
        } catch (...) {
            reportProviderError(std::current_exception());
        }
    }
}

void ElementBase::publish()
{
    ++version;
    container.propagate(*this);
}

} // namespace detail

// ---- Ref ----

detail::ElementBase &Ref::self() const
{
    if (!core->element || core->element->disposing) {
        throw ProviderDisposedError("Ref used after its provider was dropped");
    }
    return *core->element;
}

void Ref::onDispose(std::function<void()> fn) const
{
    self().disposers.push_back(std::move(fn));
}

void Ref::invalidateSelf() const
{
    core->container->invalidateElement(self());
}

// ---- container ----

ProviderContainer::ProviderContainer() : context(std::make_unique<QObject>()) {}

ProviderContainer::~ProviderContainer()
{
    destroying = true;
    if (rootContainer == this) {
        rootContainer = nullptr;
    }
    // Drop dependents before what they depend on, so every onDispose still sees its inputs alive.
    std::vector<detail::ElementBase *> all;
    for (;;) {
        all.clear();
        for (auto &[key, element] : elements) {
            all.push_back(element.get());
        }
        for (auto &[key, table] : families) {
            table->collect(all);
        }
        if (all.empty()) {
            break;
        }
        bool progressed = false;
        for (auto *element : all) {
            if (element->dependents.empty()) {
                dispose(*element);
                progressed = true;
            }
        }
        if (!progressed) {
            break; // cannot happen without a cycle; the maps' destructors free the rest
        }
    }
}

ProviderContainer &ProviderContainer::root()
{
    if (!rootContainer) {
        throw std::logic_error("no root provider container has been set");
    }
    return *rootContainer;
}

void ProviderContainer::setRoot(ProviderContainer *container)
{
    rootContainer = container;
}

std::size_t ProviderContainer::size() const
{
    std::size_t n = elements.size();
    std::vector<detail::ElementBase *> members;
    for (auto &[key, table] : families) {
        table->collect(members);
    }
    return n + members.size();
}

void ProviderContainer::checkWritable() const
{
    if (buildDepth > 0) {
        throw ProviderUsageError("a provider cannot be changed while another one is being computed");
    }
}

void ProviderContainer::propagate(detail::ElementBase &source)
{
    if (destroying) {
        return; // a write from an onDispose callback while everything is being dropped: nobody to tell
    }
    if (source.activeListeners > 0 && !source.queued) {
        source.queued = true;
        notifyQueue.push_back(&source);
    }
    // The source's new value is at hand, so a selection of it is checked now: a watcher whose selected part stayed
    // the same is not marked, and neither is anything downstream of it. Many providers watch one small part of a
    // large record; marking them all, and checking them all again on the next read, would make every change of the
    // record cost as much as all of them. (An invalidated source has no new value yet: its watchers are marked.)
    const bool sourceFresh = source.built && !source.invalidated && !source.stale;
    markStack.push_back(&source);
    while (!markStack.empty()) {
        detail::ElementBase *element = markStack.back();
        markStack.pop_back();
        for (detail::Edge *edge : element->dependents) {
            detail::ElementBase *watcher = edge->owner;
            // A stale watcher's own watchers are stale already (and queued if they have listeners).
            if (watcher->stale) {
                continue;
            }
            if (element == &source && sourceFresh && edge->selectionChanged && !edge->selectionMoved) {
                observeUpdate(*watcher);
                if (!edge->selectionChanged()) {
                    edge->seenVersion = source.version;
                    continue;
                }
                edge->selectionMoved = true;
            }
            watcher->stale = true;
            if (watcher->activeListeners > 0 && !watcher->queued) {
                watcher->queued = true;
                notifyQueue.push_back(watcher);
            }
            markStack.push_back(watcher);
        }
    }
    flushNotifications();
}

void ProviderContainer::flushNotifications()
{
    if (flushing) {
        return; // the running pass picks up what was queued
    }
    flushing = true;
    // Writes made by listeners append to the queue; they are handled in this same pass.
    for (std::size_t i = 0; i < notifyQueue.size(); ++i) {
        if (i == maxNotificationsPerPass) {
            // Listeners that keep changing what they listen to would hang the UI thread: stop them.
            for (std::size_t j = i; j < notifyQueue.size(); ++j) {
                notifyQueue[j]->queued = false;
            }
            reportProviderError(std::make_exception_ptr(
                ProviderUsageError("provider updates do not settle: listeners keep changing what they listen to")));
            break;
        }
        detail::ElementBase *element = notifyQueue[i];
        element->queued = false;
        try {
            element->ensureFresh();
        } catch (...) {
            reportProviderError(std::current_exception());
            continue;
        }
        // Listeners added during the pass are appended and already saw the current value.
        for (std::size_t j = 0; j < element->listeners.size(); ++j) {
            std::shared_ptr<detail::ListenerBase> listener = element->listeners[j];
            if (!listener->active) {
                continue;
            }
            try {
                listener->notify();
            } catch (...) {
                reportProviderError(std::current_exception());
            }
        }
    }
    notifyQueue.clear();
    for (detail::ElementBase *element : toCompact) {
        std::erase_if(element->listeners, [](const auto &l) { return !l->active; });
        element->listenersToCompact = false;
    }
    toCompact.clear();
    flushing = false;
}

void ProviderContainer::invalidateElement(detail::ElementBase &element)
{
    checkWritable();
    if (!element.built || element.invalidated) {
        return;
    }
    element.invalidated = true;
    propagate(element);
}

void ProviderContainer::addListener(detail::ElementBase &element, std::shared_ptr<detail::ListenerBase> listener)
{
    listener->element = &element;
    element.listeners.push_back(std::move(listener));
    ++element.activeListeners;
}

void ProviderContainer::removeListener(detail::ListenerBase &listener)
{
    listener.active = false;
    detail::ElementBase &element = *listener.element;
    --element.activeListeners;
    if (flushing) {
        // The pass is iterating over this list: compact it afterwards.
        if (!element.listenersToCompact) {
            element.listenersToCompact = true;
            toCompact.push_back(&element);
        }
    } else {
        std::erase_if(element.listeners, [&listener](const auto &l) { return l.get() == &listener; });
    }
    releaseIfUnwatched(element);
}

void ProviderContainer::releaseIfUnwatched(detail::ElementBase &element)
{
    if (destroying || element.lifetime == Lifetime::KeepAlive || element.pendingDisposal || element.watched()) {
        return;
    }
    element.pendingDisposal = true;
    pendingDisposals.push_back(&element);
    scheduleDisposalFlush();
}

void ProviderContainer::scheduleDisposalFlush()
{
    if (disposalPosted) {
        return;
    }
    disposalPosted = true;
    postToEventLoop([this] {
        disposalPosted = false;
        flushDisposals();
    });
}

void ProviderContainer::postToEventLoop(std::function<void()> fn)
{
    // A posted call, not a timer: it waits for nothing but the current work to finish, and the event
    // loop delivers it (the virtual clock of the tests drains posted calls too). It is dropped with the
    // context, that is with the container.
    QMetaObject::invokeMethod(context.get(), std::move(fn), Qt::QueuedConnection);
}

void ProviderContainer::flushDisposals()
{
    if (flushing || buildDepth > 0) {
        scheduleDisposalFlush(); // never drop elements out from under a running pass
        return;
    }
    // Dropping one element can leave its dependencies unwatched; they are appended and handled here too.
    for (std::size_t i = 0; i < pendingDisposals.size(); ++i) {
        detail::ElementBase *element = pendingDisposals[i];
        element->pendingDisposal = false;
        if (!element->watched()) {
            dispose(*element);
        }
    }
    pendingDisposals.clear();
}

void ProviderContainer::dispose(detail::ElementBase &element)
{
    element.disposing = true;
    element.runDisposers();
    element.ownedSubscriptions.clear();
    for (auto &edge : element.deps) {
        element.unlink(*edge); // may queue the dependency for disposal in turn
    }
    element.deps.clear();
    for (auto &listener : element.listeners) {
        listener->active = false;
    }
    if (element.pendingDisposal) {
        std::erase(pendingDisposals, &element);
    }
    element.core->element = nullptr;
    if (element.table) {
        detail::FamilyTableBase *table = element.table;
        const void *family = element.key;
        table->erase(&element);
        if (table->empty()) {
            families.erase(family);
        }
    } else {
        elements.erase(element.key);
    }
}

} // namespace vesk
