#pragma once
// Peer race messages: the base every message object derives from, the pool
// the objects live in, the table of type ids, the outgoing queue and the
// reading of received bytes into message objects. The message classes of the
// race flow are gameplay's; the session that carries the bytes is online
// play's, which drains the outgoing queue and feeds received data in.
#include "gameplay/carstate/BitStream.h"

#include <cstddef>
#include <cstdint>

// Every peer message starts with one of these 32-bit type ids.
enum OLMSGType : uint32_t {
    OLMSGType_GameInitInfo = 0,
    OLMSGType_CustomHubData = 1,
    OLMSGType_FreestyleHubData = 2,
    OLMSGType_UninitializedHub = 3,
    OLMSGType_ClockSync = 4,
    OLMSGType_StartTimer = 5,
    OLMSGType_PlayerActivity = 6,
    OLMSGType_RoomStateChanged = 7,
    OLMSGType_LeaderChanged = 8,
    OLMSGType_EnterHub = 9,
    OLMSGType_PlayerCarData = 10,
    OLMSGType_EventSettings = 11,
    OLMSGType_HubChatMessage = 12,
    OLMSGType_HostAI = 13,
    OLMSGType_LoadEvent = 14,
    OLMSGType_EventReady = 15,
    OLMSGType_StartingGrid = 16,
    OLMSGType_LoadHeat = 17,
    OLMSGType_HeatLoaded = 18,
    OLMSGType_StartHeat = 19,
    OLMSGType_RacerReady = 20,
    OLMSGType_StartRace = 21,
    OLMSGType_CarState = 22,
    OLMSGType_SectorCrossed = 23,
    OLMSGType_HostAIChanged = 24,
    OLMSGType_RacerFinished = 25,
    OLMSGType_ExitRace = 26,
    OLMSGType_ReadyForArbitration = 27,
    OLMSGType_OfficialResults = 28,
    OLMSGType_ExitHeat = 29,
    OLMSGType_ExitEvent = 30,
    // 31 to 33 carry no message.
    OLMSGType_LatencyInfo = 34,
    OLMSGType_BigMessage = 35,
    OLMSGType_KillRebroadcaster = 36,
    OLMSGType_Count = 37,
};

// The protocol value both ends of a session must share.
inline constexpr uint32_t OLMSG_ProtocolValue = 0x2501422Cu;
uint32_t GetOnlineProtocolValue();

// Messages up to this many bytes go out whole; larger ones in fragments.
inline constexpr int kOnlineMessageFragmentBytes = 484;
// No message is longer than its bit stream; received data that is longer,
// whole or reassembled, is dropped.
inline constexpr int kOnlineMessageMaxBytes = 2048;
// Fragment piles a peer may hold open at once; a further one drops its
// oldest.
inline constexpr int kOnlineFragmentPilesPerPeer = 8;

// Every message object fits one pool slot of this size.
inline constexpr size_t kOnlineMessageSlotSize = 4352;

// The base of every peer message. Objects are built in slots of the message
// pool ("OLMSG_SlotPool"), handed out zero-filled, and go back to it when
// destroyed; they are never taken from the general heap.
class IOnlineMessage {
public:
    // The sending form: the type id set, the message marked as needing
    // encoding.
    explicit IOnlineMessage(uint32_t typeId);
    // The reading form: the received bytes copied into the bit stream (read
    // from the start), the sending peer kept, the message marked encoded.
    // Bytes that do not fit the stream leave it failed, so ReadFields refuses.
    IOnlineMessage(uint32_t typeId, const void* peer, const void* bytes, int length);
    virtual ~IOnlineMessage();
    IOnlineMessage(const IOnlineMessage&) = delete;
    IOnlineMessage& operator=(const IOnlineMessage&) = delete;

    // Reads the type id and the body; false refuses the message, which is
    // then destroyed without being applied.
    virtual bool ReadFields() = 0;
    // Writes the type id and the body into the bit stream.
    virtual void WriteFields() = 0;
    // What the receiving machine does with the message.
    virtual void Apply() = 0;

    // Null when the pool cannot supply a slot: the object is then not built.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* slot);

    uint32_t GetTypeId() const { return typeId_; }
    const void* GetPeer() const { return peer_; }
    BitStream& GetStream() { return stream_; }
    const BitStream& GetStream() const { return stream_; }
    bool NeedsEncoding() const { return needsEncoding_ != 0; }
    bool IsMarkedForSending() const { return markedForSending_ != 0; }
    bool IsReliable() const { return reliable_ != 0; }
    void SetReliable(bool on) { reliable_ = on ? 1 : 0; }

    // Encodes the message when it still needs it (WriteFields on a fresh
    // stream); the stream then holds its wire form.
    void Encode();

protected:
    // Readers check the type id they read against their own.
    bool ReadTypeId();
    uint32_t typeId_;

private:
    friend void QueueOnlineMessage(IOnlineMessage* message);
    friend IOnlineMessage* TakeQueuedOnlineMessage();
    friend void ClearOnlineMessageQueue();
    friend int CountQueuedOnlineMessages();
    friend struct OnlineMessageLists;

    IOnlineMessage* queueNext_ = nullptr;
    BitStream stream_;
    const void* peer_ = nullptr;
    uint32_t markedForSending_ = 0;
    uint8_t needsEncoding_ = 0;
    uint8_t reliable_ = 1;
};

// A zero-filled slot of the message pool, taken under the pool's lock; null
// only when the pool cannot grow. FreeOnlineMessage returns a message that is
// not sent to its pool (its destructor runs).
void* AllocateOnlineMessage(size_t size);
void FreeOnlineMessageSlot(void* slot);
void FreeOnlineMessage(IOnlineMessage* message);
// Slots of the pool in use (tests and leak reports).
int CountOnlineMessagesInUse();

// Marks the message for sending and appends it to the outgoing queue (game
// thread). Null is ignored.
void QueueOnlineMessage(IOnlineMessage* message);
// The first queued message, taken out of the queue; null when it is empty.
IOnlineMessage* TakeQueuedOnlineMessage();
// Destroys every queued message unsent.
void ClearOnlineMessageQueue();
int CountQueuedOnlineMessages();

// Where the outgoing queue's bytes go: online play's session, which sends to
// the host of the peer game.
class OnlineMessageSink {
public:
    virtual ~OnlineMessageSink() = default;
    // One message or fragment of at most kOnlineMessageFragmentBytes bytes.
    virtual void Send(const void* bytes, int length, bool reliable) = 0;
    // The 16-bit id a message cut into fragments carries.
    virtual uint16_t NextFragmentId() { return 0; }
};
// Empties the outgoing queue: each message is encoded when it needs it, sent
// whole up to 484 bytes or as fragments of at most 484 bytes (type 35: id,
// total length, offset, fragment length, then the bytes), then destroyed.
// Without a sink the queue is emptied and nothing is sent.
void SendQueuedOnlineMessages(OnlineMessageSink* sink);

// The reading constructor of a message type, registered by the type's owner.
using OnlineMessageFactory = IOnlineMessage* (*)(const void* peer, const void* bytes, int length);
// Registers the reading form of a type id (0..36 except 31..33); false for
// an id outside the table.
bool RegisterOnlineMessageType(uint32_t typeId, OnlineMessageFactory factory);
// The message object of the type in its reading form; null for an id outside
// the table, one without a registered type, or when no slot can be had.
// The immediate flag is set for a car state only (applied on receipt).
IOnlineMessage* CreateOnlineMessage(uint32_t typeId, const void* peer, const void* bytes, int length,
                                    bool* immediate = nullptr);
// Reads the type id from the first bytes, creates the message, reads its
// fields and applies it when they read, then destroys it. False when no
// message was made or its fields were refused.
bool ProcessReceivedOnlineMessage(const void* peer, const void* bytes, int length);

// One cut of a message longer than 484 bytes: its 16-bit message id, the
// message's total length, the offset of these bytes and their count. A
// received fragment is refused unless it lies inside its total, the total
// fits a bit stream and the byte block has the length it names.
class OLMSG_BigMessage final : public IOnlineMessage {
public:
    OLMSG_BigMessage(uint16_t id, int total, int offset, const uint8_t* bytes, int length);
    OLMSG_BigMessage(const void* peer, const void* bytes, int length);
    bool ReadFields() override;
    void WriteFields() override;
    // Reassembly happens in ProcessReceivedOnlineMessages, not here.
    void Apply() override {}

    uint16_t messageId = 0;
    uint16_t totalLength = 0;
    uint16_t offset = 0;
    uint16_t length = 0;
    uint8_t bytes[kOnlineMessageFragmentBytes] = {};
};
static_assert(sizeof(OLMSG_BigMessage) <= kOnlineMessageSlotSize);

// Sets up the receiving side once: the calling thread is the game thread,
// where received messages are applied.
void InitOnlineMessages();

// The received data of one message or fragment from a peer of the game
// (any thread). A car state is applied at once on the game thread; arriving
// on another thread it is handed to the game thread under a lock and applied
// by the next ProcessReceivedOnlineMessages, never through the received
// queue. Any other message waits in the received queue. False when the data
// made no message (too short or long, a refused id, no slot).
bool QueueReceivedOnlineData(const void* peer, const void* bytes, int length);
// Game thread, once a frame: applies the handed-over car states, then reads
// each received message in order; fragments join their pile, which, once
// its byte count reaches its total, becomes the whole message and is
// applied; every other message whose fields read is applied. Each is then
// destroyed.
void ProcessReceivedOnlineMessages();
// A read fragment joins the pile of its (peer, message id), which the
// fragment's total opens when missing. A fragment whose total differs from
// its pile's, or that takes the pile past its total, drops the pile. Takes
// the fragment.
void AddOnlineMessageFragment(OLMSG_BigMessage* fragment);
// Frees the fragment piles of a peer that left the game.
void DiscardFragmentsOfPeer(const void* peer);
// Frees every received, handed-over and outgoing message and every pile
// (logout).
void ClearOnlineMessageQueues();
// Frees every queued message and the slot pool itself (before the memory
// pool that holds it goes); the next message makes a new slot pool.
void ShutdownOnlineMessages();
int CountReceivedOnlineMessages();
// The first received message of the type, taken out of the received queue
// (under its lock); null when none waits.
IOnlineMessage* TakeReceivedOnlineMessage(uint32_t typeId);
int CountOnlineFragmentPiles();
