/*
 * Exercises the receiving side of the peer messages: reassembly of fragments, the separate path of
 * car states, the refusal of malformed data, the limit on open piles and the clearing at logout.
 * Packets are either cut by the real outgoing queue and caught in a sink, or built by hand, then
 * queued as received data and processed. A test message type records what was applied, from which
 * peer and on which thread. The fixture registers that type and checks after each test that the
 * slots in use are back at their starting count.
 */
#include "online/play/race/OnlineMessage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A message whose body is `bytes` bytes counting up from a seed; the reading
// form keeps what it received so a test can compare it byte for byte.
class Blob final : public IOnlineMessage {
public:
    // The byte count is that of the whole message, including the four bytes of the type id.
    Blob(uint32_t type, int bytes, uint8_t seed) : IOnlineMessage(type), bytes_(bytes), seed_(seed) {}
    Blob(uint32_t type, const void* peer, const void* data, int length)
        : IOnlineMessage(type, peer, data, length) {}
    // Keeps the whole stream, type id included, so that it compares directly with the encoded
    // bytes the sender produced.
    bool ReadFields() override {
        if (!ReadTypeId()) return false;
        const BitStream& s = GetStream();
        received.assign(s.GetBuffer(), s.GetBuffer() + s.GetByteCount());
        return true;
    }
    // The body byte at offset i is seed + i modulo 256: seed 3 puts 7 at offset 4. As 484 is no
    // multiple of 256, a fragment placed at another fragment's offset changes the bytes and fails
    // the comparison.
    void WriteFields() override {
        GetStream().WriteBits(typeId_, 32);
        for (int i = 4; i < bytes_; ++i)
            GetStream().WriteBits(uint32_t(seed_ + i) & 0xFF, 8);
    }
    void Apply() override {
        applied.push_back({GetTypeId(), GetPeer(), received, std::this_thread::get_id()});
    }

    struct Applied {
        uint32_t type;
        const void* peer;
        std::vector<uint8_t> bytes;
        std::thread::id thread;
    };
    // Static because a message is destroyed right after it is applied; the records have to outlive
    // it.
    static inline std::vector<Applied> applied;
    std::vector<uint8_t> received;

private:
    int bytes_ = 4;
    uint8_t seed_ = 0;
};

// A factory is not told the type id it was registered under, so each type gets its own instance of
// this function.
template <uint32_t Type> IOnlineMessage* MakeBlob(const void* peer, const void* data, int length) {
    return new Blob(Type, peer, data, length);
}

using Packet = std::vector<uint8_t>;

// Copies each packet as it is sent, since the message behind the bytes is destroyed once the queue
// has dealt with it.
class Sink final : public OnlineMessageSink {
public:
    void Send(const void* bytes, int length, bool) override {
        const auto* b = static_cast<const uint8_t*>(bytes);
        sent.emplace_back(b, b + length);
    }
    uint16_t NextFragmentId() override { return id++; }
    std::vector<Packet> sent;
    uint16_t id = 7;
};

// The wire packets of one message: whole, or its fragments in order.
std::vector<Packet> Wire(int bytes, uint8_t seed, uint16_t id, Packet* whole = nullptr) {
    Blob* m = new Blob(OLMSGType_HubChatMessage, bytes, seed);
    // Encoded here so the complete bytes can be copied before the queue takes the message; sending
    // then finds it already encoded.
    m->Encode();
    if (whole != nullptr)
        whole->assign(m->GetStream().GetBuffer(), m->GetStream().GetBuffer() + m->GetStream().GetByteCount());
    QueueOnlineMessage(m);
    Sink sink;
    sink.id = id;
    SendQueuedOnlineMessages(&sink);
    return sink.sent;
}

void Receive(const void* peer, const Packet& p) {
    QueueReceivedOnlineData(peer, p.data(), int(p.size()));
}

// A fragment with the header fields given and `length` payload bytes.
Packet Fragment(uint32_t id, uint32_t total, uint32_t offset, uint32_t length, int payload) {
    Packet p;
    // Five 32-bit words, highest byte first: 20 bytes of header.
    for (uint32_t w : {uint32_t(OLMSGType_BigMessage), id, total, offset, length})
        for (int k = 24; k >= 0; k -= 8)
            p.push_back(uint8_t(w >> k));
    // The byte block carries its own 16-bit count, kept apart from the length word so that a test
    // can make the two disagree. The payload therefore starts at index 22.
    p.push_back(uint8_t(payload >> 8));
    p.push_back(uint8_t(payload));
    for (int i = 0; i < payload; ++i)
        p.push_back(uint8_t(i));
    return p;
}

class Receipt : public ::testing::Test {
protected:
    // The thread that runs the tests becomes the game thread here, which the car-state test relies
    // on.
    void SetUp() override {
        InitOnlineMessages();
        RegisterOnlineMessageType(OLMSGType_HubChatMessage, &MakeBlob<OLMSGType_HubChatMessage>);
        RegisterOnlineMessageType(OLMSGType_CarState, &MakeBlob<OLMSGType_CarState>);
        Blob::applied.clear();
        // A baseline rather than zero, so slots already in use before the test do not count
        // against it.
        before_ = CountOnlineMessagesInUse();
    }
    void TearDown() override {
        // Has to come before the counts below: tests may end with messages or piles still waiting.
        ClearOnlineMessageQueues();
        EXPECT_EQ(CountOnlineMessagesInUse(), before_) << "every slot went back";
        EXPECT_EQ(CountOnlineFragmentPiles(), 0);
        // A null factory takes the test type out of the table again.
        RegisterOnlineMessageType(OLMSGType_HubChatMessage, nullptr);
        RegisterOnlineMessageType(OLMSGType_CarState, nullptr);
    }
    int before_ = 0;
};

TEST_F(Receipt, FiveFragmentsReassembleInAnyOrderOnlyWhenTheByteCountIsReached) {
    Packet whole;
    const std::vector<Packet> fragments = Wire(1999, 3, 0x1234, &whole);
    ASSERT_EQ(fragments.size(), 5u) << "1,999 bytes: four of 484 and one of 63";
    // The second order starts with the short last fragment, so a pile that closed on seeing its
    // final offset would fail. All three runs share one message id, which works because a
    // completed pile is gone before the next run.
    const int orders[][5] = {{0, 1, 2, 3, 4}, {4, 3, 2, 1, 0}, {2, 0, 4, 1, 3}};
    int peer = 0;
    for (const auto& order : orders) {
        Blob::applied.clear();
        for (int k = 0; k < 5; ++k) {
            Receive(&peer, fragments[size_t(order[k])]);
            // Processing after every fragment shows that four of the five never produce a message.
            ProcessReceivedOnlineMessages();
            EXPECT_EQ(Blob::applied.size(), k == 4 ? 1u : 0u) << "after fragment " << k;
        }
        ASSERT_EQ(Blob::applied.size(), 1u);
        EXPECT_EQ(Blob::applied[0].peer, &peer) << "the pile's peer sends the message";
        EXPECT_EQ(Blob::applied[0].bytes, whole);
        EXPECT_EQ(CountOnlineFragmentPiles(), 0);
    }
}

TEST_F(Receipt, PilesOfOtherIdsOrOtherPeersNeverMix) {
    Packet a, b;
    const std::vector<Packet> fa = Wire(600, 1, 5, &a); // two fragments each
    const std::vector<Packet> fb = Wire(600, 9, 6, &b);
    const std::vector<Packet> fc = Wire(600, 20, 5, nullptr); // the same id as a, another peer
    // Peers are compared by address only; the values behind the pointers are not used.
    int p1 = 0, p2 = 0;
    Receive(&p1, fa[0]);
    Receive(&p1, fb[1]);
    // Same id and same total as the half already received from p1: 484 + 116 would make 600, so
    // only the peer keeps the two piles apart.
    Receive(&p2, fc[1]);
    Receive(&p1, fb[0]);
    Receive(&p1, fa[1]);
    ProcessReceivedOnlineMessages();
    ASSERT_EQ(Blob::applied.size(), 2u);
    // Messages come out in the order they complete, not the order they began: b's missing half
    // arrives before a's.
    EXPECT_EQ(Blob::applied[0].bytes, b);
    EXPECT_EQ(Blob::applied[1].bytes, a);
    EXPECT_EQ(CountOnlineFragmentPiles(), 1) << "p2's half message still waits";
    DiscardFragmentsOfPeer(&p2);
    EXPECT_EQ(CountOnlineFragmentPiles(), 0);
}

TEST_F(Receipt, CarStatesAreAppliedOnReceiptOnTheGameThreadAndHandedOverFromOthers) {
    // Four bytes of type id, highest byte first, then one body byte: 22 is a car state, 12 a chat
    // message.
    const Packet carState = {0, 0, 0, 22, 0xAA};
    const Packet chat = {0, 0, 0, 12, 0xBB};
    Receive(nullptr, chat);
    Receive(nullptr, carState);
    ASSERT_EQ(Blob::applied.size(), 1u) << "the car state at once, the chat waits";
    EXPECT_EQ(Blob::applied[0].type, uint32_t(OLMSGType_CarState));
    EXPECT_EQ(CountReceivedOnlineMessages(), 1);

    std::thread receiver([&] { Receive(nullptr, carState); });
    // Joining first makes sure the car state has been handed over before the counts are read.
    receiver.join();
    EXPECT_EQ(Blob::applied.size(), 1u) << "nothing applied off the game thread";
    EXPECT_EQ(CountReceivedOnlineMessages(), 1) << "and never through the received queue";
    ProcessReceivedOnlineMessages();
    ASSERT_EQ(Blob::applied.size(), 3u);
    EXPECT_EQ(Blob::applied[1].type, uint32_t(OLMSGType_CarState)) << "handed-over car states first";
    EXPECT_EQ(Blob::applied[1].thread, std::this_thread::get_id());
    EXPECT_EQ(Blob::applied[2].type, uint32_t(OLMSGType_HubChatMessage));
}

TEST_F(Receipt, HostileDataIsDroppedWithoutWritingOutsideItsBuffers) {
    struct Case {
        const char* what;
        std::vector<Packet> packets;
    };
    Packet tooLong(kOnlineMessageMaxBytes + 1, 0);
    // A registered type id, so the length of 2,049 bytes is the only reason to drop the packet.
    tooLong[3] = 12;
    Packet nested = Fragment(1, 30, 0, 30, 30); // its bytes begin with type 35
    // Indices 22 to 25 are the first four payload bytes, which now spell type 35. The pile
    // completes at once with 30 of 30 bytes, and the message it yields is itself a fragment.
    nested[22] = nested[23] = nested[24] = 0;
    nested[25] = uint8_t(OLMSGType_BigMessage);
    const Case cases[] = {
        {"id 31", {{0, 0, 0, 31, 1}}},
        {"id 32", {{0, 0, 0, 32, 1}}},
        {"id 33", {{0, 0, 0, 33, 1}}},
        {"id 37", {{0, 0, 0, 37, 1}}},
        {"three bytes", {{0, 0, 0}}},
        {"over 2,048 bytes", {tooLong}},
        {"fragment past its total", {Fragment(1, 600, 484, 200, 200)}},
        {"total over 2,048", {Fragment(1, 3000, 0, 484, 484)}},
        {"block shorter than named", {Fragment(1, 600, 0, 484, 100)}},
        {"fragment over 484 bytes", {Fragment(1, 1000, 0, 500, 500)}},
        {"id over 16 bits", {Fragment(0x10000, 600, 0, 484, 484)}},
        {"totals differ", {Fragment(1, 600, 0, 484, 484), Fragment(1, 700, 484, 116, 116)}},
        {"a repeat takes the pile past its total",
         {Fragment(1, 600, 0, 484, 484), Fragment(1, 600, 0, 484, 484), Fragment(1, 600, 484, 116, 116)}},
        {"a fragment wrapped in a fragment", {nested}},
    };
    int peer = 0;
    for (const Case& c : cases) {
        for (const Packet& p : c.packets)
            Receive(&peer, p);
        ProcessReceivedOnlineMessages();
        EXPECT_TRUE(Blob::applied.empty()) << c.what;
        // Each case reuses id 1, so leftovers must go. In the repeat case 484 + 484 passes 600 and
        // drops the pile, then the last fragment opens a new one with 116 bytes, which would
        // otherwise meet the next case's total of 30.
        DiscardFragmentsOfPeer(&peer);
    }
}

TEST_F(Receipt, APeerHoldsAtMostEightOpenPilesTheOldestDropped) {
    int peer = 0, other = 0;
    // Opened before any of the peer's piles, so it is the oldest of all; its survival shows that
    // the limit is counted for each peer.
    Receive(&other, Fragment(1, 600, 0, 484, 484));
    // Ids 1 to 8 fill the peer's allowance, and id 9 pushes out id 1.
    for (uint32_t id = 1; id <= 9; ++id)
        Receive(&peer, Fragment(id, 600, 0, 484, 484));
    ProcessReceivedOnlineMessages();
    EXPECT_EQ(CountOnlineFragmentPiles(), 9) << "eight of the peer's, one of the other's";
    // Pile 2 completes (its counting bytes read as type 0x00010203: no
    // message, but the pile closes), and so does the other peer's pile 1.
    Receive(&peer, Fragment(2, 600, 484, 116, 116));
    Receive(&other, Fragment(1, 600, 484, 116, 116));
    ProcessReceivedOnlineMessages();
    // Nine piles less the two just completed.
    EXPECT_EQ(CountOnlineFragmentPiles(), 7);
    // The peer's pile 1 was the one dropped: its second half opens a pile.
    Receive(&peer, Fragment(1, 600, 484, 116, 116));
    ProcessReceivedOnlineMessages();
    // Seven and the newly opened one. Had the peer's pile 1 still been there, this half would have
    // completed it and left six.
    EXPECT_EQ(CountOnlineFragmentPiles(), 8);
}

TEST_F(Receipt, LogoutFreesEveryQueueAndPile) {
    // The temporary packet lives until the call returns, so its data pointer stays valid
    // throughout.
    std::thread receiver([] { QueueReceivedOnlineData(nullptr, Packet{0, 0, 0, 22, 1}.data(), 5); });
    receiver.join();
    Receive(nullptr, {0, 0, 0, 12, 1});
    Receive(nullptr, Fragment(3, 600, 0, 484, 484));
    // Applies the handed-over car state and the chat message, and turns the fragment into an open
    // pile.
    ProcessReceivedOnlineMessages();
    // Arrives after the processing, so the received queue is not empty when everything is cleared.
    Receive(nullptr, {0, 0, 0, 12, 1});
    QueueOnlineMessage(new Blob(OLMSGType_HubChatMessage, 10, 0));
    // Drops the records of the two messages already applied, so the final check sees only what the
    // clearing missed.
    Blob::applied.clear();
    ClearOnlineMessageQueues();
    EXPECT_EQ(CountReceivedOnlineMessages(), 0);
    EXPECT_EQ(CountQueuedOnlineMessages(), 0);
    EXPECT_EQ(CountOnlineFragmentPiles(), 0);
    ProcessReceivedOnlineMessages();
    EXPECT_TRUE(Blob::applied.empty());
}

} // namespace
