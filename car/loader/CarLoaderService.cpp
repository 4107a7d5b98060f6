// The car loader's queue: adding and releasing cars, the service that takes
// each referenced car through its packs, models, textures, vinyls and build
// steps, the loading requests and their completions, and the making of room
// in the "Cars" pool.
#include "car/CarTextures.h"
#include "car/CarTypeDatabase.h"
#include "car/drawing/BodyMorph.h"
#include "car/drawing/CarModelHashes.h"
#include "car/drawing/CarPartDrawing.h"
#include "car/drawing/CarRenderInfo.h"
#include "car/loader/CarLoader.h"
#include "car/loader/SkinCompositing.h"
#include "car/vinyl/VinylTextureTable.h"
#include "car/vinyl/VinylsFile.h"
#include "core/Console.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "core/SharedStrings.h"
#include "core/SlotPool.h"
#include "core/Timer.h"
#include "files/DataFileReport.h"
#include "files/ResourceFile.h"
#include "files/bFile.h"
#include "game/flow/GameFlowManager.h"
#include "platform/sys/Time.h"
#include "render/handoff/FrameHandOff.h"
#include "render/resources/Solids.h"
#include "render/resources/StreamingPacks.h"
#include "render/resources/Textures.h"
#include "world/streaming/TrackStreamer.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Holds 4 for the length of a service and is read from elsewhere through CarLoaderLabelMode.
int gLabelMode = 0;

// The loader's label mode and nesting for one service, restored on every
// return.
struct ServiceScope {
    CarLoader& loader;
    // Keeping the earlier value lets a scope opened inside another one return to 4 instead of
    // dropping to zero.
    int savedMode;
    explicit ServiceScope(CarLoader& l) : loader(l), savedMode(gLabelMode) {
        gLabelMode = 4;
        // A count above zero tells Resume that a service is on the stack, so it queues the next
        // one instead of recursing into the car list.
        ++loader.mNesting;
    }
    ~ServiceScope() {
        gLabelMode = savedMode;
        --loader.mNesting;
    }
};

constexpr int kSlotLivery = 130;

bool InFrontEndState() {
    return GetGameFlowState() == kGameFlowState_InFrontEnd;
}

// Used as a filter when models are gathered: a hash without an entry in the solid streaming
// manager is not asked for, so parts that have no such model cost nothing.
bool InOpenSolidPack(uint32_t hash) {
    return render::SolidStreamingManager().FindEntry(hash) != nullptr;
}

// Constructs the object in place in a pool slot. The result is null when the pool does not exist
// or gives no slot, so callers must test it.
template <class T> T* NewSlot(int pool) {
    SlotPool* slots = GetCarLoaderPool(pool);
    void* p = slots != nullptr ? slots->Malloc() : nullptr;
    return p != nullptr ? new (p) T() : nullptr;
}

// Gives the slot back without running a destructor; a LoadedCar is destroyed explicitly before it
// comes here.
void FreeSlot(int pool, void* p) {
    if (p == nullptr) return;
    if (SlotPool* slots = GetCarLoaderPool(pool)) slots->Free(p);
}

// The completions: each marks its record loaded, clears busy and services
// the loader again (later, when the completion runs inside a service).
void ServiceAgain(void*) {
    // By the time this deferred call runs, a new request may be out. Its own completion will
    // service the loader, so nothing is done here.
    CarLoader& loader = TheCarLoader();
    if (loader.mBusy == CarLoader::kWaiting) return;
    loader.Service();
}

// Busy has to be cleared first, because Service returns at once while it is kWaiting. Clearing the
// handle also ends the protection that FreeCar gives the pending car, so a completion must be
// finished with that car before calling this.
void Resume(CarLoader& loader) {
    loader.mBusy = CarLoader::kIdle;
    loader.mPendingHandle = 0;
    if (loader.mNesting > 0)
        QueueDeferredCallback(&ServiceAgain, nullptr);
    else
        loader.Service();
}

// A car's pack that is there but refused is named once; the car is drawn
// without what it holds.
void ReportRefusedPack(const LoadedPack* pack, bool solids) {
    // Packs with mFlag set are loaded as whole resource files and carry their own failure text, so
    // only streaming packs are reported, and only after their open has ended.
    if (pack == nullptr || pack->mName == nullptr || pack->mState != LoadedPack::kDone || pack->mFlag != 0)
        return;
    render::eReportRefusedStreamingPack(pack->mName, solids,
                                        solids ? "the car is drawn without its geometry"
                                               : "the car is drawn without its textures");
}

void OnPackOpened(void* record) {
    // The state changes before Resume: ServiceCar stops at a pack that is still kLoading, so
    // servicing first would halt at the same car again.
    if (record != nullptr) static_cast<LoadedPack*>(record)->mState = LoadedPack::kDone;
    Resume(TheCarLoader());
}

void OnWholePackLoaded(void* record) {
    OnPackOpened(record);
}

// The completions get no car pointer. They look the car up by handle, so a car that has left the
// list gives null instead of a dangling pointer. It must be called before Resume, which zeroes the
// handle.
LoadedCar* PendingCar() {
    CarLoader& loader = TheCarLoader();
    return loader.FindCar(loader.mPendingHandle);
}

void OnPartModelsLoaded(void*) {
    if (LoadedCar* car = PendingCar()) car->solids.partState = LoadedCar::kLoaded;
    Resume(TheCarLoader());
}

void OnMorphTargetsLoaded(void*) {
    if (LoadedCar* car = PendingCar()) car->solids.morphState = LoadedCar::kLoaded;
    Resume(TheCarLoader());
}

void MarkLoaded(CarTextureRef** refs, int count) {
    // Only references already asked for are moved on. One that is still kNew keeps its state, so a
    // later LoadTextures will still request it.
    for (int i = 0; i < count; ++i)
        if (refs[i] != nullptr && refs[i]->mState == CarTextureRef::kRequested)
            refs[i]->mState = CarTextureRef::kLoaded;
}

void OnPermanentTexturesLoaded(void*) {
    if (LoadedCar* car = PendingCar()) {
        // The references are shared between cars, so marking them here also spares other cars a
        // second read of the same textures.
        MarkLoaded(car->textures.permanent, car->textures.permanentCount);
        car->textures.permanentState = LoadedCar::kLoaded;
    }
    Resume(TheCarLoader());
}

void OnCompositingTexturesLoaded(void*) {
    if (LoadedCar* car = PendingCar()) {
        MarkLoaded(car->textures.compositing, car->textures.compositingCount);
        car->textures.compositingState = LoadedCar::kLoaded;
    }
    Resume(TheCarLoader());
}

void OnVinylLoaded(void* ref) {
    if (ref != nullptr) static_cast<CarVinylRef*>(ref)->mState = CarVinylRef::kLoaded;
    Resume(TheCarLoader());
}

// The vinyl raster's poll: once per pass until the compositor is done.
void PollVinylRaster(void*) {
    CarLoader& loader = TheCarLoader();
    LoadedCar* car = PendingCar();
    // The loader must be resumed even though the car is gone; otherwise it would stay kWaiting
    // with no completion to come.
    if (car == nullptr) {
        Resume(loader);
        return;
    }
    VinylTextureBuilder& compositor = TheVinylCompositor();
    // vinylJob at 0 means this car's raster has not begun, and at 1 that Begin was called and
    // Update is to be polled. The compositor is shared and takes one job at a time, so a car waits
    // here until advance.mState is zero.
    if (car->textures.vinylJob == 0) {
        if (compositor.advance.mState != 0) {
            // Another job runs: try again next pass.
            QueueDeferredCallback(&PollVinylRaster, nullptr, true);
            return;
        }
        car->textures.vinylJob = 1;
        // When Begin refuses, the car counts as rasterised, so the next service gets past the
        // raster step instead of starting it again.
        if (!compositor.Begin(&car->ride)) {
            car->textures.vinylsRasterised = 1;
            Resume(loader);
            return;
        }
        QueueDeferredCallback(&PollVinylRaster, nullptr, true);
        return;
    }
    const int result = compositor.Update();
    // A failed raster ends the wait just as a finished one does, so one car cannot hold up those
    // behind it in the list.
    if (result == VinylTextureBuilder::kDone || result == VinylTextureBuilder::kFailed) {
        car->textures.vinylsRasterised = 1;
        Resume(loader);
        return;
    }
    QueueDeferredCallback(&PollVinylRaster, nullptr, true);
}

// The memory budget per car of a memory class (the fourth column, KB).
uint32_t BudgetOf(const LoadedCar& car, bool raceFlag) {
    // The player's car comes first, then the race flag, then the car type's own class. "Racing"
    // stands when the type is null or its class hash is not found. The figure is only printed by
    // DumpMemory; it limits nothing here.
    const char* name = "Racing";
    if (car.playerCar != 0)
        name = "Player";
    else if (raceFlag)
        name = "RacingLite";
    else if (car.carType != nullptr)
        if (const CarMemoryClass* c = FindCarMemoryClass(car.carType->mMemoryClassHash)) name = c->mName;
    for (const CarMemoryClass& c : kCarMemoryClasses)
        if (std::strcmp(c.mName, name) == 0) return c.mBudgets[3];
    return 0;
}

} // namespace

int CarLoaderLabelMode() {
    return gLabelMode;
}

// The reserve is taken off before halving, so the order matters: 1000 KB with both options gives
// (1000 - 256) / 2 = 372 KB, or 380928 bytes. With the reserve on, 256 KB or less gives zero,
// which SetPoolSize takes as no pool.
int CarPoolSettings::Bytes(bool raceFlag) const {
    int kb = raceFlag ? raceFlagKilobytes : kilobytes;
    if (kb < 0) kb = 0;
    if (reserve) kb = kb > 256 ? kb - 256 : 0;
    if (halve) kb /= 2;
    // 0x7FFFFFFF / 1024 is 2097151, the largest KB count whose product with 1024 still fits an
    // int; anything above it is held at that value.
    return kb > 0x7FFFFFFF / 1024 ? 0x7FFFFFFF / 1024 * 1024 : kb * 1024;
}

CarPoolSettings& TheCarPoolSettings() {
    static CarPoolSettings settings;
    return settings;
}

// A car without a geometry pack passes the pack test. Morph targets may be released, since they
// are no longer needed once the body is posed, but part models must still be loaded. Releasing
// compositing textures or vinyls leaves their states at kLoaded, so a car stripped of them still
// counts as complete.
bool IsCarComplete(const LoadedCar& car) {
    const bool solidOpen = car.solids.pack == nullptr || car.solids.pack->mState == LoadedPack::kDone;
    return solidOpen &&
           (car.solids.morphState == LoadedCar::kLoaded || car.solids.morphState == LoadedCar::kReleased) &&
           car.solids.partState == LoadedCar::kLoaded && car.textures.permanentState == LoadedCar::kLoaded &&
           car.textures.compositingState == LoadedCar::kLoaded &&
           car.textures.vinylState == LoadedCar::kLoaded && car.textures.compositeSkinBuilt != 0 &&
           car.textures.vinylsRasterised != 0;
}

// ---- life

namespace {
// Head of a chain of constructed loaders, linked through mNextLive. It lets a deferred call that
// carries a loader pointer find out whether that loader still exists.
CarLoader* gLiveLoaders = nullptr;
}

CarLoader::CarLoader() {
    mNextLive = gLiveLoaders;
    gLiveLoaders = this;
}

CarLoader::~CarLoader() {
    for (CarLoader** p = &gLiveLoaders; *p != nullptr; p = &(*p)->mNextLive)
        if (*p == this) {
            *p = mNextLive;
            break;
        }
}

// Compares addresses only and does not read through the argument, so a pointer to a destroyed
// loader may be passed.
bool CarLoader::IsLive(const CarLoader* loader) {
    for (const CarLoader* l = gLiveLoaders; l != nullptr; l = l->mNextLive)
        if (l == loader) return true;
    return false;
}

// Destroying and constructing in place puts the members back to their initial values. Shutdown has
// to run first, because the constructor would otherwise forget the lists and the pool block while
// they are still allocated.
void CarLoader::Start() {
    Shutdown();
    this->~CarLoader();
    new (this) CarLoader();
}

// Waits first, because a completion writes into the records freed here and FreeCar refuses the car
// whose read is out. Each turn of the car loop removes the head, so the loop ends. The pool goes
// last: SetPoolSize destroys it only when nothing is allocated in it.
void CarLoader::Shutdown() {
    WaitUntilIdle();
    while (LoadedCar* car = mCars) {
        car->refCount = 0;
        car->state = 2;
        if (!FreeCar(car, false)) {
            // Never left behind: unlinked and freed whatever its state.
            Unlink(car);
            car->~LoadedCar();
            FreeSlot(kRideInfoPool, car);
        }
    }
    while (CarTextureRef* r = mTextureRefs) {
        mTextureRefs = r->mNext;
        FreeSlot(kSkinLayerPool, r);
    }
    while (CarVinylRef* v = mVinylRefs) {
        mVinylRefs = v->mNext;
        if (v->mFile != nullptr) UnloadResourceFile(v->mFile);
        FreeSlot(kVinylLayersPool, v);
    }
    FreeTexturePackList();
    FreeSolidPackList();
    SetPoolSize(0);
    // The loop above sets reference counts to zero directly, without lowering mReferencedCount, so
    // the totals are put right here.
    mCarCount = mReferencedCount = 0;
}

// Mode 0 is the front end. Any other mode makes ServiceCar drop compositing textures and vinyls
// after the raster, and mode 1 also sends morph targets and compositing textures to the track
// streaming pool first. Cars already added keep the front-end and race flags copied into them by
// AddCar.
void CarLoader::SetMode(int mode, int raceFlag) {
    mMode = mode;
    mRaceFlag = raceFlag;
    mInFrontEnd = mode == 0;
}

// A negative pool number means there is no Cars pool, and the loader then works from the main
// pool.
int CarLoader::PoolOrMain() const {
    return mPoolNumber >= 0 ? mPoolNumber : kMainPool;
}

// ---- the car list

void CarLoader::Link(LoadedCar* car) {
    // New cars go to the tail. The order of the list is both the order of service and the order in
    // which cached cars are freed, so unlinking and linking a car again makes it the last to go.
    car->mNext = nullptr;
    car->mPrev = mCarsTail;
    (mCarsTail != nullptr ? mCarsTail->mNext : mCars) = car;
    mCarsTail = car;
}

void CarLoader::Unlink(LoadedCar* car) {
    (car->mPrev != nullptr ? car->mPrev->mNext : mCars) = car->mNext;
    (car->mNext != nullptr ? car->mNext->mPrev : mCarsTail) = car->mPrev;
    // The links are cleared, so a loop that unlinks or frees cars must read mNext beforehand.
    car->mNext = car->mPrev = nullptr;
}

LoadedCar* CarLoader::FindCar(uint32_t handle) const {
    // Zero is the handle of no car; AddCar skips it when the counter wraps.
    if (handle == 0) return nullptr;
    for (LoadedCar* c = mCars; c != nullptr; c = c->mNext)
        if (c->handle == handle) return c;
    return nullptr;
}

bool CarLoader::IsCarReady(uint32_t handle) const {
    const LoadedCar* car = FindCar(handle);
    // Both tests are needed: state 2 says the service once finished the car, but FreeSomething can
    // take its permanent textures afterwards, and then it is no longer complete.
    return car != nullptr && car->state == 2 && IsCarComplete(*car);
}

int CarLoader::CachedCount() const {
    // A cached car is one that nobody references but that is kept in the list until its room is
    // needed.
    int n = 0;
    for (const LoadedCar* c = mCars; c != nullptr; c = c->mNext)
        n += c->refCount == 0 ? 1 : 0;
    return n;
}

int CarLoader::FreeSlots() const {
    SlotPool* pool = GetCarLoaderPool(kRideInfoPool);
    // Counted from the loader's own limit and car count. The slot pool is only tested for
    // existence, and without it no slot is free.
    const int free = kMaxLoadedCars - mCarCount;
    return pool != nullptr ? free : 0;
}

// ---- shared records

CarTextureRef* CarLoader::AddTextureRef(uint32_t hash) {
    // One record per texture hash is shared by the cars that use it, so each texture is read once
    // and unloaded with its last holder. The count stops at 65535 instead of wrapping to zero,
    // which would read as unheld.
    for (CarTextureRef* r = mTextureRefs; r != nullptr; r = r->mNext)
        if (r->mTextureHash == hash) {
            if (r->mRefCount < 0xFFFF) ++r->mRefCount;
            return r;
        }
    CarTextureRef* r = NewSlot<CarTextureRef>(kSkinLayerPool);
    // Without a free slot the caller skips this texture, so a car's list may be shorter than its
    // name table.
    if (r == nullptr) return nullptr;
    r->mTextureHash = hash;
    r->mRefCount = 1;
    r->mNext = mTextureRefs;
    if (mTextureRefs != nullptr) mTextureRefs->mPrev = r;
    mTextureRefs = r;
    return r;
}

// Drops one reference for each entry and clears the array. Records that reach zero are unlinked
// and freed at once, while their hashes are collected so that the textures can be unloaded in a
// single call at the end. The car's state bytes are left to the caller.
void CarLoader::ReleaseTextureRefs(CarTextureRef** refs, int* count, bool unload) {
    uint32_t released[LoadedCar::kMaxTextures];
    int n = 0;
    for (int i = 0; i < *count; ++i) {
        CarTextureRef* r = refs[i];
        refs[i] = nullptr;
        // The entry is cleared above in each case. The record itself goes only when this was the
        // last reference.
        if (r == nullptr || r->mRefCount == 0 || --r->mRefCount != 0) continue;
        // Only textures that have arrived are handed to the unload; a record still kNew has
        // nothing in memory.
        if (r->mState == CarTextureRef::kLoaded && n < LoadedCar::kMaxTextures)
            released[n++] = r->mTextureHash;
        (r->mPrev != nullptr ? r->mPrev->mNext : mTextureRefs) = r->mNext;
        if (r->mNext != nullptr) r->mNext->mPrev = r->mPrev;
        FreeSlot(kSkinLayerPool, r);
    }
    *count = 0;
    if (n == 0 || !unload) return;
    render::eUnloadStreamingTextures(released, n);
    // The vinyl compositor is told which hashes went, after the renderer has dropped them.
    TheVinylCompositor().TexturesUnloaded(released, n);
}

CarVinylRef* CarLoader::AddVinylRef(uint32_t id) {
    // Shared by vinyl id in the same way as textures by hash: two cars with the same vinyl use one
    // record and one file.
    for (CarVinylRef* v = mVinylRefs; v != nullptr; v = v->mNext)
        if (v->mVinylId == id) {
            if (v->mRefCount < 0xFFFF) ++v->mRefCount;
            return v;
        }
    CarVinylRef* v = NewSlot<CarVinylRef>(kVinylLayersPool);
    if (v == nullptr) return nullptr;
    v->mVinylId = id;
    v->mRefCount = 1;
    v->mNext = mVinylRefs;
    if (mVinylRefs != nullptr) mVinylRefs->mPrev = v;
    mVinylRefs = v;
    return v;
}

void CarLoader::ReleaseVinylRefs(LoadedCar* car) {
    for (int i = 0; i < car->textures.vinylCount; ++i) {
        CarVinylRef* v = car->textures.vinyls[i];
        car->textures.vinyls[i] = nullptr;
        if (v == nullptr || v->mRefCount == 0 || --v->mRefCount != 0) continue;
        // The file belongs to the shared record, so it is unloaded only with the last reference.
        if (v->mFile != nullptr) UnloadResourceFile(v->mFile);
        (v->mPrev != nullptr ? v->mPrev->mNext : mVinylRefs) = v->mNext;
        if (v->mNext != nullptr) v->mNext->mPrev = v->mPrev;
        FreeSlot(kVinylLayersPool, v);
    }
    // vinylState is not touched. A car whose vinyls were loaded and then released therefore still
    // counts as loaded, and LoadNextVinyl does not read them again.
    car->textures.vinylCount = 0;
}

void CarLoader::DropPack(LoadedPack* pack, LoadedPackList& list, int pool, bool solid) {
    // mWord is the number of cars holding the pack; only the last one goes on to close it.
    if (pack == nullptr || pack->mWord == 0 || --pack->mWord != 0) return;
    // A pack still kNew was never opened, so only its record has to go. For the others mFlag tells
    // what mStreamingPack points to: a ResourceFile when it is set, a streaming pack when it is
    // not. Treating one as the other would corrupt memory.
    if (pack->mState != LoadedPack::kNew) {
        if (pack->mFlag != 0) {
            UnloadResourceFile(static_cast<ResourceFile*>(pack->mStreamingPack));
        } else if (pack->mStreamingPack != nullptr) {
            if (solid)
                render::eCloseStreamingSolidPack(pack->mName);
            else
                render::eCloseStreamingTexturePack(pack->mName);
        }
    }
    // The name is released only now, since the closing calls above look the pack up by it.
    list.Remove(pack);
    ReleaseSharedString(pack->mName);
    pack->mName = nullptr;
    FreeSlot(pool, pack);
}

// ---- adding and releasing

uint32_t CarLoader::LoadCar(RideInfo& ride) {
    // Returns the new car's handle, or zero when the type is unknown or no slot could be had. A
    // missing texture pack is only reported.
    const CarTypeInfo* type = CarTypeDatabase::FindCarTypeInfo(ride.mCarType);
    if (type == nullptr) {
        ConsolePrintf("CarLoader: no car type 0x%08x to load\n", ride.mCarType);
        return 0;
    }
    char textures[64];
    std::snprintf(textures, sizeof textures, "CARS\\%s\\TEXTURES.BIN", type->mBaseName);
    // A car without its texture pack is loaded all the same; it is drawn
    // with whatever textures it finds.
    if (bFileSize(textures) <= 0) ConsolePrintf("CarLoader: %s is missing\n", textures);
    uint32_t skin = 0;
    // The skin is taken before AddCar because the loaded car is built from this ride and must see
    // mCompositeSkin already set. Once the car exists it owns the skin and ReleaseCar gives it
    // back; if AddCar fails it is given back here.
    if (ride.GetTotalVinylLayerCount(true) > 0) skin = TheVinylCompositor().AcquireSkin(ride);
    // The ride names the skin only when its car type uses a composite skin. The reference to the
    // skin is kept in car->skin either way.
    ride.mCompositeSkin = type->mCompositeSkin != 0 ? skin : 0;
    LoadedCar* car = AddCar(ride, ride.mDriverClass == 0);
    if (car == nullptr) {
        if (skin != 0) TheVinylCompositor().ReleaseSkin(skin);
        ride.mLoaderHandle = 0;
        return 0;
    }
    car->skin = skin;
    Unlink(car);
    Link(car);
    car->locked = 0;
    ride.mLoaderHandle = car->handle;
    return car->handle;
}

LoadedCar* CarLoader::AddCar(const RideInfo& from, bool playerCar) {
    SlotPool* pool = GetCarLoaderPool(kRideInfoPool);
    if (pool == nullptr) return nullptr;
    // The wait comes first because a car with a read outstanding cannot be freed. FreeSomething
    // also returns true after freeing things other than a car, so the loop repeats until a slot
    // opens or nothing is left to give.
    while (mCarCount >= kMaxLoadedCars) {
        WaitUntilIdle();
        if (!FreeSomething(true, true)) {
            ConsolePrintf("CarLoader: every loaded-car slot is held\n");
            return nullptr;
        }
    }
    void* slot = pool->Malloc();
    if (slot == nullptr) return nullptr;
    auto* car = new (slot) LoadedCar(from);
    car->playerCar = playerCar ? 1 : 0;
    car->handle = mNextHandle++;
    // Zero means no car to FindCar and mPendingHandle, so the counter skips it after wrapping.
    if (mNextHandle == 0) mNextHandle = 1;
    car->carType = CarTypeDatabase::FindCarTypeInfo(from.mCarType);
    const char* base = car->carType != nullptr ? car->carType->mBaseName : "";
    std::snprintf(car->name, sizeof car->name, "%s(%u)", base, car->handle);
    // This flag comes from the game flow state, while solids.frontEnd and textures.frontEnd below
    // come from the loader's mode; the two sources need not agree at a given moment.
    car->frontEndFlag = InFrontEndState() ? 1 : 0;
    car->solids.carType = from.mCarType;
    car->solids.ride = &car->ride;
    car->solids.frontEnd = mInFrontEnd ? 1 : 0;
    car->solids.raceFlag = mRaceFlag != 0 ? 1 : 0;
    car->textures.ride = &car->ride;
    car->textures.frontEnd = mInFrontEnd ? 1 : 0;
    Link(car);
    ++mCarCount;
    // The packs.
    if (car->carType != nullptr && car->carType->mFileName[0] != '\0') {
        // The buffer is one byte longer than the field and zeroed, so a file name that fills the
        // whole field is still terminated.
        char name[sizeof car->carType->mFileName + 1] = {};
        std::memcpy(name, car->carType->mFileName, sizeof car->carType->mFileName);
        car->solids.pack = AddSolidPack(name);
        if (car->solids.pack != nullptr) {
            // mWord counts this car as a holder, and DropPack takes the count off again. Kind 2
            // cars have their geometry read as one whole file instead of a streaming pack, which
            // mFlag records for opening and closing.
            ++car->solids.pack->mWord;
            car->solids.pack->mFlag = car->carType->mCarKind == 2 ? 1 : 0;
        }
    }
    char textures[64];
    std::snprintf(textures, sizeof textures, "CARS\\%s\\TEXTURES.BIN", base);
    car->textures.pack = AddTexturePack(textures);
    if (car->textures.pack != nullptr) {
        // Only the first holder sets the value; later cars share the record as it stands.
        if (car->textures.pack->mWord == 0) car->textures.pack->mValue = kTextureHeaderRoom;
        ++car->textures.pack->mWord;
    }
    // The permanent textures.
    uint32_t table[CarTextureName::kWords];
    // The table lists texture hashes for this ride. Only the permanent ones are referenced now;
    // ServiceCar builds the table again for the compositing ones when it reaches that step.
    BuildCarTextureNameTable(table, car->ride, mInFrontEnd);
    const int permanent = int(table[CarTextureName::kPermanentCount]);
    for (int i = 0;
         i < permanent && i < kMaxTextureCopy && car->textures.permanentCount < LoadedCar::kMaxTextures; ++i)
        if (CarTextureRef* r = AddTextureRef(table[CarTextureName::kPermanentFirst + i]))
            car->textures.permanent[car->textures.permanentCount++] = r;
    // The vinyls.
    uint32_t ids[LoadedCar::kMaxVinyls];
    // Several layers may use the same vinyl, and the car needs just one reference to it. Layers A,
    // B, A are meant to leave two ids and so two entries for ReleaseVinylRefs to drop.
    int idCount = 0;
    const int layers = car->ride.GetTotalVinylLayerCount(true);
    for (int i = 0; i < layers; ++i) {
        VinylLayerDescription d;
        if (car->ride.DescribeVinylLayer(i, &d))
            AppendUniqueKey(ids, &idCount, LoadedCar::kMaxVinyls, d.mNameHash);
    }
    for (int i = 0; i < idCount; ++i)
        if (CarVinylRef* v = AddVinylRef(ids[i])) car->textures.vinyls[car->textures.vinylCount++] = v;
    // mReferencedCount counts cars, not references, so it rises only when a car goes from zero to
    // one.
    if (car->refCount++ == 0) ++mReferencedCount;
    return car;
}

void CarLoader::ReleaseCar(uint32_t handle) {
    LoadedCar* car = FindCar(handle);
    if (car == nullptr || car->refCount == 0) return;
    // A locked car moves to the tail, so that once unreferenced it is freed after the cached cars
    // now ahead of it.
    if (car->locked != 0) {
        Unlink(car);
        Link(car);
    }
    if (--car->refCount == 0) --mReferencedCount;
    if (car->skin != 0) {
        TheVinylCompositor().ReleaseSkin(car->skin);
        car->skin = 0;
    }
    // A car that no service has reached has nothing loaded worth caching and goes at once. A
    // started car stays in the list, ready to be freed when room is needed.
    if (car->refCount == 0 && car->started == 0) FreeCar(car, false);
}

void CarLoader::ReleaseAll() {
    // Drops one reference from each referenced car, then frees those that reached zero in a second
    // walk, so that the list does not change while the counts are being lowered.
    for (LoadedCar* car = mCars; car != nullptr; car = car->mNext) {
        if (car->refCount == 0) continue;
        if (--car->refCount == 0) {
            --mReferencedCount;
            if (car->skin != 0) {
                TheVinylCompositor().ReleaseSkin(car->skin);
                car->skin = 0;
            }
        }
    }
    LoadedCar* next = nullptr;
    for (LoadedCar* car = mCars; car != nullptr; car = next) {
        // Read before FreeCar, which may destroy the car.
        next = car->mNext;
        if (car->refCount == 0) FreeCar(car, false);
    }
    // The cars still held move to the end.
    int n = 0;
    // The length is taken beforehand because moved cars land at the tail and would be met again.
    // With A and C held and B still waiting for its read, A B C becomes B C A, then B A C, and the
    // third step ends the loop with the held cars in their old order.
    for (LoadedCar* c = mCars; c != nullptr; c = c->mNext)
        ++n;
    LoadedCar* car = mCars;
    for (int i = 0; i < n && car != nullptr; ++i) {
        next = car->mNext;
        if (car->refCount > 0) {
            Unlink(car);
            Link(car);
            // Marks a car that was still held, which FreeSomething spares in its first pass over
            // the permanent textures.
            car->locked = 1;
        }
        car = next;
    }
}

bool CarLoader::FreeCar(LoadedCar* car, bool keepComplete) {
    if (car == nullptr || car->refCount > 0) return false;
    // A car whose read is outstanding stays until it arrives.
    if (mPendingHandle != 0 && car->handle == mPendingHandle) return false;
    // Once the raster is done the compositing textures have served their purpose, so they go even
    // if the car itself is then kept.
    const bool texturesComplete = car->textures.permanentState == LoadedCar::kLoaded &&
                                  car->textures.compositingState == LoadedCar::kLoaded &&
                                  car->textures.vinylState == LoadedCar::kLoaded &&
                                  car->textures.vinylsRasterised;
    if (texturesComplete && car->textures.compositingCount > 0) ReleaseCompositingTextures(car, true);
    // With keepComplete a finished car loses only its compositing textures. It stays in the list
    // and the result is false.
    if (keepComplete && IsCarComplete(*car)) return false;
    ReleaseTexturePack(car);
    // The models must go before the geometry pack is dropped: ReleaseModels gathers their hashes
    // again, and GatherModels accepts only hashes found in an open pack. With the pack closed
    // first the list would be empty and the models would stay loaded.
    ReleaseModels(car, true);
    ReleaseModels(car, false);
    DropPack(car->solids.pack, mSolidPacks, kSolidPackPool, true);
    car->solids.pack = nullptr;
    Unlink(car);
    car->~LoadedCar();
    FreeSlot(kRideInfoPool, car);
    --mCarCount;
    ++mFreedCount;
    return true;
}

void CarLoader::ReleaseModels(LoadedCar* car, bool targets) {
    uint8_t& state = targets ? car->solids.morphState : car->solids.partState;
    if (state == LoadedCar::kLoaded || state == LoadedCar::kRequested) {
        // Models of a kind 2 car belong to its resource file, which DropPack unloads, so there are
        // none to unload one by one.
        const bool wholeFile = car->carType != nullptr && car->carType->mCarKind == 2;
        if (!wholeFile) {
            // The hashes are not stored with the car but worked out again, so the ride and the
            // car's front-end flag must be as they were when the models were loaded. The buffer is
            // static, so this must not run on two threads at once.
            static uint32_t hashes[kModelBuffer];
            const int n = GatherModels(car, targets, hashes);
            if (n > 0) {
                // The device buffers of models just read may still wait to
                // be made from the models' data; they are made before the
                // data goes.
                render::FlushDeferredCommandsAndWait();
                render::eUnloadStreamingSolids(hashes, n);
            }
        }
    }
    // A state of kNotRequested is left alone, so models that were never asked for can still be
    // loaded later.
    if (state != LoadedCar::kNotRequested) state = LoadedCar::kReleased;
}

void CarLoader::ReleasePermanentTextures(LoadedCar* car) {
    ReleaseTextureRefs(car->textures.permanent, &car->textures.permanentCount, true);
    // The car stays in the list but no longer passes IsCarComplete.
    car->textures.permanentState = LoadedCar::kNotRequested;
}

bool CarLoader::ReleaseCompositingTextures(LoadedCar* car, bool force) {
    if (car->textures.compositingCount == 0) return false;
    // Without force the textures go only after the wheel skins have been built from them.
    // compositingState stays kLoaded, which keeps ServiceCar from gathering and reading them
    // again.
    const bool done =
        car->textures.compositingState == LoadedCar::kLoaded && car->textures.compositeSkinBuilt != 0;
    if (!done && !force) return false;
    ReleaseTextureRefs(car->textures.compositing, &car->textures.compositingCount, true);
    return true;
}

void CarLoader::ReleaseAllCompositingTextures() {
    // The pending car is passed over because its textures may be the ones now being read.
    for (LoadedCar* car = mCars; car != nullptr; car = car->mNext)
        if (mPendingHandle == 0 || car->handle != mPendingHandle) ReleaseCompositingTextures(car, false);
}

void CarLoader::ReleaseTexturePack(LoadedCar* car) {
    // The textures are released while their pack is still open; the pack is closed after them, if
    // no other car holds it.
    ReleaseTextureRefs(car->textures.compositing, &car->textures.compositingCount, true);
    ReleaseTextureRefs(car->textures.permanent, &car->textures.permanentCount, true);
    DropPack(car->textures.pack, mTexturePacks, kTexturePackPool, false);
    car->textures.pack = nullptr;
    ReleaseVinylRefs(car);
}

// ---- memory

bool CarLoader::EnsureSpace(int bytes, int total, bool probe) {
    const int pool = PoolOrMain();
    // total is the room needed altogether and bytes the largest single block; zero means they are
    // the same. Both are tested, since a pool with 4000 bytes free in pieces of 900 cannot give a
    // block of 1000. The result is false once nothing more can be freed.
    if (total == 0) total = bytes;
    while (GetPoolTotalFree(pool) < total || GetPoolLargestFree(pool) < bytes)
        if (!FreeSomething(true, true)) return false;
    // The probe really allocates the block from the top of the pool and gives it back, which
    // proves that such an allocation succeeds and does not rely on the free figures alone.
    if (probe && bytes > 0) {
        void* block = PoolMallocImpl(bytes, "EnsureSpace", unsigned(pool) | kMemoryPoolFromTop);
        if (block == nullptr) return false;
        PoolFree(block);
    }
    return true;
}

bool CarLoader::FreeFirstCachedCar() {
    // Starts at the head, so the car linked longest ago goes first. A cached car whose read is
    // outstanding is refused by FreeCar and the search moves on.
    for (LoadedCar* car = mCars; car != nullptr; car = car->mNext)
        if (car->refCount == 0 && FreeCar(car, false)) return true;
    return false;
}

// Gives up the cheapest thing first: a cached car, then compositing textures, then a held block,
// then the permanent textures of a listed car. True means something went and the caller should
// measure again, so callers loop on it. Releasing compositing textures does not end the call,
// which goes on to the later steps if they are allowed.
bool CarLoader::FreeSomething(bool releaseCompositing, bool allowHeld) {
    // 1.
    if (FreeFirstCachedCar()) return true;
    // 2.
    if (!releaseCompositing) return false;
    ReleaseAllCompositingTextures();
    // 3.
    if (!allowHeld) return false;
    if (mHeldCount > 0) {
        PoolFree(mHeld[--mHeldCount]);
        mHeld[mHeldCount] = nullptr;
        return true;
    }
    // 4.
    for (int pass = 0; pass < 2; ++pass)
        for (LoadedCar* car = mCars; car != nullptr; car = car->mNext) {
            // The first pass spares locked cars; the second takes them too. By this point the
            // cached cars are gone, apart from one with a read outstanding, so this step takes
            // textures from cars in use.
            if (pass == 0 && car->locked != 0) continue;
            if (car->textures.permanentState != LoadedCar::kLoaded) continue;
            if (mPendingHandle != 0 && car->handle == mPendingHandle) continue;
            ReleasePermanentTextures(car);
            // The textures just unloaded may still be referred to by the renderer and by the
            // render infos of this car type, so both are refreshed before anything else happens.
            render::eRefreshSpecialTextures();
            RefreshCarRenderInfos(car->solids.carType);
            return true;
        }
    // 5.
    DumpMemory();
    return false;
}

void CarLoader::TrimCache(int n) {
    // Stops when fewer than n cars are cached, so n = 7 leaves six. Zero or less frees as many as
    // it can. The break covers a cached car that cannot be freed because its read is out.
    while (CachedCount() >= n && CachedCount() > 0)
        if (!FreeFirstCachedCar()) break;
}

void CarLoader::WaitUntilIdle() {
    // The guard limits the wait to 100000 turns, so the loader may still be busy on return if a
    // request never ends.
    for (int guard = 0; mBusy != kIdle && guard < 100000; ++guard) {
        if (mBusy == kFinished) {
            // The completion call is queued: run it.
            ServiceResourceLoading();
            continue;
        }
        // Once the file system is idle, completions still have to be run, which
        // ServiceResourceLoading does. When no load is pending but the loader waits all the same,
        // as it does during the vinyl raster, the short sleep gives other work time before the
        // deferred calls are run again.
        WaitForFileSystemIdle();
        if (HasPendingResourceLoads()) {
            ServiceResourceLoading();
        } else if (mBusy == kWaiting) {
            platform::sys::SleepMs(1);
            ServiceResourceLoading();
        }
    }
}

bool CarLoader::WaitAndEnsureSpace(int bytes) {
    WaitUntilIdle();
    return EnsureSpace(bytes, 0, false);
}

void CarLoader::SetPoolSize(int bytes) {
    if (bytes < 0) bytes = 0;
    // The wish is recorded even if the present pool has to stay or a new one cannot be made;
    // mPoolSize holds what really exists.
    mBudget = bytes;
    // Asking for the size already in force changes nothing, so the cached cars survive the call.
    if (bytes == mPoolSize && (bytes == 0 || mPoolNumber >= 0)) return;
    if (mPoolNumber >= 0) {
        while (mHeldCount > 0) {
            PoolFree(mHeld[--mHeldCount]);
            mHeld[mHeldCount] = nullptr;
        }
        // Without the right to release compositing textures, FreeSomething can only free cached
        // cars here. It returns false when the last one is pinned by a read, which ends the loop.
        while (CachedCount() > 0 && FreeSomething(false, true)) {
        }
        // Destroying a pool with live allocations would leave the cars pointing into freed memory,
        // so the old pool stays and no new one is made.
        MemoryPool* pool = GetMemoryPool(mPoolNumber);
        if (pool != nullptr && pool->GetNumAllocations() != 0) {
            // What the held cars still hold keeps the pool as it is.
            ConsolePrintf("CarLoader: the Cars pool is still in use; it keeps %d bytes\n", mPoolSize);
            return;
        }
        // The pool is taken down before the block it lives in is given back.
        DestroyPool(mPoolNumber);
        TrackStreamer::Get().FreeUserMemory(mPoolBlock);
        mPoolNumber = -1;
        mPoolBlock = nullptr;
        mPoolSize = 0;
    }
    if (bytes <= 0) return;
    TrackStreamer& streamer = TrackStreamer::Get();
    // The track streamer's pool is tried first. It is asked to clear space, and the largest free
    // block is then checked, since the space made may still fall short.
    if (streamer.GetPool() != nullptr) streamer.MakeSpaceInPool(bytes, true);
    void* block = nullptr;
    if (streamer.GetPool() != nullptr && streamer.GetPool()->GetLargestFree() >= bytes)
        block = streamer.AllocateUserMemory(bytes, "Cars", 0);
    // A size neither pool can give leaves the loader without its pool (and
    // the cars in the main pool) instead of ending the program.
    if (block == nullptr) block = PoolMallocImpl(bytes, "Cars", kMainPool | 0x2000u);
    const int number = block != nullptr ? FindFreePoolNumber() : -1;
    // Each of these failures leaves mPoolNumber negative, so PoolOrMain goes on choosing the main
    // pool.
    if (block == nullptr || number < 0 || !InitPool(number, block, bytes, "Cars")) {
        ConsolePrintf("CarLoader: no room for a Cars pool of %d bytes\n", bytes);
        if (block != nullptr) TrackStreamer::Get().FreeUserMemory(block);
        return;
    }
    mPoolNumber = number;
    mPoolBlock = block;
    mPoolSize = bytes;
}

bool CarLoader::DumpMemory() {
    const uint32_t now = GetTicks();
    // FreeSomething ends here each time it finds nothing to give, so the report is held to one per
    // kDumpInterval seconds. The result tells whether it was printed.
    if (mLastDump != 0 && TicksToMs(mLastDump, now) < kDumpInterval * 1000.0f) return false;
    // Zero in mLastDump means no report yet, so a tick count of exactly zero is stored as one.
    mLastDump = now != 0 ? now : 1;
    const int pool = PoolOrMain();
    ConsolePrintf("CarLoader: Cars pool %d bytes, %d free, largest %d\n", mPoolSize, GetPoolTotalFree(pool),
                  GetPoolLargestFree(pool));
    for (const LoadedCar* car = mCars; car != nullptr; car = car->mNext) {
        ConsolePrintf("  %s refs %d state %d: %d permanent, %d compositing, %d vinyls, budget %u KB\n",
                      car->name, car->refCount, car->state, car->textures.permanentCount,
                      car->textures.compositingCount, car->textures.vinylCount,
                      BudgetOf(*car, mRaceFlag != 0));
    }
    return true;
}

// ---- the service

void CarLoader::SetContinuation(Continuation fn, void* userData) {
    // There is a single place for a continuation: a second call replaces the first, which is then
    // not called.
    mContinuation = fn;
    mContinuationData = userData;
}

void CarLoader::OnContinuationDone(void* argument) {
    auto* loader = static_cast<CarLoader*>(argument);
    // The loader may have been destroyed between queueing and running, so the pointer is checked
    // against the live list before it is read.
    if (!IsLive(loader)) return;
    if (loader->mBusy == kWaiting) {
        // Begin asked for more while the call waited: service again.
        loader->mBusy = kIdle;
        loader->Service();
        return;
    }
    // The loader is made idle and the continuation cleared before the call, so that the function
    // called can itself use Begin with a new continuation without having it wiped afterwards.
    loader->mBusy = kIdle;
    const Continuation fn = loader->mContinuation;
    void* data = loader->mContinuationData;
    loader->mContinuation = nullptr;
    loader->mContinuationData = nullptr;
    if (fn != nullptr) fn(data);
}

// An idle loader starts a service. In kFinished, where only the queued completion call is left,
// kWaiting is set as a sign for OnContinuationDone to service once more before it reports. While a
// request is out nothing is needed, since its completion walks the list again. The callback is
// taken only when the loader is idle.
void CarLoader::Begin(void (*onComplete)(void*), void* arg) {
    if (mBusy == kIdle) {
        mStartTime = GetTicks();
        if (onComplete != nullptr) SetContinuation(onComplete, arg);
        Service();
    } else if (mBusy == kFinished) {
        mBusy = kWaiting;
    }
}

void CarLoader::ServiceSoon() {
    QueueDeferredCallback(&ServiceAgain, nullptr);
}

void CarLoader::OnCarPacksLoaded(LoadedCar* car) {
    if (car != nullptr) {
        // Only a pack still kLoading is moved on; one that is new must still be opened. The loader
        // resumes even for a null car, so that it does not stay waiting.
        if (car->solids.pack != nullptr && car->solids.pack->mState == LoadedPack::kLoading)
            car->solids.pack->mState = LoadedPack::kDone;
        if (car->textures.pack != nullptr && car->textures.pack->mState == LoadedPack::kLoading)
            car->textures.pack->mState = LoadedPack::kDone;
    }
    Resume(*this);
}

void CarLoader::OnPackRecordLoaded(void* record) {
    OnPackOpened(record);
}

// Walks the list from the head and stops at the first car that has to wait, so one request is out
// at a time. Its completion starts a new walk, which passes over finished cars by their state and
// takes up the same car again. The queued continuation follows only when the walk gets to the end.
void CarLoader::Service() {
    ++mServiceRuns;
    if (mBusy == kWaiting) return;
    ServiceScope scope(*this);
    // 1. Keep twelve slots free while cached cars exist.
    const int cached = CachedCount();
    const int free = FreeSlots();
    // With ten cached cars, nine free slots and a minimum of twelve, three are wanted, so
    // TrimCache gets 10 - 3 = 7. The inner choice keeps the argument from going below zero when
    // fewer cars are cached than slots are wanted.
    if (cached > 0 && free < kMinFreeSlots)
        TrimCache(cached - (cached < kMinFreeSlots - free ? cached : kMinFreeSlots - free));
    // 2.
    for (LoadedCar* car = mCars; car != nullptr; car = car->mNext) {
        if (car->refCount <= 0 || car->state == 2) continue;
        car->state = 1;
        // From now on the car may hold loaded data, so ReleaseCar caches it instead of freeing it.
        car->started = 1;
        if (!ServiceCar(car)) return;
    }
    // 3.
    if (mContinuation != nullptr && mBusy == kIdle) {
        // The continuation is queued, not called, so it runs outside this service. Until then
        // kFinished lets Begin add more work.
        mBusy = kFinished;
        QueueDeferredCallback(&CarLoader::OnContinuationDone, this);
    }
}

// Runs from the top each time and finds its place by the states kept in the car, so a step must
// record its result before the next one can be reached. False means the car waits for a
// completion; true means it is finished.
bool CarLoader::ServiceCar(LoadedCar* car) {
    const bool wholeFile = car->carType != nullptr && car->carType->mCarKind == 2;
    // a. The geometry pack.
    if (LoadedPack* pack = car->solids.pack) {
        if (pack->mState == LoadedPack::kNew) {
            OpenSolidPack(car, pack);
            return false;
        }
        // The pack record may be shared, so another car can already have it opening.
        if (pack->mState == LoadedPack::kLoading) return false;
        ReportRefusedPack(pack, true);
    }
    // b. Morph targets and part models.
    const bool keepMorph = car->ride.mKeepMorph != 0;
    // In the front end a car whose part models were already asked for does not go back to either
    // model load, unless body morphs are being edited or the ride keeps its morph targets.
    const bool skip =
        mInFrontEnd && !mMorphEditing && !keepMorph && car->solids.partState != LoadedCar::kNotRequested;
    if (!skip) {
        if (car->solids.morphState == LoadedCar::kNotRequested && LoadModels(car, true)) return false;
        if (car->solids.partState == LoadedCar::kNotRequested && LoadModels(car, false)) return false;
    }
    if (car->solids.morphState == LoadedCar::kRequested || car->solids.partState == LoadedCar::kRequested)
        return false;
    // c. Posing.
    const int kind = car->carType != nullptr ? car->carType->mCarKind : 0;
    // Posing runs once, and only for cars of other kinds than 1 and 2. It needs the morph targets
    // in memory, so they are released after it. They are kept only in the front end, while morphs
    // are edited or when the ride asks for it.
    if (car->solids.morphState == LoadedCar::kLoaded && kind != 1 && kind != 2 && car->solids.posed == 0) {
        PoseMorphTargets(car);
        car->solids.posed = 1;
        if (!mInFrontEnd || (!mMorphEditing && !keepMorph)) ReleaseModels(car, true);
    }
    (void)wholeFile;
    // d. The texture pack and the permanent textures.
    if (LoadedPack* pack = car->textures.pack) {
        if (pack->mState == LoadedPack::kNew) {
            OpenTexturePack(car, pack);
            return false;
        }
        if (pack->mState == LoadedPack::kLoading) return false;
        ReportRefusedPack(pack, false);
    }
    if (LoadTextures(car, true)) return false;
    // e. Vinyls.
    if (LoadNextVinyl(car)) return false;
    // f. Compositing textures.
    if (car->textures.compositingState == LoadedCar::kNotRequested && car->textures.compositingCount == 0) {
        uint32_t table[CarTextureName::kWords];
        BuildCarTextureNameTable(table, car->ride, car->textures.frontEnd != 0);
        const int n = int(table[CarTextureName::kCompositingCount]);
        for (int i = 0;
             i < n && i < kMaxTextureCopy && car->textures.compositingCount < LoadedCar::kMaxTextures; ++i)
            if (CarTextureRef* r = AddTextureRef(table[CarTextureName::kCompositingFirst + i]))
                car->textures.compositing[car->textures.compositingCount++] = r;
    }
    if (LoadTextures(car, false)) return false;
    // g. Composite wheel skins.
    if (car->textures.compositeSkinBuilt == 0) {
        // The wheel skins are not rebuilt while the render thread is still working.
        CarTexturesService::Get().WaitForRenderThreadIdle();
        BuildCompositeWheelSkins(car->ride);
        car->textures.compositeSkinBuilt = 1;
    }
    // h. The vinyl raster.
    if (car->textures.vinylsRasterised == 0) {
        // The raster runs over several passes. PollVinylRaster sets vinylsRasterised and resumes
        // the loader, and the next run of this method then gets past this step.
        StartVinylRaster(car);
        return false;
    }
    // i. In a race the compositing textures and vinyl files go.
    if (mMode != 0) {
        if (car->textures.compositingState == LoadedCar::kLoaded && car->textures.compositeSkinBuilt != 0)
            ReleaseCompositingTextures(car, false);
        // This must come after the raster, which works from the vinyl files.
        ReleaseVinylRefs(car);
    }
    // j.
    car->state = 2;
    return true;
}

void CarLoader::PoseMorphTargets(LoadedCar* car) {
    // Outside the front end the range is mLodLimits[0] to [1]. In the front end it is the level in
    // [2] and the one after it, so a value of 0 poses levels 1 and 0. ClampLodRange then adjusts
    // both ends.
    int hi = car->ride.mLodLimits[1], lo = car->ride.mLodLimits[0];
    if (mInFrontEnd) {
        lo = car->ride.mLodLimits[2];
        hi = lo + 1;
    }
    ClampLodRange(&lo, &hi);
    static uint32_t morphHashes[BodyMorph::kZoneHashes];
    static uint32_t smoothing[kModelBuffer];
    for (int lod = hi; lod >= lo; --lod) {
        BodyMorph::GatherMorphHashes(car->ride, lod, morphHashes);
        BodyMorph::PoseMorphTargets(car->ride.mMorphZones, morphHashes, car->ride);
        const int n = BodyMorph::GatherSmoothingModels(car->ride, smoothing, kModelBuffer, lod);
        // Normals along the seams are smoothed after the posing has moved the surfaces. The count
        // is capped at the buffer size before use.
        render::eSmoothSeamNormals(smoothing, n < kModelBuffer ? n : kModelBuffer);
    }
}

// ---- requests

void CarLoader::OpenSolidPack(LoadedCar* car, LoadedPack* pack) {
    // Busy, handle and state are set before any call that may free memory or complete. The handle
    // keeps FreeSomething away from this car, and a completion that arrives during the open finds
    // the state it is to replace.
    mBusy = kWaiting;
    mPendingHandle = car->handle;
    pack->mState = LoadedPack::kLoading;
    if (pack->mFlag != 0) {
        // The whole file as a resource file.
        const int size = bFileSize(pack->mName);
        const bool room = EnsureSpace(size > 0 ? size : 0, 0, false);
        // If the Cars pool cannot be given enough room, the file goes to the main pool instead.
        const unsigned flags = unsigned(room ? PoolOrMain() : kMainPool) | 0x2000u;
        ResourceFile* file = CreateResourceFile(pack->mName, 6, 0, 0, 0);
        if (file != nullptr) {
            file->SetAllocationParams(flags, pack->mName);
            file->ReportFailureAs("the car is drawn without its geometry");
            pack->mStreamingPack = file;
            // On success the completion takes over. If the file could not be created or started,
            // the pack is marked done here, so the car goes on without its geometry.
            if (file->BeginLoading(&OnWholePackLoaded, pack)) return;
        }
        pack->mState = LoadedPack::kDone;
        Resume(*this);
        return;
    }
    EnsureSpace(kSolidHeaderRoom, 0, true);
    const bool known =
        render::eOpenStreamingSolidPack(pack->mName, &OnPackOpened, pack, int16_t(PoolOrMain()));
    render::eStreamingPack* open = render::SolidStreamingManager().FindPack(pack->mName);
    pack->mStreamingPack = open;
    // A missing file, or a pack that was open already (no completion comes),
    // is open at once.
    if (!known || (open != nullptr && open->headerReady != 0 && open->request == nullptr)) {
        // If the completion already ran during the open, the state is no longer kLoading and the
        // loader was resumed then; a second Resume is avoided.
        if (pack->mState == LoadedPack::kLoading) {
            pack->mState = LoadedPack::kDone;
            Resume(*this);
        }
    }
}

void CarLoader::OpenTexturePack(LoadedCar* car, LoadedPack* pack) {
    mBusy = kWaiting;
    mPendingHandle = car->handle;
    // The result is not used: this makes what room it can, and the open goes ahead in any case.
    EnsureSpace(kTextureHeaderRoom, 0, true);
    pack->mState = LoadedPack::kLoading;
    const bool known =
        render::eOpenStreamingTexturePack(pack->mName, &OnPackOpened, pack, int16_t(PoolOrMain()));
    render::eStreamingPack* open = render::TextureStreamingManager().FindPack(pack->mName);
    pack->mStreamingPack = open;
    if (!known || (open != nullptr && open->headerReady != 0 && open->request == nullptr)) {
        // As with the solid pack, only a pack that no completion has marked yet is finished by
        // hand.
        if (pack->mState == LoadedPack::kLoading) {
            pack->mState = LoadedPack::kDone;
            Resume(*this);
        }
    }
}

// Used both to load and to unload, so that the two work on the same list. With targets it collects
// morph target models, without it part models, and returns how many hashes were written.
int CarLoader::GatherModels(LoadedCar* car, bool targets, uint32_t* hashes) {
    ModelHashSet set(hashes, kModelBuffer);
    const bool fe = car->solids.frontEnd != 0;
    if (!targets) {
        GatherPartModelHashes(car->ride, fe, true, set, &InOpenSolidPack);
        return set.Count();
    }
    // The front end takes its levels from entries 2 and 3 of the limits, a race from 0 and 1. The
    // car's own flag decides, not the loader's present mode, so a change of mode does not alter
    // what is unloaded later.
    int carLo = car->ride.mLodLimits[fe ? 2 : 0], carHi = car->ride.mLodLimits[fe ? 3 : 1];
    ClampLodRange(&carLo, &carHi);
    for (int z = 0; z < BodyMorph::kZones; ++z) {
        const int slot = BodyMorph::ZoneSlot(z);
        const CarPart* part = car->ride.GetPart(slot);
        if (part == nullptr || !part->IsPresent()) continue;
        // Each zone starts again from the car's range, because GetCarSlotLodRange may change it
        // for one slot. Model 0 of each zone is left out of the inner loop.
        int lo = carLo, hi = carHi;
        GetCarSlotLodRange(car->ride, slot, fe, &lo, &hi);
        for (int lod = lo; lod <= hi; ++lod)
            for (int k = 1; k < BodyMorph::kModelsPerZone; ++k) {
                const uint32_t hash = part->GetModelNameHash(0, lod, k);
                if (hash != 0 && InOpenSolidPack(hash)) set.Add(hash);
            }
    }
    return set.Count();
}

bool CarLoader::MakeRoomForLoad(const uint32_t* hashes, int count, int pool, int fallback, bool textures,
                                bool askStreamer) {
    // Measured afresh after each step, since what is freed may not lie in the pool or the block
    // size that the load needs.
    auto shortfall = [&]() {
        return textures
                   ? render::TextureStreamingManager().ComputeLoadShortfall(hashes, count, pool, fallback)
                   : render::SolidStreamingManager().ComputeLoadShortfall(hashes, count, pool, fallback);
    };
    while (shortfall() > 0)
        if (!FreeFirstCachedCar()) break;
    if (shortfall() <= 0) return true;
    ReleaseAllCompositingTextures();
    if (askStreamer && TrackStreamer::Get().GetPool() != nullptr) {
        int room = 0;
        while (shortfall() > 0) {
            // The streamer is asked for one step, then two, then three and so on. The loop ends
            // when the load fits, or when the streamer refuses and the amount asked for is already
            // more than its largest free block.
            room += kStreamerStep;
            if (!TrackStreamer::Get().MakeSpaceInPool(room, true) &&
                room > TrackStreamer::Get().GetPool()->GetLargestFree())
                break;
        }
    }
    return shortfall() <= 0;
}

// True means a request was made and the service must stop; false means there was nothing to wait
// for and the state is already kLoaded.
bool CarLoader::LoadModels(LoadedCar* car, bool targets) {
    uint8_t& state = targets ? car->solids.morphState : car->solids.partState;
    if (car->carType != nullptr && car->carType->mCarKind == 2) {
        state = LoadedCar::kLoaded;
        return false;
    }
    static uint32_t hashes[kModelBuffer];
    const int n = GatherModels(car, targets, hashes);
    // A car with no such models in its pack counts as loaded; an empty request would only cost a
    // pass.
    if (n == 0) {
        state = LoadedCar::kLoaded;
        return false;
    }
    int pool = PoolOrMain(), fallback = -1;
    if (targets) {
        // Morph targets may overflow into the track streaming pool, and in mode 1 they go there
        // first. Part models stay in the loader's own pool.
        fallback = kTrackStreamingPool;
        if (mMode == 1) pool = kTrackStreamingPool;
    }
    MakeRoomForLoad(hashes, n, pool, fallback, false, targets);
    // The state is set before the request, so that a completion arriving during the call is not
    // overwritten. Whether room was really found is not checked; the load is tried in any case.
    state = LoadedCar::kRequested;
    mBusy = kWaiting;
    mPendingHandle = car->handle;
    if (render::eLoadStreamingSolids(hashes, n, targets ? &OnMorphTargetsLoaded : &OnPartModelsLoaded,
                                     nullptr, pool, fallback) == nullptr) {
        // No request could be made: the car goes on without these models.
        state = LoadedCar::kLoaded;
        Resume(*this);
    }
    return true;
}

// Works on either list of the car. It asks only for textures that no car has requested yet, and
// returns true when a request was made.
bool CarLoader::LoadTextures(LoadedCar* car, bool permanent) {
    uint8_t& state = permanent ? car->textures.permanentState : car->textures.compositingState;
    CarTextureRef** refs = permanent ? car->textures.permanent : car->textures.compositing;
    const int count = permanent ? car->textures.permanentCount : car->textures.compositingCount;
    if (state == LoadedCar::kLoaded) return false;
    uint32_t hashes[LoadedCar::kMaxTextures];
    int n = 0;
    bool waiting = false;
    for (int i = 0; i < count; ++i) {
        CarTextureRef* r = refs[i];
        if (r == nullptr) continue;
        if (r->mState == CarTextureRef::kNew) {
            r->mState = CarTextureRef::kRequested;
            hashes[n++] = r->mTextureHash;
        } else if (r->mState == CarTextureRef::kRequested) {
            // Another car asked for it: it is on its way.
            waiting = true;
        }
    }
    if (n == 0) {
        // Requests go out one at a time, so with the loader idle the other car's read must have
        // ended, and its records can be marked as loaded.
        if (waiting && mBusy == kIdle) {
            // The read another car made is done once no read is out.
            MarkLoaded(refs, count);
        }
        state = LoadedCar::kLoaded;
        return false;
    }
    int pool = PoolOrMain(), fallback = -1;
    if (!permanent) {
        fallback = kTrackStreamingPool;
        if (mMode == 1) pool = kTrackStreamingPool;
    }
    MakeRoomForLoad(hashes, n, pool, fallback, true, !permanent);
    state = LoadedCar::kRequested;
    mBusy = kWaiting;
    mPendingHandle = car->handle;
    if (render::eLoadStreamingTextures(hashes, n,
                                       permanent ? &OnPermanentTexturesLoaded : &OnCompositingTexturesLoaded,
                                       nullptr, pool, fallback) == nullptr) {
        // The records are marked too, not just the car, so that other cars sharing them do not
        // wait for a read that was never made.
        MarkLoaded(refs, count);
        state = LoadedCar::kLoaded;
        Resume(*this);
    }
    return true;
}

// Starts at most one file per call. Each completion brings the service back here for the next, so
// three vinyls to read take three requests, and a fourth call finds none new and sets the car's
// state to kLoaded.
bool CarLoader::LoadNextVinyl(LoadedCar* car) {
    if (car->textures.vinylState == LoadedCar::kLoaded) return false;
    for (int i = 0; i < car->textures.vinylCount; ++i) {
        CarVinylRef* v = car->textures.vinyls[i];
        if (v == nullptr || v->mState != CarVinylRef::kNew) continue;
        uint32_t offset = 0, size = 0;
        // The vinyls lie together in one file, and each is read as a range of it given by offset
        // and size.
        if (!VinylsFile::Find(v->mVinylId, &offset, &size) || size == 0) {
            v->mState = CarVinylRef::kLoaded; // nothing to read
            continue;
        }
        const bool room = EnsureSpace(int(size), 0, false);
        ResourceFile* file = CreateResourceFile(VinylsFile::kFileName, 6, 0, int(offset), int(size));
        // A vinyl that cannot be read is marked loaded, so the loop goes on to the next one and
        // the car is not held up.
        if (file == nullptr) {
            v->mState = CarVinylRef::kLoaded;
            continue;
        }
        char label[kResourceFileLabelLength + 1];
        std::snprintf(label, sizeof label, "Vinyl-0x%08x", v->mVinylId);
        file->SetAllocationParams(unsigned(room ? PoolOrMain() : kMainPool) | 0x2000u, label);
        file->ReportFailureAs("the car is drawn without that vinyl");
        v->mFile = file;
        v->mState = CarVinylRef::kLoading;
        mBusy = kWaiting;
        mPendingHandle = car->handle;
        // Here the file stays in the record and is unloaded with the last reference. The result is
        // true as for a started read, because Resume has already arranged for the next service.
        if (!file->BeginLoading(&OnVinylLoaded, v)) {
            v->mState = CarVinylRef::kLoaded;
            Resume(*this);
        }
        car->textures.vinylState = LoadedCar::kRequested;
        return true;
    }
    car->textures.vinylState = LoadedCar::kLoaded;
    return false;
}

void CarLoader::StartVinylRaster(LoadedCar* car) {
    if (car->textures.vinylsRasterised != 0) return;
    // The pending handle is how PollVinylRaster finds the car, and it also keeps the car from
    // being freed between polls. The first poll is queued, so the raster does not begin inside the
    // running service.
    mBusy = kWaiting;
    mPendingHandle = car->handle;
    QueueDeferredCallback(&PollVinylRaster, nullptr);
}
