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
    const QString portHex = QStringLiteral(":%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    // Loopback clients reach listeners on 127.0.0.1 and on every address; on IPv6 sockets also those on every
    // address (dual stack) and on the IPv4-mapped loopback address.
    const QStringList tcp{QStringLiteral("0100007F") + portHex, QStringLiteral("00000000") + portHex};
    const QStringList tcp6{QStringLiteral("00000000000000000000000000000000") + portHex,
                           QStringLiteral("0000000000000000FFFF00000100007F") + portHex};
    std::optional<uint> owner;
    for (const auto &[file, addresses] :
         {std::pair{QStringLiteral("/net/tcp"), tcp}, std::pair{QStringLiteral("/net/tcp6"), tcp6}}) {
        QFile table(procRoot + file);
        if (!table.open(QIODevice::ReadOnly))
            continue;
        table.readLine(); // header
        while (!table.atEnd()) {
            const QStringList fields = QString::fromLatin1(table.readLine()).split(u' ', Qt::SkipEmptyParts);
            // sl, local address, remote address, state, queues, timer, retransmits, uid, ...
            if (fields.size() < 8 || fields[3] != u"0A" || !addresses.contains(fields[1]))
                continue;
            bool ok = false;
            const uint uid = fields[7].toUInt(&ok);
            if (!ok)
                continue;
            if (!owner || uid != 0)
                owner = uid;
        }
    }
    return owner;
}

} // namespace vesk::platform
