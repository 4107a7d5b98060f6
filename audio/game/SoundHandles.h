#pragma once
// The static sound-object handles through which game code names the
// sound-object classes (and two symbols) of the loaded sound banks. Every
// handle starts unresolved; it is resolved from its lookup record when an
// instance is first made through it, and the resolvable groups are resolved
// again whenever the bank loader's queue drains.
#include "audio/engine/modules/Vrisk.h"

#include <cstdint>

enum SoundHandleId : int {
    // nitrous group
    kSH_Intensity,
    kSH_FX_NITROUS,
    kSH_FX_PURGE,
    kSH_FX_SHIFTING_01,
    kSH_FX_Camera,
    kSH_FX_UVES,
    kSH_FX_Grind,
    // car group
    kSH_Sputter_Message,
    kSH_CAR_SWTN,
    kSH_CAR_WHINE,
    kSH_CAR_TRANNY,
    kSH_CAR_Sputter,
    kSH_CAR_SputOutput,
    kSH_FX_BOG,
    kSH_FX_REV,
    kSH_FX_Backfire,
    // surface group
    kSH_FX_SKID_NG,
    kSH_FX_ROLL,
    kSH_FX_RUMBLE,
    kSH_FX_ROLL_TRANS,
    kSH_FX_BODY,
    kSH_FX_DEFECT,
    // single handles
    kSH_FX_BLOWER,
    kSH_FX_WIND,
    kSH_FX_WIND_Weather,
    kSH_FX_TURBO_01,
    kSH_PlayCommonSample,
    kSH_PlayFrontEndSample,
    kSH_FX_Wind_Tunnel,
    // resolved on use only
    kSH_FX_DAMAGE,
    kSH_FX_RAD,
    kSH_FX_SCRAPE,
    kSH_FX_Track,
    kSH_FX_Stands,
    kSH_Rnd_Shuffle_Track,
    kSH_Rnd_Suffle_Stands,
    kSoundHandleCount
};

struct SoundHandle {
    VriskHandle handle;
    VriskLookupRecord record;
    bool symbol;    // resolved in the module's symbol table, else its class table
    bool onUseOnly; // not re-resolved when the bank queue drains
};

SoundHandle& GetSoundHandle(SoundHandleId id);

// Resolves one handle from its lookup record (Vrisk's code).
int32_t ResolveSoundHandle(SoundHandleId id);
// Resolves every handle but the on-use-only ones, group by group: nitrous,
// car, "FX_BLOWER", surface, "FX_WIND", "FX_WIND_Weather", "FX_TURBO_01",
// "PlayCommonSample", "PlayFrontEndSample", "FX_Wind_Tunnel".
void ResolveSoundHandleGroups();
// Makes an instance of the handle's class; when that fails, resolves the
// handle and tries once more. 0 or the runtime's negative code.
int32_t CreateSoundInstance(SoundHandleId id, void* payload, VriskInstance** out);
// Every handle back to unresolved (as before the program main; tests).
void ResetSoundHandles();

// The scrape module's speed input: the effect events' variable
// "FX_SCRAPE_Speed" (hundredths of a mile per hour), set while a scrape
// plays. The handle resolves on use and again when found stale; without the
// variable (no effect events loaded) nothing is set. 0 or the runtime's
// negative code.
int32_t SetScrapeSpeedVariable(uint32_t speed);
