/*
 * Runs two reward screens: a choice among reward markers, and a side-by-side view of two cars with
 * their stat bars. On the first, Fill keeps a copy of the marker block and builds the selectable
 * items, and RedeemSelectedMarker later reads that copy to reveal what the chosen place held, so
 * Fill has to come first. On the second, SetCar hands over each car's data and Fill then draws it.
 * From there up and down move the highlight, and accept passes its index to the FEManager. Both
 * screens hold image slots until they are destroyed.
 */
#include "frontend/screens/career/FEHubRewardScreens.h"

#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEStreamedImage.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "frontend/screens/common/FEShellServices.h"

#include "core/Hash.h"

#include <cstdio>

namespace {

constexpr DALDataId kDalHubAttribute = 14020, kDalMarkerPicture = 16003, kDalPartName = 4014;

// Gives an empty string for hash 0 or a missing text, so the result can go straight into a format
// call.
const char* TextOf(uint32_t hash) {
    const char* text = hash != 0 ? LookupLanguageString(hash) : nullptr;
    return text != nullptr ? text : "";
}

void Script(FEObject* object, const char* script) {
    if (object != nullptr) FEngSetScript(object, FEHashUpper(script), true);
}

// Without a running cFEng the message is dropped.
void QueueToPackage(const char* package, uint32_t message) {
    if (cFEng* feng = cFEng::Get()) feng->QueuePackageMessage(message, package, nullptr);
}

// A streamed picture on the package object: a new slot, or the slot kept
// when one is already bound; 0 when none is free.
int ShowPicture(const char* package, int place, int slot, uint32_t texture) {
    // Places count from 0 and the package objects from 1, so place 2 binds "MARKER_3". With
    // texture 0 the slot is still bound and returned, but its picture is left alone.
    if (slot == 0) slot = FEngRegisterImageSlot(FEngFindObject(package, FEHashNumbered("MARKER_%d", place + 1)));
    if (slot != 0 && texture != 0) FEngSetImageSlotTexture(FEngGetImageSlot(slot), texture);
    return slot;
}

} // namespace

// --- the reward-marker choice ------------------------------------------------------

FeMarkerSelectionScreen::FeMarkerSelectionScreen(const ScreenConstructorData& data)
    : ArrayScrollerMenu(data, 1, FEHubMarkerBlock::kPlaces, true, false, false) {
    Register(this);
}

// The pinned and chosen picture slots outlive Finish and repeated fills; they are given back here.
FeMarkerSelectionScreen::~FeMarkerSelectionScreen() {
    ClearItems();
    FEngReleaseImageSlot(mPinnedSlot);
    FEngReleaseImageSlot(mChosenSlot);
}

void FeMarkerSelectionScreen::ClearItems() {
    ClearData();
}

void FeMarkerSelectionScreen::Fill(const FEHubMarkerBlock& block) {
    mBlock = block;
    const char* p = MenuScreen::mPackageName;
    const bool dominated = block.kind == 1;
    FEngSetLanguageHash(FEngFindObject(p, kTitle), dominated ? kDominatedTitle : kWonTitle);
    FEngSetLanguageHash(FEngFindObject(p, FEHashUpper("FONT_QRV_BODY")),
                        dominated ? kDominatedBody : kWonBody);
    mPinned = {};
    // Only block kind 1 has a pinned marker. An invalid one is reset to the default.
    if (dominated) {
        mPinned = FEHubRewardHooksService::Get().GetPinnedMarker();
        if (!mPinned.Valid()) mPinned = {};
    }
    // Starts at 0, so the crown icon is used unless the lookup supplies a nonzero attribute.
    int attribute = 0;
    ScreenDataAccess().GetInt(kDalHubAttribute, &attribute, -1, -1, -1);
    // Texture names hash case-sensitively.
    const uint32_t icon = StringHash(dominated && attribute != 0 ? "HUB_37" : "CROWNSMALL");
    ClearItems();
    for (int place = 0; place < FEHubMarkerBlock::kPlaces; ++place) {
        // Empty places get no item, so an item's index can differ from its place. With places 0, 2
        // and 3 filled, item 1 stands for place 2, which is why each datum carries the place as
        // its value.
        if (block.markers[place].type == 0) continue;
        // The pinned marker is shown face up and skipped as an item, so it can't be selected.
        if (dominated && mPinned.Valid() && place == mPinned.place) {
            mPinnedSlot = ShowPicture(p, place, mPinnedSlot, mPinned.picture);
            continue;
        }
        AddDatum(new ArrayDatum(icon, uint32_t(place)));
        // The scroller keeps its slots for the screen's life: each item's
        // slot is its place's object, bound by the first fill.
        if (GetSlotCount() < GetDatumCount())
            AddSlot(new ImageArraySlot(FEngFindObject(p, FEHashNumbered("MARKER_%d", place + 1))));
    }
    // The first item selected (none: the indicator reset).
    SetSelection(0, 0);
    UpdateScrollIndicator();
    RefreshSlots();
    Script(FEngFindObject(p, kShownGroup), "SHOW");
}

void FeMarkerSelectionScreen::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                                  FEPackage* package) {
    // The scroller handles the message first; the marker sound is added on accept, and skipped if
    // the sound set has no such entry.
    ArrayScrollerMenu::NotificationMessage(message, object, controllerMask, package);
    if (message == FEStateMessages::kAccept) {
        const int index = FindFESoundIndex(FEHashUpper("SOUND_HUB_MARKER_SELECT"));
        if (index >= 0) FEUISoundService::Get().PlayUISound(index);
    }
}

// Reveals the marker at a place, not at an item index; the range check protects the array access
// below. Only the item carrying that place stays enabled.
void FeMarkerSelectionScreen::RedeemSelectedMarker(int place) {
    if (place < 0 || place >= FEHubMarkerBlock::kPlaces) return;
    for (int i = 0; i < GetDatumCount(); ++i)
        if (ArrayDatum* item = GetDatum(i)) item->enabled = item->value == uint32_t(place) ? 1 : 0;
    RefreshSlots();
    const FEHubMarker& m = mBlock.markers[place];
    const char* p = MenuScreen::mPackageName;
    FEObject* body = FEngFindObject(p, FEHashUpper("FONT_QRV_BODY"));
    // The part offer and picture lookups take the block kind counted one higher: block kind 1 is
    // passed as 2.
    const int kind = mBlock.kind + 1;
    switch (int(m.type)) {
    case FEHubRewards::kCashMarker:
        FEPrintfObject(body, TextOf(kCashText), int(m.value));
        break;
    case FEHubRewards::kRepairMarker:
        FEngSetLanguageHash(body, kRepairText);
        break;
    case FEHubRewards::kTotalRepairMarker:
        FEngSetLanguageHash(body, kTotalRepairText);
        break;
    case FEHubRewards::kFreeCarMarker:
        FEngSetLanguageHash(body, kFreeCarText);
        break;
    case FEHubRewards::kPartMarker: {
        uint32_t first = 0, part = 0;
        // With no matching offer the body text stays as it was, but the picture is still looked up
        // after the switch.
        if (!FEHubRewardHooksService::Get().FindPartOffer(kind, m.extra, first, part)) break;
        int partName = 0;
        ScreenDataAccess().GetInt(kDalPartName, &partName, int(part), -1, -1);
        uint32_t carName = 0;
        // Finds the name of the car the part belongs to by comparing the marker's extra value with
        // five car slots. Without a match carName stays 0 and prints as empty text.
        for (int slot = 0; slot < 5; ++slot)
            if (FEShellServicesService::Get().HubModeCar(0, 0, slot) == int32_t(m.extra))
                carName = FEShellServicesService::Get().HubModeCarName(0, 0, slot);
        FEPrintfObject(body, TextOf(kPartText), int(first), TextOf(uint32_t(partName)), TextOf(carName));
        break;
    }
    // An unknown type returns before the picture step, though the items have already been
    // disabled.
    default:
        return;
    }
    int picture = 0;
    // Part markers look up their picture by kind, since their extra value is a car; other types
    // pass the extra value itself.
    const int extra = m.type == uint32_t(FEHubRewards::kPartMarker) ? kind : int(m.extra);
    ScreenDataAccess().GetInt(kDalMarkerPicture, &picture, int(m.type), int(m.value), extra);
    mChosenSlot = ShowPicture(p, place, mChosenSlot, uint32_t(picture));
}

// Empties the list, then resets selection and indicator so neither refers to a removed item.
void FeMarkerSelectionScreen::Finish() {
    ClearItems();
    SetSelection(0, 0);
    UpdateScrollIndicator();
}

// --- the challenge car reward ----------------------------------------------------------

FEHubChallengeCarRewardScreen::FEHubChallengeCarRewardScreen(const ScreenConstructorData& data)
    : MenuScreen(data), mBars(data.packageName, kSliders, kBarMinimum, kBarMaximum) {
    // The logo slots are bound once for the screen's life; Fill only changes their textures.
    for (int i = 0; i < 2; ++i)
        mCars[i].slot = FEngRegisterImageSlot(FEngFindObject(mPackageName, FEHashNumbered("CAR_LOGO_%d", i + 1)));
    Register(this);
}

FEHubChallengeCarRewardScreen::~FEHubChallengeCarRewardScreen() {
    for (Car& car : mCars) {
        delete car.stats;
        FEngReleaseImageSlot(car.slot);
    }
}

// Takes ownership of stats in every case: a bad index deletes it at once, otherwise it lives until
// the next SetCar for that car or the destructor. Don't pass the pointer already held, as the old
// one is deleted before the new one is stored. Nothing is drawn until Fill.
void FEHubChallengeCarRewardScreen::SetCar(int i, DALVehicleCommands::GetSliderStats* stats, int32_t car,
                                           uint32_t name, uint32_t logo) {
    if (i < 0 || i > 1) {
        delete stats;
        return;
    }
    delete mCars[i].stats;
    mCars[i].stats = stats;
    mCars[i].car = car;
    mCars[i].name = name;
    mCars[i].logo = logo;
}

void FEHubChallengeCarRewardScreen::Fill() {
    const char* p = MenuScreen::mPackageName;
    for (int i = 0; i < 2; ++i) {
        const Car& car = mCars[i];
        FEPrintf(p, FEHashNumbered("DATA_CAR_%d", i + 1), "{0:s}", TextOf(car.name));
        if (car.slot != 0 && car.logo != 0) FEngSetImageSlotTexture(FEngGetImageSlot(car.slot), car.logo);
        // Each car has three consecutive bars, so the second car's last one is 1 * 3 + 2 = 5. A
        // car without stats gets default positions and label 0, which overwrites what an earlier
        // fill left.
        for (int s = 0; s < 3; ++s) {
            mSliders[i * 3 + s] =
                car.stats != nullptr ? car.stats->mSliders[s].position : DALSliderPosition{};
            mBars.SetBar(i * 3 + s, car.stats != nullptr ? car.stats->mSliders[s].label : 0, mSliders[i * 3 + s]);
        }
    }
    FEngSetLanguageHash(FEngFindObject(p, FEHashUpper("TITLE_DATA")), kTitleText);
    // The index and the package's highlight must change together; index 0 goes with message
    // "HIGHLIGHT1".
    mHighlight = 0;
    QueueToPackage(p, FEHashNumbered("HIGHLIGHT%d", 1));
}

void FEHubChallengeCarRewardScreen::NotificationMessage(uint32_t message, FEObject* object,
                                                        uint32_t controllerMask, FEPackage* package) {
    const char* p = MenuScreen::mPackageName;
    switch (message) {
    case kAccept:
        FEPlayScreenSound(kAcceptSound);
        // Hands over the highlighted index, 0 or 1; without a manager only the sound plays.
        if (FEManager* root = FEManager::Get()) root->ChooseItem(uintptr_t(mHighlight), 14);
        return;
    case kUp:
        // The highlight doesn't wrap: at either end a different sound plays and nothing moves.
        if (mHighlight == 0) {
            FEPlayScreenSound(kSoundTop);
        } else {
            mHighlight = 0;
            QueueToPackage(p, FEHashNumbered("HIGHLIGHT%d", 1));
            FEPlayScreenSound(kSoundUp);
        }
        return;
    case kDown:
        if (mHighlight == 1) {
            FEPlayScreenSound(kSoundBottom);
        } else {
            mHighlight = 1;
            QueueToPackage(p, FEHashNumbered("HIGHLIGHT%d", 2));
            FEPlayScreenSound(kSoundDown);
        }
        return;
    default:
        // Only messages not handled above reach the base class.
        MenuScreen::NotificationMessage(message, object, controllerMask, package);
        return;
    }
}
