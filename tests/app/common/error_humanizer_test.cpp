/*
 * Checks how raw error texts become messages for the user. translateInfraError looks for known
 * markers and answers nullopt when none fits; humanizeError strips the "Exception: " prefix, uses
 * that table, lets short or non-Latin human texts through, and classifies or cuts long raw ones.
 * The fixture feeds the messages from a JSON catalog through a provider, while the last test runs
 * without a provider and takes them from the loaded language.
 */
#include "common/app_localizations.h"
#include "common/error_humanizer.h"
#include "runtime/exceptions.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {
namespace {

// English texts extracted from the shared message catalog.
QJsonObject englishCatalog()
{
    QFile f(qEnvironmentVariable("VESK_SOURCE_DIR") + QStringLiteral("/tests/app/common/data/catalog_en_subset.json"));
    // A gtest ASSERT cannot be used in a function that returns a value, so the failure is recorded
    // by hand. It matters because an empty catalog could make expected and actual texts equal,
    // both being empty.
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "catalog subset missing";
        return {};
    }
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Provider and expectations read the same catalog, so these tests check which message is picked,
// not how it is worded.
class ErrorHumanizer : public ::testing::Test {
protected:
    void SetUp() override
    {
        en = englishCatalog();
        // The lambda captures this and reads the catalog when it is called, so the provider must
        // be removed before the fixture is destroyed; TearDown does that.
        setErrorTextsProvider([this] {
            ErrorTexts t;
            t.errConnTimeout = en[QStringLiteral("errConnTimeout")].toString();
            t.errSendTimeout = en[QStringLiteral("errSendTimeout")].toString();
            t.errRecvTimeout = en[QStringLiteral("errRecvTimeout")].toString();
            t.errConnRefused = en[QStringLiteral("errConnRefused")].toString();
            t.errConnReset = en[QStringLiteral("errConnReset")].toString();
            t.errDnsResolve = en[QStringLiteral("errDnsResolve")].toString();
            t.errSslHandshake = en[QStringLiteral("errSslHandshake")].toString();
            t.errBadResponse = en[QStringLiteral("errBadResponse")].toString();
            t.errConnFailed = en[QStringLiteral("errConnFailed")].toString();
            t.errTimeout = en[QStringLiteral("errTimeout")].toString();
            t.errRespParseFailed = en[QStringLiteral("errRespParseFailed")].toString();
            t.errClassNetDown = en[QStringLiteral("errClassNetDown")].toString();
            t.errClassSsl = en[QStringLiteral("errClassSsl")].toString();
            t.errClassTimeout = en[QStringLiteral("errClassTimeout")].toString();
            t.errClassBadData = en[QStringLiteral("errClassBadData")].toString();
            t.errClassParse = en[QStringLiteral("errClassParse")].toString();
            return t;
        });
    }
    void TearDown() override { setErrorTextsProvider({}); }
    // A key absent from the catalog gives an empty string, not an error.
    QString text(const char *key) const { return en[QLatin1String(key)].toString(); }

    QJsonObject en;
};

TEST_F(ErrorHumanizer, InfraMarkersInTableOrder)
{
    using K = HttpClientException::Kind;
    // The first matching row wins, so texts holding two markers fix the order. Rows built from
    // what() also tie the markers to the wording the exception classes really produce.
    const struct {
        QString error;
        const char *key;
    } cases[] = {
        {HttpClientException(K::connectionTimeout, QStringLiteral("x")).what(), "errConnTimeout"},
        {QStringLiteral("The request connection took longer than 0:00:10"), "errConnTimeout"},
        {HttpClientException(K::sendTimeout, QString()).what(), "errSendTimeout"},
        {HttpClientException(K::receiveTimeout, QString()).what(), "errRecvTimeout"},
        // Row 4 wins over the generic "timeout" of row 10.
        {QStringLiteral("Connection refused after timeout"), "errConnRefused"},
        {QStringLiteral("Connection reset by peer"), "errConnReset"},
        // A socket error is a DNS failure, not a connection failure.
        {SocketException(QStringLiteral("errno = 113")).what(), "errDnsResolve"},
        {QStringLiteral("Failed host lookup: 'a.example'"), "errDnsResolve"},
        {HandshakeException(QStringLiteral("bad")).what(), "errSslHandshake"},
        {QStringLiteral("CERTIFICATE_VERIFY_FAILED"), "errSslHandshake"},
        {HttpClientException(K::badResponse, QStringLiteral("status 500"), 500).what(), "errBadResponse"},
        {QStringLiteral("HttpClientException [bad response]: 404"), "errBadResponse"},
        {HttpClientException(K::connectionError, QStringLiteral("x")).what(), "errConnFailed"},
        {TimeoutException().what(), "errTimeout"},
        {QStringLiteral("operation timeout"), "errTimeout"},
        {QStringLiteral("响应数据为空"), "errBadResponse"},
        {QStringLiteral("响应数据格式异常"), "errRespParseFailed"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(translateInfraError(c.error), text(c.key)) << c.error.toStdString();
        // The same text behind an "Exception: " prefix must lead to the same message.
        EXPECT_EQ(humanizeError(QStringLiteral("Exception: ") + c.error), text(c.key)) << c.error.toStdString();
    }
    // Markers are case-sensitive.
    EXPECT_EQ(translateInfraError(QStringLiteral("Timeout")), std::nullopt);
    // Cancellation has no message of its own: nullopt tells the caller that nothing was
    // translated.
    EXPECT_EQ(translateInfraError(QStringLiteral("HttpClientException [cancel]")), std::nullopt);
}

TEST_F(ErrorHumanizer, HumanTextsPassAndLongRawTextsAreShortened)
{
    // 112 characters, well past the limit for raw text, yet only the prefix goes. The Cyrillic and
    // katakana samples below, 200 and 90 characters long, show the same for other scripts.
    const QString chinese = QStringLiteral("余额不足，无法完成支付。") + QString(100, u'。');
    EXPECT_EQ(humanizeError(QStringLiteral("Exception: ") + chinese), chinese);
    const QString russian = QString(200, QChar(0x0416));
    EXPECT_EQ(humanizeError(russian), russian);
    const QString kana = QString(90, QChar(0x30AB));
    EXPECT_EQ(humanizeError(kana), kana);

    // 80 characters is the longest Latin text kept whole. At 81 it is cut to the first 60 plus an
    // ellipsis, 61 characters in all.
    const QString eighty(80, u'a');
    EXPECT_EQ(humanizeError(eighty), eighty);
    const QString eightyOne(81, u'a');
    EXPECT_EQ(humanizeError(eightyOne), QString(60, u'a') + QChar(0x2026));

    // The padding takes the first text to 115 characters, past the limit of 80, where a known
    // error class must win over plain cutting.
    const QString pad(70, u'x');
    EXPECT_EQ(humanizeError(pad + QStringLiteral(" type 'int' is not a subtype of type 'String'")),
              text("errClassBadData"));
    EXPECT_EQ(humanizeError(QString::fromUtf8(FormatException(pad).what())), text("errClassParse"));

    // Through an exception object too.
    EXPECT_EQ(humanizeError(std::make_exception_ptr(HandshakeException())), text("errSslHandshake"));
    EXPECT_EQ(humanizeError(std::runtime_error("short")), QStringLiteral("short"));
}

TEST_F(ErrorHumanizer, ClassifyOrderAndCut)
{
    // Each of the first two texts carries two markers: the network class is tried before the SSL
    // one, and the SSL one before the timeout.
    EXPECT_EQ(classifyRawError(QStringLiteral("SocketException and HandshakeException")), text("errClassNetDown"));
    EXPECT_EQ(classifyRawError(QStringLiteral("CERTIFICATE and timeout")), text("errClassSsl"));
    EXPECT_EQ(classifyRawError(QStringLiteral("TimeoutException")), text("errClassTimeout"));
    // A quoted type name alone is not enough to count as bad data.
    EXPECT_EQ(classifyRawError(QStringLiteral("type 'x' only")), QStringLiteral("type 'x' only"));
    // Exactly 60 characters is the cut length itself, so nothing is removed and no ellipsis is
    // added.
    EXPECT_EQ(classifyRawError(QString(60, u'b')), QString(60, u'b'));
}

// A plain TEST, since the fixture would install its own provider. It also needs another suite
// name, because gtest refuses to mix TEST and TEST_F in one suite.
TEST(ErrorHumanizerDefaults, TextsComeFromTheCurrentLanguage)
{
    // With no language loaded, the message key itself comes back as the text.
    AppLocalizations::resetForTesting();
    EXPECT_EQ(translateInfraError(QStringLiteral("Connection reset")), QStringLiteral("errConnReset"));
    AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
    EXPECT_EQ(translateInfraError(QStringLiteral("Connection reset")),
              englishCatalog()[QStringLiteral("errConnReset")].toString());
    AppLocalizations::load(Locale{QStringLiteral("zh"), std::nullopt, QStringLiteral("CN")});
    EXPECT_EQ(classifyRawError(QStringLiteral("TimeoutException")), QStringLiteral("超时"));
    // The loaded language is global, so it is reset to keep Chinese texts out of tests that run
    // later.
    AppLocalizations::resetForTesting();
}

} // namespace
} // namespace vesk
