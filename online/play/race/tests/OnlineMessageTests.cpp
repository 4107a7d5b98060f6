/*
 * Exercises the online message layer at its three ends: the slot pool, the outgoing queue and the
 * receive path. Filler supplies messages of a chosen size with predictable bytes, and
 * RecordingSink keeps what the queue hands over so that the tests can read the wire format byte by
 * byte. Each test takes the pool's in-use count first and compares it again later, so a message
 * that is not given back shows up as a failure. The receive test registers a factory for its
 * message type and takes it away again at its end.
 */
#include "online/play/race/OnlineMessage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A message of `bytes` bytes on the wire: the type id, then filler bytes
// counting up.
class Filler final : public IOnlineMessage {
public:
    explicit Filler(int bytes) : IOnlineMessage(OLMSGType_HubChatMessage), bytes_(bytes) {}
    Filler(const void* peer, const void* data, int length)
        : IOnlineMessage(OLMSGType_HubChatMessage, peer, data, length) {}
    // Needs one body byte after the type id. A message of four bytes therefore fails here and is
    // refused without reaching Apply.
    bool ReadFields() override {
        if (!ReadTypeId()) return false;
        read = GetStream().ReadBits(8);
        return !GetStream().Failed();
    }
    void WriteFields() override {
        GetStream().WriteBits(typeId_, 32);
        // The type id fills bytes 0 to 3, so counting from 4 makes the message exactly bytes_ long
        // and gives each filler byte the low eight bits of its own offset.
        for (int i = 4; i < bytes_; ++i)
            GetStream().WriteBits(uint32_t(i), 8);
    }
    void Apply() override { ++applied; }
    // Static because the receive path makes and frees the message itself, leaving the test no
    // instance to ask.
    static inline int applied = 0;
    uint32_t read = 0;

private:
    int bytes_ = 4;
};

struct Sent {
    std::vector<uint8_t> bytes;
    bool reliable;
};

class RecordingSink final : public OnlineMessageSink {
public:
    void Send(const void* bytes, int length, bool reliable) override {
        const auto* b = static_cast<const uint8_t*>(bytes);
        // The bytes are copied, since the message or fragment behind them is back in the pool by
        // the time the test looks.
        sent.push_back({std::vector<uint8_t>(b, b + length), reliable});
    }
    uint16_t NextFragmentId() override { return 0xBEEF; }
    std::vector<Sent> sent;
};

// Reads a big-endian 32-bit value; the caller must make sure that four bytes exist from `at` on.
uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

TEST(OnlineMessages, SlotsAreZeroFilledAndGoBackToThePool) {
    const int before = CountOnlineMessagesInUse();
    void* slot = AllocateOnlineMessage(kOnlineMessageSlotSize);
    ASSERT_NE(slot, nullptr);
    // Dirties the slot before it goes back, so that a reused slot which was not cleared fails the
    // zero check below.
    std::memset(slot, 0xAB, kOnlineMessageSlotSize);
    FreeOnlineMessageSlot(slot);
    std::vector<void*> slots;
    for (int i = 0; i < 70; ++i) { // more than the first 64: the pool grows
        slots.push_back(AllocateOnlineMessage(64));
        ASSERT_NE(slots.back(), nullptr);
        const auto* bytes = static_cast<const uint8_t*>(slots.back());
        // Only 64 bytes were requested, but the whole slot is checked: the clearing does not
        // depend on the size asked for.
        for (size_t k = 0; k < kOnlineMessageSlotSize; ++k)
            ASSERT_EQ(bytes[k], 0) << "slot " << i << " byte " << k;
    }
    EXPECT_EQ(CountOnlineMessagesInUse(), before + 70);
    for (void* s : slots)
        FreeOnlineMessageSlot(s);
    EXPECT_EQ(CountOnlineMessagesInUse(), before);
    EXPECT_EQ(AllocateOnlineMessage(kOnlineMessageSlotSize + 1), nullptr);
}

TEST(OnlineMessages, QueueSendsInOrderWholeOrInFragmentsAndEmpties) {
    const int before = CountOnlineMessagesInUse();
    QueueOnlineMessage(new Filler(8));
    // 484 bytes is the longest message sent whole, and 485 the shortest that is split.
    QueueOnlineMessage(new Filler(484));
    QueueOnlineMessage(new Filler(485));
    QueueOnlineMessage(nullptr);
    EXPECT_EQ(CountQueuedOnlineMessages(), 3);
    RecordingSink sink;
    SendQueuedOnlineMessages(&sink);
    EXPECT_EQ(CountQueuedOnlineMessages(), 0);
    EXPECT_EQ(CountOnlineMessagesInUse(), before) << "every message and fragment went back";

    // Two whole messages and the two fragments of the third.
    ASSERT_EQ(sink.sent.size(), 4u);
    EXPECT_EQ(sink.sent[0].bytes.size(), 8u);
    EXPECT_EQ(Word(sink.sent[0].bytes, 0), uint32_t(OLMSGType_HubChatMessage));
    EXPECT_EQ(sink.sent[1].bytes.size(), 484u) << "484 bytes go out whole";
    // 485 bytes: fragments of 484 and 1, each {type 35, id, total, offset,
    // length, 16-bit length, bytes}.
    const struct { uint32_t offset, length; } fragments[] = {{0, 484}, {484, 1}};
    for (int f = 0; f < 2; ++f) {
        const std::vector<uint8_t>& b = sink.sent[2 + f].bytes;
        SCOPED_TRACE(f);
        // The header is five 32-bit words and a 16-bit length, 20 + 2 = 22 bytes, so the fragments
        // measure 506 and 23 bytes.
        ASSERT_EQ(b.size(), 22u + fragments[f].length);
        EXPECT_EQ(Word(b, 0), uint32_t(OLMSGType_BigMessage));
        EXPECT_EQ(Word(b, 4), 0xBEEFu);
        EXPECT_EQ(Word(b, 8), 485u);
        EXPECT_EQ(Word(b, 12), fragments[f].offset);
        EXPECT_EQ(Word(b, 16), fragments[f].length);
        EXPECT_EQ(uint32_t(b[20]) << 8 | b[21], fragments[f].length);
        EXPECT_TRUE(sink.sent[2 + f].reliable);
    }
    // Byte 22 is the first after the header. Offset 484 keeps its low eight bits, 484 - 256 = 228.
    EXPECT_EQ(sink.sent[3].bytes[22], uint8_t(484)) << "the last byte of the message";

    // Without a sink the queue still empties.
    QueueOnlineMessage(new Filler(8));
    SendQueuedOnlineMessages(nullptr);
    EXPECT_EQ(CountQueuedOnlineMessages(), 0);
    EXPECT_EQ(CountOnlineMessagesInUse(), before);
}

TEST(OnlineMessages, ReceivedBytesBecomeRegisteredMessagesOnly) {
    ASSERT_TRUE(
        RegisterOnlineMessageType(OLMSGType_HubChatMessage, [](const void* peer, const void* b, int n) {
            return static_cast<IOnlineMessage*>(new Filler(peer, b, n));
        }));
    for (uint32_t id : {31u, 32u, 33u, 37u, 0xFFFFFFFFu})
        EXPECT_FALSE(RegisterOnlineMessageType(id, nullptr)) << id;

    const uint8_t good[] = {0, 0, 0, 12, 0x5A};
    const int before = CountOnlineMessagesInUse();
    Filler::applied = 0;
    EXPECT_TRUE(ProcessReceivedOnlineMessage(nullptr, good, sizeof good));
    EXPECT_EQ(Filler::applied, 1);

    const uint8_t cut[] = {0, 0, 0, 12};        // the body is missing: refused
    const uint8_t unknown[] = {0, 0, 0, 32, 1}; // no message has id 32
    const uint8_t unregistered[] = {0, 0, 0, 3, 1};
    EXPECT_FALSE(ProcessReceivedOnlineMessage(nullptr, cut, sizeof cut));
    EXPECT_FALSE(ProcessReceivedOnlineMessage(nullptr, unknown, sizeof unknown));
    EXPECT_FALSE(ProcessReceivedOnlineMessage(nullptr, unregistered, sizeof unregistered));
    // Three bytes cannot even hold the type id.
    EXPECT_FALSE(ProcessReceivedOnlineMessage(nullptr, good, 3));
    std::vector<uint8_t> huge(BitStream::kBytes + 1, 0);
    // The id is a registered one, so only the length can cause the refusal.
    huge[3] = 12;
    EXPECT_FALSE(ProcessReceivedOnlineMessage(nullptr, huge.data(), int(huge.size())))
        << "more bytes than a stream holds";
    EXPECT_EQ(Filler::applied, 1);
    EXPECT_EQ(CountOnlineMessagesInUse(), before);

    // The address of `huge` merely serves as a recognisable peer pointer.
    IOnlineMessage* made = CreateOnlineMessage(OLMSGType_HubChatMessage, &huge, good, sizeof good);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetPeer(), &huge);
    EXPECT_FALSE(made->NeedsEncoding());
    FreeOnlineMessage(made);
    // The registration would otherwise outlast this test.
    RegisterOnlineMessageType(OLMSGType_HubChatMessage, nullptr);
}

} // namespace
