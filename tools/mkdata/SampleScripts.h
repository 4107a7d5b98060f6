#pragma once
// The sample's race flow: a race flow template with two states and the
// precompiled scripts of their handlers, and two race activities made from
// it, written into the resident gameplay pack. The scripts run as the race
// and career flow does: a message on the "Gameplay" port reaches the
// handlers of each active race's current state.
//
//   "initial"  entry: notes that a state's entry has no payload;
//              MEnteringGameplay: counts it, checks the payload and the
//              activity, and posts MCountdownDone once for all races;
//              MCountdownDone: counts it and changes to "run".
//   "run"      MEnterRaceOverFlow: counts the race's end and names it.
//
// Each script keeps what it counts in its activity's script table.
#include <cstdint>

namespace Attrib {
class VaultWriter;
}

namespace SampleScripts {

// The race flow template, its states and the two races (the first one's
// script table is kept in saves).
constexpr uint32_t kRaceFlow = 0x7AC00001u;
constexpr uint32_t kInitialState = 0x7AC00010u;
constexpr uint32_t kRunState = 0x7AC00011u;
constexpr uint32_t kFirstRace = 0x7AC00020u;
constexpr uint32_t kSecondRace = 0x7AC00021u;
// The handlers; each one's script defines the function "h_%08X" of its key.
constexpr uint32_t kOnInitialEnter = 0x7AC00101u;
constexpr uint32_t kOnEnteringGameplay = 0x7AC00102u;
constexpr uint32_t kOnCountdownDone = 0x7AC00103u;
constexpr uint32_t kOnRaceOver = 0x7AC00104u;

// Adds the definitions the race flow's collections use to the gameplay
// class of the vault (which defines the class with its layout, the runtime
// kind and the children list), then the collections with their scripts.
void AddRaceFlow(Attrib::VaultWriter& gameplay, uint32_t gameplayClass);

} // namespace SampleScripts
