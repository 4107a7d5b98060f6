/*
 * Turns script arguments into live game objects and gathers the lookups that script functions
 * share: racers, players, vehicles, triggers, texts and times. An object argument is first matched
 * against the runtime instance lists and only then cast to its class. The lookups accept missing
 * objects and answer null, 0, false or -1, so one result can be passed straight to the next, as in
 * SimableOf(RacerByNumber(1)).
 */
#include "script/LuaGameFunctions.h"

#include "core/Listable.h"
#include "core/PlayerList.h"
#include "game/events/Events.h"
#include "game/sim/Player.h"
#include "game/sim/Simable.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GActivity.h"
#include "gameplay/GCharacter.h"
#include "gameplay/GManager.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/GRacerInfo.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GTrigger.h"
#include "gameplay/RaceServices.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kTriggerRaceAttribute = 0x277566F3u;

// Compares addresses only, so a stale or made-up address is never dereferenced. Being in the list
// is not enough: the member must also report itself alive.
bool InKindList(const void* address, int kind) {
    const GRuntimeInstance* head = GRuntimeInstance::ListHead(kind);
    const GRuntimeInstance* i = head;
    while (i != nullptr) {
        if (i == address) return i->IsAlive();
        i = i->GetNext();
        if (i == head) break;
    }
    return false;
}

} // namespace

bool LuaGame::IsLiveInstance(const void* address, int kind) {
    return address != nullptr && InKindList(address, kind);
}

GRuntimeInstance* LuaToLiveInstance(lua_State* state, int index, int kind) {
    void* address = LuaToObject(state, index);
    if (address == nullptr) return nullptr;
    // A kind of 0 or more limits the match to that list; a negative kind searches them all.
    if (kind >= 0) return InKindList(address, kind) ? static_cast<GRuntimeInstance*>(address) : nullptr;
    for (int k = 0; k < kNumRuntimeKinds; ++k)
        if (InKindList(address, k)) return static_cast<GRuntimeInstance*>(address);
    return nullptr;
}

LuaActivityArg LuaArg<LuaActivityArg>::Get(lua_State* L, int i) {
    // The downcast holds because only an address found in the activity list gets here; anything
    // else arrives as null. The trigger and character versions rely on the same check.
    return {static_cast<GActivity*>(LuaToLiveInstance(L, i, kKindActivity))};
}

LuaTriggerArg LuaArg<LuaTriggerArg>::Get(lua_State* L, int i) {
    return {static_cast<GTrigger*>(LuaToLiveInstance(L, i, kKindTrigger))};
}

LuaCharacterArg LuaArg<LuaCharacterArg>::Get(lua_State* L, int i) {
    return {static_cast<GCharacter*>(LuaToLiveInstance(L, i, kKindCharacter))};
}

namespace LuaGame {

GRaceStatus* Race() {
    return GRaceStatus::Get();
}

GRaceParameters* RaceParams() {
    GRaceStatus* race = Race();
    return race != nullptr ? race->GetRaceParameters() : nullptr;
}

GRacerInfo* RacerOf(const ISimable* simable) {
    GRaceStatus* race = Race();
    if (race == nullptr || simable == nullptr) return nullptr;
    return race->GetRacerInfo(simable->GetInstanceHandle());
}

GRacerInfo* RacerByNumber(int number) {
    // Numbers count from 1 and slots from 0, so number 1 is slot 0, while 0 and negative numbers
    // give null.
    return number >= 1 ? RacerBySlot(number - 1) : nullptr;
}

GRacerInfo* RacerBySlot(int slot) {
    GRaceStatus* race = Race();
    return race != nullptr ? race->GetRacerInfoByIndex(slot) : nullptr;
}

HSIMABLE Handle(const ISimable* simable) {
    return simable != nullptr ? simable->GetInstanceHandle() : nullptr;
}

ISimable* SimableOf(const GRacerInfo* racer) {
    // The racer stores a handle, not a pointer, so the simable is looked up anew each time.
    return racer != nullptr && racer->simable != nullptr ? ISimable::FindInstance(racer->simable) : nullptr;
}

float BodySpeedKmh(HSIMABLE vehicle) {
    RacerVehicles& vehicles = RacerVehiclesService::Get();
    Vector3 position{}, up{}, forward{};
    // The pose is discarded; GetBody is called only to learn whether the vehicle has a body, and
    // without one the speed is 0.
    if (vehicle == nullptr || !vehicles.Exists(vehicle) || !vehicles.GetBody(vehicle, position, up, forward))
        return 0.0f;
    const Vector3 v = vehicles.LinearVelocity(vehicle);
    // Metres per second to kilometres per hour: a velocity of (3, 0, 4) has length 5 and gives 18.
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z) * 3600.0f / 1000.0f;
}

GRaceParameters* RaceOfTrigger(const GRuntimeInstance* trigger) {
    GRaceDatabase* db = GRaceDatabase::Get();
    if (db == nullptr || trigger == nullptr) return nullptr;
    // The attribute is read from the trigger the manager finds under this key, not from the
    // instance passed in. A key of 0 means that no race is attached.
    const GTrigger* own = GManager::FindTriggerByKey(trigger->GetKey());
    const uint32_t key = own != nullptr ? GameplayAttrib::Read<uint32_t>(own, kTriggerRaceAttribute) : 0;
    return key != 0 ? db->FindRace(key) : nullptr;
}

bool DrivenByPlayer(HSIMABLE vehicle) {
    RacerVehicles& vehicles = RacerVehiclesService::Get();
    return vehicle != nullptr && vehicles.Exists(vehicle) && vehicles.IsPlayer(vehicle);
}

int PlayerNumberOf(HSIMABLE vehicle) {
    RacerVehicles& vehicles = RacerVehiclesService::Get();
    return vehicle != nullptr && vehicles.Exists(vehicle) ? vehicles.PlayerNumber(vehicle) : -1;
}

IPlayer* FirstLocalPlayer() {
    return IPlayer::GetFirst(PLAYER_LOCAL);
}

IPlayer* LastLocalPlayer() {
    const unsigned n = IPlayer::Count(PLAYER_LOCAL);
    // The count is tested first because n - 1 would wrap round for an unsigned 0.
    return n > 0 ? IPlayer::Get(PLAYER_LOCAL, n - 1) : nullptr;
}

IPlayer* LocalPlayer(int number) {
    // Numbers count from 0 here: with two local players, 0 and 1 are valid. The sign is tested
    // before the cast, which would turn -1 into a huge index.
    if (number < 0 || static_cast<unsigned>(number) >= IPlayer::Count(PLAYER_LOCAL)) return nullptr;
    return IPlayer::Get(PLAYER_LOCAL, static_cast<unsigned>(number));
}

ISimable* SimableOfPlayer(const IPlayer* player) {
    return player != nullptr ? player->GetSimable() : nullptr;
}

bool IsHudActive(int number) {
    const IPlayer* player = LocalPlayer(number);
    return player != nullptr && player->IsHudActive();
}

char* TextBuffer() {
    // Static storage keeps a returned pointer usable after the call, but its text is overwritten
    // once kTextRing further calls have gone round the ring.
    static char ring[kTextRing][kTextSize];
    static int next = 0;
    char* buffer = ring[next];
    next = (next + 1) % kTextRing;
    buffer[0] = '\0';
    return buffer;
}

const char* KeepText(const char* text, int size) {
    char* buffer = TextBuffer();
    if (text == nullptr) return buffer;
    // A size counts the terminator, so 8 keeps at most 7 characters. Zero, negative or too large a
    // size means the whole buffer.
    const int room = size > 0 && size < kTextSize ? size : kTextSize;
    std::strncpy(buffer, text, static_cast<size_t>(room - 1));
    // strncpy writes no terminator when the text fills the room.
    buffer[room - 1] = '\0';
    return buffer;
}

void PostGenericFlasher(const char* text, uint32_t style, int value, int player) {
    if (!IsHudActive(player)) return;
    EFlasherGeneric::Post(player, KeepText(text), 0u, style, 1, 1, value);
}

void JoinLines(char* out, int size, const char* first, const char* second) {
    if (out == nullptr || size <= 0) return;
    int n = 0;
    auto append = [&](const char* text) {
        // Stopping at size - 1 reserves the last place for the terminator: with size 6, "abc" and
        // "def" give "abc", a newline and "d".
        for (; text != nullptr && *text != '\0' && n < size - 1; ++text)
            out[n++] = *text;
    };
    append(first);
    if (second != nullptr) {
        append("\n");
        append(second);
    }
    out[n] = '\0';
}

const char* Text(uint32_t key) {
    const char* text = LuaFrontEndService::Get().GetText(key);
    return text != nullptr ? text : "";
}

void FormatText(char* out, int size, uint32_t key, const LuaTextArg* args, int count) {
    if (out == nullptr || size <= 0) return;
    // Ended here in case Format writes nothing, and again after it in case the text fills the
    // buffer.
    out[0] = '\0';
    LuaFrontEndService::Get().Format(out, size, Text(key), args, count);
    out[size - 1] = '\0';
}

int DataValue(int id, int fallback) {
    int value = fallback;
    // The fallback is returned on failure even if the call has changed value.
    return LuaFrontEndService::Get().GetDataValue(id, value) ? value : fallback;
}

bool MarkerPose(const GRuntimeInstance* marker, Vector3& position, Vector3& direction) {
    if (marker == nullptr || !marker->GetPosition(position)) return false;
    // Set beforehand so that a marker without a direction still gives a usable one; only a missing
    // position makes the call fail.
    direction = Vector3{0.0f, 0.0f, 1.0f};
    marker->GetDirection(direction);
    return true;
}

int32_t SecondsToTicks(float seconds) {
    // There are 4000 ticks to a second, and the added half rounds positive times to the nearest
    // tick: 0.0002 s gives 0.8 + 0.5 = 1.3, cut to 1.
    const float ticks = seconds * 4000.0f + 0.5f;
    // The comparison is negated so that NaN, which fails every comparison, lands here and gives 0.
    // Both limits clamp before the cast, since converting a float outside the int32_t range is
    // undefined.
    if (!(ticks > -2147483520.0f)) return std::isnan(ticks) ? 0 : INT32_MIN;
    if (!(ticks < 2147483520.0f)) return INT32_MAX;
    return static_cast<int32_t>(ticks);
}

} // namespace LuaGame
