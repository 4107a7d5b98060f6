#pragma once
// The game-mode flags and the online predicates.
#include <cstdint>

enum GameModeFlag : uint32_t {
    kGameMode_Offline = 1,
    kGameMode_Online = 2,
    kGameMode_Disconnected = 4,
};

// The race-flow message adapters of the three modes, installed by gameplay.
struct GameModeAdapters {
    void (*activate[3])(bool on); // offline, online, disconnected
};
void SetGameModeAdapters(const GameModeAdapters* adapters);

// Stores the flags; then, by the first bit set in the order 1, 2, 4,
// deactivates the other two adapters and activates the one for that mode.
void SetGameModeFlags(uint32_t flags);
uint32_t GetGameModeFlags();
// Gameplay has stopped: every installed adapter is deactivated and the flags
// cleared.
void DeactivateGameModeAdapters();
// True when the flags hold 2 or 4.
bool IsOnlineGameMode();
// True when the flags hold 4.
bool IsDisconnectedGameMode();

// True when the data-access value 3036 is non-zero: asked of the data-access
// layer through the installed query (false without one).
bool IsOnlineGame();
void SetOnlineGameQuery(bool (*query)());

// A platform byte set from the settings; while it is set the game flow
// resumes the file thread on entering the front end and suspends it on
// leaving.
extern uint8_t StreamingInstallFlag;

// The demonstration-disc interface: its launch mode (4: the demonstration is
// restarted rather than left) and the quit reason given by the quit-demo event.
struct DemoDiskState {
    int32_t launchMode = 0;
    int32_t quitReason = 0;
};
extern DemoDiskState DemoDisk;
