#pragma once

// A small reactive state container: typed providers held by a ProviderContainer.
//
// Kinds of providers (all defined once, usually as namespace-scope `const` objects, and
// instantiated lazily per container):
//   Provider<T>              a value computed from other providers (derived);
//   StateProvider<T>         a plain value with a setter;
//   NotifierProvider<N>      a value owned by a Notifier object that offers the operations on it;
//   FutureProvider<T>        an AsyncValue<T> filled by a coroutine;
//   ProviderFamily<T, A>, FutureProviderFamily<T, A>, NotifierProviderFamily<N, A>
//                            one member per argument value, each with its own lifetime.
//
// Semantics:
//   - A value is computed when first read and recomputed when something it watched changed. A watched
//     selection (`p.select(fn)`) recomputes it only when the selected part changes by operator==
//     (std::shared_ptr and other handles therefore compare by identity).
//   - A provider whose value is recomputed to something equal (operator==) to the previous value does
//     not notify anyone; notifiers decide through Notifier::updateShouldNotify.
//   - Changes are applied by marking dependents stale and pulling fresh values for listeners, so in a
//     diamond every listener sees one consistent update per change. A selection of the written value is
//     checked at the write, so a watcher whose selected part stayed the same is not even marked. Notification is
//     synchronous, on the calling thread; a write from inside a listener is applied at once and its listeners are told
//     after the current ones, in the same pass.
//   - Auto-dispose providers (the default for computed values and for family members) are dropped once
//     nothing watches or listens to them: at the next turn of the event loop, or at flushDisposals().
//     A value read without a watcher therefore stays usable until then, and the next read after the
//     drop computes afresh. Keep-alive providers (the default for state and notifier providers, which
//     hold what was written to them) live as long as the container.
//   - An exception thrown by a computation is kept as that provider's value and rethrown to its readers
//     and watchers; one thrown by a listener is caught and handed to the provider error handler.
//   - Writing a provider while a value is being computed is a ProviderUsageError, as is a dependency
//     cycle.
//
// Everything is single-threaded: use a container only on the thread that created it.
//
// Providers are identified by their address: declare them `extern const` in a header and define them in its
// source file, so that every translation unit shares one object. (An `inline const` definition in the header
// would work too, but then every file that includes it compiles the provider's whole machinery again.)
//
//   extern const StateProvider<int> counterProvider;                                     // in the header
//   const StateProvider<int> counterProvider{0};                                         // in the source file
//   const Provider<int> doubledProvider{[](Ref &ref) { return ref.watch(counterProvider) * 2; }};
//   const Provider<Mode> modeProvider{[](Ref &ref) {
//       return ref.watch(configProvider.select([](const Config &c) { return c.mode; }));
//   }};
//
//   class SessionNotifier : public Notifier<Session> {
//   public:
//       Session build() override { return ref().watch(storedSessionProvider); }
//       void signOut() { setState(Session{}); }
//   };
//   const NotifierProvider<SessionNotifier> sessionProvider;                                 // keep-alive
//   const NotifierProvider<FieldNotifier> fieldProvider{Lifetime::AutoDispose};
//
//   container.read(counterProvider.notifier()).setState(3);
//   auto sub = container.listen(doubledProvider, [](const int *previous, const int &next) { ... });

#include "state/async_value.h"
#include "state/provider_task.h"

#include <QObject>

#include <cstdint>
#include <exception>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vesk {

class ProviderContainer;
class Ref;

enum class Lifetime { AutoDispose, KeepAlive };

struct ListenOptions {
    // Call the listener once at once with the current value (previous value: none).
    bool fireImmediately = false;
};

// Where exceptions go that escape listeners and notifications (and errors of listened providers). By
// default they go to the process-wide handler of uncaught errors (common/launch.h); an empty handler
// restores that.
using ProviderErrorHandler = std::function<void(std::exception_ptr)>;
void setProviderErrorHandler(ProviderErrorHandler handler);
void reportProviderError(std::exception_ptr error) noexcept;

// A Ref or notifier used after its provider was dropped (typically after an await).
class ProviderDisposedError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

// A dependency cycle, a watch outside a computation, or a write during a computation.
class ProviderUsageError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

namespace detail {
class ElementBase;
class ListenerBase;
template <class T> class Element;
template <class N> class NotifierElement;
} // namespace detail

// Ends a listen() when destroyed or closed. Outliving the container is harmless.
class ProviderSubscription {
public:
    ProviderSubscription() = default;
    explicit ProviderSubscription(std::shared_ptr<detail::ListenerBase> listener);
    ProviderSubscription(ProviderSubscription &&other) noexcept = default;
    ProviderSubscription &operator=(ProviderSubscription &&other) noexcept;
    ProviderSubscription(const ProviderSubscription &) = delete;
    ProviderSubscription &operator=(const ProviderSubscription &) = delete;
    ~ProviderSubscription();

    void close();
    bool isActive() const;

private:
    std::weak_ptr<detail::ListenerBase> listener;
};

namespace detail {

// Written without <concepts>: Qt 6.4's moc fails on that header when it is the first standard header it
// meets, and view model headers include this one.
template <class T>
concept EqualityComparable = requires(const T &a, const T &b)
{
    static_cast<bool>(a == b);
};
template <class T>
concept Ordered = requires(const T &a, const T &b)
{
    static_cast<bool>(a < b);
};

template <class T> bool sameValue(const T &a, const T &b)
{
    if constexpr (EqualityComparable<T>) {
        return a == b;
    } else {
        return false;
    }
}

// A dependency: `owner` watches `dep`.
struct Edge {
    ElementBase *owner = nullptr;
    ElementBase *dep = nullptr;
    std::uint64_t seenVersion = 0;
    std::size_t slot = 0; // position in dep->dependents
    // For a watched selection: recomputes the selection from dep's value, remembers it and says
    // whether it changed. Empty for a plain watch.
    std::function<bool()> selectionChanged;
    // A write found the selection changed (and remembered the new one): the owner rebuilds.
    bool selectionMoved = false;
};

// What a Ref points at; the element pointer is cleared when the element is dropped.
struct RefCore {
    ElementBase *element = nullptr;
    ProviderContainer *container = nullptr;
};

class ListenerBase {
public:
    virtual ~ListenerBase() = default;
    // Called with the element fresh; compares with what this listener saw last and calls back.
    virtual void notify() = 0;

    ElementBase *element = nullptr;
    std::uint64_t seenVersion = 0;
    bool active = true;
};

class FamilyTableBase {
public:
    virtual ~FamilyTableBase() = default;
    virtual void erase(ElementBase *element) = 0;
    virtual void collect(std::vector<ElementBase *> &out) const = 0;
    virtual bool empty() const = 0;
};

class ElementBase {
public:
    ElementBase(ProviderContainer &container, Lifetime lifetime);
    virtual ~ElementBase();
    ElementBase(const ElementBase &) = delete;
    ElementBase &operator=(const ElementBase &) = delete;

    // Brings the value up to date: builds it the first time or after an invalidation, and rebuilds it
    // when a watched dependency (or watched selection) changed since the last build.
    void ensureFresh();
    void rethrowIfError() const;
    bool watched() const { return !dependents.empty() || activeListeners > 0; }
    // The value changed outside a build (a notifier's write, an async result): tell dependents.
    void publish();

    ProviderContainer &container;
    const Lifetime lifetime;
    std::shared_ptr<RefCore> core;

    std::vector<std::unique_ptr<Edge>> deps;
    std::vector<std::unique_ptr<Edge>> previousDeps; // during a build: the deps of the last build
    std::size_t depCursor = 0;
    std::vector<Edge *> dependents;
    std::vector<std::shared_ptr<ListenerBase>> listeners;
    std::size_t activeListeners = 0;
    std::vector<std::function<void()>> disposers;
    std::vector<ProviderSubscription> ownedSubscriptions;

    std::exception_ptr error;
    std::uint64_t version = 0;

    // Where the container keeps it.
    const void *key = nullptr;
    FamilyTableBase *table = nullptr;
    const void *tableKey = nullptr;

    bool built = false;
    bool stale = false;
    bool invalidated = false;
    bool building = false;
    bool disposing = false;
    bool queued = false;
    bool pendingDisposal = false;
    bool listenersToCompact = false;

    void addDependency(ElementBase &dep, std::function<bool()> selectionChanged);
    void unlink(Edge &edge);
    void runDisposers() noexcept;

protected:
    // Runs the user's computation and stores its result; returns whether the value changed.
    virtual bool compute() = 0;

private:
    void rebuild();
};

template <class T> class Element : public ElementBase {
public:
    using ElementBase::ElementBase;

    const T &get()
    {
        ensureFresh();
        rethrowIfError();
        return *value;
    }

    // Stores a new value; returns whether it differs from the previous one by value.
    bool store(T next)
    {
        const bool changed = !value || error || !sameValue(*value, next);
        assign(std::move(next));
        return changed;
    }

    void assign(T next)
    {
        error = nullptr;
        if constexpr (std::is_move_assignable_v<T>) {
            if (value) {
                *value = std::move(next);
                return;
            }
        }
        value.emplace(std::move(next));
    }

    std::optional<T> value;
};

template <class T> class ComputedElement final : public Element<T> {
public:
    ComputedElement(ProviderContainer &container, Lifetime lifetime, std::function<T(Ref &)> build)
        : Element<T>(container, lifetime), build(std::move(build))
    {
    }

protected:
    bool compute() override;

private:
    std::function<T(Ref &)> build;
};

template <class T> class AsyncElement final : public Element<AsyncValue<T>> {
public:
    AsyncElement(ProviderContainer &container, Lifetime lifetime, std::function<ProviderTask<T>(Ref)> start)
        : Element<AsyncValue<T>>(container, lifetime), start(std::move(start))
    {
    }

    void complete(std::uint64_t gen, AsyncValue<T> result);

protected:
    bool compute() override;

private:
    std::function<ProviderTask<T>(Ref)> start;
    std::uint64_t generation = 0;
    std::optional<AsyncValue<T>> synchronousResult;
};

} // namespace detail

template <class T, class S> class Selection;

// Anything whose value can be read, watched and listened to.
template <class T> class ProviderListenable {
public:
    using Value = T;
    virtual ~ProviderListenable() = default;

    // The element of this provider in `container`, created (not yet built) when missing.
    virtual detail::Element<T> &obtain(ProviderContainer &container) const = 0;
    // The element if it exists.
    virtual detail::Element<T> *find(ProviderContainer &container) const = 0;
    // A copyable way back to the element, for selections that outlive this object.
    virtual std::function<detail::Element<T> &(ProviderContainer &)> resolver() const = 0;
    // Whether `element` is this provider's element (lets a rebuild skip the container's lookup).
    virtual bool identifies(const detail::ElementBase &element) const = 0;

    // A part of this provider's value; watching or listening to it reacts only when that part changes.
    template <class F> auto select(F &&fn) const
    {
        using S = std::decay_t<std::invoke_result_t<F &, const T &>>;
        return Selection<T, S>(resolver(), std::function<S(const T &)>(std::forward<F>(fn)));
    }
};

template <class T, class S> class Selection {
public:
    Selection(std::function<detail::Element<T> &(ProviderContainer &)> source, std::function<S(const T &)> selector)
        : source(std::move(source)), selector(std::move(selector))
    {
    }

    std::function<detail::Element<T> &(ProviderContainer &)> source;
    std::function<S(const T &)> selector;
};

// Gives the Notifier object of a notifier provider: container.read(p.notifier()).
template <class N> class NotifierAccess {
public:
    explicit NotifierAccess(std::function<detail::Element<typename N::State> &(ProviderContainer &)> source)
        : source(std::move(source))
    {
    }

    std::function<detail::Element<typename N::State> &(ProviderContainer &)> source;
};

// ---- Ref ----

// What a computation (or a notifier) uses to reach other providers. Copyable. A Ref belongs to one build:
// a copy kept past it (in a callback, or by a coroutine whose run was superseded) is no longer mounted
// and reports ProviderDisposedError instead of touching a later build or freed state. A notifier's ref()
// always belongs to the current build.
class Ref {
public:
    explicit Ref(std::shared_ptr<detail::RefCore> core) : core(std::move(core)) {}

    // Reads a value and recomputes this provider when it changes. Only during this provider's build.
    template <class T> const T &watch(const ProviderListenable<T> &provider) const;
    template <class T, class S> S watch(const Selection<T, S> &selection) const;

    // Reads a value without watching it.
    template <class T> const T &read(const ProviderListenable<T> &provider) const;
    template <class T, class S> S read(const Selection<T, S> &selection) const;
    template <class N> N &read(const NotifierAccess<N> &access) const;

    // Listens for as long as this build of the provider lasts.
    template <class Source, class F> void listen(const Source &source, F &&callback, ListenOptions options = {}) const;

    // Runs when this build's value is discarded: before a rebuild, or when the provider is dropped.
    // Callbacks run in the order they were added.
    void onDispose(std::function<void()> fn) const;

    template <class P> void invalidate(const P &provider) const;
    void invalidateSelf() const;

    bool mounted() const { return core->element != nullptr && !core->element->disposing; }
    ProviderContainer &container() const { return *core->container; }

private:
    detail::ElementBase &self() const;
    std::shared_ptr<detail::RefCore> core;
};

// A provider defined once and instantiated per container.
template <class T> class ProviderDefinition : public ProviderListenable<T> {
public:
    ProviderDefinition(const ProviderDefinition &) = delete;
    ProviderDefinition &operator=(const ProviderDefinition &) = delete;

    detail::Element<T> &obtain(ProviderContainer &container) const final;
    detail::Element<T> *find(ProviderContainer &container) const final;
    std::function<detail::Element<T> &(ProviderContainer &)> resolver() const final
    {
        return [this](ProviderContainer &c) -> detail::Element<T> & { return obtain(c); };
    }
    bool identifies(const detail::ElementBase &element) const final
    {
        return element.key == this && element.table == nullptr;
    }
    Lifetime lifetime() const { return life; }

protected:
    explicit ProviderDefinition(Lifetime lifetime) : life(lifetime) {}
    virtual std::unique_ptr<detail::Element<T>> create(ProviderContainer &container) const = 0;

private:
    Lifetime life;
};

// A value derived from other providers.
template <class T> class Provider final : public ProviderDefinition<T> {
public:
    using Build = std::function<T(Ref &)>;
    explicit Provider(Build build, Lifetime lifetime = Lifetime::AutoDispose)
        : ProviderDefinition<T>(lifetime), build(std::move(build))
    {
    }

protected:
    std::unique_ptr<detail::Element<T>> create(ProviderContainer &container) const override
    {
        return std::make_unique<detail::ComputedElement<T>>(container, this->lifetime(), build);
    }

private:
    Build build;
};

template <class F> Provider(F) -> Provider<std::decay_t<std::invoke_result_t<F &, Ref &>>>;
template <class F> Provider(F, Lifetime) -> Provider<std::decay_t<std::invoke_result_t<F &, Ref &>>>;

// A value filled by a coroutine: loading until it finishes, then its data or its error. A rebuild
// (a watched input changed, or an invalidation) starts the coroutine again and keeps the last data
// while loading; the result of a superseded run is dropped. Only watches made before the coroutine's
// first suspension are tracked. The coroutine takes the Ref by value: after an await, check
// ref.mounted() before using it again.
template <class T> class FutureProvider final : public ProviderDefinition<AsyncValue<T>> {
public:
    using Build = std::function<ProviderTask<T>(Ref)>;
    explicit FutureProvider(Build build, Lifetime lifetime = Lifetime::AutoDispose)
        : ProviderDefinition<AsyncValue<T>>(lifetime), build(std::move(build))
    {
    }

protected:
    std::unique_ptr<detail::Element<AsyncValue<T>>> create(ProviderContainer &container) const override
    {
        // The coroutine runs on the definition's own function object, which outlives every element, so a
        // suspended run never refers to a dropped element's copy.
        return std::make_unique<detail::AsyncElement<T>>(container, this->lifetime(),
                                                         [this](Ref ref) { return build(std::move(ref)); });
    }

private:
    Build build;
};

// The object behind a notifier provider: holds the value and offers the operations that change it.
// build() computes the initial value and is run again (on the same object) when something it watched
// changes or the provider is invalidated.
template <class T> class Notifier {
public:
    using State = T;
    virtual ~Notifier() = default;

    virtual T build() = 0;

    // The current value, brought up to date first.
    const T &state() const;
    // Replaces the value; watchers are told when updateShouldNotify says so.
    void setState(T next);
    template <class F> void update(F &&fn) { setState(std::forward<F>(fn)(state())); }
    bool mounted() const { return element != nullptr && !element->disposing; }

protected:
    Notifier() = default;
    Ref &ref();
    // Whether a new value is a change; by default a difference by operator==.
    virtual bool updateShouldNotify(const T &previous, const T &next) const
    {
        return !detail::sameValue(previous, next);
    }

private:
    template <class N> friend class detail::NotifierElement;
    detail::Element<T> *element = nullptr;
    std::unique_ptr<Ref> reference;
};

namespace detail {

template <class N> class NotifierElement final : public Element<typename N::State> {
public:
    using T = typename N::State;
    NotifierElement(ProviderContainer &container, Lifetime lifetime, std::function<std::unique_ptr<N>()> make)
        : Element<T>(container, lifetime), make(std::move(make))
    {
    }

    N &object()
    {
        this->ensureFresh();
        if (!notifier) {
            this->rethrowIfError(); // the factory failed
        }
        return *notifier;
    }

protected:
    bool compute() override;

private:
    std::function<std::unique_ptr<N>()> make;
    std::unique_ptr<N> notifier;
};

} // namespace detail

template <class N> class NotifierProvider : public ProviderDefinition<typename N::State> {
public:
    using T = typename N::State;
    using Factory = std::function<std::unique_ptr<N>()>;

    explicit NotifierProvider(Lifetime lifetime = Lifetime::KeepAlive) requires std::is_default_constructible_v<N>
        : NotifierProvider([] { return std::make_unique<N>(); }, lifetime)
    {
    }
    explicit NotifierProvider(Factory factory, Lifetime lifetime = Lifetime::KeepAlive)
        : ProviderDefinition<T>(lifetime), factory(std::move(factory))
    {
    }

    NotifierAccess<N> notifier() const { return NotifierAccess<N>(this->resolver()); }

protected:
    std::unique_ptr<detail::Element<T>> create(ProviderContainer &container) const override
    {
        return std::make_unique<detail::NotifierElement<N>>(container, this->lifetime(), factory);
    }

private:
    Factory factory;
};

// The notifier of a StateProvider: a value with a setter.
template <class T> class StateController final : public Notifier<T> {
public:
    explicit StateController(std::function<T(Ref &)> initial) : initial(std::move(initial)) {}
    T build() override { return initial(this->ref()); }

private:
    std::function<T(Ref &)> initial;
};

template <class T> class StateProvider final : public NotifierProvider<StateController<T>> {
public:
    explicit StateProvider(T initial, Lifetime lifetime = Lifetime::KeepAlive)
        : StateProvider([initial](Ref &) { return initial; }, lifetime)
    {
    }
    explicit StateProvider(std::function<T(Ref &)> initial, Lifetime lifetime = Lifetime::KeepAlive)
        : NotifierProvider<StateController<T>>(
              [initial = std::move(initial)] { return std::make_unique<StateController<T>>(initial); }, lifetime)
    {
    }
};

// ---- families ----

namespace detail {

template <class Arg> class FamilyTable final : public FamilyTableBase {
public:
    ElementBase *lookup(const Arg &arg) const
    {
        if constexpr (ordered) {
            auto it = members.find(arg);
            return it == members.end() ? nullptr : it->second.get();
        } else {
            for (const auto &[key, element] : members) {
                if (key == arg) {
                    return element.get();
                }
            }
            return nullptr;
        }
    }

    ElementBase &insert(const Arg &arg, std::unique_ptr<ElementBase> element)
    {
        ElementBase &e = *element;
        e.table = this;
        if constexpr (ordered) {
            auto [it, inserted] = members.emplace(arg, std::move(element));
            e.tableKey = &it->first;
        } else {
            members.emplace_back(arg, std::move(element));
            e.tableKey = &members.back().first;
        }
        return e;
    }

    void erase(ElementBase *element) override
    {
        if constexpr (ordered) {
            members.erase(members.find(*static_cast<const Arg *>(element->tableKey)));
        } else {
            members.remove_if([element](const auto &entry) { return entry.second.get() == element; });
        }
    }

    void collect(std::vector<ElementBase *> &out) const override
    {
        for (const auto &entry : members) {
            out.push_back(entry.second.get());
        }
    }

    bool empty() const override { return members.empty(); }

private:
    static constexpr bool ordered = Ordered<Arg>;
    std::conditional_t<ordered, std::map<Arg, std::unique_ptr<ElementBase>>,
                       std::list<std::pair<Arg, std::unique_ptr<ElementBase>>>>
        members;
};

} // namespace detail

template <class T, class Arg> class FamilyDefinition;

// One member of a family: a provider for one argument value. Cheap to copy.
template <class T, class Arg> class FamilyMember : public ProviderListenable<T> {
public:
    FamilyMember(const FamilyDefinition<T, Arg> *family, Arg arg) : family(family), arg(std::move(arg)) {}

    detail::Element<T> &obtain(ProviderContainer &container) const override;
    detail::Element<T> *find(ProviderContainer &container) const override;
    std::function<detail::Element<T> &(ProviderContainer &)> resolver() const override
    {
        return [member = *this](ProviderContainer &c) -> detail::Element<T> & { return member.obtain(c); };
    }
    bool identifies(const detail::ElementBase &element) const override
    {
        return element.key == family && element.table != nullptr &&
               detail::sameValue(*static_cast<const Arg *>(element.tableKey), arg);
    }
    const Arg &argument() const { return arg; }

private:
    const FamilyDefinition<T, Arg> *family;
    Arg arg;
};

// Members are compared by argument (operator<, else operator==). Every member is auto-dispose unless
// the family is made keep-alive.
template <class T, class Arg> class FamilyDefinition {
public:
    FamilyDefinition(const FamilyDefinition &) = delete;
    FamilyDefinition &operator=(const FamilyDefinition &) = delete;
    virtual ~FamilyDefinition() = default;

    FamilyMember<T, Arg> operator()(Arg arg) const { return FamilyMember<T, Arg>(this, std::move(arg)); }
    Lifetime lifetime() const { return life; }
    // Whether `element` is one of this family's members.
    bool owns(const detail::ElementBase &element) const { return element.key == this && element.table != nullptr; }

    virtual std::unique_ptr<detail::Element<T>> createMember(ProviderContainer &container, const Arg &arg) const = 0;

protected:
    explicit FamilyDefinition(Lifetime lifetime) : life(lifetime) {}

private:
    Lifetime life;
};

template <class T, class Arg> class ProviderFamily final : public FamilyDefinition<T, Arg> {
public:
    using Build = std::function<T(Ref &, const Arg &)>;
    explicit ProviderFamily(Build build, Lifetime lifetime = Lifetime::AutoDispose)
        : FamilyDefinition<T, Arg>(lifetime), build(std::move(build))
    {
    }

    std::unique_ptr<detail::Element<T>> createMember(ProviderContainer &container, const Arg &arg) const override
    {
        return std::make_unique<detail::ComputedElement<T>>(container, this->lifetime(),
                                                            [this, arg](Ref &ref) { return build(ref, arg); });
    }

private:
    Build build;
};

// The coroutine gets its argument by value, so a suspended run keeps its own copy.
template <class T, class Arg> class FutureProviderFamily final : public FamilyDefinition<AsyncValue<T>, Arg> {
public:
    using Build = std::function<ProviderTask<T>(Ref, Arg)>;
    explicit FutureProviderFamily(Build build, Lifetime lifetime = Lifetime::AutoDispose)
        : FamilyDefinition<AsyncValue<T>, Arg>(lifetime), build(std::move(build))
    {
    }

    std::unique_ptr<detail::Element<AsyncValue<T>>> createMember(ProviderContainer &container,
                                                                 const Arg &arg) const override
    {
        return std::make_unique<detail::AsyncElement<T>>(container, this->lifetime(),
                                                         [this, arg](Ref ref) { return build(std::move(ref), arg); });
    }

private:
    Build build;
};

template <class N, class Arg> class NotifierFamilyMember final : public FamilyMember<typename N::State, Arg> {
public:
    using FamilyMember<typename N::State, Arg>::FamilyMember;
    NotifierAccess<N> notifier() const { return NotifierAccess<N>(this->resolver()); }
};

// The factory makes the member's notifier for its argument.
template <class N, class Arg> class NotifierProviderFamily final : public FamilyDefinition<typename N::State, Arg> {
public:
    using T = typename N::State;
    using Factory = std::function<std::unique_ptr<N>(const Arg &)>;
    explicit NotifierProviderFamily(Factory factory, Lifetime lifetime = Lifetime::AutoDispose)
        : FamilyDefinition<T, Arg>(lifetime), factory(std::move(factory))
    {
    }

    NotifierFamilyMember<N, Arg> operator()(Arg arg) const
    {
        return NotifierFamilyMember<N, Arg>(this, std::move(arg));
    }

    std::unique_ptr<detail::Element<T>> createMember(ProviderContainer &container, const Arg &arg) const override
    {
        return std::make_unique<detail::NotifierElement<N>>(container, this->lifetime(),
                                                            [this, arg] { return factory(arg); });
    }

private:
    Factory factory;
};

// ---- container ----

class ProviderContainer {
public:
    ProviderContainer();
    ~ProviderContainer();
    ProviderContainer(const ProviderContainer &) = delete;
    ProviderContainer &operator=(const ProviderContainer &) = delete;

    // The process-wide container; set by the application at start-up (tests make their own).
    static ProviderContainer &root();
    static void setRoot(ProviderContainer *container);

    template <class T> const T &read(const ProviderListenable<T> &provider);
    template <class T, class S> S read(const Selection<T, S> &selection);
    template <class N> N &read(const NotifierAccess<N> &access);

    // Calls back with (const V *previous, const V &next), (const V &next) or (); keeps the provider alive
    // while the subscription lasts.
    template <class Source, class F>
    [[nodiscard]] ProviderSubscription listen(const Source &source, F &&callback, ListenOptions options = {});

    // Discards a provider's value (or every member of a family) so it is built again; its watchers are
    // told if the new value differs. A provider that does not exist is left alone.
    template <class T> void invalidate(const ProviderListenable<T> &provider);
    template <class T, class Arg> void invalidate(const FamilyDefinition<T, Arg> &family);

    // Whether the provider currently has a value in this container.
    template <class T> bool exists(const ProviderListenable<T> &provider) { return provider.find(*this) != nullptr; }
    std::size_t size() const;

    // Drops the auto-dispose providers that nothing watches any more. Runs by itself at the next turn of
    // the event loop after a provider became unwatched.
    void flushDisposals();

    // Tells `observer` of every provider that a change reaches: each one that is rebuilt or whose inputs are
    // checked for a change. A diagnostic, for tests that show that a change costs only the providers it concerns;
    // an empty function ends it.
    using UpdateObserver = std::function<void(const detail::ElementBase &)>;
    void setUpdateObserver(UpdateObserver observer) { updateObserver = std::move(observer); }
    void observeUpdate(const detail::ElementBase &element) const
    {
        if (updateObserver) {
            updateObserver(element);
        }
    }

    // ---- machinery for the provider types ----
    template <class T, class Make> detail::Element<T> &obtainElement(const void *key, Make &&make);
    template <class T> detail::Element<T> *findElement(const void *key) const;
    template <class T, class Arg, class Make>
    detail::Element<T> &obtainMember(const void *family, const Arg &arg, Make &&make);
    template <class T, class Arg> detail::Element<T> *findMember(const void *family, const Arg &arg) const;

    void checkWritable() const;
    void propagate(detail::ElementBase &source);
    void invalidateElement(detail::ElementBase &element);
    void releaseIfUnwatched(detail::ElementBase &element);
    void addListener(detail::ElementBase &element, std::shared_ptr<detail::ListenerBase> listener);
    void removeListener(detail::ListenerBase &listener);
    void postToEventLoop(std::function<void()> fn);
    int buildDepth = 0;

private:
    template <class T, class S, class Select, class F>
    ProviderSubscription listenElement(detail::Element<T> &element, Select select, F &&callback, ListenOptions options);
    void flushNotifications();
    void dispose(detail::ElementBase &element);
    void scheduleDisposalFlush();

    std::unordered_map<const void *, std::unique_ptr<detail::ElementBase>> elements;
    std::unordered_map<const void *, std::unique_ptr<detail::FamilyTableBase>> families;
    std::vector<detail::ElementBase *> notifyQueue;
    std::vector<detail::ElementBase *> markStack;
    std::vector<detail::ElementBase *> toCompact;
    std::vector<detail::ElementBase *> pendingDisposals;
    std::unique_ptr<QObject> context; // ends the deferred calls (disposal flush, late async results) with the container
    UpdateObserver updateObserver;
    bool flushing = false;
    bool disposalPosted = false;
    bool destroying = false;
};

// ======================================================================================
// Implementation of the templates
// ======================================================================================

namespace detail {

template <class T> bool ComputedElement<T>::compute()
{
    Ref ref(this->core);
    return this->store(build(ref));
}

template <class N> bool NotifierElement<N>::compute()
{
    if (!notifier) {
        notifier = make();
        static_cast<Notifier<T> &>(*notifier).element = this;
    }
    Notifier<T> &base = *notifier;
    // The notifier keeps one Ref object that always points at the current build, so a reference to it
    // held by a running notifier method stays valid across a rebuild.
    if (base.reference) {
        *base.reference = Ref(this->core);
    } else {
        base.reference = std::make_unique<Ref>(this->core);
    }
    T next = base.build();
    const bool changed = !this->value || this->error || base.updateShouldNotify(*this->value, next);
    this->assign(std::move(next));
    return changed;
}

// Runs a provider's coroutine to its end and hands over the outcome. Detached: it frees itself.
template <class T, class Done> DetachedProviderTask driveProviderTask(ProviderTask<T> task, Done done)
{
    std::optional<AsyncValue<T>> outcome;
    try {
        outcome = AsyncValue<T>::data(co_await std::move(task));
    } catch (...) {
        outcome = AsyncValue<T>::error(std::current_exception());
    }
    try {
        done(std::move(*outcome));
    } catch (...) {
        // Nobody awaits this coroutine: an exception kept in it would be lost.
        reportProviderError(std::current_exception());
    }
}

template <class T> bool AsyncElement<T>::compute()
{
    const std::uint64_t gen = ++generation;
    synchronousResult.reset();
    std::weak_ptr<RefCore> weak = this->core;
    auto done = [weak, gen](AsyncValue<T> result) {
        auto core = weak.lock();
        if (core && core->element) {
            static_cast<AsyncElement<T> *>(core->element)->complete(gen, std::move(result));
        }
    };
    std::optional<AsyncValue<T>> failure;
    try {
        runDetached(driveProviderTask<T>(start(Ref(this->core)), std::move(done)));
    } catch (...) {
        // The coroutine function itself threw before producing a task.
        failure = AsyncValue<T>::error(std::current_exception());
    }
    if (failure) {
        return this->store(this->value ? this->value->failed(failure->error()) : std::move(*failure));
    }
    if (synchronousResult) {
        AsyncValue<T> result = std::move(*synchronousResult);
        synchronousResult.reset();
        if (result.hasError() && this->value) {
            result = this->value->failed(result.error());
        }
        return this->store(std::move(result));
    }
    return this->store(this->value ? this->value->reloading() : AsyncValue<T>::loading());
}

template <class T> void AsyncElement<T>::complete(std::uint64_t gen, AsyncValue<T> result)
{
    if (gen != generation || this->disposing) {
        return; // superseded by a newer run
    }
    if (this->building) {
        synchronousResult = std::move(result);
        return;
    }
    if (this->container.buildDepth > 0) {
        // Resumed from inside another provider's computation: apply once that is over.
        std::weak_ptr<RefCore> weak = this->core;
        this->container.postToEventLoop([weak, gen, result = std::move(result)]() mutable {
            auto core = weak.lock();
            if (core && core->element) {
                static_cast<AsyncElement<T> *>(core->element)->complete(gen, std::move(result));
            }
        });
        return;
    }
    if (result.hasError() && this->value && this->value->hasValue()) {
        result = this->value->failed(result.error());
    }
    if (this->store(std::move(result))) {
        this->publish();
    }
}

template <class T> struct Identity {
    const T &operator()(const T &value) const { return value; }
};

template <class T, class S, class Select, class Callback> class Listener final : public ListenerBase {
public:
    Listener(Select select, Callback callback) : select(std::move(select)), callback(std::move(callback)) {}

    void start(bool fireImmediately)
    {
        auto &el = static_cast<Element<T> &>(*element);
        seenVersion = el.version;
        if (el.error) {
            if (fireImmediately) {
                reportProviderError(el.error);
            }
            return;
        }
        last.emplace(select(*el.value));
        if (fireImmediately) {
            call(nullptr, *last);
        }
    }

    void notify() override
    {
        auto &el = static_cast<Element<T> &>(*element);
        if (seenVersion == el.version) {
            return;
        }
        seenVersion = el.version;
        if (el.error) {
            reportProviderError(el.error);
            return;
        }
        S next = select(*el.value);
        // The provider itself decided that this is a change; only a selection filters further.
        if (filters && last && sameValue(*last, next)) {
            return;
        }
        std::optional<S> previous = std::move(last);
        last.emplace(std::move(next));
        call(previous ? &*previous : nullptr, *last);
    }

private:
    void call(const S *previous, const S &next)
    {
        if constexpr (std::is_invocable_v<Callback &, const S *, const S &>) {
            callback(previous, next);
        } else if constexpr (std::is_invocable_v<Callback &, const S &>) {
            callback(next);
        } else {
            callback();
        }
    }

    static constexpr bool filters = !std::is_same_v<Select, Identity<T>>;
    Select select;
    Callback callback;
    std::optional<S> last;
};

} // namespace detail

template <class T> detail::Element<T> &ProviderDefinition<T>::obtain(ProviderContainer &container) const
{
    return container.obtainElement<T>(this, [this, &container] { return create(container); });
}

template <class T> detail::Element<T> *ProviderDefinition<T>::find(ProviderContainer &container) const
{
    return container.findElement<T>(this);
}

template <class T, class Arg> detail::Element<T> &FamilyMember<T, Arg>::obtain(ProviderContainer &container) const
{
    return container.obtainMember<T>(family, arg, [this, &container] { return family->createMember(container, arg); });
}

template <class T, class Arg> detail::Element<T> *FamilyMember<T, Arg>::find(ProviderContainer &container) const
{
    return container.findMember<T>(family, arg);
}

template <class T> const T &Notifier<T>::state() const
{
    if (!element) {
        throw ProviderDisposedError("notifier used before its provider was built");
    }
    return element->get();
}

template <class T> void Notifier<T>::setState(T next)
{
    if (!mounted()) {
        throw ProviderDisposedError("notifier used after its provider was dropped");
    }
    element->container.checkWritable();
    element->ensureFresh(); // a pending rebuild first, so this write is not overwritten by it
    const bool changed = !element->value || element->error || updateShouldNotify(*element->value, next);
    element->assign(std::move(next));
    if (changed) {
        element->publish();
    }
}

template <class T> Ref &Notifier<T>::ref()
{
    if (!reference) {
        throw ProviderDisposedError("notifier used before its provider was built");
    }
    return *reference;
}

// ---- Ref ----

template <class T> const T &Ref::watch(const ProviderListenable<T> &provider) const
{
    detail::ElementBase &me = self();
    if (!me.building) {
        throw ProviderUsageError("watch() is only allowed while the provider is being computed");
    }
    // A rebuild usually watches what the last build watched, in the same order.
    detail::Element<T> *found = nullptr;
    if (me.depCursor < me.previousDeps.size() && me.previousDeps[me.depCursor] &&
        provider.identifies(*me.previousDeps[me.depCursor]->dep)) {
        found = static_cast<detail::Element<T> *>(me.previousDeps[me.depCursor]->dep);
    }
    auto &dep = found ? *found : provider.obtain(*core->container);
    dep.ensureFresh();
    me.addDependency(dep, nullptr);
    dep.rethrowIfError();
    return *dep.value;
}

template <class T, class S> S Ref::watch(const Selection<T, S> &selection) const
{
    detail::ElementBase &me = self();
    if (!me.building) {
        throw ProviderUsageError("watch() is only allowed while the provider is being computed");
    }
    auto &dep = selection.source(*core->container);
    dep.ensureFresh();
    if (dep.error) {
        me.addDependency(dep, nullptr);
        dep.rethrowIfError();
    }
    std::optional<S> firstSelection;
    try {
        firstSelection.emplace(selection.selector(*dep.value));
    } catch (...) {
        me.addDependency(dep, nullptr); // any change of the input may mend it
        throw;
    }
    S selected = std::move(*firstSelection);
    me.addDependency(dep, [d = &dep, select = selection.selector, last = selected]() mutable {
        if (d->error) {
            return true;
        }
        try {
            S next = select(*d->value);
            if (detail::sameValue(next, last)) {
                return false;
            }
            last = std::move(next);
        } catch (...) {
            // Rebuild: the build selects again, and keeps the failure as its value.
        }
        return true;
    });
    return selected;
}

template <class T> const T &Ref::read(const ProviderListenable<T> &provider) const
{
    self();
    return core->container->read(provider);
}

template <class T, class S> S Ref::read(const Selection<T, S> &selection) const
{
    self();
    return core->container->read(selection);
}

template <class N> N &Ref::read(const NotifierAccess<N> &access) const
{
    self();
    return core->container->read(access);
}

template <class Source, class F> void Ref::listen(const Source &source, F &&callback, ListenOptions options) const
{
    detail::ElementBase &me = self();
    auto subscription = core->container->listen(source, std::forward<F>(callback), options);
    me.ownedSubscriptions.push_back(std::move(subscription));
}

template <class P> void Ref::invalidate(const P &provider) const
{
    self();
    core->container->invalidate(provider);
}

// ---- container ----

template <class T, class Make> detail::Element<T> &ProviderContainer::obtainElement(const void *key, Make &&make)
{
    auto it = elements.find(key);
    if (it != elements.end()) {
        return static_cast<detail::Element<T> &>(*it->second);
    }
    std::unique_ptr<detail::Element<T>> created = make();
    detail::Element<T> &element = *created;
    element.key = key;
    elements.emplace(key, std::move(created));
    return element;
}

template <class T> detail::Element<T> *ProviderContainer::findElement(const void *key) const
{
    auto it = elements.find(key);
    return it == elements.end() ? nullptr : static_cast<detail::Element<T> *>(it->second.get());
}

template <class T, class Arg, class Make>
detail::Element<T> &ProviderContainer::obtainMember(const void *family, const Arg &arg, Make &&make)
{
    auto &slot = families[family];
    if (!slot) {
        slot = std::make_unique<detail::FamilyTable<Arg>>();
    }
    auto &table = static_cast<detail::FamilyTable<Arg> &>(*slot);
    if (detail::ElementBase *existing = table.lookup(arg)) {
        return static_cast<detail::Element<T> &>(*existing);
    }
    std::unique_ptr<detail::Element<T>> created = make();
    created->key = family;
    return static_cast<detail::Element<T> &>(table.insert(arg, std::move(created)));
}

template <class T, class Arg>
detail::Element<T> *ProviderContainer::findMember(const void *family, const Arg &arg) const
{
    auto it = families.find(family);
    if (it == families.end()) {
        return nullptr;
    }
    return static_cast<detail::Element<T> *>(static_cast<detail::FamilyTable<Arg> &>(*it->second).lookup(arg));
}

namespace detail {
// A provider created by a plain read is dropped later unless something starts watching it.
struct ReleaseWhenUnwatched {
    ProviderContainer &container;
    ElementBase &element;
    ~ReleaseWhenUnwatched() { container.releaseIfUnwatched(element); }
};
} // namespace detail

template <class T> const T &ProviderContainer::read(const ProviderListenable<T> &provider)
{
    auto &element = provider.obtain(*this);
    detail::ReleaseWhenUnwatched release{*this, element};
    return element.get();
}

template <class T, class S> S ProviderContainer::read(const Selection<T, S> &selection)
{
    auto &element = selection.source(*this);
    detail::ReleaseWhenUnwatched release{*this, element};
    return selection.selector(element.get());
}

template <class N> N &ProviderContainer::read(const NotifierAccess<N> &access)
{
    auto &element = static_cast<detail::NotifierElement<N> &>(access.source(*this));
    detail::ReleaseWhenUnwatched release{*this, element};
    return element.object();
}

template <class T, class S, class Select, class F>
ProviderSubscription ProviderContainer::listenElement(detail::Element<T> &element, Select select, F &&callback,
                                                      ListenOptions options)
{
    element.ensureFresh();
    using Callback = std::decay_t<F>;
    auto listener =
        std::make_shared<detail::Listener<T, S, Select, Callback>>(std::move(select), std::forward<F>(callback));
    addListener(element, listener);
    ProviderSubscription subscription(listener);
    try {
        listener->start(options.fireImmediately);
    } catch (...) {
        reportProviderError(std::current_exception());
    }
    return subscription;
}

template <class Source, class F>
ProviderSubscription ProviderContainer::listen(const Source &source, F &&callback, ListenOptions options)
{
    if constexpr (requires { source.selector; }) {
        using T = std::decay_t<decltype(*source.source(*this).value)>;
        using S = std::decay_t<std::invoke_result_t<decltype(source.selector) &, const T &>>;
        return listenElement<T, S>(source.source(*this), source.selector, std::forward<F>(callback), options);
    } else {
        using T = typename Source::Value;
        return listenElement<T, T>(source.obtain(*this), detail::Identity<T>{}, std::forward<F>(callback), options);
    }
}

template <class T> void ProviderContainer::invalidate(const ProviderListenable<T> &provider)
{
    if (auto *element = provider.find(*this)) {
        invalidateElement(*element);
    }
}

template <class T, class Arg> void ProviderContainer::invalidate(const FamilyDefinition<T, Arg> &family)
{
    auto it = families.find(&family);
    if (it == families.end()) {
        return;
    }
    std::vector<detail::ElementBase *> members;
    it->second->collect(members);
    for (auto *member : members) {
        invalidateElement(*member);
    }
}

} // namespace vesk
