/*
 * Lets the player pick the cars for a hub's races. The state manager asks the database for the
 * hub's race modes and their cars, then walks through one step per mode and, where some mode
 * offers a real choice, a last step for a backup car. Each accepted car goes into the career's car
 * table, and a successful exit copies the cars for the first race into the player data. The screen
 * class only displays: the manager pushes lists and car details into it and reads the highlighted
 * entry back, with the package activation starting the first fill.
 */
#include "frontend/screens/career/FEHubMapCarSelect.h"

#include "frontend/dal/DALCareer.h"
#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALOnline.h"
#include "frontend/dal/DALPerformance.h"
#include "frontend/dal/DALRaceDay.h"
#include "frontend/dal/FECareer.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/career/FERaceDaySlot.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/shell/FEMovies.h"
#include "frontend/screens/shell/FEPressStart.h"

#include "core/Hash.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"

#include <algorithm>
#include <cstdio>

namespace {

using namespace FECarSelectStates;

// Data ids the flow reads and writes.
constexpr DALDataId kSeveralLocalPlayers = 14024, kChallengeHub = 14018, kChallengeRaceDay = 14019,
                    kCustomHub = 14021, kLocalPlayers = 14026, kFirstRace = 14007, kRaceType = 3057,
                    kPlayerCar = 6002, kTutorialDue = 6008, kOnlineAlive = 12023;
constexpr int kNoPort = 255, kPortNone = 4;
constexpr uint32_t kHubCarAttribute = 0xFA631558u;

// Set by the constructor and cleared by the destructor only while it still points at that object,
// so destroying an older flow does not wipe out a newer one.
FEHubMapCarSelectStateManager* gFlow = nullptr;

const uint32_t kShow = FEHashUpper("SHOW");
const uint32_t kHide = FEHashUpper("HIDE");
const uint32_t kHighlight = FEHashUpper("HIGHLIGHT");
const uint32_t kUnhighlight = FEHashUpper("UNHIGHLIGHT");

// The mode icons by mode type, and the type of an icon (-1 for another).
const uint32_t kModeIcons[4] = {FEHashUpper("MODE_ICON_GRIP"), FEHashUpper("MODE_ICON_DRIFT"),
                                FEHashUpper("MODE_ICON_DRAG"), FEHashUpper("MODE_ICON_SPEED")};
// The array position is the mode type: 0 grip, 1 drift, 2 drag, 3 speed. Callers treat -1
// differently: BuildCarLists turns it into 0, ShowEventIcons skips the icon.
int ModeTypeOfIcon(uint32_t icon) {
    for (int t = 0; t < 4; ++t)
        if (kModeIcons[t] == icon) return t;
    return -1;
}

DALInterface& Data() {
    return ScreenDataAccess();
}
int Int(DALDataId id, int a = -1, int fallback = 0) {
    return FEScreenInt(id, a, fallback);
}
void SetInt(DALDataId id, int value, int a = -1) {
    Data().SetInt(id, value, a, -1, -1);
}
bool Run(DLCommandObject& command) {
    return Data().ExecuteCommand(&command);
}

FECarSelectGarage& Garage() {
    return FECarSelectGarageService::Get();
}

// Finds the hub by key, then walks the hub list comparing pointers to learn its position, because
// GetCarsForHub takes an index and not a key. Gives -1 without a game or for an unknown key.
int HubIndexOf(uint32_t key) {
    GKelmorathGame* game = GKelmorathGame::Get();
    if (game == nullptr) return -1;
    GHub* hub = game->FindHub(key);
    for (int i = 0; hub != nullptr && i < game->GetHubCount(); ++i)
        if (game->GetHubByIndex(i) == hub) return i;
    return -1;
}

GHub* HubOf(uint32_t key) {
    GKelmorathGame* game = GKelmorathGame::Get();
    return game != nullptr ? game->FindHub(key) : nullptr;
}

// The mode slot of a race type (DAL 3057): 2 drift, 3 drag, 4 speed, else grip.
int ModeOfRaceType(int type) {
    // The result indexes the rows of mHandles, so it must stay in step with the mode types: race
    // type 3 gives row 2, the drag cars.
    return type == 2 ? 1 : type == 3 ? 2 : type == 4 ? 3 : 0;
}

FEHubMapCarSelect* Screen() {
    return FEHubMapCarSelect::Get();
}

void ShowDialog(void (*show)(const char*), uint32_t text) {
    show(GetLocalizedString(text));
}

} // namespace

// --- the list slot -------------------------------------------------------------------

void FECarSelectArraySlot::Update(ArrayDatum* item, bool selected, FEObject* cursor) {
    ArraySlot::Update(item, selected, cursor);
    // An empty slot hides its text, so the filled case has to show it again explicitly. The cast
    // below relies on Fill adding nothing but CarSelectDatum objects to the list.
    if (item == nullptr) {
        FEngHide(mText);
        return;
    }
    FEngShow(mText);
    FEngSetLanguageHash(mText, static_cast<CarSelectDatum*>(item)->carName);
}

// --- the flow ----------------------------------------------------------------------------

FEHubMapCarSelectStateManager::FEHubMapCarSelectStateManager(FEStateManager* parent, int entryValue,
                                                             uint32_t hubKey, bool online)
    : FEStateManager(parent), mHubKey(hubKey), mQuery(HubOf(hubKey)), mOnline(online),
      mVariant(entryValue != 0 ? 1 : 0) {
    // Entry 0 works on career table 0 and every other entry on table 1. Entry 3 is the
    // split-screen flow: it raises the several-players flag and ties player 0 to the active
    // controller, while the other entries clear the flag so that an earlier split-screen run
    // leaves no trace.
    SetEntryValue(entryValue);
    gFlow = this;
    FEUnplugAllowList::Add(this);
    FEManager* root = FEManager::Get();
    if (entryValue == 3) {
        SetInt(kSeveralLocalPlayers, 1);
        if (root != nullptr) root->SetPlayerPort(0, root->GetActiveController(0));
    } else {
        SetInt(kSeveralLocalPlayers, 0);
    }
    if (FECareer* career = GetFECareer()) {
        // Empties the table before any choice is made: each mode row up to and including the
        // backup row, for both players. Handles left from an earlier selection would otherwise
        // reach OnExit.
        FECareerCarTable& table = career->mTables[mVariant];
        for (int mode = 0; mode <= kBackupSlot; ++mode)
            for (int bank = 0; bank < 2; ++bank)
                table.mHandles[mode][bank] = -1;
        table.mModeTypeWord[0] = table.mModeTypeWord[1] = FECareerCarTable::kNoModeType;
    }
}

FEHubMapCarSelectStateManager::~FEHubMapCarSelectStateManager() {
    FEUnplugAllowList::Remove(this);
    if (gFlow == this) gFlow = nullptr;
}

FEHubMapCarSelectStateManager* FEHubMapCarSelectStateManager::Get() {
    return gFlow;
}

// Stores a car for the current player in this flow's table, where mode is a mode type or
// kBackupSlot. Modes outside that range are ignored, as is the whole call without a career.
void FEHubMapCarSelectStateManager::SetCareerSlot(int mode, int32_t car) {
    if (mode < 0 || mode > kBackupSlot) return;
    if (FECareer* career = GetFECareer()) {
        career->SetCareerCar(car, mPlayer, mVariant, mode);
        // A car the database does not know still takes the slot.
        career->mTables[mVariant].mHandles[mode][mPlayer] = car;
    }
}

// Ends an online flow whose session is gone; Start and Continue call it when kOnlineAlive reads 0.
// It does nothing offline, and it reports result 1 to the parent although no race is being entered
// with these cars.
void FEHubMapCarSelectStateManager::LeaveOnline() {
    if (!mOnline) return;
    mResult = 1;
    ReturnToParent(false);
    DALOnlineCommands::LeaveOnlineRaceCommand leave;
    Run(leave);
}

void FEHubMapCarSelectStateManager::Start() {
    if (mOnline && Int(kOnlineAlive) == 0) {
        LeaveOnline();
        return;
    }
    if (Int(kTutorialDue) != 0) {
        // The flag has to be cleared before the movie is pushed: OnChildFinished calls Start again
        // when the movie ends, and with the flag still set the movie would play forever.
        SetInt(kTutorialDue, 0);
        PushChild(new FEMoviesStateManager(this, kTutorialMovie), kMovie);
        return;
    }
    BuildCarLists();
    // With supplied cars on a hub that is not custom there is nothing to pick. AutoAssign has
    // already filled the table, so the flow leaves with result 1 without opening its package.
    if (mCarsSupplied && !mCustomHub) {
        ExitWithResult(1, false);
        return;
    }
    FEGarageCurtain(false);
    Garage().ClearCurtainFlag();
    Garage().CameraMove(GetEntryValue() == 0 ? "FEICECAM_CAM7" : "FEICECAM_CAM10");
    SwitchToPackage(kPackage, kScreen);
}

// Resets the progress of both players and goes back to the first step. It runs at the start, after
// the press-start child and when player 1 backs out to player 0. Resetting mLastShownCar makes
// ShowCarInfo hand the car to the garage again even if it is the same one.
void FEHubMapCarSelectStateManager::BuildCarLists() {
    mModeIndex = 0;
    mLastShownCar = -1;
    mMasks[0] = mMasks[1] = 0;
    mCarsSupplied = Int(kChallengeHub) == 1 || Int(kChallengeRaceDay) == 1;
    mCustomHub = Int(kCustomHub) == 1;
    const int entry = GetEntryValue();
    // The modes and cars are fetched only while no modes are known. Later calls keep the lists
    // along with the chosen handles inside them, so a player who returns still has the earlier
    // picks.
    if (mModeCount == 0) {
        mQuery.mHub = HubOf(mHubKey);
        Run(mQuery);
        // At most four race modes: a longer answer keeps the first four.
        if (mQuery.mEntries.size() > size_t(kMaxModes)) mQuery.mEntries.resize(kMaxModes);
        mModeCount = int(mQuery.mEntries.size());
        // A custom hub that supplies its own car adds that car to the lists below, except for
        // entries 4 and 5.
        const bool preset = mCustomHub && mCarsSupplied && entry != 4 && entry != 5;
        mModes.clear();
        const int hubIndex = HubIndexOf(mHubKey);
        for (const DALHubCommands::RaceModeEntry& m : mQuery.mEntries) {
            FECarSelectMode mode;
            mode.modeType = std::max(0, ModeTypeOfIcon(m.mLabel));
            DALVehicleCommands::GetCarsForHub cars(hubIndex, mode.modeType, preset);
            Run(cars);
            mode.cars = cars.mCars;
            mode.kinds = cars.mKinds;
            // Keeps kinds the same length as cars, since both are read with one index. Five cars
            // with three kinds get two more entries of kind 1.
            mode.kinds.resize(mode.cars.size(), 1);
            mode.confirm = mode.modeType == 2 && cars.mSpecialDragRaces;
            // The hub's own car joins only the mode it was set up for. It is added as kind 2, so
            // it counts for the second setting of the filter in RefreshList.
            if (preset && mode.modeType == mQuery.mCarMode) {
                DALVehicleCommands::GetPresetCarInfo info(mQuery.mCarNameHash, mode.modeType);
                Run(info);
                DALCarListEntry e;
                e.mNameHash = info.mNameHash;
                e.mLogoHash = info.mLogoHash;
                e.mSecondaryLogoHash = info.mSecondaryLogoHash;
                e.mPrice = info.mPrice;
                e.mDriveType = info.mDriveType;
                e.mHandle = info.mHandle;
                e.mMode = info.mMode;
                mode.cars.push_back(e);
                mode.kinds.push_back(2);
            }
            // One mode with two or more cars is enough to add the backup step at the end. Entries
            // 3 and 5 go without this step.
            if (mode.cars.size() >= 2 && entry != 3 && entry != 5) mPerModeChoice = true;
            mModes.push_back(std::move(mode));
        }
    }
    if (mCarsSupplied) {
        AutoAssign();
        // Moves the index one past the last mode, for example to 3 with three modes.
        if (!mCustomHub) mModeIndex = mModeCount;
    }
}

// Picks for the player: the first car of each mode, and the query's car as backup. A mode without
// cars keeps its mask bit clear, so MaskComplete will fail for it.
void FEHubMapCarSelectStateManager::AutoAssign() {
    const int p = mPlayer;
    for (size_t i = 0; i < mModes.size(); ++i) {
        FECarSelectMode& mode = mModes[i];
        if (mode.cars.empty()) continue;
        mode.chosen[p] = mode.cars.front().mHandle;
        // The table row follows the mode type while the mask bit follows the step. If the first
        // step is drag, this writes row 2 but sets bit 0.
        SetCareerSlot(mode.modeType, mode.chosen[p]);
        mMasks[p] |= uint16_t(1u << i);
    }
    const int entry = GetEntryValue();
    FECareer* career = GetFECareer();
    // Entries 4 and 5, or a query without a car, get an explicitly empty backup. Otherwise the
    // backup takes the bit after the last mode, bit 3 with three modes.
    if (entry == 4 || entry == 5 || mQuery.mCarHandle == -1) {
        SetCareerSlot(kBackupSlot, -1);
        if (career != nullptr) career->mTables[mVariant].mModeTypeWord[p] = kNoModeType;
    } else {
        SetCareerSlot(kBackupSlot, mQuery.mCarHandle);
        if (career != nullptr) career->mTables[mVariant].mModeTypeWord[p] = uint8_t(mQuery.mCarMode);
        mBackupChoice[p] = mQuery.mCarHandle;
        mMasks[p] |= uint16_t(1u << mModes.size());
    }
    // The career map's hub names the car the database makes current.
    if (entry == 0)
        if (GHub* hub = HubOf(mHubKey))
            if (const char* name = GameplayAttrib::ReadText(hub, kHubCarAttribute);
                name != nullptr && name[0] != 0)
                Garage().SelectHubCar(name);
}

// Only the bits of the mode steps count; the backup's bit is not looked at. With three modes a
// mask of 0b111 passes and 0b101 fails because the second step is open. Without modes the answer
// is true.
bool FEHubMapCarSelectStateManager::MaskComplete() const {
    for (size_t i = 0; i < mModes.size(); ++i)
        if ((mMasks[mPlayer] & (1u << i)) == 0) return false;
    return true;
}

// Collects the cars on offer for the current step before the filter is applied. The two output
// vectors are filled side by side and stay parallel, which RefreshList depends on.
void FEHubMapCarSelectStateManager::Candidates(std::vector<DALCarListEntry>& cars,
                                               std::vector<uint8_t>& kinds) const {
    cars.clear();
    kinds.clear();
    if (!IsFinalStep()) {
        if (mModeIndex < 0 || mModeIndex >= int(mModes.size())) return;
        const FECarSelectMode& mode = mModes[size_t(mModeIndex)];
        for (size_t c = 0; c < mode.cars.size(); ++c) {
            // A car already taken as backup is not offered for a mode. The test against -1 keeps
            // an unset backup from matching anything.
            if (mode.cars[c].mHandle == mBackupChoice[mPlayer] && mBackupChoice[mPlayer] != -1) continue;
            cars.push_back(mode.cars[c]);
            kinds.push_back(mode.kinds[c]);
        }
        return;
    }
    // The backup step offers what is left over in each mode once its chosen car is taken out. A
    // mode with a single car has nothing left over and is skipped.
    for (const FECarSelectMode& mode : mModes) {
        if (mode.cars.size() < 2) continue;
        for (size_t c = 0; c < mode.cars.size(); ++c) {
            if (mode.cars[c].mHandle == mode.chosen[mPlayer]) continue;
            cars.push_back(mode.cars[c]);
            kinds.push_back(mode.kinds[c]);
        }
    }
}

// Rebuilds the visible list for the current step. The trigger handlers pass keepFilter because
// they have just switched mFilter themselves; other callers let it be worked out again from the
// cars on offer.
void FEHubMapCarSelectStateManager::RefreshList(bool animate, bool keepFilter) {
    std::vector<DALCarListEntry> cars;
    std::vector<uint8_t> kinds;
    Candidates(cars, kinds);
    if (!keepFilter) {
        // Bits 1 and 2 stand for the two kinds. Kinds 1, 1, 2 combine to 3 and the player may
        // switch; 2, 2 combine to 2 and the filter is fixed on it. Without cars the filter falls
        // back to 1, which keeps it a valid setting.
        int offered = 0;
        for (uint8_t k : kinds)
            offered |= k & 3;
        mKindsOffered = offered;
        if (offered != 3) {
            mFilter = offered != 0 ? offered : 1;
            FEngSetScript(FEngFindObject(kPackage, kFilterHint), kHide, true);
        } else {
            if (GetEntryValue() == 0) {
                mFilter = 1;
            } else {
                // Starts on the setting that shows the car picked earlier for this mode. With no
                // pick, or on the backup step, chosenKind stays 0 and the filter becomes 2.
                int chosenKind = 0;
                if (!IsFinalStep()) {
                    const FECarSelectMode& mode = mModes[size_t(mModeIndex)];
                    for (size_t c = 0; c < mode.cars.size(); ++c)
                        if (mode.cars[c].mHandle == mode.chosen[mPlayer] && mode.chosen[mPlayer] != -1)
                            chosenKind = mode.kinds[c];
                }
                mFilter = (chosenKind & 1) != 0 ? 1 : 2;
            }
            FEngSetLanguageHash(FEngFindObject(kPackage, kFilterText), kFilterTexts[mFilter - 1]);
            FEngSetScript(FEngFindObject(kPackage, kFilterHint), kShow, true);
        }
    }
    uint32_t modeName = kFinalStepName;
    if (!IsFinalStep()) {
        const int type = mModes[size_t(mModeIndex)].modeType;
        modeName = type >= 0 && type < 4 ? kModeNames[type] : kModeNames[0];
    }
    mItems.clear();
    const int32_t chosen = IsFinalStep() ? -1 : mModes[size_t(mModeIndex)].chosen[mPlayer];
    // The first pass adds only the chosen car and the second all the others, so the chosen one
    // comes first, where Fill puts the selection. Handles 10, 11, 12 with 12 chosen come out as
    // 12, 10, 11. On the backup step nothing is chosen and the second pass adds everything.
    for (int pass = 0; pass < 2; ++pass)
        for (size_t c = 0; c < cars.size(); ++c) {
            if ((kinds[c] & mFilter) == 0) continue;
            const bool isChosen = chosen != -1 && cars[c].mHandle == chosen;
            if ((pass == 0) != isChosen) continue;
            // A car's own mode wins when it is within 0 to 3. Otherwise the step's mode type is
            // used, or 0 on the backup step, which has no mode of its own.
            const int type = cars[c].mMode >= 0 && cars[c].mMode <= 3
                                 ? cars[c].mMode
                                 : (IsFinalStep() ? 0 : mModes[size_t(mModeIndex)].modeType);
            mItems.push_back({cars[c].mNameHash, cars[c].mHandle, type});
        }
    // The screen must be filled before ShowCarInfo runs, because HighlightedCar reads the
    // selection from the screen and would otherwise return an entry of the old list.
    if (FEHubMapCarSelect* screen = Screen())
        screen->Fill(mModeIndex, modeName, mItems, IsFinalStep(), animate);
    ShowCarInfo(HighlightedCar());
}

// The screen's selection comes first; the head of the list stands in while there is no screen or
// no selection. An empty list gives -1 either way, as Fill's placeholder carries that handle too.
int32_t FEHubMapCarSelectStateManager::HighlightedCar() const {
    if (FEHubMapCarSelect* screen = Screen())
        if (auto* datum = static_cast<CarSelectDatum*>(screen->GetSelected())) return datum->car;
    return mItems.empty() ? -1 : mItems.front().car;
}

// Works like HighlightedCar, with 4 meaning that no car is highlighted. Callers have to check for
// it before using the value as a mode type.
int FEHubMapCarSelectStateManager::HighlightedModeType() const {
    if (FEHubMapCarSelect* screen = Screen())
        if (auto* datum = static_cast<CarSelectDatum*>(screen->GetSelected())) return datum->modeType;
    return mItems.empty() ? 4 : mItems.front().modeType;
}

bool FEHubMapCarSelectStateManager::HighlightedHasBlueprint() const {
    const int32_t car = HighlightedCar();
    if (car == -1) return false;
    DALVehicleCommands::GetBlueprintInfo info(car);
    Run(info);
    for (const auto& row : info.mRows)
        if (row.mActive != 0) return true;
    return false;
}

void FEHubMapCarSelectStateManager::RefreshBlueprintHint() {
    FEngSetScript(FEngFindObject(kPackage, FEHubMapCarSelect::kBlueprintHint),
                  HighlightedHasBlueprint() ? kShow : kHide, true);
}

// Brings the garage, the stat bars and the screen panel in line with one car. For -1 it returns at
// once and leaves the previous car on display.
void FEHubMapCarSelectStateManager::ShowCarInfo(int32_t car) {
    if (car == -1) return;
    DALVehicleCommands::GetBlueprintInfo info(car);
    Run(info);
    int blueprint = -1;
    for (size_t i = 0; i < info.mRows.size() && blueprint < 0; ++i)
        if (info.mRows[i].mActive != 0) blueprint = int(i);
    // Moving the filter or the step can land on the same car, and then the garage is not asked
    // again. The second argument changes once this flow has shown a car.
    if (car != mLastShownCar) {
        Garage().ShowCar(car, !mDisplayTaken);
        mDisplayTaken = true;
        mLastShownCar = car;
    }
    int modeType = HighlightedModeType();
    if (modeType < 0 || modeType > 3) modeType = 0;
    // The tier depends on the mode as well as the car. With an mTier of 2, a car with an active
    // blueprint row shows tier 2 and a car without one shows tier 3.
    DALVehicleCommands::GetTierForCustomizableCar tier(car, modeType);
    Run(tier);
    // A preset ride's tier is shown one higher.
    const int shownTier = blueprint >= 0 ? tier.mTier : tier.mTier + 1;
    DALVehicleCommands::GetSliderStats stats(car, modeType);
    Run(stats);
    if (FEHubMapCarSelect* screen = Screen()) screen->ShowCarPanel(modeType, shownTier, blueprint >= 0);
    for (int i = 0; i < 3; ++i)
        Garage().SetStatBar(i, stats.mSliders[i].position);
}

void FEHubMapCarSelectStateManager::OnActivate() {
    // Only the activation that follows opening the package sets up the screen. The last line moves
    // on to kFirstMode, so any later activation in another sub-state returns here and keeps the
    // player's position.
    if (GetSubState() != kScreen) return;
    FEHubMapCarSelect* screen = Screen();
    if (screen != nullptr) {
        screen->ApplyAspectRatio();
        screen->ShowEventIcons(mQuery.mEntries, mPerModeChoice);
    }
    FEngSetScript(FEngFindObject(kPackage, FEHubMapCarSelect::kBlueprintHint), kHide, true);
    if (GetEntryValue() == 3) {
        FEngSetScript(FEngFindObject(kPackage, 0xB960C19Au), kShow, true);
        FEngSetLanguageHash(FEngFindObject(kPackage, 0xB98DB047u), mPlayer == 0 ? 0x7B070984u : 0x7B070985u);
    }
    RefreshList(false, false);
    SetSubState(kFirstMode);
}

// Stores the highlighted car for the current step and moves on. While steps remain it refills the
// list for the next one; after the last it hands over to Continue, which may still ask a question
// or refuse to leave.
void FEHubMapCarSelectStateManager::OnAccept() {
    const int s = GetSubState();
    if (s < kFirstMode || s > kLastMode) return;
    FEPlayEventSound(1);
    // An index equal to mModeCount is allowed, since that is the backup step.
    if (mModeIndex < 0 || mModeIndex > mModeCount) return;
    mMasks[mPlayer] |= uint16_t(1u << mModeIndex);
    FEngSetScript(FEngFindObject(kPackage, 0x9F34B537u), kHide, true);
    const int32_t car = HighlightedCar();
    uint32_t carName = 0;
    for (const FECarSelectItem& d : mItems)
        if (d.car == car) carName = d.carName;
    // The labels count from 1, so step 0 writes its car name to CAR_TYPE_DATA_1. If the list was
    // empty, carName is still 0.
    FEngSetLanguageHash(FEngFindObject(kPackage, FEHashNumbered("CAR_TYPE_DATA_%d", mModeIndex + 1)), carName);
    if (!IsFinalStep()) {
        FECarSelectMode& mode = mModes[size_t(mModeIndex)];
        mode.chosen[mPlayer] = car;
        // The car goes into the row of its own mode type. The placeholder of an empty list reports
        // 4, and then the step's type is used.
        SetCareerSlot(HighlightedModeType() < 4 ? HighlightedModeType() : mode.modeType, car);
        // Accepting a step with an empty list stores -1 as its car and still sets its mask bit.
        // That is why the last mode checks the choices of all modes and not just the mask.
        if (mModeIndex == mModeCount - 1) {
            bool missing = false;
            for (const FECarSelectMode& m : mModes)
                missing = missing || m.chosen[mPlayer] == -1;
            if (missing) {
                SetSubState(s - 1);
                return;
            }
        }
        ++mModeIndex;
        // With three modes, accepting the third raises the index to 3. If there is a backup step
        // the list is refilled for it; if not, the selection is finished.
        if (mPerModeChoice || mModeIndex < mModeCount) {
            SetSubState(std::min(s + 1, kLastMode));
            RefreshList(true, false);
            RefreshBlueprintHint();
            return;
        }
        Continue();
        return;
    }
    // The backup is stored together with its mode type, as its table row, unlike the others, does
    // not tell which mode the car belongs to.
    mBackupChoice[mPlayer] = car;
    SetCareerSlot(kBackupSlot, car);
    if (FECareer* career = GetFECareer())
        career->mTables[mVariant].mModeTypeWord[mPlayer] = uint8_t(std::clamp(HighlightedModeType(), 0, 5));
    Continue();
}

// The gate between the last step and leaving. It checks the online session, then the mask, then
// the drag question, and only then acts on the entry value. Confirming the drag question comes
// back through here, so the first two checks are made again.
void FEHubMapCarSelectStateManager::Continue() {
    if (mOnline && Int(kOnlineAlive) == 0) {
        LeaveOnline();
        return;
    }
    if (!MaskComplete()) {
        SetSubState(std::max(GetSubState() - 1, 0));
        return;
    }
    // Asks at most one question, for the first drag mode that needs confirming. mWarningsDone
    // remembers the answer and is reset whenever the selection starts over for a player.
    if (!mWarningsDone) {
        for (const FECarSelectMode& mode : mModes) {
            if (mode.modeType != 2 || !mode.confirm) continue;
            int driveClass = -1;
            // Looks at both the chosen car and the backup. The loop does not stop at a match, so
            // if both are in the list the later one decides which text is shown. No match leaves
            // -1, which gets the second text.
            for (const DALCarListEntry& c : mode.cars)
                if (c.mHandle == mode.chosen[mPlayer] ||
                    (mBackupChoice[mPlayer] != -1 && c.mHandle == mBackupChoice[mPlayer]))
                    driveClass = c.mDriveType;
            ShowSubState(driveClass == 1 ? kDragWarning : kDragWarningOther);
            return;
        }
    }
    const int entry = GetEntryValue();
    FEManager* root = FEManager::Get();
    // In split screen, player 0 finishing opens press start for the second player, and only player
    // 1 finishing leaves the flow. mUnplugAllowed is switched off for the change and comes back in
    // OnChildAttached.
    if (entry == 3) {
        mUnplugAllowed = false;
        if (mPlayer == 0) {
            GoForwardToManager(new FEPressStartStateManager(this), kPressStart, mPushCount);
            return;
        }
        FERequestedMode::Set(1);
        if (root != nullptr) Garage().StoreCareerPlayerPorts(root->GetPlayerPort(0), root->GetPlayerPort(1));
        ExitWithResult(1, true);
        return;
    }
    if (entry == 4 || entry == 5) {
        ShowSubState(kSaveQuestion);
        return;
    }
    FERequestedMode::Set(1);
    ExitWithResult(1, true);
}

// Takes back the last accept when the player declines a question. With a backup step the index is
// still on that step and only the backup is dropped. Without one, OnAccept had moved past the last
// mode, so three modes go from 3 back to 2.
void FEHubMapCarSelectStateManager::UndoLastStep() {
    if (mPerModeChoice)
        mBackupChoice[mPlayer] = -1;
    else if (mModeIndex > 0)
        --mModeIndex;
}

void FEHubMapCarSelectStateManager::OnBack() {
    const int s = GetSubState();
    FEManager* root = FEManager::Get();
    if (s == kFirstMode) {
        if (GetEntryValue() == 3) {
            FEPlayEventSound(2);
            if (root != nullptr) root->SetPlayerPort(1, kNoPort);
            // Player 1 backing out does not end the flow but returns to player 0, who goes through
            // the steps again. The picks made before are still in the mode lists, so they come up
            // first.
            if (mPlayer == 1) {
                if (root != nullptr) {
                    root->SetPlayerPort(0, root->GetPlayerPort(0));
                    root->SetCurrentPlayer(0);
                }
                mPlayer = 0;
                mWarningsDone = false;
                BuildCarLists();
                GoBackToPackage(kPackage, kScreen, 1);
                return;
            }
            if (root != nullptr) root->SetPlayerPort(0, kPortNone);
            SetInt(kSeveralLocalPlayers, 0);
        } else {
            FEPlayEventSound(2);
            // Leaving an online race has to be confirmed first; the exit itself then happens in
            // OnButtonSelected.
            if (mOnline) {
                ShowSubState(kLeaveOnline);
                return;
            }
        }
        ExitWithResult(0, true);
        return;
    }
    // The sub-state and mode index move down together, as OnAccept moved them up together. The
    // filter is worked out again, because the previous step may offer other kinds.
    if (s > kFirstMode && s <= kLastMode) {
        FEPlayEventSound(2);
        FEngSetScript(FEngFindObject(kPackage, 0x9F34B537u), kHide, true);
        SetSubState(s - 1);
        if (mModeIndex > 0) --mModeIndex;
        RefreshList(true, false);
        RefreshBlueprintHint();
        return;
    }
    if (s == kLeaveOnline) {
        GoBackToState(mPreviousSubState);
        return;
    }
    if (s == kSaveQuestion) {
        UndoLastStep();
        GoBackToState(mPreviousSubState);
        return;
    }
    if (s == kDragWarning || s == kDragWarningOther) {
        // UndoLastStep changes what the current step offers, so the list is rebuilt before the
        // sub-state returns to it.
        UndoLastStep();
        RefreshList(true, false);
        GoBackToState(mPreviousSubState);
    }
}

// Handles the answers to the question dialogs. Any button other than confirm acts like OnBack in
// the same sub-state and returns to the selection.
void FEHubMapCarSelectStateManager::OnButtonSelected(uint32_t button) {
    const int s = GetSubState();
    const bool second = FEIsConfirmButton(button);
    if (s == kLeaveOnline) {
        if (!second) {
            GoBackToState(mPreviousSubState);
            return;
        }
        ExitWithResult(0, true);
        DALOnlineCommands::LeaveOnlineRaceCommand leave;
        Run(leave);
        return;
    }
    if (s == kSaveQuestion) {
        if (!second) {
            UndoLastStep();
            GoBackToState(mPreviousSubState);
            return;
        }
        const int slot = FERaceDaySlot::Active();
        // The cars have to be added to the race day before it is saved, or the save would not
        // include them.
        DALRaceDayCommands::AddCarsToCustomChallengeRaceDay add(slot);
        Run(add);
        DALRaceDayCommands::SaveActiveRaceDay save(slot);
        Run(save);
        // If the memory-card flow is not registered, Create returns null and the flow leaves with
        // result 2, just as it does when the card flow reports 1.
        if (FEStateManager* card = FEFlows::Create(FEFlows::kMemcard, {this, 16}))
            PushChild(card, kMemcard);
        else
            ExitWithResult(2, true);
        return;
    }
    if (s == kDragWarning || s == kDragWarningOther) {
        if (!second) {
            UndoLastStep();
            RefreshList(true, false);
            GoBackToState(mPreviousSubState);
            return;
        }
        // Must be set before Continue, which would otherwise ask the same question again.
        mWarningsDone = true;
        Continue();
    }
}

void FEHubMapCarSelectStateManager::OnChildAttached() {
    if (GetSubState() == kPressStart) mUnplugAllowed = true;
}

void FEHubMapCarSelectStateManager::OnChildFinished(int result) {
    // Checked ahead of the switch, so an online flow ends on this result no matter which child
    // returned it.
    if (mOnline && result == 666) {
        mResult = 1;
        ReturnToParent(false);
        return;
    }
    switch (GetSubState()) {
    case kBlueprint:
        GoBackToState(mPreviousSubState);
        return;
    case kPressStart:
        // Result 1 hands the selection to the second player, while 0 lets player 0 choose again.
        // Both start from the first step, with the drag question open once more. Other results
        // change nothing.
        if (result == 1) mPlayer = 1;
        if (result == 0 || result == 1) {
            mWarningsDone = false;
            BuildCarLists();
            SwitchToPackage(kPackage, kScreen);
        }
        return;
    case kMovie:
        Start();
        return;
    case kMemcard:
        // The card's success becomes result 2 and everything else 0. Neither is 1, so OnExit moves
        // the camera back and sets no player cars.
        ExitWithResult(result == 1 ? 2 : 0, true);
        return;
    default:
        return;
    }
}

// Results 0 and 2 return the camera to where the parent had it. Result 1 goes on to a race and
// publishes the cars picked for the first race of the day.
void FEHubMapCarSelectStateManager::OnExit() {
    const int entry = GetEntryValue();
    if (mResult == 0 || mResult == 2) {
        Garage().CameraMove(entry == 0   ? "FEICECAM_CAM7BCK"
                            : entry == 6 ? "FEICECAM_CAM8BCK"
                                         : "FEICECAM_CAM10BK");
        return;
    }
    if (mResult != 1) return;
    FEManager* root = FEManager::Get();
    if (entry == 3 && root != nullptr) root->SetActiveController(root->GetPlayerPort(0));
    // Reads the index of the first race, then the type of that race. A type of 3 gives row 2, so
    // each player gets the car chosen for drag.
    const int mode = ModeOfRaceType(Int(kRaceType, Int(kFirstRace, -1, 0), 0));
    // The table holds cars for two players, so a larger count must not reach the loop. A count of
    // 0 writes no cars.
    const int players = std::clamp(Int(kLocalPlayers, -1, 1), 0, 2);
    FECareer* career = GetFECareer();
    for (int i = 0; i < players; ++i) {
        const int32_t car = career != nullptr ? career->mTables[mVariant].mHandles[mode][i] : -1;
        SetInt(kPlayerCar, car, i);
    }
    DALCareerCommands::ExitForwardFromCarSelect exit;
    Run(exit);
}

void FEHubMapCarSelectStateManager::OnSelectionChanged(uintptr_t) {
    const int s = GetSubState();
    if (s >= kFirstMode && s <= kLastMode) ShowCarInfo(HighlightedCar());
}

void FEHubMapCarSelectStateManager::OnButtonPressed5() {
    const int s = GetSubState();
    // Only a car with an active blueprint row has something to show, so the button is ignored for
    // the others.
    if (s < kFirstMode || s > kLastMode || !HighlightedHasBlueprint()) return;
    FEPlayEventSound(12);
    // The summary's car and its active blueprint.
    FEFlowRequest request{this, int(HighlightedCar())};
    DALVehicleCommands::GetBlueprintInfo info(HighlightedCar());
    Run(info);
    // The first active row is passed on, the same one ShowCarInfo goes by.
    for (size_t i = 0; i < info.mRows.size(); ++i)
        if (info.mRows[i].mActive != 0) {
            request.variant = int(i);
            break;
        }
    if (FEStateManager* summary = FEFlows::Create(kBlueprintFlow, request)) PushChild(summary, kBlueprint);
}

void FEHubMapCarSelectStateManager::OnLeftTriggerPressed() {
    const int s = GetSubState();
    if (s < kFirstMode || s > kLastMode) return;
    // Switching makes sense only if both kinds are on offer. With a single kind the other setting
    // would give an empty list.
    if (mKindsOffered != 3) {
        FEngSetScript(FEngFindObject(kPackage, kFilterHint), kHide, true);
        return;
    }
    FEPlayEventSound(13);
    mFilter = mFilter == 1 ? 2 : 1;
    FEngSetLanguageHash(FEngFindObject(kPackage, kFilterText), kFilterTexts[mFilter - 1]);
    // The second argument keeps the filter just switched; without it RefreshList would set the
    // filter back to its default.
    RefreshList(true, true);
}

void FEHubMapCarSelectStateManager::OnRightTriggerPressed() {
    const int s = GetSubState();
    if (s < kFirstMode || s > kLastMode) return;
    if (mKindsOffered != 3) {
        FEngSetScript(FEngFindObject(kPackage, kFilterHint), kHide, true);
        return;
    }
    FEPlayEventSound(14);
    // There are only two settings, so both triggers do the same and differ only in their sound.
    mFilter = mFilter == 1 ? 2 : 1;
    FEngSetLanguageHash(FEngFindObject(kPackage, kFilterText), kFilterTexts[mFilter - 1]);
    RefreshList(true, true);
}

void FEHubMapCarSelectStateManager::Update() {
    const int entry = GetEntryValue();
    const int s = GetSubState();
    // Only entries 2 and 6 show online messages, and only during the steps. Setting ~0u elsewhere
    // makes the next message count as new, even a 0, so the message box is brought up to date on
    // return.
    if ((entry != 2 && entry != 6) || s < kFirstMode || s > kLastMode) {
        mShownMessage = ~0u;
        return;
    }
    DALOnlineCommands::GetOnlineCarSelectMessage message;
    Run(message);
    // The message is fetched on every update, but the scripts are started only when it changes;
    // otherwise they would restart each time.
    if (message.mMessage == mShownMessage) return;
    mShownMessage = message.mMessage;
    if (message.mMessage != 0) {
        FEngSetScript(FEngFindObject(kPackage, 0xFBA7D6DDu), kShow, true);
        FEngSetLanguageHash(FEngFindObject(kPackage, 0x7D7FFAD9u), message.mMessage);
    } else {
        FEngSetScript(FEngFindObject(kPackage, 0xFBA7D6DDu), kHide, true);
    }
}

void FEHubMapCarSelectStateManager::ShowState() {
    switch (GetSubState()) {
    case kLeaveOnline:
        ShowDialog(&FEShowDialogCancelOK, kLeaveOnlineText);
        break;
    case kSaveQuestion:
        ShowDialog(&FEShowDialogChoice, kSaveText);
        break;
    case kDragWarning:
        ShowDialog(&FEShowDialogChoice, kDragWarningText);
        break;
    case kDragWarningOther:
        ShowDialog(&FEShowDialogChoice, kDragWarningOtherText);
        break;
    default:
        break;
    }
}

// --- the screen ----------------------------------------------------------------------------

FEHubMapCarSelect::FEHubMapCarSelect(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 1, 1, false, false, false) {
    // There is a single slot, so one car is visible at a time and left and right go through the
    // list.
    AddSlot(new FECarSelectArraySlot(FEngFindObject(MenuScreen::mPackageName, FECarSelectArraySlot::kImage),
                                     FEngFindObject(MenuScreen::mPackageName, FEHashUpper("CAR_TYPE_DATA"))));
    Register(this);
    const int32_t words[4] = {0, 0, 6, 0};
    Hermes::PostMessage(Hermes::Kinds::kMControlWayreave, Hermes::PortKey("FrontendScreen"), words,
                        sizeof(words));
}

FEHubMapCarSelect::~FEHubMapCarSelect() = default;

int FEHubMapCarSelect::ShowEventIcons(const std::vector<DALHubCommands::RaceModeEntry>& modes,
                                      bool perModeChoice) {
    const char* p = MenuScreen::mPackageName;
    // All markers are hidden first, and only those of modes the hub has are shown again below.
    for (uint32_t marker : kModeMarkers)
        FEngHide(FEngFindObject(p, marker));
    int n = 0;
    for (const DALHubCommands::RaceModeEntry& m : modes) {
        const int type = ModeTypeOfIcon(m.mLabel);
        // Unknown icons are left out before counting, so the numbers have no gaps: grip, an
        // unknown one and speed fill places 1 and 2.
        if (type < 0) continue;
        ++n;
        FEngSetScript(FEngFindObject(p, FEHashNumbered("EVENT_ICON_GROUP_%d", n)), kShow, true);
        FEngSetTextureHash(FEngFindObject(p, FEHashNumbered("EVENT_ICON_%d", n)), kModeIcons[type]);
        FEObject* marker = FEngFindObject(p, kModeMarkers[type]);
        FEngShow(marker);
        FEngSetScript(marker, FEHashNumbered("POS_%d", n), true);
    }
    FEObject* final = FEngFindObject(p, kFinalMarker);
    FEngSetVisible(final, perModeChoice);
    // The backup step takes the place after the last mode, for example 4 after three modes.
    if (perModeChoice) {
        ++n;
        FEngSetScript(FEngFindObject(p, FEHashNumbered("EVENT_ICON_GROUP_%d", n)), kShow, true);
        FEngSetTextureHash(FEngFindObject(p, FEHashNumbered("EVENT_ICON_%d", n)), kFinalIcon);
        FEngSetScript(final, FEHashNumbered("POS_%d", n), true);
    }
    mIcons = n;
    return n;
}

void FEHubMapCarSelect::PrintCounter(int position, int count) {
    mCounterPosition = position;
    mCounterCount = count;
    char text[32];
    FELocalizedSprintf(text, kCounterFormat, position, count);
    FEPrintf(MenuScreen::mPackageName, kCounter, "{0:s}", text);
}

void FEHubMapCarSelect::Fill(int modeIndex, uint32_t modeName, const std::vector<FECarSelectItem>& items,
                             bool finalStep, bool animate) {
    const char* p = MenuScreen::mPackageName;
    ClearData();
    for (uint32_t h : {0x679B3495u, 0xF453F317u})
        FEngSetLanguageHash(FEngFindObject(p, h), modeName);
    // mCursor counts from 1, with 0 meaning that nothing is highlighted yet. The old place has to
    // be unhighlighted before the new value replaces it.
    if (mCursor > 0) {
        FEngSetScript(FEngFindObject(p, FEHashNumbered("UNDER_EVENT_%d", mCursor)), kUnhighlight, true);
        FEngSetScript(FEngFindObject(p, FEHashNumbered("EVENT_ICON_%d", mCursor)), kUnhighlight, true);
    }
    mCursor = modeIndex + 1;
    FEngSetScript(FEngFindObject(p, 0xB54D4550u), FEHashNumbered("POS_%d", mCursor), true);
    FEngSetScript(FEngFindObject(p, FEHashNumbered("UNDER_EVENT_%d", mCursor)), kHighlight, true);
    FEngSetScript(FEngFindObject(p, FEHashNumbered("EVENT_ICON_%d", mCursor)), kHighlight, true);
    mFinalStep = finalStep;
    // An empty list still gets one entry, with handle -1 and mode type 4. Code that reads the
    // selection recognises it as no car, and ShowCarPanel brings the hidden info group back once
    // there is one.
    if (items.empty()) {
        FEngSetScript(FEngFindObject(p, kBlueprintHint), kHide, true);
        AddDatum(new CarSelectDatum(CarSelectDatum::kPlaceholderName, -1, 4));
        FEngHide(FEngFindObject(p, kCarInfoGroup));
        FEngSetScript(FEngFindObject(p, 0x92F83B2Du), kHide, true);
    } else {
        for (const FECarSelectItem& d : items)
            AddDatum(new CarSelectDatum(d));
    }
    for (uint32_t icon : kModeIcons)
        FEngSetScript(FEngFindObject(p, icon), kUnhighlight, true);
    FEngSetScript(FEngFindObject(p, kFinalIcon), kUnhighlight, true);
    // The backup icon and picture are the default, which also covers an empty list. Otherwise the
    // first car's mode type decides, not the step's.
    uint32_t icon = kFinalIcon, texture = 0xD6F8D15Bu;
    if (!finalStep && !items.empty() && items.front().modeType >= 0 && items.front().modeType < 4) {
        static const uint32_t kTextures[4] = {0xBA661EC7u, 0x1AD0D92Eu, 0x976BA193u, 0x5552F0C6u};
        icon = kModeIcons[items.front().modeType];
        texture = kTextures[items.front().modeType];
    }
    FEngSetScript(FEngFindObject(p, icon), kHighlight, true);
    FEngSetTextureHash(FEngFindObject(p, kModePicture), texture);
    const int count = int(items.size());
    // The counter and arrows must fit the selection set to the first entry: 1 of n, or 0 of 0 for
    // an empty list. Left is disabled and right works from two cars on.
    PrintCounter(count > 0 ? 1 : 0, count);
    SetSelection(0, 0);
    FEngSetScript(FEngFindObject(p, FEHashUpper("LEFT_ARROW")), FEHashUpper("DISABLE"), true);
    FEngSetScript(FEngFindObject(p, FEHashUpper("RIGHT_ARROW")),
                  FEHashUpper(count >= 2 ? "NORMAL" : "DISABLE"), true);
    RefreshSlots();
    if (animate) QueueForPackage(0x0CCFC0DEu);
}

void FEHubMapCarSelect::ShowCarPanel(int modeType, int tier, bool blueprint) {
    const char* p = MenuScreen::mPackageName;
    FEngShow(FEngFindObject(p, kCarInfoGroup));
    FEngSetTextureHash(FEngFindObject(p, 0x1B4D866Fu), FEHashNumbered("CAR_TIER_%d", tier));
    FEngSetTextureHash(FEngFindObject(p, 0x3C12EF41u),
                       kModeIcons[modeType >= 0 && modeType < 4 ? modeType : 0]);
    FEngSetScript(FEngFindObject(p, kBlueprintHint), blueprint ? kShow : kHide, true);
    FEngSetVisible(FEngFindObject(p, 0x612ACF56u), blueprint);
}

void FEHubMapCarSelect::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                            FEPackage* package) {
    // The base class handles the move first, so the index read below is the new one.
    ArrayScrollerMenu::NotificationMessage(message, object, controllerMask, package);
    if (message != kLeft && message != kRight) return;
    const char* p = MenuScreen::mPackageName;
    auto* first = static_cast<CarSelectDatum*>(GetDatum(0));
    // Fill's placeholder is recognised by its handle of -1. There is nothing to move through then,
    // so only a different sound is played and the counter stays at 0.
    const bool none = first == nullptr || first->car == -1;
    if (none) {
        FEPlayEventSound(message == kLeft ? 22 : 23);
        return;
    }
    const int count = GetDatumCount();
    const int position = GetSelectedIndex() + 1;
    PrintCounter(position, count);
    if (message == kLeft) {
        FEPlayEventSound(7);
        // Positions count from 1. Going left from 2 to 1 in a list of three disables the left
        // arrow and enables the right one; reaching 3 of 3 does the opposite.
        if (position == 1)
            FEngSetScript(FEngFindObject(p, FEHashUpper("LEFT_ARROW")), FEHashUpper("DISABLE"), true);
        else if (cFEng* feng = cFEng::Get())
            feng->QueuePackageMessage(0x0018C32Au, p, nullptr);
        if (position < count)
            FEngSetScript(FEngFindObject(p, FEHashUpper("RIGHT_ARROW")), FEHashUpper("NORMAL"), true);
    } else {
        FEPlayEventSound(8);
        if (position > 1)
            FEngSetScript(FEngFindObject(p, FEHashUpper("LEFT_ARROW")), FEHashUpper("NORMAL"), true);
        if (position == count)
            FEngSetScript(FEngFindObject(p, FEHashUpper("RIGHT_ARROW")), FEHashUpper("DISABLE"), true);
        else if (cFEng* feng = cFEng::Get())
            feng->QueuePackageMessage(0x039FEFFDu, p, nullptr);
    }
}

MenuScreen* CreateFEHubMapCarSelect(const ScreenConstructorData& data) {
    return new FEHubMapCarSelect(data);
}

namespace {
FEStateManager* MakeCarSelect(const FEFlowRequest& r) {
    // The hub key travels in the request's signed variant field, and the cast restores its
    // unsigned value. The flag says whether the flow is online.
    return new FEHubMapCarSelectStateManager(r.parent, r.entryValue, uint32_t(r.variant), r.flag);
}
} // namespace

void RegisterHubMapCarSelect() {
    FEFlows::Register(FEHubMapCarSelectStateManager::kFlowName, &MakeCarSelect);
    RegisterScreenFactory(FEHubMapCarSelectStateManager::kPackage, &CreateFEHubMapCarSelect);
}
