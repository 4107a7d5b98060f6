#pragma once
// What the script functions of the game's tables share: checked arguments
// for runtime instances, the racers and players they address, the HUD
// flashers they queue and the texts those carry.
//
// Script values are outside data: a runtime-instance argument is taken only
// when its first word is the address of a live instance of the expected
// kind (any other userdata, a stale or a foreign one, converts to null), and
// racer numbers outside the race's racers address no racer.
#include "script/LuaGameServices.h"
#include "script/LuaRegister.h"
#include "script/LuaVehicles.h"

#include <cstdint>

class GActivity;
class GCharacter;
class GRaceParameters;
class GRaceStatus;
class GRuntimeInstance;
class GTrigger;
class IPlayer;
class ISimable;
struct GRacerInfo;

// The live runtime instance at `index` of the kind (-1: any kind), null
// otherwise. Nothing behind the value is read before it is found live.
GRuntimeInstance* LuaToLiveInstance(lua_State* state, int index, int kind);

// Argument types of the script functions that take runtime instances.
struct LuaActivityArg {
    GActivity* activity;
};
struct LuaTriggerArg {
    GTrigger* trigger;
};
struct LuaCharacterArg {
    GCharacter* character;
};
// Any live runtime instance: a marker or trigger that gives a place, an
// object of which only the collection key is read.
struct LuaInstanceArg {
    GRuntimeInstance* instance;
};
// A simable value where nil has a meaning of its own: `nil` is set for nil
// or a missing argument only, so that a stale or foreign value (a simable of
// its own that is gone) is not taken for nil.
struct LuaSimableOrNilArg {
    ISimable* simable;
    bool nil;
};
template <> struct LuaArg<LuaSimableOrNilArg> {
    static LuaSimableOrNilArg Get(lua_State* L, int i) {
        return {LuaToSimable(L, i), lua_isnoneornil(L, i) != 0};
    }
};
template <> struct LuaArg<LuaActivityArg> { static LuaActivityArg Get(lua_State* L, int i); };
template <> struct LuaArg<LuaTriggerArg> { static LuaTriggerArg Get(lua_State* L, int i); };
template <> struct LuaArg<LuaCharacterArg> { static LuaCharacterArg Get(lua_State* L, int i); };
template <> struct LuaArg<LuaInstanceArg> {
    static LuaInstanceArg Get(lua_State* L, int i) { return {LuaToLiveInstance(L, i, -1)}; }
};

namespace LuaGame {

// The race status, null when none exists; its race parameters, null
// without a race status or race.
GRaceStatus* Race();
GRaceParameters* RaceParams();
// The racer whose vehicle is the simable; null for a null simable or none.
GRacerInfo* RacerOf(const ISimable* simable);
// The racer of a number counted from 1, or of a slot counted from 0; null
// outside the race's racers.
GRacerInfo* RacerByNumber(int number);
GRacerInfo* RacerBySlot(int slot);
// The handle of a simable, null for none.
HSIMABLE Handle(const ISimable* simable);
// The simable of a racer's vehicle, null when it is gone.
ISimable* SimableOf(const GRacerInfo* racer);

// The speed of the vehicle's body in km/h, 0 without a body.
float BodySpeedKmh(HSIMABLE vehicle);
// Whether the address is a live runtime instance of the kind.
bool IsLiveInstance(const void* address, int kind);
// The race a trigger leads to: the gameplay manager's trigger of the same
// key names a race collection (its attribute 0x277566F3); null when there is
// no such trigger, key or race.
GRaceParameters* RaceOfTrigger(const GRuntimeInstance* trigger);

// The vehicle is driven by a player; that player's number in the local
// list (-1 for none).
bool DrivenByPlayer(HSIMABLE vehicle);
int PlayerNumberOf(HSIMABLE vehicle);
// The local players: the first, the last, the n-th (null when none).
IPlayer* FirstLocalPlayer();
IPlayer* LastLocalPlayer();
IPlayer* LocalPlayer(int number);
// The vehicle a player drives, null when none.
ISimable* SimableOfPlayer(const IPlayer* player);
// The local player `number` has an active HUD.
bool IsHudActive(int number);

// A text buffer for an event that holds its text by address until the
// queue runs it: one of a ring of buffers of kTextSize bytes, reused in turn.
constexpr int kTextSize = 128;
constexpr int kTextRing = 32;
char* TextBuffer();
// A copy of the text (at most `size` - 1 characters) in a text buffer.
const char* KeepText(const char* text, int size = kTextSize);

// Queues the generic flasher of a local player's HUD when the HUD is active:
// the text (copied), icon 0, the style key, display values 1, 1 and `value`.
void PostGenericFlasher(const char* text, uint32_t style, int value, int player);

// The first text, a line break and the second (the first alone for a null
// second), cut to `size` - 1 characters and terminated.
void JoinLines(char* out, int size, const char* first, const char* second);

// The language text of a key; never null.
const char* Text(uint32_t key);
// A language format of that key expanded with typed arguments.
void FormatText(char* out, int size, uint32_t key, const LuaTextArg* args, int count);
// A data value, or `fallback` when it cannot be read.
int DataValue(int id, int fallback);
// Whole ticks of 1/4000 s for a script's seconds, rounded, within the range
// of the tick count (NaN gives 0).
int32_t SecondsToTicks(float seconds);

// The place of a marker (or of any instance that gives one) and its
// direction (0, 0, 1 when it gives none); false without a place.
bool MarkerPose(const GRuntimeInstance* marker, Vector3& position, Vector3& direction);
// The local human players' racers, in racer order, on the grid slots behind
// a pose (two columns, rows behind it), each slot snapped to the road: their
// vehicles are put on the ground there and the racers keep it as their
// start record.
void PlaceLocalPlayersAt(const Vector3& position, const Vector3& direction);

// Starts a cinematic as NIS.Play does: the object's collection key (0 for
// none), the scene name and category, the index and two texts.
void PlayNIS(uint32_t object, const char* scene, const char* category, int index, const char* first,
             const char* second);

// The services.
inline LuaVehicles& Vehicles() {
    return LuaVehiclesService::Get();
}

} // namespace LuaGame
