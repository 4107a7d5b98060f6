/*
 * Runs the map screen of both packages: it draws the hub icons, keeps one hub selected and moves
 * the map and the info panel with it. LoadTiers() hands in a tier list that the screen borrows
 * until ReleaseTiers(). In between, stick, mouse and tier steps all end in Select(), which changes
 * the looks, the pan target and the panel. Each tick takes the input, advances the pan, plays the
 * next step of any unlock news and places the panel. Footer, buttons and tracks are switched by
 * messages queued to the screen's own package.
 */
#include "frontend/screens/career/FEMapScreen.h"
#include "core/Hash.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/screens/career/FEHubMap.h"
#include "frontend/screens/career/FEHubMapCarSelect.h"
#include "frontend/screens/career/FEMapInfoPanel.h"
#include "frontend/screens/career/FEMapStreamer.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "gameplay/GHub.h"
#include "gameplay/GRaceDayRecord.h"
#include "input/ActionQueue.h"

#include <cmath>
#include <cstdio>
#include <new>
#include <utility>

using namespace FEMapHubFlags;

namespace {

// The screen Get() returns: set at the end of the constructor, cleared by the destructor, null
// when no map is up.
FEMapScreen* gMapScreen = nullptr;

// Each tick message counts as a sixtieth of a second, so the waits below are really tick counts:
// 1.25 seconds are 75 ticks.
constexpr float kFrameSeconds = 1.0f / 60.0f;
// The front end's controller configurations, as its own input queue takes
// them.
constexpr uint32_t kControlsDefault = 0x82D21520u, kControlsAlternative = 0x58364113u;
// The map's sound set, while it is up.
constexpr uint32_t kMapSounds = 0xAE8F1C93u;

} // namespace

// The race-day map is recognised by its package name, or by the hub map flow having entry value 2.
// This is settled before the streamer is built, because the backing and the first pan target
// depend on it.
FEMapScreen::FEMapScreen(const ScreenConstructorData& data)
    : MenuScreen(data), mRaceDayMap(FEHashUpper(data.packageName != nullptr ? data.packageName : "") ==
                                    FEHashUpper(kRaceDayPackage)) {
    FEHubMapStateManager* flow = FEHubMapStateManager::Get();
    if (flow != nullptr && flow->GetEntryValue() == 2) mRaceDayMap = true;
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) {
        sounds->Push(kMapSounds);
        mSoundsPushed = true;
    }
    // The map's backing streams into the group "MAP_SLIDE_GROUP"; once it
    // shows, the garage's curtain is lifted.
    const char* package = GetPackageName();
    mStreamer = std::make_unique<FEMapStreamer>(
        FEngFindObject(package, FEHashUpper("MAP_SLIDE_GROUP")), FEngFindObject(package, FEHashUpper("MAP_BACKGROUND")),
        FEHashUpper(BackingName(mRaceDayMap, FEScreenInt(6027) != 0)), &FEMapScreen::BackingReady, nullptr);
    // The opening view is set without animation and applied at once, so the map does not slide
    // into it on the first ticks.
    mTarget = FEMapPanTarget(0, mRaceDayMap);
    mStreamer->Animators().SetTarget(mTarget, false, false);
    mStreamer->Apply();
    mPanel = std::make_unique<FEMapInfoPanel>(GetPackageName());
    // The map's own queue of directional actions, live for the player on
    // port 0 (or for any player when none is on ports 1 to 3).
    FEGameLink& link = FEGameLinkService::Get();
    // The allocation may give null; the screen then works without directional input, since
    // DrainDirections() checks the queue before each use.
    mQueue.reset(new (std::nothrow)
                     ActionQueue(0, link.AlternativeControls() ? kControlsAlternative : kControlsDefault,
                                 GetPackageName(), false));
    if (mQueue != nullptr) {
        mQueue->SetEnabled(false);
        const int port = link.PlayerPort(link.CurrentPlayer());
        // The queue starts disabled and stays so for ports 1 to 3: port 2 leaves it off, while 0,
        // -1 or 4 turn it on.
        if (port == 0 || port < 1 || port > 3) mQueue->SetEnabled(true);
    }
    const int32_t music[4] = {1, 0, 9, 0};
    Hermes::PostMessage(Hermes::Kinds::kMControlWayreave, Hermes::PortKey("FrontendScreen"), music,
                        sizeof(music));
    // Set last, so Get() gives out this screen only once its streamer and panel exist.
    gMapScreen = this;
}

const char* FEMapScreen::BackingName(bool raceDayMap, bool additionalHubs) {
    if (raceDayMap) return "RACEDAYMAP_BACKING";
    return additionalHubs ? "CAREERMAP_CE_BACKING" : "CAREERMAP_BACKING";
}

void FEMapScreen::BackingReady(void*) {
    FEGarageCurtain(false);
    FECarSelectGarageService::Get().ClearCurtainFlag();
}

FEMapScreen::~FEMapScreen() {
    if (mSoundsPushed)
        if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Pop();
    mStreamer.reset();
    mPanel.reset();
    // Another map screen may have registered itself in the meantime; its pointer must not be
    // cleared here.
    if (gMapScreen == this) gMapScreen = nullptr;
}

// Keeps the screen's copy of the mode in step with the panel's. Input handling and the footer read
// mInfoMode, so a mode change has to go through here and not straight to the panel.
void FEMapScreen::SetInfoMode(int mode) {
    mInfoMode = mode;
    mPanel->SetMode(mode);
}

FEMapScreen* FEMapScreen::Get() {
    return gMapScreen;
}

// The base class handles the message first. Until the ready message has come, Tick() moves the map
// but plays no news and accepts no stick moves.
void FEMapScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                      FEPackage* package) {
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
    if (message == kScreenReady) mScreenReady = true;
    if (message == FEMessages::kMouseLeftReleased) OnClick();
    if (message == FEStateMessages::kTick) Tick(kFrameSeconds);
}

void FEMapScreen::Queue(uint32_t message) const {
    if (cFEng* feng = cFEng::Get()) feng->QueuePackageMessage(message, GetPackageName(), nullptr);
}

// The flags as this map sees them. The garage gets a fixed set, locked and unlocked at once:
// selectable, but treated as locked by the panel. A hub whose icon the package lacks gets 0, which
// makes it unselectable even though the data lists it.
uint32_t FEMapScreen::FlagsOf(const MapHubEntry* hub) const {
    if (hub == nullptr) return 0;
    if (hub->number == kGarageNumber) return kGarage | kLocked | kUnlocked;
    if (FEngFindObject(GetPackageName(), FEHashNumbered("HUB_%02d", hub->number)) == nullptr) return 0;
    return hub->flags;
}

// Locked hubs count as selectable, so the player can look at what opens them; CanEnter() is the
// stricter test.
bool FEMapScreen::Selectable(const MapHubEntry* hub) const {
    return (FlagsOf(hub) & (kUnlocked | kWon | kDominated | kLocked)) != 0;
}

int FEMapScreen::CustomSlot() const {
    if ((SelectedFlags() & kRaceDay) == 0) return kNoCustomSlot;
    // Slots count from 0: the hub numbered kFirstCustomNumber is slot 0. Numbers outside the
    // kCustomSlots range give kNoCustomSlot.
    const int slot = mSelected->number - kFirstCustomNumber;
    return slot >= 0 && slot < kCustomSlots ? slot : kNoCustomSlot;
}

// Refuses locked hubs unless they are showdowns, which refuses the garage too, because FlagsOf()
// marks it locked. A custom hub is also refused when its record has an id and is set to split
// screen.
bool FEMapScreen::CanEnter(const MapHubEntry* hub) const {
    const uint32_t flags = FlagsOf(hub);
    if ((flags & kLocked) != 0 && (flags & kShowdown) == 0) return false;
    if (hub != nullptr && hub->hub != nullptr && hub->hub->IsCustomHub()) {
        Gameplay::GHubRecord record;
        hub->hub->GetHubRecord(record);
        if (record.GetGUID()[0] != '\0' && record.GetPlayMode() == Gameplay::GHubRecord::PLAY_MODE_SPLIT)
            return false;
    }
    return true;
}

// Compares addresses, not keys, so the pointer has to come from the list now loaded; a pointer
// into an earlier list gives -1.
int FEMapScreen::TierOf(const MapHubEntry* hub) const {
    if (mTiers == nullptr || hub == nullptr) return -1;
    for (size_t t = 0; t < mTiers->size(); ++t)
        for (const MapHubEntry& h : (*mTiers)[t].hubs)
            if (&h == hub) return int(t);
    return -1;
}

// Finds the pan group, 1 to 11, that has the hub's "HUB_KEY" object among its children. Gives -1
// without a hub, without that object or when no group holds it.
int FEMapScreen::PanGroupOf(const MapHubEntry* hub) const {
    if (hub == nullptr) return -1;
    const FEObject* key = FEngFindObject(GetPackageName(), FEHashNumbered("HUB_KEY_%02d", hub->number));
    if (key == nullptr) return -1;
    for (int g = 1; g <= 11; ++g) {
        FEGroup* group = FEngFindGroup(GetPackageName(), FEHashNumbered("PAN_GROUP_%d", g));
        if (group == nullptr) continue;
        for (FEMinNode* n = group->children.GetHead(); n != nullptr; n = n->next) {
            if (static_cast<const FEObject*>(n)->nameHash == key->nameHash) return g;
            // Ends the walk at the tail as well as at null, so it does not depend on the last
            // node's next pointer.
            if (n == group->children.GetTail()) break;
        }
    }
    return -1;
}

// Replaces the tier list and forgets the selection, which pointed into the old one. The caller
// keeps ownership and has to leave the vector alone while it is loaded, since the screen and the
// panel hold pointers to its entries.
void FEMapScreen::LoadTiers(std::vector<MapTierEntry>* tiers, uint32_t firstHub, bool career) {
    mTiers = tiers;
    mFirstHub = firstHub;
    mSelected = nullptr;
    mCurrentTier = -1;
    mPanel->Fill(nullptr, 0);
    // Makes the next tick place the panel even if the map stands still.
    mPanelWasMoving = true;
    PrepareIcons();
    // The news is read once for each screen, so loading the tiers again does not ask for it a
    // second time.
    if (!mNewsRead) {
        mNewsRead = true;
        // The career map reads the news and consumes it; the race-day map
        // has none.
        if (career && tiers != nullptr) {
            DALHubCommands::GetNewlyUnlockedHubs news(tiers, false);
            ScreenDataAccess().ExecuteCommand(&news);
            // The news is kept as keys, not pointers, so it stays usable when the tier list is
            // replaced before the animation ends.
            for (const MapHubEntry* h : news.mFirst)
                if (h != nullptr) mNewsUnlocked.push_back(h->key);
            for (const MapHubEntry* h : news.mSecond)
                if (h != nullptr) mNewsTenStep.push_back(h->key);
            mNewsRow = news.mSpecial != nullptr ? news.mSpecial->key : 0;
            mNewsProgressed = news.mHubEntry != nullptr ? news.mHubEntry->key : 0;
            if (HasNews()) {
                // The news' hubs stay hidden until their animations show them.
                HideFooter();
                // Has to come before the hiding: done afterwards, it would give won and unlocked
                // hubs their looks back and spoil the reveal.
                RefreshIcons();
                for (const std::vector<uint32_t>* list : {&mNewsUnlocked, &mNewsTenStep})
                    for (uint32_t key : *list)
                        HideHub(FindHub(key));
                for (uint32_t key : {mNewsRow, mNewsProgressed})
                    if (key != 0) HideHub(FindHub(key));
            }
        }
    }
    // With news waiting, the footer stays away until EndAnimation() shows it.
    if (!HasNews()) ShowFooter();
}

// Hides the icons of all hubs before their looks are chosen. Locked hubs get their lock shown,
// apart from race-day and preset race-day hubs.
void FEMapScreen::PrepareIcons() const {
    if (mTiers == nullptr) return;
    for (const MapTierEntry& tier : *mTiers)
        for (const MapHubEntry& h : tier.hubs) {
            RunHubScripts(&h, "HIDE");
            if ((h.flags & kLocked) != 0 && (h.flags & (kRaceDay | kPresetRaceDay)) == 0)
                if (FEObject* lock = HubObject(&h, "LOCK_%02d")) FEngSetScript(lock, FEHashUpper("SHOW"), true);
        }
}

// Key 0 stands for no hub. The result points into the loaded list and is valid no longer than the
// list is.
MapHubEntry* FEMapScreen::FindHub(uint32_t key) const {
    if (mTiers == nullptr || key == 0) return nullptr;
    for (MapTierEntry& tier : *mTiers)
        for (MapHubEntry& h : tier.hubs)
            if (h.key == key) return &h;
    return nullptr;
}

FEObject* FEMapScreen::HubObject(const MapHubEntry* hub, const char* format) const {
    return hub != nullptr ? FEngFindObject(GetPackageName(), FEHashNumbered(format, hub->number)) : nullptr;
}

// Gives back the scripts lent to a hub's objects and forgets the entry. Nothing happens for a hub
// that has borrowed none.
void FEMapScreen::ReturnBorrowed(int hubNumber) const {
    auto it = mBorrowed.find(hubNumber);
    if (it == mBorrowed.end()) return;
    for (int i = 0; i < 3; ++i)
        FEngReturnScript(it->second.object[i], it->second.script[i]);
    mBorrowed.erase(it);
}

bool FEMapScreen::HasBorrowed(int hubNumber) const {
    return mBorrowed.count(hubNumber) != 0;
}

// Runs one script on the hub's icon, highlight and backer. An object with a script of that name
// uses its own; one without borrows it from a template object. What was lent is noted under the
// hub's number so that the next call can give it back.
void FEMapScreen::RunHubScripts(const MapHubEntry* hub, const char* script) const {
    if (hub == nullptr) return;
    // Has to come first: the new entry below would overwrite the old one, and the scripts lent
    // before could no longer be returned.
    ReturnBorrowed(hub->number);
    const uint32_t hash = FEHashUpper(script);
    const char* formats[3] = {"HUB_%02d", "HUB_HIGHLIGHT_%02d", "HUB_%02d_BACKER"};
    FEObject* objects[3];
    for (int i = 0; i < 3; ++i)
        objects[i] = HubObject(hub, formats[i]);
    // The templates the hub's objects borrow from: icon, highlight and
    // backer for a hub with a backer, icon and highlight for one without.
    static constexpr uint32_t kWithBacker[3] = {0x75829DBCu, 0xAA716813u, 0xFEB795C3u};
    static constexpr uint32_t kWithoutBacker[3] = {0x75829DBDu, 0xAA716814u, 0};
    // The template set depends on whether the hub has a backer object. The 0 in the second set
    // means there is no template for that place.
    const uint32_t* templates = objects[2] != nullptr ? kWithBacker : kWithoutBacker;
    Borrowed borrowed;
    bool any = false;
    for (int i = 0; i < 3; ++i) {
        FEObject* o = objects[i];
        if (o == nullptr) continue;
        if (FEngFindScript(o, hash) != nullptr) {
            FEngSetScript(o, hash, true);
            continue;
        }
        const FEObject* source = templates[i] != 0 ? FEngFindObject(GetPackageName(), templates[i]) : nullptr;
        if (FEScript* lent = FEngBorrowScript(o, source, hash)) {
            borrowed.object[i] = o;
            borrowed.script[i] = lent;
            any = true;
        }
    }
    // Stored only if something was lent, so HasBorrowed() tells RefreshIcons() which icons to
    // leave alone.
    if (any) mBorrowed[hub->number] = borrowed;
}

// Picks the look by precedence: locked, dominated, won, unlocked. The garage is excepted from the
// locked look, so its locked and unlocked flags together give "UNLOCK". A hub without a highlight
// object, or with none of these flags, keeps the look it has.
void FEMapScreen::ShowLook(const MapHubEntry* hub, bool selected) const {
    if (HubObject(hub, "HUB_HIGHLIGHT_%02d") == nullptr) return;
    const uint32_t flags = FlagsOf(hub);
    const char* look = nullptr;
    if ((flags & kLocked) != 0 && (flags & (kShowdown | kGarage)) == 0)
        look = selected ? "LOCK_SEL" : "LOCK";
    else if ((flags & kDominated) != 0)
        look = selected ? "DOMINATE_SEL" : "DOMINATE";
    else if ((flags & kWon) != 0)
        look = selected ? "WIN_SEL" : "WIN";
    else if ((flags & kUnlocked) != 0)
        look = selected ? "UNLOCK_SEL" : "UNLOCK";
    if (look != nullptr) RunHubScripts(hub, look);
}

// Runs the script on the hub's objects and brings up its track line by message. A null sound plays
// nothing, as for "WIN_ANI".
void FEMapScreen::PlayHubAnimation(const MapHubEntry* hub, const char* script, const char* sound) const {
    if (hub == nullptr) return;
    if (sound != nullptr) PlayFESoundByName(sound);
    RunHubScripts(hub, script);
    Queue(FEHashNumbered("SHOW_TRACK_%02d", hub->number));
}

// Takes away the icon and the track line together; PlayHubAnimation() brings both back.
void FEMapScreen::HideHub(const MapHubEntry* hub) const {
    if (hub == nullptr) return;
    RunHubScripts(hub, "HIDE");
    Queue(FEHashNumbered("HIDE_TRACK_%02d", hub->number));
}

// Sets icons and tracks to the state of the data without animation: won and dominated hubs first,
// then those that are just unlocked or locked.
void FEMapScreen::RefreshIcons() const {
    if (mTiers == nullptr) return;
    for (const MapTierEntry& tier : *mTiers)
        for (const MapHubEntry& h : tier.hubs) {
            FEObject* icon = HubObject(&h, "HUB_%02d");
            const uint32_t flags = FlagsOf(&h);
            if ((flags & (kDominated | kWon)) != 0) {
                if (icon != nullptr)
                    FEngSetScript(icon, FEHashUpper((flags & kDominated) != 0 ? "DOMINATE" : "WIN"), true);
                Queue(FEHashNumbered("SHOW_TRACK_%02d", h.number));
            }
            // Icons with borrowed scripts, and those running "DOMINATE" or "WIN", including one
            // started just above, keep what they show. Setting them again would overwrite the
            // stronger state with "UNLOCK".
            if (icon == nullptr || (flags & kUnlocked) == 0 || HasBorrowed(h.number) ||
                FEngIsScriptRunning(icon, FEHashUpper("DOMINATE")) ||
                FEngIsScriptRunning(icon, FEHashUpper("WIN")))
                continue;
            // The garage carries kLocked too but gets the unlocked look. The lock look is for
            // other hubs with both bits; a hub with kLocked alone has already been skipped.
            if ((flags & kLocked) == 0 || (flags & kGarage) != 0) {
                FEngSetScript(icon, FEHashUpper("UNLOCK"), true);
                Queue(FEHashNumbered("SHOW_TRACK_%02d", h.number));
            } else {
                FEngSetScript(icon, FEHashUpper("LOCK"), true);
            }
        }
    FEObject* main = FEngFindObject(GetPackageName(), FEHashUpper("TAG_MAIN_GROUP"));
    // Started only if neither script is running, so repeated refreshes do not restart the fade.
    if (main != nullptr && !FEngIsScriptRunning(main, FEHashUpper("FADE_IN")) &&
        !FEngIsScriptRunning(main, FEHashUpper("INIT")))
        FEngSetScript(main, FEHashUpper("FADE_IN"), true);
}

void FEMapScreen::HideFooter() const {
    for (uint32_t message : {0x6E739218u, 0x38036849u, 0xBACAF11Eu, 0xD1E6FF09u, 0x724DB303u, 0x8E66D521u,
                             kCannotEnter, FEHashUpper("HIDE_TRAFFIC_HELP")})
        Queue(message);
}

// Call it before the list is freed or rebuilt. With mTiers null, clicks, tier steps and stick
// moves do nothing, while the map itself can still finish its pan.
void FEMapScreen::ReleaseTiers() {
    mTiers = nullptr;
    mSelected = nullptr;
    mCurrentTier = -1;
    // The panel's hub lies in the same tiers; the next tick places it anew.
    mPanel->Fill(nullptr, 0);
    mPanelWasMoving = true;
}

// For a locked selection the messages tied to an open hub, kCanEnter among them, are left out.
// With nothing selected kCanEnter is still sent.
void FEMapScreen::ShowFooter() {
    Queue(0xC5D7E610u);
    const bool locked = mSelected != nullptr && (SelectedFlags() & kLocked) != 0;
    if (mSelected != nullptr && !locked) {
        Queue(0xC35E9D9Fu);
        Queue(0xAD176D85u);
    }
    if (mSelected == nullptr || mInfoMode != 2) Queue(0x74EA7610u);
    Queue(0x649A2F6Au);
    Queue(0x45C40748u);
    if (!locked) Queue(kCanEnter);
    Queue(FEHashUpper("SHOW_TRAFFIC_HELP"));
}

void FEMapScreen::StartAnimation() {
    if (!HasNews()) return;
    mNode = 0;
    GoToStep(1);
}

// Notes the start time along with the step, so the elapsed time in StepAnimation() begins at 0 for
// each step, even when a step follows itself.
void FEMapScreen::GoToStep(int step) {
    mStep = step;
    mStepStart = mNow;
}

// Moves the map to a news hub without the rest of Select(): looks, panel and flow stay as they
// are, because the hub's own animation is about to show it. A key that was not found arrives as
// null and leaves the selection alone.
void FEMapScreen::AnimationSelect(MapHubEntry* hub) {
    if (hub == nullptr) return;
    mSelected = hub;
    mCurrentTier = TierOf(hub);
    mTarget = FEMapPanTarget(PanGroupOf(hub), mRaceDayMap);
    mStreamer->Animators().SetTarget(mTarget, true, true);
    // The flag allows one start sound for each movement; Tick() plays the stop sound and clears it
    // once the map is still.
    if (mStreamer->Animators().IsMoving() && !mPanSound) {
        PlayFESoundByName("SOUND_MAP_PAN_START");
        mPanSound = true;
    }
}

// Takes the news in a fixed order: newly unlocked hubs, the row hub, the ten-step hubs, then the
// end. An empty group is passed over.
void FEMapScreen::ChooseNext() {
    if (mNode < mNewsUnlocked.size()) {
        AnimationSelect(FindHub(mNewsUnlocked[mNode]));
        GoToStep(2);
    } else if (mNewsRow != 0) {
        GoToStep(8);
    } else if (!mNewsTenStep.empty()) {
        mNode = 0;
        AnimationSelect(FindHub(mNewsTenStep[0]));
        GoToStep(11);
    } else {
        EndAnimation();
    }
}

// The end: no hub selected, the default shown with animation, the footer
// back.
void FEMapScreen::EndAnimation() {
    GoToStep(kAnimationEnd);
    // Without this SelectDefault() would keep the hub animated last instead of going to the first
    // hub or the gate.
    mSelected = nullptr;
    SelectDefault(true, true);
    ShowFooter();
}

// The current node's hub of a news list unlocks; then `next`.
void FEMapScreen::UnlockNode(const std::vector<uint32_t>& list, int next) {
    // mNode has to be a valid index here. The steps that call this are entered only after that
    // node has been selected.
    PlayHubAnimation(FindHub(list[mNode]), "UNLOCK_ANI", "SOUND_HUB_MAP_UNLOCKING");
    GoToStep(next);
}

// The list's next node selected, then `step`; false at the list's end.
bool FEMapScreen::NextNode(const std::vector<uint32_t>& list, int step) {
    // With two hubs the first call moves from 0 to 1 and gives true, the second reaches 2 and
    // gives false, leaving mNode past the end.
    if (++mNode >= list.size()) return false;
    AnimationSelect(FindHub(list[mNode]));
    GoToStep(step);
    return true;
}

// Plays the news as a small state machine, at most one step each tick. Step 1 starts; 4 with 6 or
// 7 shows the hub just won or dominated; 2 and 3 alternate through the unlocked hubs; 8 and 9
// handle the row hub; 10 leads on to 11 and 12, which alternate through the ten-step hubs. Outside
// 1 to kAnimationEnd - 1 it does nothing.
void FEMapScreen::StepAnimation() {
    if (mStep < 1 || mStep >= kAnimationEnd) return;
    const float elapsed = mNow - mStepStart;
    const bool settled = !mStreamer->Animators().IsMoving();
    // Ends as soon as the map stands still, or after 0.45 seconds if the pan is longer. The test
    // below has no such shortcut, so each hub animation gets its full 1.25 seconds.
    const bool shortWait = elapsed >= 0.45f || settled;
    const bool animationDone = elapsed >= 1.25f;
    switch (mStep) {
    case 1:
        if (MapHubEntry* progressed = FindHub(mNewsProgressed)) {
            AnimationSelect(progressed);
            GoToStep(4);
        } else {
            ChooseNext();
        }
        break;
    case 2:
        if (shortWait) UnlockNode(mNewsUnlocked, 3);
        break;
    case 3:
        if (animationDone && !NextNode(mNewsUnlocked, 2)) GoToStep(8);
        break;
    case 4:
        if (!shortWait) break;
        // The same hub is looked up again by key, since the machine keeps no pointer between
        // ticks. Its flags decide between the dominated and the won animation.
        if (const MapHubEntry* progressed = FindHub(mNewsProgressed);
            (FlagsOf(progressed) & kDominated) != 0) {
            PlayHubAnimation(progressed, "DOMINATE_ANI", "SOUND_HUB_MAP_DOMINATED");
            GoToStep(7);
        } else {
            PlayHubAnimation(progressed, "WIN_ANI", nullptr);
            GoToStep(6);
        }
        break;
    case 6:
    case 7:
        if (animationDone) ChooseNext();
        break;
    case 8:
        if (elapsed < 1.0f && !settled) break;
        if (mNewsRow != 0) {
            AnimationSelect(FindHub(mNewsRow));
            // The key moves to its own member and mNewsRow is cleared, so the row hub is not
            // chosen a second time; step 9 reads the copy on the next tick.
            mRowToAnimate = mNewsRow;
            mNewsRow = 0;
            GoToStep(9);
        } else {
            GoToStep(10);
        }
        break;
    case 9:
        PlayHubAnimation(FindHub(mRowToAnimate), "UNLOCK_ANI", "SOUND_HUB_MAP_UNLOCKING");
        GoToStep(10);
        break;
    case 10:
        if (!shortWait) break;
        // Both ways out of step 8 meet here. Without ten-step hubs the news is over; otherwise the
        // node count starts again from 0, as it still holds the first list's position.
        if (mNewsTenStep.empty()) {
            EndAnimation();
        } else {
            mNode = 0;
            AnimationSelect(FindHub(mNewsTenStep[0]));
            GoToStep(11);
        }
        break;
    case 11:
        if (elapsed >= 0.55f || settled) UnlockNode(mNewsTenStep, 12);
        break;
    case 12:
        if (animationDone && !NextNode(mNewsTenStep, 11)) EndAnimation();
        break;
    default:
        break;
    }
}

// Puts the map into its normal state around a given hub. Key 0 or an unknown key keeps the current
// selection, and SelectDefault() chooses one if there is none.
void FEMapScreen::SelectHubByKey(uint32_t key) {
    if (FEObject* dim = FEngFindObject(GetPackageName(), FEHashUpper("DIM_PANEL")))
        FEngSetScript(dim, FEHashUpper("SHOW"), true);
    RefreshIcons();
    if (key != 0 && mTiers != nullptr) {
        for (size_t t = 0; t < mTiers->size(); ++t)
            for (MapHubEntry& h : (*mTiers)[t].hubs)
                if (h.key == key) {
                    // The old hub loses its selected look here because mSelected changes before
                    // Select() runs, which would then find nothing to set back.
                    if (mSelected != nullptr && mSelected != &h) ShowLook(mSelected, false);
                    mSelected = &h;
                    mCurrentTier = int(t);
                }
    }
    SelectDefault(false, false);
    ShowFooter();
}

// Keeps a selection that exists; otherwise tries the hub LoadTiers() named first, then the first
// tier's gate, then that tier's last hub. If the first tier is empty as well, nothing is selected
// and the method leaves.
void FEMapScreen::SelectDefault(bool animatePan, bool animateZoom) {
    if (mTiers == nullptr || mTiers->empty()) return;
    if (mSelected == nullptr) {
        for (size_t t = 0; t < mTiers->size() && mSelected == nullptr; ++t)
            for (MapHubEntry& h : (*mTiers)[t].hubs)
                if (mFirstHub != 0 && h.key == mFirstHub) {
                    mSelected = &h;
                    mCurrentTier = int(t);
                    break;
                }
        if (mSelected == nullptr) {
            MapTierEntry& first = mTiers->front();
            mCurrentTier = 0;
            mSelected = GateOf(0);
            if (mSelected == nullptr && !first.hubs.empty()) mSelected = &first.hubs.back();
        }
    }
    if (mSelected == nullptr) return;
    const bool locked = (SelectedFlags() & kLocked) != 0;
    if (locked) ShowPanelButtons(false);
    // Select() has a single animation switch, so either argument animates both pan and zoom.
    Select(mSelected, mCurrentTier, animatePan || animateZoom);
    // A locked hub opens with the info box, any other with the race list.
    SetInfoMode(locked ? 1 : 2);
    RefreshShoulderButtons();
    // Placed for where the pan will end, not for where it is now; the ticks that follow correct it
    // while the map moves.
    PlacePanel(mTarget);
}

// Enables L1 and R1 according to whether a tier can be reached on that side. It reads mInfoMode
// for the last message, so a mode change has to come first.
void FEMapScreen::RefreshShoulderButtons() {
    const std::vector<FEMapTierStep> steps = TierSteps();
    const bool previous = FEMapPreviousTier(steps.data(), int(steps.size()), mCurrentTier) >= 0;
    const bool next = FEMapNextTier(steps.data(), int(steps.size()), mCurrentTier) >= 0;
    for (const auto& [name, on] : {std::pair<const char*, bool>{"L1", previous}, {"R1", next}})
        if (FEObject* button = FEngFindObject(GetPackageName(), FEHashUpper(name)))
            FEngSetScript(button, FEHashUpper(on ? "ENABLE" : "DISABLE"), true);
    if (!next && !previous)
        Queue(kRaceList);
    else
        Queue(mInfoMode == 2 ? kRaceList : 0x74EA7610u);
}

// Converts the icon's centre to screen units: scaled by the zoom, then shifted by the target's
// distance from the middle, 0.5. With x 120, zoom 2 and a target x of 0.75 the result is 240 + 160
// = 400.
void FEMapScreen::PlacePanel(const FEMapTarget& at) const {
    const FEObject* icon = HubObject(mSelected, "HUB_%02d");
    if (icon == nullptr) return;
    float x = FEngGetCenterX(icon), y = FEngGetCenterY(icon);
    const int group = PanGroupOf(mSelected);
    // The group's centre is added to the icon's own; a hub in no group has -1 here and uses the
    // icon's centre alone.
    if (group > 0)
        if (const FEObject* g = FEngFindObject(GetPackageName(), FEHashNumbered("PAN_GROUP_%d", group))) {
            x += FEngGetCenterX(g);
            y += FEngGetCenterY(g);
        }
    mPanel->Place(x * at.zoom + (at.x - 0.5f) * 640.0f, y * at.zoom + (at.y - 0.5f) * 480.0f, at.zoom);
}

// The one place where an ordinary selection changes. The previous hub gets its plain look before
// the new one gets the selected look, and the panel is refilled last because it reads the members
// set here.
void FEMapScreen::Select(MapHubEntry* hub, int tier, bool animate) {
    if (mSelected != nullptr && mSelected != hub) ShowLook(mSelected, false);
    ShowLook(hub, true);
    mSelected = hub;
    mCurrentTier = tier;
    // Fill() puts the panel's race back to 0 too, so the two indices stay equal.
    mRaceIndex = 0;
    mTarget = FEMapPanTarget(PanGroupOf(hub), mRaceDayMap);
    mStreamer->Animators().SetTarget(mTarget, animate, animate);
    if (mStreamer->Animators().IsMoving() && !mPanSound) {
        PlayFESoundByName("SOUND_MAP_PAN_START");
        mPanSound = true;
    }
    RefillInfoPanel();
}

void FEMapScreen::RefillInfoPanel() {
    // The garage is not reported to the flow, which therefore keeps the key it was given before.
    if (FEHubMapStateManager* flow = FEHubMapStateManager::Get())
        if (mSelected != nullptr && mSelected->number != kGarageNumber) flow->SetSelectedHub(mSelected->key);
    const MapTierEntry* tier =
        mTiers != nullptr && mCurrentTier >= 0 && size_t(mCurrentTier) < mTiers->size() ? &(*mTiers)[size_t(mCurrentTier)]
                                                                                       : nullptr;
    // The previous tier is passed from index 1 on. Stepping back one entry is valid because the
    // tiers lie next to each other in the vector.
    mPanel->Fill(mSelected, SelectedFlags(), tier, tier != nullptr && mCurrentTier > 0 ? tier - 1 : nullptr);
    if (mSelected != nullptr) ShowPanelButtons((SelectedFlags() & kLocked) == 0);
    Queue(CanEnter(mSelected) ? kCanEnter : kCannotEnter);
}

// Besides the messages, a locked hub closes an open race list: in mode 2 the toggle goes back to
// the info box.
void FEMapScreen::ShowPanelButtons(bool unlocked) {
    if (unlocked) {
        Queue(0xAD176D85u);
    } else {
        Queue(0xBACAF11Eu);
        if (mInfoMode == 2) ToggleInfoPanel();
    }
    if (mSelected == nullptr) return;
    const uint32_t flags = SelectedFlags();
    // The garage and race-day hubs get the same message as unlocked ones even when they are
    // locked.
    Queue((flags & kLocked) == 0 || (flags & (kGarage | kRaceDay)) != 0 ? 0xC35E9D9Fu : 0x6E739218u);
}

void FEMapScreen::ShowCrown(const MapHubEntry* hub, bool shown) {
    if (hub == nullptr || (FlagsOf(hub) & kUnlocked) == 0) return;
    FEObject* crown =
        FEngFindObject(GetPackageName(), FEHashNumbered(hub->number <= 9 ? "CR_0%d" : "CR_%d", hub->number));
    if (crown == nullptr) return;
    if (shown) {
        // A crown already in "APPEAR" or "DELAY" is left running, so a repeated call for the same
        // hub does not start it over.
        if (!FEngIsScriptRunning(crown, FEHashUpper("APPEAR")) &&
            !FEngIsScriptRunning(crown, FEHashUpper("DELAY")))
            FEngSetScript(crown, FEHashUpper("DELAY"), true);
    } else if (!FEngIsScriptRunning(crown, FEHashUpper("HIDE"))) {
        FEngSetScript(crown, FEHashUpper("HIDE"), true);
    }
}

void FEMapScreen::ShowTraffic(const MapHubEntry* hub, int level) {
    if (hub == nullptr || (FlagsOf(hub) & kUnlocked) == 0) return;
    const bool low = hub->number <= 9;
    if (FEObject* sign = FEngFindObject(GetPackageName(), FEHashNumbered(low ? "TI_0%d" : "TI_%d", hub->number)))
        FEngSetScript(sign, FEHashUpper("SHOW"), true);
    // Levels 1 to 3 have their own bars; any other value, 0 and negative ones included, shows
    // "NONE".
    const char* bar = level == 1 ? "LOW" : level == 2 ? "MEDIUM" : level == 3 ? "HIGH" : "NONE";
    if (FEObject* o = FEngFindObject(GetPackageName(), FEHashNumbered(low ? "TI_BAR_0%d" : "TI_BAR_%d", hub->number)))
        FEngSetScript(o, FEHashUpper(bar), true);
}

void FEMapScreen::ShowFriendsTag(const MapHubEntry* hub, bool shown) {
    if (hub == nullptr || (FlagsOf(hub) & kUnlocked) == 0) return;
    // Here the number is not padded: hub 3 uses "TAG_ONLINE_FRIENDS3".
    if (FEObject* tag = FEngFindObject(GetPackageName(), FEHashNumbered("TAG_ONLINE_FRIENDS%d", hub->number)))
        FEngSetScript(tag, FEHashUpper(shown ? "SHOW" : "HIDE"), true);
}

void FEMapScreen::SetOnlineMarker(bool shown) {
    if (FEObject* marker = FEngFindObject(GetPackageName(), 0x95847BB4u))
        FEngSetScript(marker, FEHashUpper(shown ? "SHOW" : "HIDE"), true);
}

// Slot 0 is the hub numbered kFirstCustomNumber. That hub also needs the kRaceDay flag; if no hub
// fits, the result is null and the selection stays as it was.
MapHubEntry* FEMapScreen::SelectRaceDaySlot(int slot) {
    if (mTiers == nullptr || slot < 0 || slot >= kCustomSlots) return nullptr;
    for (size_t t = 0; t < mTiers->size(); ++t)
        for (MapHubEntry& h : (*mTiers)[t].hubs)
            if (h.number == kFirstCustomNumber + slot && (FlagsOf(&h) & kRaceDay) != 0) {
                Select(&h, int(t), true);
                RefreshShoulderButtons();
                return &h;
            }
    return nullptr;
}

// Mode 1 becomes 2 and any other mode becomes 1. SetInfoMode() runs before
// RefreshShoulderButtons(), which chooses its message by the new mode.
void FEMapScreen::ToggleInfoPanel() {
    if (mInfoMode == 1) {
        SetInfoMode(2);
        Queue(kRaceList);
    } else {
        SetInfoMode(1);
        RefreshShoulderButtons();
    }
}

// Works only with the race list open and does not wrap: at the first race the index stays and a
// different sound plays.
void FEMapScreen::PreviousRace() {
    if (mInfoMode != 2 || mSelected == nullptr) return;
    if (mRaceIndex > 0) {
        --mRaceIndex;
        FEPlayEventSound(13);
        mPanel->SelectRace(mRaceIndex);
        ShowPanelButtons((SelectedFlags() & kLocked) == 0);
    } else {
        FEPlayEventSound(28);
    }
}

void FEMapScreen::NextRace() {
    if (mInfoMode != 2 || mSelected == nullptr) return;
    // The same cap of eight as in the panel. Without it the index could run past the races
    // SelectRace() accepts, and the two would disagree.
    const int count = int(mSelected->events.size() < 8 ? mSelected->events.size() : 8);
    if (mRaceIndex < count - 1) {
        ++mRaceIndex;
        FEPlayEventSound(14);
        mPanel->SelectRace(mRaceIndex);
        ShowPanelButtons((SelectedFlags() & kLocked) == 0);
    } else {
        FEPlayEventSound(29);
    }
}

// Adds one step for each tier, even one without a gate, so a step's index is also the tier's
// index. RefreshShoulderButtons() and StepTier() rely on that.
std::vector<FEMapTierStep> FEMapScreen::TierSteps() const {
    std::vector<FEMapTierStep> steps;
    if (mTiers == nullptr) return steps;
    for (size_t t = 0; t < mTiers->size(); ++t) {
        const MapTierEntry& tier = (*mTiers)[t];
        const MapHubEntry* gate = GateOf(int(t));
        const uint32_t flags = FlagsOf(gate);
        steps.push_back(
            {tier.index, Selectable(gate), (flags & (kUnlocked | kWon | kDominated | kLocked)) != 0});
    }
    return steps;
}

// Gives null for an index out of range, so callers can pass a search result of -1 straight in.
MapHubEntry* FEMapScreen::GateOf(int tier) const {
    if (mTiers == nullptr || tier < 0 || size_t(tier) >= mTiers->size()) return nullptr;
    // The data layer names the gate hub as the tier's lead hub; a tier
    // without one is led by the hub of the tier's own key.
    MapTierEntry& entry = (*mTiers)[size_t(tier)];
    const uint32_t gate = entry.leadHub != 0 ? entry.leadHub : entry.tierKey;
    for (MapHubEntry& h : entry.hubs)
        if (h.key == gate) return &h;
    return nullptr;
}

bool FEMapScreen::StepTier(bool next) {
    const std::vector<FEMapTierStep> steps = TierSteps();
    const int tier = next ? FEMapNextTier(steps.data(), int(steps.size()), mCurrentTier)
                          : FEMapPreviousTier(steps.data(), int(steps.size()), mCurrentTier);
    MapHubEntry* gate = GateOf(tier);
    // No tier on that side, or a tier without a gate hub: the refusal sound plays and the
    // selection stays.
    if (gate == nullptr) {
        FEPlayEventSound(next ? 23 : 22);
        return false;
    }
    Select(gate, tier, true);
    RefreshShoulderButtons();
    FEPlayEventSound(next ? 8 : 7);
    return true;
}

// One step of the map, in a fixed order: input, pan, news, panel, stick move. The panel is placed
// after the pan has advanced, so it uses this tick's view and not the last one's.
void FEMapScreen::Tick(float seconds) {
    mNow += seconds;
    float stickX = 0.0f, stickY = 0.0f;
    // Drained before the early return below, so directions pressed while the screen is not ready
    // do not pile up and act later.
    const bool onMap = DrainDirections(&stickX, &stickY);
    mStreamer->Animators().Advance(seconds);
    mStreamer->Apply();
    if (mPanSound && !mStreamer->Animators().IsMoving()) {
        PlayFESoundByName("SOUND_MAP_PAN_STOP");
        mPanSound = false;
    }
    if (!mScreenReady || mTiers == nullptr) return;
    StepAnimation();
    // The panel follows the map while it moves (and once more as it stops)
    // and when the selection changes; a still map leaves it where it is.
    const bool moving = mStreamer->Animators().IsMoving();
    if (moving || mPanelWasMoving || mPanelPlacedFor != mSelected) {
        PlacePanel(mStreamer->Animators().Current());
        mPanelPlacedFor = mSelected;
    }
    mPanelWasMoving = moving;
    // Filters out a resting stick; TryDirectionalMove() asks for a much larger push.
    if (onMap && (std::fabs(stickX) > 0.001f || std::fabs(stickY) > 0.001f)) TryDirectionalMove(stickX, stickY);
}

// Empties the queue on each tick and adds up the directions, up and left being negative. Left 1
// and right 1 cancel to 0. Outside the flow's map state the actions are still removed but not
// counted.
bool FEMapScreen::DrainDirections(float* stickX, float* stickY) {
    FEHubMapStateManager* flow = FEHubMapStateManager::Get();
    const bool onMap = flow != nullptr && flow->GetSubState() == FEHubMapStates::kMap;
    while (mQueue != nullptr && !mQueue->IsEmpty()) {
        const QueuedAction* a = mQueue->GetAction();
        if (a == nullptr) break;
        // Id and value are copied before PopAction(), after which the action is no longer touched.
        const int id = a->id;
        const float value = std::isfinite(a->value) ? a->value : 0.0f;
        mQueue->PopAction();
        if (!onMap) continue;
        if (id == kActionUp) *stickY -= value;
        if (id == kActionDown) *stickY += value;
        if (id == kActionLeft) *stickX -= value;
        if (id == kActionRight) *stickX += value;
    }
    return onMap;
}

// Finds the first selectable hub whose mouse target is under the pointer. A click on another hub
// selects it; a click on the selected one acts as accept, so entering a hub takes a second click.
void FEMapScreen::OnClick() {
    cFEng* feng = cFEng::Get();
    FEPackage* package = feng != nullptr ? feng->FindPackage(GetPackageName()) : nullptr;
    if (package == nullptr || mTiers == nullptr) return;
    auto under = [&](const FEObject* o) {
        const FEMouseEntry* entry = o != nullptr ? package->FindMouseEntry(o) : nullptr;
        return entry != nullptr && (entry->state & FEMouseEntry_Inside) != 0;
    };
    // The open race list covers part of the map, and a click on it must not reach a hub behind it.
    if (mInfoMode == 2 && under(FEngFindObject(GetPackageName(), kRaceListArea))) return;
    for (size_t t = 0; t < mTiers->size(); ++t)
        for (MapHubEntry& h : (*mTiers)[t].hubs) {
            if (h.number < 0 || !Selectable(&h) || !under(HubObject(&h, "HUB_MOUSETARGET_%02d"))) continue;
            if (&h == mSelected) {
                Queue(kAcceptMessage);
            } else {
                Select(&h, int(t), true);
                RefreshShoulderButtons();
            }
            return;
        }
}

// Gives the centre of the hub's "HUB_KEY" object plus that of its pan group, so hubs in different
// groups can be compared. On false the outputs are left unchanged.
bool FEMapScreen::HubPosition(const MapHubEntry* hub, float* x, float* y) const {
    const FEObject* key = HubObject(hub, "HUB_KEY_%02d");
    if (key == nullptr) return false;
    *x = FEngGetCenterX(key);
    *y = FEngGetCenterY(key);
    const int group = PanGroupOf(hub);
    if (group > 0)
        if (const FEObject* g = FEngFindObject(GetPackageName(), FEHashNumbered("PAN_GROUP_%d", group))) {
            *x += FEngGetCenterX(g);
            *y += FEngGetCenterY(g);
        }
    return true;
}

// Expects a hub, since GateOf() gives null for a tier without a gate.
bool FEMapScreen::IsGateHub(const MapHubEntry* hub) const {
    if (mTiers == nullptr) return false;
    for (size_t t = 0; t < mTiers->size(); ++t)
        if (GateOf(int(t)) == hub) return true;
    return false;
}

// Moves the selection to the hub that lies in the stick's direction. Moves are at least
// kMoveInterval apart, so a held stick goes hub by hub and not one hub each tick.
void FEMapScreen::TryDirectionalMove(float stickX, float stickY) {
    if (mSelected == nullptr || mNow - mLastMove < kMoveInterval) return;
    // Measures the length of the push: 0.7 on both axes gives about 0.99 and passes, 0.6 on both
    // gives about 0.85 and does not.
    if (std::sqrt(stickX * stickX + stickY * stickY) < 0.95f) return;
    float x = 0.0f, y = 0.0f;
    if (!HubPosition(mSelected, &x, &y)) return;
    // Every selectable hub with a place, in tier order, with its tier.
    std::vector<FEMapCandidate> candidates;
    // Runs parallel to the candidates: the search returns an index that is used here, so both
    // lists have to grow together.
    std::vector<std::pair<MapHubEntry*, int>> hubs;
    for (size_t t = 0; t < mTiers->size(); ++t)
        for (MapHubEntry& h : (*mTiers)[t].hubs) {
            if (&h == mSelected) continue;
            float hx = 0.0f, hy = 0.0f;
            if (!HubPosition(&h, &hx, &hy)) continue;
            // Hubs that cannot be selected are passed on as well, marked as such, so the search is
            // given their positions too.
            candidates.push_back({hx, hy, Selectable(&h)});
            hubs.emplace_back(&h, int(t));
        }
    const FEMapSearch search = FEMapSearchParameters(mRaceDayMap, IsGateHub(mSelected));
    const int best = FEMapFindInDirection(x, y, stickX, stickY, candidates.data(), int(candidates.size()), search);
    if (best < 0) {
        FEPlayEventSound(22);
        return;
    }
    FEPlayEventSound(7);
    // Only a move that found a hub starts the interval; a refused one leaves it alone.
    mLastMove = mNow;
    Select(hubs[size_t(best)].first, hubs[size_t(best)].second, true);
    RefreshShoulderButtons();
}

namespace {
MenuScreen* MakeMapScreen(const ScreenConstructorData& data) {
    return new FEMapScreen(data);
}
} // namespace

// Both packages share one factory function, and the constructor tells them apart by the package
// name.
void RegisterMapScreens() {
    RegisterScreenFactory(FEMapScreen::kCareerPackage, &MakeMapScreen);
    RegisterScreenFactory(FEMapScreen::kRaceDayPackage, &MakeMapScreen);
}
