#pragma once
// The online hub as the host's peer messages fill it: the room's state with
// its timer, the leader, the event settings, the chat and the flag that a
// custom race day waits to be installed. One exists while the player is
// logged in.
#include "online/play/race/OnlinePlayHooks.h"

#include <cstdint>

// The room's state, its phase and room values and the hub timer.
class OnlineHubStateManager {
public:
    // 0: room and phase values 0; 1-3: room value s; 4: room value 4 and
    // phase 3; any other state changes only the state. The room value is
    // posted to gameplay in every case.
    void SetRoomState(int32_t state);
    void SetPhaseValue(int32_t value) { phaseValue_ = value; }
    void SetRoomValue(int32_t value) { roomValue_ = value; }
    bool IsRoomStateBelow2() const { return roomState_ < 2; }
    bool IsRoomStateBelow3() const { return roomState_ < 3; }
    int32_t GetPhaseValue() const { return phaseValue_; }
    int32_t GetRoomValue() const { return roomValue_; }
    int32_t GetRoomState() const { return roomState_; }
    bool IsTimerRunning() const { return timerRunning_; }
    bool IsTimerSecondMode() const { return timerSecondMode_; }
    float GetTimerEnd() const { return timerEnd_; }
    // The host's timer: mode 0 stopped, 1 running, 2 running in its second
    // mode; it ends at a + b (online-clock seconds).
    void SetTimer(uint32_t mode, float a, float b);

private:
    bool timerRunning_ = false;
    bool timerSecondMode_ = false;
    float timerEnd_ = 0.0f;
    int32_t roomState_ = 1;
    int32_t phaseValue_ = 0;
    int32_t roomValue_ = 0;
};

class OnlineHub {
public:
    static constexpr int kLeaderSize = 32;   // 31 characters
    static constexpr int kChatLineSize = 255; // 254 characters
    static constexpr int kChatLines = 3;

    // The event chosen (key and option in the first two words), its six
    // flags and the counter of the leader's changes.
    struct EventSettings : OnlineEventSettings {
        EventSettings() {
            minimumPlayers = 2;
            collisions = true;
            aiOpponents = true;
        }
        uint32_t counter = 0;
    };

    OnlineHubStateManager room;
    EventSettings event;
    // A custom race day from the host is installed as the hub when set.
    bool installPending = false;

    void SetRoomState(int32_t state) { room.SetRoomState(state); }
    int32_t GetRoomState() const { return room.GetRoomState(); }

    // Seconds to the timer's end by the online clock (0 while the clock is
    // not synchronised); 0 once passed.
    float GetTimerRemaining() const;
    // 0 above 30 s, 1 above 10 s, 2 above 0 s; at the end 3 when the room
    // value is 4, else 0. Kept as the phase value.
    int32_t GetTimerPhase();
    // Idle unless the room value is 3, or it is not 0 while the timer runs
    // in its second mode.
    bool IsRoomIdle() const;

    // The leader is local when a local racer bears the name.
    void SetLeader(const char* name, bool isLocalRacer);
    const char* GetLeader() const { return leader_; }
    bool IsLeaderLocal() const { return leaderIsLocal_; }

    // The newest three lines: a fourth pushes the oldest out. Gameplay hears
    // of every line.
    void AddChatLine(const char* line);
    int GetChatLineCount() const { return chatCount_; }
    // Oldest first; null for an index beyond the lines held.
    const char* GetChatLine(int index) const;
    // The chat is emptied (a new login finds the hub already there).
    void ClearChat();

    // Queues the leader's event choice for the others with the hub's
    // settings counter.
    void SendEventSettings(const OnlineEventSettings& settings);
    // The game the player is in is left.
    static void LeaveGame();

private:
    char leader_[kLeaderSize] = {};
    bool leaderIsLocal_ = false;
    char chat_[kChatLines][kChatLineSize] = {};
    int chatCount_ = 0;
};

// The hub the player is in, or null.
OnlineHub* GetOnlineHub();
void SetOnlineHub(OnlineHub* hub);
// The hub's online object: made at login (or its chat cleared when it is
// still there), destroyed at logout.
class OnlineObject;
OnlineObject& OnlineHubObject();
