#pragma once
// The online hub as the host's peer messages fill it: the hub timer, the
// room state, the leader, the event settings, the chat and the flag that a
// custom race day waits to be installed. One exists while the player is in
// an online hub.
#include "online/play/race/OnlinePlayHooks.h"

#include <cstdint>

class OnlineHub {
public:
    static constexpr int kLeaderSize = 32;
    static constexpr int kChatLineSize = 256;
    static constexpr int kChatLines = 16; // the newest kept
    static constexpr int kRoomStates = 5; // 0 to 4

    // The event chosen (key and option in the first two words) and the
    // counter of the leader's changes.
    struct EventSettings : OnlineEventSettings {
        uint32_t counter = 0;
    };

    // The hub timer: its end (seconds), whether it runs and whether in its
    // second mode.
    float timerEnd = 0.0f;
    bool timerRunning = false;
    bool timerSecondMode = false;
    EventSettings event;
    // A custom race day from the host is installed as the hub when set.
    bool installPending = false;
    uint32_t hubKey = 0;

    // Room states 0 to 4; others are ignored (false).
    bool SetRoomState(uint32_t state);
    uint32_t GetRoomState() const { return roomState_; }

    void SetLeader(const char* name, bool isLocalRacer);
    const char* GetLeader() const { return leader_; }
    bool IsLeaderLocal() const { return leaderIsLocal_; }

    void AddChatLine(const char* line);
    int GetChatLineCount() const { return chatCount_ < kChatLines ? chatCount_ : kChatLines; }
    // Oldest first.
    const char* GetChatLine(int index) const;

private:
    uint32_t roomState_ = 0;
    char leader_[kLeaderSize] = {};
    bool leaderIsLocal_ = false;
    char chat_[kChatLines][kChatLineSize] = {};
    int chatCount_ = 0;
};

// The hub the player is in, or null.
OnlineHub* GetOnlineHub();
void SetOnlineHub(OnlineHub* hub);
