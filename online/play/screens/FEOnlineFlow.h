#pragma once
// The front end's online flow object: it runs the automatic login for the
// front end, receives the active game's in-game events once a login has
// completed, holds the race-ready flag of the online race, and shows the
// messenger's notices as chyrons. One lives for the process. Game thread
// only.
#include "frontend/screens/online/FEPCOnlineLogin.h"
#include "online/play/OnlineActiveGame.h"
#include "online/play/OnlineStartup.h"
#include "online/play/screens/GameMessenger.h"

class FEOnlineFlow final : public FEOnlineFlowHook, public OnlineInGameEventListener, public MessengerNoticeSink {
public:
    // The login flow the automatic path pushes: the platform's, by name.
    static constexpr const char* kLoginFlow = "FEOnlineLoginStateManager";

    // The remembered account logs in: a login flow (entry 1, which with the
    // remembered account sends the stored credentials) is pushed as the
    // child of the deepest active manager below `from`, in its sub-state.
    void StartLogin(FEStateManager* from) override;
    // The active game's in-game listener is cleared, then set to this
    // object; nothing when no active game manager exists.
    void LinkInGameListener() override;
    // A join failed: kept for the screen that reports it.
    void OnJoinFailed(int reason, int code) override;

    // The messenger's notices, each one chyron line (names cut to their
    // field; a game notice as its sentence, nothing when it has none).
    void ShowMessengerNotice(int code, int) override;
    void OnBuddyRequest(const char* name) override;
    void OnChatMessage(const char* sender) override;
    void OnGameInvitation(const char* name) override;
    void OnInvitationDeclined(const char* name) override;
    void OnInvitationRevoked(const char* name) override;
    void OnGameNotice(const char* sender, const char* noticeCode) override;
    // The text of a messenger notice code (1-16), empty for another.
    static const char* NoticeText(int code);

    int LastJoinFailure() const { return mJoinFailure; }
    int LastJoinFailureCode() const { return mJoinFailureCode; }

    // The online race may start; a completed login clears it.
    bool raceReady = false;

    // The login step of the online objects: clears the race-ready flag.
    OnlineObject& LoginStep() { return mLoginStep; }
    // The messenger's side of the game from login (presence "chat") to
    // logout, with this object as its notice sink.
    OnlineObject& MessengerStep() { return mMessengerStep; }

private:
    class LoginStepObject final : public OnlineObject {
    public:
        explicit LoginStepObject(FEOnlineFlow& flow) : mFlow(flow) {}
        void Create() override { mFlow.raceReady = false; }

    private:
        FEOnlineFlow& mFlow;
    };
    class MessengerStepObject final : public OnlineObject {
    public:
        explicit MessengerStepObject(FEOnlineFlow& flow) : mFlow(flow) {}
        void Create() override;
        void Destroy() override { GameMessenger::Destroy(); }

    private:
        FEOnlineFlow& mFlow;
    };
    LoginStepObject mLoginStep{*this};
    MessengerStepObject mMessengerStep{*this};
    int mJoinFailure = 0;
    int mJoinFailureCode = 0;
};

// The process's flow object, installed as the front end's online flow hook,
// its login and messenger steps in their online slots.
void InstallOnlineFlow();
