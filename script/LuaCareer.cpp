// The career classes as scripts reach them: the global Career, and the
// methods of "GKelmorathGame" (the global KelmorathGame), "GHub" and "GTier",
// registered by the hub and tier binders. A method called on a missing object does nothing and gives
// 0 or false. Runtime instances passed as arguments are taken by their
// collection key; a value that is no live runtime instance gives key 0.
#include "script/LuaCareer.h"

#include "gameplay/GCareer.h"
#include "gameplay/GHub.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GRuntimeKinds.h"
#include "script/LuaLibrary.h"
#include "script/LuaRegister.h"

namespace {

constexpr const char* kGame = "GKelmorathGame";
constexpr const char* kHub = "GHub";
constexpr const char* kTier = "GTier";

// The collection key of a live runtime instance, 0 for anything else.
uint32_t InstanceKey(const void* object) {
    if (object == nullptr) return 0;
    // The value comes from a script and may point at anything, so it is compared by address with
    // the members of each kind's list and is not dereferenced itself. The key is read through the
    // list member that matched.
    for (int kind = 0; kind < kNumRuntimeKinds; ++kind) {
        GRuntimeInstance* head = GRuntimeInstance::ListHead(kind);
        GRuntimeInstance* i = head;
        while (i != nullptr) {
            if (i == object) return i->GetCollectionKey();
            i = i->GetNext();
            // The list can be circular, so coming back to the head ends the walk; without this a
            // value that is not in the list would loop for ever. An empty list has a null head and
            // skips the loop.
            if (i == head) break;
        }
    }
    return 0;
}

// The tier as a runtime instance of its collection, or as the tier itself
// (the value GTier reads).
void UnlockEliteOrgTier(GKelmorathGame* game, int type, void* tier) {
    if (game == nullptr) return;
    uint32_t key = InstanceKey(tier);
    // Runs only while the key is still 0, so a key found among the runtime instances wins and the
    // first tier that yields a key ends the search. The pointer is again only compared; the key is
    // read from the game's own tier.
    for (int i = 0; i < game->GetTierCount() && key == 0 && tier != nullptr; ++i)
        if (game->GetTierByIndex(i) == tier) key = game->GetTierByIndex(i)->GetCollectionKey();
    // A null or unknown tier still reaches the game, with key 0.
    game->UnlockEliteOrgTier(type, key);
}

void StartEventFromKey(GHub* hub, void* activity) {
    // An activity that is no listed runtime instance is not filtered out here: the hub is called
    // with key 0.
    if (hub != nullptr) hub->StartEventFromKey(InstanceKey(activity));
}

void StartEventFromIndex(GHub* hub, unsigned i) {
    if (hub != nullptr) hub->StartEventFromIndex(static_cast<int>(i));
}

// The car arrives as the word a userdata carries.
void SetupPlayerCar(GHub* hub, void* car, int player) {
    // The pointer's numeric value is the argument, so it is converted and never dereferenced. The
    // cast to int keeps its low 32 bits.
    if (hub != nullptr) hub->SetupPlayerCar(static_cast<int>(reinterpret_cast<uintptr_t>(car)), player);
}

bool Unlock(GHub* hub, void*, bool) {
    // The two unnamed parameters play no part in the result, which depends on the hub alone.
    return hub != nullptr && hub->Unlock();
}

unsigned GetHubWonThreshold(GTier* tier) {
    // This and the two threshold functions below wrap the tier's getters to hand scripts an
    // unsigned value, and to give 0 when there is no tier.
    return tier != nullptr ? static_cast<unsigned>(tier->GetHubWonThreshold()) : 0;
}

unsigned GetHubDominatedThreshold(GTier* tier) {
    return tier != nullptr ? static_cast<unsigned>(tier->GetHubDominatedThreshold()) : 0;
}

unsigned GetHubRecordThreshold(GTier* tier) {
    return tier != nullptr ? static_cast<unsigned>(tier->GetHubRecordThreshold()) : 0;
}

// The hub binder: the career game's and the hub's methods (the global
// KelmorathGame is bound by the binder itself).
void RegisterHubMethods(lua_State* L) {
    // Member functions are registered directly where their own signature suits scripts. The free
    // functions above stand in where an argument has to be turned into a key or a number first, or
    // where null needs its own handling.
    LuaRegisterMethod(kGame, L, "GetTrackRecordCount", &GKelmorathGame::GetTrackRecordCount);
    LuaRegisterMethod(kGame, L, "UnlockEliteOrgTier", &UnlockEliteOrgTier);
    LuaRegisterMethod(kGame, L, "RepairAllLocalPlayers", &GKelmorathGame::RepairAllLocalPlayers);
    LuaRegisterMethod(kGame, L, "RepairAllLocalAIs", &GKelmorathGame::RepairAllLocalAIs);
    LuaRegisterMethod(kGame, L, "ShowFireworks", &GKelmorathGame::ShowFireworks);

    // GHub's methods share this registrar with the game's because one binder, of kind Hub, serves
    // both classes.
    LuaRegisterMethod(kHub, L, "UpdateCars", &GHub::UpdateCars);
    LuaRegisterMethod(kHub, L, "StartRace", &GHub::StartRace);
    LuaRegisterMethod(kHub, L, "StartEventFromKey", &StartEventFromKey);
    LuaRegisterMethod(kHub, L, "StartEventFromIndex", &StartEventFromIndex);
    LuaRegisterMethod(kHub, L, "OnExitHubSelect", &GHub::OnExitHubSelect);
    LuaRegisterMethod(kHub, L, "StartCurrentEvent", &GHub::StartCurrentEvent);
    LuaRegisterMethod(kHub, L, "SetupPlayerCar", &SetupPlayerCar);
    LuaRegisterMethod(kHub, L, "Unlock", &Unlock);
    LuaRegisterMethod(kHub, L, "Reset", &GHub::Reset);
    LuaRegisterMethod(kHub, L, "IsWon", &GHub::IsWon);
    LuaRegisterMethod(kHub, L, "IsDominated", &GHub::IsDominated);
    LuaRegisterMethod(kHub, L, "IsCareer", &GHub::IsCareer);
    LuaRegisterMethod(kHub, L, "GetEventCount", &GHub::GetEventCount);
    LuaRegisterMethod(kHub, L, "IncrementEventCount", &GHub::IncrementEventCount);
    LuaRegisterMethod(kHub, L, "UpdatePostEventStats", &GHub::UpdatePostEventStats);
    LuaRegisterMethod(kHub, L, "DoTutorial", &GHub::DoTutorial);
    LuaRegisterMethod(kHub, L, "SetPracticeMode", &GHub::SetPracticeMode);
    LuaRegisterMethod(kHub, L, "HasDoneIntroNIS", &GHub::HasDoneIntroNIS);
    LuaRegisterMethod(kHub, L, "HasDoneDelayedNIS", &GHub::HasDoneDelayedNIS);
    LuaRegisterMethod(kHub, L, "HasDoneUnlockNIS", &GHub::HasDoneUnlockNIS);
    LuaRegisterMethod(kHub, L, "SetDoneIntroNIS", &GHub::SetDoneIntroNIS);
    LuaRegisterMethod(kHub, L, "SetDoneDelayedNIS", &GHub::SetDoneDelayedNIS);
    LuaRegisterMethod(kHub, L, "SetDoneUnlockNIS", &GHub::SetDoneUnlockNIS);
    LuaRegisterMethod(kHub, L, "SetSelectedEventIndex", &GHub::SetSelectedEventIndex);
}

void RegisterTierMethods(lua_State* L) {
    LuaRegisterMethod(kTier, L, "Initialize", &GTier::Initialize);
    LuaRegisterMethod(kTier, L, "Unlock", &GTier::Unlock);
    LuaRegisterMethod(kTier, L, "GetHubDominatedCount", &GTier::GetHubDominatedCount);
    LuaRegisterMethod(kTier, L, "GetHubWonCount", &GTier::GetHubWonCount);
    LuaRegisterMethod(kTier, L, "GetHubRecordCount", &GTier::GetHubRecordCount);
    LuaRegisterMethod(kTier, L, "GetHubWonThreshold", &GetHubWonThreshold);
    LuaRegisterMethod(kTier, L, "GetHubDominatedThreshold", &GetHubDominatedThreshold);
    LuaRegisterMethod(kTier, L, "GetHubRecordThreshold", &GetHubRecordThreshold);
    LuaRegisterMethod(kTier, L, "IncrementHubDominated", &GTier::IncrementHubDominated);
    LuaRegisterMethod(kTier, L, "IncrementHubWon", &GTier::IncrementHubWon);
    LuaRegisterMethod(kTier, L, "IncrementHubRecordReached", &GTier::IncrementHubRecordReached);
    LuaRegisterMethod(kTier, L, "IncrementConsecutiveRacesWon", &GTier::IncrementConsecutiveRacesWon);
    LuaRegisterMethod(kTier, L, "IncrementConsecutiveRacesLost", &GTier::IncrementConsecutiveRacesLost);
}

// The global Career: career progress, a class without methods.
void RegisterCareer(lua_State* L) {
    // The career object is fetched once, when this block is registered. GHub and GTier differ:
    // their binders look the object up again at each read.
    LuaRegisterGlobalObject("Career", L, GCareer::Get(), "GCareer");
}

const LuaLibraryRegistration gCareer(LuaLibraryBlock::Career, RegisterCareer);
// Constructing this object and the next at start-up appends the registrars to the lists that
// LuaBinder::Bind walks. Nothing reads the variables afterwards, so they look unused, but removing
// one would leave its class without script methods.
const LuaBinderMethodsRegistration gHubMethods(LuaBinderKind::Hub, RegisterHubMethods);
const LuaBinderMethodsRegistration gTierMethods(LuaBinderKind::Tier, RegisterTierMethods);

// The race parameters' one script method, on the race being raced.
void RegisterRaceParametersMethods(lua_State* L) {
    LuaRegisterMethod("GRaceParameters", L, "GetKnockoutsPerLap", &GRaceParameters::GetKnockoutsPerLap);
}
const LuaBinderMethodsRegistration gRaceParametersMethods(LuaBinderKind::RaceParameters,
                                                          RegisterRaceParametersMethods);

// A binder owned by the career game.
template <class B> class BinderPart final : public KelmorathPart {
public:
    // Held by value, so the binder lives exactly as long as the part that wraps it.
    B binder;
};

} // namespace

GKelmorathGame* LuaGameplayCareerObjects::CareerGame() {
    return GKelmorathGame::Get();
}

GHub* LuaGameplayCareerObjects::CurrentHub() {
    // Looked up on each call rather than cached, so a change of hub shows at the next script read
    // of GHub. Without a game the result is null, which LuaBinder::Push turns into nil.
    GKelmorathGame* game = GKelmorathGame::Get();
    return game != nullptr ? game->GetCurrentHub() : nullptr;
}

GTier* LuaGameplayCareerObjects::CurrentTier() {
    GKelmorathGame* game = GKelmorathGame::Get();
    return game != nullptr ? game->GetCurrentTier() : nullptr;
}

GRaceParameters* LuaGameplayCareerObjects::CurrentRaceParameters() {
    // These come from the race status and not from the career game, so they can be null while a
    // game, hub and tier all exist.
    GRaceStatus* status = GRaceStatus::Get();
    return status != nullptr ? status->GetRaceParameters() : nullptr;
}

std::unique_ptr<KelmorathPart> LuaCareerBinderFactory::CreateBinder(KelmorathPartKind kind) {
    // Ownership of the new part passes to the caller. Each call makes a fresh binder, and nothing
    // here remembers earlier ones.
    switch (kind) {
    case KelmorathPartKind::HubBinder:
        return std::make_unique<BinderPart<LuaHubBinder>>();
    case KelmorathPartKind::TierBinder:
        return std::make_unique<BinderPart<LuaTierBinder>>();
    case KelmorathPartKind::RaceParametersBinder:
        return std::make_unique<BinderPart<LuaRaceParametersBinder>>();
    default:
        // Part kinds that are not binders give null, so the caller has to allow for an empty
        // pointer.
        return nullptr;
    }
}

void InstallCareerScripts() {
    // Both are static because the services receive their addresses: they must outlive this call. A
    // second call installs the same two objects again.
    static LuaGameplayCareerObjects objects;
    static LuaCareerBinderFactory binders;
    // Until this runs the service answers with its null object, and reads of GHub, GTier and
    // GRaceParameters give nil.
    LuaCareerObjectsService::Install(&objects);
    KelmorathBinderFactoryService::Install(&binders);
}
