// Comm links and game links on loopback: wire details through the tests'
// relay, and whole transfers through the seeded lossy decorator.
#include "net/socket/CommUDP.h"

#include "net/socket/Socket.h"
#include "net/socket/tests/support/DatagramRelay.h"
#include "platform/net/Net.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace net = platform::net;
namespace sys = platform::sys;
using relaytest::Bytes;
using relaytest::DatagramRelay;

// Every wait ends as soon as its condition holds; the bound only keeps a
// broken link from hanging the test, so it is generous for loaded machines
// and the emulator. Between looks it sleeps a real millisecond, or runs
// `between`.
template <typename F> bool WaitFor(F cond, int ms = 30000, const std::function<void()>& between = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (cond()) return true;
        if (between) {
            between();
            if (::testing::Test::HasFatalFailure()) return false;
        } else {
            sys::RealClock::Instance().Sleep(1);
        }
    }
    return cond();
}

uint32_t Be32(const Bytes& d, size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

void PutBe32(Bytes& d, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        d.push_back(uint8_t(v >> (24 - 8 * i)));
}

Bytes Datagram(uint32_t sequence, uint32_t ack, const Bytes& payload = {}) {
    Bytes d;
    PutBe32(d, sequence);
    PutBe32(d, ack);
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

std::string Recv(CommUDP* link) {
    char buffer[2048];
    const int32_t n = CommUDPRecv(link, buffer, sizeof(buffer), nullptr);
    return n >= 0 ? std::string(buffer, size_t(n)) : "<" + std::to_string(n) + ">";
}

// Two links, A listening and B connecting to A through the relay.
class CommPair {
public:
    explicit CommPair(int32_t maxPacket = 1256, int32_t queue = 32) {
        a = CommUDPCreate(maxPacket, queue, queue);
        b = CommUDPCreate(maxPacket, queue, queue);
        CommUDPControl(b, NetCode("clid"), 0x0B0B);
        EXPECT_EQ(0, CommUDPListen(a, "0.0.0.0:0#race"));
        relay.portA = a->localPort;
        relay.portB = 0;
    }
    ~CommPair() {
        CommUDPDestroy(a);
        CommUDPDestroy(b);
    }
    // B connects; the relay forwards on a thread of its own until both ends
    // are connected. A datagram that arrives while another thread holds the
    // links' lock (this one, looking at a status) waits for the next pass of
    // the links: the socket's periodic one, which under a manual clock never
    // comes, so there `between` makes one.
    bool Connect(const std::function<void()>& between = {}) {
        const std::string to = "127.0.0.1:" + std::to_string(relay.port) + "#race";
        if (CommUDPConnect(b, to.c_str()) != 0) return false;
        relay.portB = b->localPort;
        relay.Run();
        if (!WaitFor([&] { return CommUDPStatus(b) == 3; }, 30000, between)) return false;
        // A leaves state 2 with B's first data.
        if (CommUDPSend(b, "x", 1, 0) < 1) return false;
        return WaitFor([&] { return CommUDPStatus(a) == 3 && Recv(a) == "x"; }, 30000, between);
    }

    DatagramRelay relay;
    CommUDP* a = nullptr;
    CommUDP* b = nullptr;
};

class CommUDPTest : public ::testing::Test {
protected:
    void SetUp() override { SocketModuleStart(0); }
    void TearDown() override { SocketModuleStop(0); }
};

TEST_F(CommUDPTest, ConnectSendAndReceive) {
    CommPair p;
    EXPECT_EQ(2, CommUDPStatus(p.a)) << "listening";
    EXPECT_EQ(1, CommUDPStatus(p.b));
    EXPECT_EQ(-2, CommUDPSend(p.b, "early", 5, 0)) << "not connected yet";
    EXPECT_EQ(-3, CommUDPConnect(p.b, "127.0.0.1#race")) << "no port";
    EXPECT_EQ(-3, CommUDPListen(p.b, "1.2.3.4#race"));
    ASSERT_TRUE(p.Connect());
    // The connect packet carried the connection id and the client id.
    const Bytes connect = p.relay.FromB().at(0);
    ASSERT_EQ(12u, connect.size());
    EXPECT_EQ(kCommConnect, Be32(connect, 0));
    EXPECT_EQ(uint32_t(HashTextXor("race")), Be32(connect, 4));
    EXPECT_EQ(0x0B0Bu, Be32(connect, 8));

    EXPECT_EQ(1, CommUDPSend(p.a, nullptr, 0, 0)) << "length 0 on an empty queue";
    const std::string big(1257, 'x');
    EXPECT_EQ(-6, CommUDPSend(p.a, big.data(), 1257, 0));
    EXPECT_GE(CommUDPSend(p.a, "reliable", 8, 0), 1);
    EXPECT_EQ(1, CommUDPSend(p.a, "unreliable", 10, kCommUnreliable));
    ASSERT_TRUE(WaitFor([&] { return CommUDPPeek(p.b, nullptr, 0, nullptr) >= 0; }));
    char small[4];
    EXPECT_EQ(-6, CommUDPPeek(p.b, small, sizeof(small), nullptr)) << "nothing copied";
    std::vector<std::string> got;
    ASSERT_TRUE(WaitFor([&] {
        const std::string s = Recv(p.b);
        if (s[0] != '<') got.push_back(s);
        return got.size() == 2;
    }));
    EXPECT_EQ(std::vector<std::string>({"reliable", "unreliable"}), got);
    EXPECT_EQ("<-7>", Recv(p.b));
    EXPECT_EQ(-1, p.b->Resolve("x", nullptr, 0));
    EXPECT_EQ(-1, CommUDPControl(p.b, NetCode("what"), 0));
    EXPECT_EQ(0, CommUDPUnconnect(p.b));
    EXPECT_EQ(1, CommUDPStatus(p.b));
    ASSERT_TRUE(WaitFor([&] { return CommUDPStatus(p.a) == 1; })) << "the goodbye closes the peer";
}

// A packet one ahead is dropped, counted lost and answered with a NAK; the
// sender then sends every unacknowledged packet again, three small ones
// combined in one datagram.
TEST_F(CommUDPTest, NakResendsCombined) {
    CommPair p;
    ASSERT_TRUE(p.Connect());
    p.relay.SetHold(true, false); // nothing of A reaches B unless injected
    const std::string packets[3] = {std::string(20, 'a'), std::string(20, 'b'), std::string(20, 'c')};
    for (const std::string& s : packets)
        ASSERT_GE(CommUDPSend(p.a, s.data(), 20, 0), 1);
    ASSERT_TRUE(WaitFor([&] { return p.relay.FromA().size() >= 3; }));
    const size_t before = p.relay.FromA().size();

    const uint32_t lostBefore = p.b->lost;
    p.relay.Inject(p.relay.portB, Datagram(kCommFirstReliable + 1, 256, Text(packets[1])));
    ASSERT_TRUE(WaitFor([&] {
        for (const Bytes& d : p.relay.FromB())
            if (Be32(d, 0) == kCommNak) return true;
        return false;
    }));
    EXPECT_EQ(lostBefore + 1, p.b->lost);
    for (const Bytes& d : p.relay.FromB()) {
        if (Be32(d, 0) == kCommNak) {
            EXPECT_EQ(kCommFirstReliable, Be32(d, 4)) << "the sequence B expects";
        }
    }
    EXPECT_EQ("<-7>", Recv(p.b)) << "the early packet was dropped";

    // The resend: 0x20000000 plus the highest, highest payload first, the
    // others falling, each with its length byte.
    Bytes resend;
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<Bytes> all = p.relay.FromA();
        for (size_t i = before; i < all.size(); ++i)
            if (all[i].size() > 8) resend = all[i];
        return !resend.empty();
    }));
    EXPECT_EQ(0x20000000u + kCommFirstReliable + 2, Be32(resend, 0));
    Bytes payload = Text(packets[2] + packets[1]);
    payload.push_back(20);
    const Bytes low = Text(packets[0]);
    payload.insert(payload.end(), low.begin(), low.end());
    payload.push_back(20);
    EXPECT_EQ(payload, Bytes(resend.begin() + 8, resend.end()));
    p.relay.Inject(p.relay.portB, resend);
    std::vector<std::string> got;
    ASSERT_TRUE(WaitFor([&] {
        const std::string s = Recv(p.b);
        if (s[0] != '<') got.push_back(s);
        return got.size() == 3;
    }));
    EXPECT_EQ(std::vector<std::string>(packets, packets + 3), got) << "lowest first";
}

TEST_F(CommUDPTest, UnreliableSequencesWrapTo128) {
    CommPair p;
    ASSERT_TRUE(p.Connect());
    p.relay.SetHold(true, false);
    const size_t before = p.relay.FromA().size();
    for (int i = 0; i < 130; ++i)
        ASSERT_EQ(1, CommUDPSend(p.a, "u", 1, kCommUnreliable));
    std::vector<uint32_t> sequences;
    ASSERT_TRUE(WaitFor([&] {
        sequences.clear();
        const std::vector<Bytes> all = p.relay.FromA();
        for (size_t i = before; i < all.size(); ++i) {
            const uint32_t s = Be32(all[i], 0);
            if (s >= 128 && s <= 255) sequences.push_back(s);
        }
        return sequences.size() == 130;
    }));
    for (size_t i = 0; i < 128; ++i)
        EXPECT_EQ(128 + i, sequences[i]);
    EXPECT_EQ(128u, sequences[128]);
    EXPECT_EQ(129u, sequences[129]);
}

// Hostile datagrams from the peer's address: counts and length bytes of a
// combined datagram must fit it, and no payload longer than a queue entry
// is taken.
TEST_F(CommUDPTest, MalformedDatagramsAreDropped) {
    CommPair p(64, 32);
    ASSERT_TRUE(p.Connect());
    p.relay.SetHold(true, false);
    const uint32_t next = p.b->expectedReliable;
    const uint32_t ack = p.b->nextReliable - 1;
    auto combined = [&](uint32_t extra, uint32_t top, const Bytes& body) {
        return Datagram((extra << 28) + top, ack, body);
    };
    const Bytes cases[] = {
        combined(1, next + 1, {'h', 'l', 9}), // a length byte past the datagram
        combined(2, next + 2, {'h', 'm', 1}), // two length bytes needed, one there
        combined(1, next + 1, {}),            // no length byte at all
        combined(15, next + 15, {1, 2, 3}),   // fifteen packets claimed
        combined(1, 256, {'h', 'l', 1}),      // would reach below the first sequence
        Datagram(next, ack, Bytes(65, 'x')),  // longer than an entry holds
        Bytes{0, 0, 1},                       // shorter than a header
    };
    for (const Bytes& d : cases)
        p.relay.Inject(p.relay.portB, d);
    p.relay.Inject(p.relay.portB, combined(1, next + 1, {'h', 'l', 1}));
    std::vector<std::string> got;
    ASSERT_TRUE(WaitFor([&] {
        const std::string s = Recv(p.b);
        if (s[0] != '<') got.push_back(s);
        return got.size() == 2;
    }));
    EXPECT_EQ(std::vector<std::string>({"l", "h"}), got) << "only the good one, lowest first";
    EXPECT_EQ(next + 2, p.b->expectedReliable);
}

// 2,000 reliable packets each way through 20 % loss, 5 % duplicates and
// reordering arrive once each and in order; unreliable ones arrive intact
// or are counted lost.
TEST_F(CommUDPTest, LossyTransfer) {
    net::DatagramSchedule schedule;
    schedule.seed = 20240601;
    schedule.lossPercent = 20;
    schedule.duplicatePercent = 5;
    schedule.reorderPercent = 10;
    net::ScopedDatagramDecorator lossy(schedule);
    CommUDP* a = CommUDPCreate(1256, 64, 64);
    CommUDP* b = CommUDPCreate(1256, 64, 64);
    ASSERT_EQ(0, CommUDPListen(a, "0.0.0.0:0#bulk"));
    const std::string to = "127.0.0.1:" + std::to_string(a->localPort) + "#bulk";
    ASSERT_EQ(0, CommUDPConnect(b, to.c_str()));
    ASSERT_TRUE(WaitFor([&] { return CommUDPStatus(b) == 3; }, 20000));

    constexpr int kReliable = 2000;
    constexpr int kUnreliable = 300;
    auto packet = [](int index, bool reliable) {
        std::string s(size_t(8 + index % 180), char('a' + index % 26));
        std::memcpy(&s[0], &index, 4);
        s[4] = reliable ? 'R' : 'U';
        return s;
    };
    struct Side {
        CommUDP* link = nullptr;
        int sentReliable = 0, sentUnreliable = 0, nextExpected = 0, badReliable = 0, badUnreliable = 0;
        std::set<int> unreliable;
    } sides[2];
    sides[0].link = a;
    sides[1].link = b;
    auto drain = [&](Side& receiver) {
        for (;;) {
            char buffer[2048];
            const int32_t n = CommUDPRecv(receiver.link, buffer, sizeof(buffer), nullptr);
            if (n < 0) return;
            int index = 0;
            std::memcpy(&index, buffer, 4);
            const bool reliable = buffer[4] == 'R';
            if (index < 0 || index >= kReliable ||
                std::string(buffer, size_t(n)) != packet(index, reliable)) {
                ++(reliable ? receiver.badReliable : receiver.badUnreliable);
            } else if (reliable) {
                if (index != receiver.nextExpected) ++receiver.badReliable;
                receiver.nextExpected = index + 1;
            } else {
                receiver.unreliable.insert(index);
            }
        }
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        bool idle = true;
        for (int s = 0; s < 2; ++s) {
            Side& from = sides[s];
            if (from.sentReliable < kReliable) {
                const std::string p = packet(from.sentReliable, true);
                if (CommUDPSend(from.link, p.data(), int32_t(p.size()), 0) > 0) {
                    ++from.sentReliable;
                    idle = false;
                }
            }
            if (from.sentUnreliable < kUnreliable && from.sentReliable > from.sentUnreliable * 6) {
                const std::string p = packet(from.sentUnreliable, false);
                if (CommUDPSend(from.link, p.data(), int32_t(p.size()), kCommUnreliable) == 1)
                    ++from.sentUnreliable;
            }
            drain(sides[1 - s]);
        }
        if (sides[0].nextExpected == kReliable && sides[1].nextExpected == kReliable) break;
        if (idle) sys::RealClock::Instance().Sleep(1);
    }
    for (int s = 0; s < 2; ++s) {
        SCOPED_TRACE(s == 0 ? "at A" : "at B");
        const Side& receiver = sides[s];
        const Side& sender = sides[1 - s];
        EXPECT_EQ(kReliable, receiver.nextExpected);
        EXPECT_EQ(0, receiver.badReliable) << "every reliable packet once, in order";
        EXPECT_EQ(0, receiver.badUnreliable);
        EXPECT_EQ(kUnreliable, sender.sentUnreliable);
        EXPECT_GE(int(receiver.unreliable.size()) + int(receiver.link->lost), sender.sentUnreliable);
        EXPECT_LT(int(receiver.unreliable.size()), sender.sentUnreliable) << "some were lost";
    }
    const net::LossyDatagrams::Counts counts = lossy.Get().Totals();
    EXPECT_GT(counts.lost, 100);
    EXPECT_GT(counts.duplicated, 20);
    EXPECT_GT(counts.reordered, 20);
    CommUDPDestroy(a);
    CommUDPDestroy(b);
}

// Records through two game links over lossy comm links; a receiver that
// does not read leaves packets waiting on the link, never past its buffer.
TEST_F(CommUDPTest, GameLinksThroughLoss) {
    net::DatagramSchedule schedule;
    schedule.seed = 77;
    schedule.lossPercent = 20;
    schedule.duplicatePercent = 5;
    schedule.reorderPercent = 10;
    net::ScopedDatagramDecorator lossy(schedule);
    CommUDP* ca = CommUDPCreate(1256, 32, 32);
    CommUDP* cb = CommUDPCreate(1256, 32, 32);
    NetGameLink* a = NetGameLinkCreate(ca, 1, 4096);
    NetGameLink* b = NetGameLinkCreate(cb, 1, 4096);
    ASSERT_EQ(0, CommUDPListen(ca, "0.0.0.0:0#game"));
    const std::string to = "127.0.0.1:" + std::to_string(ca->localPort) + "#game";
    ASSERT_EQ(0, CommUDPConnect(cb, to.c_str()));
    ASSERT_TRUE(WaitFor([&] { return NetGameLinkStatus(b)->open == 1 && CommUDPStatus(cb) == 3; }, 20000));

    constexpr int kRecords = 2000;
    int sent = 0, nextExpected = 0, bad = 0, maxFill = 0;
    alignas(4) uint8_t run[256];
    uint8_t in[8192];
    bool reading = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (nextExpected < kRecords && std::chrono::steady_clock::now() < deadline) {
        if (sent < kRecords) {
            uint8_t payload[100];
            std::memset(payload, uint8_t(sent), sizeof(payload));
            std::memcpy(payload, &sent, 4);
            const int32_t size = NetGameLinkWriteRecord(run, 1, payload, uint16_t(40 + sent % 60));
            if (NetGameLinkSend(a, run, size) == size) ++sent;
        }
        const void* buffer = nullptr;
        const int32_t fill = NetGameLinkPeek(b, &buffer);
        if (fill > maxFill) maxFill = fill;
        // The receiver reads nothing until its buffer has filled once.
        if (fill > 3800) reading = true;
        if (reading) {
            const int32_t n = NetGameLinkRecv(b, in, sizeof(in));
            for (int32_t at = 0; at < n;) {
                const auto* r = reinterpret_cast<const GameRecord*>(in + at);
                int index = -1;
                std::memcpy(&index, r->payload, 4);
                if (r->kind != 1 || index != nextExpected || r->length != 40 + index % 60) ++bad;
                nextExpected = index + 1;
                at += int32_t(r->size);
            }
        }
        if (sent == kRecords || !reading) sys::RealClock::Instance().Sleep(1);
    }
    EXPECT_EQ(kRecords, nextExpected);
    EXPECT_EQ(0, bad);
    EXPECT_LE(maxFill, 4096);
    EXPECT_GT(maxFill, 3800) << "the buffer filled while the game did not read";
    const NetGameLinkStatusBlock* status = NetGameLinkStatus(a);
    EXPECT_EQ(1, status->open);
    EXPECT_GT(status->datagramsSent, 100u);
    NetGameLinkDestroy(a);
    NetGameLinkDestroy(b);
}

// ---------------------------------------------------------------- manual clock

// The socket module under a manual clock: the idle thread runs one pass per
// advance.
class ManualClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        previous = sys::SetClock(&clock);
        sys::SetTickCountStart(100000);
        SocketModuleStart(0);
        seen = 0;
        IdleCallbackAdd(Probe, nullptr);
    }
    void TearDown() override {
        IdleCallbackRemove(Probe, nullptr);
        SocketModuleStop(0);
        sys::SetClock(previous);
    }
    static void Probe(void*) { seen = NetTimeMs(); }
    // Advances while the idle thread waits, then waits for its pass when one
    // is due.
    void Advance(uint32_t ms) {
        ASSERT_TRUE(clock.WaitForWaiters(1, 10000));
        clock.AdvanceMs(ms);
        const uint32_t now = NetTimeMs();
        // The idle thread passes every 50 ms of the clock.
        if (ms >= 50) {
            ASSERT_TRUE(WaitFor([&] { return seen.load() == now; }));
        }
    }
    // Between looks at a link: a pass of the links, as the game's frame
    // makes, which takes up a datagram left waiting while this thread held
    // the links' lock (the socket's own periodic pass would need the clock
    // to move).
    static void Pump() {
        CommUDPProcess();
        sys::RealClock::Instance().Sleep(1);
    }
    bool Connect(CommPair& p) { return p.Connect(Pump); }
    sys::ManualClock clock;
    sys::Clock* previous = nullptr;
    static std::atomic<uint32_t> seen;
};
std::atomic<uint32_t> ManualClockTest::seen{0};

TEST_F(ManualClockTest, SilenceFor120SecondsCloses) {
    CommPair p;
    ASSERT_TRUE(Connect(p));
    p.relay.SetHold(true, false); // B hears nothing more of A
    int steps = 0;
    while (CommUDPStatus(p.b) != 1 && steps < 130) {
        ASSERT_NO_FATAL_FAILURE(Advance(1000));
        ++steps;
    }
    EXPECT_EQ(1, CommUDPStatus(p.b)) << "closed";
    // The silence counts from the last datagram B heard.
    const uint32_t silence = NetTimeMs() - p.b->lastReceive;
    EXPECT_GE(silence, 120000u);
    EXPECT_LE(silence, 122000u);
    EXPECT_GE(steps, 118) << "closed long before two minutes of silence";
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<Bytes> all = p.relay.FromB();
        return !all.empty() && Be32(all.back(), 0) == kCommDisconnect;
    })) << "the goodbye goes out";
}

// Latency and jitter from sync blocks the test makes: sample = arrival -
// echo, weighed by the interval since the previous sync.
TEST_F(ManualClockTest, LatencyAndJitterFollowTheSyncBlocks) {
    CommPair p;
    ASSERT_TRUE(Connect(p));
    NetGameLink* game = NetGameLinkCreate(p.a, 0, 4096);
    p.relay.SetHold(true, true);
    uint32_t sequence = 128;
    auto inject = [&](uint32_t echo, uint32_t peerTime, const Bytes& body) {
        const size_t before = size_t(NetGameLinkPeek(game, nullptr));
        Bytes payload = body;
        PutBe32(payload, echo);
        PutBe32(payload, peerTime);
        payload.push_back(0);
        payload.push_back(7);
        payload.push_back(7 | 0x40);
        p.relay.Inject(p.relay.portA, Datagram(sequence++, 256, payload));
        return WaitFor([&] { return size_t(NetGameLinkPeek(game, nullptr)) > before; }, 30000, Pump);
    };
    struct Step {
        uint32_t advance;
        int32_t sample;
        int32_t latency, jitter;
    } steps[] = {
        {0, 80, 80, 0},       // the first sync: latency is the sample
        {256, 120, 90, 10},   // (256 x 120 + 80 x 768) / 1024, (256 x 40) / 1024
        {5, 100, 90, 10},     // the interval counts as 10 ms at least
        {2000, 3000, 90, 10}, // over 2500 ms: ignored
        {1100, 50, 50, 0},    // an interval of 1024 ms or more: the sample alone
    };
    uint32_t peerTime = 5000;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.sample);
        if (s.advance > 0) {
            ASSERT_NO_FATAL_FAILURE(Advance(s.advance));
        }
        peerTime += 7;
        ASSERT_TRUE(inject(NetTimeMs() - uint32_t(s.sample), peerTime, Text("z")));
        EXPECT_EQ(s.latency, game->latency);
        EXPECT_EQ(s.jitter, game->jitter);
    }
    // The slot of the last 250 ms holds the sample alone; the one before,
    // the samples 120 and 100.
    const GameLinkStats last = game->stats[game->statsIndex];
    EXPECT_EQ(50, last.average);
    EXPECT_EQ(1, last.count);

    // Packets too short for their kind byte or sync block are not kept.
    const int32_t fill = NetGameLinkPeek(game, nullptr);
    p.relay.Inject(p.relay.portA, Datagram(sequence++, 256, {}));
    p.relay.Inject(p.relay.portA, Datagram(sequence++, 256, {1, 2, 0x47}));
    ASSERT_TRUE(inject(0, peerTime, Text("after")));
    EXPECT_EQ(fill + 16, NetGameLinkPeek(game, nullptr)) << "only the last record";

    // A's next packet echoes the peer's time plus the time held here.
    ASSERT_NO_FATAL_FAILURE(Advance(30));
    const size_t sentBefore = p.relay.FromA().size();
    alignas(4) uint8_t run[64];
    const int32_t size = NetGameLinkWriteRecord(run, 7 | 0x40, "q", 1);
    ASSERT_EQ(size, NetGameLinkSend(game, run, size));
    Bytes out;
    ASSERT_TRUE(WaitFor([&] {
        const std::vector<Bytes> all = p.relay.FromA();
        for (size_t i = sentBefore; i < all.size(); ++i)
            if (Be32(all[i], 0) >= 128 && Be32(all[i], 0) <= 255) out = all[i];
        return !out.empty();
    }));
    ASSERT_EQ(8u + 1 + 10 + 1, out.size());
    EXPECT_EQ('q', out[8]);
    EXPECT_EQ(peerTime + 30, Be32(out, 9)) << "echo";
    EXPECT_EQ(NetTimeMs(), Be32(out, 13)) << "the sender's time";
    EXPECT_EQ(25, out[17] << 8 | out[18]) << "half of latency + jitter + 1";
    EXPECT_EQ(7 | 0x40, out[19]);
    NetGameLinkDestroy(game);
}

} // namespace
