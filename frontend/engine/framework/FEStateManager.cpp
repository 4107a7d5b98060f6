/*
 * Runs a chain of state managers in which each owns at most one child, and passes input, frame
 * ticks and messages down to the deepest active one. A manager asks for a new sub-state, package
 * or child by recording it and sending a transition message to the package in front;
 * ProcessTransitions later carries the request out. Leaving works the same way: the manager marks
 * itself, and ProcessTransitions hands its result to the parent once its screens are gone.
 * Managers that hand back are deleted through a posted event, because their own methods are still
 * on the call stack at that moment. The busy flag and the movie name are shared by all managers.
 */
#include "frontend/engine/framework/FEStateManager.h"

#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/framework/cFEng.h"

#include "game/events/Events.h"

#include <cstring>
#include <vector>

namespace {

bool gFrontEndBusy = false;
char gFrontEndMovie[FEStateManager::kMovieNameSize] = {};

// Managers whose deletion event found the general queue full; the next
// deletion event takes them along.
std::vector<FEStateManager*>& Orphans() {
    static std::vector<FEStateManager*> orphans;
    return orphans;
}

// The list is swapped into a local first, so a destructor that posts another deletion adds to a
// fresh list and not to the one being walked.
void DeleteOrphans() {
    std::vector<FEStateManager*> orphans;
    orphans.swap(Orphans());
    for (FEStateManager* m : orphans)
        delete m;
}

void DeleteChildManager(EDeleteChildManager& event) {
    // The event carries a void pointer made from a FEStateManager pointer, so it has to be cast
    // back to exactly that type.
    delete static_cast<FEStateManager*>(event.mManager);
    DeleteOrphans();
}

} // namespace

// Gives a press and its release the same number, which the two OnPadButton methods switch on.
// Presses 0-9 are consecutive values while releases come from a table: kButtonPressedFirst + 3 and
// kButtonReleased[3] both give 3. Anything unknown gives 15.
int PadMessageToButton(uint32_t message) {
    using namespace FEStateMessages;
    for (int n = 0; n < 10; ++n)
        if (message == kButtonPressedFirst + static_cast<uint32_t>(n) || message == kButtonReleased[n])
            return n;
    switch (message) {
    case kLeftTriggerPressed:
    case kLeftTriggerReleased:
        return 10;
    case kRightTriggerPressed:
    case kRightTriggerReleased:
        return 11;
    case kAccept:
    case kAcceptReleased:
        return 12;
    case kStart:
    case kStartReleased:
        return 13;
    case kButtonSelected:
    case kButtonReleasedOn:
        return 14;
    default:
        return 15;
    }
}

// --- construction ------------------------------------------------------------

FEStateManager::FEStateManager(FEStateManager* parent) : FEStateManager(parent, 0) {}

// Sets only the upward link. The parent does not know the child until SetChild stores it, and a
// manager that was never stored cannot hand back.
FEStateManager::FEStateManager(FEStateManager* parent, int entryValue)
    : mEntryValue(entryValue), mParent(parent) {}

// Deletes the whole chain below at once, since each child's destructor deletes its own child in
// turn.
FEStateManager::~FEStateManager() {
    delete mChild;
    mChild = nullptr;
    delete[] mPendingPackage;
    mHistory.clear();
}

void FEStateManager::SetGlobalBusy(bool busy) {
    gFrontEndBusy = busy;
}

bool FEStateManager::IsGlobalBusy() {
    return gFrontEndBusy;
}

// Defers the delete until the event is handled, so a manager may post itself or its caller. The
// poster must drop its own pointer, or the object would be deleted twice. The handler is installed
// on the first call if none is set, and a post that returns null parks the manager with the
// orphans.
void FEStateManager::PostDeletion(FEStateManager* manager) {
    if (manager == nullptr) return;
    if (EDeleteChildManager::GetAction() == nullptr) EDeleteChildManager::SetAction(&DeleteChildManager);
    if (EDeleteChildManager::Post(static_cast<void*>(manager)) == nullptr) Orphans().push_back(manager);
}

// Unlike PostDeletion this deletes on the spot, so it must not be reached from a method of the
// child or of anything below it.
void FEStateManager::DeleteChildNow() {
    delete mChild;
    mChild = nullptr;
}

void FEStateManager::CopyPackageName(const char* name) {
    if (name == nullptr) name = "";
    // Longer names are cut. strncpy writes no terminator when it fills its count, hence the
    // explicit one.
    std::strncpy(mPackageName, name, kPackageNameSize - 1);
    mPackageName[kPackageNameSize - 1] = '\0';
}

// --- forwarding slots --------------------------------------------------------

void FEStateManager::HandleEvent(int event) {
    // The pattern of all the forwarding slots: the call goes down one level at a time, and only
    // the manager without an active child runs its own hook.
    if (HasActiveChild())
        mChild->HandleEvent(event);
    else
        OnEvent(event);
}

int FEStateManager::FEngMsg(uint32_t message, int sound) {
    if (HasActiveChild()) return mChild->FEngMsg(message, sound);
    return OnFEngMsg(message, sound);
}

void FEStateManager::OnPadButtonPressed(int button) {
    if (HasActiveChild()) {
        mChild->OnPadButtonPressed(button);
        return;
    }
    switch (button) {
    case 0:
        OnButtonPressed0();
        break;
    case 1:
        OnButtonPressed1();
        break;
    case 2:
        OnButtonPressed2();
        break;
    case 3:
        OnButtonPressed3();
        break;
    case 4:
        OnButtonPressed4();
        break;
    case 5:
        OnButtonPressed5();
        break;
    case 6:
        OnButtonPressed6();
        break;
    case 7:
        OnButtonPressed7();
        break;
    case 8:
        OnButtonPressed8();
        break;
    case 9:
        OnButtonPressed9();
        break;
    case 10:
        OnLeftTriggerPressed();
        break;
    case 11:
        OnRightTriggerPressed();
        break;
    // Numbers 12-15 from PadMessageToButton have no press hook and are dropped here, whereas the
    // release side passes them to OnUnhandledPadMessage.
    default:
        break;
    }
}

void FEStateManager::OnPadButtonReleased(uint32_t button) {
    if (HasActiveChild()) {
        mChild->OnPadButtonReleased(button);
        return;
    }
    switch (button) {
    case 0:
        OnButtonReleased0();
        break;
    case 1:
        OnButtonReleased1();
        break;
    case 2:
        OnButtonReleased2();
        break;
    case 3:
        OnButtonReleased3();
        break;
    case 4:
        OnButtonReleased4();
        break;
    case 5:
        OnButtonReleased5();
        break;
    case 6:
        OnButtonReleased6();
        break;
    case 7:
        OnButtonReleased7();
        break;
    case 8:
        OnButtonReleased8();
        break;
    case 9:
        OnButtonReleased9();
        break;
    case 10:
        OnLeftTriggerReleased();
        break;
    case 11:
        OnRightTriggerReleased();
        break;
    default:
        OnUnhandledPadMessage(button);
        break;
    }
}

void FEStateManager::OnControllerRestored() {
    if (HasActiveChild())
        mChild->OnControllerRestored();
    else
        ResumeAfterControllerError();
}

void FEStateManager::PushScreen(MenuScreen* screen) {
    // Counted before forwarding, so every manager on the way down counts the screen.
    // OnScreenDestroyed takes it off along the same chain, and ProcessTransitions holds a leaving
    // manager back while the count is above zero.
    ++mPushCount;
    if (HasActiveChild()) {
        mChild->PushScreen(screen);
        return;
    }
    OnActivate();
    PopHistoryTo(screen);
}

void FEStateManager::PopScreen() {
    if (HasActiveChild()) {
        mChild->PopScreen();
        return;
    }
    // The hook comes first so that a change it requests can be carried out by the same call.
    OnPop();
    ProcessTransitions();
}

// Update runs only on the deepest active manager; those above it get no update while their child
// is active.
void FEStateManager::Tick() {
    if (HasActiveChild())
        mChild->Tick();
    else
        Update();
}

void FEStateManager::SetBusy(bool busy) {
    mBusy = busy;
}

bool FEStateManager::IsBusy() {
    // Clearing a manager's own flag does not make it idle while the global one is set.
    return mBusy || gFrontEndBusy;
}

// Returns to the newest choice made in the current sub-state and forgets it together with all
// later ones. ChooseItem adds at the front, so with entries for sub-states 5, 3, 2 and a current
// sub-state of 3, the first two go and 2 stays. Without a match the history is left alone and the
// screen is not told.
void FEStateManager::PopHistoryTo(MenuScreen* screen) {
    auto match = mHistory.begin();
    while (match != mHistory.end() && match->subState != mSubState)
        ++match;
    if (match == mHistory.end()) return;
    // Copied out because the erase destroys the entry.
    const uintptr_t item = match->item;
    mHistory.erase(mHistory.begin(), std::next(match));
    // The screen's history-item slot: the base screen ignores it, a
    // scroller menu selects the entry holding the item.
    if (screen != nullptr) screen->OnHistoryItem(item);
}

// Leaves and takes the parent's flow along: mFinishing makes ProcessTransitions call the parent's
// FinishFlow in place of ChildFinished. A manager without a parent has no return target, so it
// hands back to nobody.
void FEStateManager::Finish() {
    mFinishing = mParent != nullptr;
    mReturnTarget = mParent;
    mActivity = FEStateActivity_Leaving;
    ProcessTransitions();
}

// --- sub-states and packages -------------------------------------------------

void FEStateManager::SetSubState(int subState) {
    // Saved even when the value does not change, in which case previous and current become equal.
    // ChildFinished relies on the saved value to undo a sub-state of -1.
    mPreviousSubState = mSubState;
    mSubState = subState;
    OnSubStateChanged();
}

void FEStateManager::ShowSubState(int subState) {
    SetSubState(subState);
    ShowState();
}

void FEStateManager::SwitchToPackage(const char* name, int subState) {
    // Takes effect at once, with no transition message to the package in front; ChangePackage is
    // the route that sends one.
    SetSubState(subState);
    // The wrapper's push enables the action queue, hides the HUDs in a race,
    // gives the record caller value 0 and queues the push with the current
    // player's controller mask.
    if (cFEng* feng = cFEng::Get()) feng->PushPackage(name, 0);
    CopyPackageName(name);
}

void FEStateManager::ChangePackage(const char* name, uint32_t message, int next, int countdown) {
    // The sub-state changes at the next ProcessTransitions call, but the package is pushed only
    // when the countdown runs out.
    mNextSubState = next;
    mCountdown = countdown;
    mSubStatePending = true;
    SendToTopPackage(message);
    const char* source = name != nullptr ? name : "";
    const size_t length = std::strlen(source);
    // The manager owns this copy, so the caller's string may go away. It is made before the old
    // buffer is freed, so name may even point into that buffer.
    char* copy = new char[length + 1];
    std::memcpy(copy, source, length + 1);
    delete[] mPendingPackage;
    mPendingPackage = copy;
}

void FEStateManager::GoBackToPackage(const char* name, int next, int countdown) {
    ChangePackage(name, FEStateMessages::kBackTransition, next, countdown);
}

void FEStateManager::GoForwardToPackage(const char* name, int next, int countdown) {
    ChangePackage(name, FEStateMessages::kForwardTransition, next, countdown);
}

void FEStateManager::GoBackToState(int next) {
    // Recorded before the message is sent, because SendToTopPackage calls OnTransitionDone before
    // it returns when there is no package to play the transition.
    mNextSubState = next;
    mSubStatePending = true;
    SendToTopPackage(FEStateMessages::kBackTransition);
}

void FEStateManager::GoForwardToState(int next) {
    mNextSubState = next;
    mSubStatePending = true;
    SendToTopPackage(FEStateMessages::kForwardTransition);
}

void FEStateManager::GoBackAndShow(int next) {
    // Set before the message goes out, for the same reason. ProcessTransitions then calls
    // ShowState once the sub-state has changed.
    mActivity = FEStateActivity_ShowPending;
    GoBackToState(next);
}

void FEStateManager::GoForwardAndShow(int next) {
    mActivity = FEStateActivity_ShowPending;
    GoForwardToState(next);
}

void FEStateManager::GoForwardToManager(FEStateManager* manager, int subState, int countdown) {
    // Here the sub-state changes immediately and only the child waits. mReturnTarget has two uses:
    // equal to mParent it means leaving, any other manager is the next child, which
    // ProcessTransitions attaches when the countdown ends.
    SetSubState(subState);
    mReturnTarget = manager;
    mCountdown = countdown;
    SendToTopPackage(FEStateMessages::kForwardTransition);
}

void FEStateManager::SetOrShowSubState(int a, int b) {
    if (mSubState == 0 || mSubState == 71 || mSubState == 72)
        SetSubState(a);
    else
        ShowSubState(b);
}

// --- front-end movies --------------------------------------------------------

void FEStateManager::PlayAnyMovie(const char* name) {
    // A null or empty name plays the stored movie again, and does nothing if none is stored. A new
    // name is stored before the package push, so GetFrontEndMovie already returns it by then.
    if (name != nullptr && name[0] != '\0') {
        SetFrontEndMovie(name);
    } else if (gFrontEndMovie[0] == '\0') {
        return;
    }
    if (cFEng* feng = cFEng::Get()) feng->PushPackage(kAnyMoviePackage, 0);
}

void FEStateManager::StartBootMovie(const char* movie, int subState, bool busy) {
    SetBusy(busy);
    SetSubState(subState);
    PlayAnyMovie(movie);
}

const char* FEStateManager::GetFrontEndMovie() {
    return gFrontEndMovie;
}

void FEStateManager::SetFrontEndMovie(const char* name) {
    // Null clears the name, and one that does not fit the buffer is cut.
    std::strncpy(gFrontEndMovie, name != nullptr ? name : "", kMovieNameSize - 1);
    gFrontEndMovie[kMovieNameSize - 1] = '\0';
}

void FEStateManager::ClearFrontEndMovie() {
    gFrontEndMovie[0] = '\0';
}

// --- leaving -----------------------------------------------------------------

void FEStateManager::ReturnToParent(bool keep) {
    // With the count at zero ProcessTransitions need not wait for the pushed screens to go. With
    // keep set, the manager stays in Leaving and backs out of them first.
    if (!keep) mPushCount = 0;
    mReturnTarget = mParent;
    mActivity = FEStateActivity_Leaving;
    ProcessTransitions();
}

void FEStateManager::ExitWithResult(int result, bool keep) {
    // Stored first, because ReturnToParent may pass it to the parent's ChildFinished before it
    // returns.
    mResult = result;
    ReturnToParent(keep);
}

// Ends a chain from the bottom up. The walk stops at the deepest manager still running and drops a
// child that has already gone inactive. For a root R with child A and grandchild B, B finishes
// first and calls A's FinishFlow; A drops B, finishes and calls R's, which drops A. A manager that
// still has screens pushed interrupts this until they are gone.
void FEStateManager::FinishFlow() {
    FEStateManager* m = this;
    for (;;) {
        if (m->mChild == nullptr) break;
        if (m->mChild->mActivity != FEStateActivity_Inactive) {
            m = m->mChild;
            continue;
        }
        PostDeletion(m->mChild);
        m->mChild = nullptr;
        break;
    }
    m->Finish();
}

// --- children ----------------------------------------------------------------

void FEStateManager::PushChild(FEStateManager* manager, int subState) {
    SetSubState(subState);
    // The child is attached before Start because one that finishes inside Start can hand back only
    // if its parent's mChild already points to it.
    SetChild(manager);
    OnChildAttached();
    if (manager != nullptr) manager->Start();
}

void FEStateManager::PushChildAtDeepest(FEStateManager* manager) {
    FEStateManager* deepest = GetDeepestActive();
    // The value -1 marks a temporary interruption. From sub-state 7 this leaves current -1 and
    // previous 7, and ChildFinished puts 7 back when the child is done.
    deepest->SetSubState(-1);
    deepest->SetChild(manager);
    deepest->OnChildAttached();
    if (manager != nullptr) manager->Start();
}

void FEStateManager::SetChild(FEStateManager* manager) {
    // The old child is posted and not deleted here, as it may be the caller. Setting the same
    // child again must not post it, since it stays in use. The new child belongs to this manager
    // from now on.
    if (mChild != nullptr && mChild != manager) PostDeletion(mChild);
    mChild = manager;
}

void FEStateManager::StartChild() {
    OnChildAttached();
    if (mChild != nullptr) mChild->Start();
}

void FEStateManager::ChildFinished(int result) {
    // The child is still running its ProcessTransitions and calls OnExit after this method
    // returns, so it may only be posted. mChild is cleared before the hook, which leaves the hook
    // free to attach another child.
    PostDeletion(mChild);
    mChild = nullptr;
    OnChildFinished(result);
    // Still -1 means the hook chose no sub-state of its own, so the interrupted one comes back.
    // This assigns directly and does not call OnSubStateChanged.
    if (mSubState == -1) {
        mSubState = mPreviousSubState;
        mPreviousSubState = -1;
    }
}

// --- transitions -------------------------------------------------------------

void FEStateManager::SendToTopPackage(uint32_t message) {
    cFEng* feng = cFEng::Get();
    FEPackage* target = nullptr;
    if (feng != nullptr) {
        // The search starts at the tail, goes back past packages with a zero controllerMask, then
        // past those with runsWhileModal set. If either walk runs off the head there is no target.
        FEMinNode* n = feng->GetEngine()->GetPackages().GetTail();
        while (n != nullptr && static_cast<FEPackage*>(n)->controllerMask == 0)
            n = n->prev;
        while (n != nullptr && static_cast<FEPackage*>(n)->runsWhileModal != 0)
            n = n->prev;
        target = static_cast<FEPackage*>(n);
    }
    if (target != nullptr) {
        FEngine* engine = feng->GetEngine();
        // Once for the package's own responses (its transition animation),
        // once for its screen in the game.
        engine->QueueMessage(message, nullptr, target, FETarget_Package, 255);
        engine->QueueMessage(message, nullptr, target, FETarget_Game, 255);
        return;
    }
    // No package to play the transition: it counts as done at once.
    GetDeepestActive()->OnTransitionDone();
    if (feng != nullptr) feng->PopPackages(1);
}

// Applies a pending sub-state, then carries out at most one further step: push the pending
// package, show the state, hand back to the parent, or attach the next child. A finished step
// returns, and so does having nothing to do. Only a step that must still wait reaches the end and
// sends another kBackTransition.
void FEStateManager::ProcessTransitions() {
    if (mSubStatePending) {
        mPreviousSubState = mSubState;
        mSubState = mNextSubState;
        // Cleared before the hook, so a change requested inside OnSubStateChanged stays pending
        // for the next call.
        mSubStatePending = false;
        OnSubStateChanged();
    }
    if (mPendingPackage != nullptr) {
        // Counts calls, not time. A countdown of 3 sends kBackTransition on the first two calls
        // and pushes on the third; 0 and 1 both push on the first.
        --mCountdown;
        if (mCountdown <= 0) {
            if (cFEng* feng = cFEng::Get()) feng->PushPackage(mPendingPackage, 0);
            CopyPackageName(mPendingPackage);
            delete[] mPendingPackage;
            mPendingPackage = nullptr;
            return;
        }
    } else if (mActivity == FEStateActivity_ShowPending) {
        // Reset first, so an activity that ShowState sets is kept.
        mActivity = FEStateActivity_Idle;
        ShowState();
        return;
    } else if (!(mActivity == FEStateActivity_Leaving && mPushCount > 0)) {
        // A leaving manager with screens pushed does not get here: with a count of 2 it sends
        // kBackTransition on each call until OnScreenDestroyed has brought the count to 0. The
        // null test has to precede the comparison with mParent, which is null for a root manager.
        if (mReturnTarget == nullptr) return;
        if (mReturnTarget == mParent) {
            // Both are reset before the parent is called. The parent's FinishFlow recognises a
            // child that is done by its inactive state.
            mReturnTarget = nullptr;
            mActivity = FEStateActivity_Inactive;
            // A manager that has already handed back leaves its parent (and
            // the parent's next child) alone.
            if (mParent->mChild != this) return;
            if (mFinishing) {
                OnExit();
                mParent->FinishFlow();
            } else {
                mParent->ChildFinished(mResult);
                // This object still exists here, because ChildFinished only posts its deletion.
                // OnExit therefore runs after the parent has reacted, while in the finishing case
                // it runs before.
                OnExit();
            }
            return;
        }
        --mCountdown;
        if (mCountdown <= 0) {
            SetChild(mReturnTarget);
            // Cleared before the child starts; otherwise the next call would attach and start the
            // same manager again.
            mReturnTarget = nullptr;
            StartChild();
            return;
        }
    }
    SendToTopPackage(FEStateMessages::kBackTransition);
}

// --- the chain ---------------------------------------------------------------

FEStateManager* FEStateManager::GetDeepestActive() {
    // Returns this manager itself when it has no active child, so the result is never null.
    FEStateManager* m = this;
    while (m->HasActiveChild())
        m = m->mChild;
    return m;
}

bool FEStateManager::IsInStateOfType(int id) {
    // Checks this manager and the active ones below it, but not its parents.
    for (FEStateManager* m = this; m != nullptr; m = m->HasActiveChild() ? m->mChild : nullptr)
        if (m->IsStateType(id)) return true;
    return false;
}

void FEStateManager::ChooseItem(uintptr_t item, int button) {
    FEStateManager* deepest = GetDeepestActive();
    // Recorded before the hook, which may change the sub-state: PopHistoryTo needs the one in
    // which the choice was made.
    deepest->mHistory.push_front({deepest->mSubState, item});
    deepest->OnItemChosen(item, button);
}

void FEStateManager::OnScreenDestroyed(FEPackage* package) {
    // A package without a saved controller mask does not count as a pushed screen. The test in the
    // loop keeps the counts from going below zero.
    if (package == nullptr || package->savedControllerMask == 0) return;
    for (FEStateManager* m = this; m != nullptr; m = m->HasActiveChild() ? m->mChild : nullptr)
        if (m->mPushCount > 0) --m->mPushCount;
}

// --- raised on the deepest active manager ------------------------------------

void FEStateManager::SendShowMemcardFlowToDeepestChild() {
    // Each sender looks up the deepest manager anew, because an earlier hook may have attached or
    // dropped a child.
    GetDeepestActive()->ShowMemcardFlow();
}
void FEStateManager::SendButtonSelectedToDeepestChild(uint32_t button) {
    GetDeepestActive()->OnButtonSelected(button);
}
void FEStateManager::SendFocusChangedToDeepestChild(uint32_t button) {
    GetDeepestActive()->OnFocusChanged(button);
}
void FEStateManager::SendDataNotifyToDeepestChild(int value) {
    GetDeepestActive()->OnDataNotify(value);
}
void FEStateManager::SendScreenReadyToDeepestChild() {
    GetDeepestActive()->OnScreenReady();
}
void FEStateManager::SendPackageSignalAToDeepestChild() {
    GetDeepestActive()->OnPackageSignalA();
}
void FEStateManager::SendPackageSignalBToDeepestChild() {
    GetDeepestActive()->OnPackageSignalB();
}
void FEStateManager::SendPackageSignalCToDeepestChild() {
    GetDeepestActive()->OnPackageSignalC();
}
void FEStateManager::SendTransitionDoneToDeepestChild() {
    GetDeepestActive()->OnTransitionDone();
    // The manager reacts before the pop is requested, the same order as in SendToTopPackage when
    // no package takes the message.
    if (cFEng* feng = cFEng::Get()) feng->PopPackages(1);
}
void FEStateManager::SendPackageSignalEToDeepestChild() {
    GetDeepestActive()->OnPackageSignalE();
}
void FEStateManager::SendNextAltToDeepestChild() {
    GetDeepestActive()->OnNextAlt();
}
void FEStateManager::SendPreviousAltToDeepestChild() {
    GetDeepestActive()->OnPreviousAlt();
}
void FEStateManager::SendMovieSkippedToDeepestChild() {
    GetDeepestActive()->OnMovieSkipped();
}
void FEStateManager::SendMovieDoneToDeepestChild() {
    GetDeepestActive()->OnMovieDone();
}
void FEStateManager::SendSelectionChangedToDeepestChild(uintptr_t datum) {
    GetDeepestActive()->OnSelectionChanged(datum);
}
void FEStateManager::SendAcceptToDeepestChild() {
    GetDeepestActive()->OnAccept();
}
void FEStateManager::SendBackToDeepestChild() {
    GetDeepestActive()->OnBack();
}
void FEStateManager::SendDownToDeepestChild() {
    GetDeepestActive()->OnDown();
}
void FEStateManager::SendLeftToDeepestChild(uint32_t object) {
    GetDeepestActive()->OnLeft(object);
}
void FEStateManager::SendUpToDeepestChild() {
    GetDeepestActive()->OnUp();
}
void FEStateManager::SendRightToDeepestChild(uint32_t object) {
    GetDeepestActive()->OnRight(object);
}
void FEStateManager::SendStartToDeepestChild() {
    GetDeepestActive()->OnStart();
}
void FEStateManager::SendResumeToDeepestChild() {
    GetDeepestActive()->OnResume();
}
void FEStateManager::SendConnectionLostToDeepestChild() {
    GetDeepestActive()->OnConnectionLost();
}
void FEStateManager::SendWidgetChangedToDeepestChild(uintptr_t widget, int value) {
    GetDeepestActive()->OnWidgetChanged(widget, value);
}
