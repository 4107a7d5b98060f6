// The telemetry event client: codes and texts, the ring, filters, the
// selectors, and uploads to a framed-packet server on 127.0.0.1.
#include "online/service/telemetry/TelemetryClient.h"

#include "net/socket/PacketConn.h"
#include "net/socket/Socket.h"
#include "online/service/tests/support/ServiceTestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using svctest::FramedServer;
using svctest::Message;
using svctest::TidMode;

// Checks the telemetry client first on its own and then against a local server. The plain tests
// create a client, log events into its ring and read back counts, selectors and the client's own
// fields, so they depend on its layout as well as its functions. The upload tests share a fixture
// whose client moves forward through TelemetryUpdate calls, taking events from the ring into
// batches and over the connection. The server's answers decide when the next batch may leave, so
// the tests script those answers to stop and restart the flow.
uint32_t C(const char (&text)[5]) {
    return uint32_t(NetCode(text));
}

// Lets unique_ptr end a client through TelemetryDestroy, so a failed ASSERT that leaves a test
// early still releases it.
struct ClientDeleter {
    void operator()(TelemetryClient* c) const { TelemetryDestroy(c); }
};
using ClientPtr = std::unique_ptr<TelemetryClient, ClientDeleter>;

// The one queued event's upload line.
std::string LineOf(TelemetryClient* c) {
    // The longest line the tests expect has 36 characters: 8 of time, "/-/", two four-letter codes
    // with a slash after each, and 15 of text. The entry at readIndex is the oldest one, so an
    // event must be queued before this is called.
    char line[48];
    TelemetryFormatLine(c, c->ring[c->readIndex], line, sizeof(line));
    return line;
}

TEST(TelemetryClient, CodesMustBeLettersOrDigitsAndTextsAreCleaned) {
    struct Case {
        const char* category;
        const char* code;
        const char* text;
        int32_t result;
        const char* line; // the line's part after the time, when stored
    };
    // A bad character in a code refuses the whole event, while in a text it only becomes "_". The
    // 19-character text is cut to 15, and a null or empty text is stored as "-".
    const Case cases[] = {
        {"ab_c", "CODE", "x", -1, nullptr},
        {"AB12", "CODE", "x", 0, "/-/AB12/CODE/x"},
        {"CARE", "CO E", "x", -1, nullptr},
        {"CARE", "CODE", "lap time!", 0, "/-/CARE/CODE/lap_time_"},
        {"CARE", "CODE", "keep+-./=_~ok", 0, "/-/CARE/CODE/keep+-./=_~ok"},
        {"CARE", "CODE", "0123456789abcdefXYZ", 0, "/-/CARE/CODE/0123456789abcde"},
        {"CARE", "CODE", nullptr, 0, "/-/CARE/CODE/-"},
        {"CARE", "CODE", "", 0, "/-/CARE/CODE/-"},
    };
    for (const Case& k : cases) {
        ClientPtr c(TelemetryCreate(4, 0));
        // C() takes only five-byte arrays, so the table's pointers are packed by hand. On a
        // little-endian machine the copy leaves the first letter in the lowest byte, and the swap
        // moves it to the highest, where NetCode has it.
        uint32_t category, code;
        std::memcpy(&category, k.category, 4);
        std::memcpy(&code, k.code, 4);
        category = __builtin_bswap32(category);
        code = __builtin_bswap32(code);
        EXPECT_EQ(k.result, TelemetryLogEvent(c.get(), category, code, k.text))
            << k.category << " " << k.code;
        if (k.line == nullptr) {
            EXPECT_EQ(0, TelemetryCount(c.get()));
            continue;
        }
        const std::string line = LineOf(c.get());
        // The first eight characters are the event's time, which differs from run to run, so the
        // comparison starts after them.
        EXPECT_EQ(k.line, line.substr(8)) << k.text;
        EXPECT_LE(line.size(), 37u);
    }
}

TEST(TelemetryClient, RingRefusesOrOverwritesWhenFullAndReportsItsEdges) {
    struct Counter {
        int full = 0, empty = 0;
    } seen;
    // Notify callbacks are plain functions with a user pointer, so the lambdas capture nothing and
    // reach the counter through that pointer.
    auto onFull = [](TelemetryClient*, void* s) { static_cast<Counter*>(s)->full++; };
    auto onEmpty = [](TelemetryClient*, void* s) { static_cast<Counter*>(s)->empty++; };

    ClientPtr refuse(TelemetryCreate(3, 0));
    TelemetrySetNotify(refuse.get(), kTelemetryNoticeFull, onFull, &seen);
    TelemetrySetNotify(refuse.get(), kTelemetryNoticeEmpty, onEmpty, &seen);
    const char* texts[] = {"a", "b", "c"};
    for (const char* t : texts)
        EXPECT_EQ(0, TelemetryLogEvent(refuse.get(), C("CARE"), C("CODE"), t));
    // The notice comes with the third push, the one that fills the ring, not with the later push
    // that is refused.
    EXPECT_EQ(1, seen.full);
    EXPECT_EQ(1, TelemetryStatus(refuse.get(), C("full"), nullptr, 0));
    EXPECT_EQ(3, TelemetryStatus(refuse.get(), C("nume"), nullptr, 0));
    EXPECT_EQ(-2, TelemetryLogEvent(refuse.get(), C("CARE"), C("CODE"), "d"));
    EXPECT_STREQ("a", refuse->ring[refuse->readIndex].text) << "a refused event keeps the oldest";

    ClientPtr keep(TelemetryCreate(3, 1));
    // Five pushes into three slots overwrite "a" and "b", which leaves "c", "d" and "e" with "c"
    // as the oldest.
    const char* more[] = {"a", "b", "c", "d", "e"};
    for (const char* t : more)
        EXPECT_EQ(0, TelemetryLogEvent(keep.get(), C("CARE"), C("CODE"), t));
    EXPECT_EQ(3, TelemetryCount(keep.get()));
    EXPECT_STREQ("c", keep->ring[keep->readIndex].text) << "overwriting drops the oldest";

    // Popping the last event empties the ring once; the next push starts
    // again at index 0.
    ClientPtr small(TelemetryCreate(3, 0));
    TelemetrySetNotify(small.get(), kTelemetryNoticeEmpty, onEmpty, &seen);
    TelemetryLogEvent(small.get(), C("CARE"), C("CODE"), "a");
    TelemetryLogEvent(small.get(), C("CARE"), C("CODE"), "b");
    EXPECT_EQ(2, TelemetryCount(small.get()));
    // With an auth text and an address in place, the missing connection is what keeps the batch
    // from leaving. Events must stay in the ring until they have really been sent.
    std::strcpy(small->auth, "x");
    small->address = 0x7F000001;
    small->port = 1; // no connection: the batch stays queued
    TelemetrySendBatch(small.get());
    EXPECT_EQ(2, TelemetryCount(small.get()));
    // The refusing client reports to the same counter, so this also shows that it never announced
    // an empty ring.
    EXPECT_EQ(0, seen.empty);
    EXPECT_EQ(1, TelemetryStatus(small.get(), C("evtt"), nullptr, 0));
}

TEST(TelemetryClient, LaterFilterEntriesOverrideEarlierOnes) {
    ClientPtr c(TelemetryCreate(8, 0));
    ASSERT_EQ(0, TelemetryAddFilter(c.get(), C("****"), C("CODE"), 0));
    ASSERT_EQ(0, TelemetryAddFilter(c.get(), C("CARE"), C("CODE"), 1));
    // SOLO/CODE matches only the "****" entry, whose 0 refuses it. CARE/CODE matches both entries,
    // and the later one's 1 wins, so general rules must be added before their exceptions.
    EXPECT_EQ(-1, TelemetryLogEvent(c.get(), C("SOLO"), C("CODE"), nullptr));
    EXPECT_EQ(0, TelemetryLogEvent(c.get(), C("CARE"), C("CODE"), nullptr));
    EXPECT_EQ(0, TelemetryLogEvent(c.get(), C("SOLO"), C("OTHR"), nullptr)) << "no match allows";
    // Two entries are already in the list, so starting at 2 fills it exactly, and the next add is
    // refused without changing the count.
    for (int i = 2; i < kTelemetryMaxFilters; ++i)
        ASSERT_EQ(0, TelemetryAddFilter(c.get(), C("XXXX"), C("XXXX"), 1));
    EXPECT_EQ(-1, TelemetryAddFilter(c.get(), C("XXXX"), C("XXXX"), 1));
    EXPECT_EQ(32, TelemetryStatus(c.get(), C("nflt"), nullptr, 0));
}

TEST(TelemetryClient, SelectorsAndServerText) {
    ClientPtr c(TelemetryCreate(64, 0));
    EXPECT_EQ(1804, TelemetryStatus(c.get(), C("ssiz"), nullptr, 0));
    EXPECT_EQ(64, TelemetryStatus(c.get(), C("maxe"), nullptr, 0));
    EXPECT_EQ(32, TelemetryStatus(c.get(), C("mflt"), nullptr, 0));
    EXPECT_EQ(15000, TelemetryStatus(c.get(), C("time"), nullptr, 0));
    // The default threshold is 75 percent of the ring: 48 of 64 events.
    EXPECT_EQ(48, c->threshold);
    EXPECT_EQ(1, TelemetryStatus(c.get(), C("mpty"), nullptr, 0));
    EXPECT_EQ(-1, TelemetryStatus(c.get(), C("what"), nullptr, 0));
    EXPECT_EQ(-1, TelemetryStatus(nullptr, C("maxe"), nullptr, 0));
    EXPECT_EQ(0, TelemetryControl(nullptr, C("halt"), 1, nullptr));
    // A requested size of 0 gives a ring of 64. The temporary client lives until the end of the
    // full expression, so the raw pointer is still valid while the status is read.
    EXPECT_EQ(64, TelemetryStatus(ClientPtr(TelemetryCreate(0, 0)).get(), C("maxe"), nullptr, 0));

    // Marker characters.
    struct Marker {
        int32_t value;
        int32_t result;
    };
    // The value 256 + 'A' has a valid letter in its low byte, so its refusal proves that the whole
    // integer is checked before it is narrowed. "_" is refused here although event texts may
    // contain it.
    for (Marker m : {Marker{0, 0}, Marker{'+', 0}, Marker{'7', 0}, Marker{'z', 0}, Marker{'~', 0},
                     Marker{'!', -1}, Marker{'_', -1}, Marker{256 + 'A', -1}})
        EXPECT_EQ(m.result, TelemetryControl(c.get(), C("logc"), m.value, nullptr)) << m.value;
    TelemetryControl(c.get(), C("logc"), 'Q', nullptr);
    TelemetryLogEvent(c.get(), C("CARE"), C("CODE"), "t");
    EXPECT_EQ("/Q/CARE/CODE/t", LineOf(c.get()).substr(8));

    // Threshold and interval; out-of-range values change nothing.
    TelemetryControl(c.get(), C("thrs"), 50, nullptr);
    EXPECT_EQ(32, c->threshold);
    TelemetryControl(c.get(), C("thrs"), 101, nullptr);
    EXPECT_EQ(32, c->threshold);
    TelemetryControl(c.get(), C("thrs"), 1, nullptr);
    EXPECT_EQ(1, c->threshold) << "at least one event";
    TelemetryControl(c.get(), C("time"), -5, nullptr);
    EXPECT_EQ(15000, TelemetryStatus(c.get(), C("time"), nullptr, 0));
    TelemetryControl(c.get(), C("time"), 500, nullptr);
    EXPECT_EQ(500, TelemetryStatus(c.get(), C("time"), nullptr, 0));

    // Sending is enabled unless halted, switched off or the country is
    // disabled.
    EXPECT_EQ(1, TelemetryStatus(c.get(), C("nabl"), nullptr, 0));
    TelemetryControl(c.get(), C("unbl"), 0, nullptr);
    EXPECT_EQ(0, TelemetryStatus(c.get(), C("nabl"), nullptr, 0));
    TelemetryControl(c.get(), C("unbl"), 1, nullptr);
    TelemetryControl(c.get(), C("halt"), 1, nullptr);
    EXPECT_EQ(1, TelemetryStatus(c.get(), C("halt"), nullptr, 0));
    EXPECT_EQ(0, TelemetryStatus(c.get(), C("nabl"), nullptr, 0));
    TelemetryControl(c.get(), C("halt"), 0, nullptr);

    // The server text: four parts, the locale's letters 3 and 4 the country.
    const int32_t miss = NetCode("miss");
    // Each text breaks one rule: a part is missing, the address or the auth text is empty, or the
    // locale is too short to hold a country.
    for (const char* bad : {"", "127.0.0.1", "127.0.0.1,80", "127.0.0.1,80,enUS", "127.0.0.1,80,enUS,",
                            ",80,enUS,a", "127.0.0.1,80,en,a"})
        EXPECT_EQ(miss, TelemetrySetServer(c.get(), bad)) << bad;
    char country[8] = "zz";
    // The refused texts above must leave no country behind, so the selector still fails here.
    EXPECT_EQ(-1, TelemetryStatus(c.get(), C("locl"), country, sizeof(country)));
    // Only the first three commas separate parts. Everything after the third belongs to the auth
    // text, whose own commas must survive.
    ASSERT_EQ(0, TelemetrySetServer(c.get(), "10.1.2.3,4567,frFR,secret,with,commas"));
    EXPECT_EQ(0x0A010203u, c->address);
    EXPECT_EQ(4567, c->port);
    EXPECT_STREQ("secret,with,commas", c->auth);
    EXPECT_EQ(0, TelemetryStatus(c.get(), C("locl"), country, sizeof(country)));
    EXPECT_STREQ("FR", country);
    EXPECT_EQ(1, TelemetryStatus(c.get(), C("ctry"), nullptr, 0));
    TelemetryControl(c.get(), C("cdbl"), 0, "US,FR,DE");
    EXPECT_EQ(0, TelemetryStatus(c.get(), C("ctry"), nullptr, 0));
    EXPECT_EQ(0, TelemetryStatus(c.get(), C("nabl"), nullptr, 0));
    // Setting a list replaces the one before it, so FR is no longer disabled.
    TelemetryControl(c.get(), C("cdbl"), 0, "UF,RD");
    EXPECT_EQ(1, TelemetryStatus(c.get(), C("ctry"), nullptr, 0)) << "entries, not letters across them";
    const std::string longAuth = "1.2.3.4,5,enUS," + std::string(200, 'k');
    ASSERT_EQ(0, TelemetrySetServer(c.get(), longAuth.c_str()));
    // An auth text that is too long is cut, not refused: of 200 characters, 127 are kept.
    EXPECT_EQ(127u, std::strlen(c->auth));
}

// Gives each upload test a running server and a client already pointed at it. The 128-event ring
// has a threshold of 96, which decides whether a test's events are sent at once or wait for the
// interval.
class TelemetryUpload : public ::testing::Test {
protected:
    void SetUp() override {
        SocketModuleStart(0);
        ASSERT_TRUE(server.Start());
        client.reset(TelemetryCreate(128, 0));
        // The server must be running before this, because its port goes into the server text.
        const std::string text = "127.0.0.1," + std::to_string(server.Port()) + ",enUS,tok=en";
        ASSERT_EQ(0, TelemetrySetServer(client.get(), text.c_str()));
        ASSERT_EQ(1, TelemetryConnect(client.get()));
    }
    void TearDown() override {
        // The client goes first, while the server and the socket module that its connection uses
        // are still up.
        client.reset();
        server.Stop();
        SocketModuleStop(0);
    }
    // Each event's text is its index, so a test can recognise the first and last event in the
    // uploads. A failed ASSERT leaves only this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void Log(int n) {
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(0, TelemetryLogEvent(client.get(), C("CARE"), C("EVNT"), std::to_string(i).c_str()));
    }
    // The client does its work inside TelemetryUpdate, so waiting for a condition has to keep
    // calling it.
    bool Pump(const std::function<bool()>& done) {
        return FramedServer::WaitFor(
            [&] {
                TelemetryUpdate(client.get());
                return done();
            },
            20000);
    }
    // Reads the client's connection directly, so it is meant for use after an upload has shown
    // that there is one.
    bool PacketConnStatusIsDown() const {
        return PacketConnStatus(client->conn, NetCode("stat"), nullptr, 0) == kPacketDisconnected;
    }
    std::vector<Message> Uploads() const { return server.ReceivedNamed("&lgr"); }

    FramedServer server{TidMode::BodyTid};
    ClientPtr client;
};

TEST_F(TelemetryUpload, BatchesOf21EachAfterTheServersAnswer) {
    int allSent = 0;
    TelemetrySetNotify(
        client.get(), kTelemetryNoticeAllSent, [](TelemetryClient*, void* n) { ++*static_cast<int*>(n); },
        &allSent);
    std::vector<int32_t> greetings;
    TelemetrySetGreeting(
        client.get(),
        [](TelemetryClient*, void* g, int32_t ident) {
            static_cast<std::vector<int32_t>*>(g)->push_back(ident);
        },
        &greetings);
    // Both greetings are queued before the client connects. The client waits for one, so IDENT=7
    // reaches the callback and IDENT=8 does not.
    server.Push({uint32_t(NetCode("&beg")), 0, "IDENT=7\n"});
    server.Push({uint32_t(NetCode("&beg")), 0, "IDENT=8\n"});
    ASSERT_NO_FATAL_FAILURE(Log(100));

    // 100 of 128 reaches the 75 % threshold: one batch, then silence until
    // the server answers.
    ASSERT_TRUE(Pump([&] { return Uploads().size() == 1; }));
    ASSERT_TRUE(Pump([&] { return greetings.size() == 1; }));
    EXPECT_EQ(std::vector<int32_t>{7}, greetings) << "only the awaited greeting is reported";
    for (int i = 0; i < 20; ++i)
        TelemetryUpdate(client.get());
    EXPECT_EQ(1u, Uploads().size());
    // One batch of 21 has left the ring: 100 - 21 = 79.
    EXPECT_EQ(79, TelemetryCount(client.get()));

    // The answer to the first upload, then an answer to each later one.
    server.Answer("&lgr", "");
    // The first upload arrived before an answer was scripted, so its answer is pushed by hand. The
    // later uploads get the scripted one.
    server.Push({uint32_t(NetCode("&lgr")), 0, ""});
    ASSERT_TRUE(Pump([&] { return Uploads().size() == 5 && allSent == 1; }));
    std::vector<size_t> lines;
    for (const Message& m : Uploads()) {
        const std::string str = m.Get("STR");
        // Commas separate the lines with none at the end, so 20 commas mean 21 lines. Four batches
        // of 21 leave 16 for the fifth.
        lines.push_back(size_t(std::count(str.begin(), str.end(), ',')) + 1);
    }
    EXPECT_EQ((std::vector<size_t>{21, 21, 21, 21, 16}), lines);
    const std::vector<Message> uploads = Uploads();
    EXPECT_EQ("tok=en", uploads[0].Get("AUTH")) << "the connection's first packet authenticates";
    for (size_t i = 1; i < uploads.size(); ++i)
        EXPECT_FALSE(uploads[i].Has("AUTH"));
    const std::string first = uploads[0].Get("STR");
    EXPECT_EQ("/-/CARE/EVNT/0,", first.substr(8, 15));
    EXPECT_EQ("/-/CARE/EVNT/99", uploads[4].Get("STR").substr(uploads[4].Get("STR").size() - 15));
    EXPECT_EQ(1, server.Accepted());
}

TEST_F(TelemetryUpload, DisabledCountryCollectsButNeverSends) {
    TelemetryControl(client.get(), C("cdbl"), 0, "CA,US");
    EXPECT_EQ(0, TelemetryStatus(client.get(), C("ctry"), nullptr, 0));
    // With no interval to wait for, the disabled country is the only thing that can hold the
    // events back.
    TelemetryControl(client.get(), C("time"), 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(Log(100));
    for (int i = 0; i < 50; ++i)
        TelemetryUpdate(client.get());
    EXPECT_EQ(100, TelemetryCount(client.get()));
    // TelemetryConnect succeeded in SetUp, yet the server has seen no connection, so that call
    // alone does not open one.
    EXPECT_EQ(0, server.Accepted());

    // Lifting the list sends at the next update: the interval (0 ms) has
    // passed.
    TelemetryControl(client.get(), C("cdbl"), 0, "");
    ASSERT_TRUE(Pump([&] { return !Uploads().empty(); }));
}

TEST_F(TelemetryUpload, WithoutAuthenticationNothingIsSentAndALostConnectionAuthenticatesAgain) {
    client->auth[0] = 0;
    // Five events are far below the threshold of 96, so only an interval of 0 makes them due at
    // once.
    TelemetryControl(client.get(), C("time"), 0, nullptr);
    ASSERT_NO_FATAL_FAILURE(Log(5));
    for (int i = 0; i < 20; ++i)
        TelemetryUpdate(client.get());
    EXPECT_EQ(5, TelemetryCount(client.get()));

    std::strcpy(client->auth, "again");
    ASSERT_TRUE(Pump([&] { return Uploads().size() == 1; }));
    server.DropConnection();
    // The next event is logged only after the client has noticed the loss, so it has to travel
    // over a new connection.
    ASSERT_TRUE(Pump([&] { return PacketConnStatusIsDown(); }));
    ASSERT_NO_FATAL_FAILURE(Log(1));
    ASSERT_TRUE(Pump([&] { return Uploads().size() == 2; }));
    EXPECT_EQ("again", Uploads()[1].Get("AUTH"));
    EXPECT_EQ(2, server.Accepted());
}

} // namespace
