#pragma once
// The node of the front end's screen flow. Every flow (boot, main menu, hub,
// garage, pause, post race, online, memory card, dialogs) derives from
// FEStateManager. Managers form a chain from the root down to the manager in
// front: each has at most one active child, and input, ticks and
// notifications are forwarded down the chain to the deepest active manager,
// which handles them in its own virtual handlers.
//
// A manager drives its screens by pushing and popping packages through the
// engine wrapper and by sending transition messages to the package in front.
// Screens are counted as they are pushed and destroyed; those counts, a
// countdown and the manager's activity drive the deferred steps of
// ProcessTransitions (change of package, of sub-state, hand-over to another
// manager, return to the parent).
//
// A manager is never deleted inside one of its own handlers: a replaced or
// finished child is handed to an EDeleteChildManager event, which deletes it
// when the general event queue runs it.
//
// Game thread only.
#include <cstdint>
#include <list>

class FEPackage;
class MenuScreen;

// Messages the managers send and the package messages that raise their
// handlers (FE string hashes of the messages' names).
namespace FEStateMessages {
inline constexpr uint32_t kBackTransition = 0x93E8A57Cu;
inline constexpr uint32_t kForwardTransition = 0x2E76EDFBu;
inline constexpr uint32_t kTransitionDone = 0xE1FDE1D1u;
inline constexpr uint32_t kButtonSelected = 0x0C407210u;
inline constexpr uint32_t kButtonReleasedOn = 0x936A6A7Fu;
inline constexpr uint32_t kFocusChanged = 0xABC08912u;
inline constexpr uint32_t kScreenReady = 0x5B481ED5u;
inline constexpr uint32_t kPackageSignalA = 0xA6EC3873u;
inline constexpr uint32_t kPackageSignalB = 0xF7FBF050u;
inline constexpr uint32_t kPackageSignalC = 0xA310E4C9u;
inline constexpr uint32_t kMouseActivity = 0x9803F6E2u;
inline constexpr uint32_t kNextAlt = 0xDB3DAEF3u;
inline constexpr uint32_t kPreviousAlt = 0x1301F220u;
inline constexpr uint32_t kMovieSkipped = 0xC3960EB9u;
inline constexpr uint32_t kAccept = 0x406415E3u;
inline constexpr uint32_t kAcceptReleased = 0xC12E9E27u;
inline constexpr uint32_t kBack = 0x911AB364u;
inline constexpr uint32_t kDown = 0x911C0A4Bu;
inline constexpr uint32_t kButtonPressedFirst = 0xC519BFBFu; // + n for button n (0-9)
inline constexpr uint32_t kButtonReleased[10] = {0xD4671F83u, 0xD871B0A4u, 0xDC7C41C5u, 0xE086D2E6u,
                                                 0xE4916407u, 0xE89BF528u, 0xECA68649u, 0xF0B1176Au,
                                                 0xF4BBA88Bu, 0xF8C639ACu};
inline constexpr uint32_t kLeftTriggerPressed = 0x5073EF13u;
inline constexpr uint32_t kLeftTriggerReleased = 0x091DCD57u;
inline constexpr uint32_t kLeft = 0x9120409Eu;
inline constexpr uint32_t kUp = 0x72619778u;
inline constexpr uint32_t kRight = 0xB5971BF1u;
inline constexpr uint32_t kStart = 0xB5AF2461u;
inline constexpr uint32_t kStartReleased = 0xEBFCDA65u;
inline constexpr uint32_t kResume = 0x912342F6u;
inline constexpr uint32_t kRightTriggerPressed = 0xD9FEEC59u;
inline constexpr uint32_t kRightTriggerReleased = 0x7A39195Du;
inline constexpr uint32_t kTick = 0xC98356BAu;
} // namespace FEStateMessages

// State types answered by IsStateType of derived managers.
enum FEStateType : int {
    FEStateType_Hub = 8,
    FEStateType_Leaderboard = 11,
    FEStateType_BootFlow = 13,
    FEStateType_PostRace = 14,
    FEStateType_Pause = 15,
    FEStateType_PreRaceMatchup = 16,
    FEStateType_MemoryCard = 17,
    FEStateType_CustomiseFirst = 18, // 18-23: customisation sub-screens
    FEStateType_CustomiseLast = 23,
    FEStateType_MemoryCardSave = 26,
};

// Activity of a manager.
enum FEStateActivity : int {
    FEStateActivity_Inactive = -1, // has returned; a parent treats it as absent
    FEStateActivity_Idle = 0,
    FEStateActivity_ShowPending = 1, // show the current state when the transition ends
    FEStateActivity_Leaving = 3,     // returning to the parent or to the return target
};

// The button index of a pad message: buttons 0-9 (press or release) 0-9,
// left trigger 10, right trigger 11, accept 12, start 13, accept on the
// focused button 14, anything else 15.
int PadMessageToButton(uint32_t message);

class FEStateManager {
public:
    // {sub-state of the deepest manager when the item was chosen, the item's
    // identifying value (not owned)}.
    struct HistoryEntry {
        int subState;
        uintptr_t item;
    };
    static constexpr int kPackageNameSize = 128;

    explicit FEStateManager(FEStateManager* parent);
    FEStateManager(FEStateManager* parent, int entryValue);
    FEStateManager(const FEStateManager&) = delete;
    FEStateManager& operator=(const FEStateManager&) = delete;

    // --- the virtual operations, in slot order
    // 0: deletes the active child (and so its chain) and the history.
    virtual ~FEStateManager();
    // 1: forwards; own handler OnEvent.
    virtual void HandleEvent(int event);
    // 2: forwards; own handler OnFEngMsg. The sound to play, -1 for none.
    virtual int FEngMsg(uint32_t message, int sound);
    // 3: forwards; else 0-9 OnButtonPressedN, 10 left trigger, 11 right
    // trigger; other values do nothing.
    virtual void OnPadButtonPressed(int button);
    // 4: forwards; else 0-9 OnButtonReleasedN, 10 and 11 the trigger
    // releases; any other value goes to OnUnhandledPadMessage.
    virtual void OnPadButtonReleased(uint32_t button);
    // 5: forwards; own handler ResumeAfterControllerError.
    virtual void OnControllerRestored();
    // 6: counts the screen, then forwards; else OnActivate, PopHistoryTo.
    virtual void PushScreen(MenuScreen* screen);
    // 7: forwards; else OnPop, ProcessTransitions.
    virtual void PopScreen();
    // 8: forwards; own handler Update.
    virtual void Tick();
    // 9, 10.
    virtual void SetBusy(bool busy);
    virtual bool IsBusy();
    // 11: every derived class pushes its first package or child here.
    virtual void Start() = 0;
    // 12: see the source.
    virtual void PopHistoryTo(MenuScreen* screen);
    virtual void Slot13(int, int) {}
    // 14: the memory-card layer raises it on the deepest active manager.
    virtual void ShowMemcardFlow() {}
    // 15: accept on the focused button (its object hash).
    virtual void OnButtonSelected(uint32_t) {}
    // 16: pad releases that are no button, accept released on a button.
    virtual void OnUnhandledPadMessage(uint32_t) {}
    // 17: a button gained the focus (its object hash).
    virtual void OnFocusChanged(uint32_t) {}
    // 18: on the parent, after a child is attached and before it starts.
    virtual void OnChildAttached() {}
    // 19: a child returned with its result.
    virtual void OnChildFinished(int) {}
    // 20: the data-access layer's online-statistics requests.
    virtual void OnDataNotify(int) {}
    // 21-24: package messages.
    virtual void OnScreenReady() {}
    virtual void OnPackageSignalA() {}
    virtual void OnPackageSignalB() {}
    virtual void OnPackageSignalC() {}
    // 25.
    virtual void OnEvent(int) {}
    // 26: leaves this manager and lets the parent continue the finish.
    virtual void Finish();
    // 27: the package in front ended its transition (a pop of it follows).
    virtual void OnTransitionDone() {}
    // 28: the manager has returned control.
    virtual void OnExit() {}
    // 29.
    virtual bool IsStateType(int) { return false; }
    // 30-34; the first takes the mouse-activity message.
    virtual void OnPackageSignalE() {}
    virtual void OnNextAlt() {}
    virtual void OnPreviousAlt() {}
    virtual void OnMovieSkipped() {}
    // A front-end movie's playback has started.
    virtual void OnMovieStarted() {}
    virtual void OnMovieDone() {}
    // 35: the sound unchanged.
    virtual int OnFEngMsg(uint32_t, int sound) { return sound; }
    // 36: the online login was lost (raised on the deepest active manager).
    virtual void OnConnectionLost() {}
    virtual void Slot37() {}
    // 38: the selected item of a list changed (its value or name).
    virtual void OnSelectionChanged(uintptr_t) {}
    // 39: after ChooseItem recorded the history entry.
    virtual void OnItemChosen(uintptr_t, int) {}
    // 40: a bonus code became active (raised on the deepest active manager).
    virtual void OnCodeActivated(int) {}
    // 41-43.
    virtual void OnAccept() {}
    virtual void OnBack() {}
    virtual void OnDown() {}
    // 44-53.
    virtual void OnButtonPressed0() {}
    virtual void OnButtonPressed1() {}
    virtual void OnButtonPressed2() {}
    virtual void OnButtonPressed3() {}
    virtual void OnButtonPressed4() {}
    virtual void OnButtonPressed5() {}
    virtual void OnButtonPressed6() {}
    virtual void OnButtonPressed7() {}
    virtual void OnButtonPressed8() {}
    virtual void OnButtonPressed9() {}
    // 54-63.
    virtual void OnButtonReleased0() {}
    virtual void OnButtonReleased1() {}
    virtual void OnButtonReleased2() {}
    virtual void OnButtonReleased3() {}
    virtual void OnButtonReleased4() {}
    virtual void OnButtonReleased5() {}
    virtual void OnButtonReleased6() {}
    virtual void OnButtonReleased7() {}
    virtual void OnButtonReleased8() {}
    virtual void OnButtonReleased9() {}
    // 64-73.
    virtual void OnLeftTriggerPressed() {}
    virtual void OnLeftTriggerReleased() {}
    virtual void OnLeft(uint32_t) {}
    virtual void OnUp() {}
    virtual void OnRight(uint32_t) {}
    virtual void OnStart() {}
    virtual void OnResume() {}
    virtual void ResumeAfterControllerError() {}
    virtual void OnRightTriggerPressed() {}
    virtual void OnRightTriggerReleased() {}
    // 74-81.
    virtual void OnActivate() {}
    virtual void OnPop() {}
    virtual void Update() {}
    virtual void Slot77() {}
    // Shows the package or dialog of the current sub-state.
    virtual void ShowState() {}
    virtual void Slot79() {}
    // After every sub-state change.
    virtual void OnSubStateChanged() {}
    virtual void OnWidgetChanged(uintptr_t, int) {}

    // --- sub-states and packages
    void SetSubState(int subState);
    void ShowSubState(int subState);
    // Sub-state s, then the package is pushed (queued in the engine) with
    // the current player's controller mask.
    void SwitchToPackage(const char* name, int subState);
    // The package in front gets the transition message; after `countdown`
    // popped screens the named package is pushed and `next` applied.
    void ChangePackage(const char* name, uint32_t message, int next, int countdown);
    void GoBackToPackage(const char* name, int next, int countdown);
    void GoForwardToPackage(const char* name, int next, int countdown);
    void GoBackToState(int next);
    void GoForwardToState(int next);
    void GoBackAndShow(int next);
    void GoForwardAndShow(int next);
    // After `countdown` popped screens the manager becomes the active child.
    void GoForwardToManager(FEStateManager* manager, int subState, int countdown);
    // In sub-state 0, 71 or 72 the sub-state becomes a; otherwise sub-state
    // b is shown.
    void SetOrShowSubState(int a, int b);

    // --- front-end movies
    // A non-empty name (cut to 63 characters) becomes the front-end movie
    // and "FEAnyMovie.fng" is pushed; without a name the package is pushed
    // again when a movie is stored.
    void PlayAnyMovie(const char* name);
    // Busy flag and sub-state set, then the movie played.
    void StartBootMovie(const char* movie, int subState, bool busy);
    // The stored front-end movie ("" for none).
    static const char* GetFrontEndMovie();
    // Stores a movie without pushing its screen (cut to 63 characters; a
    // null name stores none).
    static void SetFrontEndMovie(const char* name);
    // The movie screen went: no movie is requested.
    static void ClearFrontEndMovie();
    static constexpr const char* kAnyMoviePackage = "FEAnyMovie.fng";
    static constexpr int kMovieNameSize = 64;

    // --- leaving
    // keep false: the push counter is cleared and the manager returns at
    // once, leaving its screens to the parent.
    void ReturnToParent(bool keep);
    void ExitWithResult(int result, bool keep);
    // Finishes the deepest active manager (deleting an inactive child met on
    // the way).
    void FinishFlow();

    // --- children
    void PushChild(FEStateManager* manager, int subState);
    // On the deepest active manager: sub-state -1, attach, start (overlays).
    void PushChildAtDeepest(FEStateManager* manager);
    // The old child goes to the deletion event.
    void SetChild(FEStateManager* manager);
    void StartChild();
    // On the parent: deletes the child (by event), OnChildFinished, and
    // restores the previous sub-state when the sub-state is -1.
    void ChildFinished(int result);

    // --- transitions
    void SendToTopPackage(uint32_t message);
    void ProcessTransitions();

    // --- the chain
    FEStateManager* GetDeepestActive();
    bool IsInStateOfType(int id);
    // On the deepest active manager: a history entry, then OnItemChosen.
    void ChooseItem(uintptr_t item, int button);
    // A screen of this package went away: the push counter of this manager
    // and of each manager below it drops (not below 0) when the package
    // counted as pushed (its saved controller mask is not 0).
    void OnScreenDestroyed(FEPackage* package);

    // --- the handlers raised on the deepest active manager
    void SendShowMemcardFlowToDeepestChild();
    void SendButtonSelectedToDeepestChild(uint32_t button);
    void SendFocusChangedToDeepestChild(uint32_t button);
    void SendDataNotifyToDeepestChild(int value);
    void SendScreenReadyToDeepestChild();
    void SendPackageSignalAToDeepestChild();
    void SendPackageSignalBToDeepestChild();
    void SendPackageSignalCToDeepestChild();
    // OnTransitionDone, then a pop of the package in front is queued.
    void SendTransitionDoneToDeepestChild();
    void SendPackageSignalEToDeepestChild();
    void SendNextAltToDeepestChild();
    void SendPreviousAltToDeepestChild();
    void SendMovieSkippedToDeepestChild();
    void SendMovieDoneToDeepestChild();
    void SendSelectionChangedToDeepestChild(uintptr_t datum);
    void SendAcceptToDeepestChild();
    void SendBackToDeepestChild();
    void SendDownToDeepestChild();
    void SendLeftToDeepestChild(uint32_t object);
    void SendUpToDeepestChild();
    void SendRightToDeepestChild(uint32_t object);
    void SendStartToDeepestChild();
    void SendResumeToDeepestChild();
    void SendConnectionLostToDeepestChild();
    void SendWidgetChangedToDeepestChild(uintptr_t widget, int value);

    // --- fields
    int GetSubState() const { return mSubState; }
    int GetEntryValue() const { return mEntryValue; }
    void SetEntryValue(int value) { mEntryValue = value; }
    int GetResult() const { return mResult; }
    void SetResult(int result) { mResult = result; }
    int GetNextSubState() const { return mNextSubState; }
    int GetPreviousSubState() const { return mPreviousSubState; }
    int GetActivity() const { return mActivity; }
    void SetActivity(int activity) { mActivity = activity; }
    const char* GetPackageName() const { return mPackageName; }
    const char* GetPendingPackage() const { return mPendingPackage; }
    bool IsSubStateChangePending() const { return mSubStatePending; }
    bool IsFinishing() const { return mFinishing; }
    int GetPushCount() const { return mPushCount; }
    int GetCountdown() const { return mCountdown; }
    FEStateManager* GetParent() const { return mParent; }
    FEStateManager* GetChild() const { return mChild; }
    FEStateManager* GetReturnTarget() const { return mReturnTarget; }
    void SetReturnTarget(FEStateManager* target) { mReturnTarget = target; }
    const std::list<HistoryEntry>& GetHistory() const { return mHistory; }
    void ClearHistory() { mHistory.clear(); }
    // The child exists and has not returned.
    bool HasActiveChild() const { return mChild != nullptr && mChild->mActivity != FEStateActivity_Inactive; }

    // The front end's global busy flag, read by IsBusy.
    static void SetGlobalBusy(bool busy);
    static bool IsGlobalBusy();

protected:
    // Deletes the active child at once (start-up and shutdown of the root).
    void DeleteChildNow();
    // Hands a manager to the deletion event.
    static void PostDeletion(FEStateManager* manager);
    void CopyPackageName(const char* name);

    int mSubState = 0;
    int mEntryValue = 0;
    int mResult = -1;
    int mNextSubState = -1;
    int mPreviousSubState = -1;
    int mActivity = FEStateActivity_Idle;
    char mPackageName[kPackageNameSize] = {};
    char* mPendingPackage = nullptr;
    bool mSubStatePending = false;
    bool mFinishing = false;
    int mPushCount = 0;
    int mCountdown = 0;
    FEStateManager* mParent = nullptr;
    FEStateManager* mChild = nullptr;
    FEStateManager* mReturnTarget = nullptr;
    std::list<HistoryEntry> mHistory;
    bool mBusy = false;
};
