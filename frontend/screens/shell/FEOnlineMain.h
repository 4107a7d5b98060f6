#pragma once
// The full root's main flow: the main menu with the online main menu's
// dialogs and entries. The menu's first screen offers the login once a run
// (the profile decides whether it logs in), the career entry pushes it while
// a login runs, a quick match asks for the login while logged out, and the
// messenger and leaderboard entries push their flows where the flow table
// has them. The quick match's search joins as online matchmaking reaches the
// front end; until then a logged-in quick match is the base menu's item.
//
// Game thread only.
#include "frontend/screens/shell/FEMainMenu.h"

class FEOnlineMainStateManager : public FEMainStateManager {
public:
    FEOnlineMainStateManager(FEStateManager* parent, int entryValue)
        : FEMainStateManager(parent, entryValue) {}

    void OnActivate() override;
    void OnScreenReady() override;
    void ShowState() override;
    void OnSubStateChanged() override;
    void OnButtonSelected(uint32_t button) override;
    void OnItemChosen(uintptr_t item, int button) override;
    void OnChildFinished(int result) override;

    int GetQuickMatchKind() const { return mQuickMatchKind; }
    int GetLastStatus() const { return mLastStatus; }
    int GetPendingAction() const { return mPendingAction; }
    uint32_t GetJoinedHub() const { return mJoinedHub; }

    static constexpr const char* kMessengerFlow = "FEMessengerStateManager";
    static constexpr const char* kLeaderboardFlow = "FELeaderboardStateManager";

private:
    // Pushes a flow of the table as a child in the sub-state; false when the
    // table has no such flow.
    bool PushFlow(const char* name, int entry, int subState);

    int mQuickMatchKind = 0;
    int mLastStatus = 0;
    // 0 none, 1 cancel the matchmaking, 2 continue the search.
    int mPendingAction = 0;
    uint32_t mJoinedHub = 0;
};

// The "FEOnlineMainStateManager" row of the front end's flow table.
void RegisterOnlineMainFlow();
