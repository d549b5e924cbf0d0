#include "common/core_digest.h"
#include "common/core_executable.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace vesk {
namespace {

// The build places a core beside the client and bakes the digest of exactly that file into the client (and the
// helper), so both accept the core that is there and nothing else.
TEST(CoreDigest, IsTheDigestOfTheCorePlacedBesideTheClient)
{
    QFile core(QDir(qEnvironmentVariable("VESK_TEST_BIN_DIR")).filePath(coreExecutableName()));
    ASSERT_TRUE(core.open(QIODevice::ReadOnly)) << core.fileName().toStdString();
    EXPECT_TRUE(core.permissions() & QFileDevice::ExeOwner);
    const QByteArray digest = QCryptographicHash::hash(core.readAll(), QCryptographicHash::Sha256).toHex();
    EXPECT_EQ(QByteArray(build::coreSha256), digest);
}

} // namespace
} // namespace vesk
