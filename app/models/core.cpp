/*
 * Writes the records the client sends to the proxy core and decodes the messages that come back.
 * Outgoing records get only a JSON writer, while Delay and AppMessage can also be read. An
 * incoming message is decoded in two steps: the AppMessage envelope is read with its data left as
 * raw JSON, then the accessor matching its type turns that data into a record. An accessor called
 * for another type returns an error text instead of trying to decode.
 */
#include "models/core.h"
#include "runtime/record_fields.h"

namespace vesk::models {

using record::describe;
using record::field;

namespace {
// A hyphenated entry carries two names: the JSON key first, and last the C++ member's name, which
// has to follow if the member is renamed.
constexpr auto setupFields = describe("SetupParams", field("config", &SetupParams::config),
                                      field("selected-map", &SetupParams::selectedMap, "selectedMap"),
                                      field("test-url", &SetupParams::testUrl, "testUrl"),
                                      field("ipv6-intent", &SetupParams::ipv6Intent, "ipv6Intent"));

using U = UpdateParams;
constexpr auto updateFields = describe(
    "UpdateParams", field("tun", &U::tun), field("mixed-port", &U::mixedPort, "mixedPort"),
    field("allow-lan", &U::allowLan, "allowLan"), field("find-process-mode", &U::findProcessMode, "findProcessMode"),
    field("mode", &U::mode), field("log-level", &U::logLevel, "logLevel"), field("ipv6", &U::ipv6),
    field("tcp-concurrent", &U::tcpConcurrent, "tcpConcurrent"),
    field("external-controller", &U::externalController, "externalController"),
    field("unified-delay", &U::unifiedDelay, "unifiedDelay"));
} // namespace

VESK_DEFINE_JSON_WRITER(SetupParams, setupFields)
VESK_DEFINE_JSON_WRITER(UpdateParams, updateFields)

QString CoreState::profileName(const Profile *current)
{
    if (!current) {
        return QString();
    }
    // A label that is present names the profile even when it is empty.
    return current->label.value_or(current->id);
}

namespace {
constexpr auto coreStateFields =
    describe("CoreState", field("vpn-props", &CoreState::vpnProps, "vpnProps"),
             field("only-statistics-proxy", &CoreState::onlyStatisticsProxy, "onlyStatisticsProxy"),
             field("current-profile-name", &CoreState::currentProfileName, "currentProfileName"),
             field("bypass-domain", &CoreState::bypassDomain, "bypassDomain"));

constexpr auto changeProxyFields =
    describe("ChangeProxyParams", field("group-name", &ChangeProxyParams::groupName, "groupName"),
             field("proxy-name", &ChangeProxyParams::proxyName, "proxyName"));

// The value is not required, so a message without one reads as "no value yet" and stays distinct
// from the −1 of a failed test.
constexpr auto delayFields = describe("Delay", field("name", &Delay::name).required(),
                                      field("url", &Delay::url).required(), field("value", &Delay::value));

// The type must be present, since a missing one would otherwise pass as the member's default,
// `log`. Missing data does not fail the envelope; it shows up when an accessor decodes it.
constexpr auto appMessageFields =
    describe("AppMessage", field("type", &AppMessage::type).required(), field("data", &AppMessage::data));
} // namespace

VESK_DEFINE_JSON_WRITER(CoreState, coreStateFields)
VESK_DEFINE_JSON_WRITER(ChangeProxyParams, changeProxyFields)
VESK_DEFINE_JSON_RECORD(Delay, delayFields)
VESK_DEFINE_JSON_RECORD(AppMessage, appMessageFields)

namespace {
QString wrongType(AppMessageType wanted, AppMessageType actual)
{
    // The parameters run wanted, actual, but the text names the actual type first: a delay asked
    // of a log message yields "a log message carries no delay payload", in the types' JSON names.
    return QStringLiteral("a %1 message carries no %2 payload").arg(toJsonName(actual), toJsonName(wanted));
}

template <typename T> std::expected<T, QString> payload(const AppMessage &m, AppMessageType wanted)
{
    // The type is checked before decoding because a tolerant record such as Log, which accepts an
    // unknown level, could otherwise be read from another message's data.
    if (m.type != wanted)
        return std::unexpected(wrongType(wanted, m.type));
    // The path prefix makes a nested error name its place within the message, starting at "data".
    return json::read<T>(m.data, QStringLiteral("data"));
}
} // namespace

std::expected<Log, QString> AppMessage::log() const
{
    return payload<Log>(*this, AppMessageType::log);
}

std::expected<Delay, QString> AppMessage::delay() const
{
    return payload<Delay>(*this, AppMessageType::delay);
}

std::expected<Connection, QString> AppMessage::request() const
{
    return payload<Connection>(*this, AppMessageType::request);
}

std::expected<QString, QString> AppMessage::loaded() const
{
    // The payload is a bare string, not a record, so this repeats the type check of `payload` and
    // tests the JSON kind itself before converting.
    if (type != AppMessageType::loaded)
        return std::unexpected(wrongType(AppMessageType::loaded, type));
    if (!data.is_string())
        return std::unexpected(QStringLiteral("data: expected string"));
    return json::toQString(data);
}

namespace {
using V = AndroidVpnOptions;
// The keys here are camel case like the members, so one name per entry is enough.
constexpr auto androidVpnFields = describe(
    "AndroidVpnOptions", field("enable", &V::enable), field("port", &V::port),
    field("accessControl", &V::accessControl), field("allowBypass", &V::allowBypass),
    field("systemProxy", &V::systemProxy), field("bypassDomain", &V::bypassDomain),
    field("ipv4Address", &V::ipv4Address), field("ipv6Address", &V::ipv6Address),
    field("routeAddress", &V::routeAddress), field("dnsServerAddress", &V::dnsServerAddress), field("mtu", &V::mtu));
} // namespace

VESK_DEFINE_JSON_WRITER(AndroidVpnOptions, androidVpnFields)

} // namespace vesk::models
