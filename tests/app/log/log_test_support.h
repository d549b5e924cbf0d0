#pragma once

#include "log/board_logger.h"
#include "log/file_log_sink.h"
#include "support/test_kit.h"
#include "support/virtual_clock.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <memory>

namespace vesk::test {

// A log file sink of its own in the test's home folder, installed as the process-wide sink, under
// virtual time.
class LogSinkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clock.setWallClock(QDateTime(QDate(2026, 12, 14), QTime(9, 5, 3)));
        sink = std::make_unique<FileLogSink>();
        FileLogSink::setInstance(sink.get());
        setInAppLogHook({});
        clearCapturedQtMessages();
    }

    void TearDown() override
    {
        setInAppLogHook({});
        BoardLogger::install(nullptr);
        FileLogSink::setInstance(nullptr);
        sink.reset();
    }

    void initSink(const QString &suffix = {}) { await(sink->init(testHome(), suffix), &clock); }

    // Lines on disk once everything handed to the writer is written.
    QStringList fileLines(const QString &name = QStringLiteral("vesk.log"))
    {
        sink->waitForWriter();
        QFile file(QDir(testHome()).filePath(QStringLiteral("vesk-logs/") + name));
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    VirtualClock clock;
    std::unique_ptr<FileLogSink> sink;
};

} // namespace vesk::test
