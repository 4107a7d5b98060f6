/*
 * Turns the race flow's Lua source into gameplay collections. AddRaceFlow parses the source into a
 * prelude, a list of states and the handlers, then writes the template, the states and one handler
 * collection for each pairing of a handler with one of its states. Compile builds the Lua text for
 * such a pairing and returns it as bytecode. The key functions tie it together: the same hashed
 * paths name the collections, link them to each other and name the compiled functions.
 */
#include "tools/mkdata/RaceFlowScripts.h"

#include "attrib/Key.h"
#include "attrib/writers/VaultWriter.h"
#include "game/hermes/ScriptMessages.h"
#include "gameplay/GActivity.h"
#include "gameplay/GRuntimeInstance.h"
#include "gameplay/GRuntimeKinds.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace RaceFlowScripts {

namespace {

// The runtime kind attribute's values of a handler and a state.
constexpr int32_t kHandlerKind = 2, kStateKind = 3;
constexpr const char* kMarker = "--@";

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Empty pieces are dropped, so "a,,b" gives a and b, and "," gives an empty list, which Parse
// rejects.
std::vector<std::string> SplitStates(const std::string& list) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from <= list.size()) {
        const size_t comma = list.find(',', from);
        const std::string state = list.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        if (!state.empty()) out.push_back(state);
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    return out;
}

const Hermes::ScriptMessageKind* VisibleKind(const std::string& name) {
    for (const Hermes::ScriptMessageKind& kind : Hermes::ScriptMessages::All())
        if (kind.scriptVisible && name == kind.name) return &kind;
    return nullptr;
}

// The writer lua_dump calls, possibly several times for one chunk, so it appends; returning 0
// tells Lua to go on.
int Dump(lua_State*, const void* p, size_t n, void* ud) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(ud);
    bytes->insert(bytes->end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return 0;
}

} // namespace

// On failure `out` keeps what was read before the bad line, so use it only when this returns true.
bool Parse(const std::string& source, Flow& out, std::string& error) {
    out = Flow{};
    std::istringstream in(source);
    Handler* current = nullptr;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        // The marker counts only at the very start of a line; an indented "--@" stays ordinary
        // text of the prelude or body.
        if (line.rfind(kMarker, 0) != 0) {
            (current != nullptr ? current->body : out.prelude) += line + "\n";
            continue;
        }
        // Exactly two words are accepted, so the state list may hold no spaces: "a,b msg" passes,
        // while "a, b msg" has three words and fails.
        const std::vector<std::string> words = Words(line.substr(std::strlen(kMarker)));
        const std::vector<std::string> states = words.size() == 2 ? SplitStates(words[0]) : std::vector<std::string>{};
        const Hermes::ScriptMessageKind* kind = words.size() == 2 ? VisibleKind(words[1]) : nullptr;
        if (states.empty() || kind == nullptr) {
            error = std::string(kSourceName) + ":" + std::to_string(number) +
                    ": a handler line names its states and a script-visible message";
            return false;
        }
        Handler h;
        h.states = states;
        h.message = words[1];
        h.messageKind = kind->key;
        h.line = number;
        out.handlers.push_back(std::move(h));
        // Taken anew after each push_back, since growing the vector may move the handlers and
        // leave the old pointer dangling.
        current = &out.handlers.back();
        for (const std::string& s : states)
            if (std::find(out.states.begin(), out.states.end(), s) == out.states.end()) out.states.push_back(s);
    }
    return true;
}

uint32_t FlowKey() {
    return Attrib::StringToKey(kFlowName);
}

uint32_t StateKey(const std::string& state) {
    return Attrib::StringToKey((std::string(kFlowName) + "/" + state).c_str());
}

// The hashed text is a path, such as "race_flow/a/m" for message m in state a, so the same message
// in another state has another key.
uint32_t HandlerKey(const std::string& state, const std::string& message) {
    return Attrib::StringToKey((std::string(kFlowName) + "/" + state + "/" + message).c_str());
}

std::vector<uint8_t> Compile(const Flow& flow, const Handler& handler, const std::string& state,
                             std::string& error) {
    // The prelude on its own lines, blank lines up to the handler's line,
    // which opens the function, then the body on its lines.
    std::string text = flow.prelude;
    const int preludeLines = int(std::count(flow.prelude.begin(), flow.prelude.end(), '\n'));
    for (int line = preludeLines + 1; line < handler.line; ++line)
        text += "\n";
    char header[64];
    std::snprintf(header, sizeof header, "function h_%08X(activity, payload, t)\n",
                  unsigned(HandlerKey(state, handler.message)));
    text += header + handler.body + "end\n";
    std::vector<uint8_t> out;
    lua_State* L = luaL_newstate();
    if (L == nullptr) {
        error = "no interpreter state";
        return out;
    }
    // The leading "@" makes Lua treat the name as a file's, so its messages begin with the file
    // name and line.
    const std::string chunkName = std::string("@") + kSourceName;
    // This only compiles the text; neither the prelude nor the function runs here.
    if (luaL_loadbuffer(L, text.data(), text.size(), chunkName.c_str()) != 0) {
        // Copied into `error` before lua_close, which frees the interpreter's string.
        error = lua_tostring(L, -1);
    } else {
        lua_dump(L, &Dump, &out);
    }
    lua_close(L);
    return out;
}

void AddRaceFlow(Attrib::VaultWriter& w, uint32_t C, uint32_t raceRoot) {
    Flow flow;
    std::string error;
    if (!Parse(Source(), flow, error)) {
        std::fprintf(stderr, "tarmac-mkdata: %s\n", error.c_str());
        std::abort();
    }
    auto add = [&](uint32_t key, uint32_t parent, const std::string& name, int32_t kind, bool isTemplate) {
        w.AddCollection(C, key, parent);
        w.SetLayoutText(C, key, 0, name.c_str());
        w.SetLayoutText(C, key, 4, (std::string("gameplay/") + kFlowName + "/" + name).c_str());
        if (isTemplate) w.SetLayout(C, key, 20, uint8_t(1));
        if (kind != 0) w.Set(C, key, kRuntimeKindAttribute, kind);
    };
    // The template, a race of none of its own: the races descend from it.
    w.AddCollection(C, FlowKey(), raceRoot);
    w.SetLayoutText(C, FlowKey(), 0, kFlowName);
    w.SetLayoutText(C, FlowKey(), 4, (std::string("gameplay/") + kFlowName).c_str());
    w.SetLayout(C, FlowKey(), 20, uint8_t(1));
    const uint32_t stateBase = kKindBaseCollection[kKindState];
    const uint32_t handlerBase = kKindBaseCollection[kKindHandler];
    // Parse lists a state once however many handlers name it, so each state gets a single
    // collection.
    for (const std::string& state : flow.states) {
        add(StateKey(state), stateBase, state, kStateKind, false);
        w.Set(C, StateKey(state), GActivityKeys::kStateOwner, FlowKey());
    }
    for (const Handler& h : flow.handlers)
        for (const std::string& state : h.states) {
            const uint32_t key = HandlerKey(state, h.message);
            add(key, handlerBase, state + "/" + h.message, kHandlerKind, false);
            w.Set(C, key, GActivityKeys::kMessageId, h.messageKind);
            w.Set(C, key, GActivityKeys::kHandlerState, StateKey(state));
            w.Set(C, key, GActivityKeys::kHandlerOwner, FlowKey());
            // Compiled again for each state, because the function's name holds the key of that
            // state's handler.
            const std::vector<uint8_t> chunk = Compile(flow, h, state, error);
            if (chunk.empty()) {
                // The scripts are the project's own: one that does not
                // compile is a fault of the tool, not of data.
                std::fprintf(stderr, "tarmac-mkdata: %s\n", error.c_str());
                std::abort();
            }
            w.SetBlob(C, key, GActivityKeys::kBytecode, chunk.data(), uint32_t(chunk.size()));
        }
}

} // namespace RaceFlowScripts
