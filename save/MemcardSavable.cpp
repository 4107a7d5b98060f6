/*
 * Gives a savable record a cursor inside its own chunk and moves typed values through it. A value
 * record is a 12-byte head (tag, length, status) followed by the value, and the next head starts
 * on a 16-byte boundary counted from the block's base. The container walker calls BeginChunk, then
 * the record's Save or Load, then EndChunk. Refused writes set mOverflow, while failed head,
 * length or range checks in the typed reads set gMemcardLoadAborted. Those reads do not compare
 * tags, so a record must read its values in the order it wrote them.
 */
#include "save/MemcardSavable.h"

#include "core/CheckedData.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "save/SaveFormat.h"

#include <cstring>

namespace QZ::Memcard {

uint8_t gMemcardLoadAborted = 0;
int32_t gLastHeaderGameVersion = 0;

namespace {

constexpr const char* kOutOfDate =
    "MEMCARD: Your data is most likely out of date, delete your memcard files and start over! \n";

void Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

} // namespace

// The function-local static is built on the first call, so records constructed during static
// initialisation can register in whatever order they come. A kind other than career selects the
// profile list. The lists hold plain pointers that the record's destructor does not remove, so a
// registered record must outlive their use.
std::vector<IMemcardSavable*>& RegisteredSavables(int fileKind) {
    static std::vector<IMemcardSavable*> lists[2];
    return lists[fileKind == kFileKindCareer ? 1 : 0];
}

IMemcardSavable::IMemcardSavable() = default;

IMemcardSavable::IMemcardSavable(const char* name, int fileKind) {
    // Not virtual dispatch: a derived Register is not reachable from here.
    IMemcardSavable::Register(name, fileKind);
}

void IMemcardSavable::Register(const char* name, int fileKind) {
    mChunkId = StringHash(name);
    // RegisteredSavables would hand the profile list to an unknown kind, hence the test; such a
    // record still gets its chunk id.
    if (fileKind == kFileKindProfile || fileKind == kFileKindCareer)
        RegisteredSavables(fileKind).push_back(this);
}

void IMemcardSavable::BeginChunk(uint8_t* base, uint8_t* cursor, uint8_t* limit, uint8_t* chunkStart,
                                 uint32_t chunkLength) {
    mBase = base;
    mCursor = cursor;
    mLimit = limit;
    mChunkStart = chunkStart;
    mChunkLength = chunkLength;
    mOverflow = false;
}

void IMemcardSavable::EndChunk() {
    mCursor = nullptr;
}

// The walker passes length 0 while a chunk is being written, so this bound serves the reads;
// writes are held to mLimit alone.
uint64_t IMemcardSavable::ChunkEnd() const {
    const uint64_t end = Offset(mChunkStart) + 12 + mChunkLength;
    const uint64_t limit = Offset(mLimit);
    return end < limit ? end : limit;
}

uint32_t IMemcardSavable::HeadWord(uint32_t at) const {
    uint32_t word = 0;
    const uint64_t size = Offset(mLimit), where = Offset(mCursor) + at;
    if (size <= 0xFFFFFFFFu && where <= 0xFFFFFFFFu)
        CheckedData::ReadU32(mBase, uint32_t(size), uint32_t(where), &word);
    return word;
}

// The status byte is not tested here: the typed reads check it themselves, and LocateValue does
// not.
bool IMemcardSavable::HeadUsable() const {
    if (!mCursor) return false;
    const uint64_t head = Offset(mCursor);
    return head >= Offset(mChunkStart) + 12 && head + 12 <= ChunkEnd();
}

uint8_t* IMemcardSavable::BeginWrite(uint32_t lengthField, uint64_t valueEnd, uint32_t tag) {
    if (!mCursor) return nullptr;
    const uint64_t head = Offset(mCursor);
    // The flag stays set until the next BeginChunk, so after one refused value a later, smaller
    // one cannot slip in behind the gap.
    if (mOverflow || valueEnd > Offset(mLimit) || head + 12 > Offset(mLimit)) {
        mOverflow = true;
        return nullptr;
    }
    SaveChunkHeader h{};
    h.id = tag;
    h.length = lengthField;
    h.status = 0;
    std::memcpy(mCursor, &h, 9); // the three reserved bytes are not written
    return mCursor;
}

// The value follows the head without padding: a head at offset 32 puts the byte at 44 and the next
// head at 48.
void IMemcardSavable::WriteByte(uint8_t value, uint32_t tag) {
    if (!mCursor) return;
    const uint64_t head = Offset(mCursor);
    uint8_t* h = BeginWrite(1, head + 13, tag);
    if (!h) return;
    h[12] = value;
    mCursor = mBase + AlignUp(head + 13);
}

void IMemcardSavable::WriteInt(int32_t value, uint32_t tag) {
    if (!mCursor) return;
    const uint64_t head = Offset(mCursor);
    uint8_t* h = BeginWrite(4, head + 16, tag);
    if (!h) return;
    Store32(h + 12, static_cast<uint32_t>(value));
    mCursor = mBase + AlignUp(head + 16);
}

void IMemcardSavable::WriteFloat(float value, uint32_t tag) {
    uint8_t* v = BeginBlockWrite(4, tag);
    if (!v) return;
    std::memcpy(v, &value, 4);
    mCursor = mBase + AlignUp(Offset(v) + 4);
}

// The value is aligned too, and the length field counts the padding before it. For 4 bytes with
// the head at 32, the value lies at 48 and ends at 52, so the length is 52 - 44 = 8.
uint8_t* IMemcardSavable::BeginBlockWrite(uint32_t size, uint32_t tag) {
    if (!mCursor) return nullptr;
    const uint64_t head = Offset(mCursor);
    const uint64_t value = AlignUp(head + 12);
    const uint64_t end = value + size;
    if (end - (head + 12) > 0xFFFFFFFFu) {
        mOverflow = true;
        return nullptr;
    }
    if (!BeginWrite(static_cast<uint32_t>(end - (head + 12)), end, tag)) return nullptr;
    return mBase + value;
}

void IMemcardSavable::WriteBlock(const void* bytes, uint32_t size, uint32_t tag) {
    uint8_t* v = BeginBlockWrite(size, tag);
    if (!v) return;
    if (size) std::memcpy(v, bytes, size);
    mCursor = mBase + AlignUp(Offset(v) + size);
}

bool IMemcardSavable::LocateValue(uint8_t*& value, uint32_t& valueSize, uint32_t& tag) {
    if (!HeadUsable()) return false;
    tag = HeadWord(0);
    const uint64_t head = Offset(mCursor);
    const uint64_t end = head + 12 + HeadWord(4);
    const uint64_t pos = AlignUp(head + 12);
    // A length shorter than the padding would make the subtraction below wrap: head 32 and length
    // 2 give end 46, before the value position 48.
    if (end > ChunkEnd() || end < pos) return false;
    value = mBase + pos;
    valueSize = static_cast<uint32_t>(end - pos);
    return true;
}

bool IMemcardSavable::Advance() {
    if (!mCursor) return false;
    const uint64_t next = AlignUp(Offset(mCursor) + 12 + HeadWord(4));
    // Landing exactly on the chunk's end is allowed, as happens after the last value; HeadUsable
    // then refuses a further read.
    if (next > Offset(mChunkStart) + 12 + mChunkLength || next > Offset(mLimit)) return false;
    mCursor = mBase + next;
    return true;
}

uint8_t IMemcardSavable::ReadByte(bool advance) {
    if (!HeadUsable() || mCursor[8] != 0) {
        gMemcardLoadAborted = 1;
        return 0;
    }
    // The length doubles as the type check, and it comes before the range check so that a changed
    // layout gets the console message.
    if (HeadWord(4) != 1) {
        ConsolePrintf(kOutOfDate);
        gMemcardLoadAborted = 1;
        return 0;
    }
    if (Offset(mCursor) + 13 > ChunkEnd()) {
        gMemcardLoadAborted = 1;
        return 0;
    }
    const uint8_t value = mCursor[12];
    if (advance) Advance();
    return value;
}

int32_t IMemcardSavable::ReadInt(bool advance) {
    if (!HeadUsable() || mCursor[8] != 0) {
        gMemcardLoadAborted = 1;
        return 0;
    }
    if (HeadWord(4) != 4) {
        ConsolePrintf(kOutOfDate);
        gMemcardLoadAborted = 1;
        return 0;
    }
    if (Offset(mCursor) + 16 > ChunkEnd()) {
        gMemcardLoadAborted = 1;
        return 0;
    }
    const int32_t value = static_cast<int32_t>(HeadWord(12));
    if (advance) Advance();
    return value;
}

float IMemcardSavable::ReadFloat(bool advance) {
    if (!HeadUsable() || mCursor[8] != 0) {
        gMemcardLoadAborted = 1;
        return 0.0f;
    }
    const uint64_t head = Offset(mCursor);
    const uint64_t pos = AlignUp(head + 12);
    // The stored length includes the padding, so a record made by WriteInt with its head at 32
    // fails here: 44 + 4 is 48, not 52.
    if (head + 12 + HeadWord(4) != pos + 4) {
        ConsolePrintf(kOutOfDate);
        gMemcardLoadAborted = 1;
        return 0.0f;
    }
    if (pos + 4 > ChunkEnd()) {
        gMemcardLoadAborted = 1;
        return 0.0f;
    }
    float value = 0.0f;
    CheckedData::ReadF32(mBase, static_cast<uint32_t>(ChunkEnd()), static_cast<uint32_t>(pos), &value);
    if (advance) Advance();
    return value;
}

bool IMemcardSavable::ReadBlock(void* destination, uint32_t size, bool advance) {
    if (!HeadUsable() || mCursor[8] != 0) {
        gMemcardLoadAborted = 1;
        return false;
    }
    const uint64_t head = Offset(mCursor);
    const uint64_t pos = AlignUp(head + 12);
    const uint64_t end = head + 12 + HeadWord(4);
    if (end < pos || end - pos != size) {
        ConsolePrintf(kOutOfDate);
        gMemcardLoadAborted = 1;
        return false;
    }
    if (end > ChunkEnd()) {
        gMemcardLoadAborted = 1;
        return false;
    }
    if (size) std::memcpy(destination, mBase + pos, size);
    // Unlike the scalar reads, this one hands a failed step to the caller; the bytes have been
    // copied by then.
    if (advance) return Advance();
    return true;
}

} // namespace QZ::Memcard
