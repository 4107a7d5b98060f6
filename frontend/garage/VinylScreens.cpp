/*
 * Runs the garage screens that list a car's vinyl layers, offer vinyls to add, place a layer and
 * colour it. Each screen takes its layer or list through one entry call (Refill, Fill, SetLayer or
 * SetVinyl), then answers input messages by changing the layer, or queuing a command in the
 * session, and refreshing the preview. Messages a screen has no use for go on to MenuScreen. Each
 * one records itself in a file-level pointer while it lives, and that is what its Get returns. The
 * placement and colour screens also switch a garage mode on when built and off when destroyed.
 */
#include "frontend/garage/VinylScreens.h"

#include "camera/CameraServices.h"
#include "camera/GarageDebugCameraMovers.h"
#include "car/CarPartDatabase.h"
#include "car/CarSlotID.h"
#include "core/Hash.h"
#include "core/Timer.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/FeGarageMain.h"
#include "frontend/garage/VinylCatalogue.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace Garage {

namespace {

// Not owning. A constructor sets its pointer and the destructor clears it only if it still points
// to that object, so an old screen destroyed after its successor was built does not wipe out the
// new one.
FeLayerManagement* gLayers = nullptr;
FeVinylSelection* gSelection = nullptr;
FeVinylTransform* gTransform = nullptr;
FeVinylColourChooser* gVinylChooser = nullptr;
// When set, it replaces the camera and is read again at each press, so the float must outlive its
// use. Null goes back to the camera.
const float* gTestAngle = nullptr;

void Sound(int type) {
    GarageFlowOutputService::Get().PlaySound(type);
}

void SetLanguage(const char* package, uint32_t object, uint32_t key) {
    FEngSetLanguageHash(FEngFindObject(package, object), key);
}

void SetScript(const char* package, uint32_t object, const char* script) {
    FEngSetScript(FEngFindObject(package, object), FEHashUpper(script), true);
}

double NowSeconds() {
    // The timer runs at 4000 ticks a second, so 6000 ticks are 1.5 seconds.
    return double(RealTimeTicks) / 4000.0;
}

// The garage camera's angle about the car in degrees, 0 to 360.
float CameraAngle() {
    if (gTestAngle != nullptr) return *gTestAngle;
    SelectCarCameraMover* mover = CameraGarageService::Get().GetSelectCarMover();
    if (mover == nullptr) return 0.0f;
    // fmod keeps the sign of the yaw: -450 gives -90, which the next line turns into 270.
    float a = std::fmod(mover->GetPose().yaw, 360.0f);
    if (a < 0.0f) a += 360.0f;
    return a;
}

// The first of the visible rows for a selection: the selection stays in view.
int FirstVisibleRow(int selection, int count) {
    const int last = std::max(0, count - kVisibleLayerRows);
    // The selection sits on the bottom row once the list has to scroll. With five visible rows,
    // twelve items and selection 7, the first row shown is 7 - 4 = 3. A list shorter than the
    // window starts at 0.
    return std::clamp(selection - (kVisibleLayerRows - 1), 0, last);
}

} // namespace

// ---- the layer list

FeLayerManagement::FeLayerManagement(const ScreenConstructorData& data) : MenuScreen(data) {
    gLayers = this;
}

FeLayerManagement::~FeLayerManagement() {
    if (gLayers == this) gLayers = nullptr;
}

FeLayerManagement* FeLayerManagement::Get() {
    return gLayers;
}

// A row is not a layer number: row 0 is the add row and the layers follow from the top down. With
// three layers the rows hold add, 2, 1, 0. A selection outside the list counts as the add row.
int FeLayerManagement::GetSelectedLayer() const {
    return mSelection >= 0 && size_t(mSelection) < mItems.size() ? mItems[size_t(mSelection)] : kAddLayerItem;
}

// Rebuilds the rows from the session's preview layers, so it has to follow any command that
// changes them. The selection given is a row, and -1 asks for the first.
void FeLayerManagement::Refill(int listKind, int selection) {
    mItems.clear();
    mListKind = listKind;
    CustomizeSession& session = CustomizeSession::Get();
    const int count = session.GetPreviewVinylLayerCount(listKind);
    mLayerCount = count;
    mItems.push_back(kAddLayerItem);
    if (count > 0) {
        // The top layer first.
        for (int n = count - 1; n >= 0; --n)
            mItems.push_back(n);
        QueueForPackage(FEHashUpper("SHOW_ALL_PROMPTS"));
        // The add row is counted too, so three layers ask for SET_4.
        QueueForPackage(FEHashNumbered("SET_%d", count + 1));
        // A selection past the last row (after a delete) comes up to it.
        if (selection == -1)
            selection = 0;
        else if (selection > count)
            selection = count;
    } else {
        QueueForPackage(FEHashUpper("SHOW_SOME_PROMPTS"));
        QueueForPackage(0x03B0111B);
        selection = 0;
    }
    // Guards against other negative selections. The add row is in the list even without layers, so
    // the upper bound is at least 0.
    mSelection = std::clamp(selection, 0, int(mItems.size()) - 1);
    int cash = 0;
    DALManager::Get().GetInt(6005, &cash, -1, -1, -1);
    FEPrintf(mPackageName, 0x1930B057, "{0:d}", cash);
    const int64_t charge = session.GetVinylLayerCharge(listKind);
    // The charge has 64 bits; it is capped before the cast so that a large sum cannot wrap to a
    // negative number.
    FEPrintf(mPackageName, 0x20C83C31, "{0:d}", int32_t(std::min<int64_t>(charge, INT32_MAX)));
    Draw();
}

bool FeLayerManagement::IsEmpty() {
    // -2 marks a count not read yet. It is then asked for once, with list 0 when no flow is
    // running, and kept until Refill stores a new one.
    if (mLayerCount == -2) {
        const FECustomizeStateManager* flow = FECustomizeStateManager::Current();
        mLayerCount = CustomizeSession::Get().GetPreviewVinylLayerCount(
            flow != nullptr ? flow->VinylListSelector() : 0);
    }
    return mLayerCount == 0;
}

// Repaints the whole window of rows and queues the prompts that fit the selected row, so each
// change of selection must end here for the prompts to stay right.
void FeLayerManagement::Draw() {
    const int first = FirstVisibleRow(mSelection, int(mItems.size()));
    for (int n = 1; n <= kVisibleLayerRows; ++n) {
        const int at = first + n - 1;
        FEObject* master = FEngFindObject(mPackageName, FEHashNumbered("LIST_MASTER_%d", n));
        FEObject* header = FEngFindObject(mPackageName, FEHashNumbered("LIST_HEADER_%d", n));
        FEObject* data = FEngFindObject(mPackageName, FEHashNumbered("LIST_DATA_%d", n));
        // A short list leaves rows unused, and they are hidden because an earlier, longer list may
        // have shown them.
        if (size_t(at) >= mItems.size()) {
            FEngHide(master);
            FEngHide(header);
            FEngHide(data);
            continue;
        }
        FEngShow(master);
        FEngShow(header);
        FEngShow(data);
        const int layer = mItems[size_t(at)];
        const bool selected = at == mSelection;
        FEngSetScript(master, FEHashUpper(selected ? "HIGHLIGHT" : "UNHIGHLIGHT"), false);
        if (layer == kAddLayerItem) {
            FEPrintf(mPackageName, FEHashNumbered("LIST_HEADER_%d", n), "");
            FEngSetLanguageHash(data, 0x11A35074);
            if (selected) QueueForPackage(FEHashUpper("SHOW_SOME_PROMPTS"));
        } else {
            // Layers count from 0 but are shown from 1, so layer 0 reads as 1.
            FEPrintf(mPackageName, FEHashNumbered("LIST_HEADER_%d", n), GetLocalizedString(0x0F49B873),
                     layer + 1);
            // List 0 labels a layer by its vinyl's group; the other list uses the vinyl's own
            // name.
            FEngSetLanguageHash(data, mListKind == 0 ? GetPreviewVinylGroupKey(layer, mListKind)
                                                     : GetPreviewVinylNameKey(layer, mListKind));
            if (selected) QueueForPackage(FEHashUpper("SHOW_ALL_PROMPTS"));
        }
    }
}

void FeLayerManagement::ArmRebuild() {
    CustomizeSession::Get().SchedulePreviewRebuild(true);
}

void FeLayerManagement::DeleteSelected() {
    const int layer = GetSelectedLayer();
    // The add row stands for no layer, so there is nothing to delete.
    if (layer == kAddLayerItem) return;
    CustomizeSession::Get().AddVinylCommand(new (std::nothrow) DeleteLayerCommand(layer, uint8_t(mListKind)));
    ArmRebuild();
    // Keeps the same row, which now holds the layer that was below. With three layers, deleting
    // layer 1 on row 2 leaves row 2 on layer 0.
    Refill(mListKind, mSelection);
}

void FeLayerManagement::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                            FEPackage* package) {
    using namespace FEStateMessages;
    CustomizeSession& session = CustomizeSession::Get();
    // The row counted from 1: the add row is 1 and the top layer is 2.
    const int p = mSelection + 1;
    switch (message) {
    case kUp:
    case kDown: {
        const int next = mSelection + (message == kUp ? -1 : 1);
        // The list does not wrap; at either end the message is used up without sound or redraw.
        if (next >= 0 && size_t(next) < mItems.size()) {
            mSelection = next;
            Sound(message == kUp ? 5 : 6);
            Draw();
        }
        return;
    }
    case kAccept:
        // The row's layer goes to the flow as the chosen item.
        if (FEStateManager* deepest = Deepest())
            deepest->ChooseItem(uintptr_t(intptr_t(GetSelectedLayer())), 12);
        return;
    case kLeftTriggerPressed:
        if (mItems.size() <= 1) return;
        // Neither the add row nor the top layer can go higher, so only the refusal sound plays.
        if (p <= 2) {
            Sound(28);
            return;
        }
        Sound(13);
        session.AddVinylCommand(new (std::nothrow)
                                    MoveLayerCommand(GetSelectedLayer(), 1, uint8_t(mListKind)));
        ArmRebuild();
        // p - 2 is the row above the old selection, so the highlight travels with the moved layer:
        // from row 3, p is 4 and the new row is 2.
        Refill(mListKind, p - 2);
        return;
    case kRightTriggerPressed:
        // The last row, or the add row that cannot move.
        if (p >= int(mItems.size()) || GetSelectedLayer() == kAddLayerItem) {
            Sound(29);
            return;
        }
        Sound(14);
        session.AddVinylCommand(new (std::nothrow)
                                    MoveLayerCommand(GetSelectedLayer(), 0, uint8_t(mListKind)));
        ArmRebuild();
        // p equals the old selection plus one, the row below, where the moved layer now is.
        Refill(mListKind, p);
        return;
    default:
        MenuScreen::NotificationMessage(message, object, controllerMask, package);
    }
}

// ---- the vinyl catalogue

FeVinylSelection::FeVinylSelection(const ScreenConstructorData& data) : MenuScreen(data) {
    gSelection = this;
}

FeVinylSelection::~FeVinylSelection() {
    // The category lists own their parts, which are clones made in Fill.
    for (auto& list : mLists)
        for (VinylSelectablePart* part : list)
            delete part;
    if (gSelection == this) gSelection = nullptr;
}

FeVinylSelection* FeVinylSelection::Get() {
    return gSelection;
}

// mCategory is an index into mCategories, not a category number: if only 3, 7 and 12 hold vinyls,
// index 1 means category 7. With no categories a shared empty list is returned, which callers must
// not add to.
std::vector<VinylSelectablePart*>& FeVinylSelection::List() {
    static std::vector<VinylSelectablePart*> empty;
    if (mCategories.empty()) return empty;
    return mLists[mCategories[size_t(mCategory)]];
}

VinylSelectablePart* FeVinylSelection::Current() const {
    if (mCategories.empty()) return nullptr;
    const auto& list = mLists[mCategories[size_t(mCategory)]];
    return mPosition >= 0 && size_t(mPosition) < list.size() ? list[size_t(mPosition)] : nullptr;
}

// Sorts the offered vinyls into category lists and opens on the one the preview shows, if it is
// offered. It may be called again, since the old lists are freed first.
void FeVinylSelection::Fill(int layer, int listKind) {
    CustomizeSession& session = CustomizeSession::Get();
    mListKind = listKind;
    mCarType = session.GetCarType();
    const bool decals = listKind != 0;
    SetLanguage(mPackageName, FEHashUpper("TITLE_DATA"), decals ? 0x0652B7FC : 0xB6923882);
    const ISelectablePart* top = session.GetTopPreview(0);
    // The key is tested before the part is treated as a vinyl, because the top preview may be
    // another kind of part.
    const uint32_t currentName = top != nullptr && top->GetKey() == kVinylKey ? top->GetNameKey() : 0;
    const VinylSelectablePart* currentLayer =
        top != nullptr && top->GetKey() == kVinylKey ? static_cast<const VinylSelectablePart*>(top) : nullptr;
    mHasVinylPaint = false;
    // The paint is looked up once and copied for ApplyDecalColours, which does nothing when the
    // car type has none.
    if (const CarPart* paint =
            CarPartDatabase::GetCarPart("FeVinylSelection-CarPart", mCarType, kCarSlotVinylPaint, 0, -1)) {
        mVinylPaint = *paint;
        mHasVinylPaint = true;
    }
    for (auto& list : mLists) {
        for (VinylSelectablePart* part : list)
            delete part;
        list.clear();
    }
    SelectablePartList all;
    BuildVinylList(layer, &all, mCarType, GetVinylCarKeys(mCarType), decals, -1);
    int startCategory = -1;
    mPosition = 0;
    // The categories keep copies; the built list deletes its own parts.
    for (ISelectablePart* part = all.First(); part != nullptr; part = part->mNext) {
        const auto* vinyl = static_cast<const VinylSelectablePart*>(part);
        const int category = GetVinylCategory(vinyl->mVinyl);
        // A vinyl with a category out of range is left out, as its number could not index mLists.
        if (category < 0) continue;
        auto* copy = static_cast<VinylSelectablePart*>(vinyl->Clone());
        if (copy == nullptr) continue;
        // The clone must not stay linked to the parts of the temporary list, which are gone when
        // Fill returns.
        copy->mNext = copy->mPrev = nullptr;
        if (currentName != 0 && copy->GetNameKey() == currentName && startCategory < 0) {
            startCategory = category;
            // The size before the push is the index this copy is about to get. Only the first
            // vinyl with the current name sets the start.
            mPosition = int(mLists[category].size());
            // Saturation 13 with brightness 0 is what ApplyDecalColours writes for white.
            // Recognising it here stops the preview at the end of Fill from turning a white decal
            // black.
            if (decals && !HasEditableColours(copy->mVinyl) && currentLayer != nullptr &&
                currentLayer->mColours[0].mSaturation == 13 && currentLayer->mColours[0].mBrightness == 0)
                mBlack = false;
        }
        mLists[category].push_back(copy);
    }
    mCategories.clear();
    mCategory = 0;
    for (int c = 0; c < kVinylCategories; ++c)
        if (!mLists[c].empty()) {
            // Translates the category number into its place among the filled ones, so stepping
            // through categories skips the empty ones.
            if (c == startCategory) mCategory = int(mCategories.size());
            mCategories.push_back(c);
        }
    if (startCategory < 0) mPosition = 0;
    // Must be known before ShowCurrent, which uses it to choose the placement label.
    mPlacementCount = GetDefaultPlacementCount(mCarType);
    ShowHelp();
    ShowCurrent();
}

uint32_t FeVinylSelection::PlacementLabel() const {
    static constexpr uint32_t kLabels[10] = {0x6EB60ABD, 0x6EB60ABE, 0x6EB60ABF, 0x6EB60AC0, 0x6EB60AC1,
                                             0x6EB60AC2, 0x6EB60AC3, 0x6EB60AC4, 0x6EB60AC5, 0x4577628D};
    if (mPlacementCount <= 0) return kLabels[0];
    // Shifts the labels so that kFirstPlacement gets the first one. With five placements, the one
    // two past it gives 2 + 5 = 7, then 7 % 5 = 2, the third label. An index without a label falls
    // back to the first.
    int index = mPlacement + mPlacementCount - kFirstPlacement;
    if (index >= mPlacementCount) index %= mPlacementCount;
    return index >= 0 && index < 10 ? kLabels[index] : kLabels[0];
}

void FeVinylSelection::ApplyDecalColours(VinylSelectablePart* vinyl) const {
    // Applies only to vinyls of the decal list whose colours the player cannot edit; all others
    // keep their own colours.
    if (mListKind == 0 || vinyl == nullptr || HasEditableColours(vinyl->mVinyl) || !mHasVinylPaint) return;
    for (VinylColourEntry& e : vinyl->mColours) {
        e.mSwatch = mVinylPaint;
        e.mSaturation = 13;
        // Fill looks for these values to recognise a white decal, so the two places must change
        // together.
        e.mBrightness = mBlack ? 8 : 0;
    }
}

// Depends on the current vinyl and on mBlack, so it must run again when either changes. With no
// vinyl, the normal help and the not-full-body state are shown.
void FeVinylSelection::ShowHelp() {
    const VinylSelectablePart* vinyl = Current();
    const bool decalHelp = mListKind != 0 && vinyl != nullptr && !HasEditableColours(vinyl->mVinyl);
    if (decalHelp) {
        QueueForPackage(FEHashUpper("DECAL_HELP"));
        SetLanguage(mPackageName, 0x576DBA9D, FEHashUpper(mBlack ? "COMMON_BLACK" : "COMMON_WHITE"));
    } else {
        QueueForPackage(FEHashUpper("NORMAL_HELP"));
    }
    const bool fullBody = vinyl != nullptr && IsFullBodyVinyl(vinyl->mVinyl);
    QueueForPackage(FEHashUpper(fullBody ? "FULL_BODY" : "NOT_FULL_BODY"));
}

// Prepares the current vinyl and previews it. Mirror, placement and colours are set on the list's
// own copy before Preview, so that the preview shows them all.
void FeVinylSelection::ShowCurrent() {
    VinylSelectablePart* vinyl = Current();
    const int count = int(List().size());
    FEPrintf(mPackageName, 0x84DFD1CA, GetLocalizedString(0x483F6065), mPosition + 1, count);
    SetLanguage(mPackageName, 0x3460C78F, vinyl != nullptr ? GetVinylGroupKey(vinyl->mVinyl) : kNoNameKey);
    if (vinyl != nullptr) {
        vinyl->mMirror = IsMirrorableVinyl(vinyl->mVinyl) ? 1 : 0;
        // mPlacement belongs to the screen, not to the vinyl, so the chosen placement carries over
        // while browsing. A full-body vinyl has none to set.
        if (!IsFullBodyVinyl(vinyl->mVinyl)) SetDefaultPlacement(vinyl, mPlacement, mCarType);
        ApplyDecalColours(vinyl);
        vinyl->Preview(true);
    }
    SetLanguage(mPackageName, 0x9149E0D2, PlacementLabel());
}

void FeVinylSelection::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                           FEPackage* package) {
    using namespace FEStateMessages;
    const VinylSelectablePart* vinyl = Current();
    const int count = int(List().size());
    switch (message) {
    case kLeftTriggerPressed:
    case kRightTriggerPressed:
        // Also keeps the wrap below from dividing by zero.
        if (mCategories.empty()) return;
        Sound(14);
        // Going back adds the size less one: from index 0 of five, (0 + 4) % 5 = 4.
        mCategory = (mCategory + (message == kLeftTriggerPressed ? int(mCategories.size()) - 1 : 1)) %
                    int(mCategories.size());
        mPosition = 0;
        ShowHelp();
        ShowCurrent();
        return;
    case kLeft:
    case kRight:
        if (count < 2) {
            Sound(message == kLeft ? 22 : 23);
            return;
        }
        Sound(message == kLeft ? 7 : 8);
        mPosition = (mPosition + (message == kLeft ? count - 1 : 1)) % count;
        ShowHelp();
        ShowCurrent();
        return;
    case kButtonPressedFirst:
    case kButtonPressedFirst + 1:
        if (vinyl == nullptr || IsFullBodyVinyl(vinyl->mVinyl) || mPlacementCount <= 0) return;
        Sound(message == kButtonPressedFirst ? 10 : 9);
        // In C++ the remainder of a negative number is negative, so the count is added and the
        // remainder taken again. From 0 of eight, stepping back gives -1, then 7, then 7.
        mPlacement =
            ((mPlacement + (message == kButtonPressedFirst ? -1 : 1)) % mPlacementCount + mPlacementCount) %
            mPlacementCount;
        ShowCurrent();
        return;
    case kButtonPressedFirst + 5:
        if (mListKind != 0 && vinyl != nullptr && !HasEditableColours(vinyl->mVinyl)) {
            mBlack = !mBlack;
            // The help names the colour and the preview shows it, so both are refreshed after the
            // switch.
            ShowHelp();
            ShowCurrent();
        }
        return;
    default:
        MenuScreen::NotificationMessage(message, object, controllerMask, package);
    }
}

// ---- the placement editor

FeVinylTransform::FeVinylTransform(const ScreenConstructorData& data)
    : MenuScreen(data), mTunables(ReadTransformTunables()) {
    gTransform = this;
    SetLanguage(mPackageName, 0xA08E01D7, 0xEB1E6E98);
    // The placement mode stays on for the life of the screen; the destructor switches it off.
    if (FeGarageMain* garage = FeGarageMain::Get()) garage->SetVinylPlacement(true);
    QueueForPackage(FEHashUpper("ISNOTWII"));
}

FeVinylTransform::~FeVinylTransform() {
    // Closed within the commit delay of a step: the layer is no longer moved.
    if (mEditing) MarkEditing(false);
    if (gTransform == this) gTransform = nullptr;
    if (FeGarageMain* garage = FeGarageMain::Get()) garage->SetVinylPlacement(false);
}

// The screen does not own the layer it edits. This drops the pointer when that very layer goes
// away, after which direction presses and the mirror toggle do nothing. Other layers are ignored.
void FeVinylTransform::LayerGone(const VinylSelectablePart* part) {
    if (part == nullptr || part != mPart) return;
    mPart = nullptr;
    if (mEditing) MarkEditing(false);
}

// Keeps the screen's flag and the mark in the car record in step, so mEditing should be changed
// only through here. Without a record only the flag changes.
void FeVinylTransform::MarkEditing(bool on) {
    mEditing = on;
    if (FECustomizationRecord* record = CustomizeSession::Get().GetCarRecord())
        record->SetVinylEditMark(on ? 1 : 0);
}

FeVinylTransform* FeVinylTransform::Get() {
    return gTransform;
}

void FeVinylTransform::SetCameraAngleForTest(const float* angle) {
    gTestAngle = angle;
}

void FeVinylTransform::ShowMirror() {
    SetLanguage(mPackageName, 0x7A287ED3, mMirror ? 0xD69BA8FA : 0xAA10C778);
}

void FeVinylTransform::ShowModes() {
    // Each mode has three objects, named from 1: mode 0 is MODE_1_1 to MODE_1_3.
    for (int mode = 0; mode < 4; ++mode)
        for (int k = 1; k <= 3; ++k)
            SetScript(mPackageName, FEHashNumbered("MODE_%d_%d", mode + 1, k),
                      mode == mMode ? "HIGHLIGHT" : "UNHIGHLIGHT");
}

// Starts the editor on a layer in the first mode. Null is accepted and leaves the screen without a
// layer.
void FeVinylTransform::SetLayer(VinylSelectablePart* part, bool decal) {
    mDecal = decal;
    mPart = part;
    mMode = 0;
    mModeCount = 4;
    if (part == nullptr) return;
    mMirror = part->mMirror != 0;
    const bool mirrorable = part->mVinylPresent && IsMirrorableVinyl(part->mVinyl);
    // A decal may be mirrored even if its vinyl is not marked so. For the rest, a leftover mirror
    // flag is cleared on the layer itself and the control is hidden.
    if (!mirrorable && !decal) {
        mMirror = false;
        part->mMirror = 0;
        SetScript(mPackageName, 0x4530BBA4, "HIDE");
    } else {
        SetScript(mPackageName, 0x4530BBA4, "SHOW");
    }
    ShowMirror();
    if (part->mVinylPresent && IsFixedShapeVinyl(part->mVinyl)) {
        // Drops the fourth mode, whose steps are the slant edits that EditPlacement refuses for
        // fixed shapes.
        mModeCount = 3;
        QueueForPackage(0x472A1B35);
    }
    SetLanguage(mPackageName, FEHashUpper("TITLE_DATA"), decal ? 0xDD9F2124 : 0x4324DFFD);
    SetLanguage(mPackageName, 0x716620AD, decal ? 0x9C3BF103 : 0x41DDBD5C);
    ShowModes();
    part->Preview(false);
}

void FeVinylTransform::ToggleMirror() {
    if (mPart == nullptr) return;
    const bool mirrorable = mPart->mVinylPresent && IsMirrorableVinyl(mPart->mVinyl);
    // The same test that hides the control in SetLayer, so a hidden toggle cannot act.
    if (!mirrorable && !mDecal) return;
    mMirror = !mMirror;
    ShowMirror();
    mPart->mMirror = mMirror ? 1 : 0;
    mPart->Preview(false);
}

void FeVinylTransform::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                           FEPackage* package) {
    using namespace FEStateMessages;
    int direction = -1;
    switch (message) {
    case kLeftTriggerPressed:
    case kRightTriggerPressed:
        Sound(8);
        // Wraps over the modes this layer has: back from mode 0 gives 3, or 2 for a fixed shape.
        mMode = (mMode + (message == kLeftTriggerPressed ? mModeCount - 1 : 1)) % mModeCount;
        ShowModes();
        return;
    case kUp:
        direction = 0;
        break;
    case kDown:
        direction = 1;
        break;
    case kLeft:
        direction = 2;
        break;
    case kRight:
        direction = 3;
        break;
    case kTick:
        // Runs once after the last step, since MarkEditing clears the flag. With a delay of 3
        // seconds, steps at 10 and 12 lead to a single preview shortly after 15. The tick still
        // goes on to MenuScreen.
        if (mEditing && NowSeconds() - mLastStep > double(mTunables.mCommitDelay)) {
            MarkEditing(false);
            if (mPart != nullptr) mPart->Preview(false);
        }
        break;
    default:
        break;
    }
    if (direction >= 0) {
        if (mPart == nullptr) return;
        GarageFlowOutputService::Get().PlayNamedSound("SOUND_MODIFY_VINYL");
        MarkEditing(true);
        mLastStep = NowSeconds();
        // The view is worked out at each press because the camera may have turned since the last,
        // and the same direction can then mean another edit.
        mView = GetPlacementView(CameraAngle(), mTunables);
        int type = 0, amount = 0;
        if (GetPlacementStep(mMode, mView, direction, &type, &amount))
            EditLayerPlacement(mPart, type, amount);
        return;
    }
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

// ---- the vinyl colour chooser

FeVinylColourChooser::FeVinylColourChooser(const ScreenConstructorData& data)
    : FeColourChooser(data, kCarSlotBodyPaintSwatch, kNoSlot, FEHashUpper("VINYL")) {
    gVinylChooser = this;
    if (FeGarageMain* garage = FeGarageMain::Get()) garage->SetVinylColour(true);
    FEngHideObject(mPackageName, 0xC35E41CF);
    FEngHideObject(mPackageName, 0x6DBAAF8C);
    QueueForPackage(0x1E7447B3);
    QueueForPackage(FEHashUpper("ISNOTWII"));
    // No vinyl is set yet, so the grid starts without a swatch or hue to go by; SetVinyl fills it
    // again.
    FillSwatches(CurrentFinish(), nullptr, nullptr);
}

FeVinylColourChooser::~FeVinylColourChooser() {
    if (gVinylChooser == this) gVinylChooser = nullptr;
    if (FeGarageMain* garage = FeGarageMain::Get()) garage->SetVinylColour(false);
}

FeVinylColourChooser* FeVinylColourChooser::Get() {
    return gVinylChooser;
}

void FeVinylColourChooser::SetVinyl(VinylSelectablePart* part, bool decal) {
    mVinyl = part;
    SetObjectLanguage(FEHashUpper("TITLE_DATA"),
                      decal ? FEHashUpper("CUST_DECALS_COLOUR_TITLE") : 0x05DD10D6);
    uint32_t keys[kMaxVinylChannels] = {};
    // Without a vinyl the count is 0 and no channel is named.
    const int count = part != nullptr && part->mVinylPresent ? GetVinylColourCount(part->mVinyl) : 0;
    for (int c = 0; c < count; ++c)
        keys[c] = GetVinylChannelNameKey(part->mVinyl, c);
    SetFinishes(keys, count);
    if (count < 2) QueueForPackage(0xF1685F42);
    // Set before anything is drawn, so that OnColourChanged takes the first channel as the one
    // already on show.
    mLastChannel = 0;
    ShowChannel();
}

// Shows the channel's colour from the first source that has one: the swatch stored in the layer,
// the vinyl's default colour, or the bare grid.
void FeVinylColourChooser::ShowChannel() {
    if (mVinyl == nullptr) return;
    const int channel = GetChannel();
    // A channel out of range reads entry 0, so the array is not overrun.
    const VinylColourEntry& entry = mVinyl->mColours[channel >= 0 && channel < 4 ? channel : 0];
    if (entry.mSwatch.IsPresent()) {
        PaintRecord record;
        record.mSaturation = entry.mSaturation;
        record.mBrightness = entry.mBrightness;
        record.mSwatch = entry.mSwatch;
        FillSwatches(CurrentFinish(), &entry.mSwatch, nullptr);
        SelectPaint(&record, nullptr);
        return;
    }
    float hsv[3] = {0.0f, 1.0f, 1.0f};
    if (mVinyl->mVinylPresent && GetVinylDefaultColour(mVinyl->mVinyl, channel, hsv)) {
        // Only the hue guides the grid; SelectPaint then takes all three values to find the paint
        // in it.
        FillSwatches(CurrentFinish(), nullptr, &hsv[0]);
        SelectPaint(nullptr, hsv);
    } else {
        FillSwatches(CurrentFinish(), nullptr, nullptr);
        DrawGrid();
    }
}

void FeVinylColourChooser::OnColourChanged() {
    const int channel = GetChannel();
    // Stores the colour only if the channel is the same as at the last call. Just after a switch
    // from channel 0 to 1 the chosen paint may still be that of channel 0, and storing it would
    // overwrite channel 1; that call only records the new channel, and the next one writes.
    if (mVinyl != nullptr && channel == mLastChannel && channel >= 0 && channel < 4) {
        PaintRecord record;
        GetPaintRecord(&record);
        VinylColourEntry& entry = mVinyl->mColours[channel];
        entry.mSaturation = record.mSaturation;
        entry.mBrightness = record.mBrightness;
        entry.mSwatch = record.mSwatch;
        mVinyl->Preview(true);
    }
    mLastChannel = channel;
}

void FeVinylColourChooser::ChangeHue() {
    ShowChannel();
}

// Ties three screen packages to the classes that run them. The factories allocate without
// throwing, so a failed allocation returns null to the caller.
void InstallVinylScreens() {
    RegisterScreenFactory("FeVinylsLayerList.fng", [](const ScreenConstructorData& d) -> MenuScreen* {
        return new (std::nothrow) FeVinylLayerManagement(d);
    });
    RegisterScreenFactory("FeVinylSelect.fng", [](const ScreenConstructorData& d) -> MenuScreen* {
        return new (std::nothrow) FeVinylSelection(d);
    });
    RegisterScreenFactory("FeVinylModify.fng", [](const ScreenConstructorData& d) -> MenuScreen* {
        return new (std::nothrow) FeVinylTransform(d);
    });
}

} // namespace Garage
