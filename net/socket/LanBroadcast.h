#pragma once
// The LAN lobby's broadcast socket: messages of up to 32 fragments of 512
// bytes in UDP broadcast datagrams ("GMLAN") to every machine of the local
// network at the LAN port, resent on a timer until their sends run out,
// received with a duplicate check per sender and reassembled per message.
//
// Datagrams are unauthenticated: every header field is checked before use,
// and the receiver's state is bounded (32 open reassembly buffers, 64
// senders' sequence lists, the oldest dropped).
#include <cstdint>

struct Socket;

constexpr int32_t kLanHeaderSize = 24;
constexpr int32_t kLanFragmentSize = 512;
constexpr int32_t kLanMaxDatagram = kLanHeaderSize + kLanFragmentSize;
constexpr int32_t kLanMaxFragments = 32;
constexpr int32_t kLanMaxMessage = kLanMaxFragments * kLanFragmentSize;
constexpr int32_t kLanMaxResends = 32;
constexpr int32_t kLanMaxReassembly = 32;
constexpr int32_t kLanMaxSenders = 64;
constexpr int32_t kLanRecentSequences = 32;
constexpr uint32_t kLanBroadcastAddress = 0xFFFFFFFFu;

// The wire header; numbers big-endian except the version (low byte first).
struct LanDatagramHeader {
    uint8_t identity[8]; // the game identifier's first 8 characters, zero-padded
    uint8_t sender[4];   // sender LAN id
    uint8_t target[4];   // target LAN id, 0 for every machine
    uint8_t sequence[4]; // epoch × 65,536 + send counter
    uint8_t version[2];  // 1
    uint8_t index;       // fragment index
    uint8_t count;       // fragment count
};
static_assert(sizeof(LanDatagramHeader) == kLanHeaderSize);

// A complete message: the sender's LAN id and IPv4 address (host order),
// the data and whether it was sent to every machine.
using LanMessageFunction = void (*)(void* context, uint32_t senderLanId, uint32_t senderAddress,
                                    const uint8_t* data, int32_t length, bool broadcast);
using LanLogFunction = void (*)(void* context, const char* text);
// Where the datagrams go in place of the socket (machines wired together in
// one process).
using LanSendTap = void (*)(void* context, const uint8_t* datagram, int32_t length);

class LanBroadcast {
public:
    LanBroadcast() = default;
    ~LanBroadcast();
    LanBroadcast(const LanBroadcast&) = delete;
    LanBroadcast& operator=(const LanBroadcast&) = delete;

    // Opens and binds the socket at the LAN port on every local address;
    // the LAN id is the low 24 bits of the local address (host order), the
    // epoch the clock's low 16 bits. False, with the message logged, when
    // the socket cannot be opened or bound.
    bool Open(int32_t port, const char* identity, uint32_t localAddress, uint32_t now);
    // The identity, LAN id and epoch without a socket (Open's first step);
    // Receive and SendLan then work on the records alone.
    void Prepare(const char* identity, uint32_t localAddress, uint32_t now);
    void Close();
    bool IsOpen() const { return socket_ != nullptr; }

    // Fragments the data (⌈length / 512⌉, at least 1) and broadcasts each
    // fragment at once, then again every interval until it has gone
    // maxSends times. 0, or -1 with "Packet is too large to send." when it
    // needs more than 32 fragments.
    int32_t SendLan(uint32_t target, const void* data, int32_t length, uint32_t intervalMs, int32_t maxSends,
                    uint32_t now);
    // Receives, reassembles and delivers what has arrived; resends what is
    // due.
    void Idle(uint32_t now);
    // One received datagram (from the socket, or a test).
    void Receive(const uint8_t* datagram, int32_t length, uint32_t fromAddress, uint32_t now);

    void SetListener(LanMessageFunction function, void* context);
    void SetLog(LanLogFunction function, void* context);
    void SetSendTap(LanSendTap function, void* context);

    uint32_t LanId() const { return lanId_; }
    uint16_t Epoch() const { return epoch_; }
    int32_t Port() const { return port_; }
    int32_t PendingResends() const { return resendCount_; }
    int32_t OpenReassemblies() const;
    int32_t KnownSenders() const;
    // Number of fragments a message of that length takes.
    static int32_t FragmentCount(int32_t length);

private:
    struct Resend {
        uint32_t nextSend;
        uint32_t interval;
        int32_t sends;
        int32_t maxSends;
        int32_t length; // header included
        uint8_t datagram[kLanMaxDatagram];
    };
    struct Sender {
        uint32_t lanId;
        uint32_t lastHeard;
        int32_t count;
        uint32_t sequences[kLanRecentSequences]; // ascending
        bool used;
    };
    struct Reassembly {
        uint32_t sender;
        uint32_t key; // the first fragment's sequence number
        uint32_t started;
        int32_t count;
        int32_t received;
        uint32_t receivedMask;
        int32_t total;
        bool active;
        uint8_t* data;    // kept for reuse once the message is done
        int32_t capacity; // bytes of data
    };

    void Log(const char* text);
    void SendDatagram(const uint8_t* datagram, int32_t length);
    // False for a sequence number already seen from that sender.
    bool FirstSight(uint32_t sender, uint32_t sequence, uint32_t now);
    void Deliver(uint32_t sender, uint32_t address, const uint8_t* data, int32_t length, bool broadcast);
    // Ends the message; its buffer stays for the next one.
    void Finish(Reassembly& r);

    Socket* socket_ = nullptr;
    int32_t port_ = 0;
    uint32_t lanId_ = 0;
    uint16_t epoch_ = 0;
    uint16_t counter_ = 0;
    uint8_t identity_[8] = {};

    Resend resends_[kLanMaxResends];
    int32_t resendCount_ = 0; // oldest first
    Sender senders_[kLanMaxSenders] = {};
    Reassembly reassembly_[kLanMaxReassembly] = {};

    LanMessageFunction listener_ = nullptr;
    void* listenerContext_ = nullptr;
    LanLogFunction log_ = nullptr;
    LanSendTap tap_ = nullptr;
    void* tapContext_ = nullptr;
    void* logContext_ = nullptr;
};
