#pragma once
// The career's event records: the player picks a track, a race type on it
// and a track layout, and the screen shows the layout's picture and the best
// results of the career's records for the matching event.
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/widgets/ArrayScroller.h"

#include <cstdint>
#include <string>
#include <vector>

class GRaceParameters;
struct RaceProgressRecord;

// One record row: label and value, and its row index.
class CareerStatDatum : public ArrayDatum {
public:
    CareerStatDatum(const char* label, const char* value, int row);
    const char* GetLabel() const { return mLabel; }
    const char* GetValue() const { return mValue; }
    int GetRow() const { return mRow; }

private:
    char mLabel[50] = {};
    char mValue[50] = {};
    int mRow;
};

// A visible row: the label in column 1, the value in column 2.
class CareerStatSlot : public ArraySlot {
public:
    CareerStatSlot(FEObject* row, FEObject* label, FEObject* value);
    void Update(ArrayDatum* item, bool selected, FEObject* cursor) override;

private:
    FEObject* mLabel;
    FEObject* mValue;
};

// "FeEventRecords.fng": one column of eleven visible rows.
class FEStatsScreen : public ArrayScrollerMenu {
public:
    static constexpr int kVisibleRows = 11;
    static constexpr uint32_t kPicture = 0x0F365871u;
    static constexpr uint32_t kRowCountObject = 0xCE839865u;
    static constexpr uint32_t kArrowRight = 0xB54D454Fu;
    static constexpr uint32_t kArrowLeft = 0xB54D4550u;

    explicit FEStatsScreen(const ScreenConstructorData& data);
    ~FEStatsScreen() override;
    static FEStatsScreen* Get();

    void NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                             FEPackage* package) override;
    // The rows replaced, the first selected.
    void SetRows(const std::vector<std::pair<std::string, std::string>>& rows);
    // The scroll bar shown only past eleven rows; the count (at most eleven)
    // run as "SET_%d" on the row-count object and sent to the package.
    void ShowRowCount(int rows);
    // A script run on every row of the screen.
    void RunRowScript(uint32_t script);
};

class FECareerStatsStateManager : public FEStateManager {
public:
    static constexpr const char* kPackage = "FeEventRecords.fng";
    static constexpr uint32_t kTrackLabel = 0xB5EDC704u;
    static constexpr uint32_t kRaceTypeLabel = 0x5363FB6Au;
    static constexpr uint32_t kLayoutLabel = 0x55B9240Bu;

    explicit FECareerStatsStateManager(FEStateManager* parent);
    ~FECareerStatsStateManager() override;
    static FECareerStatsStateManager* GetCurrent();

    void Start() override;
    void OnBack() override;
    void OnButtonPressed0() override;
    void OnButtonPressed1() override;
    void OnLeftTriggerPressed() override;
    void OnLeft(uint32_t object) override;
    void OnRight(uint32_t object) override;
    void OnRightTriggerPressed() override;
    void OnActivate() override;

    // The selection lists and the current element of each.
    const std::vector<uint32_t>& Tracks() const { return mTracks; }
    const std::vector<int>& RaceTypes() const { return mRaceTypes; }
    const std::vector<uint32_t>& Layouts() const { return mLayouts; }
    const std::vector<uint32_t>& Events() const { return mEvents; }
    int TrackIndex() const { return mTrack; }
    int RaceTypeIndex() const { return mRaceType; }
    int LayoutIndex() const { return mLayout; }
    // The label hashes shown for the track, race type and layout.
    uint32_t TrackLabel() const;
    uint32_t RaceTypeLabel() const;
    uint32_t LayoutLabel() const;
    // The record rows (label text, value text) of the selection.
    const std::vector<std::pair<std::string, std::string>>& Rows() const { return mRows; }
    // The picture texture asked for last (0 for none).
    uint32_t WantedPicture() const { return mWantedPicture; }

    static uint32_t RaceTypeLabelOf(int raceType);

    // A record row: its label hash, its value and the stat formatter's mode
    // (0 race time, 1 integer, 5 speed).
    struct RecordRow {
        uint32_t label;
        float value;
        int format;
        bool operator==(const RecordRow&) const = default;
    };
    // The rows of a race category from the records read: each the largest of
    // its value over them (floats for times and speeds; integers, except in
    // category 7 where floats are truncated); none for a category without rows.
    static std::vector<RecordRow> RecordRows(int category, const std::vector<RaceProgressRecord>& records,
                                             bool metric);

private:
    enum Level { kTrackLevel, kTypeLevel, kLayoutLevel };
    void Step(int& index, int count, int step, Level level, int sound);
    void BuildTracks();
    void BuildRaceTypes();
    void BuildLayouts();
    void BuildEvents();
    void FillRows();
    void ShowPicture();
    void SetLabels(bool track, bool type, bool layout);

    std::vector<uint32_t> mTracks;
    std::vector<int> mRaceTypes;
    std::vector<uint32_t> mLayouts;
    std::vector<uint32_t> mEvents;
    int mTrack = 0, mRaceType = 0, mLayout = 0;
    std::vector<std::pair<std::string, std::string>> mRows;
    int mPictureSlot = 0;
    uint32_t mWantedPicture = 0;
};

// The records' screen in the screen table and the flow's creator.
void RegisterCareerStats();
FEStateManager* CreateCareerStats(FEStateManager* parent);
