#pragma once

// Starts the stand-in object storage (VeskObjectStorage) on a free loopback port and scripts it, for tests.
// Header-only; every call blocks with bounded waits. The control routes are described in object_storage_server.h.

#include "stand-ins/http_kit/stub_process.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace vesk::test {

class StubObjectStorage : public StubProcess {
public:
    explicit StubObjectStorage(std::optional<Tls> tls = std::nullopt) : StubProcess(executablePath(), {}, tls) {}

    static QString executablePath() { return siblingOfPanel(QStringLiteral("object_storage/VeskObjectStorage")); }

    // The address of an object: "https://127.0.0.1:PORT/2.json" (http without TLS).
    QString url(const QString &path) const { return baseUrl() + path; }

    // {"/2.json": {"json" | "body", "xorKey", "status", "redirect", "delayMs", "drop"} | null}
    void put(const nlohmann::ordered_json &objects) { control("POST", "/__stub/objects", objects.dump()); }
};

} // namespace vesk::test
