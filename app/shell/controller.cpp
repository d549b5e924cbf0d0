/*
 * Provides the basics that the controller's other operations build on: telling kinds of error
 * apart, ordering delays, looking up texts, and reading or writing the current profile and the run
 * time. State is read from the providers on each call, so nothing is cached here. The run time
 * doubles as the connected flag.
 */
#include "shell/controller.h"

#include "common/app_localizations.h"
#include "log/common_print.h"
#include "log/crash_reporter.h"
#include "runtime/exceptions.h"
#include "runtime/function.h"
#include "runtime/json.h"
#include "runtime/launch.h"
#include "shell/controller_internal.h"
#include "state/app_state_providers.h"
#include "state/config_providers.h"

#include <yaml-cpp/exceptions.h>

namespace vesk {

using models::Profile;

namespace controller_internal {

QString errorText(std::exception_ptr error)
{
    return describeError(error);
}

// Rethrowing is how the type behind an exception_ptr is found, so the pointer must not be null. A
// true answer sends setupClashConfigOrHeal() to the automatic re-import.
bool isFormatError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const FormatException &) {
        return true;
    } catch (const Json::parse_error &) {
        return true;
    } catch (const YAML::ParserException &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace controller_internal

// ---- errors ----

CoreSetupException coreSetupExceptionFromEnvelope(const QString &text)
{
    try {
        const Json decoded = json::parseOrThrow(text.toUtf8());
        // An envelope without a usable message keeps its class but takes the whole text as
        // message. An object of another type, such as {"type":"ok"}, falls through to the plain
        // result at the end.
        if (decoded.is_object() && decoded.value("type", Json()) == "error") {
            QString errClass;
            const auto cls = decoded.find("errClass");
            if (cls != decoded.end() && cls->is_string()) {
                errClass = QString::fromStdString(cls->get<std::string>());
            }
            const auto message = decoded.find("message");
            if (message != decoded.end() && message->is_string()) {
                return CoreSetupException(errClass, QString::fromStdString(message->get<std::string>()));
            }
            return CoreSetupException(errClass, text);
        }
    } catch (...) {
        // Not JSON: the whole text is the message.
    }
    return CoreSetupException(QString(), text);
}

int compareDelays(std::optional<int> a, std::optional<int> b)
{
    if (!a && !b) {
        return 0;
    }
    // Must come before the numeric comparison, where -1 would sort as the fastest delay. A missing
    // delay against 120 gives 1, so 120 goes first.
    if (!a || *a == -1) {
        return 1;
    }
    if (!b || *b == -1) {
        return -1;
    }
    return *a < *b ? -1 : (*a > *b ? 1 : 0);
}

// ---- construction ----

AppController::AppController(ProviderContainer &ref, std::shared_ptr<ControllerCore> core, ControllerHooks hooks,
                             GlobalState &state, QObject *parent)
    : QObject(parent), ref(ref), core(std::move(core)), hooks(std::move(hooks)), state(state)
{
}

AppController::~AppController()
{
    *alive = false;
    // The debouncer is process-wide: jobs of this controller must not run after it is gone.
    for (const FunctionTag tag :
         {FunctionTag::applyProfile, FunctionTag::setupClashConfig, FunctionTag::updateClashConfig,
          FunctionTag::updateGroups, FunctionTag::savePreferences, FunctionTag::addCheckIpNum}) {
        debouncer().cancel(tag);
    }
    // Withdraws only its own registration; a controller registered since then stays in place.
    if (state.appController() == this) {
        state.setAppController(nullptr);
    }
}

void AppController::log(const QString &line) const
{
    commonPrint().log(line);
}

void AppController::report(const QString &issue, const std::optional<QString> &detail) const
{
    // The hook replaces the crash reporter; an issue does not go to both.
    if (hooks.reportIssue) {
        hooks.reportIssue(issue, detail);
    } else {
        CrashReporter::reportIssue(issue, detail);
    }
}

QString AppController::text(QString (AppLocalizations::*member)() const) const
{
    // A std::logic_error during the lookup yields an empty text, so a failure path asking for its
    // message can carry on.
    try {
        return (appLocalizations().*member)();
    } catch (const std::logic_error &) {
        return {};
    }
}

// Gives a copy: changes to it take effect only through storeProfile(). An id that is no longer in
// the list gives none, just like no id at all.
std::optional<Profile> AppController::currentProfile()
{
    const auto &id = ref.read(currentProfileIdProvider);
    if (!id) {
        return std::nullopt;
    }
    for (const Profile &profile : ref.read(profilesProvider)) {
        if (profile.id == *id) {
            return profile;
        }
    }
    return std::nullopt;
}

void AppController::storeProfile(const Profile &profile)
{
    ref.read(profilesProvider.notifier()).setProfile(profile);
}

bool AppController::isConnected()
{
    // Presence counts, not the value: a run time of 0 is connected. This is a separate question
    // from state.isStart(), and the two can differ while a connection is being set up or taken
    // down.
    return ref.read(runTimeProvider).has_value();
}

void AppController::setRunTime(std::optional<qint64> value)
{
    ref.read(runTimeProvider.notifier()).setValue(value);
}
} // namespace vesk
