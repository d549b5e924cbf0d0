// The hand-written half of AppLocalizations: loading and the instances. The class declaration and one
// member per message key are generated into the build folder from app/l10n (see app/l10n/build.cmake).
#include "common/app_localizations.h"

#include "l10n/messages/message_lookup.h"

#include <QJSEngine>
#include <QQmlEngine>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace vesk {

namespace {

// `alive` comes first so that it is destroyed last: the instances still held below unregister from it when the
// process ends.
struct Instances {
    // Non-owning pointers: the constructor adds each instance and the destructor removes it, so
    // notifyAll also reaches instances held elsewhere, such as a QML engine's singleton.
    std::vector<AppLocalizations *> alive;
    std::shared_ptr<AppLocalizations> current;
    // Pinned by the first appLocalizations() call; a later load replaces current but leaves this
    // one alone.
    std::shared_ptr<AppLocalizations> global;
};

Instances &instances()
{
    static Instances i;
    return i;
}

void notifyAll()
{
    // Iterates over a copy because a slot on localeChanged may create or destroy instances, which
    // changes alive under the loop. QPointer turns null for an instance destroyed on the way, and
    // the loop then skips it.
    std::vector<QPointer<AppLocalizations>> targets(instances().alive.begin(), instances().alive.end());
    for (const auto &target : targets) {
        if (target) {
            emit target->localeChanged();
        }
    }
}

// Closures that read the instance's properties through the engine, so that QML bindings calling them
// depend on localeChanged like any property read.
constexpr auto scriptFactorySource = R"JS(
(function (o) {
    return {
        template: function (i) {
            return function () { return o.callTemplateFromScript(i, Array.prototype.slice.call(arguments)); };
        },
        lookup: function (text) { return o.lookupFromScript(String(text)); }
    };
})
)JS";

} // namespace

AppLocalizations::AppLocalizations(QObject *parent) : QObject(parent)
{
    instances().alive.push_back(this);
}

AppLocalizations::~AppLocalizations()
{
    auto &alive = instances().alive;
    alive.erase(std::remove(alive.begin(), alive.end(), this), alive.end());
}

// Switches the process to a locale. The messages and the locale name must be in place before
// notifyAll, since bindings re-read their texts as soon as the signal arrives. The new instance is
// already registered by then, so it emits too.
std::shared_ptr<AppLocalizations> AppLocalizations::load(const Locale &locale)
{
    const QString name = l10n::canonicalLocaleName(locale.toString());
    l10n::initializeMessages(name);
    l10n::setCurrentLocaleName(name);
    auto instance = std::make_shared<AppLocalizations>();
    // Owned here; an engine that meets it must never delete it.
    QJSEngine::setObjectOwnership(instance.get(), QJSEngine::CppOwnership);
    instances().current = instance;
    notifyAll();
    return instance;
}

std::shared_ptr<AppLocalizations> AppLocalizations::current()
{
    if (!instances().current) {
        throw std::logic_error("AppLocalizations.current read before the first load");
    }
    return instances().current;
}

// Finds the singleton of the engine that owns the view object. The result is null for a null
// object, for one without an engine, or when the QML type is not registered (a negative type id).
AppLocalizations *AppLocalizations::maybeOf(const QObject *viewObject)
{
    QQmlEngine *qml = viewObject != nullptr ? qmlEngine(viewObject) : nullptr;
    if (qml == nullptr) {
        return nullptr;
    }
    const int typeId = qmlTypeId("Vesk", 1, 0, "AppLocalizations");
    return typeId < 0 ? nullptr : qml->singletonInstance<AppLocalizations *>(typeId);
}

AppLocalizations &AppLocalizations::of(const QObject *viewObject)
{
    AppLocalizations *found = maybeOf(viewObject);
    if (found == nullptr) {
        throw std::logic_error("AppLocalizations.of used outside every QML engine");
    }
    return *found;
}

void AppLocalizations::resetForTesting()
{
    l10n::resetForTesting();
    instances().current.reset();
    instances().global.reset();
    notifyAll();
}

// Reads the process-wide locale name, so an instance made by an earlier load reports the newest
// locale as well.
QString AppLocalizations::localeName() const
{
    return l10n::currentLocaleName().value_or(QString());
}

QJSValue AppLocalizations::templateFunction(int templateMember) const
{
    if (templateMember < 0 || static_cast<size_t>(templateMember) >= templateFunctions.size()) {
        return {};
    }
    // A reference into the cache: the closure is built once per template and kept. Without an
    // engine the slot stays undefined, so a later call tries again.
    QJSValue &function = templateFunctions[static_cast<size_t>(templateMember)];
    if (function.isUndefined()) {
        localizedMessageFunction(); // makes the factory
        if (scriptFactory.isObject()) {
            function = scriptFactory.property(QStringLiteral("template")).call({templateMember});
        }
    }
    return function;
}

QJSValue AppLocalizations::localizedMessageFunction() const
{
    if (!lookupFunction.isUndefined()) {
        return lookupFunction;
    }
    // Null until an engine knows this object. Nothing is cached in that case, and the next call
    // can still succeed.
    QJSEngine *js = qjsEngine(this);
    if (js == nullptr) {
        return {};
    }
    const QJSValue make = js->evaluate(QString::fromLatin1(scriptFactorySource));
    scriptFactory = make.call({js->newQObject(const_cast<AppLocalizations *>(this))});
    lookupFunction = scriptFactory.property(QStringLiteral("lookup"));
    return lookupFunction;
}

QVariant AppLocalizations::callTemplateFromScript(int templateMember, const QVariantList &args) const
{
    if (auto text = callTemplate(templateMember, args)) {
        return *text;
    }
    QJSEngine *js = qjsEngine(this);
    if (js != nullptr) {
        // throwError only marks the exception in the engine and does not unwind C++, so the
        // function still has to return a value, which the script never sees.
        js->throwError(QJSValue::TypeError, QStringLiteral("wrong number of arguments for a message template"));
    }
    return {};
}

QString AppLocalizations::lookupFromScript(const QString &text) const
{
    return l10n::localizedMessage(text);
}

AppLocalizations &appLocalizations()
{
    auto &global = instances().global;
    // Throws through current() when nothing has been loaded yet. Once pinned, the returned
    // reference survives later loads, until resetForTesting drops it.
    if (!global) {
        global = AppLocalizations::current();
    }
    return *global;
}

} // namespace vesk
