#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <array>

namespace vesk {

// What the client relies on of the mihomo core executable: its name beside the client, its command lines,
// its files and the output lines that tell how a start went. The client and the helper only run and steer it.

// "VeskCore.exe" on Windows and "VeskCore" elsewhere, in the client executable's folder.
QString coreExecutableName();

// The check run: exit code 0 means the configuration is valid; otherwise standard error (else standard
// output) says why.
QStringList coreCheckArguments(const QString &homeDir, const QString &configPath);
// The run, by the client or by the helper; the helper accepts no other arguments.
QStringList coreRunArguments(const QString &homeDir, const QString &configPath);

// The running configuration in the home folder: JSON text, which the core reads as YAML.
inline constexpr char runningConfigFileName[] = "running_config.yaml";
// Geodata the core looks for in its home folder.
inline constexpr std::array<const char *, 3> coreGeodataFiles{"geoip.metadb", "GeoSite.dat", "ASN.mmdb"};

// The controller answers this once the core is ready.
inline constexpr char coreReadyPath[] = "/version";
// The three streams the client reads.
inline constexpr char coreTrafficPath[] = "/traffic";
inline constexpr char coreMemoryPath[] = "/memory";
inline constexpr char coreLogsPath[] = "/logs?level=debug";

// A controller that cannot listen prints a line matching this, in any case, anywhere in the line.
const QRegularExpression &coreControllerListenErrorPattern();

} // namespace vesk
