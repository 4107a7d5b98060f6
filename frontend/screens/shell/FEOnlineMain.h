#pragma once
// The full root's main flow: the main menu with the online main menu's
// dialogs. The online entries (quick matches, the messenger, leaderboards)
// join as online matchmaking reaches the front end; until then those items
// are the base menu's and its dialogs close back to the menu.
//
// Game thread only.
#include "frontend/screens/shell/FEMainMenu.h"

class FEOnlineMainStateManager : public FEMainStateManager {
public:
    FEOnlineMainStateManager(FEStateManager* parent, int entryValue)
        : FEMainStateManager(parent, entryValue) {}

    void ShowState() override;
    void OnSubStateChanged() override;
    void OnButtonSelected(uint32_t button) override;
    void OnChildFinished(int result) override;

    int GetQuickMatchKind() const { return mQuickMatchKind; }
    int GetLastStatus() const { return mLastStatus; }
    int GetPendingAction() const { return mPendingAction; }
    uint32_t GetJoinedHub() const { return mJoinedHub; }

private:
    int mQuickMatchKind = 0;
    int mLastStatus = 0;
    // 0 none, 1 cancel the matchmaking, 2 continue the search.
    int mPendingAction = 0;
    uint32_t mJoinedHub = 0;
};

// The "FEOnlineMainStateManager" row of the front end's flow table.
void RegisterOnlineMainFlow();
