#pragma once

// Starts the stand-in routing backend (VeskRoutingBackend) on a free loopback port and scripts it, for tests.
// Header-only. The routes are described in routing_backend_server.h.

#include "stand-ins/http_kit/stub_process.h"

#include <nlohmann/json.hpp>

namespace vesk::test {

class StubRoutingBackend : public StubProcess {
public:
    explicit StubRoutingBackend(const QString &apiKey)
        : StubProcess(siblingOfPanel(QStringLiteral("routing_backend/VeskRoutingBackend")),
                      {QStringLiteral("--api-key"), apiKey})
    {
    }

    // {"<user key>": mode | null}
    void setUsers(const nlohmann::ordered_json &users) { control("POST", "/__stub/users", users.dump()); }
    nlohmann::ordered_json users() { return nlohmann::ordered_json::parse(control("GET", "/__stub/users", "")); }
    void setFlag(const nlohmann::ordered_json &value)
    {
        control("POST", "/__stub/flag", nlohmann::ordered_json{{"value", value}}.dump());
    }
    // {"user_lookup": {"status", "json" | "body", "delayMs", "drop", "times"} | null}
    void script(const nlohmann::ordered_json &scripts) { control("POST", "/__stub/script", scripts.dump()); }
};

} // namespace vesk::test
