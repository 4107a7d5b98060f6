/*
 * Lets the player pick a paint from a hue bar and a colour grid and shows the pick on the car
 * through the customisation session's previews. The shared chooser hands each message to its
 * model, redraws, and calls OnColourChanged, where the paint screens build a part from the chosen
 * swatch, finish and steps and preview it. The swatch list has to be filled before a paint is
 * selected or the grid drawn, since both read it. The customise screen adds paint targets with
 * undo and commit, while the window tint screen is a plain list of parts. Factory functions pick
 * the screen by front-end state.
 */
#include "frontend/garage/FePaintScreens.h"

#include "car/CarPartDatabase.h"
#include "car/CarSlotID.h"
#include "car/RideInfo.h"
#include "core/Hash.h"
#include "frontend/dal/DALServices.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/GaragePartOption.h"
#include "frontend/garage/VinylScreens.h"

#include <cmath>
#include <new>

namespace Garage {

namespace {

// The instances behind the two Get() functions; a FECustomizePaint is registered in both. A
// destructor clears its pointer only while it still names that object, so a screen created before
// the previous one is destroyed stays registered.
FeColourChooser* gChooser = nullptr;
FECustomizePaint* gPaint = nullptr;

// Finish and target toggles show their key's text here.
constexpr uint32_t kFinishText = FEHashUpper("FINISH_DATA");
constexpr uint32_t kTargetText = FEHashUpper("TARGET_DATA");
constexpr uint32_t kPriceObject = 0xC35E41CF;

int Slot(const char* name) {
    return GetCarSlotIDFromName(name);
}

} // namespace

// Returns at most max parts of a slot, and an empty list when max is not positive or the car type
// has no list for the slot. The parts are copies in index order, so callers can use their position
// as a stable order.
std::vector<CarPart> ListSlotParts(uint32_t carType, int slot, int max) {
    std::vector<CarPart> parts;
    CarPartDatabase::CarPartsList groups;
    if (max <= 0 || !CarPartDatabase::GetPartsList(carType, slot, &groups)) return parts;
    const Attrib::Collection* lists = CarPartDatabase::GetPartListsCollection(carType);
    const char* slotName = GetCarSlotNameFromID(slot);
    if (lists == nullptr || slotName == nullptr) return parts;
    // A list whose first collection enumerates the database offers every part
    // of the slot; any other list one part per group.
    const Attrib::Collection* first = CarPartDatabase::GetSlotCollection(carType, slot, 0);
    const bool enumerates = first != nullptr && CarPartDatabase::GetPartNaming(first).mKind ==
                                                    CarPartDatabase::kEnumeratesDatabase;
    // 0x7FFF is just a ceiling for the enumerating case; the loop really ends at the first index
    // without a part or when max is reached.
    const int last = enumerates ? 0x7FFF : groups.mLast;
    for (int n = enumerates ? 0 : groups.mFirst; n <= last && int(parts.size()) < max; ++n) {
        CarPart part;
        if (!CarPartDatabase::GetPartByIndex(&part, carType, groups.mListIndex, n, 0, slot)) {
            // A refused index means the end when enumerating, but just a gap in a group list. With
            // groups 1 to 5 and number 3 refused, the result has four parts.
            if (enumerates) break;
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

// Searches the first 256 parts of the paint slot for one whose LANGUAGEHASH equals the finish key;
// the first match wins. On failure *out keeps its old contents, so callers have to initialise it
// or check the result.
bool FindFinishPart(uint32_t carType, int paintSlot, uint32_t finishKey, CarPart* out) {
    if (paintSlot < 0 || paintSlot >= kNoSlot) return false;
    for (const CarPart& part : ListSlotParts(carType, paintSlot, 256))
        if (part.GetAttributeInt(StringHash("LANGUAGEHASH"), 0) == finishKey) {
            if (out != nullptr) *out = part;
            return true;
        }
    return false;
}

// Purchases cost nothing when the front end is not in state type 0 and the cart is not set to paid
// purchases. A missing manager counts as not being in that state.
bool ArePurchasesFree() {
    FEManager* root = FEManager::Get();
    const bool career = root != nullptr && root->IsInStateOfType(0);
    return !career && !ShoppingCart::Get().mPaidPurchases;
}

// ---- FeColourChooser

FeColourChooser::FeColourChooser(const ScreenConstructorData& data, int swatchSlot, int paintSlot,
                                 uint32_t finishKey)
    : MenuScreen(data), mSwatchSlot(swatchSlot), mPaintSlot(paintSlot), mFixedFinish(finishKey) {
    gChooser = this;
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Push(kChooserSoundSet);
}

FeColourChooser::~FeColourChooser() {
    // Takes back the constructor's Push. Pop names no set, so pushes and pops have to stay paired,
    // with the last opened screen closing first.
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Pop();
    if (gChooser == this) gChooser = nullptr;
}

FeColourChooser* FeColourChooser::Get() {
    return gChooser;
}

uint32_t FeColourChooser::GetCarType() const {
    return CustomizeSession::Get().GetCarType();
}

void FeColourChooser::Sound(int type) const {
    // A negative type stands for no sound, so a reaction can be passed on unchecked.
    if (type >= 0) GarageFlowOutputService::Get().PlaySound(type);
}

void FeColourChooser::SetObjectScript(uint32_t object, const char* script) const {
    FEngSetScript(FEngFindObject(mPackageName, object), FEHashUpper(script), true);
}

void FeColourChooser::SetObjectLanguage(uint32_t object, uint32_t key) const {
    FEngSetLanguageHash(FEngFindObject(mPackageName, object), key);
}

// Stores the slots and nothing more: the swatches on show still belong to the old slot until
// FillSwatches runs.
void FeColourChooser::SetSwatchSlot(int swatchSlot, int paintSlot) {
    mSwatchSlot = swatchSlot;
    mPaintSlot = paintSlot;
}

void FeColourChooser::SetFinishes(const uint32_t* keys, int count) {
    // SetKeys returns a message name, which is hashed and queued so that the package can react to
    // the new list.
    QueueForPackage(FEHashUpper(mModel.Finish().SetKeys(keys, count)));
    SetObjectLanguage(kFinishText, mModel.GetFinishKey());
}

// A finish list set through SetFinishes takes priority; without one, the key given to the
// constructor applies.
uint32_t FeColourChooser::CurrentFinish() const {
    return mModel.Finish().GetCount() > 0 ? mModel.GetFinishKey() : mFixedFinish;
}

// The finish key is ignored: the swatches come from the swatch slot alone. mChosen is dropped
// first because it was built from a swatch of the list being replaced, so a pointer from
// GetChosenPaint must not be kept across this call.
int FeColourChooser::FillSwatches(uint32_t, const CarPart* part, const float* hue) {
    mChosen.reset();
    const std::vector<CarPart> parts = ListSlotParts(GetCarType(), mSwatchSlot, kMaxSwatches);
    return mSwatches.Fill(parts.data(), int(parts.size()), part, hue);
}

void FeColourChooser::ChangeHue() {
    // The bar position is saved before the refill and written back after it, so a change of finish
    // stays at the same place on the hue bar.
    const int at = mModel.HueBar().GetInt();
    FillSwatches(CurrentFinish(), nullptr, nullptr);
    mModel.HueBar().SetValue(float(at));
    DrawGrid();
}

void FeColourChooser::SelectPaint(const PaintRecord* record, const float* hsv) {
    mModel.SelectPaint(mSwatches, record, hsv);
    SetObjectScript(FEHashUpper("SELECTOR_COLOURBAR"), "HIDE");
    // Read after the model has taken the record, so the text shows the finish that is selected by
    // then.
    SetObjectLanguage(kFinishText, mModel.GetFinishKey());
    DrawGrid();
}

void FeColourChooser::SelectByPart(const CarPart& part, float saturation, float value) {
    PaintRecord record;
    record.mSwatch = part;
    // No steps of its own: the cell comes from the saturation and value.
    record.mSaturation = 0xFF;
    record.mBrightness = 0xFF;
    float hsv[3] = {0.0f, saturation, value};
    // The hue is looked up from the swatch itself; saturation and value are the caller's.
    GetSwatchHue(part, &hsv[0]);
    mModel.SelectPaint(mSwatches, &record, hsv);
    SetObjectScript(FEHashUpper("SELECTOR_COLOURBAR"), "HIDE");
    DrawGrid();
}

// Starts from a blank record, so mSwatch stays empty when the bar stands where there is no swatch.
// mPaint is not set here; FECustomizePaint::GetPaintRecord adds it.
void FeColourChooser::GetPaintRecord(PaintRecord* out) {
    if (out == nullptr) return;
    *out = PaintRecord{};
    int s = 0, b = 0;
    mModel.GetSteps(&s, &b);
    out->mSaturation = uint8_t(s);
    out->mBrightness = uint8_t(b);
    if (const CarPart* swatch = mSwatches.GetPart(mModel.HueBar().GetInt())) out->mSwatch = *swatch;
}

// Builds a new part from the current swatch, finish and grid steps on each call. mChosen owns it,
// so the pointer holds until the next call or the next FillSwatches. The result is null without a
// swatch at the bar position or when allocation fails, while a finish that is not found is passed
// on as null.
PaintSelectablePart* FeColourChooser::GetChosenPaint() {
    const CarPart* swatch = mSwatches.GetPart(mModel.HueBar().GetInt());
    if (swatch == nullptr) return nullptr;
    CarPart finish{};
    const bool hasFinish = FindFinishPart(GetCarType(), mPaintSlot, CurrentFinish(), &finish);
    int s = 0, b = 0;
    mModel.GetSteps(&s, &b);
    mChosen.reset(new (std::nothrow) PaintSelectablePart(
        mSwatchSlot, swatch, mPaintSlot, hasFinish ? &finish : nullptr, uint8_t(s), uint8_t(b)));
    return mChosen.get();
}

void FeColourChooser::DrawGrid() {
    const float hue = mSwatches.GetHue(mModel.HueBar().GetInt());
    for (int cell = 0; cell < kGridCells; ++cell) {
        // Cells count from 0 but the package's objects from 1, so cell 0 is COLOUR_SWATCH_1. Cells
        // without an object are skipped.
        FEObject* object = FEngFindObject(mPackageName, FEHashNumbered("COLOUR_SWATCH_%d", cell + 1));
        if (object == nullptr) continue;
        const Rgb8 c = GridCellColour(hue, cell);
        // Packs the colour as opaque ARGB: r 255, g 128, b 0 becomes 0xFFFF8000.
        FEngSetColor(object, 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b));
        FEngSetScript(
            object,
            FEHashUpper(cell == mModel.GetCell() && !mModel.IsBarMode() ? "HIGHLIGHT" : "UNHIGHLIGHT"),
            false);
    }
    // The grid's cursor sits on the selected cell.
    FEObject* cursor = FEngFindObject(mPackageName, kGridSelector);
    FEObject* cell = FEngFindObject(mPackageName, FEHashNumbered("COLOUR_SWATCH_%d", mModel.GetCell() + 1));
    if (cursor != nullptr && cell != nullptr)
        FEngSetObjectCenter(cursor, FEngGetCenterX(cell), FEngGetCenterY(cell));
    // The hue bar: its selector along the base, its value.
    const uint32_t base = FEHashUpper("BASE_COLOURBAR");
    FEObject* baseObject = FEngFindObject(mPackageName, base);
    FEObject* selector = FEngFindObject(mPackageName, FEHashUpper("SELECTOR_COLOURBAR"));
    if (baseObject != nullptr && selector != nullptr)
        FEngSetCenterX(selector,
                       mModel.HueBar().SelectorX(FEngGetLeft(baseObject), FEngGetWidth(baseObject)));
    FEPrintf(mPackageName, FEHashUpper("VALUE_COLOURBAR"), "{0:d}", mModel.HueBar().GetInt());
}

void FeColourChooser::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                          FEPackage* package) {
    using namespace FEStateMessages;
    // Taken before Handle runs, so the test uses the mode the press arrived in, whatever Handle
    // does to it.
    const bool gridDown = message == kDown && !mModel.IsBarMode();
    const ChooserReaction r = mModel.Handle(message);
    // The grid moves first; a direction it did not move by stops here.
    const bool pass = mModel.Filter(message);
    Sound(r.mSound);
    if (r.mSelector != nullptr) SetObjectScript(FEHashUpper("SELECTOR_COLOURBAR"), r.mSelector);
    // The swatches are refilled before OnColourChanged below, which builds its part from them; the
    // other way round it would preview a swatch of the old list.
    if (r.mFinishChanged) {
        SetObjectLanguage(kFinishText, mModel.GetFinishKey());
        ChangeHue();
    }
    if (r.mHandled) DrawGrid();
    if (r.mColourChanged) {
        OnColourChanged();
        UpdateTexts();
    }
    // A step down the grid is the chooser's alone.
    if (gridDown || !pass) return;
    MenuScreen::NotificationMessage(message, object, controllerMask, package);
}

// ---- FECustomizePaint

FECustomizePaint::FECustomizePaint(const ScreenConstructorData& data, int swatchSlot, int paintSlot)
    : FeColourChooser(data, swatchSlot, paintSlot, 0),
      mKind(paintSlot == Slot("BODY_PAINT_GROUP")    ? kPaintBody
            : paintSlot == Slot("WHEEL_PAINT_GROUP") ? kPaintRim
                                                     : kPaintWindow) {
    gPaint = this;
    SetObjectScript(0x32105229, "SHOW");
    SetObjectScript(0x8ACFA9D9, "HIDE");
    QueueForPackage(FEHashUpper("ISNOTWII"));
    // Indexed by mKind. A paint slot that is neither the body nor the wheel group counts as
    // window, which is how MakePaintScreen's WINDOW_TINT slot ends up there.
    static constexpr uint32_t kTitles[3] = {0x1999EB46, 0x183FBFE0, 0x19A3B1D7};
    SetObjectLanguage(FEHashUpper("TITLE_DATA"), kTitles[mKind]);
    if (mKind == kPaintWindow) {
        SetObjectLanguage(0xF6630882, 0xAC258B54);
        SetObjectScript(0x32105229, "HIDE");
        SetObjectScript(0x8ACFA9D9, "HIDE");
        QueueForPackage(0x1E7447B3);
    }
    int count = 0;
    const uint32_t* finishes = GetPaintFinishes(mKind, &count);
    SetFinishes(finishes, count);
    uint32_t targets[6];
    const int targetCount = BuildPaintTargets(mKind, ReadBodyPaintPanels(), targets);
    QueueForPackage(FEHashUpper(mTargets.SetKeys(targets, targetCount)));
    // Runs last because it reads both lists set above: the target key chooses the slots and the
    // finish goes into the preview. It also previews at once, so the car shows the screen's paint
    // before any input.
    OnTargetChanged();
}

FECustomizePaint::~FECustomizePaint() {
    if (gPaint == this) gPaint = nullptr;
}

FECustomizePaint* FECustomizePaint::Get() {
    return gPaint;
}

void FECustomizePaint::GetPaintRecord(PaintRecord* out) {
    FeColourChooser::GetPaintRecord(out);
    // mPaint stays blank when no part of the paint slot carries the current finish.
    if (out != nullptr) FindFinishPart(GetCarType(), mPaintSlot, CurrentFinish(), &out->mPaint);
}

void FECustomizePaint::OnColourChanged() {
    ApplyToTarget(true, false);
}

// Points the chooser at the current target's slots, then loads the paint the session holds for
// them or, failing that, a cell matched to the car's body paint. Either way the result is
// previewed and a copy of the top preview is kept for SwitchTarget to return to.
void FECustomizePaint::OnTargetChanged() {
    PaintTarget target;
    if (FindPaintTarget(mTargets.GetKey(), &target)) SetSwatchSlot(target.mSwatchSlot, target.mPaintSlot);
    SetObjectLanguage(kTargetText, mTargets.GetKey());
    CustomizeSession& session = CustomizeSession::Get();
    PaintRecord record;
    if (session.GetCurrentPaint(mSwatchSlot, mPaintSlot, &record, 0) && record.mSwatch.IsPresent()) {
        FillSwatches(CurrentFinish(), &record.mSwatch, nullptr);
        SelectPaint(&record, nullptr);
    } else {
        FillSwatches(CurrentFinish(), nullptr, nullptr);
        mModel.HueBar().SetValue(0.0f);
        // The car's body paint gives the swatch and the target cell.
        RideInfo ride(session.GetCarType());
        session.BuildPreviewRideInfo(&ride);
        const CarPart* body = ride.GetPart(kCarSlotBodyPaintSwatch);
        // Full saturation and value are the starting point, in case GetPaintValues leaves them
        // alone.
        float s = 1.0f, v = 1.0f;
        ride.GetPaintValues(0, &s, &v);
        if (body != nullptr && body->IsPresent())
            SelectByPart(*body, s, v);
        else
            DrawGrid();
    }
    OnColourChanged();
    // Copied after OnColourChanged, so the copy includes the preview just made. It is a clone
    // because later picks can change the session's own object. No preview leaves the copy null.
    ISelectablePart* top = session.GetTopPreview(0);
    mCommittedPreview.reset(top != nullptr ? top->Clone() : nullptr);
}

// Puts the chosen paint into the session's preview. A target without a group key is previewed by
// itself; the others become members of the group preview with that key. With revert set, an
// existing group loses its latest addition instead. Nothing happens when there is no chosen paint.
void FECustomizePaint::ApplyToTarget(bool deferred, bool revert) {
    CustomizeSession& session = CustomizeSession::Get();
    PaintSelectablePart* paint = GetChosenPaint();
    if (paint == nullptr) return;
    const uint32_t target = mTargets.GetKey();
    // Body paint takes the side mirrors along as its secondary slots; other targets set kNoSlot so
    // that one paint touches one pair of slots.
    if (target == kTargetBody)
        paint->SetSecondaryPaint(Slot("SIDE_MIRROR_PAINT_SWATCH"), Slot("SIDE_MIRROR_PAINT_GROUP"));
    else
        paint->SetSecondaryPaint(kNoSlot, kNoSlot);
    const uint32_t groupKey = GetPaintTargetGroupKey(target);
    if (groupKey == 0) {
        paint->Preview(deferred);
        return;
    }
    GroupSelectablePart* group = session.GetPaintGroup(groupKey);
    // The first paint of a group has nothing to join, so a one-member group is previewed. Clearing
    // mCommitted tells SwitchTarget that there is something to undo.
    if (group == nullptr) {
        GroupSelectablePart fresh(groupKey);
        fresh.AddOrReplace(paint);
        fresh.Preview(deferred);
        mCommitted = false;
        return;
    }
    if (revert) {
        // Undo mirrors how the paint went in: the all-spokes target pushed a whole preview, which
        // is dropped, while other targets added a member, which is removed.
        if (mAllSpokes) {
            session.DropTopPreview();
            mAllSpokes = false;
        } else {
            group->RemoveLastMember();
        }
        if (CustomizeSession::GetGarageDisplay() != nullptr) session.SchedulePreviewRebuild(deferred);
        return;
    }
    if (target == kTargetSpokesAll) {
        // The rear spokes have slots of their own, so the chosen paint is repeated for them. If no
        // twin can be made, the chosen paint goes in alone.
        std::unique_ptr<PaintSelectablePart> twin(paint->MakeSecondaryPaint(
            Slot("WHEEL_SPOKE_REAR_PAINT_SWATCH"), Slot("WHEEL_SPOKE_REAR_PAINT_GROUP")));
        if (mAllSpokes) {
            group->AddOrReplace(paint);
            if (twin != nullptr) group->AddOrReplace(twin.get());
            group->Preview(deferred);
        } else {
            // The first pick on this target pushes a new group on top, and mAllSpokes remembers
            // that. A second pick then updates the group in place instead of pushing another, so a
            // single DropTopPreview undoes both picks.
            mAllSpokes = true;
            GroupSelectablePart fresh(groupKey);
            if (twin != nullptr) fresh.AddOrReplace(twin.get());
            fresh.AddOrReplace(paint);
            session.PushPreview(fresh.Clone(), 0);
            if (CustomizeSession::GetGarageDisplay() != nullptr) session.SchedulePreviewRebuild(deferred);
        }
        return;
    }
    if (!group->AddOrReplace(paint)) mCommitted = false;
    group->Preview(deferred);
}

// Settles the target being left before moving on: a committed one gets its saved preview pushed
// again, an uncommitted one has its last addition taken back. This has to come before Step,
// because ApplyToTarget works on the current target key. With fewer than two targets there is
// nowhere to go.
void FECustomizePaint::SwitchTarget(int direction) {
    if (mTargets.GetCount() < 2) return;
    CustomizeSession& session = CustomizeSession::Get();
    if (mCommitted) {
        if (mCommittedPreview != nullptr) session.PushPreview(mCommittedPreview->Clone(), 0);
        session.SchedulePreviewRebuild(false);
    } else {
        ApplyToTarget(false, true);
    }
    mTargets.Step(direction);
    // Set before OnTargetChanged, whose preview may clear it again; setting it afterwards would
    // hide that the new target has an uncommitted paint.
    mCommitted = true;
    OnTargetChanged();
}

// Makes the current top preview the state SwitchTarget returns to. Without a preview the saved
// copy is null and SwitchTarget just schedules a rebuild.
void FECustomizePaint::Commit() {
    ISelectablePart* top = CustomizeSession::Get().GetTopPreview(0);
    mCommittedPreview.reset(top != nullptr ? top->Clone() : nullptr);
    mCommitted = true;
}

// Target and finish are selected first because OnTargetChanged uses both, refills the swatches and
// selects the session's own paint. The record comes last so that it replaces that selection.
void FECustomizePaint::Restore(uint32_t targetKey, uint32_t finishKey, const PaintRecord& record) {
    mTargets.Select(targetKey);
    mModel.Finish().Select(finishKey);
    OnTargetChanged();
    SelectPaint(&record, nullptr);
}

void FECustomizePaint::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                           FEPackage* package) {
    using namespace FEStateMessages;
    // The first button message steps back one target and the next one steps forward. Both still go
    // on to the chooser below.
    if (message == kButtonPressedFirst || message == kButtonPressedFirst + 1) {
        if (mTargets.GetCount() >= 2) SwitchTarget(message == kButtonPressedFirst ? -1 : 1);
        SetObjectLanguage(kTargetText, mTargets.GetKey());
    }
    FeColourChooser::NotificationMessage(message, object, controllerMask, package);
}

// ---- FeVisualPaint

FeVisualPaint::FeVisualPaint(const ScreenConstructorData& data, int swatchSlot, int paintSlot)
    : FeColourChooser(data, swatchSlot, paintSlot, 0) {
    SetObjectLanguage(FEHashUpper("TITLE_DATA"),
                      paintSlot == Slot("WHEEL_PAINT_GROUP") ? 0x48D5DFE7 : 0x6C195B13);
    if (ArePurchasesFree()) FEngHideObject(mPackageName, kPriceObject);
    PaintRecord record;
    if (CustomizeSession::Get().GetCurrentPaint(mSwatchSlot, mPaintSlot, &record, 0) &&
        record.mSwatch.IsPresent()) {
        FillSwatches(0, &record.mSwatch, nullptr);
        SelectPaint(&record, nullptr);
    } else {
        // Without a current paint the bar starts at the position FillSwatches returns for hue 0,
        // with a negative result taken as 0. Unlike FECustomizePaint, opening this screen previews
        // nothing; the first colour change does.
        const float hue = 0.0f;
        const int at = FillSwatches(0, nullptr, &hue);
        mModel.HueBar().SetValue(float(at > 0 ? at : 0));
        DrawGrid();
    }
    QueueForPackage(FEHashUpper("PLATFORM_NOTWII"));
}

void FeVisualPaint::OnColourChanged() {
    if (PaintSelectablePart* paint = GetChosenPaint()) paint->Preview(true);
}

// ---- FeVisualWindowTint

FeVisualWindowTint::FeVisualWindowTint(const ScreenConstructorData& data)
    : VectorScrollerMenu(data, 0, VectorScroller::kVertical, 106, 4) {
    if (ArePurchasesFree()) FEngHideObject(mPackageName, kPriceObject);
    CustomizeSession& session = CustomizeSession::Get();
    const int slot = Slot("WINDOW_TINT");
    const uint32_t current = session.GetCurrentNameKey(slot, 0);
    int selected = 0, value = 0;
    bool found = false;
    for (const CarPart& part : ListSlotParts(session.GetCarType(), slot, 256)) {
        const StandardSelectablePart tint(slot, &part);
        auto* option = new (std::nothrow)
            CarPartTextOption(tint.GetNameKey(), tint.GetNameKey(), new (std::nothrow) GaragePartOption(tint),
                              true, false, true);
        if (option == nullptr) continue;
        // The value rises only for accepted options, so values have no gaps: if the second of
        // three parts is refused, the others get 0 and 1. The selection relies on this.
        if (!mScroller.AddOption(option, value)) continue;
        // The first option with the fitted tint's name wins if names repeat. Without a match,
        // selected stays 0, the first option.
        if (!found && tint.GetNameKey() == current) {
            selected = value;
            found = true;
        }
        ++value;
    }
    if (mScroller.GetCount() > 0) SelectValue(selected);
    mScroller.Update();
}

// ---- the factory rows

namespace {

bool InStateType(int type) {
    FEManager* root = FEManager::Get();
    return root != nullptr && root->IsInStateOfType(type);
}

// Chooses the screen by state type, and returns null in states that have none here. State 21 pairs
// the body swatch slot with the WINDOW_TINT paint slot, which makes FECustomizePaint take its
// window form.
MenuScreen* MakePaintScreen(const ScreenConstructorData& data) {
    if (InStateType(19))
        return new (std::nothrow) FECustomizePaint(data, Slot("BODY_PAINT_SWATCH"), Slot("BODY_PAINT_GROUP"));
    if (InStateType(20))
        return new (std::nothrow)
            FECustomizePaint(data, Slot("WHEEL_PAINT_SWATCH"), Slot("WHEEL_PAINT_GROUP"));
    if (InStateType(21))
        return new (std::nothrow) FECustomizePaint(data, Slot("BODY_PAINT_SWATCH"), Slot("WINDOW_TINT"));
    if (InStateType(18)) return new (std::nothrow) FeVinylColourChooser(data);
    return nullptr;
}

// The same state types lead to simpler choosers here: 19 and 21 share the body paint screen, while
// 18 gives the vinyl chooser just as in MakePaintScreen.
MenuScreen* MakeChooserScreen(const ScreenConstructorData& data) {
    if (InStateType(18)) return new (std::nothrow) FeVinylColourChooser(data);
    if (InStateType(20))
        return new (std::nothrow) FeVisualPaint(data, Slot("WHEEL_PAINT_SWATCH"), Slot("WHEEL_PAINT_GROUP"));
    if (InStateType(19) || InStateType(21))
        return new (std::nothrow) FeVisualPaint(data, Slot("BODY_PAINT_SWATCH"), Slot("BODY_PAINT_GROUP"));
    return nullptr;
}

} // namespace

void InstallPaintScreens() {
    RegisterScreenFactory("FePaint.fng", &MakePaintScreen);
    RegisterScreenFactory("FeColourChooser.fng", &MakeChooserScreen);
    RegisterScreenFactory("FeVisualWindowTint.fng", [](const ScreenConstructorData& d) -> MenuScreen* {
        return new (std::nothrow) FeVisualWindowTint(d);
    });
}

} // namespace Garage
