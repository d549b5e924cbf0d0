#pragma once

#include "../http_kit/stub_http_server.h"

namespace vesk::stub {

// Serves objects by path (GET only) and, besides the kit's routes, the control route
//   POST /__stub/objects  {"/2.json": {"json": {...} | "body": "text", "xorKey": "k", "status": n,
//                          "redirect": "url", "delayMs": n, "drop": true} | null}
//                         with "xorKey" the object is served as base64 of its bytes XORed with the key's bytes
// Any other path answers 404 with a small HTML page, as object storage does.
class ObjectStorageServer : public StubHttpServer {
public:
    using StubHttpServer::StubHttpServer;

protected:
    StubReply serve(const HttpRequest &request, const QString &path) override;
    StubReply control(const HttpRequest &request, const QString &path) override;
    void resetState() override { objects = Json::object(); }

private:
    Json objects = Json::object();
};

} // namespace vesk::stub
