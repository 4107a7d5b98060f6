#pragma once
// Chyrons: ticker bars that show short notifications one at a time, each
// with an icon and a text line scrolling through a window. The base holds
// the queue (at most 100, oldest first) and the timing; "FeChyron.fng" is the
// notification chyron, "QZ_JORVA.fng" the bar that names the music track
// that starts. Outside the front end a message waits until the idle delay
// has passed since the last one was added; while idle the icons of sticky
// messages take turns every 3 seconds.
//
// The now-playing texts arrive from the audio thread: they are kept, with
// their new-track and forced-end flags, under one lock that the music bar's
// tick takes too. Everything else runs on the game thread.
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/widgets/FEWidget.h"

#include "core/Hash.h"
#include "core/Service.h"
#include "core/bList.h"

#include <cstdint>

// What the chyrons ask of the game above the front end: whether an in-game
// cinematic plays, whether the messenger's user pop-up or its state manager
// is up, and whether the blueprint summary screen is up. Until installed,
// none of them.
class ChyronHooks {
public:
    virtual ~ChyronHooks() = default;
    virtual bool CinematicPlaying() { return false; }
    virtual bool MessengerPopupUp() { return false; }
    virtual bool MessengerManagerUp() { return false; }
    virtual bool BlueprintSummaryUp() { return false; }
};
class NullChyronHooks final : public ChyronHooks {};
using ChyronHooksService = Service<ChyronHooks, NullChyronHooks>;

struct FeBaseChyronMessage : bTNode<FeBaseChyronMessage> {
    static constexpr int kTextSize = 300;
    char text[kTextSize] = {};
    float displayTime = 0;
    int iconType = 0;
    uint8_t showHelp = 0;
};

namespace ChyronIcons {
inline constexpr int kConnection = 1, kNoConnection = 2, kMessage = 4, kGame = 8, kChat = 16, kNoChat = 32,
                     kReward = 64;
} // namespace ChyronIcons

class FeChyronBase : public MenuScreen {
public:
    static constexpr int kMaxMessages = 100;
    static constexpr float kSecondsPerCharacter = 0.15f;
    static constexpr float kIconCycle = 3.0f;
    static constexpr float kScrollSpeed = 52.5f, kScrollDelay = 0.1f;
    static constexpr uint32_t kHideMessage = 0x835C45E8u;
    static constexpr uint32_t kBarObject = 0x418C7FF8u, kGroupObject = 0x02DDF58Cu;
    static constexpr uint32_t kIconShow = 0x4F90CF9Bu;
    static constexpr uint32_t kNarrow = 0x57521F29u, kMedium = 0x57520493u, kWide = 0x73D17048u;
    static constexpr float kNarrowWidth = 188, kMediumWidth = 238;

    FeChyronBase(const ScreenConstructorData& data, float idleDelay);
    ~FeChyronBase() override;

    // The tick (only the front end's tick message).
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    // 10-14.
    virtual void ShowNext();
    virtual void SetIcon(int type);
    virtual float GetMinWidth() { return 0; }
    virtual float GetDuration() { return mDisplayTime; }
    virtual void OnHide() = 0;

    // Shown for length x factor x 0.15 seconds; the 101st drops the oldest.
    void AddMessage(const char* text, int iconType, float timeFactor, bool showHelp);
    // A sticky message's icon joins the idle cycle.
    void AddIdleIcon(int iconType);

    int QueuedCount() const { return mQueue.CountElements(); }
    const FeBaseChyronMessage* Oldest() const { return mQueue.GetHead(); }
    bool IsShowing() const { return mShowing != 0; }
    int CurrentIcon() const { return mIconBit; }
    int IconMask() const { return mIconMask; }
    float DisplayTime() const { return mDisplayTime; }
    const FEAnimatedTextWidget& TextLine() const { return mText; }

    // The size message of a line of that width.
    static uint32_t SizeMessage(float width);

protected:
    // A message queued for the package (controller -4, mask 255), for one of
    // its objects when the hash is not 0.
    virtual void Post(uint32_t message, uint32_t objectHash = 0);
    static bool InFrontEnd();
    static float Seconds(uint32_t since);
    void QueueHelp();

private:
    void Hide();
    bTList<FeBaseChyronMessage> mQueue;
    int mIconMask = 0;
    int mIconBit = 1;
    uint32_t mLastAdded = 0, mShownAt = 0, mLastIconChange = 0;
    float mIdleDelay;
    float mDisplayTime = 0;
    uint8_t mShowing = 0, mIdlePrompt = 0, mShowHelp = 0;
    FEObject* mIcon = nullptr;
    FEAnimatedTextWidget mText{kScrollSpeed, kScrollDelay};
};

class FeChyron final : public FeChyronBase {
public:
    static constexpr const char* kPackage = "FeChyron.fng";
    static constexpr float kIdleDelay = 3.0f;
    explicit FeChyron(const ScreenConstructorData& data) : FeChyronBase(data, kIdleDelay) {}
    void ShowNext() override;
    void OnHide() override;
};

class FeMusicChyron : public FeChyronBase {
public:
    static constexpr const char* kPackage = "QZ_JORVA.fng";
    static constexpr int kTextSize = 300;
    static constexpr float kDuration = 4.0f;
    static constexpr uint32_t kTrackLine = FEHashUpper("TRACK_LINE"),
                              kSecondLine = FEHashUpper("SECOND_LINE");

    explicit FeMusicChyron(const ScreenConstructorData& data);
    ~FeMusicChyron() override;
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    void ShowNext() override;
    float GetMinWidth() override { return mWidth; }
    float GetDuration() override;
    void OnHide() override;

    // The line and the second line, added beside a base message (text, the
    // game icon, factor 3, help shown). Front end only.
    void AddMusicMessage(const char* text, const char* line, const char* second);
    const uint16_t* TrackLine() const { return mLine; }
    const uint16_t* SecondLine() const { return mSecond; }

private:
    struct Entry : bTNode<Entry> {
        uint16_t line[kTextSize] = {};
        uint16_t second[kTextSize] = {};
    };
    bTList<Entry> mEntries;
    uint16_t mLine[kTextSize] = {};
    uint16_t mSecond[kTextSize] = {};
    float mWidth = 0;
};

// Shows a notification on "FeChyron.fng", loading the package first (priority
// 104) when it is not in. Refused unless CanShowChyron, but for a forced one.
void ShowChyron(const char* text, int iconType, bool sticky, bool showHelp, bool forced);
// False while a cinematic plays outside the hub screens, while the
// messenger's pop-up is up or a pause menu is active.
bool CanShowChyron();
void UnloadChyronPackage();
void UnloadMusicBarPackage();
// The music's new track (at most 255 characters each), front end only;
// ends a showing music bar at its next tick.
void SetNowPlaying(const char* title, const char* artist, const char* album);
// Tests: the now-playing state cleared.
void ResetNowPlaying();
// The two factories in the screen table.
void RegisterChyronScreens();
