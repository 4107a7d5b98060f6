// The voice relay on loopback, its clients plain POSIX datagram sockets of
// the test's own.
#include "net/socket/VoiceRelay.h"

#include "net/socket/Socket.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Time.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Owns one loopback datagram socket for its whole life. The tests hold Peers in place and pass
// them by pointer, because a copy would share the descriptor and close it twice.
class Peer {
public:
    Peer() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
        // The port stays zero here, so bind lets the system pick a free one. Two live Peers
        // therefore have different ports, which is how the relay can tell them apart on one
        // address.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    ~Peer() { ::close(fd_); }
    void Send(uint16_t port, const Bytes& d) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        ::sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }
    // The next datagram within ms, or an empty one.
    Bytes Take(int ms) {
        // A timeout (0) and a poll error (-1) both give an empty result, so a test that expects
        // silence reads either as nothing received.
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return {};
        uint8_t buffer[2048];
        const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
        return n > 0 ? Bytes(buffer, buffer + n) : Bytes{};
    }

private:
    int fd_ = -1;
};

// Appends v with the high byte first, whatever the host's byte order: the shifts are 24, 16, 8 and
// 0, so 0x00000A0B becomes 00 00 0A 0B.
void Put32(Bytes& d, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        d.push_back(uint8_t(v >> (24 - 8 * i)));
}

// Builds a 12-byte header of tag, sender and word, then the body; the prefix puts two bytes ahead
// of it, making 14. The tag needs at least four characters, as exactly four are read. What the
// word means depends on the tag: a bit mask in a MIC message after version c, a client id in the
// forwarded ones.
Bytes Message(const char* tag, uint32_t sender, uint32_t word, const std::string& body = "",
              bool prefix = false) {
    Bytes d;
    if (prefix) {
        d.push_back(0xAB);
        d.push_back(0xCD);
    }
    for (int i = 0; i < 4; ++i)
        d.push_back(uint8_t(tag[i]));
    Put32(d, sender);
    Put32(d, word);
    d.insert(d.end(), body.begin(), body.end());
    return d;
}

// Value initialisation leaves the fields not set here at zero. The peers are copied without a
// bound check, so a caller must list no more than VoiceClient::peers can hold.
VoiceClient Client(uint32_t id, uint16_t group, std::vector<uint32_t> peers = {}) {
    VoiceClient c{};
    c.clientId = id;
    c.group = group;
    c.peerCount = uint32_t(peers.size());
    for (size_t i = 0; i < peers.size(); ++i)
        c.peers[i] = peers[i];
    return c;
}

// Gives a test a running relay with group 0 open and counts its events by code. The tests read
// code 0 as a client added, 1 as one removed and 3 as a datagram forwarded.
class VoiceRelayTest : public ::testing::Test {
protected:
    void SetUp() override {
        SocketModuleStart(0);
        relay = VoiceRelayCreate(0, 64, 2);
        ASSERT_NE(nullptr, relay);
        // The callback is set before a test adds clients, so the counts start from the first one.
        VoiceRelaySetCallback(relay, Event, this);
        ASSERT_EQ(0, VoiceRelayOpenGroup(relay, 0));
    }
    // Undoes SetUp in reverse: the relay goes before the socket module it was created under.
    void TearDown() override {
        VoiceRelayDestroy(relay);
        SocketModuleStop(0);
    }
    // Static, so that it fits a plain function pointer; the fixture comes back through context.
    // The code indexes a four-element array and must lie in 0 to 3.
    static void Event(VoiceRelay*, int32_t event, VoiceClient*, void* context) {
        static_cast<VoiceRelayTest*>(context)->events[event]++;
    }
    // Every member says hello (CO, version c) so the relay learns its address.
    void Hello(Peer* peers, const uint32_t* ids, int count) {
        // The hellos go out before the first wait. Their word is 0, an id no test here adds, so no
        // Peer gets a stray datagram from them. The clients must already be added, because the
        // wait below dereferences the lookup. It gives up after about two seconds without
        // reporting it.
        for (int i = 0; i < count; ++i)
            peers[i].Send(relay->port, Message("COc ", ids[i], 0));
        for (int i = 0; i < count; ++i)
            for (int t = 0; t < 2000 && VoiceRelayFindClient(relay, ids[i])->address == 0; ++t)
                platform::sys::RealClock::Instance().Sleep(1);
    }
    VoiceRelay* relay = nullptr;
    std::atomic<int> events[4] = {};
};

TEST_F(VoiceRelayTest, VoiceFollowsTheMasks) {
    const uint32_t ids[3] = {0xA, 0xB, 0xC};
    const VoiceClient clients[3] = {Client(0xA, 0, {0xB, 0xC}), Client(0xB, 0, {0xA}), Client(0xC, 0, {0xA})};
    for (const VoiceClient& c : clients)
        ASSERT_NE(nullptr, VoiceRelayAddClient(relay, &c));
    EXPECT_EQ(3, events[0]);
    Peer peers[3];
    Hello(peers, ids, 3);
    // Positions in the group: A 0, B 1, C 2.
    EXPECT_EQ(0x6u, VoiceRelayFindClient(relay, 0xA)->memberMask);
    // Bit n stands for position n. A lists B and C, so 1<<1 | 1<<2 = 0x6; B lists only A, so 1<<0
    // = 0x1.
    EXPECT_EQ(0x1u, VoiceRelayFindClient(relay, 0xB)->memberMask);

    // A's send mask leaves C out: B hears it, C does not, A never itself.
    const Bytes mic = Message("MIC ", 0xA, 0x2, "voice");
    peers[0].Send(relay->port, mic);
    EXPECT_EQ(mic, peers[1].Take(2000));
    // B already has the datagram, so the relay has handled it and a short wait is enough to show
    // that C gets nothing.
    EXPECT_TRUE(peers[2].Take(200).empty());
    EXPECT_TRUE(peers[0].Take(50).empty());
    EXPECT_EQ(1, VoiceRelayFindClient(relay, 0xA)->flags & 1) << "talking";
    // With every bit set only the member mask limits delivery: 0xFFFFFFFF & 0x6 is still B and C,
    // without A.
    const Bytes all = Message("MIC ", 0xA, 0xFFFFFFFF, "again");
    peers[0].Send(relay->port, all);
    EXPECT_EQ(all, peers[1].Take(2000));
    EXPECT_EQ(all, peers[2].Take(2000));

    // Before version c the word names a target, and the send mask stays.
    peers[1].Send(relay->port, Message("COb ", 0xB, 0));
    // Read as a send mask, 0x4 would leave nobody, since B's member mask is 0x1. That A still
    // hears it shows the word was not used as one.
    const Bytes old = Message("MIC ", 0xB, 0x4, "old client");
    peers[1].Send(relay->port, old);
    EXPECT_EQ(old, peers[0].Take(2000)) << "B lists only A";
    EXPECT_TRUE(peers[2].Take(200).empty());
    EXPECT_EQ(0xFFFFFFFFu, VoiceRelayFindClient(relay, 0xB)->sendMask);

    // Removing B moves C to position 1; the masks follow.
    VoiceRelayRemoveClient(relay, VoiceRelayFindClient(relay, 0xB));
    EXPECT_EQ(1, events[1]);
    // C's bit moves from 1<<2 to 1<<1 and B's is gone, so 0x6 becomes 0x2.
    EXPECT_EQ(0x2u, VoiceRelayFindClient(relay, 0xA)->memberMask);
}

TEST_F(VoiceRelayTest, ForwardingAndBadDatagrams) {
    const uint32_t ids[2] = {0xA, 0xB};
    // These clients list no peers: a forwarded message reaches its target by id, not by the member
    // mask.
    for (uint32_t id : ids) {
        const VoiceClient c = Client(id, 0);
        ASSERT_NE(nullptr, VoiceRelayAddClient(relay, &c));
    }
    Peer peers[2];
    Hello(peers, ids, 2);
    // Three tags, each without and with the prefix, make the six forwards counted below.
    for (const char* tag : {"COc ", "DSC ", "PNG "}) {
        SCOPED_TRACE(tag);
        for (bool prefix : {false, true}) {
            const Bytes d = Message(tag, 0xA, 0xB, "note", prefix);
            peers[0].Send(relay->port, d);
            EXPECT_EQ(d, peers[1].Take(2000)) << "forwarded as received, prefix included";
        }
    }
    // The event follows the send.
    for (int t = 0; t < 2000 && events[3] < 6; ++t)
        platform::sys::RealClock::Instance().Sleep(1);
    // Kept as the baseline that the bad datagrams must leave unchanged.
    const int forwarded = events[3];
    EXPECT_EQ(6, forwarded);
    EXPECT_GE(events[2], forwarded);
    Bytes shortPrefixed = Message("DSC ", 0xA, 0xB, "", true);
    // Leaves 13 bytes: enough for a bare 12-byte header, one too few for a prefixed one.
    shortPrefixed.pop_back();
    const Bytes bad[] = {
        Message("DSC ", 0xEEE, 0xB), // a sender not listed
        Bytes(11, 'D'),              // shorter than a header
        shortPrefixed,               // with a prefix, under 14 bytes
        Message("XYZ ", 0xA, 0xB),   // no tag
        Message("DSC ", 0xA, 0xF00), // no such target
    };
    for (const Bytes& d : bad)
        peers[0].Send(relay->port, d);
    EXPECT_TRUE(peers[1].Take(300).empty());
    EXPECT_EQ(forwarded, events[3]);
}

// Once a client's address is known, datagrams naming its id from another
// address are ignored.
TEST_F(VoiceRelayTest, SpoofedSenderIsIgnored) {
    const uint32_t ids[2] = {0xA, 0xB};
    for (uint32_t id : ids) {
        // Each lists the other, so accepted voice from A would reach B; silence at B then means
        // that the relay refused it.
        const VoiceClient c = Client(id, 0, {id == 0xA ? 0xBu : 0xAu});
        ASSERT_NE(nullptr, VoiceRelayAddClient(relay, &c));
    }
    Peer peers[2];
    Hello(peers, ids, 2);
    // A copy, not the pointer, so that a change to the relay's record shows in the comparison.
    const VoiceClient before = *VoiceRelayFindClient(relay, 0xA);
    Peer spoofer;
    spoofer.Send(relay->port, Message("MIC ", 0xA, 0xFFFFFFFF, "fake voice"));
    spoofer.Send(relay->port, Message("DSC ", 0xA, 0xB, "fake goodbye"));
    EXPECT_TRUE(peers[1].Take(300).empty());
    const VoiceClient* after = VoiceRelayFindClient(relay, 0xA);
    EXPECT_EQ(before.port, after->port);
    EXPECT_EQ(0, after->flags & 1);
    const Bytes real = Message("DSC ", 0xA, 0xB, "real goodbye");
    peers[0].Send(relay->port, real);
    EXPECT_EQ(real, peers[1].Take(2000));
}

TEST_F(VoiceRelayTest, GroupsAndCapacity) {
    EXPECT_EQ(-1, VoiceRelayOpenGroup(relay, 0)) << "already open";
    EXPECT_EQ(-1, VoiceRelayOpenGroup(relay, 2)) << "out of range";
    const VoiceClient early = Client(1000, 1);
    EXPECT_EQ(nullptr, VoiceRelayAddClient(relay, &early)) << "group not open";
    ASSERT_EQ(0, VoiceRelayOpenGroup(relay, 1));
    // Ids in no order: with 32 clients and more the relay finds them by a
    // sorted index.
    for (uint32_t i = 0; i < 32; ++i) {
        // The multiplier is odd, so the products differ modulo 2^32. They also wrap: i = 0 gives
        // 0x9E3779B9 and i = 1 gives the smaller 0x3C6EF372, so the ids do not arrive sorted.
        const VoiceClient c = Client(0x9E3779B9u * (i + 1), 1);
        ASSERT_NE(nullptr, VoiceRelayAddClient(relay, &c)) << i;
    }
    const VoiceClient extra = Client(7, 1);
    EXPECT_EQ(nullptr, VoiceRelayAddClient(relay, &extra)) << "a group holds 32";
    // Group 0 has room, so the refusal shows that an id must be unique across the whole relay, not
    // just within its group.
    const VoiceClient same = Client(0x9E3779B9u, 0);
    EXPECT_EQ(nullptr, VoiceRelayAddClient(relay, &same)) << "the id is present";
    const VoiceClient other = Client(7, 0);
    // The 33rd client in the relay, well under its capacity of 64. Removing group 1 later leaves
    // this one alone, and the index is dropped again.
    ASSERT_NE(nullptr, VoiceRelayAddClient(relay, &other));
    EXPECT_EQ(1, relay->indexed);
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_NE(nullptr, VoiceRelayFindClient(relay, 0x9E3779B9u * (i + 1))) << i;
    EXPECT_EQ(32, VoiceRelayRemoveGroup(relay, 1));
    EXPECT_EQ(32, events[1]);
    EXPECT_EQ(0, relay->indexed);
    EXPECT_NE(nullptr, VoiceRelayFindClient(relay, 7));
    EXPECT_EQ(0, VoiceRelayOpenGroup(relay, 1)) << "the group is free again";

    // Room for two clients in one group. The third is refused by the relay's own limit, far below
    // the 32 a group can hold.
    VoiceRelay* small = VoiceRelayCreate(0, 2, 1);
    ASSERT_NE(nullptr, small);
    VoiceRelayOpenGroup(small, 0);
    for (uint32_t id : {1u, 2u}) {
        const VoiceClient c = Client(id, 0);
        EXPECT_NE(nullptr, VoiceRelayAddClient(small, &c));
    }
    const VoiceClient third = Client(3, 0);
    EXPECT_EQ(nullptr, VoiceRelayAddClient(small, &third)) << "the relay is full";
    VoiceRelayDestroy(small);
}

// Stands outside the fixture because the manual clock has to be in place before the module and the
// relay start.
TEST(VoiceRelayClock, TalkingEndsAfterASecondOfSilence) {
    platform::sys::ManualClock clock;
    platform::sys::Clock* previous = platform::sys::SetClock(&clock);
    SocketModuleStart(0);
    // Cleans up on a failed ASSERT too. The clock is put back last, after its users have stopped,
    // and before the ManualClock declared above it is destroyed.
    struct Restore {
        platform::sys::Clock* previous;
        VoiceRelay* relay = nullptr;
        ~Restore() {
            VoiceRelayDestroy(relay);
            SocketModuleStop(0);
            platform::sys::SetClock(previous);
        }
    } restore{previous};
    VoiceRelay* relay = restore.relay = VoiceRelayCreateDefault(0);
    ASSERT_NE(nullptr, relay);
    VoiceRelayOpenGroup(relay, 0);
    const VoiceClient c = Client(5, 0);
    ASSERT_NE(nullptr, VoiceRelayAddClient(relay, &c));
    Peer peer;
    peer.Send(relay->port, Message("MIC ", 5, 0));
    // Waits in real time for a real datagram; the manual clock stands still meanwhile, so the
    // moment of the last voice is known exactly.
    for (int t = 0; t < 2000 && (VoiceRelayFindClient(relay, 5)->flags & 1) == 0; ++t)
        platform::sys::RealClock::Instance().Sleep(1);
    ASSERT_EQ(1, VoiceRelayFindClient(relay, 5)->flags & 1);
    // The limit is inclusive: at 999 ms of silence the flag stays, at 999 + 1 = 1000 ms it is
    // cleared.
    clock.AdvanceMs(999);
    VoiceRelayExpire(relay);
    EXPECT_EQ(1, VoiceRelayFindClient(relay, 5)->flags & 1);
    clock.AdvanceMs(1);
    VoiceRelayExpire(relay);
    EXPECT_EQ(0, VoiceRelayFindClient(relay, 5)->flags & 1);
}

} // namespace
