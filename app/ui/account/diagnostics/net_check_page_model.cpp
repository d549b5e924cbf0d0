/*
 * Checks a domain in up to three passes: name lookup, direct requests, and requests through the
 * proxy when a connection is up. Results are added to the lists as they arrive, with a change
 * signal each time, so the page fills while the run goes on. The run keeps its own copies of the
 * probes, host and alive flag, because the page can be destroyed during any await. System access
 * goes through replaceable seams, and the same lists feed both the QML view and the copied report.
 */
#include "ui/account/diagnostics/net_check_page_model.h"

#include "account/common/board_notification.h"
#include "common/app_localizations.h"
#include "desktop/vpn_lifecycle_service.h"
#include "runtime/clock.h"
#include "runtime/launch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QVariantMap>

namespace vesk::account {

namespace {

// The map keys are the names QML reads, so a renamed key must be changed there too.
QVariantList linesForQml(const QList<NetCheckStep> &steps)
{
    QVariantList out;
    for (const NetCheckStep &step : steps) {
        out << QVariantMap{{QStringLiteral("label"), step.label},
                           {QStringLiteral("ok"), step.ok},
                           {QStringLiteral("detail"), step.detail},
                           {QStringLiteral("ms"), step.ms}};
    }
    return out;
}

// Connected means a start time that lies in the past; the age in whole seconds.
std::optional<qint64> connectionAge(const std::optional<QDateTime> &started)
{
    if (!started || !started->isValid()) {
        return std::nullopt;
    }
    const qint64 ms = started->msecsTo(Clock::instance().now());
    // The test is on milliseconds, before the division: 400 ms gives 0 and still counts as
    // connected, 1500 ms gives 1, and a start time in the future gives nothing.
    return ms > 0 ? std::optional<qint64>(ms / 1000) : std::nullopt;
}

} // namespace

NetCheckPageModel::Seams NetCheckPageModel::Seams::product()
{
    Seams s;
    s.probes = NetCheckProbes::system();
    s.startTime = [] { return VpnLifecycleService::instance().startTime(); };
    s.copyText = [](const QString &text) {
        // Without a GUI application there is no clipboard, and the text is dropped.
        if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && QGuiApplication::clipboard()) {
            QGuiApplication::clipboard()->setText(text);
        }
    };
    s.notify = [](const QString &text) { BoardNotification::showSuccess(text); };
    return s;
}

NetCheckPageModel::NetCheckPageModel(QObject *parent) : NetCheckPageModel(Seams::product(), parent) {}

NetCheckPageModel::NetCheckPageModel(Seams given, QObject *parent) : QObject(parent), seams(std::move(given)) {}

// A suspended run shares this flag and stops when it finds it false.
NetCheckPageModel::~NetCheckPageModel()
{
    *alive = false;
}

void NetCheckPageModel::setDomain(const QString &text)
{
    if (text != field) {
        field = text;
        emit domainChanged();
    }
}

// Worked out from the start time on each call, not stored.
bool NetCheckPageModel::connected() const
{
    return seams.startTime && connectionAge(seams.startTime()).has_value();
}

QVariantList NetCheckPageModel::dnsForQml() const
{
    return linesForQml(dnsList);
}

QVariantList NetCheckPageModel::directForQml() const
{
    return linesForQml(directList);
}

QVariantList NetCheckPageModel::proxiedForQml() const
{
    return linesForQml(proxiedList);
}

void NetCheckPageModel::start()
{
    if (busy || field.trimmed().isEmpty()) {
        return;
    }
    launch(QStringLiteral("network diagnosis"), run());
}

Task<void> NetCheckPageModel::run()
{
    // Tested here as well as in start, so a direct call cannot begin a second run or check an
    // empty domain.
    if (busy || field.trimmed().isEmpty()) {
        co_return;
    }
    const std::shared_ptr<bool> shown = alive;
    const NetCheckProbes probes = seams.probes;
    const QString host = field.trimmed();
    // Taken once, so the status line and the choice of passes agree even if the connection changes
    // during the run.
    const std::optional<qint64> age = connectionAge(seams.startTime ? seams.startTime() : std::nullopt);
    busy = true;
    // Results of the last run go before the first signal, so old and new lines do not mix.
    dnsList.clear();
    directList.clear();
    proxiedList.clear();
    statusLine = age ? appLocalizations().connectedFor(connectionAgeText(*age)) : appLocalizations().notConnected();
    emit changed();

    auto dns = checkNetCheckDns(host, probes);
    QList<NetCheckStep> dnsLines = co_await dns;
    // Nothing is stored or reset here, because the model no longer exists.
    if (!*shown) {
        co_return;
    }
    dnsList = std::move(dnsLines);
    emit changed();

    // The clients outlive the page when it goes away mid-request; they are the coroutine's, not the model's.
    const std::unique_ptr<QNetworkAccessManager> direct(probes.directClient(nullptr));
    auto directPass = checkPass(direct.get(), &NetCheckPageModel::directList, shown, probes.endpoints);
    // False means the page is gone, so even busy must not be touched.
    if (!co_await directPass) {
        co_return;
    }
    // Without a connection the proxied list stays empty.
    if (age) {
        const std::unique_ptr<QNetworkAccessManager> proxied(probes.proxiedClient(nullptr));
        auto proxiedPass = checkPass(proxied.get(), &NetCheckPageModel::proxiedList, shown, probes.endpoints);
        if (!co_await proxiedPass) {
            co_return;
        }
    }
    busy = false;
    emit changed();
}

// The member pointer lets one loop fill either list. The flag and endpoints come by value, so they
// last as long as the coroutine; the client belongs to the caller, which awaits this pass.
Task<bool> NetCheckPageModel::checkPass(QNetworkAccessManager *client, QList<NetCheckStep> NetCheckPageModel::*list,
                                        std::shared_ptr<bool> shown, QList<QUrl> endpoints)
{
    for (const QUrl &url : endpoints) {
        auto check = checkNetCheckHttp(url, client);
        const NetCheckStep step = co_await check;
        // Must come before the append, which writes to the model.
        if (!*shown) {
            co_return false;
        }
        (this->*list).append(step);
        emit changed();
    }
    co_return true;
}

QString NetCheckPageModel::reportText() const
{
    // Before the first run there is no status line, so the report says that nothing is running.
    return netCheckReportText({Clock::instance().now(), field, statusLine.value_or(appLocalizations().notRunning()),
                               dnsList, directList, proxiedList});
}

void NetCheckPageModel::copyReport()
{
    if (seams.copyText) {
        seams.copyText(reportText());
    }
    if (seams.notify) {
        seams.notify(appLocalizations().reportCopied());
    }
}

} // namespace vesk::account
