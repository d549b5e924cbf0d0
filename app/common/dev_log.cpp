/*
 * Writes one "[name] message" line to Qt's debug output, without quoting it.
 */
#include "common/dev_log.h"

#include <QDebug>

namespace vesk {

void devLog(const char *name, const QString &message)
{
    qDebug().noquote() << QStringLiteral("[%1] %2").arg(QString::fromLatin1(name), message);
}

} // namespace vesk
