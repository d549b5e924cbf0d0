#pragma once

#include "panel_model.h"

#include <QHash>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>

#include <memory>
#include <string>
#include <vector>

class QTcpSocket;

namespace vesk::stub {

// Serves the panel API under /api/v1 (and, in VUzuzi mode, subscriptions under /s/{token}) over HTTP or HTTPS, and
// the control routes under /__stub/:
//   POST /__stub/script  {"routes": {"GET /api/v1/user/info": {"status": n, "json": {...} | "body": "text",
//                         "headers": {"Date": "..."}, "delayMs": n, "drop": true, "redirect": "url",
//                         "times": n, "bodyDelayMs": n, "resetAfterBytes": n, "padBytes": n,
//                         "fill": {"at": "/data", "count": n, "item": {...}}} | null}}
//                        a scripted route answers instead of the panel ("times" uses; "delayMs" holds the head back,
//                        "bodyDelayMs" the body after the head; "resetAfterBytes" ends the connection after that
//                        many body bytes, short of the length the head declares; a client may resend a GET whose
//                        connection ended before it read the answer, as Qt does twice, so a test that must see the
//                        cut itself scripts it without "times"; "fill" adds n copies of the item after the list at
//                        that place of "json", ids counting on, and "padBytes" adds blanks after the body: huge replies
//                        without sending them here)
//   POST /__stub/subscription {"key": "…", "wrap": bool, "yaml": "…" | null}  the encryption key of the "vesk"
//                        variant, a {"data": …} wrapper, the profile served instead of the built-in one
//   POST /__stub/mirror  {"tlsFailure": bool} → {"port": n}: a second plain-HTTP port serving the same routes and
//                        state, or (tlsFailure) a port whose every answer breaks a TLS handshake
// Subscriptions (/api/v1/client/subscribe?token=…, and /s/{token} in VUzuzi mode) follow the "flag" query or else
// the user agent: "vesk" the encrypted profile, "meta"/"clash" the YAML, anything else the base64 link list.
//   POST /__stub/user    {"expired_at": n | null, "banned": 0 | 1, "transfer_enable": n, …} sets the demo user's fields
//   POST /__stub/ticket-reply {"id": n, "message": "…"}  support answers the ticket (without an id: the newest open
//                        one); 404 when there is none
//   POST /__stub/notices [notice, …]  replaces the published notices (five to a page of /user/notice/fetch)
//   POST /__stub/orders  {"orders": [{"status": n, "total_amount": n, "payment_id": n, "age_seconds": n, …}]} adds
//                        orders of the demo user (fields over a pending monthly order of plan 1)
//   POST /__stub/payment {"spend_balance": bool, "activating_readings": n | null}  whether plan orders spend the
//                        user's balance first (they do unless told otherwise, as real panels always do); a paid
//                        order shows status 1 for n readings of its status before status 3
//   POST /__stub/plant   {"text": "…{key}…", "keep": ["token", …]} | {}  puts the text (its "{key}" replaced by
//                        the field's name) before every string of the API's JSON answers outside /passport/, except
//                        fields named in "keep" or ending in "url"; {} stops it
//   POST /__stub/reset   drops every script and the request log
//   GET  /__stub/requests  [{"method", "target", "headers": {lower-case name: value}, "body"}], oldest first
class PanelServer : public QObject {
public:
    PanelServer(PanelMode mode, std::optional<QSslConfiguration> tls, QObject *parent = nullptr);

    // "host:port"; the error text, empty on success.
    QString listen(const QString &address);
    quint16 port() const;
    // Keeps what users change in this file from now on (written whole before each answer that changed it), after
    // taking the state it holds. A missing file starts fresh; so does a damaged one, whose fault is returned (empty
    // otherwise), and the next change writes over it.
    QString useStateFile(const QString &path);

private:
    void accept();
    void adopt(QTcpSocket *socket);
    // The port's number, empty when none could be opened.
    QString openMirror(bool tlsFailure);
    void readFrom(QTcpSocket *socket);
    void dispatch(QTcpSocket *socket, const HttpRequest &request);
    void respond(QTcpSocket *socket, const HttpRequest &request, const PanelResponse &response);
    PanelResponse control(const HttpRequest &request, const QString &path);
    // A scripted entry's "json", with the copies its "fill" asks for ({"at": JSON pointer, "count": n, "item": {...}})
    // added after the list found there, their "id" counting on from its length: replies of a hundred thousand rows
    // without sending them here.
    static PanelJson filled(const PanelJson &entry);
    // The API's own answer to `path` (after the prefix), with the planted text in its strings when asked for.
    PanelResponse answer(const HttpRequest &request, const QString &path);
    void saveState();

    PanelModel model;
    std::unique_ptr<QTcpServer> server;
    std::vector<std::unique_ptr<QTcpServer>> mirrors;
    QHash<QTcpSocket *, QByteArray> buffers;
    PanelJson scripts = PanelJson::object();
    PanelJson requests = PanelJson::array();
    PanelJson planted = PanelJson::object();
    QString stateFile;
    std::string savedState;
};

} // namespace vesk::stub
