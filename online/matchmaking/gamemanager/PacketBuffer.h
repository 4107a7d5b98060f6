#pragma once
// The byte buffer every game-manager message is built and parsed with: a
// cursor shared by reads and writes, integers big-endian, signed integers in
// offset-binary form (the sign bit inverted), strings and blobs behind an S32
// length. The first failure is kept as the buffer's error and makes later
// integer operations no-ops; a failed blob, string or object is rolled back,
// so a packet never carries half a field.
#include <cstdint>

namespace Zorv {

// Errors kept in a buffer; 0 means none.
constexpr int32_t kPacketNoMemory = -1000;
constexpr int32_t kPacketRollbackFailed = -1002;
constexpr int32_t kPacketOverflow = -1003;
constexpr int32_t kPacketOverrun = -1004;

class GameManagerPacketBuffer;

// An object that writes and reads itself as one field; a non-zero result
// becomes the buffer's error and rolls the field back.
class PacketObject {
public:
    virtual int32_t WriteTo(GameManagerPacketBuffer& buffer) const = 0;
    virtual int32_t ReadFrom(GameManagerPacketBuffer& buffer) = 0;

protected:
    ~PacketObject() = default;
};

// Key and value pairs as LAN packets carry them; texts of at most 63
// characters each.
class PacketAttributes {
public:
    static constexpr int32_t kTextSize = 64;
    virtual int32_t PairCount() const = 0;
    virtual void PairAt(int32_t index, char (&key)[kTextSize], char (&value)[kTextSize]) const = 0;
    virtual void AddPair(const char* key, const char* value) = 0;

protected:
    ~PacketAttributes() = default;
};

class GameManagerPacketBuffer {
public:
    static constexpr int32_t kInlineSize = 1024;

    // For writing: 0 bytes give no storage, up to 1,023 the inline store,
    // more a block of the service layer's allocator (error -1000 and
    // capacity 0 when there is none).
    explicit GameManagerPacketBuffer(int32_t size);
    // For reading over bytes owned by the caller; null gives an empty buffer.
    GameManagerPacketBuffer(const void* bytes, int32_t size);
    ~GameManagerPacketBuffer();
    GameManagerPacketBuffer(const GameManagerPacketBuffer&) = delete;
    GameManagerPacketBuffer& operator=(const GameManagerPacketBuffer&) = delete;

    const uint8_t* Data() const { return data_; }
    int32_t Length() const { return length_; }
    int32_t Capacity() const { return capacity_; }
    int32_t Position() const { return position_; }
    int32_t Error() const { return error_; }
    int32_t Remaining() const { return length_ - position_; }
    // Moves the cursor within the valid bytes (for parsing what was built).
    void Seek(int32_t position);

    void WriteU8(uint8_t value) { WriteInt(value, 1); }
    void WriteU16(uint16_t value) { WriteInt(value, 2); }
    void WriteU32(uint32_t value) { WriteInt(value, 4); }
    void WriteU64(uint64_t value) { WriteInt(value, 8); }
    void WriteS8(int8_t value) { WriteInt(uint8_t(value) ^ 0x80u, 1); }
    void WriteS16(int16_t value) { WriteInt(uint16_t(value) ^ 0x8000u, 2); }
    void WriteS32(int32_t value) { WriteInt(uint32_t(value) ^ 0x80000000u, 4); }
    void WriteS64(int64_t value) { WriteInt(uint64_t(value) ^ (uint64_t(1) << 63), 8); }
    void WriteBool(bool value) { WriteU8(value ? 1 : 0); }
    void WriteBytes(const void* source, int32_t count);
    void WriteBlob(const void* source, int32_t count);
    // An absent text is written with length 0.
    void WriteString(const char* text);
    void WriteObject(const PacketObject& object);
    // U32 length, then the other buffer's valid bytes.
    void WriteBuffer(const GameManagerPacketBuffer& other);
    void WriteAttributeList(const PacketAttributes& attributes);

    uint8_t ReadU8() { return uint8_t(ReadInt(1)); }
    uint16_t ReadU16() { return uint16_t(ReadInt(2)); }
    uint32_t ReadU32() { return uint32_t(ReadInt(4)); }
    uint64_t ReadU64() { return ReadInt(8); }
    int8_t ReadS8();
    int16_t ReadS16();
    int32_t ReadS32();
    int64_t ReadS64();
    // Exactly 1 is true.
    bool ReadBool() { return ReadU8() == 1; }
    void ReadBytes(void* destination, int32_t count);
    // Consumes the whole string and keeps its first max bytes and a zero
    // (destination holds max + 1 bytes); nothing is stored on an error.
    void ReadString(char* destination, int32_t max);
    // The bytes and their count, or count 0 and the cursor back at the
    // blob's length field on an error (-1003 longer than max).
    void ReadBlob(void* destination, int32_t* outLength, int32_t max);
    void ReadObject(PacketObject& object);
    void ReadAttributeList(PacketAttributes& attributes);

protected:
    // Storage of a fixed heap block (system packets).
    struct HeapTag {};
    GameManagerPacketBuffer(HeapTag, int32_t size);

private:
    void TakeHeap(int32_t size);
    void WriteInt(uint64_t value, int32_t count);
    uint64_t ReadInt(int32_t count);
    // Puts back a saved position and length; -1002 when either lies beyond
    // the capacity.
    void Restore(int32_t position, int32_t length);
    bool Fits(int32_t count) const { return int64_t(position_) + count <= capacity_; }
    bool Readable(int32_t count) const { return int64_t(position_) + count <= length_; }

    uint8_t* data_ = nullptr;
    uint8_t inline_[kInlineSize];
    int32_t length_ = 0;
    int32_t capacity_ = 0;
    int32_t position_ = 0;
    int32_t error_ = 0;
    bool ownsHeap_ = false;
};

// A system packet under construction: a 1,200-byte block whose first byte is
// 0x80 plus the packet's type; the second form writes an S32 argument (the
// player the packet concerns) after it.
class SystemPacket : public GameManagerPacketBuffer {
public:
    static constexpr int32_t kSize = 1200;
    static constexpr uint8_t kTypeBase = 0x80;

    explicit SystemPacket(int32_t type);
    SystemPacket(int32_t type, int32_t argument);
};

} // namespace Zorv
