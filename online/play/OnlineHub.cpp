#include "online/play/OnlineHub.h"

#include <cstring>

namespace {
OnlineHub* gHub = nullptr;

void CopyText(char* to, int size, const char* from) {
    int n = 0;
    if (from != nullptr)
        while (n < size - 1 && from[n] != '\0')
            ++n;
    std::memcpy(to, from, size_t(n));
    to[n] = '\0';
}
} // namespace

bool OnlineHub::SetRoomState(uint32_t state) {
    if (state >= uint32_t(kRoomStates)) return false;
    roomState_ = state;
    return true;
}

void OnlineHub::SetLeader(const char* name, bool isLocalRacer) {
    CopyText(leader_, kLeaderSize, name);
    leaderIsLocal_ = isLocalRacer;
}

void OnlineHub::AddChatLine(const char* line) {
    CopyText(chat_[chatCount_ % kChatLines], kChatLineSize, line);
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
