/*
 * Plays a small user database behind HTTP: tests fill it through control, and the program under
 * test reads and writes it through serve. A call to serve passes the path and key checks, then
 * takes a stored script for that procedure if there is one, and otherwise runs the procedure on
 * the parsed body. Both entry points share users, flag and scripts, so what control stores shows
 * in later calls. resetState puts all three back to their starting values.
 */
#include "routing_backend_server.h"

namespace vesk::stub {

RoutingBackendServer::RoutingBackendServer(QByteArray apiKey, std::optional<QSslConfiguration> tls)
    : StubHttpServer(std::move(tls)), apiKey(std::move(apiKey))
{
}

void RoutingBackendServer::resetState()
{
    users = Json::object();
    flag = false;
    scripts = Json::object();
}

StubReply RoutingBackendServer::serve(const HttpRequest &request, const QString &path)
{
    static const QString prefix = QStringLiteral("/rest/v1/rpc/");
    if (request.method != "POST" || !path.startsWith(prefix))
        return json(404, {{"message", "not found"}});
    if (request.header("apikey") != apiKey || request.header("authorization") != "Bearer " + apiKey)
        return json(401, {{"message", "Invalid API key"}});
    const std::string rpc = path.mid(prefix.size()).toStdString();

    // Scripts come after the key check but before the body is parsed, so a scripted call still
    // needs the key, while its body may be anything and its name need not be one handled below.
    if (scripts.contains(rpc)) {
        Json &script = scripts[rpc];
        StubReply reply;
        reply.status = script.value("status", 200);
        reply.body = script.contains("json") ? QByteArray::fromStdString(script["json"].dump())
                                             : QByteArray::fromStdString(script.value("body", std::string()));
        reply.delayMs = script.value("delayMs", 0);
        reply.drop = script.value("drop", false);
        // With "times" 2 the first use stores 1, the second reaches 0 and erases the script, and
        // the third call runs the procedure itself. Without "times" the script stays. The reply is
        // complete by now, because erasing leaves the script reference dangling.
        if (script.contains("times")) {
            const int left = script.value("times", 1) - 1;
            if (left <= 0)
                scripts.erase(rpc);
            else
                script["times"] = left;
        }
        return reply;
    }

    // With exceptions off, a body that does not parse becomes a discarded value, which is not an
    // object and so gets the 400.
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (!body.is_object())
        return json(400, {{"message", "expected a JSON object"}});
    if (rpc == "user_lookup") {
        const std::string uid = body.value("p_uid", std::string());
        return json(200, users.contains(uid) ? users[uid]["mode"] : Json());
    }
    if (rpc == "user_register") {
        const std::string uid = body.value("p_uid", std::string());
        if (uid.empty() || !body.contains("p_v") || !body["p_v"].is_number_integer())
            return json(400, {{"message", "p_uid and p_v are required"}});
        users[uid] = {{"mode", body["p_v"]}, {"email", body.value("p_data", std::string())}};
        return json(200, Json());
    }
    if (rpc == "app_get_flag")
        return json(200, flag);
    return json(404, {{"message", "Could not find the function"}});
}

StubReply RoutingBackendServer::control(const HttpRequest &request, const QString &path)
{
    const Json body = Json::parse(request.body.toStdString(), nullptr, false);
    if (request.method == "GET" && path == QLatin1String("/__stub/users"))
        return json(200, users);
    if (request.method != "POST")
        return StubHttpServer::control(request, path);
    if (path == QLatin1String("/__stub/users") && body.is_object()) {
        for (const auto &[key, value] : body.items()) {
            if (value.is_null())
                users.erase(key);
            else
                users[key] = {{"mode", value}, {"email", ""}};
        }
        return json(200, {{"ok", true}});
    }
    if (path == QLatin1String("/__stub/flag") && body.is_object() && body.contains("value")) {
        flag = body["value"];
        return json(200, {{"ok", true}});
    }
    if (path == QLatin1String("/__stub/script") && body.is_object()) {
        // Entries take effect one by one, so those before a bad one stay stored when the 400 is
        // returned.
        for (const auto &[key, value] : body.items()) {
            if (value.is_null())
                scripts.erase(key);
            else if (value.is_object())
                scripts[key] = value;
            else
                return json(400, {{"message", "a script must be an object or null"}});
        }
        return json(200, {{"ok", true}});
    }
    // Also reached by a known path whose body has the wrong shape.
    return StubHttpServer::control(request, path);
}

} // namespace vesk::stub
