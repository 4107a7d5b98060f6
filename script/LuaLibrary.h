#pragma once
// The order in which the script library is registered into a new script
// state, once per gameplay activity, before the heap image is taken. Each
// block is filled by registrars of the libraries that own its functions;
// the bindable objects bind themselves between the main table and the
// closing block.
#include <lua.hpp>

#include <cstdint>
#include <vector>

enum class LuaLibraryBlock : uint8_t {
    // The small set: Table.Randomize, LuaDebug.ExecuteLine, Lua.ResetHeap,
    // Debug.Print, Debug.PrintInstance, Debug.Assert, Platform.IsNextGen,
    // Game.SetTimer, Game.KillTimer.
    SmallSet,
    // The main table, in order.
    MainHead, // Table.Randomize, Debug.ExecuteDebugScript, LuaDebug.ExecuteLine
    Activity,
    Audio,
    MiniMap,
    Bin,
    Math,
    Camera,
    NIS,
    Debug,
    HUD,
    GameFirst,  // Game.SabotageEngine .. Game.GetCurrentHubDifficultyLevel
    RaceStatus, // the global RaceStatus, the GRaceStatus and GRacerInfo methods
    Event,      // the global GEvent and its methods
    Career,     // the global Career
    GameRest,   // the other Game functions, ISimable.IsPlayer, Debug.IsDebugScriptActive,
                // Music, Speech, Render, Racer
    // After the bindable objects: the global GMoviePlayer and its methods,
    // Movie.RefreshTrackAfterPlaying, Track.EnableZoneSwitching,
    // Game.CheckKingHubDominated.
    Closing,
    Count
};

using LuaRegistrar = void (*)(lua_State* state);

class LuaLibrary {
public:
    // Adds a registrar at the end of its block.
    void Add(LuaLibraryBlock block, LuaRegistrar registrar);
    // Runs every block in order, binding the bindable objects (in their list
    // order) after the main table.
    void Register(lua_State* state) const;

private:
    std::vector<LuaRegistrar> mBlocks[static_cast<int>(LuaLibraryBlock::Count)];
};

// The game's library, filled at start-up by the owners of the functions.
LuaLibrary& TheLuaLibrary();

// Adds a registrar to the game's library from a static initialiser.
struct LuaLibraryRegistration {
    LuaLibraryRegistration(LuaLibraryBlock block, LuaRegistrar registrar) {
        TheLuaLibrary().Add(block, registrar);
    }
};

// Registers the game's library into a new state.
void LuaRegisterLibrary(lua_State* state);
