/*
 * Runs the demonstration's hub map as a small state machine: sub-state 0 is the map, 1 the
 * options, 2 the controller options and 3 the marketing screen. Start opens either the map or the
 * marketing child, and OnChildFinished leads back to the map from each child. Choosing a button
 * stores the hub and car through the data layer, hands them to the shell services and leaves the
 * flow. The focus index only decides which sounds left and right make.
 */
#include "frontend/screens/shell/FEDemoMain.h"

#include "frontend/dal/DALOptions.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FENames.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"

#include "core/Hash.h"
#include "game/sim/Player.h"

namespace {

constexpr uint32_t kButton1 = FEHashUpper("BUTTON_1");
constexpr uint32_t kButton2 = FEHashUpper("BUTTON_2");

} // namespace

bool DALDemoCommands::GetDemoHubs::Execute() {
    hubA = 0x4C90B329u;
    hubB = 0x5262B260u;
    return true;
}

// carA and carC hold the same word; the menu uses only carA and carB.
bool DALDemoCommands::GetDemoCars::Execute() {
    carA = 0xBB75E3A2u;
    carB = 0x597B85C3u;
    carC = 0xBB75E3A2u;
    return true;
}

bool DALDemoCommands::SetDriverAidsFromDialogOption::Execute() {
    const FEDialogScreen* dialog = FEDialogScreen::Get();
    // Without an open dialog the first two ids of the normal button set stand in, so the level can
    // still be worked out.
    const uint32_t first = dialog != nullptr ? dialog->GetButtonId(0) : FEDialogScreen::kNormalSet[0];
    const uint32_t second = dialog != nullptr ? dialog->GetButtonId(1) : FEDialogScreen::kNormalSet[1];
    mLevel = mButton == first ? 0 : mButton == second ? 1 : 2;
    mApplied = false;
    const IPlayer* player = IPlayer::GetFirst(PLAYER_LOCAL);
    // Having no player or vehicle still counts as success; only mApplied tells whether the aids
    // were set.
    if (player == nullptr || player->GetSimable() == nullptr) return true;
    DALOptionsCommands::SetDriverAids aids;
    // One level goes to all four aids: the dialog's second button sets each of them to 1.
    aids.mTransmission = aids.mTraction = aids.mStability = aids.mAntiLock = mLevel;
    mApplied = aids.Execute();
    return true;
}

FEDemoMainStateManager::FEDemoMainStateManager(FEStateManager* parent, int entryValue)
    : FEStateManager(parent, entryValue) {}

FEDemoMainStateManager::~FEDemoMainStateManager() {
    // Pops only what Start pushed; a flow that never got past the marketing screen has nothing to
    // pop.
    if (mSoundSetPushed)
        if (FESoundSetStack* stack = FESoundSetStack::Get()) stack->Pop();
}

void FEDemoMainStateManager::Start() {
    // The child gets entry value 0, with which its OnExit neither restarts nor quits, so it simply
    // comes back to OnChildFinished.
    if (mEntryValue == 1) {
        // The marketing screen first; without its flow the map comes at once.
        FEFlowRequest request{this, 0};
        if (FEStateManager* exit = FEFlows::Create(FEFlows::kDemoExit, request)) {
            PushChild(exit, 3);
            return;
        }
        mEntryValue = 0;
    }
    if (FESoundSetStack* stack = FESoundSetStack::Get()) {
        // Start can run a second time after the marketing screen; the flag keeps it to one push
        // for the destructor's one pop.
        if (!mSoundSetPushed) stack->Push(kSoundSet);
        mSoundSetPushed = true;
    }
    SwitchToPackage(kMapPackage, 0);
}

void FEDemoMainStateManager::OnFocusChanged(uint32_t button) {
    if (button == kButton1) {
        FEPlayEventSound(7);
        mFocus = 0;
    } else if (button == kButton2) {
        FEPlayEventSound(8);
        mFocus = 1;
    }
}

void FEDemoMainStateManager::OnLeft(uint32_t) {
    // Plays a sound only; mFocus itself changes in OnFocusChanged alone.
    if (mFocus == 0) FEPlayEventSound(22);
}

void FEDemoMainStateManager::OnRight(uint32_t) {
    if (mFocus == 1) FEPlayEventSound(23);
}

void FEDemoMainStateManager::OnPackageSignalA() {
    FEPlayEventSound(3);
}

void FEDemoMainStateManager::OnTransitionDone() {
    if (mSubState == 0) FEGarageCurtain(true);
}

void FEDemoMainStateManager::OnActivate() {
    if (mSubState == 0) FEGarageCurtain(false);
}

void FEDemoMainStateManager::OnStart() {
    if (mSubState != 0) return;
    // The same flow as in OnButtonPressed4, but with entry value 1 instead of 0. If the flow can't
    // be created, the map stays as it is.
    if (FEStateManager* options = FEFlows::Create("FEDemoOptionsStateManager", {this, 1}))
        PushChild(options, 1);
}

void FEDemoMainStateManager::OnButtonPressed4() {
    if (mSubState != 0) return;
    if (FEStateManager* options = FEFlows::Create("FEDemoOptionsStateManager", {this, 0}))
        PushChild(options, 1);
}

void FEDemoMainStateManager::OnButtonPressed5() {
    if (mSubState != 0) return;
    if (FEStateManager* controls = FEFlows::Create("PCFeControllerOptionsStateManager", {this, 0}))
        PushChild(controls, 2);
}

void FEDemoMainStateManager::OnChildFinished(int) {
    if (mSubState == 1 || mSubState == 2) {
        SetSubState(0);
    } else if (mSubState == 3) {
        // Cleared first, or Start would push the marketing screen again and never reach the map.
        mEntryValue = 0;
        Start();
    }
}

void FEDemoMainStateManager::OnButtonSelected(uint32_t button) {
    DALDemoCommands::GetDemoHubs hubs;
    DALDemoCommands::GetDemoCars cars;
    DALInterface& dal = ScreenDataAccess();
    dal.ExecuteCommand(&hubs);
    dal.ExecuteCommand(&cars);
    int hub = 0;
    dal.GetInt(kCurrentHub, &hub, -1, -1, -1);
    uint32_t car = 0;
    // The pairing is crosswise: button 1 takes hub B with car B, button 2 hub A with car A. Any
    // other button keeps the current hub and writes car 0.
    if (button == kButton1) {
        hub = static_cast<int>(hubs.hubB);
        car = cars.carB;
    } else if (button == kButton2) {
        hub = static_cast<int>(hubs.hubA);
        car = cars.carA;
    }
    // Both values are stored before the exit, so the root finds them when this flow returns.
    dal.SetInt(kCurrentHub, hub, -1, -1, -1);
    dal.SetInt(kHubCar, static_cast<int>(car), -1, -1, -1);
    FEPlayEventSound(1);
    FERequestedMode::Set(1);
    FEShellServicesService::Get().EnterHub(static_cast<uint32_t>(hub), car);
    ExitWithResult(0, true);
}
