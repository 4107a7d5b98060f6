// The credits roll: the file name by language and region, the file's text
// turned into credit lines (byte order, line ends, wrapping, carets, cuts,
// headers), the spawning pace, the two rolls' ends, and the flow's keys.
#include "frontend/screens/shell/FECredits.h"

#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/framework/FERootServices.h"

#include "core/Hash.h"
#include "core/Timer.h"
#include "game/events/EventSys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a credits file in memory, each character as two bytes, low byte first unless swapped,
// with an optional byte order mark. The text tests pass such bytes through Credits::LinesOf and
// compare the resulting lines, so they read nothing from disc. The roll tests begin after that
// step: they give a screen ready-made lines, move RealTimeTicks by hand and send the tick and
// spawn messages themselves, so the pace depends on the test's clock alone.
std::vector<uint8_t> File(const std::u16string& text, bool swapped = false, bool mark = true) {
    std::u16string all = mark ? u"\uFEFF" + text : text;
    std::vector<uint8_t> bytes;
    for (char16_t c : all) {
        // The mark U+FEFF splits into 0xFF and 0xFE: it is stored as FF FE, or as FE FF when
        // swapped, which is how a reader can tell the order.
        const uint8_t lo = uint8_t(c & 0xFF), hi = uint8_t(c >> 8);
        bytes.push_back(swapped ? hi : lo);
        bytes.push_back(swapped ? lo : hi);
    }
    return bytes;
}

// The size handed on counts bytes, not characters: 11 characters and the mark make 24.
std::vector<std::string> Lines(const std::u16string& text, bool swapped = false, bool mark = true) {
    const std::vector<uint8_t> bytes = File(text, swapped, mark);
    return Credits::LinesOf(bytes.data(), uint32_t(bytes.size()));
}

using L = std::vector<std::string>;

TEST(CreditsText, FileNamesByLanguageAndRegion) {
    // The first two arguments already change the name: 0 and 0 give NA_ENGLISH, 0 and 5 GERMAN, 1
    // and 0 FRENCH.
    EXPECT_EQ(Credits::FileName(0, 0, false), "CREDITS\\NA_ENGLISH.TXT");
    EXPECT_EQ(Credits::FileName(0, 1, true), "CREDITS\\UK_ENGLISH.TXT");
    EXPECT_EQ(Credits::FileName(0, 5, false), "CREDITS\\GERMAN.TXT");
    EXPECT_EQ(Credits::FileName(1, 0, false), "CREDITS\\FRENCH.TXT");
}

// A caret splits a line, and empty pieces and blank lines are dropped, so "^^Cy^" gives just "Cy".
// A lone carriage return ends a line as a line feed does. The # of a header stays in the text at
// this stage and is taken off only when the line is spawned.
TEST(CreditsText, LinesCaretsHeadersAndLineEnds) {
    // The file's last character is lost to the terminator.
    EXPECT_EQ(Lines(u"#Team\r\n\r\nAnn^Bob\n^^Cy^\rEnd\n"), (L{"#Team", "Ann", "Bob", "Cy", "End"}));
    EXPECT_EQ(Lines(u"One\nTwo\n", true), (L{"One", "Two"})) << "a swapped file still reads";
    EXPECT_EQ(Lines(u"No mark\n", false, false), (L{"No mark"}));
    // With no line end to lose, the last letter is what the terminator overwrites.
    EXPECT_EQ(Lines(u"No line end"), (L{"No line en"}));
    EXPECT_TRUE(Lines(u"").empty());
    // Five bytes are a mark, one whole character and half of another. The whole file is refused,
    // so not even the "A" comes back.
    const std::vector<uint8_t> odd = {0xFF, 0xFE, 'A', 0, 'B'};
    EXPECT_TRUE(Credits::LinesOf(odd.data(), uint32_t(odd.size())).empty()) << "an odd byte count";
    EXPECT_TRUE(Credits::LinesOf(nullptr, 0).empty());
    // An unknown language string gives nothing; its name is no format.
    EXPECT_TRUE(Lines(u"$NO_SUCH_STRING_%s%n\n").empty());
}

// In the wrapped text each word and its space take five columns. The space after "iiii" is at
// index 44, too early; the next one, at index 49, ends the line and leaves "kkkk" for the
// following one.
TEST(CreditsText, WrapsAt45AndCutsLongPiecesAtTheirLastSpaceBefore80) {
    const std::u16string words = u"aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj kkkk";
    // The first run of spaces after 45 columns ends the line.
    EXPECT_EQ(Lines(u"Title\n" + words + u"\n"),
              (L{"Title", "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii jjjj", "kkkk"}));

    // Pieces joined by carets are not wrapped at 45 but cut at 80: the
    // space starts the next line.
    std::string hundred(70, 'x');
    // 70 letters, a space and 29 letters make 100. The only space is at index 70, below 80, so the
    // cut falls there and the 30 characters left fit without another.
    hundred += " ";
    hundred += std::string(29, 'y');
    std::vector<std::string> out;
    std::u16string wide(hundred.begin(), hundred.end());
    // No length is passed, so the text must end in a zero, which c_str provides.
    Credits::SplitLine(reinterpret_cast<const uint16_t*>(wide.c_str()), out);
    EXPECT_EQ(out, (L{std::string(70, 'x'), " " + std::string(29, 'y')}));

    // No space before 80: that line is empty; a stored line keeps 127
    // characters.
    out.clear();
    std::u16string solid(300, u'z');
    Credits::SplitLine(reinterpret_cast<const uint16_t*>(solid.c_str()), out);
    // Text without a single space still comes to an end, here after four entries.
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], "");
    EXPECT_EQ(out[3].size(), 127u) << "the rest of 300 characters, cut to the line's room";
}

// The screen is built without a package and apart from the flow, so a test can drive the roll and
// the flow's keys separately.
class CreditsRoll : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterCredits();
        // The clock is set before the flow and the screen are made, so both begin at a known time;
        // at four ticks a millisecond 40000 is ten seconds.
        RealTimeTicks = 40000;
        root = new FEManager;
        flow = new FECreditsStateManager(root, FECreditsStateManager::kOrdinary);
        root->SetChild(flow);
        root->StartChild();
        screen = new FeCreditsScreen({FeCreditsScreen::kPackage, nullptr, 0});
        screen->UseLines({"#Crew", "Ann", "Bob"});
    }
    void TearDown() override {
        delete screen;
        root->SetChild(nullptr);
        EventSys::PumpGeneralQueue();
        delete root;
    }
    // The clock moves before the message is sent, since the screen measures the time when the tick
    // arrives. 250 ms are 1000 ticks.
    void Tick(float ms) {
        RealTimeTicks += uint32_t(ms * 4);
        screen->NotificationMessage(FEStateMessages::kTick, nullptr, 0, nullptr);
    }
    void Allow() { screen->NotificationMessage(FeCreditsScreen::kSpawnAllowed, nullptr, 0, nullptr); }
    FEManager* root = nullptr;
    FECreditsStateManager* flow = nullptr;
    FeCreditsScreen* screen = nullptr;
};

TEST_F(CreditsRoll, LinesSpawnEvery250MsOnceAllowedAndTheOrdinaryRollRepeats) {
    EXPECT_NE(FEFlows::Find("FECreditsStateManager"), nullptr);
    screen->StartRoll(false);
    Tick(250);
    // The pace is a strict limit: exactly 250 ms spawns nothing, and a script of 0 means that no
    // line has been spawned yet.
    EXPECT_EQ(screen->LastScript(), 0u) << "not past 250 ms";
    Tick(1);
    EXPECT_EQ(screen->LastScript(), FEHashUpper("ROLLCREDIT_HEADER"));
    EXPECT_STREQ(screen->LastText(), "Crew");
    // 300 ms are past the pace, so what holds the next line back is the spawn message. Both
    // conditions have to be met.
    Tick(300);
    EXPECT_STREQ(screen->LastText(), "Crew") << "waits for the last line to move on";
    Allow();
    // One millisecond is enough, because the 300 before it already count.
    Tick(1);
    EXPECT_STREQ(screen->LastText(), "Ann");
    EXPECT_EQ(screen->LastScript(), FEHashUpper("ROLLCREDIT"));
    // After "Bob", the last line, the ordinary roll starts again with the header.
    for (const char* next : {"Bob", "Crew"}) {
        Allow();
        Tick(251);
        EXPECT_STREQ(screen->LastText(), next);
    }
    EXPECT_FALSE(screen->Stopped());
}

TEST_F(CreditsRoll, TheEndGameRollStopsAfterItsLastLineAndAnEmptyRollNeverSpawns) {
    screen->StartRoll(true);
    for (const char* next : {"Crew", "Ann", "Bob"}) {
        Allow();
        Tick(251);
        EXPECT_STREQ(screen->LastText(), next);
        EXPECT_EQ(screen->LastScript(),
                  FEHashUpper(next[0] == 'C' ? "ROLLCREDIT_ENDGAME_HEADER" : "ROLLCREDIT_ENDGAME"));
    }
    // The stop is not found when the last line spawns but at the next allowed step, when no line
    // is left.
    Allow();
    Tick(251);
    EXPECT_TRUE(screen->Stopped());

    // The same screen starts a second roll. An ordinary roll would go round for ever, so an empty
    // list has to stop it.
    screen->UseLines({});
    screen->StartRoll(false);
    Allow();
    Tick(1000);
    EXPECT_TRUE(screen->Stopped());
    EXPECT_EQ(screen->LiveCount(), 0);
}

TEST_F(CreditsRoll, AcceptKeepsTheOrdinaryRollAndBackEndsIt) {
    // Accept does nothing in an ordinary roll; the flow stays the deepest active one.
    flow->OnAccept();
    EXPECT_EQ(root->GetDeepestActive(), flow);
    flow->OnBack();
    EXPECT_NE(root->GetDeepestActive(), flow);
    EXPECT_EQ(flow->GetResult(), -1);
}

} // namespace
