/*
 * Runs the screen that reshapes car parts with sliders, and the flow around it. The flow picks a
 * part, either the top preview or, in area mode, that of a body area with sliders, and hands it to
 * ShowPart. That only marks the rows as pending; a later message builds them once the garage car
 * is ready. Slider rows write their values into the part and ask the session for a new preview. On
 * leaving, the flow puts the part in the cart or drops the preview. The live-morph and wind-tunnel
 * switches are file-wide state shared by all of these.
 */
#include "frontend/garage/FEMorphsmith.h"

#include "attrib/Instance.h"
#include "camera/GarageDebugCameraMovers.h"
#include "car/CarSlotID.h"
#include "car/RideInfo.h"
#include "car/config/MorphZones.h"
#include "car/drawing/BodyMorph.h"
#include "car/drawing/CarPartDrawing.h"
#include "core/TickTime.h"
#include "core/Timer.h"
#include "frontend/dal/DALManager.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/ScreenFactory.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/FESoundSets.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/garage/FECustomizeStateManager.h"
#include "frontend/garage/FeGarageMain.h"
#include "frontend/screens/common/FEScreenHelpers.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace Garage {

namespace {

FE_Morphsmith* gMorphsmith = nullptr;
FEMorphsmithStateManager* gMorphsmithFlow = nullptr;
bool gLiveMorph = false;
bool gWindTunnelView = false;

constexpr uint32_t kMorphDataKey = 0x623426DF;
constexpr int kSpeedOptionId = 5052;
constexpr int kSoundBack = 2, kSoundUp = 6, kSoundDown = 5, kSoundLeftTrigger = 13, kSoundRightTrigger = 14;
// Objects and scripts of the slider screen.
constexpr uint32_t kZoneRowObject = 0xC1DE8600, kZoneRowScript = 0x1B20C3, kZoneLabelGroup = 0x9A9A801E,
                   kZoneLabel = 0x21754A54, kSliderGroup = 0x13D7DA50, kSliderHidden = 0x72BFBBC5,
                   kLayoutObject = 0x34102662, kWindTunnelGroup = 0x26D5CA82, kWindTunnelText = 0xBC12AD11,
                   kWindTunnelIcon = 0xC4F177A1;
constexpr uint32_t kLayoutScripts[3] = {0x03B0111B, 0x03B0111C, 0x03B0111D};
constexpr uint32_t kRowObjects[3] = {0xF85A401D, 0xF85A401E, 0xF85A401F};
constexpr uint32_t kLeftArrows[3] = {0x7BCD6704, 0x7BCD6705, 0x7BCD6706};
constexpr uint32_t kRightArrows[3] = {0x7C51B6D7, 0x7C51B6D8, 0x7C51B6D9};
constexpr uint32_t kClick = 0xF459B307, kReleaseA = 0x7EABCA56, kReleaseB = 0xB30793C1;
constexpr uint32_t kForwardUp = 0x1301F220, kForwardBack = 0xCE59C3DA, kForwardDown = 0xDB3DAEF3;
constexpr uint32_t kButton5 = FEStateMessages::kButtonPressedFirst + 5;
constexpr uint32_t kLeftTrigger = FEStateMessages::kLeftTriggerPressed;
constexpr uint32_t kRightTrigger = FEStateMessages::kRightTriggerPressed;
// Objects of the read-outs and the area mode.
constexpr uint32_t kPowerText = 0x5F1268DB, kPowerFormat = 0x365745A8, kSpeedText = 0x5F1268DC;
constexpr uint32_t kAreaArrows[4] = {0x321D4171, 0x321D4172, 1468, 1666};
constexpr uint32_t kAreaTitle = 0x550000E4, kAreaPrompt = 0x6FA8CDEB, kAreaPromptText = 0x8CD6BD6D,
                   kPartPrompt = 0x7C73CA77, kAreaSwitchA = 0x7ACB4C10, kAreaSwitchB = 0x794EEE23;
constexpr uint32_t kTitleA = 0x2616DDAA, kTitleAText = 0x131E9BA6, kTitleB = 0x2616DDAB,
                   kTitleBText = 0x8F415DB3;
constexpr uint32_t kBarLabels[2] = {0x865CAF8D, 0x917A73C4};

void Script(const char* package, uint32_t object, const char* script) {
    FEngSetScript(FEngFindObject(package, object), FEHashUpper(script), true);
}
void Script(const char* package, uint32_t object, uint32_t script) {
    FEngSetScript(FEngFindObject(package, object), script, true);
}
void SendToPackage(const char* package, uint32_t message) {
    if (cFEng* feng = cFEng::Get()) feng->QueuePackageMessage(message, package, nullptr);
}

// The part a zone row of a Morphsmith part is driven by: the part itself,
// or for a body kit the kit's part the preview car carries in the zone's
// slot.
const CarPart* DrivingPart(const MorphsmithSelectablePart& part, int zoneIndex, RideInfo* preview) {
    // Callers keep the preview configuration alive while they use the returned part, since for a
    // body kit the part is looked up in it. Null means the row has nothing to shape: the index
    // lies outside the part's zones, or the kit's slot holds no present part.
    const MorphZoneSet zones = part.GetZones();
    if (zoneIndex < 0 || zoneIndex >= zones.mCount || zoneIndex > 2) return nullptr;
    // Only a body kit needs the preview configuration. Other parts answer for themselves, so a
    // null preview does not matter to them.
    if (part.GetSlot() != kCarSlotBody) return part.GetCarPart();
    if (preview == nullptr || !CustomizeSession::Get().BuildPreviewRideInfo(preview)) return nullptr;
    const CarPart* p = preview->GetPart(zones.mSlots[zoneIndex]);
    return p != nullptr && p->IsPresent() ? p : nullptr;
}

} // namespace

// The first and last numbers of a row must agree with kSubStateZones below: zone 12 stands there
// at index 4 and zone 13 at index 6. A row added here needs its zone in that table too.
const MorphsmithArea kMorphsmithAreas[kNumMorphsmithAreas] = {
    {0, 0xF7DDE573, kCarSlotBumperFront, 0},
    {12, 0x7F99970C, kCarSlotHood, 4},
    {13, 0xA8E69AE0, kCarSlotSpoiler, 6},
};

namespace {
// The zone each sub-state (body area) shows.
constexpr int kSubStateZones[10] = {0, 1, 2, 16, 12, 14, 13, 4, 5, 15};
} // namespace

int MorphsmithSubStateOfSlot(int slot) {
    // A body kit is shaped in the front bumper's area.
    const int zone = slot == kCarSlotBody ? 0 : GetSlotMorphZone(slot);
    // The index in the table is the sub-state, so zone 13 gives 6. A zone that is not listed gives
    // -1, which the caller has to handle; Start turns it into 0.
    for (int s = 0; s < 10; ++s)
        if (kSubStateZones[s] == zone) return s;
    return -1;
}

int MorphsmithZoneOfSubState(int subState) {
    return subState >= 0 && subState < 10 ? kSubStateZones[subState] : kNoMorphZone;
}

// Gives the number of sliders a part offers in one zone, which is the number of its morph models
// there apart from the base shape. A missing part or a zone out of range gives 0.
int GetMorphZoneSliderCount(const CarPart* part, int zone) {
    if (part == nullptr || !part->IsPresent() || zone < 0 || zone >= Morphsmith::kZones) return 0;
    uint32_t hashes[BodyMorph::kZoneHashes] = {};
    // CountZoneTargets takes a table covering all zones, so the part's models go in at this zone's
    // own offset and the other entries stay zero.
    for (int k = 0; k < BodyMorph::kModelsPerZone; ++k)
        hashes[zone * BodyMorph::kModelsPerZone + k] = part->GetModelNameHash(0, 0, k);
    // The zone's models less its base model.
    const int models = Morphsmith::CountZoneTargets(zone, hashes);
    // The first model is the base shape and has no slider of its own: 4 models with a base give 3
    // sliders, 4 without one give 4. The clamp below catches a base hash with a count of 0, which
    // would give -1.
    const int n = hashes[zone * BodyMorph::kModelsPerZone] != 0 ? models - 1 : models;
    return n < 0 ? 0 : n;
}

void SetLiveMorphSwitch(bool on) {
    // The switch is kept even when no garage screen exists to take it, so GetLiveMorphSwitch
    // answers with the last request.
    gLiveMorph = on;
    if (FeGarageMain* garage = FeGarageMain::Get()) garage->SetMorphPreview(on);
}
bool GetLiveMorphSwitch() {
    return gLiveMorph;
}
void SetWindTunnelViewSwitch(bool on) {
    gWindTunnelView = on;
    SetWindTunnelActive(on ? 1u : 0u);
}
bool GetWindTunnelViewSwitch() {
    return gWindTunnelView;
}

// ---- the Morphsmith part's zone rows

int MorphsmithSelectablePart::GetSliderCount(int zoneIndex) const {
    if (zoneIndex < 0 || zoneIndex > 2) return 0;
    const MorphZoneSet zones = GetZones();
    if (zoneIndex >= zones.mCount) return 0;
    // A failed allocation is passed on as null: a body kit then reports 0 sliders, while other
    // parts do not need the preview.
    std::unique_ptr<RideInfo> preview(new (std::nothrow) RideInfo());
    return GetMorphZoneSliderCount(DrivingPart(*this, zoneIndex, preview.get()), zones.mZones[zoneIndex]);
}

void MorphsmithSelectablePart::MakeZoneCurrent(int slider, int zoneIndex) const {
    CustomizeSession& session = CustomizeSession::Get();
    // The highlight comes on before the index is checked, so an index outside the part's zones
    // changes the highlight but not the current zone.
    session.SetZoneHighlight(true);
    const MorphZoneSet zones = GetZones();
    if (zoneIndex < 0 || zoneIndex >= zones.mCount) return;
    if (GarageDisplay* display = CustomizeSession::GetGarageDisplay())
        display->SetCurrentZone(zones.mZones[zoneIndex], slider);
}

// True when the part driving the row has a morph data attribute whose reference leads to an
// existing collection. BuildSliders offers the wind-tunnel view on this answer.
bool MorphsmithSelectablePart::HasMorphTargets(int zoneIndex) const {
    std::unique_ptr<RideInfo> preview(new (std::nothrow) RideInfo());
    const CarPart* part = DrivingPart(*this, zoneIndex, preview.get());
    if (part == nullptr || part->mCollection == nullptr) return false;
    const Attrib::Instance inst(part->mCollection);
    const Attrib::Attribute data = inst.Get(kMorphDataKey);
    // The reference is read as two 32-bit words, so an element shorter than 8 bytes is refused
    // before the read.
    if (!data.IsValid() || data.mNode->mDefinition->GetElementSize() < 8) return false;
    const auto* ref = static_cast<const uint32_t*>(data.GetElementPointer(0));
    return ref != nullptr && Attrib::FindCollection(ref[0], ref[1]) != nullptr;
}

// Returns 0 whenever there is no label to show: bad indices, no record, or a slider beyond the
// count the record gives for the zone.
uint32_t MorphsmithSelectablePart::GetSliderLabelKey(int zoneIndex, int slider) const {
    if (zoneIndex < 0 || zoneIndex > 2 || slider < 0 || mPart == nullptr) return 0;
    const FEPartRecord* record = GetFrontEndRecord();
    if (record == nullptr || slider >= record->mSliderCounts[zoneIndex]) return 0;
    // The label list is an attribute of the collection that holds the
    // record list: the reference names it by key.
    FEPartRecord unused;
    // Only the success of the read matters here; the record it fills is thrown away.
    if (!ReadFrontEndRecord(*mPart, &unused) || mPart->mCollection == nullptr) return 0;
    const Attrib::Instance inst(mPart->mCollection);
    const Attrib::Attribute labels = inst.Get(record->mSliderLabels[zoneIndex]);
    if (!labels.IsValid() || uint32_t(slider) >= labels.GetLength() ||
        labels.mNode->mDefinition->GetElementSize() < sizeof(uint32_t))
        return 0;
    uint32_t key = 0;
    // The key is copied as bytes, so the attribute data need not be aligned for a 32-bit read.
    std::memcpy(&key, labels.GetElementPointer(uint32_t(slider)), sizeof key);
    return key;
}

// ---- the slider row

MS_Slider::MS_Slider(FE_Morphsmith* screen, uint32_t label, int zoneIndex, int slider, float value)
    : FEToggleWidget(label, true, 0), mScreen(screen), mSlider(slider, zoneIndex, value) {}

void MS_Slider::Draw() {
    SetLabel(0);
    // The bar is preferred as the fill object and sliderFill stands in when there is none. With
    // neither, only the label is drawn.
    if (FEObject* fill = bar != nullptr ? bar : sliderFill) FEngSetValue(fill, mSlider.GetFill());
}

// Up, down and kScreenReady make this slider's zone the current one and show its label; left and
// right step the value. Without a part neither happens, and the row is just redrawn.
void MS_Slider::OnMessage(const char*, uint32_t message) {
    MorphsmithSelectablePart* part = mScreen != nullptr ? mScreen->GetPart() : nullptr;
    const bool vertical = message == FEStateMessages::kUp || message == FEStateMessages::kDown ||
                          message == FE_Morphsmith::kScreenReady;
    const int direction = message == FEStateMessages::kRight ? 1 : message == FEStateMessages::kLeft ? -1 : 0;
    if (vertical && part != nullptr) {
        part->MakeZoneCurrent(mSlider.GetSlider(), mSlider.GetZone());
        mScreen->SetSliderLabel(part->GetSliderLabelKey(mSlider.GetZone(), mSlider.GetSlider()));
        SetLiveMorphSwitch(true);
    } else if (direction != 0 && part != nullptr) {
        // The value reaches the part only when Step returns true. The tick count goes in with the
        // direction, so a step can depend on time as well.
        if (mSlider.Step(direction, RealTimeTicks, mScreen->GetSteps())) {
            SetLiveMorphSwitch(true);
            part->SetMorphValue(mSlider.GetSlider(), mSlider.GetValue(), mSlider.GetZone());
        }
    }
    // Any of the four directions asks for a rebuild, even when Step returned false. kScreenReady
    // is left out; BuildSliders sends it itself to the first row.
    if ((vertical && message != FE_Morphsmith::kScreenReady) || direction != 0)
        CustomizeSession::Get().SchedulePreviewRebuild(false);
    Draw();
}

// ---- the screen

FE_Morphsmith::FE_Morphsmith(const ScreenConstructorData& data)
    : ArrayWidgetMenu(data, kRows), mStats(data.packageName, 2, 0.0f, 1.0f), mSteps(ReadMorphSliderSteps()) {
    // What is registered from here on, the screen pointer, the session's view and the sound set,
    // is undone in the destructor. A new registration needs its counterpart there.
    gMorphsmith = this;
    CustomizeSession::SetMorphsmithView(this);
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Push(kSoundSet);
    const char* p = MenuScreen::GetPackageName();
    FEngSetLanguageHash(FEngFindObject(p, kTitleA), kTitleAText);
    FEngSetLanguageHash(FEngFindObject(p, kTitleB), kTitleBText);
    CustomizeSession::Get().SchedulePreviewRebuild(true);
}

FE_Morphsmith::~FE_Morphsmith() {
    // Both switches outlive the screen, being file-wide, so they are turned off here; otherwise
    // the garage would stay in the morph preview and wind-tunnel view after the screen has gone.
    SetWindTunnelViewSwitch(false);
    SetLiveMorphSwitch(false);
    if (FESoundSetStack* sounds = FESoundSetStack::Get()) sounds->Pop();
    CustomizeSession::SetMorphsmithView(nullptr);
    if (gMorphsmith == this) gMorphsmith = nullptr;
}

FE_Morphsmith* FE_Morphsmith::Get() {
    return gMorphsmith;
}

int FE_Morphsmith::GetZoneIndex() const {
    // mRow counts the rows on display, and mZones turns it into the zone index the part's methods
    // expect. A part without rows is shaped through its zone 0.
    return mRows.mCount > 0 ? mRows.mZones[mRow] : 0;
}

MS_Slider* FE_Morphsmith::GetSliderRow(int row) const {
    auto* datum = static_cast<WidgetDatum*>(GetDatum(row));
    // The casts rely on BuildSliders filling this list with MS_Slider rows. Another kind of widget
    // in it would break them.
    return datum != nullptr ? static_cast<MS_Slider*>(datum->widget) : nullptr;
}

void FE_Morphsmith::ShowPart(ISelectablePart* part, uint32_t areaLabel) {
    mAreaLabel = areaLabel;
    // A part that is not a Morphsmith part is treated as no part, which also makes the downcast
    // valid.
    mPart = part != nullptr && part->IsMorphsmith() ? static_cast<MorphsmithSelectablePart*>(part) : nullptr;
    mRows = MorphZoneRows{};
    // Zone rows are worked out only without an area label. In area mode the row list stays empty,
    // StepRow does nothing, and the title comes from the area.
    if (areaLabel == 0 && mPart != nullptr) {
        uint32_t kitType = 0;
        if (const CarPart* p = mPart->GetCarPart()) kitType = p->mPaintFlags;
        mRows = GetMorphZoneRows(mPart->GetSlot(), int(kitType));
    }
    // The row always starts again at 0, which is why StepRow has to set its own row after calling
    // this.
    mRow = 0;
    if (mPart != nullptr) mPart->MakeZoneCurrent(0, GetZoneIndex());
    SetLiveMorphSwitch(false);
    CustomizeSession::Get().SchedulePreviewRebuild(false);
    // The rows are built on the first message once the garage car is ready.
    mBuildPending = true;
}

void FE_Morphsmith::BuildSliders() {
    mBuildPending = false;
    CustomizeSession& session = CustomizeSession::Get();
    const char* p = MenuScreen::GetPackageName();
    if (mPart != nullptr && !session.IsPartInstalled(mPart)) {
        session.ResetTopPreview(0);
        session.RefreshMenus();
    }
    // The old rows go before the new ones are added, since the number of sliders differs from part
    // to part and zone to zone.
    ClearData();
    if (mRows.mCount > 0) {
        // mBuilt is set at the end of this method, so the opening row is chosen on the first build
        // only. Later builds keep the row that StepRow picked.
        if (!mBuilt && mPart != nullptr) {
            // A rear part opens on its rear row.
            const int row = GetSlotPairPosition(mPart->GetSlot());
            if (row > 0 && row < mRows.mCount) mRow = row;
        }
        Script(p, kZoneRowObject, kZoneRowScript);
        Script(p, kZoneLabelGroup, "SHOW");
        FEngSetLanguageHash(FEngFindObject(p, kZoneLabel), mRows.mLabels[mRow]);
    } else if (mAreaLabel != 0) {
        Script(p, kZoneLabelGroup, "SHOW");
        FEngSetLanguageHash(FEngFindObject(p, kZoneLabel), mAreaLabel);
    } else {
        Script(p, kZoneRowObject, "POS1");
        Script(p, kZoneLabelGroup, "HIDE");
    }
    const int zoneIndex = GetZoneIndex();
    const int n = mPart != nullptr ? mPart->GetSliderCount(zoneIndex) : 0;
    FEngSetVisible(FEngFindObject(p, kSliderGroup), n != 0);
    Script(p, kSliderHidden, "HIDE");
    // Three layouts cover all counts: 0 or 1 sliders take the first, 2 the second, 3 or more the
    // third.
    Script(p, kLayoutObject, kLayoutScripts[n <= 1 ? 0 : n == 2 ? 1 : 2]);
    // Row 0 is shown in every case. With n = 2 rows 0 and 1 are shown and row 2 is hidden; with n
    // = 0 all are shown, but the slider group that was set above is invisible.
    const bool all = n == 0 || n >= 3;
    for (int row = 0; row < kRows; ++row)
        Script(p, kRowObjects[row], row == 0 || all || row < n ? "SHOW" : "HIDE");
    for (int i = 0; i < n; ++i) {
        char label[40];
        // The labels count from 1, so slider 0 is named CUST_MORPHSMITH_ZONE1.
        std::snprintf(label, sizeof label, "CUST_MORPHSMITH_ZONE%d", i + 1);
        AddSliderRow(*this, new (std::nothrow) MS_Slider(this, FEHashUpper(label), zoneIndex, i,
                                                         mPart->GetMorphValue(i, zoneIndex)));
    }
    SetSelection(0, 0);
    RefreshSlots();
    mWindTunnelAvailable = mPart != nullptr && mPart->HasMorphTargets(zoneIndex);
    // The view starts switched on wherever the part has morph targets, and each rebuild resets it
    // to that, whatever the player had chosen for the row before.
    mWindTunnelOn = mWindTunnelAvailable;
    SetWindTunnelViewSwitch(mWindTunnelOn);
    Script(p, kWindTunnelGroup, mWindTunnelAvailable ? "SHOW" : "HIDE");
    FEngSetLanguageHash(FEngFindObject(p, kWindTunnelText),
                        mWindTunnelAvailable ? kWindTunnelOn : kWindTunnelOff);
    FEngSetVisible(FEngFindObject(p, kWindTunnelIcon), mWindTunnelAvailable);
    // No direction has been pressed yet, so the first slider is sent kScreenReady by hand. This
    // makes its zone current, shows its label and turns live morph on.
    if (MS_Slider* first = GetSliderRow(0)) first->OnMessage(p, kScreenReady);
    SendToPackage(p, FEHashUpper("SHOW_SLIDERS"));
    mBuilt = true;
}

void FE_Morphsmith::ShowStats(const DALVehicleCommands::GetWindTunnelCarStats& stats) {
    const char* p = MenuScreen::GetPackageName();
    // Two bars: downforce and grip.
    for (int i = 0; i < 2; ++i)
        mStats.SetBar(i, kBarLabels[i], 0, stats.mBars[i]);
    char text[64] = {};
    const FEFormatArg power[1] = {FEFormatArg(stats.mHorsepower)};
    FELocalizedVsprintf(text, kPowerFormat, FEFormatArgs{power, 1});
    // The finished text goes in as an argument of a plain string format, so that it is not itself
    // read as a format.
    FEPrintf(p, kPowerText, "{0:s}", static_cast<const char*>(text));
    int option = 0;
    DALManager::Get().GetInt(kSpeedOptionId, &option, -1, -1, -1);
    uint32_t format = 0;
    // The option decides both the number and the format key that goes with it, so the two have to
    // be used together. The option stays 0 if the lookup writes nothing.
    const float speed = TopSpeedReadout(stats.mTopSpeedMph, option, &format);
    const FEFormatArg top[1] = {FEFormatArg(speed)};
    FELocalizedVsprintf(text, format, FEFormatArgs{top, 1});
    FEPrintf(p, kSpeedText, "{0:s}", static_cast<const char*>(text));
}

void FE_Morphsmith::ShowSingleArea() {
    for (uint32_t arrow : kAreaArrows)
        FEngHide(FEngFindObject(MenuScreen::GetPackageName(), arrow));
}

void FE_Morphsmith::SetupAreaMode(bool several) {
    const char* p = MenuScreen::GetPackageName();
    FEngSetLanguageHash(FEngFindObject(p, FEHashUpper("TITLE_DATA")), kAreaTitle);
    FEngSetLanguageHash(FEngFindObject(p, kAreaPrompt), kAreaPromptText);
    FEngHide(FEngFindObject(p, kPartPrompt));
    if (!several) {
        FEngHide(FEngFindObject(p, kAreaSwitchA));
        FEngHide(FEngFindObject(p, kAreaSwitchB));
    }
}

void FE_Morphsmith::StepRow(int step) {
    if (mRows.mCount <= 0) return;
    // Adding the count keeps the dividend from going negative, so steps of one wrap both ways:
    // with 2 rows, a step of -1 from row 0 gives (0 - 1 + 2) % 2 = 1.
    const int row = (mRow + step + mRows.mCount) % mRows.mCount;
    // ShowPart resets the row to 0 and makes that row's zone current. The new row is therefore
    // computed before the call, stored after it, and its zone made current again.
    ShowPart(mPart, mAreaLabel);
    mRow = row;
    if (mPart != nullptr) mPart->MakeZoneCurrent(0, GetZoneIndex());
}

void FE_Morphsmith::NotificationMessage(uint32_t message, FEObject* object, uint32_t controllerMask,
                                        FEPackage* package) {
    const char* p = MenuScreen::GetPackageName();
    // While a build is pending every message is used up here, including the one that finds the car
    // ready and builds the rows. Without a garage display there is no car to wait for.
    if (mBuildPending) {
        GarageDisplay* display = CustomizeSession::GetGarageDisplay();
        if (display == nullptr || display->IsCarReady()) BuildSliders();
        return;
    }
    if (!mBuilt) return;
    if (message == kLeftTrigger) {
        FEPlayEventSound(kSoundLeftTrigger);
        StepRow(-1);
        return;
    }
    if (message == kRightTrigger) {
        FEPlayEventSound(kSoundRightTrigger);
        StepRow(+1);
        return;
    }
    if (message == kButton5 && mWindTunnelAvailable) {
        mWindTunnelOn = !mWindTunnelOn;
        SetWindTunnelViewSwitch(mWindTunnelOn);
        SetLiveMorphSwitch(true);
        FEngSetLanguageHash(FEngFindObject(p, kWindTunnelText),
                            mWindTunnelOn ? kWindTunnelOn : kWindTunnelOff);
        FEngSetVisible(FEngFindObject(p, kWindTunnelIcon), mWindTunnelOn);
        return;
    }
    // These three messages are handed to the base menu as the ordinary up, down and back, so it
    // needs no knowledge of them.
    if (message == kForwardUp || message == kForwardBack || message == kForwardDown) {
        const uint32_t as = message == kForwardUp     ? FEStateMessages::kUp
                            : message == kForwardDown ? FEStateMessages::kDown
                                                      : FEStateMessages::kBack;
        ArrayWidgetMenu::NotificationMessage(as, object, controllerMask, package);
        return;
    }
    if (message == kClick && object != nullptr) {
        for (int row = 0; row < kRows; ++row) {
            // The arrows belong to the visible slots, not to the data rows. With the list scrolled
            // to top index 1, the arrow of slot 2 steps data row 3.
            const bool left = object->nameHash == kLeftArrows[row],
                       right = object->nameHash == kRightArrows[row];
            if (left || right) {
                const uint32_t step = left ? FEStateMessages::kLeft : FEStateMessages::kRight;
                if (MS_Slider* slider = GetSliderRow(GetTopIndex() + row)) slider->OnMessage(p, step);
                // Holding an arrow repeats its step: the click gives the first step at once and
                // starts the timer, which works in seconds rather than ticks.
                mRepeat.Start(step, double(RealTimeTicks) * TickTime::kSecondsPerTick);
                mRepeatObject = object;
                return;
            }
            // A slot can be on screen without a slider behind it, so the row is checked against
            // the data count before it is selected.
            if (object->nameHash == kRowObjects[row] && GetTopIndex() + row < GetDatumCount()) {
                // The old index is read before the selection moves, because the sound depends on
                // the direction of the move.
                const int before = GetSelectedIndex();
                SetSelection(GetTopIndex() + row, GetTopIndex());
                FEPlayEventSound(GetTopIndex() + row < before ? kSoundUp : kSoundDown);
                RefreshSlots();
                return;
            }
        }
    }
    // A release stops the repeat but does not return, so the base menu sees the message too.
    if (message == kReleaseA || message == kReleaseB) {
        mRepeat.Stop();
        mRepeatObject = nullptr;
    }
    // The repeat has no timer callback of its own: each message that gets this far lets Tick
    // compare the time, and a result other than 0 is the step to send again.
    if (mRepeat.IsOn()) {
        const double now = double(RealTimeTicks) * TickTime::kSecondsPerTick;
        if (const uint32_t again = mRepeat.Tick(now, mRepeatObject != nullptr))
            if (MS_Slider* slider = GetSliderRow(GetSelectedIndex())) slider->OnMessage(p, again);
    }
    ArrayWidgetMenu::NotificationMessage(message, object, controllerMask, package);
}

// ---- the flow

FEMorphsmithStateManager::FEMorphsmithStateManager(FEStateManager* parent, const uint32_t words[8],
                                                   bool areaMode)
    : FEStateManager(parent, 0), mAreaMode(areaMode) {
    for (int i = 0; i < 8; ++i)
        mWords[i] = words != nullptr ? words[i] : 0;
    gMorphsmithFlow = this;
    if (!mAreaMode) return;
    // Area mode looks at the previewed car to find the areas that have sliders. If the
    // configuration cannot be built, the scan is skipped.
    std::unique_ptr<RideInfo> ride(new (std::nothrow) RideInfo());
    if (ride == nullptr || !CustomizeSession::Get().BuildPreviewRideInfo(ride.get())) return;
    for (int row = 0; row < kNumMorphsmithAreas; ++row) {
        const MorphsmithArea& area = kMorphsmithAreas[row];
        const CarPart* part = ride->GetPart(area.mSlot);
        // A part waiting in the cart stands in for the one on the car. A cart item without a part
        // means the slot will be empty, so the area gets no sliders.
        if (const ShoppingCartItem* item = ShoppingCart::Get().FindBySlot(area.mSlot))
            part = item->mPart != nullptr ? item->mPart->GetCarPart() : nullptr;
        mAvailable[row] = GetMorphZoneSliderCount(part, area.mZone) > 0;
        if (mAvailable[row]) {
            ++mAvailableCount;
            // The first area with sliders becomes the starting one. A negative index means none
            // was found, and SelectArea then does nothing.
            if (mArea < 0) mArea = row;
        }
    }
}

FEMorphsmithStateManager::~FEMorphsmithStateManager() {
    if (gMorphsmithFlow == this) gMorphsmithFlow = nullptr;
}

FEMorphsmithStateManager* FEMorphsmithStateManager::Get() {
    return gMorphsmithFlow;
}

void FEMorphsmithStateManager::Start() {
    mStartTicks = RealTimeTicks;
    int subState = 0;
    // Area mode enters in sub-state 0, which OnActivate takes as its cue to select an area.
    // Otherwise the slot of the previewed part decides, and a slot without a sub-state falls back
    // to 0.
    if (!mAreaMode) {
        const ISelectablePart* top = CustomizeSession::Get().GetTopPreview(0);
        subState = top != nullptr ? MorphsmithSubStateOfSlot(top->GetSlot()) : 0;
        if (subState < 0) subState = 0;
    }
    SwitchToPackage(FE_Morphsmith::kPackage, subState);
}

void FEMorphsmithStateManager::SelectArea() {
    if (mArea < 0) return;
    CustomizeSession& session = CustomizeSession::Get();
    const MorphsmithArea& area = kMorphsmithAreas[mArea];
    std::unique_ptr<RideInfo> ride(new (std::nothrow) RideInfo());
    if (ride == nullptr) return;
    session.BuildPreviewRideInfo(ride.get());
    if (area.mSlot == kCarSlotBumperFront) {
        // The body area shapes the installed body kit.
        SelectablePartList kits;
        BuildBodyKitList(&kits, nullptr);
        for (ISelectablePart* kit = kits.First(); kit != nullptr; kit = kit->mNext) {
            const CarPart* p = kit->GetCarPart();
            // The kit to shape is the one matching the car in both type and number; either alone
            // could fit several kits.
            if (p != nullptr && int(p->mPaintFlags) == ride->mKitType &&
                int(p->mKitNumber) == ride->mKitIndex) {
                kit->Preview(true);
                break;
            }
        }
    } else if (const ShoppingCartItem* item = ShoppingCart::Get().FindBySlot(area.mSlot);
               item != nullptr && item->mPart != nullptr) {
        item->mPart->Preview(true);
    } else {
        // Neither a kit nor in the cart: the car's own part is wrapped, and its present morph
        // values are loaded before the preview, so that the sliders start from the current shape.
        MorphsmithSelectablePart part(area.mSlot, ride->GetPart(area.mSlot));
        LoadCurrentMorphValues(&part, ride.get());
        part.Preview(true);
    }
    session.SchedulePreviewRebuild(false);
    if (FE_Morphsmith* screen = FE_Morphsmith::Get()) {
        // The part is read back from the session because the branches above set the top preview in
        // different ways. The area's label makes ShowPart leave out the zone rows.
        screen->ShowPart(session.GetTopPreview(0), area.mLabel);
        if (mAvailableCount == 1) screen->ShowSingleArea();
    }
    SetSubState(area.mSubState);
}

void FEMorphsmithStateManager::OnActivate() {
    FE_Morphsmith* screen = FE_Morphsmith::Get();
    if (mAreaMode && GetSubState() == 0) {
        SelectArea();
        if (screen != nullptr) screen->SetupAreaMode(mAvailableCount > 1);
        return;
    }
    if (screen != nullptr) screen->ShowPart(CustomizeSession::Get().GetTopPreview(0), 0);
}

void FEMorphsmithStateManager::OnAccept() {
    // Area mode has no accept step: StepArea and OnBack put its changes in the cart.
    if (mAreaMode) return;
    CustomizeSession& session = CustomizeSession::Get();
    SetWindTunnelViewSwitch(false);
    // The selection has to go into the cart before the preview is cleared.
    ShoppingCart::Get().AddTopSelection();
    session.ClearPreview(0);
    PlayFESoundByName("SOUND_CUST_INSTALL");
    ExitWithResult(0, false);
}

void FEMorphsmithStateManager::OnBack() {
    CustomizeSession& session = CustomizeSession::Get();
    SetWindTunnelViewSwitch(false);
    // Backing out of area mode keeps the shape by putting it in the cart. From a single part it
    // gives the change up and drops the preview.
    if (mAreaMode) {
        ShoppingCart::Get().AddTopSelection();
    } else {
        // Live morph is on only for the one rebuild and goes off again before the preview is
        // dropped.
        SetLiveMorphSwitch(true);
        if (FeGarageMain* garage = FeGarageMain::Get()) garage->RequestCarRefresh();
        session.RebuildPreview();
        SetLiveMorphSwitch(false);
        session.DropTopPreview();
    }
    FEPlayEventSound(kSoundBack);
    ExitWithResult(1, false);
}

void FEMorphsmithStateManager::StepArea(int step) {
    // The current area's shape goes into the cart before the move; SelectArea looks there first
    // for a part when the player returns to the area.
    ShoppingCart::Get().AddTopSelection();
    for (int i = 1; i <= kNumMorphsmithAreas; ++i) {
        // Adding 6 keeps the dividend from going negative: from area 0, a step of -1 gives (0 - 1
        // + 6) % 3 = 2. Areas without sliders are passed over, and the third try lands on the
        // starting area again.
        const int row = (mArea + step * i + kNumMorphsmithAreas * 2) % kNumMorphsmithAreas;
        if (mAvailable[row]) {
            mArea = row;
            break;
        }
    }
    SelectArea();
}

float FEMorphsmithStateManager::GetCameraTurn() const {
    return mAppliedTurn;
}

void FEMorphsmithStateManager::TurnCamera(int trigger, float rate) {
    FeGarageMain* garage = FeGarageMain::Get();
    if (garage != nullptr && !garage->GetInput().IsActive()) return;
    // Each trigger keeps its own rate and the larger magnitude wins. Press left (1.0), then right
    // (-1.0): the magnitudes are equal, so the camera keeps turning at 1.0. Release left, and the
    // right trigger's -1.0 takes over.
    mTurn[trigger] = rate;
    const float a = mTurn[0], b = mTurn[1];
    const float ma = a < 0 ? -a : a, mb = b < 0 ? -b : b;
    if (ma == 0.0f && mb == 0.0f)
        mAppliedTurn = 0.0f;
    else if (ma > mb)
        mAppliedTurn = a;
    else if (mb > ma)
        mAppliedTurn = b;
    // Equal magnitudes: the camera keeps its rate.
    if (garage != nullptr && garage->GetCameraMover() != nullptr)
        garage->GetCameraMover()->SetOrbitInputX(mAppliedTurn, true);
}

void FEMorphsmithStateManager::OnLeftTriggerPressed() {
    const int s = GetSubState();
    // 0, 4 and 6 are the sub-states of the three areas in kMorphsmithAreas. There the trigger
    // steps between areas, given area mode and at least two with sliders, and it does not turn the
    // camera.
    if (s == 0 || s == 4 || s == 6) {
        if (mAreaMode && mAvailableCount >= 2) StepArea(-1);
        return;
    }
    TurnCamera(0, 1.0f);
}

void FEMorphsmithStateManager::OnRightTriggerPressed() {
    const int s = GetSubState();
    if (s == 0 || s == 4 || s == 6) {
        if (mAreaMode && mAvailableCount >= 2) StepArea(+1);
        return;
    }
    // The sign is opposite to the left trigger's, so the two turn the camera in opposite
    // directions.
    TurnCamera(1, -1.0f);
}

void FEMorphsmithStateManager::OnLeftTriggerReleased() {
    // A release is passed on in every sub-state. Where the press did not turn the camera, this
    // just writes a rate of 0 again.
    TurnCamera(0, 0.0f);
}

void FEMorphsmithStateManager::OnRightTriggerReleased() {
    TurnCamera(1, 0.0f);
}

int FEMorphsmithStateManager::OnFEngMsg(uint32_t message, int sound) {
    // The swallowed message gets -1 in place of its sound; other messages keep the sound they came
    // with.
    return message == kSwallowedMessage ? -1 : sound;
}

namespace {
FEStateManager* MakeMorphsmith(const FEFlowRequest& r) {
    // The customise flow hands over its current car record.
    uint32_t words[8] = {};
    // The record is copied word by word, so the assertion stops the build if its size ever differs
    // from eight words. Without a customise flow the words stay zero.
    if (const FECustomizeStateManager* flow = FECustomizeStateManager::Current()) {
        static_assert(sizeof(DALCarListEntry) == sizeof words);
        std::memcpy(words, &flow->CurrentCar(), sizeof words);
    }
    // An entry value other than 0 opens the flow in area mode.
    return new (std::nothrow) FEMorphsmithStateManager(r.parent, words, r.entryValue != 0);
}
MenuScreen* MakeMorphsmithScreen(const ScreenConstructorData& data) {
    return new (std::nothrow) FE_Morphsmith(data);
}
} // namespace

void InstallMorphsmithScreens() {
    // Both registrations belong together: the flow switches to the screen by its package name,
    // which the second line ties to FE_Morphsmith.
    FEFlows::Register(FEMorphsmithStateManager::kFlowName, &MakeMorphsmith);
    RegisterScreenFactory(FE_Morphsmith::kPackage, &MakeMorphsmithScreen);
}

} // namespace Garage
