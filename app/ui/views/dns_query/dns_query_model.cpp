/*
 * Runs DNS queries through an exchangeable resolver and shows the newest result as list rows.
 * query() launches run(), which marks the model busy, awaits the resolver and swaps the result in
 * under a model reset. The result state, the failure text and the row count are all derived from
 * that one stored result, so they agree with each other. A ticket number per run decides whose
 * answer counts when queries overlap.
 */
#include "ui/views/dns_query/dns_query_model.h"

#include "common/app_localizations.h"
#include "core/mihomo_core.h"
#include "runtime/launch.h"

#include <exception>

namespace vesk {

DnsQueryModel::DnsQueryModel(QObject *parent) : DnsQueryModel(Resolver{}, parent) {}

DnsQueryModel::DnsQueryModel(Resolver given, QObject *parent) : QAbstractListModel(parent), resolver(std::move(given))
{
    if (!resolver) {
        resolver = [](QString domain, QString recordType) {
            return MihomoCore::instance().dnsQuery(std::move(domain), std::move(recordType));
        };
    }
}

DnsQueryModel::~DnsQueryModel() = default;

QStringList DnsQueryModel::recordTypes()
{
    return {QStringLiteral("A"),   QStringLiteral("AAAA"), QStringLiteral("CNAME"),
            QStringLiteral("TXT"), QStringLiteral("MX"),   QStringLiteral("NS")};
}

void DnsQueryModel::setRecordType(const QString &value)
{
    const QString next = recordTypes().contains(value) ? value : QStringLiteral("A");
    // Compared after the fallback, so an unknown value given while "A" is set emits nothing.
    if (next == type)
        return;
    type = next;
    emit changed();
}

QString DnsQueryModel::resultState() const
{
    if (!current)
        return QStringLiteral("none");
    // A message outranks any answers; rowCount() follows the same rule and gives a failed result
    // no rows.
    if (current->message)
        return QStringLiteral("failed");
    return current->answers.isEmpty() ? QStringLiteral("empty") : QStringLiteral("answers");
}

QString DnsQueryModel::failureText() const
{
    return current && current->message ? AppLocalizations().resolveFailed(*current->message) : QString();
}

void DnsQueryModel::query(const QString &domain)
{
    const QString trimmed = domain.trimmed();
    if (trimmed.isEmpty())
        return;
    launch(QStringLiteral("dns query"), run(trimmed));
}

Task<void> DnsQueryModel::run(QString domain)
{
    // Checked here as well, since run() is public and can be started without query().
    if (domain.trimmed().isEmpty())
        co_return;
    // A second query raises `latest` to 2, so the first, holding ticket 1, is dropped when it
    // returns.
    const quint64 ticket = ++latest;
    const std::weak_ptr<int> weak = alive;
    // The previous result stays visible during the wait. A query started while another is running
    // finds the flag already set and needs no signal.
    if (!isLoading) {
        isLoading = true;
        emit changed();
    }
    models::DnsQueryResult answer;
    // The call runs on a copy: a closure that suspends must outlive a page closed meanwhile.
    const Resolver call = resolver;
    try {
        answer = co_await call(domain.trimmed(), type);
    } catch (const std::exception &error) {
        // The facade answers failures as messages; a resolver that throws anyway must not leave the page busy.
        answer.message = QString::fromUtf8(error.what());
    }
    // An older query answering late would replace what the user asked for last.
    if (weak.expired() || ticket != latest)
        co_return;
    beginResetModel();
    current = std::move(answer);
    // Cleared only here: a superseded run has already returned above and leaves the flag to the
    // newest one.
    isLoading = false;
    endResetModel();
    emit changed();
}

int DnsQueryModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() || !current || current->message)
        return 0;
    return int(current->answers.size());
}

QVariant DnsQueryModel::data(const QModelIndex &index, int role) const
{
    // rowCount() is 0 without a result or with a failed one, so a row that passes this test proves
    // that `current` holds a value.
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const models::DnsAnswer &answer = current->answers[index.row()];
    switch (role) {
    case TypeNameRole:
        return answer.typeName();
    case DataRole:
        return answer.data;
    case TtlRole:
        return QStringLiteral("TTL %1s").arg(answer.ttl);
    default:
        return {};
    }
}

QHash<int, QByteArray> DnsQueryModel::roleNames() const
{
    return {{TypeNameRole, "typeName"}, {DataRole, "answerData"}, {TtlRole, "ttlText"}};
}

} // namespace vesk
