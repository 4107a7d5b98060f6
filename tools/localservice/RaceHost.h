#pragma once
// The race host: a process of its own (the game link's tunnel hook belongs
// to a process) that logs in to a local service with a dedicated account and
// hosts a dedicated game in its lobby ("HTTYPE" "D"), with the game protocol
// version and "matchmaking_state" 0, so that a play-now pool can reset it;
// or, when asked, a game open at once ("matchmaking_state" 1, with the
// "game_type" and "playnow_partition" the game's quick match filters on) for
// searches. A player who joins a game whose hub is known is sent its data.
// The game manager holds the reservations of each reset and admits the
// reserved players. It prints "hosting <game id>" once its game exists and
// "reset <size> <user ids>" after each reset.
#include <atomic>
#include <string>

namespace localservice {

struct RaceHostOptions {
    std::string settingsFolder; // where settings.ini names the service
    std::string account;
    std::string passwordFile; // the account's password, its first line
    std::string version;      // "" = the game's protocol version text
    bool openAtOnce = false;
    // With openAtOnce: the open game's hub (0: none until a player sends
    // one); each player who joins is sent its data.
    uint32_t openHub = 0;
    int capacity = 8;
    // The hub's countdown from the first player entering it to the loading.
    int hubSeconds = 30;
    // The car of the computer drivers that fill the grid when the hub's
    // leader asks for them.
    uint32_t aiCarKey = 0;
};

// Runs until stop holds; 0, or 1 with a reason when the login or the game
// fails.
int RunRaceHost(const RaceHostOptions& options, const std::atomic<bool>& stop, std::string* error);

} // namespace localservice
