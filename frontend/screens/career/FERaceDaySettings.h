#pragma once
// The settings asked for before a user-made race day is raced: five values
// kept by the data-access layer, reset to the play mode's defaults, shown as
// up to five option rows (circular lists; rows the mode fixes are locked)
// and confirmed with a one-time notice per value of the first row. Split
// screen race days take the defaults without the screen. Result to the hub
// map: 1 go on, 0 back.
#include "frontend/dal/DALRaceDay.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/MenuScreen.h"

#include <cstdint>
#include <vector>

class FERaceDaySettingsScreen : public MenuScreen {
public:
    static constexpr const char* kPackage = "FE_RaceDayEventSettings_New.fng";
    static constexpr int kRows = 5;
    static constexpr uint32_t kSoundSet = 0xC5CAF6ECu;
    static constexpr uint32_t kUp = 0x72619778u, kDown = 0x911C0A4Bu, kLeft = 0x9120409Eu,
                              kRight = 0xB5971BF1u, kAccept = 0x406415E3u, kBack = 0x911AB364u,
                              kFocusOnly = 0xB30D0683u, kHeaderBase = 0xC0F0A1CAu;

    explicit FERaceDaySettingsScreen(const ScreenConstructorData& data);
    ~FERaceDaySettingsScreen() override;
    static FERaceDaySettingsScreen* Get();
    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;

    virtual void SetRowLocked(int row, bool locked);
    virtual bool IsRowLocked(int row) const;
    virtual void SetRowEnabled(int row, bool enabled);
    virtual bool IsRowEnabled(int row) const;
    // direction 1 down, -1 up.
    virtual void FocusFirstFreeRow(int direction);
    virtual void Step(int direction);
    virtual int NextFreeRow() const;
    virtual int PreviousFreeRow() const;
    virtual bool CanFocusRow(int row) const;

    // The rows' options and the one shown (by value; unknown values keep it).
    void SetRowOptions(int row, const std::vector<DALRaceDayCommands::Option>& options);
    void ShowValue(int row, int value);
    // Left (-1) or right (1) on the focused row: the next option, reported
    // to the flow.
    void ChangeValue(int direction);

    int GetCurrentRow() const { return mCurrentRow; }
    int GetShownValue(int row) const;

private:
    static int Row(int row) { return row >= 0 && row < kRows ? row : 0; }
    void Highlight();
    void PrintRow(int row);
    int RowOfObject(FEObject* object, bool* arrow, int* direction) const;

    int mCurrentRow = 0;
    uint8_t mLocked[kRows] = {}, mEnabled[kRows] = {};
    struct RowOptions {
        std::vector<DALRaceDayCommands::Option> options;
        int shown = 0;
    } mOptions[kRows];
};

class FERaceDaySettingsStateManager : public FEStateManager {
public:
    // The flow's row: the hub map creates it by this name.
    static constexpr const char* kFlowName = "FERaceDaySettingsStateManager";
    static constexpr int kComingUp = 0, kRowsShown = 1, kNoticeOn = 2, kNoticeOff = 3;
    static constexpr int kSolo = 0, kSplitScreen = 1, kMultiplayer = 2;
    // The row's data id.
    static constexpr DALDataId kRowIds[FERaceDaySettingsScreen::kRows] = {17014, 17016, 17015, 17018, 17019};

    FERaceDaySettingsStateManager(FEStateManager* parent, int playMode, int a = 0, int b = 0);
    ~FERaceDaySettingsStateManager() override;
    static FERaceDaySettingsStateManager* Get();

    void Start() override;
    void OnActivate() override;
    void ShowState() override;
    void OnAccept() override;
    void OnBack() override;
    void OnButtonSelected(uint32_t button) override;
    void OnItemChosen(uintptr_t value, int button) override;
    virtual void LoadValues();
    virtual void ApplyRules();

    int GetPlayMode() const { return mPlayMode; }

private:
    int mPlayMode = kSolo;
};

// The screen of a shared race day's information while it downloads: its
// picture object streams through an image slot for the screen's life; the
// downloading flow fills its texts and images.
class FERaceDayMoreInfoScreen final : public MenuScreen {
public:
    static constexpr uint32_t kPicture = 0x588C893Au;
    explicit FERaceDayMoreInfoScreen(const ScreenConstructorData& data);
    ~FERaceDayMoreInfoScreen() override;
    static FERaceDayMoreInfoScreen* Get();
    int GetPictureSlot() const { return mSlot; }

private:
    int mSlot = 0;
};

// Registers the settings screen's factory and the flow's row.
void RegisterRaceDaySettingsScreens();
