/*
 * Runs the memory-card flows of the game as nested state machines. The top screen turns a mode
 * number into a child screen or a manager request, and each child works through numbered
 * sub-states: entering one usually sends a request to MemcardManager, and the matching Own...Done
 * or OwnFailed callback chooses the next. A finished child hands its result to the parent's
 * OnMemcardChildFinished, which decides by the sub-state the child was started under. The screens
 * share the file objects held by QRVMemcardInterface (0 profile, 1 career, 2 ghost), whose saved
 * and loaded marks decide what is still to do. They also share the stored autosave option, which
 * is separate from the manager's own autosave state.
 */
#include "save/screens/FEMemcardScreens.h"

#include "save/screens/FEMemcardTree.h"

#include "core/MemoryPool.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/race/FeSaveShadowDialog.h"
#include "game/events/Events.h"
#include "game/flow/GameFlowState.h"
#include "game/flow/Pause.h"
#include "game/main/MainLoop.h"
#include "gameplay/GRaceParameters.h"
#include "save/DALMemcard.h"
#include "save/MemcardFiles.h"
#include "save/MemcardManager.h"
#include "save/QRVMemcardInterface.h"
#include "save/records/CareerRecords.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace QZ::Memcard {
namespace {

// The top screen built last. A destructor clears it only if it still points to the screen being
// destroyed.
FEMemcardStateManager* gActiveTop = nullptr;
// The game-flow state of the front end.
constexpr int kTopStateBootCheck = 0;
// Sub-states and entry modes are separate number sets. This 18 is reached when mode 12 has created
// the profile and a career is still needed, while entry mode 18 saves the career.
constexpr int kTopStateFindCareer = 18;
// FinishScreen goes back to this state when a dialog exists, and entering it calls FinishScreen
// again, so that the screen can leave once the dialog is gone.
constexpr int kTopStateLeave = 19;

// Gives null when the interface does not exist, so code that uses the file directly has to check
// it first.
IMemcardFile* FileOf(int kind) {
    QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    return iface ? iface->GetFile(kind) : nullptr;
}

bool NeedsAction(int kind) {
    return !MemcardFileNeedsNoAction(FileOf(kind));
}

bool InFrontEnd() {
    return EventSys::GetGameFlowState() == kGameFlowState_InFrontEnd;
}

// Both screen flags of the file; without a file, of every file object.
void ClearScreenFlags(IMemcardFile* file) {
    if (file) {
        file->ClearScreenFlags();
        return;
    }
    for (int kind = 0; kind < QRVMemcardInterface::kNumFileKinds; ++kind)
        if (IMemcardFile* each = FileOf(kind)) each->ClearScreenFlags();
}

constexpr uint32_t kSearchingProfilesKey = 0x1F2BF631;

} // namespace

// An option that cannot be read counts as off, so a failed lookup leads to the plain save and not
// to autosave.
bool IsAutosaveOptionOn() {
    int value = 0;
    return DALManager::Get().GetInt(5047, &value, -1, -1, -1) && value != 0;
}

void SetAutosaveOption(bool on) {
    DALManager::Get().SetInt(5047, on ? 1 : 0, -1, -1, -1);
}

// ---- top screen

FEMemcardStateManager::FEMemcardStateManager(FEStateManager* parent, int mode)
    : MCStateManager(parent, mode) {
    if (QRVMemcardInterface* iface = QRVMemcardInterface::Get()) iface->RegisterScreen(this);
    gActiveTop = this;
    FEUnplugAllowList::Add(this);
}

// Both pointers are compared before they are cleared. If a newer top screen has registered itself
// in the meantime, destroying the older one must not cut the newer one off.
FEMemcardStateManager::~FEMemcardStateManager() {
    FEUnplugAllowList::Remove(this);
    if (gActiveTop == this) gActiveTop = nullptr;
    QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    if (iface && iface->GetRegisteredScreen() == this) iface->RegisterScreen(nullptr);
}

FEMemcardStateManager* FEMemcardStateManager::GetActive() {
    return gActiveTop;
}

void FEMemcardStateManager::Start() {
    // The result starts as success. Where memory cards are unsupported or switched off, the screen
    // finishes at once with kMemcardDone, so the parent can carry on without a save.
    mResult = kMemcardDone;
    VerifyPool(0);
    MemcardManager* manager = Manager();
    QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    if (QRVMemcardInterface::IsSupportEnabled() && manager && iface && iface->IsMemcardSupported()) {
        manager->CreateSaveFolder();
        ServiceLibrary();
        RunMode(mEntryValue);
        return;
    }
    FinishScreen();
}

// Maps a mode to its first step. The number given to StartMemcardChild becomes the sub-state that
// OnMemcardChildFinished switches on, so the two must be changed together. For example, mode 15
// with no usable profile starts the creation under 4, and case 4 there then goes on to the career.
void FEMemcardStateManager::RunMode(int mode) {
    IMemcardFile* profile = FileOf(0);
    IMemcardFile* career = FileOf(1);
    auto save = [&](IMemcardFile* file, int state) {
        StartMemcardChild(new FEMemcardSaveStateManager(this, file, 4), state);
    };
    auto create = [&](IMemcardFile* file, int state) {
        StartMemcardChild(new FEMemcardCreateStateManager(this, file, 0), state);
    };
    auto autosave = [&](IMemcardFile* file, int entry) {
        StartMemcardChild(new FEMemcardAutoSaveStateManager(this, file, entry), 2);
    };
    switch (mode) {
    case 0:
        StartMemcardChild(new FEMemcardAutoLoadStateManager(this, nullptr, 1), 1);
        return;
    case 1:
        autosave(nullptr, 0);
        return;
    case 2:
        autosave(career, 1);
        return;
    case 3:
        autosave(profile, 2);
        return;
    case 4:
        SetSubState(kTopStateBootCheck);
        return;
    case 6:
        StartMemcardChild(new FEMemcardEnableAutosaveStateManager(this, profile, 1), 16);
        return;
    case 7:
        // The search's notice stands while it runs (no button to answer).
        FEShowDialogButtons(kSearchingProfilesKey, 0, 0, 0, 0, false);
        // Sub-state 18 is not set for this search, nor for that of mode 8, so OwnFindEntriesDone
        // ends the flow with kMemcardDone whether or not entries were found.
        if (MemcardManager* manager = Manager()) manager->FindAll(profile);
        return;
    case 8:
        if (MemcardManager* manager = Manager()) manager->FindAll(career);
        return;
    case 12:
        create(profile, 4);
        return;
    case 13:
        create(career, 3);
        return;
    case 15:
    case 16:
    case 17:
        // These modes need a usable profile first. Creating one asks the player questions, so it
        // is started in the front end alone; in any other game-flow state the mode fails.
        if (NeedsAction(0)) {
            if (InFrontEnd())
                create(profile, 4);
            else
                FinishWith(kMemcardFailed);
            return;
        }
        // With the option off, the profile is saved under sub-state 8, from where mode 16 goes on
        // to the career. With it on, mode 16 uses autosave entry 0, which handles both files in
        // turn, and modes 15 and 17 use entry 2 for the profile alone.
        if (!IsAutosaveOptionOn())
            save(profile, 8);
        else if (mode == 16)
            autosave(nullptr, 0);
        else
            autosave(profile, 2);
        return;
    case 18:
        if (IsAutosaveOptionOn()) {
            mEntryValue = 1;
            autosave(career, 1);
        } else {
            save(career, 9);
        }
        return;
    case 19:
        save(career, 9);
        return;
    case 20:
    case 24:
        // The sub-state decides how a failure is reported. If the card is removed, mode 20
        // (sub-state 8) turns the result into kMemcardFailed, while mode 24 (sub-state 11) passes
        // kMemcardCardRemoved on unchanged.
        save(profile, mode == 20 ? 8 : 11);
        return;
    case 5:
        // The ghost screen's entry value selects the action: 3 deletes, as here, 1 loads (mode 11)
        // and 2 saves (mode 21).
        StartMemcardChild(new FEMemcardShadowStateManager(this, 3), 5);
        return;
    case 11:
        StartMemcardChild(new FEMemcardShadowStateManager(this, 1), 10);
        return;
    case 21:
        StartMemcardChild(new FEMemcardShadowStateManager(this, 2), 10);
        return;
    case 22:
        SetSubState(17);
        return;
    case 23:
        StartMemcardChild(new FEMemcardTreeStateManager(this, career, 4), 14);
        return;
    case 25:
        StartMemcardChild(new FEMemcardTreeStateManager(this, profile, 0), 11);
        return;
    case 26:
        StartMemcardChild(new FEMemcardTreeStateManager(this, career, 1), 11);
        return;
    case 27:
        StartMemcardChild(new FEMemcardTreeStateManager(this, career, 0), 11);
        return;
    case 28:
        StartMemcardChild(new FEMemcardTreeStateManager(this, career, 3), 14);
        return;
    default:
        FinishWith(kMemcardFailed);
        return;
    }
}

void FEMemcardStateManager::OnSubStateChanged() {
    MemcardManager* manager = Manager();
    switch (mSubState) {
    case kTopStateBootCheck:
        if (manager) manager->BootupCheck();
        break;
    case kTopStateFindCareer:
        if (manager) manager->FindAll(FileOf(1));
        break;
    case kTopStateLeave:
        FinishScreen();
        break;
    default:
        break;
    }
}

void FEMemcardStateManager::OwnBootupCheckDone(int32_t w0, int32_t, int32_t, int32_t) {
    // A zero first word keeps the kMemcardDone that Start set; any other value makes the boot
    // check a failure.
    if (w0 != 0) mResult = kMemcardFailed;
    FinishScreen();
}

void FEMemcardStateManager::OwnFailed(int32_t, int32_t) {
    PopPausePackage();
    FinishWith(kMemcardFailed);
}

void FEMemcardStateManager::OwnSetActiveCardDone(int32_t, int32_t) {
    PopPausePackage();
    FinishWith(kMemcardDone);
}

void FEMemcardStateManager::OwnFindEntriesDone(int32_t) {
    // Reached in mode 12 after the profile was created. If a career is already on the device the
    // flow ends with success and leaves the career unloaded; with none found, the creation of one
    // starts.
    if (mSubState == kTopStateFindCareer) {
        MemcardManager* manager = Manager();
        if (manager && !manager->GetEntries().empty())
            FinishScreen();
        else
            StartMemcardChild(new FEMemcardCreateStateManager(this, FileOf(1), 0), 3);
        return;
    }
    FinishWith(kMemcardDone);
}

void FEMemcardStateManager::OnMemcardChildFinished(int r) {
    const bool ok = r == kMemcardDone || r == kMemcardCreated;
    // Must come before the switch, whose default branch would finish the flow while the new career
    // is still unsaved. The creation's result is replaced by that of the save started here.
    if (mSubState == 3 && r == kMemcardCreated) {
        // A career the creation made ready without saving is saved here.
        IMemcardFile* career = FileOf(1);
        if (career && !career->IsSaved()) {
            mSavingCreatedCareer = true;
            StartMemcardChild(new FEMemcardSaveStateManager(this, career, 4), 9);
            return;
        }
    }
    // The flag tells this save apart from the plain career saves of modes 16, 18 and 19, which
    // also run under sub-state 9 and do not mark the career as created.
    if (mSubState == 9 && mSavingCreatedCareer) {
        // Made and now on the device: the career needs no memory-card
        // action any more, as one the creation saved itself.
        mSavingCreatedCareer = false;
        if (IMemcardFile* career = FileOf(1); career && r == kMemcardDone) career->MarkCreated();
    }
    switch (mSubState) {
    // Mode 12 searches the device for a career before it creates one, while modes 15 and 16 create
    // it directly if the career needs action. The remaining modes that get here, such as 17, stop
    // after the profile.
    case 4: // after creating the profile
        if (!ok) {
            FinishWith(kMemcardFailed);
        } else if (mEntryValue == 12) {
            if (NeedsAction(1))
                SetSubState(kTopStateFindCareer);
            else
                FinishWith(r);
        } else if (mEntryValue == 15 || mEntryValue == 16) {
            if (!NeedsAction(1))
                FinishWith(r);
            else
                StartMemcardChild(new FEMemcardCreateStateManager(this, FileOf(1), 0), 3);
        } else {
            FinishWith(r);
        }
        return;
    // Mode 16 saves both files, profile first. If the profile's save fails the career is not
    // attempted, and the flow reports kMemcardFailed.
    case 8: // after saving the profile
        if (r != kMemcardDone) {
            FinishWith(kMemcardFailed);
        } else if (mEntryValue == 16) {
            StartMemcardChild(new FEMemcardSaveStateManager(this, FileOf(1), 4), 9);
        } else {
            FinishWith(kMemcardDone);
        }
        return;
    default:
        FinishWith(r);
        return;
    }
}

void FEMemcardStateManager::FinishScreen() {
    mFinished = true;
    // While a question waits for its answer the screen stays up. mFinished is already set by then,
    // which is how later code can tell that the flow's work is over.
    if (mWaiting) return;
    if (!DialogExists()) {
        // The manager is reset here, at the end of the whole flow. The save, load and delete
        // screens leave without a reset, because their parent may still use the manager and its
        // entry list.
        if (MemcardManager* manager = Manager()) manager->Reset();
        Leave();
        return;
    }
    GoBackToState(kTopStateLeave);
}

// ---- save

void FEMemcardSaveStateManager::Start() {
    // First step of a chain in which each request waits for the previous answer: monitor 0, then
    // autosave 0 (sub-state 4), then the save itself (2), then the enable-autosave screen (5), and
    // finally FinishScreen.
    mResult = kMemcardDone;
    if (MemcardManager* manager = Manager()) manager->SetMonitor(0);
}

void FEMemcardSaveStateManager::OwnSetMonitorDone(int32_t, int32_t) {
    SetSubState(4);
}

void FEMemcardSaveStateManager::OnSubStateChanged() {
    MemcardManager* manager = Manager();
    if (mSubState == 4) {
        ServiceLibrary();
        // Autosave is set to 0 for the length of the manual save. Both the success and the failure
        // path run the enable-autosave screen afterwards, which may set it back to 1.
        if (manager) manager->SetAutosave(0);
    } else if (mSubState == 2) {
        // From here on CardGone is ignored. The save's own callback reports the outcome, and
        // finishing from both places would end the screen twice.
        mBusy = true;
        if (manager) manager->Save(mFile, false);
    } else if (mSubState == 3) {
        mWaiting = false;
        FinishScreen();
    }
}

void FEMemcardSaveStateManager::OwnSetAutosaveDone(int32_t, int32_t, int32_t) {
    // An autosave answer that arrives in another sub-state must not start the save a second time.
    if (mSubState == 4) SetSubState(2);
}

void FEMemcardSaveStateManager::OwnSaveDone(const char*) {
    StartMemcardChild(new FEMemcardEnableAutosaveStateManager(this, mFile, 0), 5);
}

void FEMemcardSaveStateManager::OwnFailed(int32_t, int32_t) {
    // Stored before the child starts. OnMemcardChildFinished ignores the child's result, so the
    // failure of the save survives a successful enable-autosave step.
    mResult = kMemcardFailed;
    StartMemcardChild(new FEMemcardEnableAutosaveStateManager(this, mFile, 0), 5);
}

void FEMemcardSaveStateManager::CardGone() {
    if (mBusy) return;
    // If the screen is already finishing, only the result is replaced; calling FinishWith again
    // would start a second finish.
    if (mFinished)
        mResult = kMemcardCardRemoved;
    else
        FinishWith(kMemcardCardRemoved);
}

void FEMemcardSaveStateManager::OnMemcardChildFinished(int) {
    if (mSubState == 5) FinishScreen();
}

void FEMemcardSaveStateManager::FinishScreen() {
    mFinished = true;
    if (!DialogExists()) {
        if (!mWaiting) Leave();
        return;
    }
    // Entering sub-state 3 clears mWaiting and calls FinishScreen again, which then leaves if the
    // dialog no longer exists.
    GoBackToState(3);
}

// ---- load

void FEMemcardLoadStateManager::Start() {
    mResult = kMemcardDone;
    // Profile and career (kinds 0 and 1) get an overwrite question, a version check and the
    // autosave follow-up; a ghost (kind 2) gets none of these. The question is asked for entry 0
    // only, when the file already needs no action and loading would replace what is in use.
    const bool container = mFile && mFile->KindIndex() != 2;
    const bool ask = mEntryValue == 0 && container && MemcardFileNeedsNoAction(mFile);
    if (ask)
        ShowSubState(2);
    else
        SetSubState(7);
}

void FEMemcardLoadStateManager::OnSubStateChanged() {
    MemcardManager* manager = Manager();
    switch (mSubState) {
    case 7:
        // Entry 2 reads without the monitor step and goes straight to the load.
        if (mEntryValue == 2)
            SetSubState(5);
        else if (manager)
            manager->SetMonitor(0);
        break;
    case 5:
        mBusy = true;
        // The flag stays on the shared file object, so it is set afresh for each load. A ghost
        // read with entry 2 keeps it true afterwards, because OwnLoadDone clears it for profile
        // and career alone; a later entry 0 load sets it to false here.
        if (mFile) mFile->SetSkipLoad(mEntryValue == 2);
        if (manager) manager->Load(mFile, mEntryValue == 1 || mEntryValue == 2);
        break;
    case 6:
        FinishScreen();
        break;
    default:
        break;
    }
}

void FEMemcardLoadStateManager::OwnSetMonitorDone(int32_t, int32_t) {
    SetSubState(5);
}

void FEMemcardLoadStateManager::OwnLoadDone(const char*) {
    const bool container = mFile && mFile->KindIndex() != 2;
    QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    // The version is checked before the load counts as a success. On a mismatch the notice of
    // sub-state 1 is shown, and closing it ends the screen with kMemcardFailed.
    if (container && iface && !iface->IsGameVersionValid(gLastHeaderGameVersion)) {
        ShowSubState(1);
        return;
    }
    mResult = kMemcardDone;
    if (!container) {
        FinishScreen();
        return;
    }
    mFile->SetSkipLoad(false);
    // A load with entry 2 ends here: the screen flags keep their values and autosave is not
    // touched.
    if (mEntryValue == 2) {
        FinishScreen();
        return;
    }
    ClearScreenFlags(mFile);
    StartMemcardChild(new FEMemcardEnableAutosaveStateManager(this, mFile, 0), 8);
}

void FEMemcardLoadStateManager::OwnFailed(int32_t, int32_t code) {
    // Failure codes 2 and 3 are passed on as a removed card, so a parent can tell them from an
    // ordinary failed load.
    FinishWith(code == 2 || code == 3 ? kMemcardCardRemoved : kMemcardFailed);
}

void FEMemcardLoadStateManager::CardGone() {
    if (mBusy) return;
    if (mFinished)
        mResult = kMemcardCardRemoved;
    else
        FinishWith(kMemcardCardRemoved);
}

void FEMemcardLoadStateManager::ShowState() {
    if (mSubState == 1) {
        ShowOneButtonDialog(kInvalidVersionKey);
    } else if (mSubState == 2) {
        ShowTwoButtonDialog(mFile && mFile->KindIndex() == 1 ? kOverwriteCareerKey : kOverwriteProfileKey);
    }
}

void FEMemcardLoadStateManager::OnDialogButton(uint32_t hash) {
    // Only the second button confirms the overwrite. Any other button counts as going back.
    if (mSubState == 2 && IsSecondButton(hash))
        SetSubState(7);
    else
        OnBack();
}

void FEMemcardLoadStateManager::OnBack() {
    // Has to be cleared before finishing, since FinishScreen does not leave while mWaiting is set.
    // Declining the overwrite gives kMemcardRefused, distinct from the failure given for an
    // invalid version.
    mWaiting = false;
    if (mSubState == 1)
        FinishWith(kMemcardFailed);
    else if (mSubState == 2)
        FinishWith(kMemcardRefused);
}

void FEMemcardLoadStateManager::OnMemcardChildFinished(int) {
    if (mSubState == 8) FinishScreen();
}

void FEMemcardLoadStateManager::FinishScreen() {
    mFinished = true;
    if (!DialogExists()) {
        if (!mWaiting) Leave();
        return;
    }
    mWaiting = false;
    GoBackToState(6);
}

// ---- delete

void FEMemcardDeleteStateManager::Start() {
    // The delete goes to the manager without a question or a monitor step. mBusy is set before the
    // request, so a card removed from then on is left to the manager's own answer.
    SetSubState(0);
    mBusy = true;
    if (MemcardManager* manager = Manager()) manager->Delete(mFile);
}

void FEMemcardDeleteStateManager::OnSubStateChanged() {
    if (mSubState == 2) {
        mWaiting = false;
        FinishScreen();
    }
}

void FEMemcardDeleteStateManager::CardGone() {
    if (mBusy) return;
    if (mFinished)
        mResult = kMemcardCardRemoved;
    else
        FinishWith(kMemcardCardRemoved);
}

void FEMemcardDeleteStateManager::FinishScreen() {
    mFinished = true;
    if (!DialogExists()) {
        if (!mWaiting) Leave();
        return;
    }
    GoBackToState(2);
}

// ---- enable autosave

void FEMemcardEnableAutosaveStateManager::Start() {
    // Entry 0 is the quiet follow-up to a save or load and finishes at once unless the manager's
    // IsAutosaveOn is true. Entry 1 asks the player first, and entry 2 sets autosave without
    // asking. Sub-states 1 and 3 send the same request, but only 3 clears the screen flags when
    // the answer comes.
    mResult = kMemcardDone;
    MemcardManager* manager = Manager();
    switch (mEntryValue) {
    case 0:
        if (!manager || !manager->IsAutosaveOn())
            FinishScreen();
        else
            SetSubState(1);
        break;
    case 1:
        ShowSubState(0);
        break;
    case 2:
        SetSubState(3);
        break;
    default:
        break;
    }
}

void FEMemcardEnableAutosaveStateManager::OnSubStateChanged() {
    if (mSubState == 1 || mSubState == 3)
        if (MemcardManager* manager = Manager()) manager->SetAutosave(1);
}

void FEMemcardEnableAutosaveStateManager::ShowState() {
    if (mSubState == 0)
        ShowTwoButtonDialog(kAskKey);
    else if (mSubState == 2)
        ShowOneButtonDialog(kOffKey);
}

void FEMemcardEnableAutosaveStateManager::OnDialogButton(uint32_t hash) {
    if (mSubState == 0 && IsSecondButton(hash))
        SetSubState(3);
    else if (mSubState == 0 || mSubState == 2)
        OnBack();
}

void FEMemcardEnableAutosaveStateManager::OnBack() {
    mWaiting = false;
    if (mSubState == 0 || mSubState == 2) {
        // Reached by declining the question and by closing the notice that autosave is off.
        // mResult stays kMemcardDone in both cases, so a caller that needs to know the player's
        // choice must read the option, as the autosave screen does.
        SetAutosaveOption(false);
        FinishScreen();
    }
}

void FEMemcardEnableAutosaveStateManager::OwnSetAutosaveDone(int32_t, int32_t, int32_t state) {
    if (mSubState != 1 && mSubState != 3) return;
    if (mSubState == 3) ClearScreenFlags(mFile);
    // Any state other than 1 means autosave did not come on. The notice of sub-state 2 is shown,
    // and closing it switches the stored option off as well.
    if (state == 1)
        FinishWith(kMemcardDone);
    else
        ShowSubState(2);
}

// ---- autosave

void FEMemcardAutoSaveStateManager::Start() {
    mResult = kMemcardDone;
    QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    // A nonzero screen byte skips one autosave: it is reset and the screen leaves directly, past
    // the enable-autosave step in FinishScreen.
    if (iface && iface->GetScreenByte()) {
        iface->SetScreenByte(0);
        Leave();
        return;
    }
    // Entry 0 picks the next file that still needs saving, and Start runs again after each save.
    // With both files unsaved, the first pass saves the profile, the second finds it saved and
    // takes the career, and the third finds both saved and finishes. The other entries work on the
    // one file they were given.
    if (mEntryValue == 0) {
        mFile = FileOf(0);
        if (mFile && mFile->IsSaved() && MemcardFileNeedsNoAction(mFile)) {
            mFile = FileOf(1);
            if (mFile && mFile->IsSaved() && MemcardFileNeedsNoAction(mFile)) {
                FinishScreen();
                return;
            }
        }
    } else if (mFile && mFile->IsSaved()) {
        FinishScreen();
        return;
    }
    // A file that still needs creating or loading is not autosaved; the screen finishes without an
    // error.
    if (mFile && IsAutosaveOptionOn() && MemcardFileNeedsNoAction(mFile))
        AutosaveStep(1);
    else
        FinishScreen();
}

void FEMemcardAutoSaveStateManager::AutosaveStep(int flag) {
    // Kept so that OwnFindEntriesDone can resume with the same step. Flag 1 leads to sub-state 0,
    // the save with the overlay; any other flag leads to sub-state 1, which saves without it.
    mStep = flag;
    MemcardManager* manager = Manager();
    if (manager && manager->IsAutosaveOn())
        ShowSubState(3);
    else
        SetSubState(flag == 1 ? 0 : 1);
}

void FEMemcardAutoSaveStateManager::OnSubStateChanged() {
    MemcardManager* manager = Manager();
    switch (mSubState) {
    case 0:
        // The overlay is put up before the loading frame runs, and the frame runs before the save
        // is requested, so the overlay can be on screen by the time the save begins.
        ShowAutosaveOverlay();
        RunLoadingFrame();
        if (manager) manager->Save(mFile, true);
        break;
    case 1:
        RunLoadingFrame();
        if (manager) manager->Save(mFile, false);
        break;
    case 6:
        StartMemcardChild(new FEMemcardEnableAutosaveStateManager(this, mFile, 0), 4);
        break;
    default:
        break;
    }
}

bool FEMemcardAutoSaveStateManager::ShouldPauseForMessage() {
    // A pause is wanted only during a race, and only if none has been requested already; otherwise
    // this screen would later release a pause that it did not take.
    return !IsPauseRequested() && EventSys::GetGameFlowState() == kGameFlowState_Racing;
}

void FEMemcardAutoSaveStateManager::PauseForMessage() {
    // The pause is requested at most once, however many messages are shown. FinishScreen releases
    // it once, guarded by mPauseReleased, so request and release stay balanced.
    if (mPauseTaken) return;
    mPauseTaken = true;
    HideAutosaveOverlay();
    ServiceLibrary();
    RequestPause(true);
}

void FEMemcardAutoSaveStateManager::OwnFindEntriesDone(int32_t) {
    MemcardManager* manager = Manager();
    if (mFile && manager && !manager->GetEntries().empty()) mFile->SetScreenFlag(1, true);
    AutosaveStep(mStep);
}

void FEMemcardAutoSaveStateManager::ShowState() {
    mWaiting = true;
    HideAutosaveOverlay();
    if (ShouldPauseForMessage()) PauseForMessage();
    if (mSubState == 2)
        ShowOneButtonDialog(kOffKey);
    else if (mSubState == 3)
        ShowTwoButtonDialog(kEnableKey);
}

void FEMemcardAutoSaveStateManager::OnDialogButton(uint32_t hash) {
    // Accepting stores the option and goes on to the enable-autosave screen through sub-state 6.
    // Declining shows the notice of sub-state 2 first, and closing that notice is what switches
    // the option off.
    if (mSubState == 3 && IsSecondButton(hash)) {
        ServiceLibrary();
        SetAutosaveOption(true);
        SetSubState(6);
    } else if (mSubState == 2 || mSubState == 3) {
        OnBack();
    }
}

void FEMemcardAutoSaveStateManager::OnBack() {
    mWaiting = false;
    if (mSubState == 2) {
        SetAutosaveOption(false);
        FinishScreen();
    } else if (mSubState == 3) {
        ShowSubState(2);
    }
}

void FEMemcardAutoSaveStateManager::OwnFailed(int32_t, int32_t) {
    HideAutosaveOverlay();
    ShowSubState(2);
}

void FEMemcardAutoSaveStateManager::OwnSaveDone(const char*) {
    if (mSubState != 0 && mSubState != 1) return;
    if (mFile && !mFile->GetScreenFlag(0) && mFile->GetScreenFlag(1)) mFile->SetScreenFlag(0, true);
    // Start chooses the next file by IsSaved, so the save must have marked this file by now. If it
    // had not, the same file would be chosen and saved again.
    Start();
}

void FEMemcardAutoSaveStateManager::OnMemcardChildFinished(int r) {
    if (mSubState == 4) {
        // The result alone is not enough: if autosave could not be set, the child switches the
        // option off but still reports kMemcardDone. The option is therefore read again before the
        // save is tried.
        if (r == kMemcardDone && IsAutosaveOptionOn())
            AutosaveStep(1);
        else
            FinishWith(kMemcardFailed);
    } else if (mSubState == 5) {
        FinishWith(r);
    }
}

void FEMemcardAutoSaveStateManager::FinishScreen() {
    MemcardManager* manager = Manager();
    // Runs the enable-autosave screen once before leaving. Its result comes back under sub-state 5
    // and ends here again through FinishWith, and mEnableAsked then stops the step from repeating.
    // After a failure, or with the option off, the step is skipped.
    if (manager && manager->IsAutosaveOn() && !mEnableAsked && mResult != kMemcardFailed &&
        IsAutosaveOptionOn()) {
        mEnableAsked = true;
        StartMemcardChild(new FEMemcardEnableAutosaveStateManager(this, mFile, 0), 5);
        return;
    }
    HideAutosaveOverlay();
    if (mPauseTaken && !mPauseReleased) {
        mPauseReleased = true;
        ReleasePause();
    }
    mFinished = true;
    if (!mWaiting) Leave();
}

// ---- auto-load

void FEMemcardAutoLoadStateManager::Start() {
    // Entry 1 handles the profile and then the career by running Start again after each load or
    // creation. Once the profile is loaded this block switches to the career, and once the career
    // needs no action the flow ends with kMemcardDone. Other entries keep the file they were
    // given.
    if (mEntryValue == 1) {
        mFile = FileOf(0);
        MemcardManager* manager = Manager();
        QRVMemcardInterface* iface = QRVMemcardInterface::Get();
        if ((mFile && mFile->IsLoaded()) || !QRVMemcardInterface::IsSupportEnabled() || !manager || !iface ||
            !iface->IsMemcardSupported()) {
            mFile = FileOf(1);
            if (MemcardFileNeedsNoAction(mFile)) {
                FinishWith(kMemcardDone);
                return;
            }
        }
    }
    mResult = kMemcardDone;
    SetSubState(0);
}

void FEMemcardAutoLoadStateManager::OnSubStateChanged() {
    if (mSubState == 0) {
        if (MemcardManager* manager = Manager()) manager->FindAll(mFile);
    } else if (mSubState == 5) {
        FinishScreen();
    } else if (mSubState == 6) {
        // The sub-state is set from inside the search callback, so the file list is not opened
        // here. Update opens it on its next call, and clears the flag first so that it opens once.
        mListRequest = true;
    }
}

void FEMemcardAutoLoadStateManager::Update() {
    if (!mListRequest) return;
    mListRequest = false;
    StartMemcardChild(new FEMemcardTreeStateManager(this, mFile, 2), 4);
    EMagicBlackCurtainOff::Create();
}

void FEMemcardAutoLoadStateManager::LoadEntry(const char* name) {
    // The name must be on the file object before the load screen starts, because the manager is
    // given only the file.
    mFile->SetEntryName(name);
    StartMemcardChild(new FEMemcardLoadStateManager(this, mFile, 0), 3);
}

void FEMemcardAutoLoadStateManager::OwnFindEntriesDone(int32_t) {
    if (mSubState != 0 || !mFile) return;
    MemcardManager* manager = Manager();
    // Entries of other kinds are filtered out, so the count below applies to the wanted kind
    // alone. No entry leads to creation, and one is loaded directly. Several careers open the file
    // list, while several profiles show a notice first.
    std::vector<MemcardEntry> found;
    if (manager)
        for (const MemcardEntry& e : manager->GetEntries())
            if (e.kind == mFile->KindIndex()) found.push_back(e);
    if (found.empty()) {
        StartMemcardChild(new FEMemcardCreateStateManager(this, mFile, 1), 2);
    } else if (found.size() == 1) {
        LoadEntry(found.front().name);
    } else if (mFile->KindIndex() == 0) {
        ShowSubState(1);
    } else {
        SetSubState(6);
    }
}

void FEMemcardAutoLoadStateManager::ShowState() {
    if (mSubState == 1) FEShowDialogButtons(kSeveralProfilesKey, 1, kDialogOkKey, 0, 0, false);
}

void FEMemcardAutoLoadStateManager::OnBack() {
    // Closing the notice about several profiles loads the first one in the manager's order; the
    // player does not get to choose between them.
    if (mSubState != 1) return;
    MemcardManager* manager = Manager();
    // The conditional expression yields a temporary copy of the list that lives until the loop
    // ends. The entry name therefore stays valid during LoadEntry, even if the manager's own list
    // changes.
    for (const MemcardEntry& e : manager ? manager->GetEntries() : std::vector<MemcardEntry>{})
        if (e.kind == mFile->KindIndex()) {
            LoadEntry(e.name);
            return;
        }
    FinishWith(kMemcardFailed);
}

void FEMemcardAutoLoadStateManager::OnMemcardChildFinished(int r) {
    if (mSubState == 2) {
        // After a creation Start runs again, so the new file is searched for, or with entry 1 the
        // choice between profile and career is made afresh.
        if (r == kMemcardDone || r == kMemcardCreated)
            Start();
        else
            FinishWith(kMemcardFailed);
    } else if (mSubState == 3) {
        // A declined overwrite question arrives here as kMemcardRefused and is reported as a
        // failure, like the rest of the unsuccessful results.
        if (r != kMemcardDone)
            FinishWith(kMemcardFailed);
        else if (mEntryValue != 1)
            FinishWith(kMemcardDone);
        else
            Start();
    } else if (mSubState == 4) {
        // Back from the file list: a career loaded, or the player went on
        // without loading one.
        if (r != kMemcardDone && r != 4 && r != 5) {
            FinishWith(kMemcardFailed);
        } else if (mEntryValue == 1) {
            Start();
        } else {
            mResult = kMemcardDone;
            FinishScreen();
        }
    } else {
        FinishWith(r == kMemcardDone ? kMemcardDone : kMemcardFailed);
    }
}

void FEMemcardAutoLoadStateManager::FinishScreen() {
    mFinished = true;
    if (!DialogExists()) {
        if (!mWaiting) Leave();
        return;
    }
    GoBackToState(5);
}

// ---- ghost

FEMemcardShadowStateManager::FEMemcardShadowStateManager(FEStateManager* parent, int entry)
    : MCStateManager(parent, entry), mFile(FileOf(2)) {
    // The race key is taken once, at construction. The entry name and the dialog's old values
    // therefore refer to the same race for the life of the screen.
    if (QRVMemcardInterface* iface = QRVMemcardInterface::Get()) mRaceKey = iface->GetCurrentRaceKey();
    // The ghost is named after the event id of the race the hub's race key
    // names; a race entered from outside a hub (no such race) names it by
    // the running race's event id.
    const GRaceParameters* race = MemcardRaceOfKey(mRaceKey);
    const MemcardGameHooks& hooks = GetMemcardGameHooks();
    const char* eventId = race ? race->GetEventID() : nullptr;
    if (!eventId && hooks.currentRaceEventId) eventId = hooks.currentRaceEventId();
    // Without an event id the shared ghost file keeps the entry name it already had.
    if (eventId && mFile)
        if (auto* ghost = dynamic_cast<MemcardShadow*>(mFile)) ghost->SetEntryNameFromEventId(eventId);
}

FEMemcardShadowStateManager::DialogTexts FEMemcardShadowStateManager::GetDialogTexts() const {
    DialogTexts texts;
    // The ghost tag: the first five characters of the file's name part.
    char tag[6] = {};
    if (mFile) std::snprintf(tag, sizeof(tag), "%s", mFile->NamePart());
    char line[128];
    FEsprintf(line, MemcardLocalizedText(kTitleKey), tag);
    texts.slot = line;
    DALManager& dal = DALManager::Get();
    int value = 0;
    char text[65] = {};
    // Set once the header of a saved ghost has been read. Before that, or if the read failed, the
    // old score and name stay empty.
    if (mCompare) {
        if (dal.GetInt(3005, &value, int(mRaceKey), -1, -1)) {
            FEsprintf(line, "{0:d}", value);
            texts.oldScore = line;
        }
        if (dal.GetString(3064, text, sizeof(text), int(mRaceKey), -1, -1)) texts.oldName = text;
    }
    const MemcardGameHooks& hooks = GetMemcardGameHooks();
    if (hooks.shadowSavable && hooks.shadowSavable()) {
        if (dal.GetInt(18002, &value, -1, -1, -1)) {
            FEsprintf(line, "{0:d}", value);
            texts.newScore = line;
        }
        // The buffer may still hold the old ghost's name from above, so it is emptied before it is
        // used for the car.
        text[0] = 0;
        if (dal.GetString(2038, text, sizeof(text), -1, -1, -1)) texts.carName = text;
    }
    return texts;
}

void FEMemcardShadowStateManager::OnActivate() {
    if (mSubState == 1) RefreshDialog();
}

void FEMemcardShadowStateManager::RefreshDialog() {
    FeSaveShadowDialog* dialog = FeSaveShadowDialog::Get();
    // The dialog object may not exist yet when its package has just been requested. OnActivate
    // calls this again in sub-state 1 to fill in the texts.
    if (!dialog) return;
    const DialogTexts t = GetDialogTexts();
    dialog->SetTexts(t.slot.c_str(), t.oldScore.c_str(), t.oldName.c_str(), t.newScore.c_str(),
                     t.carName.c_str());
}

void FEMemcardShadowStateManager::Start() {
    mDialogReady = false;
    const MemcardGameHooks& hooks = GetMemcardGameHooks();
    const bool recordable = hooks.shadowSavable && hooks.shadowSavable();
    // Loading and deleting (entries 1 and 3) need no newly recorded ghost. Saving does, and
    // without one a notice is shown and the result is a failure.
    if (!recordable && mEntryValue != 1 && mEntryValue != 3) {
        ShowSubState(4);
        mResult = kMemcardFailed;
        return;
    }
    mResult = kMemcardDone;
    SetSubState(2);
}

void FEMemcardShadowStateManager::OnSubStateChanged() {
    if (mSubState != 2) return;
    if (MemcardManager* manager = Manager()) manager->FindEntries(mFile);
}

void FEMemcardShadowStateManager::OwnFindEntriesDone(int32_t) {
    MemcardManager* manager = Manager();
    // The search was for this race's ghost, so an empty list means that none is saved. Loading and
    // deleting then show a notice and fail, while saving goes straight to the dialog with no old
    // values.
    const bool found = manager && !manager->GetEntries().empty();
    switch (mEntryValue) {
    case 1:
        if (found) {
            StartMemcardChild(new FEMemcardLoadStateManager(this, mFile, 0), 6);
        } else {
            mResult = kMemcardFailed;
            ShowSubState(0);
        }
        break;
    case 2:
        // A saved ghost's header is read for the comparison.
        if (found)
            StartMemcardChild(new FEMemcardLoadStateManager(this, mFile, 2), 6);
        else
            ShowSubState(1);
        break;
    case 3:
        if (found) {
            StartMemcardChild(new FEMemcardDeleteStateManager(this, mFile, 0), 7);
        } else {
            mResult = kMemcardFailed;
            ShowSubState(0);
        }
        break;
    default:
        break;
    }
}

void FEMemcardShadowStateManager::OwnFailed(int32_t, int32_t) {
    // For a save, a failed search is treated like an empty one: the dialog opens without a
    // comparison. Loading and deleting cannot go on without the search and fail.
    if (mSubState == 2 && mEntryValue == 2)
        ShowSubState(1);
    else
        FinishWith(kMemcardFailed);
}

void FEMemcardShadowStateManager::ShowState() {
    mWaiting = true;
    if (mSubState == 0) {
        ShowOneButtonDialog(kNoGhostKey);
    } else if (mSubState == 4) {
        ShowOneButtonDialog(kNothingToSaveKey);
    } else if (mSubState == 1) {
        if (DialogExists())
            GoForwardToPackage(kDialogPackage, 1, 1);
        else if (cFEng* feng = cFEng::Get())
            feng->PushPackage(kDialogPackage, 0);
    }
}

void FEMemcardShadowStateManager::OnDialogButton(uint32_t hash) {
    // The dialog stays open under the save, so that a failed save can return to it.
    if (mSubState == 1 && hash == kSaveButton)
        StartMemcardChild(new FEMemcardSaveStateManager(this, mFile, 4), 5);
    else if (mSubState == 0 || mSubState == 1 || mSubState == 4)
        OnBack();
}

void FEMemcardShadowStateManager::OnBack() {
    mWaiting = false;
    // mResult was settled earlier: failed for the two notices, and kMemcardDone for the save
    // dialog. Closing the dialog without saving is therefore not reported as a failure.
    if (mSubState == 0 || mSubState == 1 || mSubState == 4) FinishScreen();
}

void FEMemcardShadowStateManager::OnMemcardChildFinished(int r) {
    switch (mSubState) {
    case 5:
        if (r == kMemcardDone) {
            // A header read for the comparison belongs to the ghost that has just been replaced,
            // so it is dropped after the save.
            if (mFile) mFile->DeleteHeader();
            FinishWith(kMemcardDone);
        } else {
            // The dialog is still up: back to it, its texts afresh.
            SetSubState(1);
            RefreshDialog();
        }
        break;
    case 6:
        if (mEntryValue == 1) {
            FinishWith(r);
        } else {
            // If the saved header cannot be read the dialog still opens, just without the old
            // score and name, so an unreadable ghost can be overwritten.
            if (r == kMemcardDone) mCompare = true;
            ShowSubState(1);
        }
        break;
    case 7:
        FinishWith(r);
        break;
    default:
        break;
    }
}

void FEMemcardShadowStateManager::OnExit() {
    const MemcardGameHooks& hooks = GetMemcardGameHooks();
    // A ghost load that ends in anything but success, including no ghost found, clears the ghosts
    // through the game's hook, if one is installed.
    if (mEntryValue == 1 && mResult != kMemcardDone && hooks.clearShadows) hooks.clearShadows();
}

// ---- creation and the flow table

FEStateManager* CreateFEMemcardStateManager(FEStateManager* parent, int mode) {
    // Returns null when memory runs out instead of throwing, so the caller has to check the
    // result.
    return new (std::nothrow) FEMemcardStateManager(parent, mode);
}

namespace {
FEStateManager* MakeMemcardFlow(const FEFlowRequest& request) {
    // The request's entry value is the mode number that RunMode interprets.
    return CreateFEMemcardStateManager(request.parent, request.entryValue);
}
} // namespace

void InstallMemcardFlows() {
    // Has to run before a memory-card flow is requested by its table id; until then the table has
    // no function from here to build one.
    FEFlows::Register(FEFlows::kMemcard, &MakeMemcardFlow);
}

} // namespace QZ::Memcard
