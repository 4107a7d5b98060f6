#pragma once
// The front end's online flow object: it runs the automatic login for the
// front end, receives the active game's in-game events once a login has
// completed, and holds the race-ready flag of the online race. One lives for the process. Game thread only.
#include "frontend/screens/online/FEPCOnlineLogin.h"
#include "online/play/OnlineActiveGame.h"
#include "online/play/OnlineStartup.h"

class FEOnlineFlow final : public FEOnlineFlowHook, public OnlineInGameEventListener {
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

    int LastJoinFailure() const { return mJoinFailure; }
    int LastJoinFailureCode() const { return mJoinFailureCode; }

    // The online race may start; a completed login clears it.
    bool raceReady = false;

    // The login step of the online objects: clears the race-ready flag.
    OnlineObject& LoginStep() { return mLoginStep; }

private:
    class LoginStepObject final : public OnlineObject {
    public:
        explicit LoginStepObject(FEOnlineFlow& flow) : mFlow(flow) {}
        void Create() override { mFlow.raceReady = false; }

    private:
        FEOnlineFlow& mFlow;
    };
    LoginStepObject mLoginStep{*this};
    int mJoinFailure = 0;
    int mJoinFailureCode = 0;
};

// The process's flow object, installed as the front end's online flow hook,
// its login step in its online slot.
void InstallOnlineFlow();
