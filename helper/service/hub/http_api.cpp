#include "service/hub/http_api.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>

#include "service/hub/api_auth.h"
#include "service/hub/core_manager.h"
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

std::string_view firstSegment(std::string_view path)
{
    if (path.starts_with('/'))
        path.remove_prefix(1);
    return path.substr(0, path.find('/'));
}

bool isValidHeaderValue(std::string_view value)
{
    return std::ranges::all_of(value, [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
    });
}

std::optional<std::string_view> headerValue(const httplib::Request &req, const char *name)
{
    const auto it = req.headers.find(name);
    if (it == req.headers.end())
        return std::nullopt;
    return std::string_view(it->second);
}

void reject(httplib::Response &res, int status)
{
    res.status = status;
    res.set_content("", kTextUtf8);
}

void reply(httplib::Response &res, const std::string &body, const char *contentType = kTextUtf8)
{
    res.status = 200;
    res.set_content(body, contentType);
}

// Statuses of a request that a route refuses: 403 for failed authentication, 404 when no route has the name, 400
// for everything else. Only one route can carry a given name, so its verdict is the request's verdict.
std::optional<int> screen(const httplib::Request &req, const RouteEntry *&matched)
{
    const auto segment = firstSegment(req.path);
    const auto it = std::ranges::find(kRoutes, segment, &RouteEntry::name);
    if (it == kRoutes.end())
        return 404;
    matched = &*it;
    if (req.method != it->method)
        return 400;
    const auto host = headerValue(req, "Host");
    const auto origin = headerValue(req, "Origin");
    const auto secret = headerValue(req, "x-vesk-helper");
    for (const auto &value : {host, origin, secret}) {
        if (value && !isValidHeaderValue(*value))
            return 400;
    }
    if (!check_auth(host, origin, secret))
        return 403;
    if (it->route == Route::Start) {
        const auto contentType = headerValue(req, "Content-Type");
        if (contentType && !is_json_content_type(*contentType))
            return 400;
    }
    return std::nullopt;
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

// Reads the body within the size limit; none when it is larger or the read fails. The library discards the rest of
// an oversized body, so the connection stays usable.
std::optional<std::string> readBody(const httplib::Request &req, const httplib::ContentReader *reader)
{
    if (reader == nullptr)
        return req.body.size() <= kMaxStartBody ? std::optional(req.body) : std::nullopt;
    std::string body;
    const bool complete = (*reader)([&](const char *data, std::size_t length) {
        if (body.size() + length > kMaxStartBody)
            return false;
        body.append(data, length);
        return true;
    });
    return complete ? std::optional(std::move(body)) : std::nullopt;
}

// Every request comes here. `reader` is set when the body has not been read yet; whatever the route, it is consumed,
// so the next request on a kept-alive connection starts where it should.
void handleRequest(const httplib::Request &req, httplib::Response &res, const httplib::ContentReader *reader)
{
    const RouteEntry *route = nullptr;
    const auto refusal = screen(req, route);
    if (refusal || route->route != Route::Start) {
        if (reader != nullptr)
            (*reader)([](const char *, std::size_t) { return true; });
    }
    if (refusal) {
        reject(res, *refusal);
        return;
    }
    switch (route->route) {
    case Route::Ping:
        reply(res, expected_core_sha256());
        break;
    case Route::Start: {
        const auto body = readBody(req, reader);
        const auto params = body ? parse_start_params(*body) : std::unexpected(std::string("body not readable"));
        if (!params)
            reject(res, 400);
        else
            reply(res, start_core(*params));
        break;
    }
    case Route::Stop: {
        std::lock_guard op(state().opLock);
        reply(res, stop_core());
        break;
    }
    case Route::Logs:
        reply(res, joinedLogs(), "text/plain");
        break;
    case Route::Auth:
        reply(res, "ok");
        break;
    }
}

} // namespace

bool is_json_content_type(std::string_view contentType)
{
    const auto mediaType = trimWhitespace(contentType.substr(0, contentType.find(';')));
    constexpr std::string_view kJson = "application/json";
    return std::ranges::equal(mediaType, kJson, [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

std::expected<StartParams, std::string> parse_start_params(std::string_view body)
{
    using nlohmann::json;
    std::array<int, 3> seen{};
    constexpr std::array<std::string_view, 3> kMembers{"path", "arg", "args"};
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
    httplib::Server server;
    server.set_payload_max_length(kMaxStartBody);
    // The library's default adds SO_REUSEPORT, which would let a second helper share the port silently instead of
    // failing to bind.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    const std::string any = ".*";
    const auto withReader = [](const httplib::Request &req, httplib::Response &res,
                               const httplib::ContentReader &reader) { handleRequest(req, res, &reader); };
    const auto withoutReader = [](const httplib::Request &req, httplib::Response &res) {
        handleRequest(req, res, nullptr);
    };
    // A request without Content-Length or Transfer-Encoding has no body; the library would wait for one until the
    // connection closes, so such requests are answered before it looks for content.
    server.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
        if (req.has_header("Transfer-Encoding") ||
            (req.has_header("Content-Length") && req.get_header_value("Content-Length") != "0"))
            return httplib::Server::HandlerResponse::Unhandled;
        handleRequest(req, res, nullptr);
        return httplib::Server::HandlerResponse::Handled;
    });
    server.Get(any, withoutReader).Options(any, withoutReader);
    server.Post(any, withReader).Put(any, withReader).Patch(any, withReader).Delete(any, withReader);
    server.Post(any, withoutReader).Put(any, withoutReader).Patch(any, withoutReader).Delete(any, withoutReader);
    // Answers the library produced itself (an oversized body, a method without handlers) get the same shape as ours.
    const httplib::Server::HandlerWithResponse sameShape = [](const httplib::Request &req, httplib::Response &res) {
        if (res.status == 413) {
            res.status = 400;
        } else if (res.status == 404 && req.method != "GET" && req.method != "HEAD" && req.method != "OPTIONS") {
            const RouteEntry *route = nullptr;
            res.status = screen(req, route).value_or(400);
        }
        res.set_content("", kTextUtf8);
        return httplib::Server::HandlerResponse::Handled;
    };
    server.set_error_handler(sameShape);

    const int port = listeningPort();
    errno = 0;
    if (!server.bind_to_port("127.0.0.1", port)) {
        const int error = errno;
        std::cerr << "error binding to 127.0.0.1:" << port << ": "
                  << (error != 0 ? std::strerror(error) : "the address cannot be bound") << '\n';
        return 1;
    }
    server.listen_after_bind();
    return 1;
}

} // namespace vesk::helper
