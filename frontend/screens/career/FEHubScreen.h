#pragma once
// The hub menu's screen over "FEHubOnline.fng": the animated tree menu plus
// the hub's fixed displays (the score bar, the cash, the damage bars and
// the shadow prompt). The hub flow drives it; the screen steps the score
// bar's fill on every front-end message it receives.
#include "frontend/engine/widgets/FEAnimMenu.h"
#include "frontend/screens/career/FEHubRewards.h"

#include <cstdint>
#include <utility>
#include <vector>

struct FEObject;

// The score bar: two bar images whose texture windows fill towards the
// score, a second mark with its label and marker, the maximum's label and
// the crown shown at the end.
class FEHubBarWidget {
public:
    // Object name hashes in the hub package.
    static constexpr uint32_t kBar1 = 0xB23FC76Au, kBar2 = 0xFD10FF86u, kFrame = 0x75C56F86u,
                              kSecondLabel = 0xA148A926u, kMaximumLabel = 0x86B8AA09u, kBarEnd = 0x0A1996C9u,
                              kSecondMarker = 0x3D3582F4u, kNoCrown = 0x86F72F5Cu, kWonCrown = 0x83AD1129u,
                              kDominatedCrown = 0x271D8BECu;
    static constexpr uint32_t kFullMessage = 0x6C9DB7ACu, kPastSecondMessage = 0x9FA43445u;
    // The bars' texture: the window is 256 texels wide and slides over 216.
    static constexpr float kTextureTexels = 512.0f, kWindowTexels = 256.0f, kSlideTexels = 216.0f;

    explicit FEHubBarWidget(const char* packageName);
    void Set(const FEHubRewards::ScoreBar& bar);
    void Step();

    bool IsDone() const { return mDone; }
    int GetCurrent() const { return mCurrent; }
    int GetSecondMark() const { return mSecond; }

private:
    FEObject* Object(uint32_t hash) const;
    char mPackage[256] = {};
    bool mDone = true;
    int mTarget = -1, mCurrent = -1, mMaximum = -1, mSecond = -1;
    int mEnd = 0;
};

// One hub event as the hub menu shows it.
struct FEHubEventRow {
    static constexpr int kTextSize = 64;
    char description[kTextSize] = {};
    uint32_t name = 0;
    char length[kTextSize] = {};
    int ownBest = 0, best = 0;
    char bestHolder[kTextSize] = {};
    uint32_t icon = 0;
    int points = 0, place = 0;
    bool raced = false, onlineCustomHub = false;
    int ownOnlineScore = 0;
    char friendsBestScore[kTextSize] = {}, worldBestScore[kTextSize] = {};
    char friendsBestName[kTextSize] = {}, worldBestName[kTextSize] = {};
};

class FEHubScreen : public FEAnimMenu {
public:
    static constexpr uint32_t kCash = 0x1930B057u, kCashFormat = 0xE97F5CFCu;
    static constexpr uint32_t kRepairCount = 0x2F71C441u, kTotalCount = 0xAB9B15EBu,
                              kCustomRepairCount = 0x65CF62EDu, kCustomTotalCount = 0x666AE0D7u,
                              kCountFormat = 0xD6245D5Cu;
    static constexpr uint32_t kShadowPrompt = 0x257AA2CEu, kMenuPrompt = 0x32048027u;

    explicit FEHubScreen(const ScreenConstructorData& data);
    ~FEHubScreen() override;
    static FEHubScreen* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    void SetScoreBar(const FEHubRewards::ScoreBar& bar);
    void ShowCash(int amount);
    void SetShadowPrompt(bool shown);
    // The damage bars of the player's hub car (state 0 none .. 3 totalled)
    // and the free repair counts.
    virtual void UpdateDamageDisplay(int state, int player);

    // The event rows (the hub flow builds them when the event list opens).
    void SetEventRows(std::vector<FEHubEventRow> rows) { mRows = std::move(rows); }
    const std::vector<FEHubEventRow>& GetEventRows() const { return mRows; }
    static constexpr int kMarkedRows = 9;
    void MarkRacedEvents();
    void ClearRacedEvents();
    void ShowComparePanel(int eventIndex);
    void SetCompareShown(bool shown);
    void ToggleCompareView();
    void ShowOnlineRecordHeader();
    // The focused event's preview picture, streamed into the preview image
    // (a later one only replaces the wanted texture while one is loading).
    void ShowPreview(uint32_t texture);
    void HidePreviewImage();
    bool IsCompareShown() const { return mCompareShown; }
    bool IsCompareView() const { return mCompareView; }
    int GetPreviewSlot() const { return mPreviewSlot; }

    void SetOnlineLayout(bool online) { mOnlineLayout = online; }
    void SetCustomLayout(bool custom) { mCustomLayout = custom; }
    FEHubBarWidget* GetBar() { return mBar; }

private:
    FEHubBarWidget* mBar = nullptr;
    std::vector<FEHubEventRow> mRows;
    bool mCompareShown = false, mOnlineLayout = false, mCustomLayout = false, mCompareView = false;
    int mPreviewSlot = 0;
};

MenuScreen* CreateFEHubScreen(const ScreenConstructorData& data);
