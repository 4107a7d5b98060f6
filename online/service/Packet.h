#pragma once
// One service message in memory: a four-character kind, a code word and a
// body of key=value lines. A packet writes into a caller buffer, or grows by
// itself into a chain of allocated chunks that carries bodies larger than any
// caller buffer.
#include "online/service/Values.h"

#include <cstdint>

namespace Zorv {

// Code-word bits of the service protocol.
constexpr uint32_t kCodeTidMask = 0x00FFFFFFu;
constexpr uint32_t kCodeChunk = 0x30000000u;     // both set on a chunk
constexpr uint32_t kCodeChunkTest = 0x20000000u; // the chunk test reads this bit alone
constexpr uint32_t kCodeRequest = 0x40000000u;
constexpr uint32_t kCodeAlways = 0x80000000u;

// Errors a packet write leaves in the packet.
constexpr int32_t kPacketNoRoom = -100;
constexpr int32_t kPacketComposeFailed = -1;
constexpr int32_t kPacketNullKey = 21;

// The state a connection must be in for a packet to go: 4 greeted, 3
// connected (the Hello, the lobby-server and messenger messages).
constexpr int32_t kRequiresGreeted = 4;
constexpr int32_t kRequiresConnected = 3;

// One allocated piece of a growing packet's text: whole lines only, zero
// terminated within its capacity.
struct PacketChunk {
    uint32_t capacity;
    uint32_t used;
    PacketChunk* next;
    char* Text() { return reinterpret_cast<char*>(this + 1); }
    const char* Text() const { return reinterpret_cast<const char*>(this + 1); }
};

// What the transport and the packet log take from a packet.
struct SendRecord {
    uint32_t kind = 0;
    uint32_t code = 0;
    const char* body = nullptr;
    uint32_t length = 0; // body length + 1, the zero included
    uint8_t sticky = 0;
    uint32_t address = 0;
    uint16_t port = 0;
    // A block gathered from several chunks, freed by ReleaseSendRecord.
    char* gathered = nullptr;
};

// What a connection delivers: valid only during the event.
struct ReceiveRecord {
    uint32_t kind = 0;
    uint32_t code = 0;
    const char* body = nullptr; // zero-terminated
    uint32_t length = 0;        // body length without the zero
    uint8_t flag = 0;
    uint32_t address = 0;
    uint16_t port = 0;
};

class Packet : public InetAddress {
public:
    // Single-buffer mode over a caller buffer (which may be null).
    Packet(char* buffer, uint32_t capacity);
    // Growing mode: no text storage until the first write.
    Packet();
    // A copy shares the other's text and chunks but never owns them, so it
    // must not outlive the packet it was copied from.
    Packet(const Packet& other);
    Packet& operator=(const Packet& other);
    ~Packet();

    void PacketCopy(const Packet& other);
    void FreeChunks();
    void Reset();

    // Reading: a missing key gives the default.
    const char* FindValue(const char* key) const;
    int32_t GetNumber(const char* key, int32_t defaultValue) const;
    bool GetBool(const char* key, bool defaultValue) const;
    int64_t GetInt64(const char* key, int64_t defaultValue) const;
    bool GetString(const char* key, char* destination, int32_t size) const;
    int32_t GetStringLength(const char* key) const;
    // Decodes exactly size bytes of base64 into the block; true when the key
    // is present.
    bool GetBase64(const char* key, void* block, int32_t size) const;
    int32_t GetErrorCode() const;
    bool GetLocalizedMessage(char* destination, int32_t size) const;
    uint32_t GetTid() const { return code & kCodeTidMask; }
    bool HasError() const { return error != 0; }
    bool IsChunk() const { return (code & kCodeChunkTest) != 0; }
    char* CopyBody(char* destination, uint32_t size) const;
    void GatherChunks(char* destination) const;

    // Writing: failures go into the error field.
    void SetString(const char* key, const char* text);
    void SetNumber(const char* key, int32_t value);
    void SetInteger(const char* key, int32_t value) { SetNumber(key, value); }
    void SetBool(const char* key, bool flag);
    void SetInt64(const char* key, int64_t value);
    void SetBinary(const char* key, const void* bytes, int32_t count);
    void SetEncodedValue(const char* key, const char* text);
    // The text written as it is (only control bytes and quotes escaped;
    // quoted when it holds a space), for values already in a safe alphabet
    // such as base64.
    void SetRawValue(const char* key, const char* text);
    void SetBase64(const char* key, const void* bytes, int32_t count);
    bool DeleteKey(const char* key);
    // Fills an empty packet with an already formed body.
    void AppendRaw(const char* bytes, uint32_t count);

    // The size of the next chunk: previous + F, or F, or F × (L / F + 1)
    // when the line length L exceeds the fragment size F.
    static uint32_t GrowSize(uint32_t previous, uint32_t lineLength);

    // Builds the send record; a body spread over several chunks is gathered
    // into one allocated block first. False when that block cannot be had.
    bool MakeSendRecord(SendRecord* record) const;
    static void ReleaseSendRecord(SendRecord* record);

    // A packet over a received body (not owning, nothing zeroed).
    static Packet Wrap(const ReceiveRecord& record);

    char* Text() const { return text_; }
    uint32_t Capacity() const { return capacity_; }
    uint32_t Length() const { return length_; }
    int32_t ChunkCount() const { return chunkCount_; }
    const PacketChunk* FirstChunk() const { return firstChunk_; }
    bool OwnsChunks() const { return ownsChunks_ != 0; }

    // Plain fields that encoders and the transaction manager set directly.
    uint32_t kind = 0;
    uint32_t code = 0;
    int32_t error = 0;
    uint32_t tid = 0;
    int32_t requiredState = kRequiresGreeted;
    uint8_t sticky = 0;

private:
    enum class Writer { String, Number, Binary, Encoded };
    struct Line {
        Writer writer;
        const char* key;
        const char* text;
        int32_t number;
        const void* bytes;
        int32_t count;
    };
    void WriteLine(const Line& line);
    void WriteValueLine(const char* key, const char* text, bool escape);
    bool WriteChunked(const Line& line);
    PacketChunk* NewChunk(uint32_t capacity);
    void AppendChunk(PacketChunk* chunk);
    void DropLastChunk();
    void SyncLastChunk();
    void KeepFirstChunk();

    char* text_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t length_ = 0;
    PacketChunk* firstChunk_ = nullptr;
    PacketChunk* lastChunk_ = nullptr;
    int32_t chunkCount_ = 0;
    uint8_t ownsChunks_ = 0;
};

// Inserts one composed line through the encoded-value writer's rules into a
// text of capacity bytes: 0, or -1 when it does not fit. Exposed for the
// packet's tests.
int32_t EncodedLineInsert(char* text, uint32_t capacity, const char* line, const char* key);

} // namespace Zorv
