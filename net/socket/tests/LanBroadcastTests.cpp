// The LAN broadcast socket: fragmenting, the resend list, the checks on
// received datagrams, duplicates, reassembly, and two sockets talking over
// loopback with the broadcast address mapped to each other's port.
#include "net/socket/LanBroadcast.h"

#include "net/socket/Socket.h"
#include "net/socket/WireOrder.h"
#include "platform/sys/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

// An entry of the socket module's address map ('xmap').
struct AddressMapEntry {
    // The loopback test passes an array of these to SocketControl as a bare pointer plus a count
    // of 2. The field order and widths are therefore a binary contract with the 'xmap' handler and
    // must not change on their own.
    uint32_t match, mask, replacement;
    uint16_t portCondition, replacementPort;
};

// A LAN id is the low 24 bits of the address, so 0x0A000005 answers to target 5, and 0x7F000001
// and 0x7F000002 in the loopback test become ids 1 and 2.
constexpr uint32_t kOwnAddress = 0x0A000005; // LAN id 0x000005
constexpr uint32_t kPeer = 0x000009;

struct Heard {
    struct Message {
        uint32_t sender;
        std::vector<uint8_t> data;
        bool broadcast;
    };
    std::vector<Message> messages;
    std::vector<std::string> log;
    // Static because it is registered as a plain function together with a context pointer, which
    // comes back as self. The bytes are copied into the message, so tests can look at them after
    // the callback has returned.
    static void OnMessage(void* self, uint32_t sender, uint32_t, const uint8_t* data, int32_t length,
                          bool broadcast) {
        static_cast<Heard*>(self)->messages.push_back({sender, {data, data + length}, broadcast});
    }
    static void OnLog(void* self, const char* text) { static_cast<Heard*>(self)->log.push_back(text); }
};

// The defaults describe a valid one-fragment broadcast from a peer, so a test changes just the
// field it is about. Target 0 is what makes it a broadcast.
struct Datagram {
    const char* identity = "TARMAC01";
    uint32_t sender = kPeer;
    uint32_t target = 0;
    uint32_t sequence = 0x12340000;
    uint16_t version = 1;
    uint8_t index = 0;
    uint8_t count = 1;
    // The parentheses matter: this form makes three elements, while braces around 3 and 0 would
    // make two elements holding those values.
    std::vector<uint8_t> payload = std::vector<uint8_t>(3, 0);

    Datagram() {
        for (size_t i = 0; i < payload.size(); ++i)
            payload[i] = uint8_t(i + 1); // 1, 2, 3
    }

    // Writes the header by hand at fixed offsets, so the receiver is checked against an
    // independent picture of the wire format. The three 32-bit words are big-endian, but the
    // version is stored low byte first.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> b(kLanHeaderSize + payload.size());
        // Copies at most 8 bytes and no terminator; a shorter identity is padded by the zeros the
        // vector starts with.
        std::memcpy(b.data(), identity, std::strlen(identity) < 8 ? std::strlen(identity) : 8);
        PutBe32(&b[8], sender);
        PutBe32(&b[12], target);
        PutBe32(&b[16], sequence);
        b[20] = uint8_t(version);
        b[21] = uint8_t(version >> 8);
        b[22] = index;
        b[23] = count;
        std::copy(payload.begin(), payload.end(), b.begin() + kLanHeaderSize);
        return b;
    }
};

class LanReceive : public ::testing::Test {
protected:
    void SetUp() override {
        lan.SetListener(&Heard::OnMessage, &heard);
        lan.SetLog(&Heard::OnLog, &heard);
        lan.Prepare("TARMAC01", kOwnAddress, 0);
    }
    // Hands the bytes straight to Receive, with no socket in between. The source address is the
    // same for every datagram, so peers differ by the sender field in the header alone.
    void Feed(const Datagram& d, uint32_t now = 0) {
        const std::vector<uint8_t> b = d.Bytes();
        lan.Receive(b.data(), int32_t(b.size()), 0x7F000001, now);
    }
    LanBroadcast lan;
    Heard heard;
};

TEST(LanBroadcastFragments, CountIsTheCeilingAndMoreThan32AreRefused) {
    struct Case {
        int32_t length;
        int32_t fragments;
    };
    for (Case c :
         {Case{0, 1}, Case{1, 1}, Case{512, 1}, Case{513, 2}, Case{1024, 2}, Case{1025, 3}, Case{16384, 32}})
        EXPECT_EQ(c.fragments, LanBroadcast::FragmentCount(c.length)) << c.length;

    LanBroadcast lan;
    Heard heard;
    lan.SetLog(&Heard::OnLog, &heard);
    // One byte more than 32 fragments of 512, the smallest length that must be refused. The
    // refusal must also leave the resend list empty.
    std::vector<uint8_t> big(16385, 7);
    EXPECT_EQ(-1, lan.SendLan(0, big.data(), int32_t(big.size()), 100, 10, 0));
    EXPECT_EQ(std::vector<std::string>{"Packet is too large to send."}, heard.log);
    EXPECT_EQ(0, lan.PendingResends());
    EXPECT_EQ(0, lan.SendLan(0, big.data(), 16384, 100, 10, 0));
    EXPECT_EQ(32, lan.PendingResends());
    EXPECT_EQ(0, lan.SendLan(0, big.data(), 10, 100, 10, 0));
    EXPECT_EQ(32, lan.PendingResends()) << "the 33rd datagram drops the oldest";
    EXPECT_EQ("GMLAN: Dropping oldest message due to max simultaneous messages\n.", heard.log.back());
}

TEST_F(LanReceive, DatagramsThatAreNotForThisGameOrMachineAreIgnored) {
    struct Case {
        const char* what;
        Datagram d;
        bool delivered;
    };
    Datagram good;
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the good datagram. The sequence number is set after
    // the change and grows with the case count, so no case can be dropped merely as a repeat of an
    // earlier one.
    auto with = [&](const char* what, auto change, bool delivered) {
        Datagram d = good;
        change(d);
        d.sequence = 0x12340000 + uint32_t(cases.size());
        cases.push_back({what, d, delivered});
    };
    with(
        "good", [](Datagram&) {}, true);
    with(
        "to this machine", [](Datagram& d) { d.target = 5; }, true);
    with(
        "own broadcast", [](Datagram& d) { d.sender = 5; }, false);
    with(
        "another identity", [](Datagram& d) { d.identity = "TARMAC02"; }, false);
    with(
        "version 2", [](Datagram& d) { d.version = 2; }, false);
    // 256 is sent as the bytes 0, 1. A receiver that read the two bytes in the wrong order would
    // take it for version 1 and accept it.
    with(
        "version 256", [](Datagram& d) { d.version = 256; }, false);
    with(
        "for another machine", [](Datagram& d) { d.target = 6; }, false);
    with(
        "header only", [](Datagram& d) { d.payload.clear(); }, false);
    with(
        "index beyond count", [](Datagram& d) { d.index = 1; }, false);
    with(
        "33 fragments", [](Datagram& d) { d.count = 33; }, false);
    // Index 0 of 2 is not the last fragment, so it has to carry a full 512 bytes; three are too
    // few.
    with(
        "short middle fragment", [](Datagram& d) { d.count = 2; }, false);
    with(
        "oversized", [](Datagram& d) { d.payload.assign(513, 0); }, false);
    with(
        "unfragmented", [](Datagram& d) { d.count = 0; }, true);
    for (const Case& c : cases) {
        const size_t before = heard.messages.size();
        Feed(c.d);
        EXPECT_EQ(c.delivered ? before + 1 : before, heard.messages.size()) << c.what;
    }
    // These indexes rely on the case order: message 0 is "good" and message 1 is "to this
    // machine". A delivered case inserted before them would shift both.
    EXPECT_FALSE(heard.messages[1].broadcast);
    EXPECT_TRUE(heard.messages[0].broadcast);
    EXPECT_EQ(kPeer, heard.messages[0].sender);
    EXPECT_EQ((std::vector<uint8_t>{1, 2, 3}), heard.messages[0].data);
}

TEST_F(LanReceive, EachSequenceNumberIsDeliveredOnce) {
    Datagram d;
    // The upper 16 bits are the epoch and the lower 16 the number within it: here epoch 7, number
    // 5.
    d.sequence = 0x00070005;
    Feed(d);
    Feed(d);
    EXPECT_EQ(1u, heard.messages.size()) << "a repeat";
    d.sequence = 0x00070003;
    Feed(d);
    EXPECT_EQ(2u, heard.messages.size()) << "an older number not yet seen";
    Feed(d);
    EXPECT_EQ(2u, heard.messages.size());
    d.sequence = 0x00080003;
    Feed(d);
    EXPECT_EQ(3u, heard.messages.size()) << "a new epoch starts a new list";
    d.sequence = 0x00070005;
    Feed(d);
    EXPECT_EQ(4u, heard.messages.size()) << "the old epoch's numbers were forgotten";

    // With 32 numbers kept, an older missing one is refused.
    for (uint32_t s = 100; s < 132; ++s) {
        d.sequence = 0x00090000 + s;
        Feed(d);
    }
    const size_t full = heard.messages.size();
    // The list now holds 100 to 131. Number 50 lies below all of them, so it can no longer be told
    // from a forgotten repeat and is refused, whereas 200 lies above them and is accepted.
    d.sequence = 0x00090000 + 50;
    Feed(d);
    EXPECT_EQ(full, heard.messages.size());
    d.sequence = 0x00090000 + 200;
    Feed(d);
    EXPECT_EQ(full + 1, heard.messages.size());
}

TEST_F(LanReceive, FragmentsReassembleInAnyOrderWithinBounds) {
    // 1100 bytes split into 512, 512 and 76, so the last fragment is a short one.
    std::vector<uint8_t> message(1100);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = uint8_t(i * 7);
    auto fragment = [&](uint8_t index, uint32_t first, uint8_t count = 3) {
        Datagram d;
        // The sender's 16-bit counter wraps within its epoch.
        d.sequence = (first & 0xFFFF0000u) | ((first + index) & 0xFFFFu);
        d.index = index;
        d.count = count;
        const size_t from = size_t(index) * 512;
        const size_t to = std::min(message.size(), from + 512);
        d.payload.assign(message.begin() + long(from), message.begin() + long(to));
        return d;
    };
    // The numbers for indexes 0, 1 and 2 are 0x0001FFFE, 0x0001FFFF and 0x00010000. The last
    // fragment thus arrives first and carries the lowest number.
    Feed(fragment(2, 0x0001FFFE)); // the counter wraps inside the message
    Feed(fragment(0, 0x0001FFFE));
    EXPECT_TRUE(heard.messages.empty());
    EXPECT_EQ(1, lan.OpenReassemblies());
    // It has the same sequence number as the real fragment 1, sent next. Rejecting it must neither
    // mark that number as seen nor leave a buffer open, or the checks below would fail.
    Datagram other = fragment(1, 0x0001FFFE, 4);
    Feed(other);
    EXPECT_TRUE(heard.messages.empty()) << "a fragment with another count is not part of it";
    Feed(fragment(1, 0x0001FFFE));
    ASSERT_EQ(1u, heard.messages.size());
    EXPECT_EQ(message, heard.messages[0].data);
    EXPECT_EQ(0, lan.OpenReassemblies());

    // Open buffers and senders' lists are bounded; the oldest go.
    for (uint32_t i = 0; i < 40; ++i) {
        // Only the first of three fragments is sent for each sender, so none of the 40 messages
        // can complete and each would keep its buffer without the limit of 32.
        Datagram d = fragment(0, 0x00050000 + i * 8);
        d.sender = 100 + i;
        Feed(d, i);
    }
    EXPECT_EQ(32, lan.OpenReassemblies());
    for (uint32_t i = 0; i < 80; ++i) {
        Datagram d;
        // All 80 share one sequence number, which is fine because repeats are tracked per sender.
        d.sender = 1000 + i;
        Feed(d, 100 + i);
    }
    EXPECT_EQ(64, lan.KnownSenders());
}

// Two machines on one host: each binds its own LAN port and the broadcast
// address at each port is mapped to the other's.
TEST(LanBroadcastLoopback, MessagesCrossAndResendsEndAfterTheirSends) {
    SocketModuleStart(0);
    LanBroadcast a, b;
    Heard heardA, heardB;
    a.SetListener(&Heard::OnMessage, &heardA);
    b.SetListener(&Heard::OnMessage, &heardB);
    const uint32_t now = NetTimeMs();
    int32_t portA = 0, portB = 0;
    // Looks for two free neighbouring ports, trying up to 50 pairs. If the second port is taken,
    // the first socket is closed again so that it can be opened on the next pair.
    for (int32_t p = 47100; p < 47200 && portB == 0; p += 2) {
        if (!a.Open(p, "TARMAC01", 0x7F000001, now)) continue;
        if (!b.Open(p + 1, "TARMAC01", 0x7F000002, now)) {
            a.Close();
            continue;
        }
        portA = p;
        portB = p + 1;
    }
    ASSERT_NE(0, portB);
    // A port already bound ends the start with the message.
    LanBroadcast taken;
    Heard heardTaken;
    taken.SetLog(&Heard::OnLog, &heardTaken);
    EXPECT_FALSE(taken.Open(portA, "TARMAC01", 0x7F000003, now));
    EXPECT_FALSE(taken.IsOpen());
    EXPECT_EQ(std::vector<std::string>{"GMLAN: Cannot bind to broadcast port " + std::to_string(portA)},
              heardTaken.log);
    const AddressMapEntry map[] = {
        {kLanBroadcastAddress, 0xFFFFFFFF, 0x7F000001, uint16_t(portA), uint16_t(portB)},
        {kLanBroadcastAddress, 0xFFFFFFFF, 0x7F000001, uint16_t(portB), uint16_t(portA)}};
    ASSERT_EQ(0, SocketControl(nullptr, NetCode("xmap"), 2, const_cast<AddressMapEntry*>(map), nullptr));

    std::vector<uint8_t> message(1024);
    for (size_t i = 0; i < message.size(); ++i)
        message[i] = uint8_t(i);
    ASSERT_EQ(0, a.SendLan(0, message.data(), int32_t(message.size()), 5, 3, NetTimeMs()));
    ASSERT_EQ(2, a.PendingResends()) << "1,024 bytes are two full fragments";
    ASSERT_EQ(0, b.SendLan(1, "hi", 2, 5, 3, NetTimeMs()));

    // The deadline only bounds a failing run. Normally the loop ends once both resend lists are
    // empty and each side has heard something.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline &&
           (a.PendingResends() > 0 || b.PendingResends() > 0 || heardB.messages.empty() ||
            heardA.messages.empty())) {
        a.Idle(NetTimeMs());
        b.Idle(NetTimeMs());
        platform::sys::RealClock::Instance().Sleep(1);
    }
    // Late copies of the resends are still dropped as repeats.
    for (int i = 0; i < 30; ++i) {
        a.Idle(NetTimeMs());
        b.Idle(NetTimeMs());
        platform::sys::RealClock::Instance().Sleep(1);
    }
    ASSERT_EQ(1u, heardB.messages.size()) << "three sends, one delivery";
    EXPECT_EQ(message, heardB.messages[0].data);
    EXPECT_TRUE(heardB.messages[0].broadcast);
    // Checks two ids in one line: if b's own id is not 2, the value compared is 0 and the
    // expectation fails.
    EXPECT_EQ(1u, b.LanId() == 2 ? heardB.messages[0].sender : 0u);
    ASSERT_EQ(1u, heardA.messages.size());
    EXPECT_EQ((std::vector<uint8_t>{'h', 'i'}), heardA.messages[0].data);
    EXPECT_FALSE(heardA.messages[0].broadcast) << "sent to LAN id 1";
    EXPECT_EQ(0, a.PendingResends());

    // A count of 0 removes the mapping, which belongs to the socket module rather than to a or b
    // and would otherwise outlast them.
    SocketControl(nullptr, NetCode("xmap"), 0, nullptr, nullptr);
    a.Close();
    b.Close();
    SocketModuleStop(0);
}

} // namespace
