/*
 * Answers GET requests from a table of scripted objects keyed by decoded path. control fills the
 * table, checking a whole batch before storing any of it, and serve reads an entry's optional
 * fields anew for each request. A field of the wrong type therefore shows up when the object is
 * fetched, as the kit's 500, and not when it is stored.
 */
#include "object_storage_server.h"

namespace vesk::stub {

namespace {
// The key must not be empty, as its length is the divisor. The text "A" (0x41) under the key "k"
// (0x6B) becomes 0x2A, sent as "Kg==".
QByteArray xorBase64(const QByteArray &plain, const QByteArray &key)
{
    QByteArray out = plain;
    for (qsizetype i = 0; i < out.size(); ++i)
        out[i] = char(out[i] ^ key[i % key.size()]);
    return out.toBase64();
}
} // namespace

StubReply ObjectStorageServer::serve(const HttpRequest &request, const QString &path)
{
    const std::string key = path.toStdString();
    // The lookup comes before objects[key], which would otherwise insert a null entry for an
    // unknown path.
    if (request.method != "GET" || !objects.contains(key))
        return {404, "<html>\n<head><title>404 Not Found</title></head>\n<body>NoSuchKey</body>\n</html>", "text/html"};
    const Json &entry = objects[key];
    StubReply reply;
    reply.drop = entry.value("drop", false);
    reply.status = entry.value("status", 200);
    QByteArray body = entry.contains("json") ? QByteArray::fromStdString(entry["json"].dump())
                                             : QByteArray::fromStdString(entry.value("body", std::string()));
    const std::string xorKey = entry.value("xorKey", std::string());
    if (!xorKey.empty()) {
        body = xorBase64(body, QByteArray::fromStdString(xorKey));
        reply.contentType = "application/octet-stream";
    }
    reply.body = body;
    if (entry.contains("redirect")) {
        // Read a second time because a redirect defaults to 302 instead of 200; a scripted status
        // still wins.
        reply.status = entry.value("status", 302);
        reply.headers.append({"Location", QByteArray::fromStdString(entry.value("redirect", std::string()))});
    }
    reply.delayMs = entry.value("delayMs", 0);
    return reply;
}

StubReply ObjectStorageServer::control(const HttpRequest &request, const QString &path)
{
    if (request.method == "POST" && path == QLatin1String("/__stub/objects")) {
        // Parsing without exceptions turns bad JSON into a value that is no object, which gets the
        // 400 below.
        const Json body = Json::parse(request.body.toStdString(), nullptr, false);
        if (!body.is_object())
            return json(400, {{"message", "expected {path: object}"}});
        // Checked in a pass of its own, so one bad entry leaves the stored objects as they were.
        for (const auto &[key, value] : body.items()) {
            if (!value.is_null() && !value.is_object())
                return json(400, {{"message", "an object entry must be an object or null"}});
        }
        for (const auto &[key, value] : body.items()) {
            if (value.is_null())
                objects.erase(key);
            else
                objects[key] = value;
        }
        return json(200, {{"ok", true}});
    }
    return StubHttpServer::control(request, path);
}

} // namespace vesk::stub
