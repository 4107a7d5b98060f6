/*
 * Keeps a doubly linked list with one record per package resource and uses it to connect bundle
 * resources, the engine and the screens. The resource handlers add and remove records; on request
 * a record hands out its file image, unpacking it if compressed, and when the engine reports the
 * package loaded the record has the factory make the screen. Messages then reach that screen
 * either by package pointer or by broadcast. Lookups by name reorder the list, so code that walks
 * it must not count on a fixed order while it calls out. Unloading goes from render slots to
 * package to screen, and the record itself goes last.
 */
#include "frontend/engine/framework/PackageManager.h"

#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"

#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "files/Bundle.h"
#include "files/Compression.h"
#include "game/main/MainLoop.h"
#include "game/recorder/Joylog.h"
#include "world/streaming/TrackStreamer.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

const ResourceTypeHandler gPlainPackageHandler(kFEPackageResourcePlain, LoadFEPackageResource,
                                               UnloadFEPackageResource);
const ResourceTypeHandler gCompressedPackageHandler(kFEPackageResourceCompressed, LoadFEPackageResource,
                                                    UnloadFEPackageResource);

// Copies the bytes because a position inside a resource need not be aligned for a 32-bit read; the
// value comes out in the machine's own byte order.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool IsPackageKind(uint32_t kind) {
    return kind == kFEPackageResourcePlain || kind == kFEPackageResourceCompressed;
}

// The plain image's package name: at byte 40 when the header's version is
// above 0x1FFFF, terminated inside the image; else null.
const char* PlainPackageName(const ChunkHeader* resource) {
    const uint8_t* image = resource->GetData();
    const uint32_t size = resource->size;
    // The size test stands first so the reads at bytes 0, 8 and 16 stay inside the resource. 41 is
    // the 40 bytes before the name plus at least its terminator.
    if (size < 41 || ReadU32(image) != kFEPackageMagic || ReadU32(image + 8) != kFEPackageHeaderTag ||
        ReadU32(image + 16) <= 0x1FFFFu)
        return nullptr;
    const char* name = reinterpret_cast<const char*>(image + 40);
    // The search is limited to the bytes left after the name's start, so later string calls on the
    // result cannot run past the resource.
    if (std::memchr(name, '\0', size - 40) == nullptr) return nullptr;
    return name;
}

// Everything up to the last backslash goes (a forward slash stays).
const char* BareName(const char* name) {
    // Without a backslash the whole name stays; a name that ends in one gives the empty string.
    const char* bare = name;
    for (const char* p = name; *p != '\0'; ++p)
        if (*p == '\\') bare = p + 1;
    return bare;
}

void ReleaseRenderSlots(FEPackage* package) {
    RenderObjectDisconnect release;
    if (package != nullptr) package->VisitObjects(&release);
}

// Also false while the engine wrapper does not exist, so code that has passed this test may use
// cFEng::Get() without a null check of its own.
bool IsLoaded(const FEPackage* package) {
    cFEng* feng = cFEng::Get();
    return package != nullptr && feng != nullptr && feng->GetEngine()->IsLoaded(package);
}

} // namespace

uint32_t FEPackageResourceNameHash(const ChunkHeader* resource) {
    if (resource == nullptr) return 0;
    if (resource->id == kFEPackageResourcePlain) {
        const char* name = PlainPackageName(resource);
        return name != nullptr ? FEHashUpper(name) : 0;
    }
    // The hash is stored in front of the compressed block, so a package can be found by name
    // without being unpacked.
    if (resource->id == kFEPackageResourceCompressed && resource->size >= 4)
        return ReadU32(resource->GetData());
    return 0;
}

// --- the record --------------------------------------------------------------

FEPackageData::FEPackageData(ChunkHeader* r) : resource(r), nameHash(FEPackageResourceNameHash(r)) {
    // Set in the body because factoryRow is declared before nameHash: in the initialiser list it
    // would read the hash before it has a value. Hash 0 means no name, so no row is looked up.
    factoryRow = nameHash != 0 ? FindScreenFactoryRow(nameHash) : nullptr;
}

// The resource must still be there at this point, because DeleteScreen reads its kind.
FEPackageData::~FEPackageData() {
    DeleteScreen();
    PoolFree(image);
    image = nullptr;
}

// size must point to a variable. It is written only on success; GetImage sets it to 0 beforehand
// for the null answers.
const unsigned char* FEPackageData::GetData(const char* name, uint32_t* size) {
    if (resource->id == kFEPackageResourcePlain) {
        *size = resource->size;
        // No copy is made: the pointer leads into the resource and is good only as long as the
        // resource is.
        return resource->GetData();
    }
    if (resource->id != kFEPackageResourceCompressed) return nullptr;
    // The unpacked image stays with the record until its screen goes: a
    // second push of the package reuses it.
    if (image != nullptr) {
        *size = imageSize;
        return image;
    }
    // Four bytes of name hash come before the header; anything shorter would make the header copy
    // read past the resource.
    if (resource->size < 4 + kCompressionHeaderSize) return nullptr;
    const uint8_t* block = resource->GetData() + 4;
    const uint32_t blockLength = resource->size - 4;
    CompressionHeader header;
    std::memcpy(&header, block, sizeof header);
    // Checked before any memory is taken. For example, a resource of 1000 bytes leaves a block of
    // 996, so a header that claims 1200 packed bytes is refused.
    if (!IsCompressedBlock(block, blockLength) || header.unpackedSize == 0 || header.packedSize > blockLength)
        return nullptr;
    char label[96];
    if (name != nullptr)
        std::snprintf(label, sizeof label, "Decomp FEPkg - %s", name);
    else
        std::snprintf(label, sizeof label, "Decomp FEPkg");
    const int bytes = static_cast<int>(header.unpackedSize);
    void* buffer = nullptr;
    // Two packages, matched without regard to case, get their buffer from the top of a pool. For
    // the first the track streamer is asked to make space before the allocation is tried.
    if (name != nullptr && strcasecmp(name, "FeMainMenu.fng") == 0) {
        TrackStreamer::Get().MakeSpaceInPool(bytes, true);
        buffer = PoolMallocImpl(bytes, label, kTrackStreamingPool | kMemoryPoolFromTop);
    } else if (name != nullptr && strcasecmp(name, "Loading.fng") == 0) {
        buffer = PoolMallocImpl(bytes, label, kMainPool | kMemoryPoolFromTop);
    }
    // Without room where the package asks for it, the main pool serves.
    if (buffer == nullptr) buffer = PoolMallocImpl(bytes, label, kMainPool);
    // A size the pool cannot give is damage in the record, not a reason to stop.
    if (buffer == nullptr) {
        ConsolePrintf("FEPkg: no room for the %u unpacked bytes of a package\n", header.unpackedSize);
        return nullptr;
    }
    // A short or failed unpacking frees the buffer and leaves image null, so the next call starts
    // over.
    if (DecompressBlock(block, blockLength, buffer, header.unpackedSize) != header.unpackedSize) {
        PoolFree(buffer);
        return nullptr;
    }
    // Stored only now, so a non-null image is a completely unpacked one and the early return above
    // can rely on it.
    image = static_cast<unsigned char*>(buffer);
    imageSize = header.unpackedSize;
    *size = imageSize;
    return image;
}

// The record knows its package before the screen is constructed, so FindByPackage already works
// from the constructor. A message routed to a record that has no screen yet is dropped until the
// factory returns.
void FEPackageData::OnPackageLoaded(FEPackage* loaded, int value) {
    package = loaded;
    maskAtLoad = loaded->controllerMask;
    callerValue = value;
    screen = CreateScreenForPackage(loaded, nameHash, value);
}

// Can be called repeatedly: a second call finds no screen, package or image left. UnloadPackageOf
// and PackageUnloaded may both reach it for one unload.
void FEPackageData::DeleteScreen() {
    if (screen != nullptr) {
        MenuScreen* gone = screen;
        // Cleared before the delete, so a call that comes back here from the screen's destructor
        // neither deletes it twice nor routes messages to it.
        screen = nullptr;
        delete gone;
        // The package pointer is still needed for this test, which is why it is cleared only
        // afterwards. A screen without a package counts as well.
        if (package == nullptr || IsScreenPackageCounted(package))
            if (FEManager* root = FEManager::Get()) root->PopScreen();
    }
    package = nullptr;
    // Only the compressed kind owns a buffer; a plain image belongs to the resource and stays.
    if (resource->id == kFEPackageResourceCompressed) {
        PoolFree(image);
        image = nullptr;
        imageSize = 0;
    }
}

// --- the manager -------------------------------------------------------------

FEPackageManager& FEPackageManager::Get() {
    static FEPackageManager manager;
    return manager;
}

FEPackageManager::~FEPackageManager() {
    Clear();
}

void FEPackageManager::Clear() {
    // Each removal unlinks the head, which is what ends the loop.
    while (mHead != nullptr)
        RemovePackageData(mHead);
}

int FEPackageManager::GetCount() const {
    int n = 0;
    for (FEPackageData* r = mHead; r != nullptr; r = r->next)
        ++n;
    return n;
}

// The record must be in the list. Where a neighbour is missing, the head or tail takes the new
// link, so removing the only record leaves both null; a record that is not linked would empty the
// whole list the same way.
void FEPackageManager::Unlink(FEPackageData* record) {
    (record->previous != nullptr ? record->previous->next : mHead) = record->next;
    (record->next != nullptr ? record->next->previous : mTail) = record->previous;
    record->next = record->previous = nullptr;
}

void FEPackageManager::LinkFront(FEPackageData* record) {
    record->previous = nullptr;
    record->next = mHead;
    (mHead != nullptr ? mHead->previous : mTail) = record;
    mHead = record;
}

// Finding C in the list A, B, C leaves C, A, B. That makes repeated lookups short, but any walk
// that calls this has to expect moved records.
FEPackageData* FEPackageManager::FindPackageData(const char* name) {
    if (name == nullptr) return nullptr;
    const uint32_t hash = FEHashUpper(BareName(name));
    for (FEPackageData* r = mHead; r != nullptr; r = r->next)
        if (r->nameHash == hash) {
            if (r != mHead) {
                Unlink(r);
                LinkFront(r);
            }
            return r;
        }
    return nullptr;
}

// Leaves the order alone, unlike the lookup by name.
FEPackageData* FEPackageManager::FindByResource(const ChunkHeader* resource) const {
    for (FEPackageData* r = mHead; r != nullptr; r = r->next)
        if (r->resource == resource) return r;
    return nullptr;
}

FEPackageData* FEPackageManager::FindByPackage(const FEPackage* package) const {
    // Records without a loaded package hold null, so a null argument must not match them.
    for (FEPackageData* r = mHead; r != nullptr; r = r->next)
        if (package != nullptr && r->package == package) return r;
    return nullptr;
}

FEPackage* FEPackageManager::GetPackage(const char* name) {
    FEPackageData* r = FindPackageData(name);
    return r != nullptr ? r->package : nullptr;
}

MenuScreen* FEPackageManager::GetScreen(const char* name) {
    FEPackageData* r = FindPackageData(name);
    return r != nullptr ? r->screen : nullptr;
}

// Goes to the tail, so of two records with the same name hash the older one is found until it is
// removed.
FEPackageData* FEPackageManager::AddPackageData(ChunkHeader* resource) {
    auto* record = new FEPackageData(resource);
    record->previous = mTail;
    (mTail != nullptr ? mTail->next : mHead) = record;
    mTail = record;
    return record;
}

// The package is unloaded while the record is still listed, so that a PackageUnloaded call made on
// the way can find it.
void FEPackageManager::RemovePackageData(FEPackageData* record) {
    UnloadPackageOf(record);
    Unlink(record);
    delete record;
}

void FEPackageManager::UnloadPackageOf(FEPackageData* record) {
    if (!IsLoaded(record->package)) {
        record->DeleteScreen();
        return;
    }
    // Kept in a local because DeleteScreen clears the record's pointer. The render slots are
    // released first, while the package's objects still exist.
    FEPackage* package = record->package;
    ReleaseRenderSlots(package);
    cFEng::Get()->GetEngine()->UnloadPackage(package);
    record->DeleteScreen();
}

// The records stay in the list. Without force, a package marked keepLoaded remains loaded and
// gives up only its render slots.
void FEPackageManager::ReleaseAll(bool force) {
    for (FEPackageData* r = mHead; r != nullptr;) {
        // Read before the unload, since a lookup by name during it could move this record to the
        // front and change its next link.
        FEPackageData* next = r->next;
        if (r->keepLoaded == 0 || force)
            UnloadPackageOf(r);
        else if (IsLoaded(r->package))
            ReleaseRenderSlots(r->package);
        r = next;
    }
}

void FEPackageManager::RouteNotification(uint32_t message, FEObject* object, uint32_t controller,
                                         FEPackage* package) {
    for (FEPackageData* r = mHead; r != nullptr; r = r->next)
        if (r->package == package && package != nullptr && r->screen != nullptr) {
            r->screen->DeliverNotification(message, object, controller, package);
            return; // the handler may have changed the list
        }
}

void FEPackageManager::RouteFEngMsg(uint32_t message, FEObject*, uint32_t, FEPackage* package) {
    for (FEPackageData* r = mHead; r != nullptr; r = r->next)
        if (r->package == package && package != nullptr && r->screen != nullptr) {
            r->screen->FEngMsgSound(message);
            return;
        }
}

void FEPackageManager::BroadcastToScreens(uint32_t message) {
    // A copy of at most 32 records: handlers may create or delete screens.
    FEPackageData* collected[kBroadcastLimit];
    int count = 0;
    // Only loaded packages use up places, and those after the 32nd do not hear the message.
    // Packages without mouse entries are left out of mouse activity here.
    for (FEPackageData* r = mHead; r != nullptr && count < kBroadcastLimit; r = r->next) {
        if (!IsLoaded(r->package)) continue;
        if (message == kMouseActivity && r->package->mouseEntryCount == 0) continue;
        collected[count++] = r;
    }
    for (int i = 0; i < count; ++i) {
        FEPackageData* r = collected[i];
        // A handler may have removed the record itself.
        bool present = false;
        // Only pointer values are compared, so a deleted record is never read; its fields are
        // touched after it has been found in the list.
        for (FEPackageData* p = mHead; p != nullptr && !present; p = p->next)
            present = p == r;
        if (!present || !IsLoaded(r->package) || r->screen == nullptr) continue;
        MenuScreen* screen = r->screen;
        // The keyboard comes before the controller mask test, so it also sees mouse activity for
        // packages whose mask is 0. A message it consumes goes no further for this screen, not
        // even to the quit request.
        if (screen->HandleKeyboardInput(message)) continue;
        if (message == kMouseActivity && r->package->controllerMask == 0) continue;
        if (message == FEScreenMessages::kQuit) RequestQuit();
        screen->NotificationMessage(message, nullptr, 0, r->package);
    }
}

void FEPackageManager::BroadcastTick(bool mouseActivity) {
    if (mouseActivity) BroadcastToScreens(kMouseActivity);
    BroadcastToScreens(kTick);
}

// A sum does not depend on the order of the records, which name lookups keep changing; overflow
// simply wraps.
uint32_t FEPackageManager::HashLoadedPackageNames() const {
    uint32_t sum = 0;
    for (FEPackageData* r = mHead; r != nullptr; r = r->next) {
        if (!IsLoaded(r->package)) continue;
        const char* name = r->package->GetName();
        if (name == nullptr || strcasecmp(name, "QZ_JORVA.fng") == 0) continue;
        sum += StringHash(name);
    }
    return sum;
}

const unsigned char* FEPackageManager::GetImage(const char* name, uint32_t* size) {
    *size = 0;
    FEPackageData* r = FindPackageData(name);
    return r != nullptr ? r->GetData(BareName(name), size) : nullptr;
}

// The value is handed to the screen when the package loads, so it has to be set before that.
// Without a record of that name it is lost.
void FEPackageManager::SetCallerValue(const char* name, uint32_t value) {
    if (FEPackageData* r = FindPackageData(name)) r->callerValue = static_cast<int>(value);
}

bool FEPackageManager::RendersPackage(FEPackage* package) {
    FEPackageData* r = FindByPackage(package);
    return r != nullptr && r->renderable != 0;
}

void FEPackageManager::PackageLoaded(FEPackage* package) {
    // Looked up by name, because the record does not hold the package pointer until
    // OnPackageLoaded.
    FEPackageData* r = FindPackageData(package->GetName());
    if (r == nullptr) return;
    // A count rather than a flag: if making a screen loads another package, it reads 2 inside and
    // returns to 1, not 0, when the inner load ends.
    ++mLoading;
    r->OnPackageLoaded(package, r->callerValue);
    --mLoading;
}

void FEPackageManager::PackageUnloaded(FEPackage* package) {
    // The record survives, so the package can be loaded again; a compressed one is then unpacked
    // anew.
    if (FEPackageData* r = FindByPackage(package)) r->DeleteScreen();
}

void FEPackageManager::DeliverToScreen(uint32_t message, FEObject* object, uint32_t controller,
                                       FEPackage* package) {
    RouteNotification(message, object, controller, package);
}

void FEPackageManager::ScreenSound(uint32_t message, FEObject* object, uint32_t controller,
                                   FEPackage* package) {
    RouteFEngMsg(message, object, controller, package);
}

// --- resource handlers -------------------------------------------------------

int LoadFEPackageResource(ChunkHeader* record) {
    if (record == nullptr || !IsPackageKind(record->id)) return 0;
    FEPackageManager::Get().AddPackageData(record);
    return 1;
}

int UnloadFEPackageResource(ChunkHeader* record) {
    if (record == nullptr || !IsPackageKind(record->id)) return 0;
    // The engine's update runs while the record, its package and its screen are still in place;
    // the removal follows.
    if (cFEng* feng = cFEng::Get()) feng->UpdateEngineNow();
    FEPackageManager& manager = FEPackageManager::Get();
    if (FEPackageData* r = manager.FindByResource(record)) {
        r->unloadWord = 0;
        manager.RemovePackageData(r);
    }
    return 1;
}

void InstallFEPackageManager() {
    FEPackageRecordsService::Install(&FEPackageManager::Get());
    // The manager is asked at each call, so the sum reflects the packages loaded at that moment.
    Joylog::SetFrameSyncSource([]() { return FEPackageManager::Get().HashLoadedPackageNames(); });
}
