#pragma once
// The online sub-layer (ids 12000-12023): the saved online account details
// and login options, and the state of the online hub and of the online race
// being played; and the online commands through which the online screens
// start and cancel matchmaking, leave an online race, list the race's
// players and upload a car photo. Everything forwards to online play; while
// there is no online game the ids answer their stated defaults.
//
// The saved account password (id 12018) is a secret: it is never printed or
// logged, and a get copies it only into the caller's buffer.
#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALOnlineStats.h"

#include <cstddef>
#include <cstdint>

// The saved online account details, in the order they are written and read.
struct OnlineUserProfile {
    static constexpr int kNameSize = 32;
    static constexpr int kPasswordSize = 32;
    static constexpr int kShortTextSize = 4;
    static constexpr int kTextSize = 21;

    char mAccountName[kNameSize];    // 12017
    char mPassword[kPasswordSize];   // 12018
    char mShortText[kShortTextSize]; // 12020
    char mText[kTextSize];           // 12021
    uint8_t mFlag1;                  // 12003
    uint8_t mRememberAccount;        // 12000
    uint8_t mFlag2;                  // 12001
    uint8_t mFlag3;                  // 12002
    uint8_t mFirstTime;              // 12004

    // The four texts and the first four flags cleared, the first-time flag
    // set.
    void Reset();
};
static_assert(sizeof(OnlineUserProfile) == 94);
static_assert(offsetof(OnlineUserProfile, mPassword) == 32 && offsetof(OnlineUserProfile, mShortText) == 64 &&
              offsetof(OnlineUserProfile, mText) == 68 && offsetof(OnlineUserProfile, mFlag1) == 89 &&
              offsetof(OnlineUserProfile, mFirstTime) == 93);

// The process's record (reset at start-up); the profile file saves it.
OnlineUserProfile& GetOnlineUserProfile();

// The remembered login: the token the online service issued for the
// remembered account (its encrypted login info), kept in place of the
// password, which is never kept. Empty when there is none. Each change is
// handed to the keeper, when one is installed, so that it is kept (or
// dropped) at once.
constexpr int kLoginTokenSize = 1024;
const char* GetRememberedLoginToken();
// Longer tokens are cut to kLoginTokenSize - 1 characters; null empties it.
void SetRememberedLoginToken(const char* token);
using RememberedLoginKeeper = void (*)();
// Returns the keeper installed before.
RememberedLoginKeeper SetRememberedLoginKeeper(RememberedLoginKeeper keeper);

class DALOnline : public DALInterface {
public:
    static constexpr int kSubLayerIndex = 12;
    // The online hub's clock without a live online game.
    static constexpr float kIdleHubSeconds = 120.0f;

    bool GetFloat(DALDataId id, float* out, int a, int b, int c) override;
    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
    bool SetInt(DALDataId id, int value, int a, int b, int c) override;
    bool GetString(DALDataId id, char* buffer, int size, int a, int b, int c) override;
    bool SetString(DALDataId id, const char* text, int size, int a, int b, int c) override;
    bool GetDefaultInt(DALDataId id, int* out, int a, int b, int c) override;
    // Resets the saved online account details; always true.
    virtual bool ResetAccount();

    // The stored integer of id 12022 (tests).
    static void ResetStoredValue();
};

// The seconds left on the online hub's clock (id 12008): the hub's time less
// the online clock's last advance when that clock is synchronised, never
// below 0; 120 without an online game with a live peer game.
float OnlineHubSecondsLeft();
// The online screens' notice text of an index (0-11; any other index the
// default notice).
uint32_t OnlineNoticeText(int index);

namespace DALOnlineMatchmakingCommands {

// Each asks the matchmaking manager while logged in; the answer is the
// manager's (false when not logged in or matchmaking has not started).
class StartQuickMatch : public DLCommandObject {
public:
    explicit StartQuickMatch(uint32_t mode) : mMode(mode) {}
    bool Execute() override;
    uint32_t mMode;
};
class StartQuickMatchFreestyle : public DLCommandObject {
public:
    explicit StartQuickMatchFreestyle(uint32_t mode) : mMode(mode) {}
    bool Execute() override;
    uint32_t mMode;
};
class ContinueSearchQuickMatchFreestyle : public DLCommandObject {
public:
    bool Execute() override;
};
class StartCustomRaceDayMultiplayerHub : public DLCommandObject {
public:
    StartCustomRaceDayMultiplayerHub(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint8_t b0,
                                     uint8_t b1)
        : mWords{w0, w1, w2, w3}, mBytes{b0, b1} {}
    bool Execute() override;
    uint32_t mWords[4];
    uint8_t mBytes[2];
};
class CancelQuickMatch : public DLCommandObject {
public:
    bool Execute() override;
};

} // namespace DALOnlineMatchmakingCommands

namespace DALOnlineCommands {

using DALOnlineStats::SendRVarCareerRepairCosts;
using DALOnlineStats::SendRVarCareerWinnings;

// Every opponent removed, then the live online game left.
class LeaveOnlineRaceCommand : public DLCommandObject {
public:
    bool Execute() override;
};

// The car-select message of the online hub's countdown phase (0 for none).
class GetOnlineCarSelectMessage : public DLCommandObject {
public:
    static constexpr uint32_t kChooseCar = 0xE964B593;
    static constexpr uint32_t kTimeUp = 0x04F4E634;
    bool Execute() override;
    int mPhase = 0;
    uint32_t mMessage = 0;
};

// One player of the active online game as the online hub shows it.
struct PlayerInfoForHub {
    static constexpr int kNameSize = 32;
    char displayName[kNameSize];
    uint8_t isMe;
    uint8_t pad0[3];
    int32_t values[2];
    int32_t ready;
    uint8_t isAIOpponent;
    uint8_t pad1[3];
    uint32_t carValue;
    float rating;
    uint8_t pad2[4];
};
static_assert(sizeof(PlayerInfoForHub) == 64);

class GetOnlinePlayersInfoCommand : public DLCommandObject {
public:
    static constexpr int kCapacity = 8;
    bool Execute() override;
    PlayerInfoForHub mPlayers[kCapacity] = {};
    int mCount = 0;
};

} // namespace DALOnlineCommands

// The photo of a car (its key, -1 for none) uploaded; result 3 without a
// key, else 1 once asked.
class DALUploadPhoto : public DLCommandObject {
public:
    static constexpr int kFallbackSlot = 3;
    explicit DALUploadPhoto(int32_t carKey) : mCarKey(carKey) {}
    bool Execute() override;
    int32_t mCarKey;
    int mSlot = kFallbackSlot;
    int mResult = 0;
};
class DALCancelPhoto : public DLCommandObject {
public:
    bool Execute() override;
};
// The prepared photo sent again over the one already stored.
class DALOverwritePhoto : public DLCommandObject {
public:
    static constexpr uint32_t kTimeoutMs = 30000;
    bool Execute() override;
};

// The crash flow's request: its result is 1.
class RequestCrashMode : public DLCommandObject {
public:
    bool Execute() override;
    int mResult = 0;
};
