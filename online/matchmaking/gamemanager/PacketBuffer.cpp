/*
 * Builds and parses messages in one bounded buffer, which sits on inline storage, an owned heap
 * block or the caller's bytes. Integers pass through WriteInt and ReadInt, and the larger fields
 * are put together from those and raw byte copies. Writers of compound fields save the cursor and
 * length first, so that a failure takes back what was already written. The error outlasts the
 * rollback, so a caller can make a run of calls and check once at the end. A system packet is the
 * same buffer on a heap block, with its type byte already written.
 */
#include "online/matchmaking/gamemanager/PacketBuffer.h"

#include "online/service/Allocator.h"

#include <cstring>

namespace Zorv {

GameManagerPacketBuffer::GameManagerPacketBuffer(int32_t size) {
    if (size <= 0) return;
    if (size < kInlineSize) {
        data_ = inline_;
        // The limit is the size asked for, not the size of the inline store: a buffer of 100 bytes
        // overflows on the 101st.
        capacity_ = size;
        return;
    }
    TakeHeap(size);
}

GameManagerPacketBuffer::GameManagerPacketBuffer(HeapTag, int32_t size) {
    TakeHeap(size);
}

void GameManagerPacketBuffer::TakeHeap(int32_t size) {
    data_ = static_cast<uint8_t*>(Allocator::Alloc(uint32_t(size)));
    if (data_ == nullptr) {
        // Capacity stays 0, so no later write fits, and since writes set an overflow only over 0
        // this error remains the one reported.
        error_ = kPacketNoMemory;
        return;
    }
    ownsHeap_ = true;
    capacity_ = size;
}

GameManagerPacketBuffer::GameManagerPacketBuffer(const void* bytes, int32_t size) {
    if (bytes == nullptr || size <= 0) return;
    // A read buffer is never written through.
    data_ = static_cast<uint8_t*>(const_cast<void*>(bytes));
    // All the bytes count as valid at once. The buffer does not own them, so they must outlive it.
    length_ = size;
    capacity_ = size;
}

GameManagerPacketBuffer::~GameManagerPacketBuffer() {
    if (ownsHeap_) Allocator::Free(data_);
}

// A position outside the valid bytes leaves the cursor alone; the end itself is allowed. The error
// is not cleared.
void GameManagerPacketBuffer::Seek(int32_t position) {
    if (position >= 0 && position <= length_) position_ = position;
}

void GameManagerPacketBuffer::WriteInt(uint64_t value, int32_t count) {
    if (!Fits(count)) {
        if (error_ == 0) error_ = kPacketOverflow;
        return;
    }
    if (error_ != 0) return;
    // Filled from the last byte back, so the low byte lands last: 0x01020304 is stored as 01 02 03
    // 04.
    for (int32_t i = count - 1; i >= 0; --i) {
        data_[position_ + i] = uint8_t(value);
        value >>= 8;
    }
    position_ += count;
    // The length grows only when the cursor passes the old end, so overwriting after a Seek keeps
    // the bytes behind.
    if (position_ > length_) length_ = position_;
}

void GameManagerPacketBuffer::WriteBytes(const void* source, int32_t count) {
    if (count <= 0) return;
    if (!Fits(count)) {
        if (error_ == 0) error_ = kPacketOverflow;
        return;
    }
    if (error_ != 0) return;
    std::memcpy(data_ + position_, source, size_t(count));
    position_ += count;
    if (position_ > length_) length_ = position_;
}

// Moves only the cursor and length; the error that led here stays set.
void GameManagerPacketBuffer::Restore(int32_t position, int32_t length) {
    if (position > capacity_ || length > capacity_) {
        error_ = kPacketRollbackFailed;
        return;
    }
    position_ = position;
    length_ = length;
}

void GameManagerPacketBuffer::WriteBlob(const void* source, int32_t count) {
    const int32_t position = position_, length = length_;
    if (count < 0) count = 0;
    WriteS32(count);
    WriteBytes(source, count);
    // With capacity 10, a blob of 8 bytes at position 0 gets its 4 length bytes in but not its
    // data, so position and length both go back to 0.
    if (error_ != 0) Restore(position, length);
}

// The ending zero is not sent; ReadString adds its own.
void GameManagerPacketBuffer::WriteString(const char* text) {
    WriteBlob(text, text != nullptr ? int32_t(std::strlen(text)) : 0);
}

void GameManagerPacketBuffer::WriteObject(const PacketObject& object) {
    const int32_t position = position_, length = length_;
    const int32_t code = object.WriteTo(*this);
    // The object's own result decides, so WriteTo must return a non-zero code for a failed write
    // to be rolled back.
    if (code != 0) {
        error_ = code;
        Restore(position, length);
    }
}

void GameManagerPacketBuffer::WriteBuffer(const GameManagerPacketBuffer& other) {
    const int32_t position = position_, length = length_;
    // A plain unsigned length, unlike that of a blob: 5 goes out as 00 00 00 05, where WriteBlob
    // sends 80 00 00 05. It has to be read with ReadU32.
    WriteU32(uint32_t(other.length_));
    WriteBytes(other.data_, other.length_);
    if (error_ != 0) Restore(position, length);
}

void GameManagerPacketBuffer::WriteAttributeList(const PacketAttributes& attributes) {
    int32_t count = attributes.PairCount();
    if (count < 0) count = 0;
    if (count > 127) count = 127; // what an S8 count can carry
    WriteS8(int8_t(count));
    for (int32_t i = 0; i < count; ++i) {
        char key[PacketAttributes::kTextSize] = {};
        char value[PacketAttributes::kTextSize] = {};
        attributes.PairAt(i, key, value);
        // Ends the text even if PairAt filled all 64 bytes, since WriteString measures it with
        // strlen.
        key[sizeof(key) - 1] = 0;
        value[sizeof(value) - 1] = 0;
        WriteString(key);
        WriteString(value);
    }
}

uint64_t GameManagerPacketBuffer::ReadInt(int32_t count) {
    if (error_ != 0) return 0;
    if (!Readable(count)) {
        error_ = kPacketOverrun;
        return 0;
    }
    uint64_t value = 0;
    for (int32_t i = 0; i < count; ++i)
        value = value << 8 | data_[position_ + i];
    position_ += count;
    return value;
}

// Byte 0x85 gives 5 and 0x7F gives -1. The error test is needed because ReadInt returns 0 on
// failure, which would decode to -128; the wider readers do the same.
int8_t GameManagerPacketBuffer::ReadS8() {
    const uint64_t raw = ReadInt(1);
    return error_ != 0 ? 0 : int8_t(uint8_t(raw ^ 0x80u));
}

int16_t GameManagerPacketBuffer::ReadS16() {
    const uint64_t raw = ReadInt(2);
    return error_ != 0 ? 0 : int16_t(uint16_t(raw ^ 0x8000u));
}

int32_t GameManagerPacketBuffer::ReadS32() {
    const uint64_t raw = ReadInt(4);
    return error_ != 0 ? 0 : int32_t(uint32_t(raw ^ 0x80000000u));
}

int64_t GameManagerPacketBuffer::ReadS64() {
    const uint64_t raw = ReadInt(8);
    return error_ != 0 ? 0 : int64_t(raw ^ (uint64_t(1) << 63));
}

void GameManagerPacketBuffer::ReadBytes(void* destination, int32_t count) {
    if (count <= 0 || error_ != 0) return;
    if (!Readable(count)) {
        error_ = kPacketOverrun;
        return;
    }
    std::memcpy(destination, data_ + position_, size_t(count));
    position_ += count;
}

void GameManagerPacketBuffer::ReadString(char* destination, int32_t max) {
    const int32_t length = ReadS32();
    if (error_ != 0) return;
    if (length < 0 || !Readable(length)) {
        error_ = kPacketOverrun;
        return;
    }
    // With length 10 and max 4, four bytes and a zero are stored and the cursor still moves by 10,
    // so the next field is read from its proper place.
    const int32_t kept = max < 0 ? 0 : (length < max ? length : max);
    std::memcpy(destination, data_ + position_, size_t(kept));
    destination[kept] = 0;
    position_ += length;
}

void GameManagerPacketBuffer::ReadBlob(void* destination, int32_t* outLength, int32_t max) {
    const int32_t start = position_;
    if (outLength != nullptr) *outLength = 0;
    if (error_ != 0) return;
    const int32_t length = ReadS32();
    if (error_ == 0) {
        // A blob that is too long is refused, not cut as a string is. This test comes first, so a
        // length beyond both max and the packet is reported as overflow.
        if (length > max)
            error_ = kPacketOverflow;
        else if (length < 0 || !Readable(length))
            error_ = kPacketOverrun;
    }
    if (error_ != 0) {
        if (start > capacity_)
            error_ = kPacketRollbackFailed;
        else
            position_ = start;
        return;
    }
    if (length > 0) std::memcpy(destination, data_ + position_, size_t(length));
    position_ += length;
    if (outLength != nullptr) *outLength = length;
}

void GameManagerPacketBuffer::ReadObject(PacketObject& object) {
    const int32_t start = position_;
    const int32_t code = object.ReadFrom(*this);
    if (code != 0) {
        error_ = code;
        // Only the cursor goes back; what ReadFrom has already stored in the object is not undone
        // here.
        position_ = start;
    }
}

void GameManagerPacketBuffer::ReadAttributeList(PacketAttributes& attributes) {
    const int32_t count = ReadS8();
    // A negative count gives no pairs. After a bad text the loop stops, and the pairs added before
    // it stay.
    for (int32_t i = 0; i < count && error_ == 0; ++i) {
        char key[PacketAttributes::kTextSize];
        char value[PacketAttributes::kTextSize];
        ReadString(key, PacketAttributes::kTextSize - 1);
        ReadString(value, PacketAttributes::kTextSize - 1);
        if (error_ == 0) attributes.AddPair(key, value);
    }
}

SystemPacket::SystemPacket(int32_t type) : GameManagerPacketBuffer(HeapTag{}, kSize) {
    // Type 3 is sent as 0x83. Types must lie between 0 and 127, or the sum no longer fits the
    // byte.
    WriteU8(uint8_t(kTypeBase + type));
}

SystemPacket::SystemPacket(int32_t type, int32_t argument) : SystemPacket(type) {
    WriteS32(argument);
}

} // namespace Zorv
