/*
 * Brings the online layer up, runs it each frame and takes it down, driving the parts of online
 * play through a table of object slots. InstallOnline hooks this into the game's startup and frame
 * steps; login and logout arrive through hooks set on the connection. Each phase walks its own
 * slot order and skips empty slots, so an object must be registered before the phase that should
 * reach it. The memory pool has to exist before the service layer's allocator and outlive it.
 */
#include "online/play/OnlineStartup.h"

#include "core/MemoryPool.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "online/play/AchievementTable.h"
#include "online/play/ConnectionSys.h"
#include "online/play/GameAttributes.h"
#include "online/play/OnlineGameManager.h"
#include "online/play/OnlineHelpers.h"
#include "online/play/OnlineMonitor.h"
#include "online/play/OnlineRaceFlow.h"
#include "online/play/Photo.h"
#include "online/play/race/OnlineMessage.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/ServiceHub.h"

#include <cstring>

namespace {

using Slot = OnlineObjectSlot;

// Indexed by slot value; null marks an empty slot. The table does not own its objects: replacing
// or clearing an entry deletes nothing.
OnlineObject* gObjects[int32_t(Slot::Count)] = {};
void* gPoolBlock = nullptr;
// True only when InitOnline created the debug object itself, so ShutdownOnline leaves one made
// elsewhere alone.
bool gMadeDebug = false;

void Run(Slot slot, void (OnlineObject::*operation)()) {
    if (OnlineObject* object = gObjects[int32_t(slot)]) (object->*operation)();
}

// Created once from InitOnline; the logout order names none of these, so they stay through a
// logout.
constexpr Slot kProcessOrder[] = {Slot::GameManager,      Slot::AchievementManager, Slot::StatUpdateList,
                                  Slot::OnlineDataRecord, Slot::SharingInventory,   Slot::HubAlert};
constexpr Slot kLoginOrder[] = {
    Slot::Monitor, Slot::Matchmaking, Slot::GameFinder, Slot::HubMaps,        Slot::ActiveGameManager,
    Slot::Hub,     Slot::NewsText,    Slot::Messenger,  Slot::LoginFlowReady, Slot::AchievementStatistics};
constexpr Slot kLogoutOrder[] = {Slot::PeerMessageQueues, Slot::Monitor,           Slot::Hub,
                                 Slot::Matchmaking,       Slot::GameFinder,        Slot::HubMaps,
                                 Slot::NewsText,          Slot::ActiveGameManager, Slot::Messenger};

void SilentOutput(void*, const char*) {}

} // namespace

// Returns the object that held the slot, so a caller can put it back; passing null empties the
// slot. Null comes back for an empty slot and also for an invalid one.
OnlineObject* RegisterOnlineObject(OnlineObjectSlot slot, OnlineObject* object) {
    if (int32_t(slot) < 0 || slot >= Slot::Count) return nullptr;
    OnlineObject* previous = gObjects[int32_t(slot)];
    gObjects[int32_t(slot)] = object;
    return previous;
}

void* OnlineServiceAlloc(uint32_t size, const char* name, int32_t flags) {
    // The flag and the pool number share one argument; scratch blocks come from the top of the
    // pool, away from the others.
    const unsigned placement = flags == Zorv::kAllocScratch ? kMemoryPoolFromTop : 0u;
    return PoolMalloc(int(size), name, placement | unsigned(kOnlinePool));
}

void OnlineServiceFree(void* block, int32_t) {
    PoolFree(block);
}

void InitOnline() {
    // The pool comes first: installing the allocation hooks already takes a
    // block through them.
    if (gPoolBlock == nullptr) {
        gPoolBlock = PoolMalloc(kOnlinePoolSize, "Online", unsigned(kMainPool));
        InitPool(kOnlinePool, gPoolBlock, kOnlinePoolSize, "Online");
    }
    Zorv::Allocator::Init(OnlineServiceAlloc, OnlineServiceFree);
    if (Zorv::Debug::Get() == nullptr) {
        Zorv::Debug::Init();
        gMadeDebug = true;
    }
    if (Zorv::Debug* debug = Zorv::Debug::Get()) debug->SetOutput(nullptr, SilentOutput);

    Zorv::OfflineAward* rows = OfflineAwardRows();
    for (int32_t i = 0; i < kOfflineAwardRows; ++i) {
        // Clearing first matters: strncpy is limited to size - 1, so the last byte stays zero and
        // even a cut name is terminated.
        std::memset(&rows[i], 0, sizeof(rows[i]));
        std::strncpy(rows[i].awardId, kAchievementTable[i].name, sizeof(rows[i].awardId) - 1);
        std::strncpy(rows[i].group, "default", sizeof(rows[i].group) - 1);
        rows[i].xb360AwardId = 0;
    }

    // The hooks are set only when Start reports success.
    if (ConnectionSys::Start()) {
        GetConnectionSys()->SetLoggedInHook(OnOnlineLoggedIn);
        GetConnectionSys()->SetLoggedOutHook(OnOnlineLoggedOut);
    }
    for (Slot slot : kProcessOrder)
        Run(slot, &OnlineObject::Create);
}

void InitOnlineRuntime() {
    InitOnlineMessages();
    CreateGameAttributeInterface();
    SetOnlineStartTick();
}

void UpdateOnline() {
    ApplyOnlineDeactivation();
    Run(Slot::ActiveGameManager, &OnlineObject::Update);
    Run(Slot::RaceState, &OnlineObject::Update);
    Zorv::Idle();
    ConnectionSys* sys = GetConnectionSys();
    if (sys != nullptr && sys->GetState() == ConnectionSys::kConnectionLost) {
        // Moved on before the report, so the next frame no longer sees kConnectionLost and does
        // not report the same loss again.
        sys->SetState(ConnectionSys::kReportingLoss);
        sys->StateReport();
    }
    Run(Slot::HubMaps, &OnlineObject::Update);
    // A picture the render thread finished reaches the photo upload here.
    Photo::Get().Update();
}

void OnOnlineLoggedIn() {
    for (Slot slot : kLoginOrder)
        Run(slot, &OnlineObject::Create);
}

void OnOnlineLoggedOut() {
    for (Slot slot : kLogoutOrder)
        Run(slot, &OnlineObject::Destroy);
}

// Runs against the order of startup: the allocator stops before its pool is destroyed, and the
// block goes back to the main pool last. Clearing gPoolBlock lets a later InitOnline build the
// pool anew.
void ShutdownOnline() {
    ConnectionSys::Shutdown();
    ShutdownOnlineMessages();
    if (gMadeDebug) Zorv::Debug::Shutdown();
    gMadeDebug = false;
    Zorv::Allocator::Shutdown();
    if (gPoolBlock != nullptr) {
        DestroyPool(kOnlinePool);
        PoolFree(gPoolBlock);
        gPoolBlock = nullptr;
    }
}

void InstallOnline() {
    SetInitHook(InitStep::Online, [](GameStartup&) {
        InitOnline();
        // The run-time part needs nothing from the boot bundles yet.
        InitOnlineRuntime();
        return true;
    });
    SetFrameHook(FrameStep::Online, [](const FrameContext&) { UpdateOnline(); });
    InstallOnlineRaceFlow();
}
