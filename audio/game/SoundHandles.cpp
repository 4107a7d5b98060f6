/*
 * Keeps a static table of runtime handles, indexed by SoundHandleId, each beside the record it is
 * looked up by. Handles start reset and are then resolved in bulk by ResolveSoundHandleGroups, or
 * singly when CreateSoundInstance fails with the handle as it is. The scrape speed variable has a
 * handle of its own and follows the same pattern of try, resolve and try again, under the
 * runtime's mutex.
 */
#include "audio/game/SoundHandles.h"

namespace {

// Rows must follow the order of SoundHandleId, since the id is the index. A missing row would
// still compile and leave a zeroed entry at the end. The two flags are symbol, then onUseOnly.
SoundHandle gHandles[kSoundHandleCount] = {
    {{}, {"Intensity", 2139, 4227}, true, false},
    {{}, {"FX_NITROUS", 2139, 29555}, false, false},
    {{}, {"FX_PURGE", 2139, 1957}, false, false},
    {{}, {"FX_SHIFTING_01", 2139, 31031}, false, false},
    {{}, {"FX_Camera", 2139, 22730}, false, false},
    {{}, {"FX_UVES", 2139, 22736}, false, false},
    {{}, {"FX_Grind", 2139, 20975}, false, false},
    {{}, {"Sputter_Message", 27158, 1923}, true, false},
    {{}, {"CAR_SWTN", 27158, 30809}, false, false},
    {{}, {"CAR_WHINE", 27158, 24639}, false, false},
    {{}, {"CAR_TRANNY", 27158, 28434}, false, false},
    {{}, {"CAR_Sputter", 27158, 23673}, false, false},
    {{}, {"CAR_SputOutput", 27158, 1593}, false, false},
    {{}, {"FX_BOG", 27158, 16772}, false, false},
    {{}, {"FX_REV", 27158, 2890}, false, false},
    {{}, {"FX_Backfire", 27158, 18303}, false, false},
    {{}, {"FX_SKID_NG", 30723, 29935}, false, false},
    {{}, {"FX_ROLL", 30723, 25847}, false, false},
    {{}, {"FX_RUMBLE", 30723, 15413}, false, false},
    {{}, {"FX_ROLL_TRANS", 30723, 3817}, false, false},
    {{}, {"FX_BODY", 30723, 26099}, false, false},
    {{}, {"FX_DEFECT", 30723, 31003}, false, false},
    {{}, {"FX_BLOWER", 23997, 23997}, false, false},
    {{}, {"FX_WIND", 4524, 14159}, false, false},
    {{}, {"FX_WIND_Weather", 4524, 23133}, false, false},
    {{}, {"FX_TURBO_01", 24306, 24306}, false, false},
    {{}, {"PlayCommonSample", 17028, 10589}, false, false},
    {{}, {"PlayFrontEndSample", 17028, 8908}, false, false},
    {{}, {"FX_Wind_Tunnel", 17028, 30299}, false, false},
    {{}, {"FX_DAMAGE", 3772, 10748}, false, true},
    {{}, {"FX_RAD", 3772, 4508}, false, true},
    {{}, {"FX_SCRAPE", 3772, 640}, false, true},
    {{}, {"FX_Track", 3507, 13584}, false, true},
    {{}, {"FX_Stands", 3507, 32257}, false, true},
    {{}, {"Rnd_Shuffle_Track", 3507, 23304}, false, true},
    {{}, {"Rnd_Suffle_Stands", 3507, 1283}, false, true},
};

// A variable is resolved by a different runtime call than a class or symbol, so this handle stays
// out of the table and must be reset separately.
VriskHandle gScrapeSpeed;
constexpr VriskLookupRecord kScrapeSpeed{"FX_SCRAPE_Speed", 3772, 1};

// Every handle is unresolved before the program main runs.
struct InitHandles {
    InitHandles() { ResetSoundHandles(); }
} gInitHandles;

} // namespace

// The id is not range-checked and must be below kSoundHandleCount. The reference is to the shared
// entry, so changes through it affect later users.
SoundHandle& GetSoundHandle(SoundHandleId id) {
    return gHandles[id];
}

int32_t ResolveSoundHandle(SoundHandleId id) {
    SoundHandle& h = gHandles[id];
    return h.symbol ? Vrisk::ResolveSymbolHandle(&h.handle, &h.record)
                    : Vrisk::ResolveClassHandle(&h.handle, &h.record);
}

void ResolveSoundHandleGroups() {
    // The table is in group order and the on-use-only handles come last.
    for (int i = 0; i < kSoundHandleCount; ++i)
        if (!gHandles[i].onUseOnly) ResolveSoundHandle(SoundHandleId(i));
}

int32_t CreateSoundInstance(SoundHandleId id, void* payload, VriskInstance** out) {
    SoundHandle& h = gHandles[id];
    int32_t result = Vrisk::CreateInstance(&h.handle, payload, out);
    if (result >= 0) return result;
    // The result can be ignored, because if resolving failed the second attempt reports the error
    // itself.
    ResolveSoundHandle(id);
    return Vrisk::CreateInstance(&h.handle, payload, out);
}

void ResetSoundHandles() {
    for (SoundHandle& h : gHandles)
        Vrisk::InitHandle(&h.handle);
    Vrisk::InitHandle(&gScrapeSpeed);
}

int32_t SetScrapeSpeedVariable(uint32_t speed) {
    // Without the lock nothing is touched, and returning here also avoids an unlock that has no
    // matching lock.
    if (Vrisk::LockMutex() < 0) return VRISK_UNRESOLVED;
    int32_t result = Vrisk::SetVariable(&gScrapeSpeed, &speed);
    // Only an unresolved handle is worth a lookup; other errors go straight to the caller. If the
    // lookup fails, its code becomes the result and the variable is not set.
    if (result == VRISK_UNRESOLVED) {
        result = Vrisk::ResolveVariableHandle(&gScrapeSpeed, &kScrapeSpeed);
        if (result == VRISK_OK) result = Vrisk::SetVariable(&gScrapeSpeed, &speed);
    }
    Vrisk::UnlockMutex();
    return result;
}
