#pragma once
// The sample's race flow (scripts/race_flow.lua) in the gameplay data: the
// flow's template collection under the race root, which owns the flow's
// states and their handlers; each handler's chunk is precompiled by the
// interpreter library the game links and stored in its collection, as the
// game's scripts arrive. Every race that descends from the template runs
// the flow as its activity.
//
// The source is the prelude (everything before the first handler) and
// handlers, each one starting at a line "--@ <states> <message>" (states
// separated by commas, the message a script-visible kind) and running to the
// next such line. A handler's chunk defines the global function
// "h_%08X" of its collection key with the arguments (activity, payload, t):
// the prelude, then the body, on the lines they have in the source, so that
// a message from the interpreter gives the line of the source file.
#include <cstdint>
#include <string>
#include <vector>

namespace Attrib {
class VaultWriter;
}

namespace RaceFlowScripts {

// The flow's name (the template's key is its attribute key) and the name
// its chunks are compiled under.
inline constexpr const char* kFlowName = "race_flow";
inline constexpr const char* kSourceName = "race_flow.lua";

struct Handler {
    std::vector<std::string> states;
    std::string message;
    uint32_t messageKind = 0;
    int line = 0; // the "--@" line, from 1
    std::string body;
};

struct Flow {
    std::string prelude;
    std::vector<std::string> states; // in the order the handlers name them
    std::vector<Handler> handlers;
};

// The source of the sample's flow, as the build read it.
const std::string& Source();

// False, with a message naming the line, for a handler line without states
// or message, or with a message that is not a script-visible kind.
bool Parse(const std::string& source, Flow& out, std::string& error);

// The keys of a state and of the handler of a message in a state.
uint32_t FlowKey();
uint32_t StateKey(const std::string& state);
uint32_t HandlerKey(const std::string& state, const std::string& message);

// The chunk of a handler in one of its states: empty, with the compiler's
// message, when it does not compile.
std::vector<uint8_t> Compile(const Flow& flow, const Handler& handler, const std::string& state,
                             std::string& error);

// Adds the definitions the flow's collections use to the gameplay class,
// then the template (under `raceRoot`), its states and handlers. A flow
// that does not parse or compile is a fault of the tool: it stops.
void AddRaceFlow(Attrib::VaultWriter& gameplay, uint32_t gameplayClass, uint32_t raceRoot);

} // namespace RaceFlowScripts
