/*
 * Copies a race-day record into plain fields and writes those fields into the objects of a
 * front-end package. Fill resolves texts, icons and distances through the data layer and ends in
 * Show, which writes the whole panel and resets the selection to event 1; SelectEvent then writes
 * the highlight and the two lines of the chosen event. MoveSelection changes the selection and
 * goes through SelectEvent again. Since everything shown is kept in the fields, Show can be
 * repeated without the record. Without a package the fields still change but nothing is drawn.
 */
#include "online/play/screens/RaceDayPanel.h"

#include "core/Hash.h"
#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/career/FEMapView.h"
#include "frontend/screens/career/FERaceDaySettings.h"
#include "frontend/screens/common/FEScreenHelpers.h"
#include "gameplay/GRaceDayRecord.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kDalTrackName = 4008, kDalRaceHandle = 3024, kDalTypeName = 3047, kDalIcon = 3058,
              kDalPreview = 3051, kDalLength = 3001, kDalMetric = 5052;
constexpr uint32_t kDistanceOnly = 0x8FF0681Du, kLapsAndDistance = 0x2B1D728Cu;

constexpr uint32_t kNameObject = 0x292792F3u, kTrackObject = 0xC99562B5u, kEventsLabel = 0xD9DA344Du,
                   kDifficultyObject = 0x4D329226u, kModeObject = 0xC43E719Eu, kRepairLabel = 0x2E15EBDFu,
                   kRepairObject = 0xDE6AD890u, kChallengeLabel = 0xA05CD9FCu, kChallengeObject = 0x30A0F138u,
                   kEventTypeObject = 0xECB3BFC0u, kEventDistanceObject = 0x072353F8u;
constexpr uint32_t kEventsText = 0x8221EE9Eu, kRepairText = 0x1B213F2Du, kChallengeText = 0xD245F1F7u;
// Indexed by the play mode, so Show tests for a mode below 3 before it reads this.
constexpr uint32_t kModeTexts[] = {0x29D67E79u, 0xD7A787A5u, 0xD7A786DCu};
constexpr uint32_t kNoRepairsInMultiplayer = 0xB33CC978u, kNoRepairs = 0x686DCADCu;
constexpr uint32_t kChallengeYes = 0x70E01038u, kChallengeNo = 0x417B25E4u;

void SetText(const char* package, uint32_t object, uint32_t text) {
    // An object the package does not have is skipped, so a package may carry only some of the
    // panel's objects.
    if (FEObject* o = FEngFindObject(package, object)) FEngSetLanguageHash(o, text);
}

void PrintText(const char* package, uint32_t object, const char* text) {
    // The text goes in as an argument and not as the format, so braces in a race name are printed
    // as they are.
    if (FEObject* o = FEngFindObject(package, object)) FEPrintfObject(o, "{0:s}", text);
}

void Post(const char* package, uint32_t message) {
    if (cFEng* eng = cFEng::Get()) eng->QueuePackageMessage(message, package, nullptr);
}

// The result is handed on as a string argument to print calls, so a missing text becomes an empty
// string and not null.
const char* Localized(uint32_t id) {
    const char* text = GetLocalizedString(id);
    return text != nullptr ? text : "";
}

} // namespace

RaceDayPanel& RaceDayPanel::Get() {
    static RaceDayPanel panel;
    return panel;
}

// A package named through SetPackage wins over the live information screen. With neither the
// result is null, which each caller has to test.
const char* RaceDayPanel::Package() const {
    if (mPackage != nullptr) return mPackage;
    FERaceDayMoreInfoScreen* screen = FERaceDayMoreInfoScreen::Get();
    return screen != nullptr ? screen->GetPackageName() : nullptr;
}

void RaceDayPanel::SetVisible(bool visible) {
    const char* package = Package();
    if (package == nullptr) return;
    for (uint32_t object :
         {kNameObject, kTrackObject, kEventsLabel, kDifficultyObject, kModeObject, kRepairLabel,
          kRepairObject, kChallengeLabel, kChallengeObject, kEventTypeObject, kEventDistanceObject})
        if (FEObject* o = FEngFindObject(package, object)) FEngSetVisible(o, visible);
    for (int i = 0; i < kMaxEvents; ++i) {
        char icon[24];
        std::snprintf(icon, sizeof icon, "MODE_ICON%d", i + 1);
        // Icons past the event count stay hidden even when the panel is shown: with 3 events
        // MODE_ICON1 to MODE_ICON3 appear and MODE_ICON4 to MODE_ICON8 do not.
        if (FEObject* o = FEngFindObject(package, FEHashUpper(icon)))
            FEngSetVisible(o, visible && i < eventCount);
    }
}

float RaceDayPanel::Distance(int32_t length, bool metric, uint32_t* unitText) {
    const FEMapDistance d = FEMapRaceDistance(length, metric);
    if (unitText != nullptr) *unitText = d.unitText;
    return d.value;
}

void RaceDayPanel::Fill(const Gameplay::GHubRecord* record) {
    if (record == nullptr) return;
    std::snprintf(name, sizeof name, "%s", record->GetRaceName());
    // Two steps: the data layer turns the track number into a text id, and the localizer turns
    // that into the text.
    std::snprintf(trackName, sizeof trackName, "%s",
                  Localized(uint32_t(FEScreenInt(kDalTrackName, int(record->GetTrack()), 0))));
    char difficulty[32];
    // The text id is the hash of a built name: difficulty 2 gives HUB_DIFFICULTY_2.
    std::snprintf(difficulty, sizeof difficulty, "HUB_DIFFICULTY_%d", int(record->GetDifficulty()));
    difficultyText = StringHash(difficulty);
    repairMarkers = record->GetRepairMarkers();
    playMode = record->GetPlayMode();
    challenge = record->IsChallenge();
    const uint32_t count = record->GetNumEvents();
    // Compared unsigned before the cast and limited to the array: a record with 12 events fills 8.
    eventCount = int(count < uint32_t(kMaxEvents) ? count : uint32_t(kMaxEvents));
    const bool metric = FEScreenInt(kDalMetric, -1, 0) == 1;
    for (int i = 0; i < kMaxEvents; ++i) {
        Event& e = events[i];
        // Cleared before the count is tested, so a record with fewer events leaves nothing of the
        // one shown before.
        e = Event();
        if (i >= eventCount) continue;
        const Gameplay::GHubEvent& source = record->GetEvent(i);
        // The record holds the race's key, but the lookups below want the data layer's handle for
        // it, so this one has to come first.
        const int race = FEScreenInt(kDalRaceHandle, int(source.raceKey), 0);
        e.typeName = uint32_t(FEScreenInt(kDalTypeName, race, 0));
        e.icon = uint32_t(FEScreenInt(kDalIcon, race, 0));
        e.preview = uint32_t(FEScreenInt(kDalPreview, race, 0));
        e.laps = source.laps;
        uint32_t unit = 0;
        const float value = Distance(FEScreenInt(kDalLength, race, 0), metric, &unit);
        // With a lap rule above 1 the line has the distance alone; otherwise the lap count comes
        // first. The arguments must match the order each text expects.
        if (source.lapRule > 1)
            FELocalizedSprintf(e.distance, kDistanceOnly, value, Localized(unit));
        else
            FELocalizedSprintf(e.distance, kLapsAndDistance, int(e.laps), value, Localized(unit));
    }
    Show();
}

void RaceDayPanel::Show() {
    const char* package = Package();
    if (package != nullptr) {
        PrintText(package, kNameObject, name);
        PrintText(package, kTrackObject, trackName);
        SetText(package, kEventsLabel, kEventsText);
        for (int i = 0; i < kMaxEvents; ++i) {
            char icon[24];
            std::snprintf(icon, sizeof icon, "MODE_ICON%d", i + 1);
            FEObject* o = FEngFindObject(package, FEHashUpper(icon));
            if (o == nullptr) continue;
            // Icons past the count keep their old texture, which does not show because the next
            // line hides them.
            if (i < eventCount) FEngSetTextureHash(o, events[i].icon);
            FEngSetVisible(o, i < eventCount);
        }
        SetText(package, kDifficultyObject, difficultyText);
        if (playMode < 3) SetText(package, kModeObject, kModeTexts[playMode]);
        SetText(package, kRepairLabel, kRepairText);
        // The order matters: play mode 2 shows its own text whatever the marker count is, then a
        // count of 0 gets a text, and only other counts are printed as a number.
        if (playMode == 2) {
            SetText(package, kRepairObject, kNoRepairsInMultiplayer);
        } else if (repairMarkers == 0) {
            SetText(package, kRepairObject, kNoRepairs);
        } else if (FEObject* o = FEngFindObject(package, kRepairObject)) {
            FEPrintfObject(o, "{0:d}", repairMarkers);
        }
        SetText(package, kChallengeLabel, kChallengeText);
        SetText(package, kChallengeObject, challenge ? kChallengeYes : kChallengeNo);
    }
    // Set even without a package, so the selection starts at the first event in either case.
    selectedEvent = 1;
    SelectEvent();
}

void RaceDayPanel::SelectEvent() {
    const char* package = Package();
    // Tested against the array's size and not the event count: after a record without events the
    // selection is still 1 and shows the cleared first entry.
    if (package == nullptr || selectedEvent < 1 || selectedEvent > kMaxEvents) return;
    char position[24];
    std::snprintf(position, sizeof position, "POSITION%d", selectedEvent);
    // Queued before the position's message, so the old highlight is taken away before the new one
    // is set.
    Post(package, FEHashUpper("UNHIGHLIGHT"));
    Post(package, FEHashUpper(position));
    const Event& e = events[selectedEvent - 1];
    SetText(package, kEventTypeObject, e.typeName);
    PrintText(package, kEventDistanceObject, e.distance);
}

bool RaceDayPanel::MoveSelection(int step) {
    // Only the sign of the step counts, so 5 moves by one just as 1 does. At event 3 of 3 a step
    // forward gives 4, which is past the count, and the selection stays.
    const int next = selectedEvent + (step < 0 ? -1 : 1);
    if (step == 0 || next < 1 || next > eventCount) return false;
    selectedEvent = next;
    SelectEvent();
    return true;
}
