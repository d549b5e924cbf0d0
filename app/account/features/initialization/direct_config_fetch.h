#pragma once

// The last way to panel URLs when the regular remote-configuration refresh left none: the configuration document
// fetched straight from its source URLs, decoded here and handed to the configuration facade.

#include "runtime/json.h"
#include "runtime/task.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vesk::account {

// One GET on a source URL, direct (no proxy), certificates verified: the status and the body. Transport failures
// are thrown (SocketException, TimeoutException, HandshakeException …).
struct DirectFetchAnswer {
    int status = 0;
    QByteArray body;
};

struct DirectFetchPorts {
    // The source URLs in order and the document key of the current remote-configuration mode.
    std::function<QStringList()> sources;
    std::function<QString()> key;
    std::function<Task<DirectFetchAnswer>(QString url)> get;
    // Applies the accepted document.
    std::function<Task<void>(Json document)> apply;
    std::function<void(const QString &issue, const QString &detail, const QMap<QString, QString> &tags)> reportIssue;
};

// The product's ports: the mode's sources and key, a direct HTTP client, the configuration facade and the crash
// reporter.
DirectFetchPorts defaultDirectFetchPorts();

// Made with std::make_shared: the sources that are still out when a document is accepted keep it alive.
class DirectConfigFetch : public std::enable_shared_from_this<DirectConfigFetch> {
public:
    explicit DirectConfigFetch(DirectFetchPorts ports);

    // Fetches every source at once and applies the first usable document in source order: source k is taken as
    // soon as sources 1 … k−1 have failed, without waiting for the later ones. None usable: one issue report that
    // names every failure class. Never throws for a failing source. The 1-based position of the applied source,
    // or none.
    Task<std::optional<int>> run();

    // One source: its decoded and normalised document, or none (the failure class is recorded).
    Task<std::optional<Json>> fetchOne(QString url);

    // Decoding of a body: plain JSON, or base64 of the JSON XORed with the key. Throws FormatException.
    static Json decode(const QByteArray &body, const QString &key);
    // The short form {"domains": [...], "panel_type": ...} as the full form with "panels"; others unchanged.
    static Json normalise(Json document);
    static bool hasPanels(const Json &document);

    QStringList failureClasses() const { return failures; }
    int sourcesReached() const { return reached; }

private:
    void addFailure(const QString &failureClass);

    DirectFetchPorts ports;
    QStringList failures;
    int reached = 0;
};

} // namespace vesk::account
