/*
 * Packs the registered records of one file kind into a signed data block and unpacks them again.
 * The block holds a signature, a record count and a root chunk, whose contents are one chunk per
 * record in registration order. Write lends each record its chunk through BeginChunk and EndChunk,
 * then fills in the lengths and signs the result. Read walks chunks and records side by side, so
 * both directions depend on the same registration order. Read checks neither signature nor count;
 * that is Verify's part.
 */
#include "save/MemcardSavableImpl.h"

#include "core/CheckedData.h"
#include "core/Console.h"
#include "game/main/MainLoop.h"
#include "save/MemcardManager.h"
#include "save/MemcardSavable.h"
#include "save/QRVMemcardInterface.h"
#include "save/SaveFormat.h"
#include "save/SaveSignature.h"

#include <cstring>

namespace QZ::Memcard {
namespace {

void Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

uint32_t AlignUp(uint32_t offset) {
    return (offset + 15) & ~15u;
}

void WriteChunkHead(uint8_t* at, uint32_t id, uint32_t length) {
    Store32(at, id);
    Store32(at + 4, length);
    // Status 1 marks a chunk; value records carry 0, so a typed read placed on a chunk head fails.
    at[8] = 1;
}

} // namespace

uint32_t MemcardSavableImpl::HeaderSize() const {
    return mFileKind == kFileKindCareer ? kCareerHeaderSize : kProfileHeaderSize;
}

uint32_t MemcardSavableImpl::DataSize() const {
    return mFileKind == kFileKindCareer ? kCareerDataSize : kProfileDataSize;
}

int32_t MemcardSavableImpl::Write(uint8_t* data) {
    RunLoadingFrame();
    const uint32_t size = DataSize();
    const std::vector<IMemcardSavable*>& records = RegisteredSavables(FileKind());
    Store32(data + kRecordCountOffset, static_cast<uint32_t>(records.size()));
    WriteChunkHead(data + kRootChunkOffset, kRootChunkId, 0);
    uint32_t cursor = kFirstChunkOffset;
    for (IMemcardSavable* record : records) {
        if (cursor + 12 > size) {
            ConsolePrintf("MEMCARD: the records do not fit in the save block\n");
            return -1;
        }
        // The length is unknown until the record has saved, so 0 holds its place.
        WriteChunkHead(data + cursor, record->ChunkId(), 0);
        record->BeginChunk(data, data + AlignUp(cursor + 12), data + size, data + cursor, 0);
        record->Save(FileKind());
        const bool overflowed = record->WriteOverflowed();
        // The cursor must be fetched before EndChunk, which sets it to null.
        const uint32_t end = static_cast<uint32_t>(record->Cursor() - data);
        record->EndChunk();
        // Even when the values fit, aligning the cursor after the last one can carry it past the
        // block, so the end is tested as well.
        if (overflowed || end > size) {
            ConsolePrintf("MEMCARD: the records do not fit in the save block\n");
            return -1;
        }
        // The length leaves out the 12-byte head but includes alignment gaps. A chunk at 32
        // holding one int has its value head at 48 and ends at 64, giving 64 - 32 - 12 = 20.
        const uint32_t length = end - cursor - 12;
        Store32(data + cursor + 4, length);
        record->SetChunkLength(length);
        cursor = end;
    }
    const uint32_t rootLength = cursor - kRootChunkOffset - 12;
    Store32(data + kRootChunkOffset + 4, rootLength);
    // Signing comes last because the signature covers the count, the lengths and any bytes left
    // unwritten; a later change to the block would make Verify fail.
    ComputeSaveSignature(data + kSignatureSize, size - kSignatureSize, data);
    return static_cast<int32_t>(rootLength);
}

void MemcardSavableImpl::Read(uint8_t* data, uint32_t /*savedLength*/) {
    RunLoadingFrame();
    const uint64_t size = DataSize();
    // Kept in 64 bits so that adding a large stored length cannot wrap past the size checks.
    uint64_t r = kFirstChunkOffset;
    int count = 0;
    for (IMemcardSavable* record : RegisteredSavables(FileKind())) {
        if (r + 12 > size) break;
        uint32_t id = 0, length = 0;
        CheckedData::ReadU32(data, static_cast<uint32_t>(size), static_cast<uint32_t>(r), &id);
        CheckedData::ReadU32(data, static_cast<uint32_t>(size), static_cast<uint32_t>(r + 4), &length);
        // A mismatch uses up both the record and the chunk without marking the load as failed:
        // records A, B against chunks X, B leave A alone and load B.
        if (id == record->ChunkId()) {
            record->BeginChunk(data, data + AlignUp(static_cast<uint32_t>(r) + 12), data + size, data + r,
                               length);
            if (!record->Load(FileKind())) gMemcardLoadAborted = 1;
            record->EndChunk();
        }
        // Counts chunks passed, including those that did not match or failed to load.
        ++count;
        // A chunk running past the block has already been offered to its record, with reads
        // clamped to the block, but nothing can follow it.
        if (r + 12 + length > size) break;
        r += 12 + length;
    }
    ConsolePrintf("MEMCARD: TOTAL SAVABLES LOADED %d \n", count);
}

int MemcardSavableImpl::Verify(const uint8_t* data) const {
    uint8_t signature[16];
    ComputeSaveSignature(data + kSignatureSize, DataSize() - kSignatureSize, signature);
    const bool signatureOk = std::memcmp(signature, data, 16) == 0;
    uint32_t count = 0;
    // The count rejects a correctly signed block written with a different number of registered
    // records.
    const bool countOk = CheckedData::ReadU32(data, DataSize(), kRecordCountOffset, &count) &&
                         count == RegisteredSavables(FileKind()).size();
    return signatureOk && countOk ? 0 : 1;
}

void MemcardSavableImpl::DefaultAll() {
    MemcardManager* manager = MemcardManager::Get();
    // Without a manager there is no flag to honour, and the defaults are applied.
    if (manager && manager->GetDoNotDefault()) return;
    for (IMemcardSavable* record : RegisteredSavables(FileKind()))
        record->SetDefaults(FileKind());
}

bool CheckHeader(uint32_t headerVersion, int32_t gameVersion) {
    // Stored before the checks, so the version of a rejected header is available too.
    gLastHeaderGameVersion = gameVersion;
    if (headerVersion != kHeaderVersion) {
        ConsolePrintf(
            "WARNING MemcardCareer: Memcard Lib version has changed. file is out of date and is not "
            "being loaded!\n");
        gMemcardLoadAborted = 1;
        return false;
    }
    if (!QRVMemcardInterface::IsGameVersionValidFor(gameVersion)) {
        ConsolePrintf("WARNING MemcardCareer: The Game version changed so the memcard file is not being "
                      "loaded!\n");
        gMemcardLoadAborted = 1;
        return false;
    }
    return true;
}

} // namespace QZ::Memcard
