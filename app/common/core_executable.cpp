/*
 * Builds the command lines of the core and the pattern that spots a controller which failed to
 * listen. The check run is the normal run with "-t" in front, so both get the same folder and
 * configuration.
 */
#include "common/core_executable.h"

namespace vesk {

QString coreExecutableName()
{
#ifdef Q_OS_WIN
    return QStringLiteral("VeskCore.exe");
#else
    return QStringLiteral("VeskCore");
#endif
}

QStringList coreCheckArguments(const QString &homeDir, const QString &configPath)
{
    return QStringList{QStringLiteral("-t")} + coreRunArguments(homeDir, configPath);
}

QStringList coreRunArguments(const QString &homeDir, const QString &configPath)
{
    return {QStringLiteral("-d"), homeDir, QStringLiteral("-f"), configPath};
}

const QRegularExpression &coreControllerListenErrorPattern()
{
    // Compiled once and shared by reference; the optional word also lets "External controller TLS
    // listen error" match.
    static const QRegularExpression pattern(QStringLiteral("External controller(?: \\w+)? listen error"),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace vesk
