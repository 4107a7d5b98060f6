/*
 * Leads the player through creating a profile or career, from confirmation, search and naming to
 * the save, with a second flow that looks for old saves and rewards them with markers. Both are
 * driven by mSubState: OnSubStateChanged does the working steps, ShowState puts up the dialogs,
 * and callbacks from the library, the keyboard and child flows choose the next number. A career
 * request may take two passes, the profile first and then, through FinishWith, the career.
 * mWaiting marks a dialog still to be answered and holds back the exit until it is cleared.
 */
#include "save/screens/FEMemcardCreate.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEScreenQueries.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEKeyboard.h"
#include "save/DALMemcard.h"
#include "save/MemcardFiles.h"
#include "save/MemcardManager.h"
#include "save/QRVMemcardInterface.h"
#include "save/records/CareerRecords.h"
#include "save/screens/FEMemcardScreens.h"

#include "core/Hash.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace QZ::Memcard {
namespace {

// The kinds serve both as the index given to GetFile and as the value compared with an entry's
// kind.
constexpr int kProfileKind = 0, kCareerKind = 1;
constexpr int kSoundNameAccepted = 17;

IMemcardFile* ProfileFile() {
    QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    return iface ? iface->GetFile(kProfileKind) : nullptr;
}

// A null file gives -1, which equals neither kind, so a missing target counts as neither profile
// nor career.
int KindOf(const IMemcardFile* file) {
    return file ? file->KindIndex() : -1;
}

void SetDal(int id, int value, int player) {
    DALManager::Get().SetInt(id, value, player, -1, -1);
}

// The index of the dialog button of the hash (-1 for none).
int ButtonIndex(uint32_t hash) {
    const FEDialogScreen* dialog = FEDialogScreen::Get();
    if (!dialog) return -1;
    // Two-button dialogs pass 0 for the third button, so a zero hash is refused rather than
    // matched to it.
    for (int i = 0; i < 3; ++i)
        if (dialog->GetButtonId(i) == hash && hash != 0) return i;
    return -1;
}

// Copies no more than limit characters and no more than size - 1, then terminates: a 20-character
// text with limit 15 and a 32-byte buffer copies 15 and ends at out[15]. A null text gives an
// empty string without reaching memcpy. The size must be at least 1, because size - 1 is unsigned.
void CopyName(char* out, size_t size, const char* text, size_t limit) {
    const size_t n = std::min({std::strlen(text ? text : ""), limit, size - 1});
    if (n) std::memcpy(out, text, n);
    out[n] = 0;
}

} // namespace

// Both pointers start at the requested file. Start may move mTarget to the profile, while
// mRequested keeps what the caller asked for so that FinishWith can return to it.
FEMemcardCreateStateManager::FEMemcardCreateStateManager(FEStateManager* parent, IMemcardFile* requested,
                                                         int entry)
    : MCStateManager(parent, entry), mTarget(requested), mRequested(requested) {}

bool FEMemcardCreateStateManager::IsProfile() const {
    return KindOf(mTarget) == kProfileKind;
}

bool FEMemcardCreateStateManager::IsCareer() const {
    return KindOf(mTarget) == kCareerKind;
}

// Column in the key tables such as kCancelKeys. A target that is not a career, null included,
// takes column 0.
int FEMemcardCreateStateManager::Kind() const {
    return IsCareer() ? 1 : 0;
}

// The library runs each operation to its end before the flow goes on, so a
// present, ready manager is always between operations.
bool FEMemcardCreateStateManager::IsManagerIdle() {
    MemcardManager* manager = Manager();
    return manager && manager->IsDeviceReady();
}

bool FEMemcardCreateStateManager::IsProfileAndIdle() {
    return IsProfile() && IsManagerIdle();
}

// False just for a career on which MemcardFileNeedsNoAction is false: that one skips the question
// and goes straight to the search. Backing out uses the same test, so it returns to the question
// where there was one and fails otherwise.
bool FEMemcardCreateStateManager::NeedsConfirmation() {
    return MemcardFileNeedsNoAction(mTarget) || !IsCareer();
}

bool FEMemcardCreateStateManager::IsRequestedNonCareer() {
    return mTarget == mRequested && KindOf(mTarget) != kCareerKind;
}

// A profile is saved whatever the entry value, a career when the flow was entered with 1; both
// need a ready manager.
bool FEMemcardCreateStateManager::CanSave() {
    return (mEntryValue == 1 || IsProfile()) && IsManagerIdle();
}

void FEMemcardCreateStateManager::ResetTarget() {
    if (!mTarget) return;
    mTarget->DefaultAll();
    mTarget->Reset();
}

void FEMemcardCreateStateManager::Start() {
    mResult = kMemcardDone;
    mFinished = false;
    if (!mTarget) {
        FinishWith(kMemcardFailed);
        return;
    }
    // mRestart blocks this swap on the second pass, so the flow cannot turn back to the profile
    // once it has moved on to the career.
    if (KindOf(mRequested) == kCareerKind && !mRestart && !MemcardFileNeedsNoAction(ProfileFile()) &&
        ProfileFile())
        mTarget = ProfileFile(); // the profile is created first
    // On the second pass a missing or unready manager ends the flow before any search or save.
    // FinishWith starts no third pass, because the target is now the requested file.
    if (mRestart && !IsManagerIdle()) {
        if (UserProfile* profile = GetUserProfile(0)) profile->SetName("01");
        FinishWith(kMemcardCreated);
        return;
    }
    if (NeedsConfirmation())
        ShowSubState(4);
    else
        SetSubState(11);
}

void FEMemcardCreateStateManager::OnSubStateChanged() {
    MemcardManager* manager = Manager();
    // Numbers without a case here are dialogs handled by ShowState, or 17 and 18, which wait for a
    // child flow and are resolved in OnMemcardChildFinished.
    switch (mSubState) {
    case 6:
        TakeName();
        break;
    case 7:
        Start();
        break;
    case 8: {
        // Defaults go in before the name or career number is set, so they cannot overwrite it.
        ResetTarget();
        if (IsProfile()) {
            SetDal(kAutosaveId, 0, -1);
            if (UserProfile* profile = GetUserProfile(0)) profile->SetName(mName);
        } else if (manager) {
            // A career takes the first free number among the careers found.
            for (int number = 1; number <= 3; ++number) {
                // Gives "01", "02" or "03". With careers "01" and "03" present, number 2 is the
                // first not taken and the new one becomes "02".
                const char name[3] = {'0', static_cast<char>('0' + number), 0};
                bool taken = false;
                for (const MemcardEntry& e : manager->GetEntries())
                    if (e.kind == kCareerKind && std::strcmp(e.name, name) == 0) taken = true;
                if (!taken) {
                    SetCurrentCareerName(name);
                    break;
                }
            }
        }
        // The search for old saves comes before the career's own save. State 18 leads to 16
        // whatever the child's result, so a failed search does not stop the creation.
        if (IsCareer() && manager) {
            StartMemcardChild(new (std::nothrow) FEMemcardFindOldEntriesStateManager(this, 0), 18);
        } else if (IsProfile() && AsksAutosave()) {
            // Shown once the keyboard's package has gone.
            mShowDrivingOption = true;
        } else {
            SetSubState(16);
        }
        break;
    }
    case 10:
        ShowSubState(9);
        break;
    case 11:
        // With entry value 1 the entries the manager already holds are used as they stand.
        // Otherwise FindAll answers through OwnFindEntriesDone or OwnFailed, and both go on to 12.
        if (mEntryValue == 1 || !manager)
            SetSubState(12);
        else
            manager->FindAll(mTarget);
        break;
    case 12: {
        int held = 0;
        if (manager)
            for (const MemcardEntry& e : manager->GetEntries())
                if (e.kind == KindOf(mTarget)) ++held;
        // Room is three careers or one profile. The three matches the numbers tried in state 8, so
        // a career that passes this test has a free number there.
        if (held >= (IsCareer() ? 3 : 1))
            ShowSubState(13);
        else if (IsProfileAndIdle())
            ShowSubState(1);
        else
            SetSubState(IsProfile() ? 6 : 8);
        break;
    }
    case 14:
        ShowSubState(4);
        break;
    case 15:
        ShowSubState(5);
        break;
    case 16:
        // Autosave is switched on before the profile's save starts. A career entered with a value
        // other than 1 takes the else branch and ends as created with no save run here; an unready
        // manager also switches autosave off.
        if (CanSave()) {
            if (IsProfile()) SetDal(kAutosaveId, 1, -1);
            StartMemcardChild(new (std::nothrow) FEMemcardSaveStateManager(this, mTarget, 3), 17);
        } else {
            if (IsManagerIdle()) {
                if (IsProfile()) SetDal(kAutosaveId, 1, -1);
            } else {
                SetDal(kAutosaveId, 0, -1);
            }
            FinishWith(kMemcardCreated);
        }
        break;
    default:
        break;
    }
}

void FEMemcardCreateStateManager::ShowState() {
    if (mSubState != 1 && mSubState != 2) HideAutosaveOverlay();
    switch (mSubState) {
    case 0:
        mWaiting = true;
        FEShowDialogButtons(kDrivingOptionKey, 3, kDrivingButtons[0], kDrivingButtons[1], kDrivingButtons[2],
                            false);
        break;
    case 1:
        // The PC library gives no device prompts of its own: both steps pass
        // without a dialog, and without the overlay that goes with them (it
        // would stand over the confirmation's closing dialog).
        ShowSubState(2);
        break;
    case 2:
        SetSubState(6);
        break;
    case 3:
        ShowOneButtonDialog(kSaveFailedKey);
        break;
    case 4:
        // Set before the dialog goes up, so that a finish arriving meanwhile neither starts the
        // second pass nor leaves the screen. Answer and OnBack clear it.
        mWaiting = true;
        if (KindOf(mRequested) == kCareerKind && IsProfile())
            FEShowDialogButtons(kProfileFirstKey, 2, kProfileFirstButtons[0], kProfileFirstButtons[1], 0,
                                false);
        else
            FEShowDialogButtons(kConfirmKeys[MemcardFileNeedsNoAction(mTarget) ? 1 : 0][Kind()], 2,
                                kDialogNoKey, kDialogYesKey, 0, false);
        break;
    case 5:
        ShowTwoButtonDialog(kCancelKeys[Kind()]);
        break;
    case 9:
        ShowOneButtonDialog(kEmptyNameKey);
        break;
    case 13:
        ShowOneButtonDialog(kNoRoomKeys[Kind()]);
        break;
    default:
        break;
    }
}

void FEMemcardCreateStateManager::Update() {
    // A dialog on its way out still takes the next package's place: the
    // keyboard and the dialog after it wait for it to go.
    if (FEDialogScreen::Get() && !DialogExists()) return;
    // Each flag is cleared before its package or dialog is opened, so the next update does not
    // open it again.
    if (mOpenKeyboard && mSubState == 6) {
        mOpenKeyboard = false;
        if (cFEng* feng = cFEng::Get()) feng->PushPackage(kKeyboardPackage, 0);
    } else if (mShowDrivingOption && !FEKeyboard::Get()) {
        mShowDrivingOption = false;
        ShowSubState(0);
    }
}

// Moves the focus to the stored driving option. The clamp keeps an outside value on one of the
// three buttons: 7 would focus button 2.
void FEMemcardCreateStateManager::OnScreenReady() {
    if (mSubState != 0) return;
    int option = 0;
    DALManager::Get().GetInt(kDrivingOptionId, &option, 0, -1, -1);
    if (FEDialogScreen* dialog = FEDialogScreen::Get()) dialog->FocusButton(std::clamp(option, 0, 2));
}

void FEMemcardCreateStateManager::TakeName() {
    // Reopens the latch that lets one accept or cancel through for each naming round.
    mNameDone = false;
    HideAutosaveOverlay();
    MemcardManager* manager = Manager();
    const size_t limit = manager ? size_t(manager->NameLength()) : 15;
    CopyName(mName, sizeof mName, MemcardLocalizedText(kDefaultProfileNameKey), limit);
    // With a keyboard already up, no second request is made.
    if (FEKeyboard::Get()) return;
    FEKeyboard::Request request;
    request.mode = 6;
    request.maxLength = int(limit);
    request.text = mName;
    request.prompt = MemcardLocalizedText(kKeyboardLabelKey);
    request.textObject = FEHashUpper("KEYBOARD_TEXT");
    FEKeyboard::SetRequest(request);
    mOpenKeyboard = true; // once the dialog before it has gone
}

// The same confirmation can arrive through OnStart and OnFEngMsg; mNameDone lets the first one
// through and drops the rest. The text is cut again to the keyboard's limit.
void FEMemcardCreateStateManager::NameAccepted(const char* text) {
    if (mSubState != 6 || mNameDone) return;
    mNameDone = true;
    MemcardManager* manager = Manager();
    CopyName(mName, sizeof mName, text, manager ? size_t(manager->NameLength()) : 15);
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->PlayEventSound(kSoundNameAccepted);
    // An empty name goes through 10 to the dialog of state 9, whose answer returns to 6 for
    // another try.
    GoForwardToState(mName[0] != 0 ? 8 : 10);
}

void FEMemcardCreateStateManager::NameCancelled() {
    if (mSubState != 6 || mNameDone) return;
    mNameDone = true;
    if (NeedsConfirmation())
        GoForwardToState(7);
    else
        FinishWith(kMemcardFailed);
}

void FEMemcardCreateStateManager::OnStart() {
    if (mSubState == 6) NameAccepted(FEKeyboardInput::Get().GetText());
}

int FEMemcardCreateStateManager::OnFEngMsg(uint32_t message, int sound) {
    if (mSubState == 6 && message == FEKeyboardInput::kAccepted)
        NameAccepted(FEKeyboardInput::Get().GetText());
    if (mSubState == 6 && message == FEKeyboardInput::kCancelled) NameCancelled();
    return sound;
}

void FEMemcardCreateStateManager::PromptBack() {
    if (NeedsConfirmation())
        ShowSubState(4);
    else
        FinishWith(kMemcardFailed);
}

void FEMemcardCreateStateManager::OnDialogButton(uint32_t hash) {
    Answer(ButtonIndex(hash));
}

void FEMemcardCreateStateManager::Answer(int index) {
    // Cleared first, because FinishWith and FinishScreen hold back while it is set.
    mWaiting = false;
    switch (mSubState) {
    case 0:
        if (index < 0) return;
        SetDal(kDrivingOptionId, index, 0);
        GoForwardToState(16);
        break;
    // A failed save still ends as created, with autosave off, so a profile made on the way to a
    // career does not block the career.
    case 3:
        SetDal(kAutosaveId, 0, -1);
        FinishWith(kMemcardCreated);
        break;
    case 4:
        // Button 1 goes on. Any other answer, including the -1 from OnBack, leads through 15 to
        // the cancel question when the request was not for a career; a career request fails at
        // once.
        if (index == 1)
            SetSubState(11);
        else if (IsRequestedNonCareer())
            GoBackToState(15);
        else
            FinishWith(kMemcardFailed);
        break;
    case 5:
        if (index == 1)
            FinishWith(kMemcardFailed);
        else
            GoBackToState(14);
        break;
    case 9:
        GoBackToState(6);
        break;
    case 13:
        FinishWith(kMemcardFailed);
        break;
    default:
        break;
    }
}

void FEMemcardCreateStateManager::OnBack() {
    mWaiting = false;
    switch (mSubState) {
    case 6:
        NameCancelled();
        break;
    case 3:
    case 4:
    case 5:
    case 9:
    case 13:
        Answer(-1); // as the dialog's other button
        break;
    default:
        break;
    }
}

void FEMemcardCreateStateManager::OwnFindEntriesDone(int32_t) {
    if (mSubState == 11) SetSubState(12);
}

void FEMemcardCreateStateManager::OwnFailed(int32_t, int32_t) {
    // A failed search is not fatal: state 12 counts whatever entries the manager holds.
    if (mSubState == 11) {
        SetSubState(12);
        return;
    }
    mResult = kMemcardFailed;
    ShowSubState(3);
}

void FEMemcardCreateStateManager::OnMemcardChildFinished(int result) {
    // The file is marked as created just when its save succeeded; otherwise the player sees the
    // save-failed dialog first.
    if (mSubState == 17) {
        if (result == kMemcardDone) {
            if (mTarget) mTarget->MarkCreated();
            FinishWith(kMemcardDone);
        } else {
            mResult = kMemcardCreated;
            ShowSubState(3);
        }
    } else if (mSubState == 18) {
        SetSubState(16);
    }
}

void FEMemcardCreateStateManager::FinishWith(int result) {
    mResult = result;
    HideAutosaveOverlay();
    // Example: a career (kind 1) was requested and the profile (kind 0) has just been saved. The
    // kinds differ, so Start runs again with the career as target. When that pass ends the kinds
    // are equal and the screen finishes. A failed result skips the second pass.
    if (!mWaiting && mTarget && KindOf(mTarget) != KindOf(mRequested) && mSubState != 5 &&
        result != kMemcardFailed) {
        // The profile is made: now the career it was made for.
        mTarget = mRequested;
        mRestart = true;
        Start();
        return;
    }
    FinishScreen();
}

void FEMemcardCreateStateManager::FinishScreen() {
    mFinished = true;
    if (!mWaiting) ExitWithResult(mResult, true);
}

// ---- old saves

FEMemcardFindOldEntriesStateManager::~FEMemcardFindOldEntriesStateManager() {
    EndSearch();
}

// Takes the other-folder flag off the shared interface. mSearching makes repeated calls harmless,
// which matters because the dialog, the exit, the finish and the destructor each call this.
void FEMemcardFindOldEntriesStateManager::EndSearch() {
    if (!mSearching) return;
    mSearching = false;
    if (QRVMemcardInterface* iface = QRVMemcardInterface::Get()) iface->SetOtherFolderFlag(false);
}

void FEMemcardFindOldEntriesStateManager::Start() {
    mResult = kMemcardDone;
    if (QRVMemcardInterface* iface = QRVMemcardInterface::Get()) {
        // The flag must be on before state 0 starts the first search.
        iface->SetOtherFolderFlag(true);
        mSearching = true;
    }
    SetSubState(0);
}

void FEMemcardFindOldEntriesStateManager::OnExit() {
    EndSearch();
}

void FEMemcardFindOldEntriesStateManager::OnSubStateChanged() {
    MemcardManager* manager = Manager();
    if (mSubState == 5) {
        FinishScreen();
        return;
    }
    // States 0 to 3 each start one search, and its answer picks the next state. State 4 is the
    // reward dialog and starts none.
    if (mSubState > 3) return;
    if (!manager) {
        OwnFailed(0, 0);
        return;
    }
    switch (mSubState) {
    case 0:
        manager->OtherFolderSearch1();
        break;
    case 1:
        manager->OtherFolderSearch2();
        break;
    case 2:
        manager->OtherFolderSearch3();
        break;
    default:
        manager->OtherFolderSearch4();
        break;
    }
}

void FEMemcardFindOldEntriesStateManager::OwnFindEntriesDone(int32_t) {
    MemcardManager* manager = Manager();
    SearchDone(manager ? manager->GetEntryCount() : 0);
}

// The searches work in pairs: 1 runs only if 0 found nothing, and 3 only if 2 found nothing.
// Either of the first pair sets mFoundA, either of the second mFoundB.
void FEMemcardFindOldEntriesStateManager::SearchDone(int found) {
    switch (mSubState) {
    case 0:
        if (found > 0) mFoundA = true;
        SetSubState(found > 0 ? 2 : 1);
        break;
    case 1:
        if (found > 0) mFoundA = true;
        SetSubState(2);
        break;
    case 2:
        if (found > 0) {
            mFoundB = true;
            ShowSubState(4);
        } else {
            SetSubState(3);
        }
        break;
    case 3:
        if (found > 0) mFoundB = true;
        if (mFoundA || mFoundB)
            ShowSubState(4);
        else
            FinishWith(kMemcardDone);
        break;
    default:
        break;
    }
}

void FEMemcardFindOldEntriesStateManager::OwnFailed(int32_t, int32_t) {
    if (mSubState > 3) return;
    // A failure in a later search does not lose an earlier find: a hit in state 0 followed by a
    // failure in state 2 still gives the reward.
    if (mFoundA || mFoundB)
        ShowSubState(4);
    else
        FinishWith(kMemcardFailed);
}

// Three for each find: one gives 3, both give 6. MarkersB gives 1 and 2 for the same cases.
int FEMemcardFindOldEntriesStateManager::MarkersA(bool foundA, bool foundB) {
    return (foundA ? 3 : 0) + (foundB ? 3 : 0);
}

int FEMemcardFindOldEntriesStateManager::MarkersB(bool foundA, bool foundB) {
    if (foundB) return foundA ? 2 : 1;
    return foundA ? 1 : 0;
}

void FEMemcardFindOldEntriesStateManager::ShowState() {
    if (mSubState != 4) return;
    // No search follows the reward, so the flag comes off before the dialog waits on the player.
    EndSearch();
    const int a = MarkersA(mFoundA, mFoundB), b = MarkersB(mFoundA, mFoundB);
    char text[256];
    FELocalizedSprintf(text, kRewardKey, a, b);
    mWaiting = true;
    mLibraryDialog = false;
    FEShowDialogOK(text);
    // The markers are added as the dialog goes up, not when it is closed, so state 4 must be shown
    // once per flow.
    if (FEMarkerManager* markers = GetFEMarkerManager()) {
        for (int i = 0; i < a; ++i)
            markers->AddMarker(kMarkerTypeA);
        for (int i = 0; i < b; ++i)
            markers->AddMarker(kMarkerTypeB);
    }
}

void FEMemcardFindOldEntriesStateManager::OnBack() {
    mWaiting = false;
    if (mSubState == 4) FinishWith(kMemcardDone);
}

// With a library message up, the first call moves to state 5, whose handler calls this again; the
// test for 5 then lets that second call through instead of looping.
void FEMemcardFindOldEntriesStateManager::FinishScreen() {
    if (mLibraryDialog && IsMessageUp() && mSubState != 5) {
        // The library's message closes first.
        SetSubState(5);
        return;
    }
    EndSearch();
    MCStateManager::FinishScreen();
}

} // namespace QZ::Memcard
