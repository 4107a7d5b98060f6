/*
 * Runs the chyron bars from their package's tick: it takes queued messages one at a time, sets
 * text, icon and size, hides the bar when its time is over and turns the idle icons in between.
 * ShowChyron loads the package if needed and queues a message; SetNowPlaying leaves a track under
 * the lock, and the music bar's tick moves it into the queues. From there both bars go through the
 * base's NotificationMessage, ShowNext and Hide, while the overrides add sounds, a second line and
 * another duration. Time stamps are in RealTimeTicks, 4000 to the second.
 */
#include "frontend/engine/framework/FeChyron.h"

#include "frontend/dal/DALInterface.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/PackageManager.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/TextConversion.h"

#include "core/Mutex.h"
#include "core/Timer.h"
#include "game/events/Events.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kFrontEndFlowState = 3;
constexpr uint32_t kUnset = 0xFFFFFFFFu;

// Both values mean that no time is stamped; test this before relying on Seconds for such a stamp.
bool IsUnset(uint32_t t) {
    return t == 0 || t == kUnset;
}

// The type is one ChyronIcons bit, the object is the icon's name in the package, and help is the
// message SetIcon posts with it.
struct IconRow {
    int type;
    const char* object;
    const char* help;
};
constexpr IconRow kIcons[] = {
    {ChyronIcons::kConnection, "Chyron_Connection_Icon", "SHOW_HELP_BUTTON"},
    {ChyronIcons::kNoConnection, "Chyron_noConnection_Icon", "SHOW_HELP_BUTTON"},
    {ChyronIcons::kMessage, "Chyron_Message_Icon", "SHOW_HELP_BUTTON"},
    {ChyronIcons::kGame, "Chyron_Game_Icon", "SHOW_HELP_BUTTON"},
    {ChyronIcons::kChat, "Chyron_Chat_Icon", "SHOW_HELP_BUTTON"},
    {ChyronIcons::kNoChat, "Chyron_NoChat_Icon", "SHOW_HELP_BUTTON"},
    {ChyronIcons::kReward, "Chyron_Reward_Icon", "HIDE_HELP_BUTTON"},
};

// The music's announced track, written by the audio thread.
struct NowPlaying {
    // Guards the texts and the flags below; hold it for each read or write.
    CriticalSection lock;
    char title[256] = {}, artist[256] = {}, album[256] = {};
    // Set together with the texts and cleared by the tick that takes them, so of two tracks set
    // between ticks only the later one is seen.
    bool newTrack = false;
    // Makes the music bar's GetDuration answer 0 once, which hides the bar.
    bool forceEnd = false;
    bool showing = false;
};
NowPlaying& Playing() {
    static NowPlaying state;
    return state;
}

void Copy(char (&to)[256], const char* from) {
    std::snprintf(to, sizeof to, "%s", from != nullptr ? from : "");
}

// A failed conversion is reported on stderr but not to the caller. The last unit is zeroed either
// way, so the text ends within count, which must be at least 1.
void Widen(uint16_t* to, uint32_t count, const char* text) {
    if (!PackedToUSC2(to, count, text != nullptr ? text : ""))
        std::fprintf(stderr, "Localizer:  PackedToUSC2() unable to unpack %s\n", text != nullptr ? text : "");
    to[count - 1] = 0;
}

// True also means that cFEng::Get() is not null, which the two unload functions rely on.
bool PackageIn(const char* name) {
    cFEng* feng = cFEng::Get();
    return feng != nullptr && feng->IsPackageLoaded(name);
}

// Null when the package has no screen or its screen is of another class.
template <class T> T* ScreenOf(const char* name) {
    return dynamic_cast<T*>(FEPackageManager::Get().GetScreen(name));
}

MenuScreen* MakeChyron(const ScreenConstructorData& data) {
    return new FeChyron(data);
}

MenuScreen* MakeMusicChyron(const ScreenConstructorData& data) {
    return new FeMusicChyron(data);
}

} // namespace

// --- the base ------------------------------------------------------------------

FeChyronBase::FeChyronBase(const ScreenConstructorData& data, float idleDelay)
    : MenuScreen(data), mIdleDelay(idleDelay) {
    mLastAdded = RealTimeTicks;
    // Dated 20 seconds back (80000 ticks), so no message seems to have just been shown.
    mShownAt = RealTimeTicks - 20 * 4000u;
    // The same icon as the starting mIconBit of 1, so the first SetIcon has the right one to hide.
    mIcon = FEngFindObject(mPackageName, FEHashUpper("Chyron_Connection_Icon"));
}

FeChyronBase::~FeChyronBase() {
    DeleteObjectList(&mQueue);
}

float FeChyronBase::Seconds(uint32_t since) {
    // The unsigned subtraction stays right when the tick counter wraps. For example, 12000 ticks x
    // 0.00025 = 3 seconds.
    return static_cast<float>(RealTimeTicks - since) * 0.00025f;
}

bool FeChyronBase::InFrontEnd() {
    return EventSys::GetGameFlowState() == kFrontEndFlowState;
}

void FeChyronBase::Post(uint32_t message, uint32_t objectHash) {
    if (objectHash == 0) {
        QueueForPackage(message);
        return;
    }
    if (cFEng* feng = cFEng::Get())
        feng->QueueMessage(message, mPackageName, FEngFindObject(mPackageName, objectHash), 255);
}

void FeChyronBase::AddMessage(const char* text, int iconType, float timeFactor, bool showHelp) {
    if (mQueue.CountElements() >= kMaxMessages) delete mQueue.RemoveHead();
    auto* m = new FeBaseChyronMessage;
    std::snprintf(m->text, sizeof m->text, "%s", text != nullptr ? text : "");
    // Counts the stored text, already cut to 299 characters. Twenty characters give 20 x 1 x 0.15
    // = 3 seconds at factor 1, and 9 seconds at the music bar's factor 3.
    m->displayTime = static_cast<float>(std::strlen(m->text)) * timeFactor * kSecondsPerCharacter;
    m->iconType = iconType;
    m->showHelp = showHelp ? 1 : 0;
    mQueue.AddTail(m);
    mLastAdded = RealTimeTicks;
}

void FeChyronBase::AddIdleIcon(int iconType) {
    // Bits are only ever added, so an icon stays in the cycle until the screen is destroyed.
    mIconMask |= iconType;
    mIdlePrompt = 0;
}

// Both limits are inclusive: 188 is narrow, 188.5 and 238 are medium, 239 is wide.
uint32_t FeChyronBase::SizeMessage(float width) {
    return width <= kNarrowWidth ? kNarrow : width <= kMediumWidth ? kMedium : kWide;
}

// A message's wish to show help gives way to an open dialog, the blueprint summary or the
// messenger's pop-up.
void FeChyronBase::QueueHelp() {
    const bool hide = mShowHelp == 0 || FEDialogScreen::Get() != nullptr ||
                      ChyronHooksService::Get().BlueprintSummaryUp() ||
                      ChyronHooksService::Get().MessengerPopupUp();
    Post(FEHashUpper(hide ? "HIDE_HELP_BUTTON" : "SHOW_HELP_BUTTON"));
}

void FeChyronBase::Hide() {
    Post(kHideMessage, kBarObject);
    mShowing = 0;
    mIdlePrompt = 0;
    OnHide();
}

void FeChyronBase::NotificationMessage(uint32_t message, FEObject*, uint32_t, FEPackage*) {
    // MenuScreen's version is not called from here, so a chyron's tick does not tick the root
    // manager as well.
    if (message != FEPackageManager::kTick) return;
    mText.Draw();
    bool shown = false;
    // A waiting message may replace the current one directly, without Hide, once mDisplayTime is
    // over.
    if (!mQueue.IsEmpty() && (mShowing == 0 || Seconds(mShownAt) >= mDisplayTime)) {
        // In the front end it goes up at once. Elsewhere the last add must be at least mIdleDelay
        // old, so each further add restarts the wait.
        if (InFrontEnd() || (!IsUnset(mLastAdded) && Seconds(mLastAdded) >= mIdleDelay)) {
            ShowNext();
            shown = true;
        }
    }
    // GetDuration can differ from mDisplayTime: the music bar answers 4 seconds, or 0 for a forced
    // end. The bar is then hidden in this tick and a queued track can go up in the next.
    if (!shown && mShowing != 0 && Seconds(mShownAt) >= GetDuration()) Hide();
    if (mShowing != 0) return;
    if (mIconMask != 0) {
        if (IsUnset(mLastIconChange) || Seconds(mLastIconChange) >= kIconCycle) {
            int bit = mIconBit;
            // Doubles the bit, going from 64 back to 1, until it meets one in the mask; eight
            // steps are enough to come round to the starting bit. With mask 20 (4 and 16), 4 goes
            // over 8 to 16, and 16 goes over 32, 64, 1 and 2 to 4.
            for (int i = 0; i < 8; ++i) {
                bit = bit >= 64 ? 1 : bit * 2;
                if ((bit & mIconMask) != 0) break;
            }
            SetIcon(bit);
            mIconBit = bit;
            mLastIconChange = RealTimeTicks;
            mIdlePrompt = 0;
        }
    } else if (mIdlePrompt == 0) {
        // mIdlePrompt keeps this hide message from being posted again on every idle tick.
        Post(kHideMessage, kGroupObject);
        mIdlePrompt = 1;
    }
    QueueHelp();
}

void FeChyronBase::ShowNext() {
    // The message belongs to this method once it is off the queue, and is deleted at the end.
    FeBaseChyronMessage* m = mQueue.RemoveHead();
    if (m == nullptr) return;
    mShowing = 1;
    mLastAdded = 0;
    mShownAt = RealTimeTicks;
    mText.Init(mPackageName, m->text, 0);
    SetIcon(m->iconType);
    FEObject* reference = FEngFindObject(mPackageName, FEAnimatedTextWidget::kReferenceObject);
    float width = FEWidgetTextWidth(reference, m->text);
    // The music bar answers the wider of its two lines here, so the bar fits them even when the
    // scrolling text is shorter.
    if (GetMinWidth() > width) width = GetMinWidth();
    if (reference != nullptr && reference->type == FEObjType_String)
        static_cast<FEString*>(reference)->SetText(m->text);
    Post(SizeMessage(width));
    const bool frontEnd = InFrontEnd();
    Post(FEHashUpper(frontEnd ? "JORVA_POS_2" : "JORVA_POS_1"));
    int wide = 0;
    // When the option can't be read, no mode message is posted.
    if (ScreenDataAccess().GetInt(kWidescreenOptionId, &wide, 0, 0, 0)) {
        const char* mode = frontEnd ? (wide != 0 ? "WIDESCREEN_MODE" : "NORMAL_MODE")
                                    : (wide != 0 ? "WIDESCREEN_MODEHUD" : "NORMAL_MODEHUD");
        Post(FEHashUpper(mode));
    }
    mDisplayTime = m->displayTime;
    mShowHelp = m->showHelp;
    QueueHelp();
    delete m;
}

void FeChyronBase::SetIcon(int type) {
    // The old icon is hidden before the lookup. A type without a row keeps mIcon and mIconBit, so
    // the old icon is simply shown again.
    FEngSetScript(mIcon, FEHashUpper("HIDE"), true);
    for (const IconRow& row : kIcons)
        if (row.type == type) {
            mIcon = FEngFindObject(mPackageName, FEHashUpper(row.object));
            mIconBit = type;
            Post(FEHashUpper(row.help));
            break;
        }
    FEngSetScript(mIcon, kIconShow, true);
}

// --- the notification chyron ----------------------------------------------------

void FeChyron::ShowNext() {
    PlayFESoundByName("SOUND_CHYRON_NOTIFICATION");
    FeChyronBase::ShowNext();
}

void FeChyron::OnHide() {
    PlayFESoundByName("SOUND_CHYRON_OUT");
}

// --- the music bar ----------------------------------------------------------------

FeMusicChyron::FeMusicChyron(const ScreenConstructorData& data) : FeChyronBase(data, 0.0f) {}

FeMusicChyron::~FeMusicChyron() {
    DeleteObjectList(&mEntries);
}

void FeMusicChyron::NotificationMessage(uint32_t message, FEObject* object, uint32_t mask,
                                        FEPackage* package) {
    if (message == FEPackageManager::kTick) {
        NowPlaying& p = Playing();
        p.lock.Enter();
        if (p.newTrack) {
            p.newTrack = false;
            AddMusicMessage(p.title, p.artist, p.album);
            p.showing = true;
        }
        p.lock.Leave();
    }
    // Called after the lock is released, because the base's tick can reach GetDuration and OnHide,
    // which take it themselves. Running it after the queuing lets a new track go up in the same
    // tick.
    FeChyronBase::NotificationMessage(message, object, mask, package);
}

// Each track adds one base message and one entry. Both lists drop their oldest beyond 100, so
// their heads stay paired as long as messages for this bar are added only here.
void FeMusicChyron::AddMusicMessage(const char* text, const char* line, const char* second) {
    if (!InFrontEnd()) return;
    PlayFESoundByName("SOUND_MUSIC_CHYRON_IN");
    AddMessage(text, ChyronIcons::kGame, 3.0f, true);
    auto* e = new Entry;
    Widen(e->line, kTextSize, line);
    Widen(e->second, kTextSize, second);
    mEntries.AddTail(e);
    while (mEntries.CountElements() > kMaxMessages)
        delete mEntries.RemoveHead();
}

void FeMusicChyron::ShowNext() {
    if (Entry* e = mEntries.RemoveHead()) {
        // Copied into members because the entry is deleted before the strings are set.
        std::memcpy(mLine, e->line, sizeof mLine);
        std::memcpy(mSecond, e->second, sizeof mSecond);
        delete e;
        FEObject* line = FEngFindObject(mPackageName, kTrackLine);
        FEObject* second = FEngFindObject(mPackageName, kSecondLine);
        FEngSetString(line, mLine);
        FEngSetString(second, mSecond);
        char narrow[kTextSize];
        // The width function takes char text, so the 16-bit lines are converted back just for
        // measuring.
        UCS2ToAscii(narrow, sizeof narrow, mLine);
        float width = FEWidgetTextWidth(line, narrow);
        UCS2ToAscii(narrow, sizeof narrow, mSecond);
        const float w2 = FEWidgetTextWidth(second, narrow);
        mWidth = w2 > width ? w2 : width;
    }
    // Must come after mWidth is set, since the base reads it through GetMinWidth to choose the
    // size message.
    FeChyronBase::ShowNext();
}

// Reading the forced end also clears it, so an extra call in a tick would use it up before the
// base's check sees it.
float FeMusicChyron::GetDuration() {
    NowPlaying& p = Playing();
    p.lock.Enter();
    const bool end = p.forceEnd;
    p.forceEnd = false;
    p.lock.Leave();
    return end ? 0.0f : kDuration;
}

void FeMusicChyron::OnHide() {
    PlayFESoundByName("SOUND_MUSIC_CHYRON_OUT");
    NowPlaying& p = Playing();
    p.lock.Enter();
    p.showing = false;
    p.lock.Leave();
}

// --- the free functions -------------------------------------------------------------

bool CanShowChyron() {
    ChyronHooks& hooks = ChyronHooksService::Get();
    FEManager* root = FEManager::Get();
    // Without a root manager a cinematic blocks the chyron, while the pause test at the end lets
    // it pass.
    if (hooks.CinematicPlaying() && (root == nullptr || !root->IsInStateOfType(FEStateType_Hub)))
        return false;
    if (hooks.MessengerPopupUp()) return false;
    return root == nullptr || !root->IsInStateOfType(FEStateType_Pause);
}

void ShowChyron(const char* text, int iconType, bool sticky, bool showHelp, bool forced) {
    // Forcing skips only this test; without a screen the message is still dropped below.
    if (!CanShowChyron() && !forced) return;
    PlayFESoundByName("SOUND_CHYRON_IN");
    cFEng* feng = cFEng::Get();
    if (feng != nullptr && !feng->IsPackageLoaded(FeChyron::kPackage)) {
        FEPackageManager::Get().SetCallerValue(FeChyron::kPackage, 0);
        // Priority 104 is outside the range IsScreenPackageCounted accepts (below 100), so the
        // root manager is not told when this screen is destroyed.
        feng->PushPackageWithPriority(FeChyron::kPackage, 104, 0);
    }
    FeChyron* chyron = ScreenOf<FeChyron>(FeChyron::kPackage);
    if (chyron == nullptr) return;
    chyron->AddMessage(text, iconType, 1.0f, showHelp);
    if (sticky && !ChyronHooksService::Get().MessengerManagerUp()) chyron->AddIdleIcon(iconType);
}

void UnloadChyronPackage() {
    if (PackageIn(FeChyron::kPackage)) cFEng::Get()->UnloadPackage(FeChyron::kPackage);
}

void UnloadMusicBarPackage() {
    if (PackageIn(FeMusicChyron::kPackage)) cFEng::Get()->UnloadPackage(FeMusicChyron::kPackage);
}

void SetNowPlaying(const char* title, const char* artist, const char* album) {
    if (EventSys::GetGameFlowState() != kFrontEndFlowState) return;
    NowPlaying& p = Playing();
    p.lock.Enter();
    Copy(p.title, title);
    Copy(p.artist, artist);
    Copy(p.album, album);
    p.newTrack = true;
    // Only a bar marked as showing is cut short; otherwise the flag would end the new track's own
    // display early.
    if (p.showing) p.forceEnd = true;
    p.lock.Leave();
}

void ResetNowPlaying() {
    NowPlaying& p = Playing();
    p.lock.Enter();
    p.newTrack = p.forceEnd = p.showing = false;
    p.title[0] = p.artist[0] = p.album[0] = '\0';
    p.lock.Leave();
}

void RegisterChyronScreens() {
    RegisterScreenFactory(FeChyron::kPackage, MakeChyron);
    RegisterScreenFactory(FeMusicChyron::kPackage, MakeMusicChyron);
    // A second package served by the same class; its lookups use mPackageName, not kPackage, so
    // they stay within the package it was built for.
    RegisterScreenFactory("Chyron_IG.fng", MakeMusicChyron);
}
