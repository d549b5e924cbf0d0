#pragma once

#include "platform/tool_runner.h"

#include <QList>
#include <QString>

namespace vesk::platform {

// One registry value the Windows registration writes under HKEY_CURRENT_USER.
struct RegistryValue {
    QString key;
    // Empty for the key's default value.
    QString name;
    QString data;
    bool operator==(const RegistryValue &) const = default;
};

// Registers the client as the handler of its URL scheme for the current user. Throws on failure.
class UrlSchemeRegistrar {
public:
    virtual ~UrlSchemeRegistrar() = default;
    virtual QCoro::Task<void> registerScheme(QString scheme, QString executablePath) = 0;

    // What Windows gets: "URL Protocol" on the scheme key and the open command, which passes the link as "%1".
    static QList<RegistryValue> windowsEntries(const QString &scheme, const QString &executablePath);
    // Only a letter followed by letters and digits: the scheme becomes part of file names and MIME types.
    static bool isValidScheme(const QString &scheme);
};

// An "x-scheme-handler/<scheme>" desktop entry in the user's applications folder, made the default handler
// with "xdg-mime default" through the tool runner.
class XdgUrlSchemeRegistrar final : public UrlSchemeRegistrar {
public:
    // `applicationsDir` is usually "$XDG_DATA_HOME/applications".
    XdgUrlSchemeRegistrar(QString applicationsDir, QString appName, ToolRunner &runner);

    QCoro::Task<void> registerScheme(QString scheme, QString executablePath) override;

    static QString entryFileName(const QString &scheme);
    static QString entryText(const QString &scheme, const QString &appName, const QString &executablePath);
    static QStringList xdgMimeArguments(const QString &scheme);
    static QString defaultDir();

private:
    QString dir;
    QString appName;
    ToolRunner &runner;
};

} // namespace vesk::platform
