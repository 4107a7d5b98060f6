#pragma once
// Savable records: every record stored in the profile or career file derives
// from IMemcardSavable, registers under a name with one file kind and writes
// and reads typed value records inside its own chunk of the data block.
#include <cstdint>
#include <vector>

namespace QZ::Memcard {

// Set by every failed load check; cleared when a load starts and when a file
// object is reset.
extern uint8_t gMemcardLoadAborted;
// The game version of the last header examined.
extern int32_t gLastHeaderGameVersion;

class IMemcardSavable {
public:
    // A record without a name: fields cleared, not registered.
    IMemcardSavable();
    // Clears the fields and registers the record.
    IMemcardSavable(const char* name, int fileKind);
    virtual ~IMemcardSavable() = default;

    IMemcardSavable(const IMemcardSavable&) = delete;
    IMemcardSavable& operator=(const IMemcardSavable&) = delete;

    // chunk id = StringHash(name); kind 0 joins the profile list, 1 the
    // career list, any other kind registers nothing.
    virtual void Register(const char* name, int fileKind);
    virtual void Save(int fileKind) = 0;
    // False marks the load as failed.
    virtual bool Load(int fileKind) = 0;
    virtual void SetDefaults(int fileKind) = 0;

    uint32_t ChunkId() const { return mChunkId; }
    uint32_t ChunkLength() const { return mChunkLength; }

    // Set by the container walker around Save and Load. `base` is the start
    // of the data block: value records are aligned on 16-byte boundaries
    // counted from it. `cursor` is the first value record, `chunkStart` the
    // chunk's head, `limit` the end of the data block.
    void BeginChunk(uint8_t* base, uint8_t* cursor, uint8_t* limit, uint8_t* chunkStart,
                    uint32_t chunkLength);
    void EndChunk();
    uint8_t* Cursor() const { return mCursor; }
    uint8_t* Limit() const { return mLimit; }
    void SetChunkLength(uint32_t length) { mChunkLength = length; }
    // True when a write of this chunk did not fit before the limit (nothing
    // of it was written), or the record could not write its value.
    bool WriteOverflowed() const { return mOverflow; }

protected:
    // Writes do nothing while no chunk is open; a value that would pass the
    // limit is not written and marks the record as overflowed.
    void WriteByte(uint8_t value, uint32_t tag);
    void WriteInt(int32_t value, uint32_t tag);
    void WriteFloat(float value, uint32_t tag);
    void WriteBlock(const void* bytes, uint32_t size, uint32_t tag);

    // Each returns the value, or 0/false after marking the load as failed.
    uint8_t ReadByte(bool advance);
    int32_t ReadInt(bool advance);
    float ReadFloat(bool advance);
    bool ReadBlock(void* destination, uint32_t size, bool advance);
    // Moves to the next value record; false (cursor kept) when it would lie
    // beyond the chunk.
    bool Advance();

    // For records that store their own blocks: the value position of a head
    // at the cursor and the byte count from there to the value's end, after
    // checking that head and value lie inside the chunk. False when not.
    bool LocateValue(uint8_t*& value, uint32_t& valueSize, uint32_t& tag);
    // Starts a block value of `size` bytes at the cursor: head written, value
    // position returned; null (and overflowed) when it does not fit.
    uint8_t* BeginBlockWrite(uint32_t size, uint32_t tag);
    // Moves the cursor past a block value written in place.
    void EndBlockWrite(uint8_t* value, uint32_t size) { mCursor = mBase + AlignUp(Offset(value) + size); }
    // A record whose value could not be produced fails the file's write, as
    // an overflow does, so no partial record is stored as a good save.
    void MarkWriteFailed() { mOverflow = true; }

private:
    uint64_t Offset(const uint8_t* p) const { return static_cast<uint64_t>(p - mBase); }
    uint64_t AlignUp(uint64_t offset) const { return (offset + 15) & ~uint64_t(15); }
    // Head at the cursor for a write of a value of `size` bytes placed at
    // `valueOffset` (relative to the head); null when it does not fit.
    uint8_t* BeginWrite(uint32_t lengthField, uint64_t valueEnd, uint32_t tag);
    // The end of the chunk (clamped to the data block), as an offset.
    uint64_t ChunkEnd() const;
    // Checks the head at the cursor (inside the chunk, status 0).
    bool HeadUsable() const;
    // The 32-bit word `at` bytes past the head at the cursor, read inside the
    // data block (0 when it is not).
    uint32_t HeadWord(uint32_t at) const;

    uint32_t mChunkId = 0;
    uint8_t* mCursor = nullptr;
    uint8_t* mLimit = nullptr;
    uint8_t* mChunkStart = nullptr;
    uint32_t mChunkLength = 0;
    uint8_t* mBase = nullptr;
    bool mOverflow = false;
};

// The registered records of a file kind (0 profile, 1 career), in order.
std::vector<IMemcardSavable*>& RegisteredSavables(int fileKind);

} // namespace QZ::Memcard
