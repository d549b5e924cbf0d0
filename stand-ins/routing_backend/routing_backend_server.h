#pragma once

#include "../http_kit/stub_http_server.h"

namespace vesk::stub {

// The routing backend's remote procedures, as its hosted database serves them under "/rest/v1/rpc/":
//   POST /rest/v1/rpc/user_lookup    {"p_uid": key}                      the user's mode (a JSON number) or null
//   POST /rest/v1/rpc/user_register  {"p_uid": key, "p_data": e-mail, "p_v": mode}   stores the user; null
//   POST /rest/v1/rpc/app_get_flag   {}                                  the dual-source flag (true/false)
// Each needs the headers "apikey: KEY" and "Authorization: Bearer KEY" (401 otherwise) and a JSON object body
// (400 otherwise). Control routes besides the kit's:
//   POST /__stub/users   {"<key>": mode | null}   sets or removes users
//   POST /__stub/flag    {"value": any JSON}      what app_get_flag answers
//   POST /__stub/script  {"user_lookup": {"status": n, "json": any, "body": "text", "delayMs": n, "drop": true,
//                         "times": n} | null}     a scripted answer replaces the procedure's own ("times" uses)
//   GET  /__stub/users   {"<key>": {"mode": n, "email": "..."}}
class RoutingBackendServer : public StubHttpServer {
public:
    RoutingBackendServer(QByteArray apiKey, std::optional<QSslConfiguration> tls);

protected:
    StubReply serve(const HttpRequest &request, const QString &path) override;
    StubReply control(const HttpRequest &request, const QString &path) override;
    void resetState() override;

private:
    QByteArray apiKey;
    Json users = Json::object();
    Json flag = false;
    Json scripts = Json::object();
};

} // namespace vesk::stub
