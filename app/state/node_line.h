#pragma once

#include "runtime/json.h"
#include "runtime/task.h"
#include "state/provider_container.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace vesk {

// An alternative entry line offered by the remote configuration: every node of the running configuration connects
// to `host` instead of its own server, keeping its own server name for TLS or the HTTP Host.
struct NodeLine {
    static constexpr int maxNameLength = 32;

    // 1 to 32 characters.
    QString name;
    // Lower case: a domain name, an IPv4 or an IPv6 address.
    QString host;

    Json toJson() const;
    QString encode() const;
    // "NodeLine(name → host)".
    QString toString() const;
    // Only an object with a non-empty name and an acceptable host gives a line; the name is trimmed and cut to 32
    // characters, the host trimmed and lower-cased.
    static std::optional<NodeLine> fromJson(const Json &value);
    // None for none, an empty text or a text that is not such an object.
    static std::optional<NodeLine> decode(const std::optional<QString> &text);
    bool operator==(const NodeLine &) const = default;
};

size_t qHash(const NodeLine &line, size_t seed = 0);

// The lines of the remote configuration's "node_lines": the valid ones in order, one per host, at most 20.
QList<NodeLine> parseNodeLines(const Json &value);

// Points every node of the running configuration ("proxies") at the line's host, keeping each node's own server
// name where its protocol needs it. Nodes that are not maps, that `skip` selects, wireguard nodes and nodes without
// a server are left alone. Returns how many nodes were rewritten.
int applyNodeLine(Json &config, const NodeLine &line, const std::function<bool(const Json &node)> &skip);

// An IPv4 address, or an IPv6 address without a zone.
bool isIpLiteral(const QString &text);
// Whether a lower-cased, trimmed text may serve as a line host: an IP address or a domain of two labels or more.
bool isValidLineHost(const QString &host);

// The chosen line (none: the default line, the subscription as it is), kept under "node_line_v1".
class NodeLineNotifier final : public Notifier<std::optional<NodeLine>> {
public:
    static constexpr auto preferenceKey = "node_line_v1";

    // The stored selection.
    std::optional<NodeLine> build() override;

    // The stored selection, none when there is none or it cannot be read; the setup pipeline reads it directly.
    static Task<std::optional<NodeLine>> readSelected();
    // Makes a line the selection, stores it and applies the current profile again in the background.
    Task<void> select(std::optional<NodeLine> line);
    // Keeps the selection in step with the offered lines: a line whose host is no longer offered falls back to the
    // default line; a renamed line keeps its host and takes the new name without applying the profile again.
    Task<void> reconcile(QList<NodeLine> offered);

private:
    static std::optional<NodeLine> storedSelection();
    static void store(const std::optional<NodeLine> &line);
};

extern const NotifierProvider<NodeLineNotifier> nodeLineProvider;

} // namespace vesk
