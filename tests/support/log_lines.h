#pragma once

#include "log/board_logger.h"

#include <QStringList>

namespace vesk::test {

// The board log's lines as written, all together and by level; installed with BoardLogger::install for the span a
// test looks at.
struct LogLines : LoggerInterface {
    void debug(const QString &m, const std::optional<QString> &, const std::optional<QString> &) override
    {
        all << m;
        debugs << m;
    }
    void info(const QString &m, const std::optional<QString> &, const std::optional<QString> &) override
    {
        all << m;
        infos << m;
    }
    void warning(const QString &m, const std::optional<QString> &, const std::optional<QString> &) override
    {
        all << m;
        warnings << m;
    }
    void error(const QString &m, const std::optional<QString> &, const std::optional<QString> &) override
    {
        all << m;
        errors << m;
    }
    QStringList all;
    QStringList debugs;
    QStringList infos;
    QStringList warnings;
    QStringList errors;
};

} // namespace vesk::test
