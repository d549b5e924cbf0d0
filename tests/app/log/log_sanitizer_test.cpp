#include "log/log_sanitizer.h"
#include "support/virtual_clock.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

struct Case {
    const char *input;
    const char *expected;
};

void expectAll(QString (*scrub)(const QString &), const std::vector<Case> &cases)
{
    for (const Case &c : cases) {
        EXPECT_EQ(scrub(QString::fromUtf8(c.input)).toStdString(), c.expected) << "input: " << c.input;
    }
}

} // namespace

TEST(LogSanitizer, MaskForms)
{
    EXPECT_EQ(vesk::maskToken(QStringLiteral("12345678")), QStringLiteral("****"));
    EXPECT_EQ(vesk::maskToken(QStringLiteral("abcdefghi")), QStringLiteral("abcd...fghi"));

    EXPECT_EQ(vesk::maskDomain(QStringLiteral("10.1.2.3")), QStringLiteral("10.***.***.3"));
    EXPECT_EQ(vesk::maskDomain(QStringLiteral("abcdef")), QStringLiteral("a***"));
    EXPECT_EQ(vesk::maskDomain(QStringLiteral("example.com")), QStringLiteral("exa***com"));
    EXPECT_EQ(vesk::maskDomain(QString()), QString());

    EXPECT_EQ(vesk::maskEmail(QStringLiteral("ab@x.com")), QStringLiteral("a*@x.com"));
    EXPECT_EQ(vesk::maskEmail(QStringLiteral("abcd@x.com")), QStringLiteral("a**d@x.com"));
    EXPECT_EQ(vesk::maskEmail(QStringLiteral("a@x.com")), QStringLiteral("a@x.com"));
    EXPECT_EQ(vesk::maskEmail(QStringLiteral("no-at-sign")), QStringLiteral("no-at-sign"));
}

TEST(LogSanitizer, MaskUrlKeepsShapeAndHidesSecrets)
{
    EXPECT_EQ(vesk::maskUrl(QStringLiteral(
                  "https://api.example.com/v1/abcdefghijklmnopqrst/info?access_token=secretvalue&page=2&page=3")),
              QStringLiteral("https://api***com/v1/abcd****/info?access_token=secr****&page=3"));
    // User information and fragment never survive; the port does.
    EXPECT_EQ(vesk::maskUrl(QStringLiteral("https://user:pw@host.example.com:8443/x#frag")),
              QStringLiteral("https://hos***com:8443/x"));
    EXPECT_EQ(vesk::maskUrl(QStringLiteral("abcd1234")), QStringLiteral("****"));
    EXPECT_EQ(vesk::maskUrl(QStringLiteral("not a url at all")), QStringLiteral("not a ****"));
}

TEST(LogSanitizer, ScrubForUser)
{
    expectAll(vesk::scrubForUser,
              {
                  {"address = 203.0.113.7, port = 443", "address = [redacted], port = 443"},
                  {"GET https://10.1.2.3:8080/api/x failed", "GET https://10.***.***.3:8080/api/x failed"},
                  {"open alipays://platformapi/startapp?appId=20000067 now", "open alipays://[pay-link] now"},
                  {"via socks5://user:pass@proxy.example.com:1080/x", "via socks5://[user:pass]@pro***com:****"},
                  {"from 192.168.1.1 to", "from [ip] to"},
                  {"peer [2001:db8::1]:443", "peer [ipv6]:443"},
                  {"gw fe80::1 up", "gw [ipv6] up"},
                  {"gw fe80::1c2:3ff:fe4d:5e6f up", "gw [ipv6] up"},
                  {"dns ::1 and 2001:db8::8a2e:370:7334.", "dns [ipv6] and [ipv6]."},
                  {"Error::Foo in std::vector", "Error::Foo in std::vector"},
                  {"addr 2001:0db8:85a3:0000:0000:8a2e:0370:7334 up", "addr [ipv6] up"},
                  {"at package:vesk/common/clock.cpp:12:5 in", "at package:**** in"},
                  {"at 09:05:03 nothing to hide", "at 09:05:03 nothing to hide"},
                  {"[Talmir][09:05:03][INFO] [1:2:3] kept", "[Talmir][09:05:03][INFO] [1:2:3] kept"},
                  {"peer [fe80:0:0:0:0:0:0:1]:80", "peer [ipv6]:80"},
              });
}

// What a notice may show: the failure as it happened, less the credentials it carried along.
TEST(LogSanitizer, ScrubSecretsHidesCredentialsOnly)
{
    expectAll(vesk::scrubSecrets,
              {
                  // Hosts, addresses, ports, paths and e-mail addresses are what support needs.
                  {"GET https://panel.example.com:8443/api/v1/user/info failed",
                   "GET https://panel.example.com:8443/api/v1/user/info failed"},
                  {"connect 203.0.113.7:443 refused (via [2001:db8::1])",
                   "connect 203.0.113.7:443 refused (via [2001:db8::1])"},
                  {"address = 203.0.113.7, user demo@example.com", "address = 203.0.113.7, user demo@example.com"},
                  {"order 2026121712345678901234 failed", "order 2026121712345678901234 failed"},
                  // A credential in a URL's query goes; the other parameters and the host stay.
                  {"GET https://sub.example.com/api/v1/client/subscribe?token=abcdef123456&flag=vesk timed out",
                   "GET https://sub.example.com/api/v1/client/subscribe?token=****&flag=vesk timed out"},
                  {"https://cdn.example.com/x.yaml?X-Amz-Signature=deadbeef&X-Amz-Credential=AKIA1/s3&v=2",
                   "https://cdn.example.com/x.yaml?X-Amz-Signature=****&X-Amz-Credential=AKIA1/s3&v=2"},
                  {"https://a.example.com/p?page=2&api_key=k1&access_token=t2",
                   "https://a.example.com/p?page=2&api_key=****&access_token=****"},
                  // A URL's user information is a credential whatever the scheme.
                  {"via socks5://user:pass@proxy.example.com:1080", "via socks5://****@proxy.example.com:1080"},
                  {"node vmess://0a1b2c3d-uuid@node.example.com:443", "node vmess://****@node.example.com:443"},
                  // Named credentials and authorisation headers.
                  {"password: hunter2 wrong", "password=****"},
                  {"token=abc123, host=panel.example.com", "token=****, host=panel.example.com"},
                  {"Authorization: Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig rejected",
                   "Authorization: [redacted] rejected"},
                  {"sent Bearer abcdefghijklmnop", "sent Bearer ****"},
              });
}

TEST(LogSanitizer, ScrubForLog)
{
    expectAll(vesk::scrubForLog,
              {
                  {"password: hunter2", "password=****"},
                  {R"({"token": "abcdefghijkl"})", R"({"token=****})"},
                  {"listening on localhost:8080", "listening on localhost=****"},
                  {"user alice.smith@example.com signed in", "user a*********h@example.com signed in"},
                  {"vless://b831381d-6324-4d53-ad4f-8cda48b30811@example.com:443?type=ws",
                   "vless://****@example.com:443?type=ws"},
                  {"app (com.example.app, uid=10123) blocked", "app ([pkg], uid=10123) blocked"},
                  {"Authorization: Bearer abc.def.ghi", "Authorization: [redacted]"},
                  {"sent Bearer abcdefghijklmnop", "sent Bearer ****"},
                  {"sent Bearer abcdefghijklmnopqrstuvwx", "sent Bearer abcd...uvwx"},
                  {"redirect=https%3A%2F%2Fexample.com%2Fx&y=1", "redirect=[encoded-url]&y=1"},
                  {"order 123456789012345678 paid", "order 1234**** paid"},
                  {"order 12345678901234567 paid", "order 12345678901234567 paid"},
                  {"sig 0123456789abcdef0123456789abcdefXYZ end", "sig 0123...fXYZ end"},
                  {"GET https://panel.example.com/api/v1/client/subscribe?token=8f14e45fceea167a",
                   "GET https://pan***com/api/v1/client/subscribe?token=****"},
              });
}

// A value is hidden whole unless it is long enough that its ends give nothing away: a short token
// would otherwise show eight of its nine characters.
TEST(LogSanitizer, ValuesAreMaskedWholeBelowTwentyFourCharacters)
{
    expectAll(vesk::scrubForLog, {
                                     {"token=abcdefghi", "token=****"},
                                     {R"(password: "abcdefghijkl")", "password=****"},
                                     {"secret=abcdefghijklmnopqrstuvw", "secret=****"},
                                     {"secret=abcdefghijklmnopqrstuvwx", "secret=abcd...uvwx"},
                                     {"api_key=0123456789abcdefghij", "api_key=****"},
                                     {"Cookie: sessionid12345678", "cookie=****"},
                                     {"uuid=abcdefghijkl", "uuid=****"},
                                     {"uuid=0f8fad5b-d9cb-469f-a165-70867728950e", "uuid=0f8f...950e"},
                                 });
}

// Each secret goes whole, whatever its shape: a typed password with blanks, every parameter of any
// Authorization scheme, the API and private key spellings, every pair of a cookie header. The
// second half holds texts that merely look similar and must stay as they are.
TEST(LogSanitizer, SecretsGoWholeAndLookAlikesStay)
{
    expectAll(vesk::scrubForLog,
              {
                  {"login password=hunter two three", "login password=****"},
                  {"password: correct horse, next=1", "password=****, next=1"},
                  {"passwd=a b c;user=bob", "passwd=****;user=bob"},
                  {"?pwd=my pass&page=2", "?pwd=****&page=2"},
                  {"password: two words\nnext line", "password=****\nnext line"},
                  {R"(Authorization: Digest username="bob", realm="r", nonce="abc123", uri="/x", response="0123abcd")",
                   "Authorization: [redacted]"},
                  {R"(Authorization: Custom k1=v1, k2="v 2" done)", "Authorization: [redacted] done"},
                  {"Proxy-Authorization: Negotiate YIIBhgYGKwYBBQUC, next", "Proxy-Authorization: [redacted], next"},
                  {R"({"Authorization":"Digest username=\"bob\", response=\"0123\"","x":1})",
                   R"({"Authorization: [redacted]","x":1})"},
                  {"Api-Key: abcdef123", "api-key=****"},
                  {"X-Api-Key: abcdef123", "x-api-key=****"},
                  {"private_key: abc123", "private_key=****"},
                  {"private-key: cGFzc3dvcmQ=", "private-key=****"},
                  {"client_secret=s3cr3t", "client_secret=****"},
                  {R"({"secret": "abc"})", R"({"secret=****})"},
                  {"Cookie: sid=abc123; theme=dark; lang=en", "cookie=sid=****; theme=****; lang=****"},
                  {"Set-Cookie: id=a3fWa; Path=/; HttpOnly", "Set-cookie=id=****; Path=****; HttpOnly"},
                  {"{Cookie: a=1; b=2, Accept: x}", "{cookie=a=****; b=****, Accept: x}"},

                  {"password reset requested", "password reset requested"},
                  {R"({"password":""})", R"({"password":""})"},
                  {"Authorization failed, retry", "Authorization failed, retry"},
                  {"no cookies: 3 items", "no cookies: 3 items"},
                  {"secretary: Alice", "secretary: Alice"},
                  {"monkey: banana", "monkey: banana"},
                  {"api-keys: 3", "api-keys: 3"},
                  {"pwd_len=8", "pwd_len=8"},
                  {"tokens: 5", "tokens: 5"},
              });
    // Scrubbing twice (the crash report's attachment is a scrubbed log) changes nothing more.
    for (const char *once : {"login password=****", "Authorization: [redacted]", "cookie=sid=****; theme=****",
                             "Set-cookie=id=****; Path=****; HttpOnly", "api-key=****"}) {
        EXPECT_EQ(vesk::scrubForLog(QString::fromUtf8(once)).toStdString(), once);
    }
}

// A quoted value is hidden up to its closing quote (blanks and commas included), also inside a JSON text that was
// itself written as a string; an Authorization header hides its credentials whatever its scheme.
TEST(LogSanitizer, QuotedValuesAndEveryAuthorizationSchemeAreHiddenWhole)
{
    expectAll(
        vesk::scrubForLog,
        {
            {R"({"password":"correct horse battery"})", R"({"password=****})"},
            {R"({"user":"bob","password":"pass, word}"})", R"({"user":"bob","password=****})"},
            {"secret: 'my secret phrase'", "secret=****"},
            {R"(token: "abc def ghi jkl" end)", "token=**** end"},
            {R"(token: "abc def ghi jkl mno pqr stu" end)", "token=abc ... stu end"},
            {R"(body={\"user\":\"bob\",\"password\":\"hunter 2\"})", R"(body={\"user\":\"bob\",\"password=****})"},
            {R"({"password":""})", R"({"password":""})"},
            {"Authorization: Basic dXNlcjpwYXNz", "Authorization: [redacted]"},
            {"authorization=Token abcdef123 sent", "Authorization: [redacted] sent"},
            {R"({"Authorization":"rawtoken123"})", R"({"Authorization: [redacted]"})"},
            {R"({"Authorization": "Bearer abcdefghijklmnop"})", R"({"Authorization: [redacted]"})"},
            {R"(h={\"Authorization\":\"Basic dXNlcjpwYXNz\"})", R"(h={\"Authorization: [redacted]\"})"},
            {"Authorization: abc123\nnext line", "Authorization: [redacted]\nnext line"},
            // Already scrubbed text stays as it is.
            {"Authorization: [redacted] sent", "Authorization: [redacted] sent"},
        });
}

TEST(LogSanitizer, ScrubForTelemetry)
{
    expectAll(vesk::scrubForTelemetry,
              {
                  {"[TCP] dial HK-01 (match RuleSet(proxy))", "[TCP] dial [proxy] (match RuleSet([rule]))"},
                  {"[TCP] dial DIRECT (match RuleSet(proxy))", "[TCP] dial DIRECT (match RuleSet([rule]))"},
                  {"match GeoIP(CN) using 香港 01 [Trojan]", "match GeoIP(CN) using [proxy]"},
                  {"using DIRECT", "using DIRECT"},
                  {"[DNS] resolve api.example.com failed", "[DNS] resolve [domain] failed"},
                  {"connect to cdn.example.net ok", "connect to [domain] ok"},
                  {"wrote vesk.log and clock.cpp", "wrote vesk.log and clock.cpp"},
                  {"Health Checked, proxy: HK 01, delay 80", "Health Checked, proxy: [proxy], delay 80"},
                  {"Closing outdated proxy [HK 01] now", "Closing outdated proxy [proxy]"},
                  {"[global-seed] picked: Tokyo 3 (auto)", "[global-seed] picked: [proxy](auto)"},
                  {"[节点] 香港 01: ok", "[节点] [proxy]: ok"},
                  {"rule DomainSuffix(google.com) hit", "rule DomainSuffix([rule]) hit"},
                  {"127.0.0.1:53211(chrome) --> x", "[ip]:53211([proc]) --> x"},
                  {"GET https://example.com/x done", "GET https://[domain]/x done"},
              });
}

TEST(LogSanitizer, DiagnosticIdIsStableAndWellFormed)
{
    vesk::test::VirtualClock clock;
    const QRegularExpression form(QStringLiteral("^ERR-[0-9A-F]{8}$"));
    const QString a = vesk::generateDiagnosticId(QStringLiteral("NoToken"), 120);
    EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
    EXPECT_EQ(vesk::generateDiagnosticId(QStringLiteral("NoToken"), 120), a);
    EXPECT_NE(vesk::generateDiagnosticId(QStringLiteral("UserInfoFailed"), 120), a);
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(form.match(vesk::generateDiagnosticId(QStringLiteral("k"), i)).hasMatch());
    }
}

// Log lines are outside input: the core's, a panel's and a subscription server's texts end up in them. Whatever
// shape a credential arrives in, the log never shows it; and no text, however malformed or long, breaks the
// scrubbing of the line.
TEST(LogSanitizer, CredentialsInHostileShapesNeverReachTheLog)
{
    const char *secret = "SECRETXYZ";
    for (const char *line : {
             "GET https://panel.example.com/api/v1/client/subscribe?token=ab+cd/efSECRETXYZ&flag=clash",
             "GET https://panel.example.com/sub?token=abc~defSECRETXYZ",
             "url=https://user:SECRETXYZ@example.com/path",
             "fetch http://[::1]:9090/configs?secret=SECRETXYZ",
             "ws://127.0.0.1:9090/logs?token=SECRETXYZ&level=info",
             "http://u:SECRETXYZ@127.0.0.1:28910",
             "socks5h://u:SECRETXYZ@127.0.0.1:28910/",
             "trojan://SECRETXYZ@host:443#name",
             "\"secret\" : \"SECRETXYZ\"",
             "Authorization\t:\tSECRETXYZ",
             "PASSWORD=SECRETXYZ",
             "token=\"SECRETXYZ",
             "x-api-key:SECRETXYZ",
         }) {
        const std::string scrubbed = vesk::scrubForLog(QString::fromUtf8(line)).toStdString();
        EXPECT_EQ(scrubbed.find(secret), std::string::npos) << line << " -> " << scrubbed;
    }

    QString malformed = QStringLiteral("password=");
    malformed += QChar(0xD800); // a lone surrogate, as a truncated UTF-16 text leaves it
    malformed += QChar(u'\0');
    malformed += QStringLiteral("tail");
    EXPECT_EQ(vesk::scrubForLog(malformed).toStdString(), "password=****");

    // A core that repeats itself without end: every shape the rules look for, many times over in one line.
    QString flood;
    for (int i = 0; i < 2000; ++i) {
        flood += QStringLiteral("password: token=\"a, Authorization: Bearer x 1.2.3.4 ::1 ab@c.de https://a.b/?k=");
    }
    const QString scrubbed = vesk::scrubForLog(flood);
    EXPECT_FALSE(scrubbed.isEmpty());
    EXPECT_FALSE(scrubbed.contains(QStringLiteral("1.2.3.4")));
}
