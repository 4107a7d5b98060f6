/*
 * Drives the web client against a local HTTP server inside the test's own thread, checking both
 * the bytes it sends and what it makes of the answers. A test queues replies, starts a request,
 * then pumps client and server in turn until the result is known. Results are read back through
 * status codes, where 1 means done and -1 failed, and through receive calls with negative codes.
 * The address map and the clock outlive a single client, so tests that change them put them back.
 */
#include "net/socket/WebClient.h"

#include "net/crypto/tests/Vectors.h"
#include "net/socket/Socket.h"
#include "net/socket/tests/support/HttpTestServer.h"
#include "net/socket/tests/support/SslFixture.h"
#include "platform/net/Net.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using httptest::HttpTestServer;
using httptest::Ok;
using httptest::Reply;

// SocketControl takes these through an untyped pointer, so field order and widths must match what
// it reads. With a mask of 0xFFFFFFFF an entry applies to one address only, and the port condition
// then selects between entries for that address.
struct AddressMapEntry {
    uint32_t match, mask, replacement;
    uint16_t portCondition, replacementPort;
};

// Updates client and server until done() holds: at most 20 s of real time.
template <typename Done> bool Pump(WebClient* client, HttpTestServer& server, Done done) {
    // Uses the steady clock rather than the platform one, which a test may have replaced by a
    // manual clock that stands still; the limit would then never be reached.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Both ends share this thread, so neither may wait for the other: each pass gives the
        // client and the server one turn before done() is asked.
        WebClientUpdate(client);
        server.Service();
        if (done()) return true;
        platform::sys::RealClock::Instance().Sleep(1);
    }
    return false;
}

// Nonzero covers success (1) and failure (-1), so a wait on this also ends when the request fails.
bool Finished(WebClient* c) {
    return WebClientStatus(c, NetCode("done"), nullptr, 0) != 0;
}

std::string Url(const HttpTestServer& server, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(server.Port()) + path;
}

// The whole body once the request is done, or "<fail N>" with the last
// result.
std::string Body(WebClient* c, HttpTestServer& server) {
    char out[65536];
    int32_t r = 0;
    Pump(c, server, [&] {
        // Both 0 and -3 keep the pump going; other results end it. Should the time limit pass
        // first, the last result still decides the text: 0 gives an empty string and -3 gives
        // "<fail -3>".
        r = WebClientRecvAll(c, out, sizeof(out));
        return r != 0 && r != -3;
    });
    return r >= 0 ? std::string(out, size_t(r)) : "<fail " + std::to_string(r) + ">";
}

// Each test gets a fresh client with a 4096-byte buffer and a server of its own. The server is a
// member, so it exists before SetUp and outlives the client, which TearDown destroys.
class WebClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        SocketModuleStart(0);
        client = WebClientCreate(4096);
        ASSERT_NE(nullptr, client);
        WebClientControl(client, NetCode("spam"), 0, 0, nullptr);
        ASSERT_TRUE(server.Listening());
    }
    void TearDown() override {
        WebClientDestroy(client);
        // Installs an empty map. It is set without a socket, so entries left by one test would
        // otherwise redirect the connections of the next.
        SocketControl(nullptr, NetCode("xmap"), 0, nullptr, nullptr);
        SocketModuleStop(0);
    }
    WebClient* client = nullptr;
    HttpTestServer server;
};

TEST_F(WebClientTest, RequestBytesWithAndWithoutAppendedHeaders) {
    // Replies are used in the order queued, one for each request, so both can be set up in
    // advance.
    server.Queue(Ok("a"));
    server.Queue(Ok("b"));
    const std::string port = std::to_string(server.Port());
    ASSERT_EQ(0, WebClientGet(client, Url(server, "/file.txt?x=1").c_str(), 0));
    EXPECT_EQ("a", Body(client, server));
    ASSERT_EQ(1u, server.requests.size());
    EXPECT_EQ(
        "GET /file.txt?x=1 HTTP/1.1\r\nHost: 127.0.0.1:" + port +
            "\r\nContent-Length: 0\r\nConnection: Close\r\nUser-Agent: Custom/1.1\r\nAccept: */*\r\n\r\n",
        server.requests[0].raw);

    // The appended text replaces the User-Agent and Accept lines; a kept
    // connection asks for no close.
    WebClientControl(client, NetCode("apnd"), 0, 0, "SOAPAction: \"x#y\"\r\n");
    WebClientControl(client, NetCode("keep"), 1, 0, nullptr);
    // A POST returns the number of body bytes taken, here all 4, where a successful GET returns 0.
    EXPECT_EQ(4, WebClientPost(client, Url(server, "/ctl").c_str(), "body", 4, 0));
    EXPECT_EQ("b", Body(client, server));
    ASSERT_EQ(2u, server.requests.size());
    EXPECT_EQ("POST /ctl HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                  "\r\nContent-Length: 4\r\nSOAPAction: \"x#y\"\r\n\r\nbody",
              server.requests[1].raw);
    char text[1024];
    WebClientStatus(client, NetCode("rtxt"), text, sizeof(text));
    // The client reports the request header alone, so the four bytes of "body" are cut from what
    // the server received.
    EXPECT_EQ(server.requests[1].raw.substr(0, server.requests[1].raw.size() - 4), text);
}

// What the client makes of an answer: the body, or the failure.
TEST_F(WebClientTest, AnswersAsTheyCome) {
    // Some numbers sit just past a limit. The chunk size 100000000 is hexadecimal for 2^32, and
    // the length 4294967301 is 2^32 + 5, which would pass for 5 if cut to 32 bits. The 5000-byte
    // header line exceeds the client's 4096-byte buffer. In the good chunked answer the sizes 5, 1
    // and 6 add up to 12.
    struct Case {
        const char* name;
        std::string answer;
        // Needed where only the close shows the end of the body, or shows that the answer was cut
        // short.
        bool closeAfter;
        std::string expected; // body, or "<fail -2>"
        int32_t length;       // 'body' once done (-1 when failed)
    } cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", false, "hello", 5},
        {"length, extra bytes dropped", "HTTP/1.1 200 OK\r\ncontent-length: 2\r\n\r\nhello", false, "he", 2},
        {"close-delimited", "HTTP/1.1 200 OK\r\n\r\nuntil the end", true, "until the end", 13},
        {"HTTP/1.0 length 0 with a body", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\nmore", true, "more",
         4},
        {"chunked",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1;ext=1\r\n "
         "\r\n6\r\nworld!\r\n0\r\n\r\n",
         false, "hello world!", 12},
        {"chunk size not hexadecimal",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n", false, "<fail -2>",
         -1},
        {"chunk size overflowing", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000\r\nx",
         false, "<fail -2>", -1},
        {"chunk data without its line end",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhiXX0\r\n\r\n", false, "<fail -2>", -1},
        {"chunked cut by the close", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", true,
         "<fail -2>", -1},
        {"body shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", true,
         "<fail -2>", -1},
        {"negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nx", true, "<fail -2>", -1},
        {"unrepresentable length", "HTTP/1.1 200 OK\r\nContent-Length: 4294967301\r\n\r\nx", true,
         "<fail -2>", -1},
        {"header cut by the close", "HTTP/1.1 200 OK\r\nContent-Le", true, "<fail -2>", -1},
        {"header filling the buffer", "HTTP/1.1 200 OK\r\nX: " + std::string(5000, 'a') + "\r\n\r\n", false,
         "<fail -2>", -1},
    };
    // The one client serves all the cases in turn, so a good answer after a failed one also shows
    // that the failure left nothing behind.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reply r;
        r.bytes = c.answer;
        r.closeAfter = c.closeAfter;
        server.Queue(r);
        ASSERT_EQ(0, WebClientGet(client, Url(server, "/").c_str(), 0));
        EXPECT_EQ(c.expected, Body(client, server));
        EXPECT_EQ(c.length, WebClientStatus(client, NetCode("body"), nullptr, 0));
        EXPECT_EQ(c.length < 0 ? -1 : 1, WebClientStatus(client, NetCode("done"), nullptr, 0));
        // Cases without closeAfter leave the server's side open, so it is closed here before the
        // next one starts.
        server.CloseConnection();
    }
}

TEST_F(WebClientTest, ResponseMustBeginWithHttpWhenAsked) {
    Reply odd;
    odd.bytes = "ICY 200 OK\r\nContent-Length: 2\r\n\r\nok";
    server.Queue(odd);
    // The same answer twice: only the 'hver' setting between the requests differs, so it alone
    // accounts for the second result.
    server.Queue(odd);
    ASSERT_EQ(0, WebClientGet(client, Url(server, "/").c_str(), 0));
    EXPECT_EQ("ok", Body(client, server));
    EXPECT_EQ(200, WebClientStatus(client, NetCode("code"), nullptr, 0));
    WebClientControl(client, NetCode("hver"), 1, 0, nullptr);
    ASSERT_EQ(0, WebClientGet(client, Url(server, "/").c_str(), 0));
    EXPECT_EQ("<fail -2>", Body(client, server));
}

TEST_F(WebClientTest, RedirectsAreFollowedUpToTheMaximum) {
    // A POST redirected becomes a GET without a body.
    server.Queue(Ok("", "Location: " + Url(server, "/one") + "\r\n", 302));
    // The date in this header is read back below as seconds since 1970.
    server.Queue(Ok("there", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n"));
    EXPECT_EQ(3, WebClientPost(client, Url(server, "/form").c_str(), "a=1", 3, 0));
    EXPECT_EQ("there", Body(client, server));
    ASSERT_EQ(2u, server.requests.size());
    EXPECT_EQ("POST", server.requests[0].method);
    EXPECT_EQ("GET", server.requests[1].method);
    EXPECT_EQ("/one", server.requests[1].path);
    EXPECT_EQ("", server.requests[1].body);
    EXPECT_EQ(784111777, WebClientStatus(client, NetCode("date"), nullptr, 0));

    // Three redirects in a row are followed, the fourth fails.
    server.requests.clear();
    // The answers lead from /start to /r0, /r1 and /r2. The fourth names /r3, which is never
    // requested, so the server sees four requests. The count begins anew with a request: the
    // redirect followed earlier in this test does not use one up. The blanks around the location
    // must be trimmed for the URLs to work.
    for (int i = 0; i < 4; ++i)
        server.Queue(Ok("", "Location:   " + Url(server, "/r" + std::to_string(i)) + "  \r\n", 301));
    ASSERT_EQ(0, WebClientGet(client, Url(server, "/start").c_str(), 0));
    EXPECT_EQ("<fail -2>", Body(client, server));
    EXPECT_EQ(4u, server.requests.size());
    EXPECT_EQ("/r2", server.requests.back().path);

    // A redirect without a location fails.
    server.Queue(Ok("", "", 302));
    ASSERT_EQ(0, WebClientGet(client, Url(server, "/").c_str(), 0));
    EXPECT_EQ("<fail -2>", Body(client, server));
}

TEST_F(WebClientTest, HeadIsDoneAfterTheHeader) {
    Reply r;
    r.bytes = "HTTP/1.1 200 OK\r\nContent-Length: 1234\r\n\r\n";
    server.Queue(r);
    // -3 says that there is nothing to read yet, unlike -2 for a failed request and -4 for the end
    // of the data.
    ASSERT_EQ(-3, WebClientRecv(client, nullptr, 1, 10)) << "before any request";
    // The last argument, 1, turns the GET into a HEAD.
    ASSERT_EQ(0, WebClientGet(client, Url(server, "/big").c_str(), 1));
    ASSERT_TRUE(Pump(client, server, [&] { return Finished(client); }));
    EXPECT_EQ("HEAD", server.requests.at(0).method);
    EXPECT_EQ(1, WebClientStatus(client, NetCode("done"), nullptr, 0));
    char b[8];
    EXPECT_EQ(-4, WebClientRecv(client, b, 1, sizeof(b)));
    // The length is the one announced in the header, although no body follows it.
    EXPECT_EQ(1234, WebClientStatus(client, NetCode("body"), nullptr, 0));
}

TEST_F(WebClientTest, KeptConnectionClosedByTheServerIsOpenedAgain) {
    Reply first = Ok("one");
    // The client still holds the connection as kept and learns of the close only when it comes to
    // use it for /b.
    first.closeAfter = true; // without telling the client
    server.Queue(first);
    server.Queue(Ok("two"));
    WebClientControl(client, NetCode("keep"), 1, 0, nullptr);
    ASSERT_EQ(0, WebClientGet(client, Url(server, "/a").c_str(), 0));
    EXPECT_EQ("one", Body(client, server));
    EXPECT_EQ(1, server.accepted);
    ASSERT_EQ(0, WebClientGet(client, Url(server, "/b").c_str(), 0));
    EXPECT_EQ("two", Body(client, server));
    EXPECT_EQ(2, server.accepted) << "the request went out again on a new connection";
    ASSERT_EQ(2u, server.requests.size());
    EXPECT_EQ("/b", server.requests[1].path);
    // The server numbers its connections, so 2 confirms that /b was answered on the new one.
    EXPECT_EQ(2, server.requests[1].connection);

    // Kept and still open: the next request rides the same connection.
    server.Queue(Ok("three"));
    ASSERT_EQ(0, WebClientGet(client, Url(server, "/c").c_str(), 0));
    EXPECT_EQ("three", Body(client, server));
    EXPECT_EQ(2, server.accepted);

    // A fresh connection that closes before answering fails at once.
    Reply drop;
    // No bytes and then a close: the server takes the request and hangs up without an answer.
    drop.bytes = "";
    drop.closeAfter = true;
    server.Queue(drop);
    WebClientControl(client, NetCode("keep"), 0, 0, nullptr);
    // Drops the connection still kept from /c, so that /d has to open a new one. The count of 3
    // then shows that the client did not try again: only a request on a reused connection gets a
    // second attempt.
    WebClientControl(client, NetCode("disc"), 0, 0, nullptr);
    ASSERT_EQ(0, WebClientGet(client, Url(server, "/d").c_str(), 0));
    EXPECT_EQ("<fail -2>", Body(client, server));
    EXPECT_EQ(3, server.accepted);
}

TEST_F(WebClientTest, SchemeChoosesPortAndSsl) {
    REQUIRE_REFERENCE(ssltest::TestKeys().ok, "the openssl command could not make the test keys");
    ssltest::InstallTestAuthorities();
    platform::net::TableResolver resolver;
    resolver.Add(ssltest::kServerName, 0x7F000001);
    // Declared after the resolver, so it runs first on the way out and no pointer to the destroyed
    // resolver stays installed.
    struct Restore {
        platform::net::Resolver* previous;
        ~Restore() { platform::net::SetResolver(previous); }
    } restore{platform::net::SetResolver(&resolver)};

    HttpTestServer secure;
    ssltest::ServerConfig config;
    config.key = ssltest::TestKeys().server;
    config.certificate = ssltest::TestKeys().certificates.at("good");
    secure.UseSsl(config);
    secure.Queue(Ok("secret page"));
    server.Queue(Ok("plain page"));
    // Port 443 leads to the SSL server, port 8080 to the plain one.
    const AddressMapEntry map[] = {{0x7F000001, 0xFFFFFFFF, 0x7F000001, 443, secure.Port()},
                                   {0x7F000001, 0xFFFFFFFF, 0x7F000001, 8080, server.Port()}};
    // The count must equal the number of entries in map, since a pointer carries no length.
    ASSERT_EQ(0, SocketControl(nullptr, NetCode("xmap"), 2, const_cast<AddressMapEntry*>(map), nullptr));

    ASSERT_EQ(0, WebClientGet(client, "https://test.server/index.html", 0));
    // Body services only the server it is given, so it must be the one the map leads to: the SSL
    // server here, the plain one below.
    EXPECT_EQ("secret page", Body(client, secure));
    // The URL names no port, so 443 comes from the https scheme; the Host header carries it
    // nonetheless.
    EXPECT_EQ("test.server:443", secure.requests.at(0).Header("Host"));
    char host[256];
    WebClientStatus(client, NetCode("host"), host, sizeof(host));
    EXPECT_STREQ("test.server", host);

    // Leading blanks are skipped, and the port in the URL is used in place of the scheme's own.
    ASSERT_EQ(0, WebClientGet(client, "  http://test.server:8080/x", 0));
    EXPECT_EQ("plain page", Body(client, server));
    EXPECT_EQ("test.server:8080", server.requests.at(0).Header("Host"));
}

TEST_F(WebClientTest, MalformedUrlsFail) {
    // A port that is missing after the colon, zero or above 65535 is refused, as is an empty host.
    // The call itself fails, so no server or pumping is needed and the status is -1 at once.
    for (const char* url : {"http://", "http://host:99999/", "http://host:/", "http://host:0/"}) {
        SCOPED_TRACE(url);
        EXPECT_EQ(-1, WebClientGet(client, url, 0));
        EXPECT_EQ(-1, WebClientStatus(client, NetCode("done"), nullptr, 0));
        EXPECT_EQ(-2, WebClientRecv(client, nullptr, 1, 1));
    }
    const std::string longHost = "http://" + std::string(256, 'h') + "/";
    EXPECT_EQ(-1, WebClientGet(client, longHost.c_str(), 0));
}

// Runs outside the fixture so that the manual clock is installed before the module and the client
// start.
TEST(WebClientClock, TimeOutRenewedByProgress) {
    platform::sys::ManualClock clock;
    platform::sys::Clock* previous = platform::sys::SetClock(&clock);
    SocketModuleStart(0);
    // Puts the clock back after the module has stopped, even when an ASSERT leaves the test early.
    struct Restore {
        platform::sys::Clock* previous;
        ~Restore() {
            SocketModuleStop(0);
            platform::sys::SetClock(previous);
        }
    } restore{previous};
    HttpTestServer server;
    Reply silent;
    silent.silent = true;
    server.Queue(silent);
    WebClient* client = WebClientCreate(4096);
    WebClientControl(client, NetCode("spam"), 0, 0, nullptr);
    WebClientControl(client, NetCode("time"), 5000, 0, nullptr);
    ASSERT_EQ(0, WebClientGet(client, Url(server, "/").c_str(), 0));
    // Waits until the server has the request and the client is waiting for the answer. The manual
    // clock does not move during this, so the time counted below starts from a known point.
    ASSERT_TRUE(
        Pump(client, server, [&] { return client->state == kWebWaiting && !server.requests.empty(); }));
    // The limit of 5000 ms is inclusive: at 4999 the client still waits, one more millisecond
    // fails the request. Time alone changes nothing; the update after it notices.
    clock.AdvanceMs(4999);
    WebClientUpdate(client);
    EXPECT_EQ(kWebWaiting, client->state);
    EXPECT_EQ(0, WebClientStatus(client, NetCode("time"), nullptr, 0));
    clock.AdvanceMs(1);
    WebClientUpdate(client);
    EXPECT_EQ(-1, WebClientStatus(client, NetCode("done"), nullptr, 0));
    EXPECT_EQ(1, WebClientStatus(client, NetCode("time"), nullptr, 0));
    // Destroyed before the scope ends, because the guard then stops the module the client depends
    // on.
    WebClientDestroy(client);
}

// Zero is both the answer for text that cannot be read and the value of the first second of 1970,
// so a caller cannot tell the two apart. The range ends at 0xFFFFFFFF, the largest 32-bit count of
// seconds.
TEST(WebDates, TheUsualForms) {
    struct {
        const char* text;
        uint32_t seconds;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777u},
        {"Sunday, 06-Nov-94 08:49:37 GMT", 784111777u},
        {"Sun Nov  6 08:49:37 1994", 784111777u},
        {"06 Nov 1994 08:49:37", 784111777u},
        {"Thu, 01 Jan 1970 00:00:00 GMT", 0u},
        {"Tue, 29 Feb 2000 12:00:00 GMT", 951825600u},
        {"Wed, 01-Mar-17 00:00:01 GMT", 1488326401u},   // two digits below 50: 20xx
        {"Thu, 01-Jan-70 00:00:00 GMT", 0u},            // 50 and above: 19xx
        {"Sun, 07 Feb 2106 06:28:15 GMT", 0xFFFFFFFFu}, // the last second that fits
        {"Sun, 07 Feb 2106 06:28:16 GMT", 0u},
        {"Fri, 29 Feb 2019 10:00:00 GMT", 0u}, // no such day
        {"Sun, 06 Nov 1994 24:00:00 GMT", 0u},
        {"Sun, 06 Nov 1994", 0u},
        {"Sun, 06 Foo 1994 08:49:37 GMT", 0u},
        {"", 0u},
        {"999999999999999", 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.seconds, WebDateToTime(c.text)) << c.text;
    // Left uninitialised, so the conversion has to fill in all six fields checked below. The month
    // counts from 1, making November 11.
    WebDate d;
    WebTimeToDate(784111777u, &d);
    EXPECT_EQ(1994, d.year);
    EXPECT_EQ(11, d.month);
    EXPECT_EQ(6, d.day);
    EXPECT_EQ(8, d.hour);
    EXPECT_EQ(49, d.minute);
    EXPECT_EQ(37, d.second);
}

} // namespace
