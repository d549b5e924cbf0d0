// The helper's pure rules, checked in-process.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "core_digest.h"
#include "helper_fixture.h"
#include "service/hub/api_auth.h"
#include "service/hub/core_manager.h"
#include "service/hub/http_api.h"
#include "service/hub/http_request.h"
#include "service/hub/text_util.h"

namespace vesk::helper::testing {
namespace {

// An accepted list is turned into the empty string, so each row needs a single comparison for both
// outcomes, and the error is read solely when there is one.
TEST(HelperRules, CoreArgumentsComeInFlagValuePairs)
{
    struct Case {
        std::vector<std::string> args;
        std::string message; // empty when accepted
    };
    // The rows fix the order of the checks. A word in flag position is judged by name before its
    // value is looked for: the lone "-t" at the end is disallowed, not missing a value. In {"-d",
    // "-f", "x"} the word after -d is itself a flag, so -d counts as having no value. An empty
    // value and a repeated flag both pass.
    const std::vector<Case> cases{
        {{"-d", "/home", "-f", "/home/config.yaml"}, ""},
        {{}, ""},
        {{"-d", ""}, ""},
        {{"-f", "a", "-f", "b"}, ""},
        {{"-f"}, "flag -f missing value"},
        {{"-d", "-f", "x"}, "flag -d missing value"},
        {{"-x", "1"}, "disallowed arg: -x"},
        {{""}, "disallowed arg: "},
        {{"-d", "dir", "-t"}, "disallowed arg: -t"},
        {{"-d", "dir", "-f"}, "flag -f missing value"},
        {{"--d", "dir"}, "disallowed arg: --d"},
    };
    for (const auto &c : cases) {
        const auto result = validate_core_args(c.args);
        EXPECT_EQ(result ? std::string() : result.error(), c.message) << ::testing::PrintToString(c.args);
    }
}

TEST(HelperRules, StartParamsDecode)
{
    // An args list that was sent must stay distinguishable from one that was not: it arrives as a
    // filled optional, while null in the next input becomes nullopt.
    const auto full = parse_start_params(R"({"path":"/c","arg":"","args":["-d","x"]})");
    ASSERT_TRUE(full);
    EXPECT_EQ(*full, (StartParams{"/c", "", std::vector<std::string>{"-d", "x"}}));
    // A missing arg decodes to the empty string. Keys the decoder does not know are skipped with
    // whatever they hold, even when repeated, and the "path" nested inside "other" must not
    // replace the outer one.
    const auto bare = parse_start_params(R"({"path":"/c","args":null,"other":[1,{"path":2}],"other":0})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(*bare, (StartParams{"/c", "", std::nullopt}));
    for (const char *invalid : {R"({"path":"/c","arg":"a","arg":"b"})", R"({"path":"/c","args":[],"args":null})",
                                R"({"path":null})", R"({"path":"/c","arg":null})", R"({"path":"/c","args":"-d"})",
                                R"({"path":"/c"} x)", "null", "\"/c\"", "\xEF\xBB\xBF{\"path\":\"/c\",\"args\":[]}",
                                R"({"path":"/bin/sh\u0000/opt/core","args":[]})", R"({"path":"\u0000"})"})
        EXPECT_FALSE(parse_start_params(invalid)) << invalid;
}

TEST(HelperRules, JsonContentTypes)
{
    // Type and charset are compared without regard to case, blanks around them are dropped, the
    // charset may be quoted, and an unrelated parameter such as q=1 does not matter.
    for (const char *accepted :
         {"application/json", "APPLICATION/Json", "application/json; charset=utf-8", " application/json ;charset=UTF-8",
          "application/json; charset=\"utf-8\"", "application/json; q=1; charset=Utf-8"})
        EXPECT_TRUE(is_json_content_type(accepted)) << accepted;
    // A longer type that merely begins with application/json does not match. A charset, once
    // given, must be UTF-8: an empty one is refused, and so is a second one after a good first.
    for (const char *refused : {"text/plain", "application/jsonx", "application/json-patch+json", "", "application",
                                "application/json; charset=utf-16", "application/json;charset=\"UTF-16LE\"",
                                "application/json; charset=utf-8; charset=utf-32", "application/json; charset="})
        EXPECT_FALSE(is_json_content_type(refused)) << refused;
}

TEST(HelperRules, LogBufferKeepsTheNewestHundredEntries)
{
    // One push more than the buffer holds, so exactly "entry 1" must fall out. Nothing is cleared
    // beforehand: the pushes displace whatever earlier tests in this process logged.
    for (int i = 1; i <= 101; ++i)
        push_log("entry " + std::to_string(i));
    const auto entries = log_entries();
    // Fatal on purpose: front() and back() are undefined on an empty list.
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(entries.front(), "entry 2\n");
    EXPECT_EQ(entries.back(), "entry 101\n");
}

TEST(HelperRules, MetricScriptIsExact)
{
    const auto &script = tun_metric_script();
    // The length covers the whole script while the searches below pin single passages, so an edit
    // to the script that changes its size has to change this number too.
    EXPECT_EQ(script.size(), 486u);
    EXPECT_TRUE(
        script.starts_with("\n$wintunAdapters = Get-NetAdapter -ErrorAction SilentlyContinue | Where-Object {\n"));
    // The doubled backslash is one in the script, where -match reads it as a regular expression
    // and needs the dot escaped to mean a literal dot.
    EXPECT_NE(script.find("  $_.InterfaceDescription -match 'Wintun' -or $_.DriverFileName -match 'wintun\\.sys'\n"),
              std::string::npos);
    EXPECT_NE(script.find("    Write-Output \"metric=1 set on $($_.Name) (ifIndex=$($_.ifIndex))\"\n"),
              std::string::npos);
    EXPECT_TRUE(script.ends_with("} else {\n  Write-Output \"no wintun adapter yet\"\n  exit 1\n}\n"));
    // The whole script travels as one argument after -Command, line breaks included.
    EXPECT_EQ(tun_metric_arguments(), (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-WindowStyle",
                                                                "Hidden", "-Command", script}));
}

TEST(HelperRules, Utf8Handling)
{
    EXPECT_TRUE(isValidUtf8("plain \xE4\xB8\xAD\xF0\x9F\x98\x80"));
    // In order: a byte that UTF-8 does not use, an overlong form of "/", the surrogate U+D800,
    // U+110000 just past the last code point, and a three-byte character cut after its second
    // byte.
    for (const char *invalid : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE4\xB8"})
        EXPECT_FALSE(isValidUtf8(invalid));
    // The literals are split because a hex escape takes every hex digit that follows, and "b" is
    // one. The cut-off character at the end gives one replacement character for its two bytes, not
    // two.
    EXPECT_EQ(decodeUtf8Lossy("a\xFF"
                              "b\xE4\xB8"),
              "a\xEF\xBF\xBD"
              "b\xEF\xBF\xBD");
    EXPECT_EQ(trimWhitespace(" \t x y \r\n"), "x y");
}

// Adds nothing to its base; TEST_F takes the suite name from the class.
class SecretFileTest : public HelperTest {};

TEST_F(SecretFileTest, OnlyARootOwnedPrivateRegularFileWithTextCounts)
{
    const auto file = folder / "helper.auth";
    struct Case {
        const char *what;
        std::function<void()> prepare;
        std::expected<std::string, std::string> result;
    };
    // Content and mode are copied into the returned closure because they are parameters of this
    // call, which is over by the time a case runs. The chmod after the write sets the exact mode
    // whatever the umask left.
    const auto secretWithMode = [&](const std::string &content, mode_t mode) {
        return [&, content, mode] {
            writeFile(file, content);
            ASSERT_EQ(::chmod(file.c_str(), mode), 0);
        };
    };
    const auto refused = [](const char *why) { return std::unexpected(std::string(why)); };
    // Each refused row departs from a good file in one respect, so the message shows which rule
    // caught it. The FIFO has no writer: a plain blocking open for reading would hang on it.
    const std::vector<Case> cases{
        {"0600 with line end", secretWithMode("  secret\r\n", 0600), "secret"},
        {"0400", secretWithMode("secret", 0400), "secret"},
        {"blank", secretWithMode(" \r\n\t", 0600), refused("is blank")},
        {"empty", secretWithMode("", 0600), refused("is blank")},
        {"not UTF-8", secretWithMode("s\xFF", 0600), refused("is not UTF-8 text")},
        {"world-readable", secretWithMode("secret", 0644),
         refused("is open to group or others (must be 0600 or 0400)")},
        {"group-readable", secretWithMode("secret", 0640),
         refused("is open to group or others (must be 0600 or 0400)")},
        {"group-writable", secretWithMode("secret", 0620),
         refused("is open to group or others (must be 0600 or 0400)")},
        {"world-writable", secretWithMode("secret", 0602),
         refused("is open to group or others (must be 0600 or 0400)")},
        {"owned by nobody",
         [&] {
             // The second pair of parentheses runs the closure at once. The owner is changed last,
             // so the file differs from the accepted 0600 one by its owner alone.
             secretWithMode("secret", 0600)();
             ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0);
         },
         refused("is not owned by root")},
        {"symbolic link to a good file",
         [&] {
             // The target would be accepted under its own name, so the refusal must come from the
             // link itself.
             writeSecretFile(folder / "target", "secret");
             std::filesystem::create_symlink(folder / "target", file);
         },
         refused("is a symbolic link")},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, refused("is not a regular file")},
        {"folder", [&] { std::filesystem::create_directory(file); }, refused("is not a regular file")},
        {"missing", [] {}, refused("No such file or directory")},
        {"too large", secretWithMode(std::string(100 * 1024, 'a'), 0600), refused("is too large")},
    };
    // Handing a file to another owner needs root, and files written by any other user would fail
    // the ownership rule even in the rows that expect the secret.
    if (::geteuid() != 0)
        GTEST_SKIP() << "the secret file's owner must be root, so this runs as root";
    for (const auto &c : cases) {
        // remove_all copes with each kind of leftover, a folder included, and does not mind a
        // missing path. It deletes a symbolic link without following it, hence the separate
        // removal of the target.
        std::filesystem::remove_all(file);
        std::filesystem::remove_all(folder / "target");
        c.prepare();
        // Comparing two std::expected values checks both which side is held and its content, so a
        // refusal for the wrong reason fails as well.
        EXPECT_EQ(read_secret_file(file.string()), c.result) << c.what;
    }
}

TEST(HelperRules, RequestHeadsAreTakenAsSent)
{
    // The head is passed without the empty line that ends it, so its last header has no CRLF.
    // Percent signs must come through undecoded in the target and in header values.
    const auto head = parse_request_head("POST /start?x=%41 HTTP/1.1\r\nHost: 127.0.0.1%3A1\r\nOrigin:\r\n"
                                         "X-Vesk-Helper: \t a b \t\r\nConnection: Keep-Alive, close");
    ASSERT_TRUE(head) << head.error();
    EXPECT_EQ(head->method, "POST");
    EXPECT_EQ(head->target, "/start?x=%41");
    EXPECT_EQ(head->single("host").value(), std::optional<std::string_view>("127.0.0.1%3A1"));
    // A header sent with no value gives an empty text, whereas the absent Content-Type below gives
    // an empty optional; callers can tell the two apart.
    EXPECT_EQ(head->single("ORIGIN").value(), std::optional<std::string_view>(""));
    EXPECT_EQ(head->single("x-vesk-helper").value(), std::optional<std::string_view>("a b"));
    EXPECT_EQ(head->single("Content-Type").value(), std::optional<std::string_view>());
    // In a list that names both, close wins over keep-alive.
    EXPECT_FALSE(head->keepAlive());

    struct Case {
        const char *what;
        std::string head;
        bool valid;
    };
    // The NUL row states its length, 20: 14 bytes of request line, 2 of CRLF, 3 of "A: " and the
    // NUL. Without it the string would stop before the NUL and hold a valid head. The "too large"
    // row is over the limit by the 19 bytes in front of its padding.
    const std::vector<Case> cases{
        {"bare request", "GET / HTTP/1.1", true},
        {"HTTP/1.0", "GET / HTTP/1.0", true},
        {"HTTP/2", "GET / HTTP/2.0", false},
        {"lower-case version", "GET / http/1.1", false},
        {"no target", "GET HTTP/1.1", false},
        {"two spaces", "GET  / HTTP/1.1", false},
        {"method with slash", "G/T / HTTP/1.1", false},
        {"control in target", "GET /\x7F HTTP/1.1", false},
        {"folded line", "GET / HTTP/1.1\r\nA: b\r\n c", false},
        {"space before colon", "GET / HTTP/1.1\r\nA : b", false},
        {"no colon", "GET / HTTP/1.1\r\nA b", false},
        {"empty name", "GET / HTTP/1.1\r\n: b", false},
        {"bare CR", "GET / HTTP/1.1\r\nA: b\rc", false},
        {"bare LF", "GET / HTTP/1.1\nA: b", false},
        {"NUL", std::string("GET / HTTP/1.1\r\nA: \0", 20), false},
        {"non-ASCII value is the route's business", "GET / HTTP/1.1\r\nA: \xC3\xA9", true},
        {"too large", "GET / HTTP/1.1\r\nA: " + std::string(kMaxHeadBytes, 'a'), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parse_request_head(c.head).has_value(), c.valid) << c.what;
    // HTTP/1.1 keeps the connection unless told otherwise; HTTP/1.0 closes it unless keep-alive is
    // asked for.
    EXPECT_TRUE(parse_request_head("GET / HTTP/1.1")->keepAlive());
    EXPECT_FALSE(parse_request_head("GET / HTTP/1.0")->keepAlive());
    EXPECT_TRUE(parse_request_head("GET / HTTP/1.0\r\nConnection: keep-alive")->keepAlive());
}

TEST(HelperRules, BodiesAreFramedOneWayOnly)
{
    using Kind = BodyFraming::Kind;
    struct Case {
        const char *headers;
        std::optional<Kind> kind; // none: refused
        std::uint64_t length;
    };
    // A length of 0 is reported like no body at all. Fourteen nines do not fit 32 bits but are
    // accepted, as framing sets no size limit there; the longer row of nines exceeds 64 bits and
    // is refused. Two lengths are refused even when they agree, and so is a length beside chunked,
    // since the end of the body could then be read in two ways.
    const std::vector<Case> cases{
        {"", Kind::None, 0},
        {"\r\nContent-Length: 0", Kind::None, 0},
        {"\r\nContent-Length: 12", Kind::Length, 12},
        {"\r\nContent-Length: 99999999999999", Kind::Length, 99999999999999},
        {"\r\nTransfer-Encoding: Chunked", Kind::Chunked, 0},
        {"\r\nContent-Length: 1\r\nContent-Length: 1", std::nullopt, 0},
        {"\r\nContent-Length: 1, 1", std::nullopt, 0},
        {"\r\nContent-Length: -1", std::nullopt, 0},
        {"\r\nContent-Length: 0x10", std::nullopt, 0},
        {"\r\nContent-Length: 99999999999999999999999", std::nullopt, 0},
        {"\r\nTransfer-Encoding: chunked\r\nContent-Length: 3", std::nullopt, 0},
        {"\r\nTransfer-Encoding: gzip", std::nullopt, 0},
        {"\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked", std::nullopt, 0},
    };
    for (const auto &c : cases) {
        // Each headers text begins with its own CRLF, so it can be joined straight to the request
        // line. The head must parse, as it is dereferenced unchecked.
        const auto framing = body_framing(*parse_request_head(std::string("POST / HTTP/1.1") + c.headers));
        ASSERT_EQ(framing.has_value(), c.kind.has_value()) << c.headers;
        if (framing) {
            EXPECT_EQ(framing->kind, *c.kind) << c.headers;
            EXPECT_EQ(framing->length, c.length) << c.headers;
        }
    }
    // Chunked coding came with HTTP/1.1, so a 1.0 request that uses it is refused.
    EXPECT_FALSE(body_framing(*parse_request_head("POST / HTTP/1.0\r\nTransfer-Encoding: chunked")));
}

TEST(HelperRules, ChunkedBodiesAreDecodedWithinTheirLimit)
{
    using State = ChunkedResult::State;
    struct Case {
        const char *what;
        std::string bytes;
        State state;
        std::string body;
        std::size_t consumed;
    };
    // In the first row 7+5 bytes make the first chunk, 3+4 the second, 3 the zero size, 6 the
    // trailer and 2 the empty line: 30, which leaves NEXT for the following request. Sizes are
    // hexadecimal: "11" is 17, one over the limit of 16, as is 8+9, and both are refused before
    // the data arrives. Eighteen f's need 72 bits, which is Invalid rather than TooLarge.
    const std::vector<Case> cases{
        {"two chunks and a trailer", "3;x=y\r\nabc\r\n2\r\nde\r\n0\r\nT: 1\r\n\r\nNEXT", State::Complete, "abcde", 30},
        {"empty body", "0\r\n\r\n", State::Complete, "", 5},
        {"size line still arriving", "3", State::Incomplete, "", 0},
        {"data still arriving", "3\r\nab", State::Incomplete, "", 0},
        {"trailer still arriving", "0\r\nT: 1\r\n", State::Incomplete, "", 0},
        {"not hexadecimal", "x\r\n", State::Invalid, "", 0},
        {"data longer than announced", "1\r\nab\r\n", State::Invalid, "", 0},
        {"endless size line", std::string(2000, '1'), State::Invalid, "", 0},
        {"announced beyond the limit", "11\r\n", State::TooLarge, "", 0},
        {"sum beyond the limit", "8\r\n12345678\r\n9\r\n", State::TooLarge, "", 0},
        {"huge size", "ffffffffffffffffff\r\n", State::Invalid, "", 0},
    };
    for (const auto &c : cases) {
        const auto result = decode_chunked(c.bytes, 16);
        EXPECT_EQ(result.state, c.state) << c.what;
        if (c.state == State::Complete) {
            EXPECT_EQ(result.body, c.body) << c.what;
            EXPECT_EQ(result.consumed, c.consumed) << c.what;
        }
    }
}

// The places where a connection may hand over `bytes` in pieces: every byte, or only after each CR (where a split
// between CR and LF falls). The end is always among them.
std::vector<std::size_t> everyByte(const std::string &bytes)
{
    std::vector<std::size_t> cuts;
    // A cut is the length of a prefix, not an index, so it runs from 1 up to and including the
    // full size.
    for (std::size_t i = 1; i <= bytes.size(); ++i)
        cuts.push_back(i);
    return cuts;
}
std::vector<std::size_t> afterEachCr(const std::string &bytes)
{
    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r')
            cuts.push_back(i + 1);
    }
    // Bytes that end in a CR list the full length twice, which merely repeats the last look.
    cuts.push_back(bytes.size());
    return cuts;
}

// What the server sees when `bytes` arrive cut at `cuts`: it decodes what it holds after each piece and acts on the
// first answer that is not "wait for more".
ChunkedResult chunkedArriving(const std::string &bytes, const std::vector<std::size_t> &cuts, std::size_t maxBody)
{
    ChunkedResult result;
    for (const std::size_t cut : cuts) {
        // Each look starts again from the first byte, so nothing has to be carried from one call
        // to the next.
        result = decode_chunked(std::string_view(bytes).substr(0, cut), maxBody);
        if (result.state != ChunkedResult::State::Incomplete)
            break;
    }
    return result;
}
HeadScan headArriving(const std::string &bytes, const std::vector<std::size_t> &cuts)
{
    HeadScan result;
    for (const std::size_t cut : cuts) {
        result = scan_head(std::string_view(bytes).substr(0, cut));
        if (result.state != HeadScan::State::Incomplete)
            break;
    }
    return result;
}

TEST(HelperRules, ChunkedLineLimitsGiveOneVerdictHoweverTheBytesArrive)
{
    using State = ChunkedResult::State;
    // A chunk-size line with an extension, or a trailer line, `length` bytes long before its CRLF.
    const auto sizeLine = [](std::size_t length) { return "1;" + std::string(length - 2, 'e') + "\r\n"; };
    // The three characters of "T: " count towards the length, which must be at least 3 or the
    // subtraction wraps around.
    const auto trailer = [](std::size_t length) { return "T: " + std::string(length - 3, 'v') + "\r\n"; };
    struct Case {
        const char *what;
        std::string bytes;
        State state;
    };
    // The limit of 1024 leaves out the CRLF. Cut right after its CR, a line at the limit holds
    // 1025 bytes and must still wait, because the LF may follow. In the last row an "x" follows
    // instead, so the CR ends nothing and the line is too long.
    const std::vector<Case> cases{
        {"size line at the limit", sizeLine(1024) + "x\r\n0\r\n\r\n", State::Complete},
        {"size line one past the limit", sizeLine(1025) + "x\r\n0\r\n\r\n", State::Invalid},
        {"trailer at the limit", "0\r\n" + trailer(1024) + "\r\n", State::Complete},
        {"trailer one past the limit", "0\r\n" + trailer(1025) + "\r\n", State::Invalid},
        {"line at the limit, then a CR without LF", "1;" + std::string(1022, 'e') + "\rx\r\nx\r\n0\r\n\r\n",
         State::Invalid},
    };
    for (const auto &c : cases) {
        // The limit of 64 is far above the single body byte, so the line length alone decides.
        const auto whole = decode_chunked(c.bytes, 64);
        ASSERT_EQ(whole.state, c.state) << c.what;
        for (const auto &cuts : {afterEachCr(c.bytes), everyByte(c.bytes)}) {
            const auto arriving = chunkedArriving(c.bytes, cuts, 64);
            EXPECT_EQ(arriving.state, whole.state) << c.what << ", in " << cuts.size() << " pieces";
            EXPECT_EQ(arriving.body, whole.body) << c.what;
            // Compared for refusals too: body and consumed must not reveal how much had arrived
            // when the verdict fell.
            EXPECT_EQ(arriving.consumed, whole.consumed) << c.what;
        }
    }
}

TEST(HelperRules, HeadLimitGivesOneVerdictHoweverTheBytesArrive)
{
    using State = HeadScan::State;
    // A head exactly `length` bytes long before the empty line that ends it, then `rest`.
    const auto request = [](std::size_t length, const std::string &rest) {
        // These 27 bytes count towards the length, so a request must ask for at least that many;
        // 40 gives 13 bytes of padding.
        const std::string start = "GET /ping HTTP/1.1\r\nX-Pad: ";
        return start + std::string(length - start.size(), 'a') + "\r\n\r\n" + rest;
    };
    struct Case {
        const char *what;
        std::string bytes;
        State state;
    };
    // The limit applies to the head without its closing CRLFCRLF, and bytes behind it do not
    // count. With kMaxHeadBytes + 4 bytes and no end among them, even the largest allowed head
    // would have been complete, so waiting longer is pointless.
    const std::vector<Case> cases{
        {"head at the limit", request(kMaxHeadBytes, ""), State::Complete},
        {"head at the limit with a long body behind it", request(kMaxHeadBytes, std::string(100'000, 'b')),
         State::Complete},
        {"head one past the limit", request(kMaxHeadBytes + 1, ""), State::TooLarge},
        {"no end at all", std::string(kMaxHeadBytes + 4, 'a'), State::TooLarge},
        {"short head", request(40, "GET /next HTTP/1.1\r\n\r\n"), State::Complete},
    };
    for (const auto &c : cases) {
        const auto whole = scan_head(c.bytes);
        ASSERT_EQ(whole.state, c.state) << c.what;
        if (c.state == State::Complete) {
            EXPECT_EQ(whole.length, c.bytes.find("\r\n\r\n")) << c.what;
        }
        // Every byte near the end of the head, where the verdict can change, and every 997th before it (a head of
        // 16 KB byte by byte would search 16 KB sixteen thousand times).
        std::vector<std::size_t> near;
        const std::size_t end = std::min(c.bytes.size(), kMaxHeadBytes + 64);
        // The test against 128 keeps the unsigned subtraction from wrapping. The short head with
        // the request behind it is 66 bytes, so it is cut at every byte from 1.
        const std::size_t dense = end > 128 ? end - 128 : 1;
        for (std::size_t i = 997; i < dense; i += 997)
            near.push_back(i);
        for (std::size_t i = dense; i <= end; ++i)
            near.push_back(i);
        // Matters for the long body, whose bytes reach far past `end`; elsewhere it repeats the
        // last cut.
        near.push_back(c.bytes.size());
        for (const auto &cuts : {afterEachCr(c.bytes), near}) {
            const auto arriving = headArriving(c.bytes, cuts);
            EXPECT_EQ(arriving.state, whole.state) << c.what << ", in " << cuts.size() << " pieces";
            EXPECT_EQ(arriving.length, whole.length) << c.what;
        }
    }
}

TEST(HelperRules, TokenReplacesTheBuiltInDigestOnlyWhenNotEmpty)
{
    ::setenv("TOKEN", "ABC", 1);
    // Whether TOKEN counts is settled when the helper is built: without the override the built-in
    // digest must come back although the variable is set.
    EXPECT_EQ(expected_core_sha256(), VESK_ALLOW_TOKEN_OVERRIDE ? "ABC" : VESK_CORE_SHA256);
    ::setenv("TOKEN", "", 1);
    EXPECT_EQ(expected_core_sha256(), VESK_CORE_SHA256);
    ::unsetenv("TOKEN");
}

TEST(HelperRules, FileDigest)
{
    // mkstemp writes the name it chose over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vesk-digest-XXXXXX";
    const int fd = ::mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    // The published SHA-256 test value for "abc", in lower-case hex.
    EXPECT_EQ(file_sha256(pattern), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    ::unlink(pattern);
    // The file is gone by now; a file that cannot be read gives an empty digest instead of an
    // error.
    EXPECT_EQ(file_sha256(pattern), "");
}

} // namespace
} // namespace vesk::helper::testing
