// The event being raced as the race-flow scripts reach it: the global GEvent
// (the event that exists when the library is registered) with the methods of
// "GEvent". A method called on a missing event does nothing and gives false.
#include "gameplay/GEvent.h"
#include "script/LuaLibrary.h"
#include "script/LuaRegister.h"

namespace {

constexpr const char* kEvent = "GEvent";

void RegisterEvent(lua_State* L) {
    LuaRegisterGlobalObject("GEvent", L, GEvent::Get(), kEvent);
    LuaRegisterMethod(kEvent, L, "Prepare", &GEvent::Prepare);
    LuaRegisterMethod(kEvent, L, "Tally", &GEvent::Tally);
    LuaRegisterMethod(kEvent, L, "BestowRewards", &GEvent::BestowRewards);
    LuaRegisterMethod(kEvent, L, "Cleanup", &GEvent::Cleanup);
    LuaRegisterMethod(kEvent, L, "Reset", &GEvent::Reset);
    LuaRegisterMethod(kEvent, L, "IsFirstHeat", &GEvent::IsFirstHeat);
    LuaRegisterMethod(kEvent, L, "IsLastHeat", &GEvent::IsLastHeat);
    LuaRegisterMethod(kEvent, L, "IsMultiHeat", &GEvent::IsMultiHeat);
}

const LuaLibraryRegistration gEvent(LuaLibraryBlock::Event, RegisterEvent);

} // namespace
