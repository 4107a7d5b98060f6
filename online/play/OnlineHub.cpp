/*
 * Holds the state of the online hub and tells gameplay when the room or the chat changes. The room
 * manager stores the host's state and timer end, and the hub derives the remaining seconds, phase
 * and idle answer from them when asked. One global pointer names the current hub; the online
 * object at the end creates it and takes it down, so callers must allow for null.
 */
#include "online/play/OnlineHub.h"

#include "core/String.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"
#include "online/play/OnlinePeerMessages.h"
#include "online/play/OnlineRaceFlow.h"
#include "online/play/OnlineStartup.h"
#include "online/play/race/OnlineMessage.h"

namespace {
OnlineHub* gHub = nullptr;
} // namespace

void OnlineHubStateManager::SetRoomState(int32_t state) {
    roomState_ = state;
    if (state == 0) {
        roomValue_ = 0;
        phaseValue_ = 0;
    } else if (state >= 1 && state <= 3) {
        roomValue_ = state;
    } else if (state == 4) {
        roomValue_ = 4;
        phaseValue_ = 3;
    }
    // Posts the room value, not the state passed in: a state of 7 after state 2 posts 2 again.
    Hermes::MHubRoomStateChanged changed;
    changed.NewState = roomValue_;
    changed.Post(Hermes::Ports::kGameplay);
}

void OnlineHubStateManager::SetTimer(uint32_t mode, float a, float b) {
    timerEnd_ = a + b;
    timerRunning_ = mode != 0;
    timerSecondMode_ = mode == 2;
}

float OnlineHub::GetTimerRemaining() const {
    // An unsynchronised clock counts as 0, so a timer ending at 45 then shows the full 45 seconds.
    const float clock = IsOnlineClockSynced() ? GetOnlineClockSeconds() : 0.0f;
    const float left = room.GetTimerEnd() - clock;
    return left > 0.0f ? left : 0.0f;
}

int32_t OnlineHub::GetTimerPhase() {
    // The limits are strict: exactly 30 s is phase 1 and exactly 10 s is phase 2. The result
    // overwrites the stored phase, so the 3 set by room state 4 becomes 1 if 12 s are left.
    const float left = GetTimerRemaining();
    int32_t phase = 0;
    if (left > 30.0f)
        phase = 0;
    else if (left > 10.0f)
        phase = 1;
    else if (left > 0.0f)
        phase = 2;
    else
        phase = room.GetRoomValue() == 4 ? 3 : 0;
    room.SetPhaseValue(phase);
    return phase;
}

bool OnlineHub::IsRoomIdle() const {
    const int32_t value = room.GetRoomValue();
    if (value == 3) return false;
    return !(value != 0 && room.IsTimerSecondMode());
}

void OnlineHub::SetLeader(const char* name, bool isLocalRacer) {
    StrCpyTruncate(leader_, name != nullptr ? name : "", kLeaderSize);
    leaderIsLocal_ = isLocalRacer;
}

void OnlineHub::AddChatLine(const char* line) {
    if (chatCount_ == kChatLines) {
        for (int i = 1; i < kChatLines; ++i)
            StrCpyTruncate(chat_[i - 1], chat_[i], kChatLineSize);
        --chatCount_;
    }
    StrCpyTruncate(chat_[chatCount_++], line != nullptr ? line : "", kChatLineSize);
    Hermes::MChatMessageReceived received;
    received.Post(Hermes::Ports::kGameplay);
}

const char* OnlineHub::GetChatLine(int index) const {
    if (index < 0 || index >= chatCount_) return nullptr;
    return chat_[index];
}

void OnlineHub::ClearChat() {
    for (auto& line : chat_)
        line[0] = '\0';
    chatCount_ = 0;
}

void OnlineHub::SendEventSettings(const OnlineEventSettings& settings) {
    auto* message = new OLMSG_EventSettings();
    if (message == nullptr) return;
    message->settings = settings;
    // The counter comes from the hub's own event, not from the settings passed in, and is sent
    // unchanged.
    message->counter = event.counter;
    QueueOnlineMessage(message);
}

void OnlineHub::LeaveGame() {
    OnlineGameService::Get().LeaveActiveGame();
}

OnlineHub* GetOnlineHub() {
    return gHub;
}

void SetOnlineHub(OnlineHub* hub) {
    gHub = hub;
}

namespace {

class HubObject final : public OnlineObject {
public:
    void Create() override {
        // A hub that is already there is kept with its room and event state. If it was set from
        // elsewhere, mHub stays null and Destroy leaves that hub alone.
        if (OnlineHub* hub = GetOnlineHub()) {
            hub->ClearChat();
            return;
        }
        mHub = new OnlineHub();
        SetOnlineHub(mHub);
    }
    void Destroy() override {
        // Clears the global pointer before the delete, and only if it still names this object's
        // hub, so a hub set since then stays reachable.
        if (GetOnlineHub() == mHub) SetOnlineHub(nullptr);
        delete mHub;
        mHub = nullptr;
    }

private:
    OnlineHub* mHub = nullptr;
};

} // namespace

OnlineObject& OnlineHubObject() {
    static HubObject object;
    return object;
}
