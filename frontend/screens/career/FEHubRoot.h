#pragma once
// The outer flow of every visit to a hub: music, the players' car damage,
// the career save before the hub menu when one is due, the hub flow, and
// the hub flow's result turned into a save, a restart of the hub, a return
// to the root or a quit to the front end.
//
// Sub-states: 0 hub flow, 1 save before the menu, 2 save after a quit,
// 3 and 4 saves after leaving or completing the hub. Without a memory-card
// flow a save counts as done at once.
// Game thread only.
#include "frontend/engine/framework/FEStateManager.h"

class FEHubRootStateManager : public FEStateManager {
public:
    static constexpr const char* kHubFlow = "FEHubStateManager";
    static constexpr int kSaveMode = 1;

    explicit FEHubRootStateManager(FEStateManager* parent);

    void Start() override { EnterHub(); }
    void OnChildFinished(int result) override;

    virtual void EnterHub();
    virtual void QuitHubToFrontEnd();

protected:
    // The memory-card flow (mode 1) at the sub-state, or the save taken as
    // done.
    void Save(int subState);
    void PushHubFlow();
    void ReturnWith(int result);

    bool mRestart = false;
    bool mOnlineGame = false;
    bool mCustom = false, mNormal = false, mChallenge = false, mAttribute = false, mFlags2 = false;
    bool mTwoPlayers = false, mOneAtATime = false;
    int mLocalPlayers = 1;
};
