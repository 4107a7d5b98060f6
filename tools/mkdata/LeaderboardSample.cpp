/*
 * Lays out the online leaderboard screen as a front-end package and supplies language strings for
 * it. LeaderboardPackage takes its package name, its row count and many object hashes from the
 * screen class FeOnlineLeaderboard, so a change to those constants carries over to the package
 * when it is rebuilt. AddLeaderboardPackage builds the package and records it in a bundle.
 * WithLeaderboardTexts is independent of both and only extends a list of strings.
 */
#include "tools/mkdata/LeaderboardSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/screens/online/FELeaderboard.h"

#include <string>
#include <utility>

namespace SampleData {

namespace {

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFA0A0A0u, kYellow = 0xFF40E0FFu;
// The value cells are columns 2 to 5, since column 1 is the wider one beside the rank. The header
// loop and the row loop both count with this, which keeps headers above their cells.
constexpr int kValueColumns = 4;

uint32_t Named(const std::string& name) {
    return FEHashUpper(name.c_str());
}

} // namespace

FileWriters::Bytes LeaderboardPackage() {
    using Board = FeOnlineLeaderboard;
    SampleScreenPackage p(Board::kPackage, true);
    // Places on the 640 x 480 screen: the titles, the filters, the board.
    p.Text(Named("TITLE_DATA"), 320, 24, 1.1f, kWhite, "", {}, 500);
    p.Text(Board::kTitle, 320, 50, 1.0f, kWhite, "", {}, 500);
    p.Text(Board::kSubtitle, 320, 72, 0.8f, kGrey, "", {}, 500);
    // This text and the next share one place, 320 by 92, and both start empty.
    p.Text(Board::kBoardTitle, 320, 92, 0.8f, kGrey, "", {}, 500);
    p.Text(0x6FBADA12u, 320, 92, 0.8f, kGrey, "", {}, 500);
    p.Text(Board::kScopeLabel, 160, 116, 0.8f, kYellow, "", {}, 220);
    p.Text(Board::kViewLabel, 480, 116, 0.8f, kYellow, "", {}, 220);
    p.Text(Named(Board::kHeaderLine), 320, 140, 0.8f, kGrey, "", {}, 560);
    // The page text and the script whose end asks for the rows.
    p.Text(Board::kPageText, 320, 250, 0.9f, kWhite, "", {}, 400);
    p.Marker(0xB428FC8Cu, {"SHOW"});
    // Each script of a label is paired with a colour. HIDE gives 0, which is fully transparent, so
    // the text stays in the package but is not seen. The label shares its place with the page text
    // above.
    p.Label(Board::kNoRowsMark, 320, 250, 0.9f, "No one on this board yet", {{"SHOW", kGrey}, {"HIDE", 0}},
            400);
    p.Marker(0x13F8350Cu, {"HIDE"});
    p.Label(Board::kBuddiesNotice, 320, 420, 0.8f, "Race your friends to get on this board",
            {{"SHOW", kGrey}, {"HIDE", 0}}, 560);
    // c counts from 0 and the names from 2, so the headers are COLUMN_2 to COLUMN_5, at x = 300,
    // 390, 480 and 570. The row cells below repeat this formula and must change with it.
    for (int c = 0; c < kValueColumns; ++c)
        p.Text(FEHashNumbered("COLUMN_%d_HEADER_DATA", c + 2), 300.0f + 90.0f * float(c), 164, 0.7f, kGrey,
               "", {}, 88);
    for (int row = 1; row <= Board::kLines; ++row) {
        // Rows are 22 apart: row 1 at 188, row 3 at 232, row 10 at 386. An eleventh would land at
        // 408, on top of the row hint at 400.
        const float y = 188.0f + 22.0f * float(row - 1);
        p.Text(FEHashNumbered("RANK_DATA_%d", row), 60, y, 0.8f, kWhite, "", {}, 50);
        p.Text(FEHashNumbered("COLUMN_1_DATA_%d", row), 160, y, 0.8f, kWhite, "", {}, 150);
        for (int c = 0; c < kValueColumns; ++c)
            p.Text(FEHashNumbered("COLUMN_%d_DATA_%d", c + 2, row), 300.0f + 90.0f * float(c), y, 0.8f,
                   kWhite, "", {"HIGHLIGHT", "UNHIGHLIGHT"}, 88);
        // Row objects are not found by a hashed name: their hashes are consecutive numbers, with
        // row 1 using kFirstRowObject itself.
        p.MarkerAt(Board::kFirstRowObject + uint32_t(row - 1), 320, y, {});
    }
    // Starts level with row 1, to the left of the rank column at 60.
    p.MarkerAt(Named(Board::kPlayerMarker), 30, 188, {});
    p.Label(Named(Board::kRowHint), 320, 400, 0.8f, "ENTER player options", {{"INIT", 0}}, 560);
    p.Text(Named("LEADERBOARD_HELP"), 320, 450, 0.7f, kGrey,
           "Q / E board   1 / 2 race   4 view   5 period   ESC back", {}, 600);
    return p.Build();
}

void AddLeaderboardPackage(FileWriters::BundleWriter& bundle) {
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(LeaderboardPackage()));
}

std::vector<FEWriters::LanguageString> WithLeaderboardTexts(std::vector<FEWriters::LanguageString> strings) {
    const FEWriters::LanguageString texts[] = {
        // Periods and views.
        {0xE29A380Bu, "Today"},
        {0x62796849u, "This week"},
        {0xE2835B54u, "This month"},
        {0xC7DB61C3u, "All time"},
        {0x9B2D7481u, "This year"},
        {0x6721A5CEu, "Last year"},
        {0x24FCE220u, "Recent"},
        {0x974BE33Bu, "Friends"},
        {0xAF297461u, "Around me"},
        // The ranked disciplines.
        {0x76480989u, "Race day makers"},
        {0xD25059BBu, "Circuit makers"},
        {0xF6C84642u, "Sprint makers"},
        {0xF80AB307u, "Drift makers"},
        {0x2719CADAu, "Drag makers"},
        // Board titles and notices.
        {0x00B86B06u, "Hub leaderboards"},
        {0x20BB9E62u, "Rankings"},
        {0xD9FEA200u, "Leaderboards"},
        {0x01566439u, "Top creators"},
        {0x1C36B3BCu, "Loading..."},
        {0x66F64597u, "The leaderboard could not be loaded."},
        {0x9F3A7ADBu, "The leaderboard is not available."},
        {0xFF566EB8u, "Rankings show the players whose shared race days are raced the most."},
        {0x266ADD24u, "All races"},
        {0xE9FFB12Cu, "Race"},
        // Column headers and titles.
        {0x4B6D5B7Du, "Races"},
        {0xB7552658u, "Wins"},
        {0x8B0E1E1Au, "Win %"},
        {0x93217273u, "Score"},
        {0xFCF13FDEu, "Times their race days were raced"},
        {0x93736BD1u, "Times their race days were won"},
        {0x396DDA1Du, "Wins per race"},
        {0xD030DA98u, "Best score of this race"},
        {0xB68281E1u, "Wins in this race"},
        {0x81E317EEu, "Times this race was raced"},
        {0x84358659u, "Score over the whole hub"},
        {0x4ED2B85Cu, "Score of this race"},
    };
    // The new texts go after those passed in, whose order is kept. Nothing is replaced: a hash
    // already in the list would get a second entry.
    strings.insert(strings.end(), std::begin(texts), std::end(texts));
    return strings;
}

} // namespace SampleData
