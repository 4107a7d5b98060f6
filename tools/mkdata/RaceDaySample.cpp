/*
 * Builds the three race-day screens as package images, records them in a bundle and supplies the
 * texts that go with them. Each builder fills a Screen with text objects and markers, then returns
 * its image, and AddRaceDayPackages wraps the images one after another. Objects are known by hash
 * alone, either given as a number or made from a name and a row number, so a changed spelling
 * gives a different object. The scripts listed with an object are the ones it is given to run.
 */
#include "tools/mkdata/RaceDaySample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"

#include <string>
#include <vector>

namespace SampleData {

namespace {

using Bytes = FileWriters::Bytes;

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// These lists are built at start-up and copied into each object that uses them, so the packages
// must not be built from another file's static initialiser, which could run first and find them
// empty.
const std::vector<std::string> kHighlight = {"HIGHLIGHT", "UNHIGHLIGHT"};
const std::vector<std::string> kShowHide = {"SHOW", "HIDE"};
const std::vector<std::string> kArrow = {"ACTIVE", "INACTIVE", "HIGHLIGHT", "UNHIGHLIGHT"};

// Hashes a name with its number on the end: Named("SCROLL_DATA_", 2) is the hash of
// "SCROLL_DATA_2". A name with its number in the middle has to be put together by the caller.
uint32_t Named(const std::string& name, int n) {
    return FEHashUpper((name + std::to_string(n)).c_str());
}

// Gathers the objects of one screen, fixing what these screens have in common: white text at scale
// 1 with the same last argument, 160. Objects are added first and Build is called last, since it
// returns the image of what has been added.
class Screen {
public:
    explicit Screen(const char* name) : mPackage(name, true) {}
    // The scripts come before the text because more objects here have scripts than a text of their
    // own; a text left out is printed empty.
    void Text(uint32_t hash, float x, float y, std::vector<std::string> scripts = {}, const std::string& text = "") {
        mPackage.Text(hash, x, y, 1, kWhite, text, std::move(scripts), 160);
    }
    void Marker(uint32_t hash, std::vector<std::string> scripts) {
        mPackage.Marker(hash, std::move(scripts));
    }
    Bytes Build() const { return mPackage.Build(); }

private:
    SampleScreenPackage mPackage;
};

// The rows' scroll objects: data strings and headers (the package's own
// header texts, where the flow sets none), arrows, highlights.
void ScrollRows(Screen& p, int rows, float y, const std::vector<std::string>& headers = {}) {
    // Rows count from 1 and stand 30 apart, the first 30 below y: with y = 120 and four rows they
    // lie at 150, 180, 210 and 240.
    for (int n = 1; n <= rows; ++n) {
        p.Text(Named("SCROLL_DATA_", n), 400, y + 30.0f * float(n), kHighlight);
        // The names of the header and the number are spelled with a zero in "SCR0LL", unlike the
        // data and arrow names. The spelling goes into the hash, so evening it out would make
        // other objects. Row n takes headers[n - 1], and a row past the end of the list gets an
        // empty header rather than reading beyond it.
        p.Text(Named("SCR0LL_HEADER_", n), 200, y + 30.0f * float(n), {"ACTIVE", "INACTIVE"},
               size_t(n) <= headers.size() ? headers[size_t(n - 1)] : "");
        p.Text(Named("SCR0LL_NUMBER_OF_", n), 560, y + 30.0f * float(n));
        p.Marker(Named("UNDER_SCROLL_", n), kHighlight);
        p.Marker(Named("SCROLL_ARROW_LEFT_", n), kArrow);
        p.Marker(Named("SCROLL_ARROW_RIGHT_", n), kArrow);
    }
}

Bytes Management() {
    Screen p("FE_RaceDayCreation.fng");
    p.Text(0x5B2F50BDu, 320, 40);
    p.Text(0xB78B4BFCu, 320, 440);
    p.Text(0x57E71B75u, 320, 70);
    p.Text(0xCBA5B722u, 320, 100);
    p.Text(0xEA57CFD9u, 100, 40);
    p.Text(0xEA57CFDAu, 540, 100);
    p.Text(0xE64C5C94u, 320, 400);
    // The number stands inside the name ("SLOT_1_SUB"), so Named, which puts it last, can't be
    // used.
    for (int n = 1; n <= 5; ++n)
        p.Marker(FEHashUpper(("SLOT_" + std::to_string(n) + "_SUB").c_str()), {"FILLED", "AVAILABLE"});
    for (uint32_t h : {0xB54D454Fu, 0x209B751Fu, 0xE1AA38ADu, 0x551FE4DCu, 0x1BE6E97Du, 0x5E7899F1u})
        p.Marker(h, kHighlight);
    for (uint32_t h : {0xBF49ECECu, 0xE0788A4Du, 0xE3C1CF5Fu})
        p.Marker(h, kShowHide);
    p.Marker(0x321D4174u, {});
    p.Marker(0xF4051583u, {});
    p.Marker(0x588C893Au, {});
    // Four rows and four headers, so each row has its own text here.
    ScrollRows(p, 4, 120, {"TRACK", "CHALLENGE", "DIFFICULTY", "REPAIRS"});
    for (int n = 1; n <= 8; ++n) {
        p.Marker(Named("EVENT_GROUP_", n), kShowHide);
        p.Marker(Named("EVENT_ICON_", n), kHighlight);
    }
    return p.Build();
}

Bytes EventEditor() {
    Screen p("FE_RaceDayDefineEvents_New.fng");
    p.Text(0x73A61D51u, 320, 40);
    p.Text(0x4E4185EBu, 320, 60);
    p.Text(0x19141B1Cu, 320, 80);
    // The list has nine rows, at 128 to 352, but only eight event groups, so the ninth row gets
    // its text and highlight and no group.
    for (int n = 1; n <= 9; ++n) {
        p.Text(Named("EVENT_LIST_DATA_", n), 160, 100 + 28.0f * float(n), kHighlight);
        p.Marker(Named("EVENTS_HIGHLIGHT_", n), kHighlight);
        // The group has the same name as on the management screen but also takes the highlight
        // scripts there given to the icons.
        if (n <= 8) p.Marker(Named("EVENT_GROUP_", n), {"SHOW", "HIDE", "HIGHLIGHT", "UNHIGHLIGHT"});
    }
    for (int n = 1; n <= 4; ++n) {
        p.Marker(Named("EVENT_ICON_GROUP_", n), kHighlight);
        p.Marker(Named("MODE_YELLOW_HIGHLIGHT_", n), kShowHide);
        // These four objects have consecutive hashes, 0x06297247 to 0x0629724A, so the row number
        // less one is added to the first instead of hashing a name.
        p.Marker(0x06297247u + uint32_t(n - 1), {});
    }
    std::vector<std::string> delays, items;
    // One pass fills both lists: delays alternates DELAY_1, STATIC_1, DELAY_2 and so on to 18
    // names, while items holds ITEM_1 to ITEM_9, matching the nine list rows.
    for (int n = 1; n <= 9; ++n) {
        delays.push_back("DELAY_" + std::to_string(n));
        delays.push_back("STATIC_" + std::to_string(n));
        items.push_back("ITEM_" + std::to_string(n));
    }
    p.Marker(0x825AEE59u, delays);
    p.Marker(0x55DB62B9u, items);
    for (uint32_t h : {0x5E061F3Au, 0x61ADF3FCu, 0xBF49ECECu})
        p.Marker(h, kShowHide);
    for (uint32_t h : {0x38EAFBCDu, 0x3A64F111u})
        p.Marker(h, {"APPEAR"});
    p.Marker(0x588C893Au, {});
    // Starting from 360 puts the rows at 390, 420 and 450, below the last list row at 352. Two
    // headers are given for three rows, so the third row's header starts empty.
    ScrollRows(p, 3, 360, {"TYPE", "RACE"});
    return p.Build();
}

Bytes Settings() {
    Screen p("FE_RaceDayEventSettings_New.fng");
    p.Text(0x1BEC60F0u, 320, 40);
    // No headers are passed, so all five start empty, at 130 to 250.
    ScrollRows(p, 5, 100);
    return p.Build();
}

} // namespace

std::vector<FEWriters::LanguageString> WithRaceDayTexts(std::vector<FEWriters::LanguageString> strings) {
    // A wording can stand under more than one key, as "1 repair" does under 0x686DCADD and
    // 0x664C9A61, so a change of wording has to be made at each. The repair choices run in step
    // with their keys, from 0x686DCADC for none to 0x686DCAE1 for five; reordering the texts would
    // label the wrong count.
    const FEWriters::LanguageString texts[] = {
        // The management screen: titles, helps, the slot's number.
        {0xF5EC47A6u, "NEW RACE DAY"},
        {0xB57FAD27u, "SAVED RACE DAY"},
        {0xA5AA2BF7u, "Choose the track and the rules, then the events."},
        {0xD47E5E06u, "Race this race day from the map, or delete it here."},
        // (The unsaved race day's subtitle shares its key with the account
        // form's "Accept", which names it.)
        {0x273AB144u, "RACE DAY {0:d}"},
        // The sample track's one layout ("TRACK_CONFIG_000"), named where a
        // race day lists its races.
        {0x1A821158u, "Sample circuit"},
        {0x12F5E32Eu, "Enter: choose the race day's events."},
        {0xF618A216u, "A challenge supplies the cars; otherwise you bring your own."},
        {0xB02FD4E8u, "How hard the other drivers race."},
        {0xB949F32Cu, "Repairs the race day gives you between events."},
        {0x35E04AE3u, "Online race days give no repairs."},
        {0xE1BF6641u, "Split screen"},
        {0xD6400B2Eu, "Online"},
        {0x8FF8A8A7u, "No race yet"},
        // The rows' choices.
        {0x417B25E4u, "No"},
        {0x70E01038u, "Yes"},
        {0x323516E3u, "No repairs"},
        {0x5B5B1319u, "Easy"},
        {0x5B5B131Au, "Normal"},
        {0x5B5B131Bu, "Hard"},
        {0x5B5B131Cu, "Expert"},
        {0x686DCADCu, "No repairs"},
        {0x686DCADDu, "1 repair"},
        {0x686DCADEu, "2 repairs"},
        {0x686DCADFu, "3 repairs"},
        {0x686DCAE0u, "4 repairs"},
        {0x686DCAE1u, "5 repairs"},
        // The event editor: its header, rows and questions.
        {0x1ABBA0A0u, "Easy"},
        {0x1ABBA0A1u, "Normal"},
        {0x1ABBA0A2u, "Hard"},
        {0x1ABBA0A3u, "Expert"},
        {0x664C9A61u, "1 repair"},
        {0x308B9FCEu, "{0:d} repairs"},
        {0x483F6065u, "{0:d} of {1:d}"},
        {0x16F64E40u, "Add an event"},
        {0xA20D3D80u, "Choose the cars"},
        {0xE1F55A9Cu, "Save the race day"},
        {0x9140B543u, "LAPS"},
        {0x1C3EA72Bu, "LAPS (SET)"},
        {0x997FA8BEu, "Leave without saving the race day?"},
        {0xACB93AD3u, "Save this race day?"},
        // The race types the editor lists.
        {0xA1514F57u, "Sprint"},
        {0xC712D367u, "Checkpoint"},
        {0x55A65B16u, "Circuit"},
        {0xFD2785A2u, "One on one"},
        // The settings before a race day is raced.
        {0x77CB47CBu, "RACE DAY SETTINGS"},
        {0x53F95322u, "GHOST"},
        {0xC46548C5u, "TRAFFIC"},
        {0x1CF11626u, "CATCH-UP"},
        {0x544755EAu, "RACERS"},
        {0x8D78351Cu, "CHALLENGE"},
        {0x8C73C18Eu, "Not kept"},
        {0x07039A8Bu, "Kept"},
        {0x70DFE5C2u, "Off"},
        {0x417B2604u, "On"},
        {0xA4108A0Fu, "Your best run is kept as a ghost."},
        {0xDDA04532u, "No ghost is kept on this race day."},
        // The car select's item for a mode without cars.
        {0x71B289C6u, "No car for these races"},
        // The sample track (location 6000) and its race.
        {0x420DC9B5u, "SAMPLE TOWN"},
        {0x85830DF2u, "SAMPLE CIRCUIT"},
        {0xF2797681u, "A short circuit round the sample town."},
        {0x17910BE9u, "SAMPLE CIRCUIT RACE"}};
    // The texts go after the caller's strings in table order, and a key the caller already has is
    // not replaced but added again.
    for (const FEWriters::LanguageString& t : texts)
        strings.push_back(t);
    return strings;
}

void AddRaceDayPackages(FileWriters::BundleWriter& bundle) {
    // The three images are all built before the first is recorded; the list holding them lives
    // until the loop ends, so the references stay valid.
    for (const Bytes& image : {Management(), EventEditor(), Settings()})
        bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(image));
}

} // namespace SampleData
