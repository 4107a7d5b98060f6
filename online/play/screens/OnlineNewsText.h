#pragma once
// The news text the loading screens show as their online tip: fetched once
// per login from the editorial address (a setting; without one nothing is
// asked), "<base><region>_<language>_PC.txt", into 1,024 bytes. It lives
// from login to logout. Game thread only.
#include "online/play/OnlineStartup.h"

#include <cstdint>
#include <string>

namespace Zorv {
class Packet;
}

class OnlineNewsText final : public OnlineObject {
public:
    static constexpr int32_t kTextBytes = 1024;
    static constexpr int32_t kRequestBytes = 512;
    static constexpr uint32_t kTimeoutMs = 10000;

    static OnlineNewsText& Get();
    // The editorial server's address the file names are appended to.
    static void SetEditorialBase(const char* base);
    static const std::string& EditorialBase();

    // At login: Request; at logout: Cancel, and the text is gone with the
    // login.
    void Create() override { Request(); }
    void Destroy() override {
        Cancel();
        mReceived = false;
    }

    // Logged in only, and only with an editorial address.
    void Request();
    void Cancel();
    bool Received() const { return mReceived; }
    bool Pending() const { return mTid != 0; }
    // The address the last request asked for.
    const char* Address() const { return mAddress; }
    // The received text as 8-bit text and widened (null before it came).
    const char* Text() const { return mReceived ? mText : nullptr; }
    const uint16_t* WideText() const { return mReceived ? mWide : nullptr; }

private:
    void OnAnswer(Zorv::Packet& answer, void*);
    char mText[kTextBytes] = {};
    uint16_t mWide[kTextBytes] = {};
    char mAddress[kRequestBytes] = {};
    bool mReceived = false;
    uint32_t mTid = 0;
};

// Puts the news text into its login slot and under the loading screens.
void InstallOnlineNewsText();
