#pragma once
// The screens the post-race flows show their content on. Each registers
// itself while its package is up, so that a flow reaches the screen of a
// package that is loaded and does nothing when it is not; the screens hold
// nothing of their own beyond their package objects, the flows fill them.
// Game thread only.
#include "frontend/engine/framework/MenuScreen.h"
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/screens/race/FERegisteredScreen.h"

#include <cstdint>

// The countdown group several post-race screens carry: its group, its text
// and its caption.
namespace FEPostRaceTimer {
inline constexpr uint32_t kGroup = 0xFA9C840Cu;
inline constexpr uint32_t kText = 0x77CE0364u;
inline constexpr uint32_t kCaption = 0x7E779385u;
// Hiding is a visibility change; showing also runs the group's "Show".
void Show(const char* packageName, bool show);
void SetCaption(const char* packageName, uint32_t languageHash);
void Print(const char* packageName, const char* text);
} // namespace FEPostRaceTimer

// A row of the statistics and results lists: the row object and three
// column texts (any of which may be missing).
class StatSlot : public ArraySlot {
public:
    StatSlot(FEObject* row, FEObject* const columns[3]);
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;

private:
    FEObject* mColumns[3];
};

// A row of the standings: the row object and six column texts.
class SeriesSlot : public ArraySlot {
public:
    static constexpr int kColumns = 6;
    SeriesSlot(int row, FEObject* object, FEObject* const columns[kColumns]);
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;
    int GetRow() const { return mRow; }

private:
    int mRow;
    FEObject* mColumns[kColumns];
};

// Three texts and a value.
class StatDatum : public BaseDatum {
public:
    StatDatum(const char* first, const char* second, const char* third, uintptr_t value);
};

// Six texts of up to 56 characters and a value.
class SeriesDatum : public ArrayDatum {
public:
    static constexpr int kTexts = 6;
    static constexpr int kTextSize = 56;
    SeriesDatum(const char* const texts[kTexts], uint32_t value);
    // "" past the texts.
    const char* GetTextAt(int index) const;

private:
    char mTexts[kTexts][kTextSize] = {};
};

// The rewards screen: one player's or two players' rewards panel and three
// buttons.
class FEPostRaceRewards : public MenuScreen, public FERegisteredScreen<FEPostRaceRewards> {
public:
    static constexpr const char* kPackage = "FePostRaceRewards.fng";
    static constexpr uint32_t kButtons[3] = {0x7C73CA77u, 0xAE1271D4u, 0xD1BA1865u};
    explicit FEPostRaceRewards(const ScreenConstructorData& data);

    // Button i (0-2); others are ignored.
    void ShowButton(int i, bool show);
    // Mode 1 the two-player layout, 2 the flagged race's.
    void RunLayoutScripts(int mode);
    void AlternateFormat();
    void HideExtra();

private:
    FEObject* mButtons[3] = {};
};

class FEPostRaceRewardsSplit : public MenuScreen, public FERegisteredScreen<FEPostRaceRewardsSplit> {
public:
    static constexpr const char* kPackage = "FePostRaceRewards_Split.fng";
    explicit FEPostRaceRewardsSplit(const ScreenConstructorData& data);
};

// The results list: 12 rows.
class FePostRaceResults : public ArrayScrollerMenu, public FERegisteredScreen<FePostRaceResults> {
public:
    static constexpr const char* kPackage = "FePostRaceResults.fng";
    static constexpr int kRows = 12;
    static constexpr uint32_t kPositionObject = 0x27C5F4ABu;
    explicit FePostRaceResults(const ScreenConstructorData& data);
    // "pos<position>" on the position object.
    void RunPositionScript(int position);
};

// The statistics list: 8 rows that never scroll.
class FePostRaceStats : public ArrayScrollerMenu, public FERegisteredScreen<FePostRaceStats> {
public:
    static constexpr const char* kPackage = "FePostRaceStats.fng";
    static constexpr int kRows = 8;
    static constexpr uint32_t kTitle = 0x889D72F6u;
    static constexpr uint32_t kPair[2] = {0xD9872AE0u, 0xAE1271D4u};
    static constexpr uint32_t kToggles[2] = {0x7D2E6A5Bu, 0x8E3CB48Eu};
    explicit FePostRaceStats(const ScreenConstructorData& data);
    ~FePostRaceStats() override;

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    // "MAIN_GROUP", "HELP_STANDINGS_GROUP" and the timer group together.
    void SetMainGroupVisible(bool visible) override;
    void ShowPair(bool show);
    void ShowToggles(bool show);
};

// The standings: 12 rows of six columns.
class PlayerList : public ArrayScrollerMenu, public FERegisteredScreen<PlayerList> {
public:
    static constexpr const char* kPackage = "FePostRacePlayerList.fng";
    static constexpr int kRows = 12;
    explicit PlayerList(const ScreenConstructorData& data);

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    // Column titles 2-6 (index 0-4).
    FEObject* GetColumnTitle(int i) const { return i >= 0 && i < 5 ? mTitles[i] : nullptr; }

private:
    FEObject* mTitles[5] = {};
};

// The practice menu: up to three buttons.
class FEPostRacePractice : public MenuScreen, public FERegisteredScreen<FEPostRacePractice> {
public:
    static constexpr const char* kPackage = "FePracticeMenu.fng";
    static constexpr uint32_t kButtons[3] = {0xD93FE803u, 0x263A24C4u, 0x73346185u};
    static constexpr uint32_t kLayoutObject = 0xF5A9D520u;
    explicit FEPostRacePractice(const ScreenConstructorData& data);

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    void SetMainGroupVisible(bool visible) override;
    // n of 1-3 buttons enabled (other n change nothing).
    void SetButtonLayout(int n);
    FEObject* GetFocused() const { return mFocused; }

private:
    FEObject* mButtons[3] = {};
    FEObject* mFocused = nullptr;
};

// The factory rows of these screens (once; again changes nothing).
void RegisterPostRaceScreens();
