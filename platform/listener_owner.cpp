#include "platform/listener_owner.h"

#include <QFile>
#include <QStringList>

namespace vesk::platform {

namespace {

ListenerOwner *installedOwner = nullptr;

} // namespace

ListenerOwner &ListenerOwner::instance()
{
    static ProcListenerOwner fallback;
    return installedOwner ? *installedOwner : fallback;
}

void ListenerOwner::setInstance(ListenerOwner *owner)
{
    installedOwner = owner;
}

std::optional<uint> ProcListenerOwner::ownerOf(quint16 port)
{
    QFile table(procRoot + QStringLiteral("/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString portHex = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    const QString loopback = QStringLiteral("0100007F") + portHex;
    const QString any = QStringLiteral("00000000") + portHex;
    std::optional<uint> owner;
    table.readLine(); // header
    while (!table.atEnd()) {
        const QStringList fields = QString::fromLatin1(table.readLine()).split(u' ', Qt::SkipEmptyParts);
        // sl, local address, remote address, state, queues, timer, retransmits, uid, ...
        if (fields.size() < 8 || fields[3] != u"0A" || (fields[1] != loopback && fields[1] != any))
            continue;
        bool ok = false;
        const uint uid = fields[7].toUInt(&ok);
        if (!ok)
            continue;
        if (!owner || uid != 0)
            owner = uid;
    }
    return owner;
}

} // namespace vesk::platform
