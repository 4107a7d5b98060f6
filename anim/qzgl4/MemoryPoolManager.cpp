/*
 * Hands out raw blocks and animation objects from one pool and takes them back on intrusive free
 * lists, whose links live in the first bytes of the free blocks. New memory is cut only when the
 * matching list is empty. CreateForData picks an in-place or a pooled object by the id at the
 * start of the data, and DestroyObject makes the same distinction on the way back. Pool gives a
 * manager only between StartAnimationLibrary and StopAnimationLibrary; after a stop the library
 * can be started again.
 */
#include "anim/qzgl4/MemoryPoolManager.h"

#include "anim/qzgl4/Channels.h"
#include "anim/qzgl4/DynamicLoader.h"
#include "core/Console.h"

#include <cstdlib>
#include <new>

namespace QZGL4Anim {

namespace {

void* DefaultAlloc(uint32_t size, const char*) {
    return std::malloc(size);
}
void DefaultFree(void* block, uint32_t) {
    std::free(block);
}
AllocHook gAlloc = DefaultAlloc;
FreeHook gFree = DefaultFree;
MemoryPoolManager* gManager = nullptr;

} // namespace

int gReverseStepping = 1;
int gSymbolPoolInitialCapacity = 256;

// A null hook restores the malloc default. LibFree uses whichever hook is set at that moment, so
// set both as a pair before anything is allocated.
void SetAllocHook(AllocHook hook) {
    gAlloc = hook != nullptr ? hook : DefaultAlloc;
}
void SetFreeHook(FreeHook hook) {
    gFree = hook != nullptr ? hook : DefaultFree;
}
void* LibAlloc(uint32_t size, const char* label) {
    return gAlloc(size, label);
}
void LibFree(void* block, uint32_t size) {
    if (block != nullptr) gFree(block, size);
}

// AllocTyped takes 0 as a refusal. Keep this switch in step with ConstructByType: the size must be
// that of the class built there, or placement new would write past its block.
uint32_t ObjectSize(uint32_t type) {
    switch (type) {
    case kRawPoseChannel:
        return sizeof(FnRawPoseChannel);
    case kRawEventChannel:
        return sizeof(FnRawEventChannel);
    case kRawLinearChannel:
        return sizeof(FnRawLinearChannel);
    case kCycle:
        return sizeof(FnCycle);
    case kEventBlender:
        return sizeof(FnEventBlender);
    case kGraft:
        return sizeof(FnGraft);
    case kPoseBlender:
        return sizeof(FnPoseBlender);
    case kPoseMirror:
        return sizeof(FnPoseMirror);
    case kRunBlender:
        return sizeof(FnRunBlender);
    case kTurnBlender:
        return sizeof(FnTurnBlender);
    case kDeltaLerpChan:
        return sizeof(FnDeltaLerpChan);
    case kDeltaQuatChan:
        return sizeof(FnDeltaQuatChan);
    case kKeyLerpChan:
        return sizeof(FnKeyLerpChan);
    case kKeyQuatChan:
        return sizeof(FnKeyQuatChan);
    case kPhaseChan:
        return sizeof(FnPhaseChan);
    case kCompoundChannel:
        return sizeof(FnCompoundChannel);
    case kRawStateChan:
        return sizeof(FnRawStateChan);
    case kDeltaQ:
        return sizeof(FnDeltaQ);
    case kDeltaQFast:
        return sizeof(FnDeltaQFast);
    case kDeltaSingleQ:
        return sizeof(FnDeltaSingleQ);
    case kDeltaF3:
        return sizeof(FnDeltaF3);
    case kDeltaF1:
        return sizeof(FnDeltaF1);
    case kStatelessQ:
        return sizeof(FnStatelessQ);
    case kStatelessF3:
        return sizeof(FnStatelessF3);
    case kVriskEventChannel:
        return sizeof(FnVriskEventChannel);
    default:
        return 0;
    }
}

void MemoryPoolManager::Init(uint32_t size) {
    mSize = size;
    mStart = static_cast<uint8_t*>(LibAlloc(size, kAnimationPoolName));
    if (mStart == nullptr) FatalStop("%s: no memory for %u bytes\n", kAnimationPoolName, size);
    Reset();
}

void MemoryPoolManager::Release() {
    LibFree(mStart, mSize);
    mStart = mTop = nullptr;
    mSize = 0;
}

void MemoryPoolManager::Reset() {
    // The free lists must go together with the bump pointer, because their links point into memory
    // that will be cut again. No destructors run, and every block handed out before is void.
    mTop = mStart;
    for (void*& l : mClassLists)
        l = nullptr;
    for (void*& l : mTypeLists)
        l = nullptr;
}

uint8_t* MemoryPoolManager::Cut(uint32_t bytes) {
    // Comparing with what is left, rather than adding bytes to mTop, keeps a huge request from
    // wrapping round.
    if (bytes > static_cast<uint32_t>(mStart + mSize - mTop))
        FatalStop("%s: %u bytes asked with %u of %u left\n", kAnimationPoolName, bytes,
                  static_cast<unsigned>(mStart + mSize - mTop), mSize);
    uint8_t* p = mTop;
    mTop += bytes;
    return p;
}

void* MemoryPoolManager::Alloc(uint32_t size) {
    // The class byte covers sizes below 4,096; a larger request would wrap
    // to a small class and hand out short memory.
    if (size >= 4096) FatalStop("%s: a block of %u bytes cannot be held\n", kAnimationPoolName, size);
    // A request for 100 bytes gives class 6: 116 bytes are cut, 4 for the header and 112 for use.
    // The extra 16 bytes cover the remainder that the shift drops.
    const uint32_t cls = (size >> 4) & 0xFF;
    if (void* head = mClassLists[cls]) {
        // Popping moves the link stored in the block to the list head; the header word ahead of
        // the block stays valid.
        std::memcpy(&mClassLists[cls], head, sizeof(void*));
        return head;
    }
    uint8_t* p = Cut(cls * 16 + 20);
    const uint32_t header = cls;
    std::memcpy(p, &header, 4);
    return p + 4;
}

void MemoryPoolManager::Free(void* block) {
    if (block == nullptr) return;
    uint32_t cls;
    // The class comes from the word just ahead of the block, so only pointers from Alloc may come
    // here; typed objects have no such word and belong to FreeTyped.
    std::memcpy(&cls, static_cast<uint8_t*>(block) - 4, 4);
    cls &= 0xFF;
    std::memcpy(block, &mClassLists[cls], sizeof(void*));
    mClassLists[cls] = block;
}

// An empty list is refilled with one fresh block whose link is null, then the shared pop below
// takes it off again, so new and recycled objects leave by the same path.
void* MemoryPoolManager::AllocTyped(uint32_t type) {
    if (type >= kTypeCount) return nullptr;
    if (mTypeLists[type] == nullptr) {
        uint32_t size = ObjectSize(type);
        if (size == 0) return nullptr;
        // Objects hold pointers and floats: keep the cut 8-aligned.
        size = (size + 7u) & ~7u;
        void* p = Cut(size);
        std::memset(p, 0, sizeof(void*));
        mTypeLists[type] = p;
    }
    void* head = mTypeLists[type];
    std::memcpy(&mTypeLists[type], head, sizeof(void*));
    return head;
}

uint32_t MemoryPoolManager::FreeTyped(uint32_t type, void* object) {
    if (type < kTypeCount && object != nullptr) {
        // The link overwrites the start of the object, so its destructor must already have run.
        std::memcpy(object, &mTypeLists[type], sizeof(void*));
        mTypeLists[type] = object;
    }
    return type;
}

FnAnim* MemoryPoolManager::ConstructByType(uint32_t type) {
    void* p = AllocTyped(type);
    if (p == nullptr) return nullptr;
    switch (type) {
    case kRawPoseChannel:
        return new (p) FnRawPoseChannel();
    case kRawEventChannel:
        return new (p) FnRawEventChannel(kRawEventChannel);
    case kRawLinearChannel:
        return new (p) FnRawLinearChannel();
    case kCycle:
        return new (p) FnCycle();
    case kEventBlender:
        return new (p) FnEventBlender();
    case kGraft:
        return new (p) FnGraft();
    case kPoseBlender:
        return new (p) FnPoseBlender();
    case kPoseMirror:
        return new (p) FnPoseMirror();
    case kRunBlender:
        return new (p) FnRunBlender();
    case kTurnBlender:
        return new (p) FnTurnBlender();
    case kDeltaLerpChan:
        return new (p) FnDeltaLerpChan(kDeltaLerpChan);
    case kDeltaQuatChan:
        return new (p) FnDeltaQuatChan();
    case kKeyLerpChan:
        return new (p) FnKeyLerpChan(kKeyLerpChan);
    case kKeyQuatChan:
        return new (p) FnKeyQuatChan();
    case kPhaseChan:
        return new (p) FnPhaseChan();
    case kCompoundChannel:
        return new (p) FnCompoundChannel();
    case kRawStateChan:
        return new (p) FnRawStateChan();
    case kDeltaQ:
        return new (p) FnDeltaQ();
    case kDeltaQFast:
        return new (p) FnDeltaQFast();
    case kDeltaSingleQ:
        return new (p) FnDeltaSingleQ();
    case kDeltaF3:
        return new (p) FnDeltaF3();
    case kDeltaF1:
        return new (p) FnDeltaF1();
    case kStatelessQ:
        return new (p) FnStatelessQ();
    case kStatelessF3:
        return new (p) FnStatelessF3();
    case kVriskEventChannel:
        return new (p) FnVriskEventChannel();
    default:
        // The block was already popped for this id, so it goes back on its list rather than being
        // lost.
        FreeTyped(type, p);
        return nullptr;
    }
}

FnAnim* MemoryPoolManager::CreateForData(uint8_t* data) {
    if (data == nullptr) return nullptr;
    const uint16_t type = RdU16(data);
    // An in-place object sits a fixed number of bytes ahead of its data, so stepping back finds it
    // and nothing is taken from the pool.
    FnAnimMemoryMap* object = nullptr;
    if (type == kStatelessQ || type == kStatelessF3)
        object = reinterpret_cast<FnAnimMemoryMap*>(data - kStatelessInPlaceBytes);
    else if (type == kPoseAnim)
        object = reinterpret_cast<FnAnimMemoryMap*>(data - kPoseAnimInPlaceBytes);
    if (object != nullptr) {
        object->Bind(data);
        return object;
    }
    FnAnim* made = ConstructByType(type);
    if (made == nullptr) return nullptr;
    // The downcast below holds only for memory-map types, so an object of another type is given
    // back.
    if (!IsMemoryMapType(type)) {
        DestroyObject(made);
        return nullptr;
    }
    static_cast<FnAnimMemoryMap*>(made)->Bind(data);
    return made;
}

void MemoryPoolManager::DestroyObject(FnAnim* object) {
    if (object == nullptr) return;
    // The id must be read while the object is still alive, since it selects the free list
    // afterwards. In-place objects are left alone because their storage did not come from a typed
    // list.
    const uint16_t type = object->Type();
    if (IsInPlaceType(type)) return;
    object->~FnAnim();
    FreeTyped(type, object);
}

void MemoryPoolManager::FixUpData(uint8_t* data) {
    FixUpBlock(data);
}

MemoryPoolManager* Pool() {
    return gManager;
}

namespace {

bool BankConstructor(void* address, QZGL4::DynamicLoader* loader, const char*) {
    return FixUpAnimationBank(static_cast<uint8_t*>(address), loader->Base(), loader->Size());
}
void BankDestructor(void*) {}

} // namespace

void StartAnimationLibrary(uint32_t size) {
    if (gManager != nullptr) return;
    void* p = LibAlloc(sizeof(MemoryPoolManager), "QZGL4Anim::MemoryPoolManager");
    if (p == nullptr) FatalStop("%s: no memory for its manager\n", kAnimationPoolName);
    gManager = new (p) MemoryPoolManager();
    gManager->Init(size);
    QZGL4::TypeConstructors().Add("AnimationBank", reinterpret_cast<uintptr_t>(&BankConstructor));
    QZGL4::TypeDestructors().Add("AnimationBank", reinterpret_cast<uintptr_t>(&BankDestructor));
}

void StopAnimationLibrary() {
    if (gManager == nullptr) return;
    // Release must come before the destructor, which frees nothing itself. Objects still in the
    // pool lose their memory without being destroyed.
    gManager->Release();
    gManager->~MemoryPoolManager();
    LibFree(gManager, sizeof(MemoryPoolManager));
    gManager = nullptr;
    QZGL4::ClearSymbolPools();
}

} // namespace QZGL4Anim
