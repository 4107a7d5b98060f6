/*
 * Runs the steps around a hub visit as a small state machine. The constructor takes a snapshot of
 * the visit's switches, EnterHub starts either a save or the hub flow, and OnChildFinished chooses
 * the next step from the sub-state the child was pushed with and, for the hub flow, from its
 * result. Saves are therefore told apart only by their sub-state, which must be set before a child
 * can finish.
 */
#include "frontend/screens/career/FEHubRoot.h"
#include "frontend/screens/career/FEDemoHub.h"

#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"

#include "frontend/dal/DALCareer.h"
#include "frontend/dal/DALInterface.h"

#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"

namespace {
constexpr int kConnectionStateBusy = 12;
// More than one local player plays in the hub.
constexpr DALDataId kTwoPlayerSwitch = 14024;
}

// These values are read once, so later changes to the screen data during the visit do not alter
// the choices made here.
FEHubRootStateManager::FEHubRootStateManager(FEStateManager* parent) : FEStateManager(parent) {
    mRestart = FEShellServicesService::Get().HubRestartFlag();
    mOnlineGame = FEScreenInt(12023) != 0;
    mCustom = FEScreenInt(14021) != 0;
    mNormal = FEScreenInt(14022) != 0;
    mChallenge = FEScreenInt(14018) != 0;
    mAttribute = FEScreenInt(14020) != 0;
    mFlags2 = FEScreenInt(14023) != 0;
    mTwoPlayers = FEScreenInt(kTwoPlayerSwitch) != 0;
    mOneAtATime = FEScreenInt(14017) != 0;
    mLocalPlayers = FEScreenInt(14026, -1, 1);
}

void FEHubRootStateManager::EnterHub() {
    struct {
        // The message size given below is the header plus 16 bytes for these four words; both must
        // change together.
        Hermes::Message header;
        int32_t words[4];
    } music{Hermes::Message(Hermes::Kinds::kMControlWayreave, sizeof(Hermes::Message) + 16), {1, 0, 8, 0}};
    music.header.Post(Hermes::Ports::kFrontendScreen);
    FEShellServices& career = FEShellServicesService::Get();
    // On a restart the stored damage is not copied again. At most two players are handled,
    // whatever the local player count says.
    if (!mRestart)
        for (int player = 0; player < mLocalPlayers && player < 2; ++player) {
            float damage = 0.0f;
            if (career.PlayerVehicleDamage(player, damage))
                ScreenDataAccess().SetFloat(6023, damage, player, -1, -1);
        }
    if (!mOnlineGame) {
        const int won = FEScreenInt(16000, 1), dominated = FEScreenInt(16000, 2);
        // A normal hub with a positive won or dominated count goes straight to the hub flow; for
        // example won 1 and dominated 0 skips the save. Other offline visits save first, and the
        // hub flow then starts from OnChildFinished at sub-state 1, so returning here keeps it
        // from being pushed twice.
        if (!mNormal || (won <= 0 && dominated <= 0)) {
            career.SetCareerResume(mNormal);
            Save(1);
            return;
        }
    }
    PushHubFlow();
}

void FEHubRootStateManager::PushHubFlow() {
    // The demonstration's root always runs the demonstration hub.
    FEStateManager* hub = FEDemoManager::Get() != nullptr ? new FEDemoHubStateManager(this)
                                                          : FEFlows::Create(kHubFlow, {this, 0});
    if (hub == nullptr) {
        // No hub flow in this build: the visit ends as if the player left.
        ReturnWith(0);
        return;
    }
    // Sub-state 0 makes OnChildFinished read the child's result as a hub result.
    PushChild(hub, 0);
}

void FEHubRootStateManager::Save(int subState) {
    FEFlowRequest request{this, kSaveMode};
    if (FEStateManager* save = FEFlows::Create(FEFlows::kMemcard, request)) {
        PushChild(save, subState);
        return;
    }
    // OnChildFinished switches on the sub-state, so it has to be set before this direct call. The
    // next step then runs before Save returns.
    SetSubState(subState);
    OnChildFinished(0);
}

void FEHubRootStateManager::ReturnWith(int result) {
    ExitWithResult(result, false);
}

// Only sub-state 0 looks at the result. After a save the flow goes on in the same way whatever the
// save returned.
void FEHubRootStateManager::OnChildFinished(int result) {
    FEShellServices& career = FEShellServicesService::Get();
    switch (mSubState) {
    case 0:
        switch (result) {
        case 0:
            ReturnWith(0);
            break;
        case 1:
            // A normal career clears its stats and saves. An offline visit that is not normal
            // quits at once without saving, and an online one saves with its stats left alone.
            if (mNormal) {
                career.ClearCareerStats();
            } else if (!mOnlineGame) {
                QuitHubToFrontEnd();
                return;
            }
            career.SetCareerResume(false);
            Save(3);
            break;
        case 2:
            career.SetCareerResume(true);
            Save(2);
            break;
        case 3: {
            cFEng* feng = cFEng::Get();
            if (feng != nullptr && feng->IsPackageLoaded("FeChyron.fng")) career.ResetChyronState();
            if (career.ConnectionState() != kConnectionStateBusy) ReturnWith(3);
            break;
        }
        case 4:
            career.ClearCareerStats();
            career.SetCareerResume(false);
            Save(4);
            break;
        case 5:
            // The restart pushes the hub flow directly instead of calling EnterHub, so no music
            // message, damage copy or save is repeated. If the hub cannot be reset, control goes
            // back to the parent.
            if (!career.ResetCurrentHub()) {
                ReturnToParent(false);
                break;
            }
            career.SetHubRestartFlag(true);
            PushHubFlow();
            break;
        case 6:
        case 7:
            PushHubFlow();
            break;
        default:
            ReturnWith(result);
            break;
        }
        break;
    case 1:
        career.SetCareerResume(true);
        PushHubFlow();
        break;
    case 2: {
        DALCareerCommands::CareerHubQuitToFEAchievments achievements;
        ScreenDataAccess().ExecuteCommand(&achievements);
        EQuitToFE::Post(3, 0);
        break;
    }
    case 3:
    case 4:
        // Results 1 and 4 cleared the resume flag before their saves; it is set again only once
        // the save is over.
        career.SetCareerResume(true);
        QuitHubToFrontEnd();
        break;
    default:
        break;
    }
}

void FEHubRootStateManager::QuitHubToFrontEnd() {
    // Custom visits and those with mFlags2 leave through the quit event, the others through the
    // career command. The return keeps the two from both being sent.
    if (mCustom || mFlags2) {
        // Split screen is undone: player 0 alone on port 0, and the
        // two-player switch the car selection set cleared.
        if (mTwoPlayers) {
            if (FEManager* root = FEManager::Get()) {
                root->SetCurrentPlayer(0);
                root->SetPlayerPort(0, 0);
                root->SetPlayerPort(1, FEManager::kNoPort);
            }
            ScreenDataAccess().SetInt(kTwoPlayerSwitch, 0, -1, -1, -1);
        }
        EQuitToFE::Post(26, 0);
        return;
    }
    DALCareerCommands::CareerHubQuitToFE quit;
    ScreenDataAccess().ExecuteCommand(&quit);
}
