/*
 * Loads whole files, or ranges of them, into memory blocks and hands their chunks to the chunk
 * layer. BeginLoading queues the read, OnRead marks the file arrived, and ServiceResourceLoading
 * later finishes arrived files one at a time: it unpacks a compressed form, loads the chunks and
 * runs the callback. Early failures take the same path, so the outcome comes from a service pass.
 * The file list, the serial counter and the deferred callbacks are globals without a lock, so
 * these functions belong on one thread.
 */
#include "files/ResourceFile.h"

#include "core/CheckedData.h"
#include "core/Chunk.h"
#include "core/Console.h"
#include "core/MemoryPool.h"
#include "core/SlotPool.h"
#include "files/Bundle.h"
#include "files/Compression.h"
#include "files/DataFileReport.h"
#include "files/FileInternal.h"
#include "files/ResourceLoadRecording.h"
#include "files/bFile.h"
#include "platform/sys/Time.h"

#include <cstring>
#include <vector>

namespace {

SlotPool* gSlotPool = nullptr;
// The first file gets 1. Recordings name files by this number, so a replay matches only if files
// are created in the same order.
uint32_t gSerial = 0;
ResourceFile* gFirst = nullptr;
ResourceFile* gLast = nullptr;

struct Deferred {
    DeferredCallback Function;
    void* Argument;
};
std::vector<Deferred> gDeferredQueue; // for the next pass
std::vector<Deferred> gDeferredPass;  // the pass that is running
bool gRunningDeferred = false;

void CopyText(char* out, size_t capacity, const char* text) {
    size_t n = 0;
    if (text != nullptr) {
        for (; text[n] != '\0' && n + 1 < capacity; ++n)
            out[n] = text[n];
    }
    out[n] = '\0';
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// "X.BIN" or "X.BUN" gives "X.LZC"; false for other names.
bool CompressedFormName(const char* name, char* out, size_t capacity) {
    const size_t n = std::strlen(name);
    if (n < 4 || n + 1 > capacity || name[n - 4] != '.') return false;
    const char a = Upper(name[n - 3]), b = Upper(name[n - 2]), c = Upper(name[n - 1]);
    if (!(a == 'B' && ((b == 'I' && c == 'N') || (b == 'U' && c == 'N')))) return false;
    // For "A.BUN" n is 5: "A." is copied, then "LZC" with its terminator. The new name is as long
    // as the old one, so the capacity test above covers it.
    std::memcpy(out, name, n - 3);
    std::memcpy(out + n - 3, "LZC", 4);
    return true;
}

void FreeBlocks(ResourceFile* f) {
    // A caller's block is only forgotten, not freed. Clearing the pointers lets Finish call this
    // again for a file that FailEarly has already emptied.
    if (f->Memory != nullptr && !f->CallerBlock) PoolFree(f->Memory);
    if (f->Packed != nullptr) PoolFree(f->Packed);
    f->Memory = nullptr;
    f->Packed = nullptr;
    f->Size = 0;
}

void OnRead(void* argument, int result) {
    auto* f = static_cast<ResourceFile*>(argument);
    // Size is not known yet for a compressed form, so its read is measured against PackedSize.
    // Finishing waits for ServiceResourceLoading, which decides the order.
    const int wanted = f->FromLzc ? f->PackedSize : f->Size;
    f->ReadOk = result == wanted;
    f->Status = ResourceFile::kArrived;
}

// Takes the memory for size bytes: the caller's block or a new one.
bool TakeBlock(ResourceFile* f, int size) {
    if (f->CallerBlock) {
        if (f->Memory == nullptr || size > f->Capacity) {
            ConsolePrintf("%s: %d bytes do not fit the given block of %d\n", f->Name, size, f->Capacity);
            f->NoMemory = true;
            return false;
        }
        return true;
    }
    // An empty file succeeds with a null block, which a read of no bytes accepts.
    if (size == 0) return true;
    f->Memory = PoolMallocImpl(size, f->Label, f->PoolFlags);
    if (f->Memory == nullptr) {
        ConsolePrintf("%s: no memory for %d bytes\n", f->Name, size);
        f->NoMemory = true;
    }
    return f->Memory != nullptr;
}

// Unpacks the compressed form (a chain of blocks) into the file's block.
bool Unpack(ResourceFile* f) {
    const auto* packed = static_cast<const uint8_t*>(f->Packed);
    const auto length = static_cast<uint32_t>(f->PackedSize);
    // The first pass only checks headers and adds up sizes, so one block of the right size can be
    // taken before anything is unpacked.
    uint32_t total = 0;
    for (uint32_t pos = 0; pos < length;) {
        CompressionHeader h;
        if (!IsCompressedBlock(packed + pos, length - pos)) return false;
        std::memcpy(&h, packed + pos, sizeof h);
        // A packedSize of 0 would leave pos where it is and loop forever; one beyond the remaining
        // length would step out of the buffer.
        if (h.packedSize < sizeof h || h.packedSize > length - pos || h.unpackedSize == 0) return false;
        if (h.unpackedSize > static_cast<uint32_t>(kFileReadLimit) - total) return false;
        total += h.unpackedSize;
        pos += h.packedSize;
    }
    if (!TakeBlock(f, static_cast<int>(total))) return false;
    auto* out = static_cast<uint8_t*>(f->Memory);
    uint32_t done = 0;
    for (uint32_t pos = 0; pos < length;) {
        CompressionHeader h;
        std::memcpy(&h, packed + pos, sizeof h);
        // Blocks that unpack to 100 and 50 bytes give total 150: the second is written at out +
        // 100 with 50 bytes of room. A block that yields another size than its header says fails
        // the file.
        if (DecompressBlock(packed + pos, h.packedSize, out + done, total - done) != h.unpackedSize)
            return false;
        done += h.unpackedSize;
        pos += h.packedSize;
    }
    f->Size = static_cast<int>(total);
    return true;
}

// A file its owner goes on without is named once: empty, or there but not
// loaded. A missing one is the owner's to mention.
void ReportIfFailed(const ResourceFile* f) {
    // Room the game could not find is not the file's fault.
    if (f->FailureNote == nullptr || f->Missing || f->NoMemory) return;
    char packedName[kResourceFileNameLength + 1];
    const char* name =
        f->FromLzc && CompressedFormName(f->Name, packedName, sizeof packedName) ? packedName : f->Name;
    if (f->Status == ResourceFile::kLoaded && f->Size == 0)
        ReportDataFileFault(name, DataFileFault::Empty, nullptr, f->FailureNote);
    else if (f->Status == ResourceFile::kFailed)
        ReportDataFileFault(name, DataFileFault::Damaged, f->Problem, f->FailureNote);
}

void Finish(ResourceFile* f) {
    bool ok = f->ReadOk;
    if (!ok && f->Problem == nullptr) f->Problem = "it cannot be read whole";
    if (ok && f->FromLzc) {
        ok = Unpack(f);
        if (!ok) {
            ConsolePrintf("%s: damaged compressed form\n", f->Name);
            f->Problem = "its compressed form does not unpack";
        }
        PoolFree(f->Packed);
        f->Packed = nullptr;
    }
    // Nothing but zero bytes: no chunk at all, only padding, which the layer
    // would take as a bundle that holds nothing. One empty padding chunk
    // alone is how a bundle with nothing in it is written, and stays one.
    if (ok && f->Size > 0 && f->Size != int(sizeof(ChunkHeader)) && IsBlankData(f->Memory, size_t(f->Size))) {
        ConsolePrintf("%s: nothing but zero bytes\n", f->Name);
        f->Problem = "it holds nothing but zero bytes";
        ok = false;
    }
    if (ok) {
        void* memory = f->Memory;
        int size = f->Size;
        ok = LoadChunksInPlace(&memory, &size, f->PoolFlags, f->Name);
        f->Memory = memory;
        f->Size = size;
        if (!ok) f->Problem = "its chunks are refused";
    }
    if (ok) {
        f->Status = ResourceFile::kLoaded;
        NoteDataFileLoaded();
    } else {
        FreeBlocks(f);
        f->Status = ResourceFile::kFailed;
    }
    ReportIfFailed(f);
    // Cleared first and called last: the callback may unload this file, and neither this function
    // nor its caller touches it afterwards.
    const ResourceFileCallback callback = f->Callback;
    f->Callback = nullptr;
    if (callback != nullptr) callback(f->Argument);
}

void FailEarly(ResourceFile* f) {
    FreeBlocks(f);
    f->ReadOk = false;
    // Marked arrived, not failed, so that Finish sets the final status, reports and runs the
    // callback on a later service pass.
    f->Status = ResourceFile::kArrived;
}

void RunDeferredPass() {
    gDeferredPass.swap(gDeferredQueue);
    gRunningDeferred = true;
    // Callbacks may append to this vector while it runs, which can move its elements: hence the
    // index, the size read afresh and the copy of each entry.
    for (size_t i = 0; i < gDeferredPass.size(); ++i) {
        const Deferred d = gDeferredPass[i];
        d.Function(d.Argument);
    }
    gDeferredPass.clear();
    gRunningDeferred = false;
}

} // namespace

ResourceFile* CreateResourceFile(const char* name, int type, int flags, int offset, int size) {
    if (name == nullptr || name[0] == '\0' || std::strlen(name) > kResourceFileNameLength) {
        ConsolePrintf("CreateResourceFile: missing or over-long name\n");
        return nullptr;
    }
    if (gSlotPool == nullptr) gSlotPool = NewSlotPool(sizeof(ResourceFile), 32, "ResourceFileSlotPool", 0);
    auto* f = static_cast<ResourceFile*>(gSlotPool->Malloc());
    if (f == nullptr) FatalStop("ResourceFileSlotPool: out of slots\n");
    // The slot is raw memory and no constructor runs, so zeroing is what makes the pointers null
    // and the flags false.
    std::memset(static_cast<void*>(f), 0, sizeof *f);
    f->Type = type;
    f->Offset = offset;
    f->RangeSize = size;
    f->PoolFlags = flags != 0 ? static_cast<unsigned>(flags) : kDefaultResourceAllocation;
    f->Status = ResourceFile::kCreated;
    f->Serial = ++gSerial;
    CopyText(f->Name, sizeof f->Name, name);
    CopyText(f->Label, sizeof f->Label, name);
    f->Prev = gLast;
    if (gLast != nullptr)
        gLast->Next = f;
    else
        gFirst = f;
    gLast = f;
    return f;
}

ResourceFile* LoadResourceFile(const char* name, int type, int flags, int offset, int size,
                               ResourceFileCallback callback, void* argument) {
    ResourceFile* f = CreateResourceFile(name, type, flags, offset, size);
    if (f != nullptr) f->BeginLoading(callback, argument);
    return f;
}

void ResourceFile::SetAllocationParams(unsigned poolFlags, const char* label) {
    if (Status != kCreated) return;
    PoolFlags = poolFlags;
    CopyText(Label, sizeof Label, label != nullptr ? label : Name);
}

void ResourceFile::ReportFailureAs(const char* consequence) {
    // Keeps the pointer, not the text, so the string must last until the file is finished.
    if (Status == kCreated) FailureNote = consequence;
}

void ResourceFile::SetMemory(void* block, int capacity) {
    if (Status != kCreated) return;
    Memory = block;
    Capacity = capacity > 0 ? capacity : 0;
    CallerBlock = block != nullptr;
}

bool ResourceFile::BeginLoading(ResourceFileCallback callback, void* argument) {
    // False means loading had begun before. Otherwise the call returns true even for a missing
    // file, and the status tells the outcome later.
    if (Status != kCreated) return false;
    Callback = callback;
    Argument = argument;
    Status = kReading;

    char packedName[kResourceFileNameLength + 1];
    // A whole-file load prefers the compressed form when there is one; a range does not, as its
    // offset counts bytes of the plain file.
    if (Offset == 0 && RangeSize == 0 && CompressedFormName(Name, packedName, sizeof packedName) &&
        bFileExists(packedName)) {
        FromLzc = true;
        PackedSize = bFileSize(packedName);
        if (PackedSize < 0 || PackedSize > kFileReadLimit) {
            FailEarly(this);
            return true;
        }
        // At least 1 byte is asked for, so a null result means no memory even when the file is
        // empty.
        Packed = PoolMallocImpl(PackedSize > 0 ? PackedSize : 1, "LZC", kMemoryPoolFromTop);
        NoMemory = Packed == nullptr;
        if (Packed == nullptr || !bQueueFileRead(Packed, packedName, 0, PackedSize, &OnRead, this, nullptr))
            FailEarly(this);
        return true;
    }

    const int fileSize = bFileSize(Name);
    if (fileSize < 0) {
        ConsolePrintf("%s: missing\n", Name);
        Missing = !bFileExists(Name);
        FailEarly(this);
        return true;
    }
    // Offset 0 with size 0 means the whole file. For a range the signs are tested before the
    // casts, as -1 would turn into 4294967295; in a file of 100 bytes, 80+20 passes and 80+30 is
    // refused.
    if (Offset == 0 && RangeSize == 0) {
        Size = fileSize;
    } else if (Offset < 0 || RangeSize <= 0 ||
               !CheckedData::RangeInside(static_cast<uint32_t>(fileSize), static_cast<uint32_t>(Offset),
                                         static_cast<uint32_t>(RangeSize))) {
        ConsolePrintf("%s: range %d+%d lies outside the file of %d bytes\n", Name, Offset, RangeSize,
                      fileSize);
        Problem = "it is shorter than its index says";
        FailEarly(this);
        return true;
    } else {
        Size = RangeSize;
    }
    if (!TakeBlock(this, Size) ||
        !bQueueFileRead(Memory, Name, static_cast<uint32_t>(Offset), Size, &OnRead, this, nullptr))
        FailEarly(this);
    return true;
}

void UnloadResourceFile(ResourceFile* file) {
    if (file == nullptr) return;
    // The queued read holds a pointer to this file and writes into its block, so a load under way
    // is finished first, with its callback dropped. Callbacks of other files may run during the
    // wait.
    file->Callback = nullptr;
    while (file->IsLoading()) {
        ServiceResourceLoading();
        if (file->IsLoading()) platform::sys::SleepMs(8);
    }
    if (file->Prev != nullptr)
        file->Prev->Next = file->Next;
    else
        gFirst = file->Next;
    if (file->Next != nullptr)
        file->Next->Prev = file->Prev;
    else
        gLast = file->Prev;
    // The chunks lie in the block, so they are unloaded before it is freed; a failed file has
    // none.
    if (file->Status == ResourceFile::kLoaded) UnloadChunks(file->Memory, file->Size, file->Name);
    FreeBlocks(file);
    gSlotPool->Free(file);
}

void ServiceResourceLoading() {
    // A deferred callback may come back here, for example through UnloadResourceFile; the running
    // pass is then not started again.
    if (!gRunningDeferred) RunDeferredPass();
    ServiceFileCompletions();
    ResourceLoadRecording& recording = ResourceLoadRecordingService::Get();
    if (recording.IsReplaying()) {
        // Only the file the recording finished next, once its frame has come
        // (nothing to finish while nothing loads).
        bool loading = false;
        for (const ResourceFile* f = gFirst; f != nullptr && !loading; f = f->Next)
            loading = f->IsLoading();
        uint32_t due = 0;
        if (!loading || !recording.NextDue(due)) return;
        ResourceFile* f = gFirst;
        while (f != nullptr && f->Serial != due)
            f = f->Next;
        if (f != nullptr && f->IsLoading()) {
            // Its read may be later here than in the recorded run.
            while (f->Status == ResourceFile::kReading) {
                ServiceFileCompletions();
                if (f->Status == ResourceFile::kReading) platform::sys::SleepMs(1);
            }
            // Taken off before Finish, whose callback may call this function again and must not
            // meet the same entry.
            recording.TakeDue();
            Finish(f);
            return;
        }
        // The recording finished a file this run is not loading: the replay
        // has left it, and the pass goes on as a live one.
        recording.LeftRecording(f == nullptr ? "the recorded resource file is not in the load list"
                                             : "the recorded resource file is not being loaded");
    }
    // Finishes the first arrived file in creation order, whatever order the reads completed in,
    // and leaves the others for later calls.
    for (ResourceFile* f = gFirst; f != nullptr; f = f->Next) {
        if (f->Status == ResourceFile::kArrived) {
            // Noted before Finish, so files finished from within its callback are recorded after
            // this one.
            recording.NoteFinished(f->Serial);
            Finish(f);
            break;
        }
    }
}

bool HasPendingResourceLoads() {
    if (!gDeferredQueue.empty() || !gDeferredPass.empty()) return true;
    for (const ResourceFile* f = gFirst; f != nullptr; f = f->Next)
        if (f->IsLoading()) return true;
    return false;
}

void QueueDeferredCallback(DeferredCallback function, void* argument) {
    QueueDeferredCallback(function, argument, true);
}

void QueueDeferredCallback(DeferredCallback function, void* argument, bool nextPass) {
    if (function == nullptr) return;
    // Outside a running pass nextPass has no effect: the callback waits in the queue.
    if (gRunningDeferred && !nextPass)
        gDeferredPass.push_back(Deferred{function, argument});
    else
        gDeferredQueue.push_back(Deferred{function, argument});
}
