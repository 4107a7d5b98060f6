/*
 * Lets the player browse best results by track, race type and layout. On activation the flow
 * gathers races from the race database into four lists, each filtered by the selections above it:
 * tracks, race types, layouts and events. A step in one list rebuilds the lists below it, then
 * refreshes the picture, rows and labels. The rows are read from the progress record of the first
 * matching event and handed to a scrolling screen, which the flow reaches through a file-level
 * pointer that is null while no screen exists.
 */
#include "frontend/screens/options/FECareerStats.h"

#include "core/Hash.h"
#include "core/String.h"
#include "frontend/dal/race/DALPostRace.h"
#include "frontend/engine/fe/FEPackage.h"
#include "frontend/engine/framework/FENames.h"
#include "frontend/engine/framework/FEStreamedImage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/RaceProgressTable.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace {

// Both pointers name the object built last. A destructor clears its pointer only if it still names
// that object, so a new screen or flow built before the old one is gone stays reachable.
FEStatsScreen* gScreen = nullptr;
FECareerStatsStateManager* gCurrent = nullptr;

constexpr uint32_t kMessageLeft = 0x9120409Eu;
constexpr uint32_t kMessageRight = 0xB5971BF1u;

// Sound-set events.
constexpr int kSoundBack = 2, kSoundDown = 5, kSoundLeft = 7, kSoundRight = 8, kSoundLeftTrigger = 13,
              kSoundRightTrigger = 14, kSoundRefusedDown = 20, kSoundRefusedLeft = 22,
              kSoundRefusedRight = 23;

// Whether a race is listed. The race-type list leaves a race out only when
// both flags are set.
bool Listed(GRaceParameters* race, bool raceTypeList) {
    // The two rules differ in effect: a race with just one flag set still offers its type on a
    // track, but adds no track, layout or event of its own. A type of -1 or a layout key of 0
    // drops a race under either rule.
    const bool a = race->IsFlag096FDDEB();
    const bool b = race->IsFlag8CB01ABF();
    if (raceTypeList ? (a && b) : (a || b)) return false;
    return race->GetRaceType() != -1 && race->GetTrackLayoutKey() != 0;
}

// Without a database nothing is visited, so the lists built from it come out empty rather than
// failing. Empty entries in the database are skipped, so f can rely on a valid race.
template <class F> void ForEachRace(F f) {
    GRaceDatabase* db = GRaceDatabase::Get();
    if (db == nullptr) return;
    for (uint32_t i = 0; i < db->GetRaceCount(); ++i)
        if (GRaceParameters* race = db->GetRace(i)) f(race);
}

// Value formats of the shared stat formatter.
enum Format { kTime = 0, kInteger = 1, kSpeed = 5 };

// One line of the table: its label, which of the record's best values it shows, and how that value
// is read and printed.
struct RowSpec {
    uint32_t label;
    int value; // 1-3: V1-V3
    Format format;
};

// Only the first count entries of rows are meant; the rest are zero and must not be read, since a
// value of 0 would index before the start of best.
struct CategoryRows {
    int category;
    RowSpec rows[3];
    int count;
};

// The order here is the order on screen, not the order in the record. Category 1, for example,
// shows the second value as a speed and then the first as a time. A category without an entry
// gives no rows.
const CategoryRows kCategories[] = {
    {1, {{0x6EF7F402u, 2, kSpeed}, {0x4B3C37FFu, 1, kTime}}, 2},
    {2, {{0x049D3C57u, 2, kInteger}, {0xBD1B3434u, 1, kSpeed}}, 2},
    {3, {{0xBF28518Fu, 2, kTime}, {0x4B3C37FFu, 1, kTime}}, 2},
    {4, {{0x45B42410u, 1, kInteger}, {0xFDDDDBAAu, 2, kInteger}, {0x0B59FA34u, 3, kInteger}}, 3},
    {5, {{0xBF28518Fu, 1, kTime}}, 1},
    {6, {{0xCBDF22A7u, 2, kTime}, {0x4B3C37FFu, 1, kTime}, {0x5E50E68Bu, 3, kTime}}, 3},
    {7, {{0x8AF7C5F6u, 2, kInteger}, {0xB249AA0Bu, 3, kInteger}}, 2},
    {8, {{0x86988658u, 1, kInteger}, {0x90025010u, 2, kInteger}, {0xC2F8FAE3u, 3, kInteger}}, 3},
    {10, {{0xF75CEB17u, 1, kInteger}, {0xD4BE8C54u, 2, kInteger}, {0xEA383F96u, 3, kInteger}}, 3},
};
// Replaces the third label of category 6 when metric is set; the value and its format stay the
// same.
constexpr uint32_t kMetricThirdLabel = 0xCAE8154Bu;

// Reinterprets the bits and does not convert the number: 0x3F800000 becomes 1.0. The copy through
// memcpy keeps this within the language's aliasing rules.
float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

// Object and language names formatted printf-style, hashed as the engine
// hashes names (the printf form of the core, not the text formatter's).
constexpr uint32_t (*kNameHash)(const char*, ...) = &FEHashFormat;

// Gives null for an index outside the list, which also covers index 0 of an empty list, so callers
// test one pointer. It points into the vector and is invalid once that list is assigned again.
template <class T> const T* At(const std::vector<T>& list, int index) {
    return index >= 0 && size_t(index) < list.size() ? &list[size_t(index)] : nullptr;
}

} // namespace

// ---- rows and screen

CareerStatDatum::CareerStatDatum(const char* label, const char* value, int row) : mRow(row) {
    // A null text becomes an empty one, and a long one is cut to the member's size. The text is
    // copied, so the caller's strings may go afterwards.
    StrCpyTruncate(mLabel, label ? label : "", int(sizeof(mLabel)));
    StrCpyTruncate(mValue, value ? value : "", int(sizeof(mValue)));
}

CareerStatSlot::CareerStatSlot(FEObject* row, FEObject* label, FEObject* value)
    : ArraySlot(row), mLabel(label), mValue(value) {}

void CareerStatSlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    ArraySlot::Update(item, selected, cursor);
    // A slot without an item has its texts blanked, otherwise it would go on showing the row that
    // was there before.
    auto* datum = static_cast<CareerStatDatum*>(item);
    FEPrintfObject(mLabel, "{0:s}", datum ? datum->GetLabel() : "");
    FEPrintfObject(mValue, "{0:s}", datum ? datum->GetValue() : "");
}

FEStatsScreen::FEStatsScreen(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 1, kVisibleRows, true, false, true) {
    const char* p = data.packageName;
    for (int i = 1; i <= kVisibleRows; ++i) {
        FEObject* row = FEngFindObject(p, kNameHash("ROW_%d", i));
        // Object names count from 1, so the third row uses COLUMN_1_DATA_3 for its label and
        // COLUMN_2_DATA_3 for its value.
        FEObject* label = FEngFindObject(p, kNameHash("COLUMN_%d_DATA_%d", 1, i));
        FEObject* value = FEngFindObject(p, kNameHash("COLUMN_%d_DATA_%d", 2, i));
        // A row with a missing object gets no slot, so there can be fewer slots than kVisibleRows.
        if (row != nullptr && label != nullptr && value != nullptr)
            AddSlot(new CareerStatSlot(row, label, value));
    }
    gScreen = this;
}

FEStatsScreen::~FEStatsScreen() {
    if (gScreen == this) gScreen = nullptr;
}

FEStatsScreen* FEStatsScreen::Get() {
    return gScreen;
}

void FEStatsScreen::SetRows(const std::vector<std::pair<std::string, std::string>>& rows) {
    // The old rows go first, so the new ones replace them and their numbering starts again at 0.
    ClearData();
    int index = 0;
    for (const auto& row : rows)
        AddDatum(new CareerStatDatum(row.first.c_str(), row.second.c_str(), index++));
    // Back to the top, since the former selection may lie beyond the end of a shorter list.
    SetSelection(0, 0);
    if (cFEng* eng = cFEng::Get())
        eng->QueuePackageMessage(StringHash("PLATFORM_NOTWII"), MenuScreen::GetPackageName(), nullptr);
}

void FEStatsScreen::RunRowScript(uint32_t script) {
    for (int i = 0; i < GetSlotCount(); ++i)
        if (ArraySlot* slot = GetSlot(i)) FEngSetScript(slot->GetObject(), script, true);
}

void FEStatsScreen::ShowRowCount(int rows) {
    const char* p = MenuScreen::GetPackageName();
    FEngSetScript(FEngFindObject(p, FEHashUpper("ScrollBar")), FEHashUpper(rows < 12 ? "HIDE" : "SHOW"),
                  true);
    char set[16];
    // Clamped because the package is addressed by name and has sets only for the rows it can show:
    // 3 rows give "SET_3", and anything above kVisibleRows gives the largest set. The same name
    // serves as script and as message.
    std::snprintf(set, sizeof(set), "SET_%d", std::clamp(rows, 0, int(kVisibleRows)));
    FEngSetScript(FEngFindObject(p, kRowCountObject), FEHashUpper(set), true);
    if (cFEng* eng = cFEng::Get()) eng->QueuePackageMessage(FEHashUpper(set), p, nullptr);
}

void FEStatsScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                        FEPackage* package) {
    const int count = GetDatumCount();
    if (message == 0x72619778u || message == 0x911C0A4Bu) {
        // 0x911C0A4B jumps to the last row and 0x72619778 to the first. With no rows the target
        // could be -1, which is why moves also asks for a count above 0.
        const int target = message == 0x911C0A4Bu ? count - 1 : 0;
        const bool moves = count > 0 && GetSelectedIndex() != target;
        FEPlayEventSound(moves ? kSoundDown : kSoundRefusedDown);
        // The second argument is the first row in view. For the last row it is chosen so that the
        // list ends at the bottom of the window, and it stays 0 when all rows fit.
        if (moves) SetSelection(target, target == 0 ? 0 : std::max(0, count - kVisibleRows));
        return;
    }
    // A click on an arrow is turned into a left or right message to the package and goes no
    // further, so the scroller does not handle it as well.
    if (message == FEMessages::kMouseLeftReleased && object != nullptr &&
        (object->nameHash == kArrowRight || object->nameHash == kArrowLeft)) {
        if (cFEng* eng = cFEng::Get())
            eng->QueuePackageMessage(object->nameHash == kArrowRight ? kMessageRight : kMessageLeft,
                                     MenuScreen::GetPackageName(), nullptr);
        return;
    }
    ArrayScrollerMenu::NotificationMessage(message, object, controllerMask, package);
}

// ---- the flow

FECareerStatsStateManager::FECareerStatsStateManager(FEStateManager* parent) : FEStateManager(parent) {
    gCurrent = this;
}

FECareerStatsStateManager::~FECareerStatsStateManager() {
    if (gCurrent == this) gCurrent = nullptr;
    // The shown texture goes now; one still loading goes when it arrives.
    if (mPictureSlot != 0) {
        // Cleared before it is freed, because the record is looked up through the slot. A slot of
        // 0 means no picture was ever requested.
        FEStreamedImage::Clear(mPictureSlot, FEStreamedImage::GetRecord(mPictureSlot));
        FEStreamedImage::Free(mPictureSlot);
    }
}

FECareerStatsStateManager* FECareerStatsStateManager::GetCurrent() {
    return gCurrent;
}

void FECareerStatsStateManager::Start() {
    SwitchToPackage(kPackage, 0);
}

void FECareerStatsStateManager::OnBack() {
    FEPlayEventSound(kSoundBack);
    ReturnToParent(false);
}

// Several type numbers share one label. The gaps 15, 22 and 32, negative numbers and anything
// above 36 give 0, which stands for no label. BuildRaceTypes keeps types from 0 to 31, so 33 to 36
// matter only to other callers.
uint32_t FECareerStatsStateManager::RaceTypeLabelOf(int t) {
    if (t >= 0 && t <= 2) return 0x17910C12u;
    if (t >= 3 && t <= 5) return 0x17910C30u;
    if (t == 6 || t == 7 || (t >= 33 && t <= 36)) return 0x17910BF0u;
    if (t == 8) return 0x17910C0Au;
    if (t >= 9 && t <= 11) return 0x17910C10u;
    if (t >= 12 && t <= 14) return 0x17910C2Fu;
    if (t >= 16 && t <= 18) return 0x17910BEAu;
    if (t >= 19 && t <= 21) return 0x17910C33u;
    if (t >= 23 && t <= 31) return 0x17910BEDu;
    return 0;
}

uint32_t FECareerStatsStateManager::TrackLabel() const {
    const uint32_t* track = At(mTracks, mTrack);
    // The track's location code picks the label (the language layer's table).
    return track ? uint32_t(FEScreenInt(4008, int(*track), 0)) : 0;
}

uint32_t FECareerStatsStateManager::RaceTypeLabel() const {
    const int* type = At(mRaceTypes, mRaceType);
    return type ? RaceTypeLabelOf(*type) : 0;
}

uint32_t FECareerStatsStateManager::LayoutLabel() const {
    const uint32_t* layout = At(mLayouts, mLayout);
    GRaceDatabase* db = GRaceDatabase::Get();
    if (layout == nullptr || db == nullptr) return 0;
    // The number is padded to three digits before hashing, so configuration 7 looks up
    // TRACK_CONFIG_007.
    return kNameHash("TRACK_CONFIG_%03d", db->GetTrackConfigNumber(*layout));
}

void FECareerStatsStateManager::BuildTracks() {
    // The set drops the duplicates that come from many races on one track, and sorts by key. The
    // browsing order is therefore the order of the keys, not of the names shown.
    std::set<uint32_t> tracks;
    ForEachRace([&](GRaceParameters* race) {
        if (Listed(race, false)) tracks.insert(race->GetTrackKey());
    });
    mTracks.assign(tracks.begin(), tracks.end());
    mTrack = 0;
}

void FECareerStatsStateManager::BuildRaceTypes() {
    std::set<int> types;
    // Reads the selected track, so mTracks and mTrack have to be settled before this runs. Without
    // a track the list ends up empty.
    const uint32_t* track = At(mTracks, mTrack);
    if (track)
        ForEachRace([&](GRaceParameters* race) {
            const int type = race->GetRaceType();
            if (Listed(race, true) && race->GetTrackKey() == *track && type >= 0 && type <= 31)
                types.insert(type);
        });
    mRaceTypes.assign(types.begin(), types.end());
    mRaceType = 0;
}

void FECareerStatsStateManager::BuildLayouts() {
    // Needs both the track and the race type to be current. The selection returns to the first
    // layout, as the old index has no meaning in the new list.
    std::set<uint32_t> layouts;
    const uint32_t* track = At(mTracks, mTrack);
    const int* type = At(mRaceTypes, mRaceType);
    if (track && type)
        ForEachRace([&](GRaceParameters* race) {
            if (Listed(race, false) && race->GetTrackKey() == *track && race->GetRaceType() == *type)
                layouts.insert(race->GetTrackLayoutKey());
        });
    mLayouts.assign(layouts.begin(), layouts.end());
    mLayout = 0;
}

void FECareerStatsStateManager::BuildEvents() {
    // Unlike the lists above, this one is neither sorted nor freed of duplicates. It keeps the
    // database's order, and its first entry decides the picture, the category and the record
    // shown.
    mEvents.clear();
    const uint32_t* track = At(mTracks, mTrack);
    const int* type = At(mRaceTypes, mRaceType);
    const uint32_t* layout = At(mLayouts, mLayout);
    if (track && type && layout)
        ForEachRace([&](GRaceParameters* race) {
            if (Listed(race, false) && race->GetTrackKey() == *track && race->GetRaceType() == *type &&
                race->GetTrackLayoutKey() == *layout)
                mEvents.push_back(race->GetEventIDHash());
        });
    ShowPicture();
}

void FECareerStatsStateManager::ShowPicture() {
    const uint32_t* layout = At(mLayouts, mLayout);
    GRaceDatabase* db = GRaceDatabase::Get();
    // With nothing to show for the selection, the function leaves before touching the slot, so the
    // picture shown so far is kept.
    if (layout == nullptr || mEvents.empty() || db == nullptr || db->GetTrackConfigNumber(*layout) < 0)
        return;
    const uint32_t picture = uint32_t(FEScreenInt(3051, int(mEvents.front()), 0));
    FEStatsScreen* screen = FEStatsScreen::Get();
    // The slot is taken once, at the first picture for which a screen exists, and reused until the
    // destructor frees it.
    if (mPictureSlot == 0 && screen != nullptr)
        mPictureSlot = FEStreamedImage::Alloc(
            FEngFindObject(screen->MenuScreen::GetPackageName(), FEStatsScreen::kPicture));
    mWantedPicture = picture;
    // The streamed image keeps one picture shown and the last one asked for
    // waiting; a load that arrives for a picture no longer wanted is
    // released and the wanted one asked for.
    FEStreamedImage::Record* record = FEStreamedImage::GetRecord(mPictureSlot);
    if (record == nullptr) return;
    // Both conditions are needed: the same picture may be wanted but still loading, and then the
    // request has to go through SetTexture below.
    if (record->wanted == picture && FEStreamedImage::GetPending(mPictureSlot) == 0) {
        // The picture shown: shown again.
        FEngShow(record->object);
        FEngSetTextureHash(record->object, picture);
        return;
    }
    FEStreamedImage::SetTexture(record, picture);
}

// Turns records into rows for one category, without touching the flow's state. A listed category
// with no records still gives its rows, with values of 0; an unlisted one gives none.
std::vector<FECareerStatsStateManager::RecordRow>
FECareerStatsStateManager::RecordRows(int category, const std::vector<RaceProgressRecord>& records,
                                      bool metric) {
    std::vector<RecordRow> rows;
    for (const CategoryRows& c : kCategories) {
        if (c.category != category) continue;
        for (int r = 0; r < c.count; ++r) {
            const RowSpec& spec = c.rows[r];
            // The largest over the records read, starting from 0.
            float value = 0.0f;
            // Integer rows are compared as whole numbers and the others as floats, since the same
            // raw bits mean different things in each. Only one of the two is used for a given row.
            uint32_t count = 0;
            for (const RaceProgressRecord& record : records) {
                // RowSpec counts its values from 1, so value 1 is best[0]. Category 7 keeps its
                // integer rows as float bits: 0x40A00000 is read as 5.0 and counted as 5. The
                // clamp keeps the number within what an unsigned 32-bit integer can hold before it
                // is converted.
                const uint32_t raw = record.best[spec.value - 1];
                if (spec.format != kInteger)
                    value = std::max(value, AsFloat(raw));
                else if (category == 7)
                    count = std::max(count, uint32_t(std::clamp(AsFloat(raw), 0.0f, 4.0e9f)));
                else
                    count = std::max(count, raw);
            }
            if (spec.format == kInteger) value = float(count);
            rows.push_back(
                {category == 6 && r == 2 && metric ? kMetricThirdLabel : spec.label, value, spec.format});
        }
    }
    return rows;
}

// Rebuilds mRows from the current events and passes them to the screen if there is one.
// BuildEvents must have run for the current selection.
void FECareerStatsStateManager::FillRows() {
    mRows.clear();
    std::vector<RaceProgressRecord> records;
    // Stays 0 when the selection has no events. No table entry has that category, so the screen is
    // emptied instead of keeping the previous event's rows.
    int category = 0;
    if (!mEvents.empty()) {
        const uint32_t event = mEvents.front();
        RaceProgressTable* table = RaceProgressTable::Get();
        // The selection's first event is read once per event of the
        // selection, so no record is made for the others.
        for (size_t i = 0; i < mEvents.size() && table != nullptr; ++i)
            if (const RaceProgressRecord* record = table->FindOrAdd(event)) records.push_back(*record);
        category = FEScreenInt(3014, int(event), 0);
    }
    for (const RecordRow& row : RecordRows(category, records, FEScreenInt(5052, -1, 0) == 1)) {
        // Zeroed for each row, so no text from the row before can remain.
        char text[64] = {};
        DALFormatStatValue(row.value, row.format, text, int(sizeof(text)));
        // The limit passed on is 49 of the 50 bytes, so the last one stays zero and ends the text
        // even when the label is cut.
        char label[50] = {};
        CopyLocalizedString(label, int(sizeof(label)) - 1, row.label);
        mRows.emplace_back(label, text);
    }
    if (FEStatsScreen* screen = FEStatsScreen::Get()) {
        screen->SetRows(mRows);
        screen->ShowRowCount(int(mRows.size()));
    }
}

// The flags say which labels a step may have changed, so the others are not set again. A selection
// that does not exist sets its label to 0.
void FECareerStatsStateManager::SetLabels(bool track, bool type, bool layout) {
    FEStatsScreen* screen = FEStatsScreen::Get();
    if (screen == nullptr) return;
    const char* p = screen->MenuScreen::GetPackageName();
    if (track) FEngSetLanguageHash(FEngFindObject(p, kTrackLabel), TrackLabel());
    if (type) FEngSetLanguageHash(FEngFindObject(p, kRaceTypeLabel), RaceTypeLabel());
    if (layout) FEngSetLanguageHash(FEngFindObject(p, kLayoutLabel), LayoutLabel());
}

// The build order is fixed, because each list is filtered by the selections above it. As each
// build returns to its first entry, activation starts from the first track again.
void FECareerStatsStateManager::OnActivate() {
    BuildTracks();
    if (FEStatsScreen* screen = FEStatsScreen::Get()) {
        const char* p = screen->MenuScreen::GetPackageName();
        FEngSetLanguageHash(FEngFindObject(p, FEHashUpper("TITLE_DATA")), 0xDEB33B6Cu);
        FEngSetLanguageHash(FEngFindObject(p, 0x6FBADA12u), 0xDD0493F6u);
        FEngSetLanguageHash(FEngFindObject(p, 0xBF19E393u), 0xE5D7AC49u);
    }
    BuildRaceTypes();
    BuildLayouts();
    BuildEvents();
    SetLabels(true, true, true);
    FillRows();
}

// Shared by all six inputs. The index is a reference to the member itself, and the list does not
// wrap: with 3 entries, a step of +1 from index 2 gives 3 and is refused with a sound. An empty
// list refuses both directions, and a sub-state other than 0 ignores the input silently.
void FECareerStatsStateManager::Step(int& index, int count, int step, Level level, int sound) {
    if (GetSubState() != 0) return;
    const int next = index + step;
    if (next < 0 || next >= count) {
        FEPlayEventSound(step < 0 ? kSoundRefusedLeft : kSoundRefusedRight);
        return;
    }
    FEPlayEventSound(sound);
    // Stored before the rebuilds, which read the selection from the members.
    index = next;
    if (level == kTrackLevel) BuildRaceTypes();
    // A change of track must rebuild the layouts too, so the track level has to sort before the
    // type level for this comparison to hold.
    if (level <= kTypeLevel) BuildLayouts();
    BuildEvents();
    FillRows();
    SetLabels(level == kTrackLevel, level <= kTypeLevel, true);
}

// The two buttons step through layouts, the triggers through race types, and left and right
// through tracks. A step in layouts rebuilds only the events.
void FECareerStatsStateManager::OnButtonPressed0() {
    Step(mLayout, int(mLayouts.size()), -1, kLayoutLevel, kSoundLeft);
}

void FECareerStatsStateManager::OnButtonPressed1() {
    Step(mLayout, int(mLayouts.size()), +1, kLayoutLevel, kSoundRight);
}

void FECareerStatsStateManager::OnLeftTriggerPressed() {
    Step(mRaceType, int(mRaceTypes.size()), -1, kTypeLevel, kSoundLeftTrigger);
}

void FECareerStatsStateManager::OnRightTriggerPressed() {
    Step(mRaceType, int(mRaceTypes.size()), +1, kTypeLevel, kSoundRightTrigger);
}

void FECareerStatsStateManager::OnLeft(uint32_t) {
    Step(mTrack, int(mTracks.size()), -1, kTrackLevel, kSoundLeft);
}

void FECareerStatsStateManager::OnRight(uint32_t) {
    Step(mTrack, int(mTracks.size()), +1, kTrackLevel, kSoundRight);
}

namespace {

MenuScreen* CreateFEStatsScreen(const ScreenConstructorData& data) {
    return new FEStatsScreen(data);
}

} // namespace

FEStateManager* CreateCareerStats(FEStateManager* parent) {
    return new FECareerStatsStateManager(parent);
}

void RegisterCareerStats() {
    // Start switches to this package name, so the registration has to be done before the flow is
    // opened.
    RegisterScreenFactory(FECareerStatsStateManager::kPackage, &CreateFEStatsScreen);
}
