/*
 * Builds the screens shown around a race: the match-up, the statistics and the series standings,
 * each as a package image of texts and markers named by hash. AddRaceResultPackages records all
 * three in the caller's bundle, while AddRaceFlowFiles puts the match-up alone into a bundle of
 * its own and adds that as a file. Most table cells start empty and are found by row and column
 * name, so the names and row counts here must agree with the code that fills them.
 * WithRaceFlowTexts supplies the language strings that go with the screens.
 */
#include "tools/mkdata/RaceFlowSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEPackageWriter.h"

#include <cstdio>
#include <string>
#include <utility>

namespace SampleData {

namespace {

using Bytes = FileWriters::Bytes;
using Package = SampleScreenPackage;

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFA0A0A0u, kGold = 0xFFFFB428u;

// The format must hold exactly one %d. The buffer takes 47 characters and the terminator; a longer
// name would be cut off without notice and hash to a different object. The longest name used here,
// "SINGLE_LINE_DATA_ROW_4", has 22.
uint32_t Named(const char* format, int n) {
    char name[48];
    std::snprintf(name, sizeof name, format, n);
    return FEHashUpper(name);
}

} // namespace

// The match-up screen: a title, a table of four single lines (place, name,
// time), the timer group and the helper objects the flows hide or show.
Bytes RaceMatchupPackage() {
    Package p("FeEventMatchup.fng", true);
    p.Text(0xAD99D3F0u, 320, 80, 3, kGold, "RESULTS");
    p.Text(FEHashUpper("HELP"), 320, 420, 1.5f, kGrey, "Enter: continue   2: statistics");
    // Rows count from 1 as their names do, so r - 1 puts the first at y = 150 and the fourth at
    // 300, clear of the timer text at 380.
    for (int r = 1; r <= 4; ++r) {
        const float y = 150 + 50.0f * float(r - 1);
        p.Text(Named("COLUMN_ONE_R%d", r), 150, y, 2, kWhite, "");
        p.Text(Named("COLUMN_TWO_R%d", r), 320, y, 2, kWhite, "");
        p.Text(Named("COLUMN_THREE_R%d", r), 500, y, 2, kWhite, "");
        p.Marker(Named("SINGLE_LINE_DATA_ROW_%d", r), {"HIGHLIGHT", "UNHIGHLIGHT", "GREY"});
        p.Marker(Named("BG_R%d", r), {"HIGHLIGHT_P1", "HIGHLIGHT_P2"});
        p.Marker(Named("ORG_ICON_R%d", r), {});
    }
    p.Text(0x77CE0364u, 320, 380, 2, kWhite, "");
    // Here the main group has a script for each of three arrangements; on the other two screens it
    // is present without scripts.
    p.Marker(FEHashUpper("MAIN_GROUP"), {"SINGLE", "DOUBLE", "DIVIDED"});
    p.Marker(0xFA9C840Cu, {"Show"});
    for (uint32_t h :
         {0x7E779385u, 0xCA8F8FF7u, 0x7119FDAAu, 0xFCEC9630u, 0x83C77238u, 0x7C9A19C6u, 0x109EAA06u})
        p.Marker(h, {"SHOW", "HIDE"});
    return p.Build();
}

// The statistics screen: a title and eight rows of label and value.
Bytes RaceStatsPackage() {
    Package p("FEPostRaceStats.fng", true);
    p.Text(0x889D72F6u, 320, 60, 3, kGold, "STATISTICS");
    p.Text(FEHashUpper("HELP"), 320, 440, 1.5f, kGrey, "Escape: results");
    // The eight rows stand closer than the match-up's, 38 apart from 120 to 386, to end above the
    // text at 410. The cells reuse the match-up's names and so its hashes, which tells them apart
    // only by the package they are in.
    for (int r = 1; r <= 8; ++r) {
        const float y = 120 + 38.0f * float(r - 1);
        p.Text(Named("COLUMN_ONE_R%d", r), 220, y, 1.5f, kWhite, "");
        p.Text(Named("COLUMN_TWO_R%d", r), 360, y, 1.5f, kWhite, "");
        p.Text(Named("COLUMN_THREE_R%d", r), 480, y, 1.5f, kWhite, "");
        p.Marker(Named("DATA_ROW_%d", r), {"HIGHLIGHT", "UNHIGHLIGHT", "GREY"});
    }
    p.Text(0x77CE0364u, 320, 410, 1.5f, kWhite, "");
    p.Marker(FEHashUpper("MAIN_GROUP"), {});
    p.Marker(FEHashUpper("HELP_STANDINGS_GROUP"), {});
    p.Marker(0xFA9C840Cu, {"Show"});
    for (uint32_t h : {0x7E779385u, 0xD9872AE0u, 0xAE1271D4u, 0x7D2E6A5Bu, 0x8E3CB48Eu, 0x00148C79u,
                       0x57699B2Bu, 0x3968B8F5u, 0x7EEBB9B3u, 0x323194FDu, 0x7C73CA77u, 0xC51DE7DBu,
                       0x017C879Bu, 0x7ACB4C10u, 0x794EEE23u})
        p.Marker(h, {});
    std::vector<std::string> items;
    // The count starts at 0, giving nine scripts, ITEMS0 to ITEMS8: one more than there are rows.
    for (int n = 0; n <= 8; ++n)
        items.push_back("ITEMS" + std::to_string(n));
    p.Marker(0xC6AFDD7Eu, items);
    p.Marker(0x88C7F0CEu, items);
    return p.Build();
}

// The series standings: a title, five column titles and four rows of six
// columns (place, name, total, three heats), the timer group and the
// highlight markers.
Bytes RaceStandingsPackage() {
    Package p("FePostRacePlayerList.fng", true);
    p.Text(0x2BD9F6BDu, 320, 60, 3, kGold, "STANDINGS");
    p.Text(FEHashUpper("HELP"), 320, 440, 1.5f, kGrey, "Enter: continue");
    static const char* const kColumns[6] = {"ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX"};
    static const float kX[6] = {80, 200, 330, 420, 500, 580};
    // Titles are numbered by digit from 2, as the first column has none, and kX counts from 0:
    // title 2 takes kX[1] = 200 and so stands over the cells named "COLUMN_TWO_R1" and on.
    for (int t = 2; t <= 6; ++t)
        p.Text(Named("COLUMN_%d_TITLE", t), kX[t - 1], 110, 1.5f, kGrey, "");
    for (int r = 1; r <= 4; ++r) {
        const float y = 160 + 50.0f * float(r - 1);
        // The cells spell their column as a word and their row as a digit, so c = 2 and r = 4 give
        // "COLUMN_THREE_R4". Named takes a number only, so the name is put together here.
        for (int c = 0; c < 6; ++c) {
            char name[32];
            std::snprintf(name, sizeof name, "COLUMN_%s_R%d", kColumns[c], r);
            p.Text(FEHashUpper(name), kX[c], y, 1.5f, kWhite, "");
        }
        p.Marker(Named("DATA_ROW_%d", r), {"HIGHLIGHT", "UNHIGHLIGHT", "GREY"});
    }
    p.Text(0x77CE0364u, 320, 400, 2, kWhite, "");
    p.Text(0x7E779385u, 320, 370, 1.5f, kGrey, "");
    p.Marker(FEHashUpper("MAIN_GROUP"), {});
    p.Marker(FEHashUpper("HELP_STANDINGS_GROUP"), {"HIDE"});
    p.Marker(0xFA9C840Cu, {"Show"});
    p.Marker(0x7C9A19C6u, {});
    std::vector<std::string> places, others;
    // One script of each kind for each of the four rows, POS1 to POS4 and APOS1 to APOS4, so a
    // change in the number of rows has to be carried over here.
    for (int n = 1; n <= 4; ++n) {
        places.push_back("POS" + std::to_string(n));
        others.push_back("APOS" + std::to_string(n));
    }
    p.Marker(0x27C5F4ABu, places);
    p.Marker(0x53D0D76Cu, others);
    return p.Build();
}

// Each image is wrapped as a resource before it is recorded, all under the same record type.
void AddRaceResultPackages(FileWriters::BundleWriter& bundle) {
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(RaceMatchupPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(RaceStatsPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(RaceStandingsPackage()));
}

std::vector<FEWriters::LanguageString> WithRaceFlowTexts(std::vector<FEWriters::LanguageString> strings) {
    const FEWriters::LanguageString texts[] = {
        // The results' and the match-up's titles, the drag pairs' middle
        // text and a racer's car with its rating.
        {0xCCCA8DB3u, "RESULTS"},
        {0xF276BB08u, "TOP TABLE"},
        {0x3F70F7C9u, "BOTTOM TABLE"},
        {0xBE57A5A4u, "ROUND {0:d}"},
        {0xB458072Bu, "MATCHUP"},
        {0xB2FF6DC3u, "VS"},
        {0x7AF91F86u, "{0:s} {1:f.1}"},
        // The wrecked player's question and notice, the online countdown.
        {0xB6CEF0C3u, "Your car is wrecked. Restart the race?"},
        {0x55241A56u, "Your car is wrecked."},
        {0xDD729F67u, "NEXT RACE IN"},
        // The statistics' labels of a circuit race and the texts of a
        // racer that did not finish.
        {0xEBC52B1Eu, "Race time"},
        {0x033DDF25u, "Best lap"},
        {0x236B8FF2u, "Top speed"},
        {0x5229AA74u, "Average speed"},
        {0xDBD14921u, "DNF"},
        {0x9A0E1AB8u, "---"},
    };
    // Appends in table order after the strings given, without looking for keys already present.
    for (const FEWriters::LanguageString& t : texts)
        strings.push_back(t);
    return strings;
}

// The match-up is built afresh by the same function that serves AddRaceResultPackages, so the two
// copies stay alike. The bundle is finished only after its one record is in, and the resulting
// bytes go into the list under a path with a backslash, escaped in the source.
void AddRaceFlowFiles(std::vector<File>& files) {
    FileWriters::BundleWriter matchup;
    matchup.Record(kPlainPackage, FEWriters::PlainPackageResource(RaceMatchupPackage()));
    files.push_back({"GLOBAL\\PreRaceMatchup.bun", matchup.Finish()});
}

} // namespace SampleData
