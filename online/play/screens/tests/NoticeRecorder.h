/*
 * Turns each sink callback into one line of text, appended in order of arrival, so a test can
 * check the latest notice or search all those so far.
 */
#pragma once
// The messenger's notices as lines ("request al", "chat al", ...), for
// tests of the game's messenger side.
#include "online/play/screens/GameMessenger.h"

#include <string>
#include <vector>

struct NoticeRecorder final : MessengerNoticeSink {
    std::vector<std::string> calls;
    std::string Last() const { return calls.empty() ? "" : calls.back(); }
    // Compares whole lines, at any position: after "game notice al 0", asking for "game notice al"
    // finds nothing.
    bool Has(const std::string& s) const {
        for (const auto& c : calls)
            if (c == s) return true;
        return false;
    }
    // Only the code is kept: 16 gives "notice 16" whatever the second argument.
    void ShowMessengerNotice(int code, int) override { calls.push_back("notice " + std::to_string(code)); }
    void OnBuddyRequest(const char* n) override { calls.push_back(std::string("request ") + n); }
    void OnChatMessage(const char* n) override { calls.push_back(std::string("chat ") + n); }
    void OnGameInvitation(const char* n) override { calls.push_back(std::string("invited ") + n); }
    void OnInvitationDeclined(const char* n) override { calls.push_back(std::string("declined ") + n); }
    void OnInvitationRevoked(const char* n) override { calls.push_back(std::string("revoked ") + n); }
    void OnGameNotice(const char* n, const char* c) override {
        calls.push_back(std::string("game notice ") + n + " " + c);
    }
};
