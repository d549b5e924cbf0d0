#include "service/hub/http_api.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>

#include "service/hub/api_auth.h"
#include "service/hub/child_process.h"
#include "service/hub/core_manager.h"
#include "service/hub/http_server.h"
#include "service/hub/text_util.h"

namespace vesk::helper {

namespace {

constexpr const char *kTextUtf8 = "text/plain; charset=utf-8";

enum class Route { Ping, Start, Stop, Logs, Auth };

struct RouteEntry {
    Route route;
    std::string_view name;
    std::string_view method;
};

constexpr std::array<RouteEntry, 5> kRoutes{{
    {Route::Ping, "ping", "GET"},
    {Route::Start, "start", "POST"},
    {Route::Stop, "stop", "POST"},
    {Route::Logs, "logs", "GET"},
    {Route::Auth, "auth", "POST"},
}};

// The path of an absolute-form target ("http://127.0.0.1:47890/ping"), which HTTP/1.1 servers must accept as well;
// empty for any other form. The Host header, not this authority, is what authentication looks at.
std::string_view absoluteFormPath(std::string_view target)
{
    const auto schemeEnd = target.find("://");
    if (schemeEnd == std::string_view::npos || schemeEnd == 0 ||
        !std::ranges::all_of(target.substr(0, schemeEnd), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
        }))
        return {};
    const auto rest = target.substr(schemeEnd + 3);
    const auto pathStart = rest.find('/');
    // A path never reaches past the query: "http://host?/ping" names the root.
    if (pathStart == std::string_view::npos || pathStart > rest.find('?'))
        return {};
    return rest.substr(pathStart);
}

// The path is taken as sent: a percent-encoded name is not the name.
std::string_view firstSegment(std::string_view target)
{
    if (!target.starts_with('/'))
        target = absoluteFormPath(target);
    if (!target.starts_with('/'))
        return {};
    target.remove_prefix(1);
    return target.substr(0, target.find_first_of("/?"));
}

bool isValidHeaderValue(std::string_view value)
{
    return std::ranges::all_of(value, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
    });
}

HttpReply refusal(int status)
{
    return {status, kTextUtf8, {}};
}

HttpReply reply(std::string body, const char *contentType = kTextUtf8)
{
    return {200, contentType, std::move(body)};
}

// Statuses of a request that a route refuses: 403 for failed authentication, 404 when no route has the name, 400
// for everything else. Only one route can carry a given name, so its verdict is the request's verdict. Everything
// here is decided on the head alone, before any body is read.
std::expected<Route, int> screen(const RequestHead &head)
{
    const auto segment = firstSegment(head.target);
    const auto it = std::ranges::find(kRoutes, segment, &RouteEntry::name);
    if (it == kRoutes.end())
        return std::unexpected(404);
    if (head.method != it->method)
        return std::unexpected(400);
    // The exact bytes the client sent: a repeated header is as invalid as one with a byte outside visible ASCII.
    const auto host = head.single("Host");
    const auto origin = head.single("Origin");
    const auto secret = head.single("x-vesk-helper");
    for (const auto &value : {host, origin, secret}) {
        if (!value || (*value && !isValidHeaderValue(**value)))
            return std::unexpected(400);
    }
    if (!check_auth(*host, *origin, *secret))
        return std::unexpected(403);
    if (it->route == Route::Start) {
        const auto contentType = head.single("Content-Type");
        if (!contentType || (*contentType && !is_json_content_type(**contentType)))
            return std::unexpected(400);
    }
    return it->route;
}

std::string joinedLogs()
{
    std::string body;
    const auto entries = log_entries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i > 0)
            body += '\n';
        body += entries[i];
    }
    return body;
}

HttpReply handleRequest(const RequestHead &head, BodyReader &body)
{
    const auto route = screen(head);
    if (!route)
        return refusal(route.error());
    switch (*route) {
    case Route::Ping:
        return reply(expected_core_sha256());
    case Route::Start: {
        const auto content = body.read(kMaxStartBody);
        const auto params = content ? parse_start_params(*content) : std::unexpected(std::string("body not readable"));
        if (!params)
            return refusal(400);
        return reply(start_core(*params));
    }
    case Route::Stop: {
        std::lock_guard op(state().opLock);
        return reply(stop_core());
    }
    case Route::Logs:
        return reply(joinedLogs(), "text/plain");
    case Route::Auth:
        return reply("ok");
    }
    return refusal(400);
}

ServerLimits scaledLimits()
{
    ServerLimits limits;
    // Shortened time-outs still leave a loaded test machine a fifth of a second between connecting and sending.
    const auto shortened = [](std::chrono::milliseconds duration) {
        return std::max(scaledDuration(duration), std::min(duration, std::chrono::milliseconds(200)));
    };
    limits.headTimeout = shortened(limits.headTimeout);
    limits.bodyTimeout = shortened(limits.bodyTimeout);
    limits.sendTimeout = shortened(limits.sendTimeout);
    limits.workers = std::max(8U, std::thread::hardware_concurrency());
    return limits;
}

} // namespace

namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

} // namespace

bool is_json_content_type(std::string_view contentType)
{
    if (!equalsIgnoringCase(trimWhitespace(contentType.substr(0, contentType.find(';'))), "application/json"))
        return false;
    // The body is always read as UTF-8: a request that says it is in another character set would be read as
    // something other than what its sender meant.
    for (auto rest = contentType.substr(std::min(contentType.find(';'), contentType.size())); !rest.empty();) {
        rest.remove_prefix(1);
        const auto parameter = rest.substr(0, rest.find(';'));
        rest.remove_prefix(parameter.size());
        const auto equals = parameter.find('=');
        if (!equalsIgnoringCase(trimWhitespace(parameter.substr(0, equals)), "charset"))
            continue;
        auto value =
            equals == std::string_view::npos ? std::string_view{} : trimWhitespace(parameter.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (!equalsIgnoringCase(value, "utf-8"))
            return false;
    }
    return true;
}

std::expected<StartParams, std::string> parse_start_params(std::string_view body)
{
    using nlohmann::json;
    std::array<int, 3> seen{};
    constexpr std::array<std::string_view, 3> kMembers{"path", "arg", "args"};
    // The parser would skip a byte order mark; a body that begins with one is not JSON text.
    if (body.starts_with("\xEF\xBB\xBF"))
        return std::unexpected("body is not a JSON object");
    bool duplicate = false;
    const json::parser_callback_t watchDuplicates = [&](int depth, json::parse_event_t event, json &parsed) {
        if (event == json::parse_event_t::key && depth == 1 && parsed.is_string()) {
            const auto name = parsed.get_ref<const std::string &>();
            for (std::size_t i = 0; i < kMembers.size(); ++i) {
                if (name == kMembers[i] && ++seen[i] > 1)
                    duplicate = true;
            }
        }
        return true;
    };
    const json document = json::parse(body.begin(), body.end(), watchDuplicates, false);
    if (document.is_discarded() || !document.is_object())
        return std::unexpected("body is not a JSON object");
    if (duplicate)
        return std::unexpected("duplicate member");
    StartParams params;
    const auto path = document.find("path");
    if (path == document.end() || !path->is_string())
        return std::unexpected("missing or invalid \"path\"");
    params.path = path->get<std::string>();
    // A NUL ends the path where the operating system reads it: what would start is not what was named.
    if (params.path.find('\0') != std::string::npos)
        return std::unexpected("invalid \"path\"");
    if (const auto arg = document.find("arg"); arg != document.end()) {
        if (!arg->is_string())
            return std::unexpected("invalid \"arg\"");
        params.arg = arg->get<std::string>();
    }
    if (const auto args = document.find("args"); args != document.end() && !args->is_null()) {
        if (!args->is_array())
            return std::unexpected("invalid \"args\"");
        std::vector<std::string> list;
        for (const auto &element : *args) {
            if (!element.is_string())
                return std::unexpected("invalid \"args\"");
            list.push_back(element.get<std::string>());
        }
        params.args = std::move(list);
    }
    return params;
}

int serve_api()
{
    const int requested = listeningPort();
    const UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(requested));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // SO_REUSEADDR only: SO_REUSEPORT would let a second helper share the port silently instead of failing to bind.
    const int yes = 1;
    if (!listener.valid() || ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::bind(listener.get(), reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), SOMAXCONN) != 0) {
        const int error = errno;
        std::cerr << "error binding to 127.0.0.1:" << requested << ": " << std::strerror(error) << '\n';
        return 1;
    }
    socklen_t length = sizeof address;
    if (::getsockname(listener.get(), reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        std::cerr << "error binding to 127.0.0.1:" << requested << ": " << std::strerror(errno) << '\n';
        return 1;
    }
    if (!publishListeningPort(ntohs(address.sin_port))) {
        std::cerr << "error publishing the listening port: " << std::strerror(errno) << '\n';
        return 1;
    }
    serve_http(listener.get(), handleRequest, scaledLimits());
}

} // namespace vesk::helper
