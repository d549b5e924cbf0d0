#pragma once

#include <QString>

#include <optional>
#include <utility>

namespace vesk {

// A logger tagged with the name of the source file that owns it: "[tag] message" to BoardLogger.
class FileLogger {
public:
    explicit FileLogger(QString tag) : tag(std::move(tag)) {}

    void debug(const QString &message) const;
    void info(const QString &message) const;
    void warning(const QString &message, const std::optional<QString> &error = std::nullopt) const;
    void error(const QString &message, const std::optional<QString> &error = std::nullopt,
               const std::optional<QString> &stackTrace = std::nullopt) const;

    const QString &name() const { return tag; }

private:
    QString prefixed(const QString &message) const;

    QString tag;
};

} // namespace vesk
