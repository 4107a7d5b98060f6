#include "online/play/OnlineHub.h"

#include "core/String.h"

namespace {
OnlineHub* gHub = nullptr;
} // namespace

bool OnlineHub::SetRoomState(uint32_t state) {
    if (state >= uint32_t(kRoomStates)) return false;
    roomState_ = state;
    return true;
}

void OnlineHub::SetLeader(const char* name, bool isLocalRacer) {
    StrCpyTruncate(leader_, name, kLeaderSize);
    leaderIsLocal_ = isLocalRacer;
}

void OnlineHub::AddChatLine(const char* line) {
    StrCpyTruncate(chat_[chatCount_ % kChatLines], line, kChatLineSize);
    if (++chatCount_ >= 2 * kChatLines) chatCount_ -= kChatLines;
}

const char* OnlineHub::GetChatLine(int index) const {
    const int n = GetChatLineCount();
    if (index < 0 || index >= n) return "";
    const int first = chatCount_ < kChatLines ? 0 : chatCount_ % kChatLines;
    return chat_[(first + index) % kChatLines];
}

OnlineHub* GetOnlineHub() {
    return gHub;
}

void SetOnlineHub(OnlineHub* hub) {
    gHub = hub;
}
