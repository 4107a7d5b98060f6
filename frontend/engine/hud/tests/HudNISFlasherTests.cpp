// The cinematic cards: the page chosen by the events, built at once or by
// the screen once its package is up, the launch ratings, both staging pages
// for one and two humans, the intro and result cards by race kind, and
// hostile race values.
#include "frontend/engine/hud/HudNISFlasher.h"
#include "frontend/engine/hud/tests/HudWidgetFixture.h"
#include "frontend/screens/tests/ScreenTestPackages.h"

#include "core/TickTime.h"
#include "tools/mkdata/NISFlasherSample.h"
#include "tools/mkdata/RaceFlowSample.h"

#include <algorithm>

#include <limits>

namespace {

using namespace hudtest;
namespace Pages = NISFlasherPages;
constexpr const char* P = NISFlasherPages::kPackage;

// Objects are looked up by hash, so readable names passed through here and bare hashes can be
// mixed in the tables below.
uint32_t H(const char* name) {
    return FEHashUpper(name);
}

// Takes the context from the base source, which follows the fixture's values, and replaces the
// launch ratings. A test can therefore switch to two humans by setting id 3035 alone.
class FakeRace final : public NISFlasherRace {
public:
    void Fill(NISFlasherContext& c) override {
        // The base comes first, or it could write over the two ratings.
        NISFlasherRace::Fill(c);
        c.rating[0] = rating[0];
        c.rating[1] = rating[1];
    }
    // One from the lowest band and one from the highest, so the two players' texts differ and a
    // swap shows.
    float rating[2] = {0.2f, 0.99f};
};

// Supplies a package with the objects the pages look for and a language table with the formats
// they fill in. The page state is shared by the whole process, so it is reset on both sides of a
// test.
class NISFlasher : public HudWidgetTest {
protected:
    void SetUp() override {
        HudWidgetTest::SetUp();
        screentest::PackageBuilder b(P);
        uint32_t guid = 100;
        auto text = [&](uint32_t hash) {
            // Each object gets both scripts, as the tests tell a built page by the one that is
            // running.
            b.spec.objects.push_back(screentest::PackageObject(2, guid++, hash, {"SHOW", "HIDE"}));
        };
        for (uint32_t hash : {0x16CDA551u, 0x00CC4A01u,     H("POST_STAGING_P2"), H("POST_STAGING_2P2"),
                              0x3EA75443u, 0x0F43F2B5u,     H("HORSEPOWER"),      0xEA05E060u,
                              0x781247BFu, 0xEA05E05Eu,     0xEA05E05Fu,          0xB1B0EBE8u,
                              0xB1B0EBE9u, 0x94B51F10u,     0x96792F84u,          0x75C56F65u,
                              0x75C56F7Fu, 0x2BD9F6BDu,     H("PLACE"),           0xD4293449u,
                              0x171F859Eu, H("DRAG_SCORE"), 0x7E5B37B9u,          H("SCORE"),
                              0xD51E0499u, 0x94B19B49u,     0x94B19B4Au,          0x94B19B4Bu})
            text(hash);
        for (uint32_t hash :
             {0xD8B7C751u, H("PRE_STAGING_GROUP"), H("PRE_STAGING_GROUP_P2"), 0xE5C6EC02u, H("TARGET_TIME"),
              0x75C56F66u, 0x0A0159BCu, 0x3968B8F5u, 0x26B7B5A3u, H("DRIFT_SCORE"), 0x039C6B24u})
            b.Image(hash, {"SHOW", "HIDE"});
        // Makes the package available under its name; a test that wants it missing erases this
        // entry.
        records.images[P] = b.Build();
        // Many of these are formats: "{0:s} {1:f.1}" with COUPE and 301.25 gives "COUPE 301.3".
        LoadStrings({{0x7AF91F86u, "{0:s} {1:f.1}"},
                     {0xF497AA7Au, "ROUND {0:d}"},
                     {0x35A66EB8u, "ROUND {0:d} OF {1:d}"},
                     {0xE8ECBF9Au, "{0:d}ND"},
                     {0xE8ECC01Eu, "{0:d}RD"},
                     {0xE8ECC064u, "{0:d}TH"},
                     {0x195F04B8u, "KNOCKED OUT"},
                     {0xC2A4B8FCu, "DRIFT"},
                     {0x5B8B4DACu, "DISTANCE"},
                     {H("HUD_DISTANCE_METER"), "{0:f.0} M"},
                     {0xEFB8B863u, "{0:f.0} FT"}});
        Pages::Reset();
    }
    void TearDown() override {
        // The screen goes first, before the base fixture takes down what it was built on.
        screen.reset();
        Pages::Reset();
        HudWidgetTest::TearDown();
    }
    // The package up and its screen made (building the current page).
    void OpenScreen() {
        // Completes a push that a request has already started. If there was none the package is
        // still missing, and it is pushed here instead.
        cFEng::Get()->UpdateEngineNow();
        FEPackage* package = cFEng::Get()->FindPackage(P);
        if (package == nullptr) {
            cFEng::Get()->PushPackage(P, 0);
            cFEng::Get()->UpdateEngineNow();
            package = cFEng::Get()->FindPackage(P);
        }
        ASSERT_NE(package, nullptr);
        // Constructing the screen builds the requested page and clears the request.
        screen = std::make_unique<FENISFlasher>(ScreenConstructorData{P, package, 0});
    }
    FEObject* O(uint32_t hash) { return FEngFindObject(P, hash); }
    FEObject* O(const char* name) { return O(H(name)); }
    // The cast is unchecked, so pass text objects only. A missing object gives 0.
    uint32_t LanguageOf(FEObject* o) { return o != nullptr ? static_cast<FEString*>(o)->languageHash : 0; }
    bool Showing(FEObject* o) { return Current(o, H("SHOW")); }

    FakeRace fake;
    // Declared after fake, so it is destroyed first and the service does not refer to a race that
    // is gone.
    NISFlasherRaceService::Scoped raceInstalled{fake};
    std::unique_ptr<FENISFlasher> screen;
};

TEST_F(NISFlasher, LaunchRatingsByBand) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A limit belongs to the band below it: 0.33 still gives the lowest text and 0.34 the next,
    // 0.95 the third and 0.951 the top. Ratings out of range go to the nearest band, -1 to the
    // lowest and 7 to the top; NaN, which compares with nothing, goes to the lowest.
    struct Case {
        float rating;
        uint32_t text;
    } cases[] = {{0.33f, 0x363765D5u},  {0.34f, 0x362ECC16u}, {0.66f, 0x362ECC16u}, {0.95f, 0x02B6ADFEu},
                 {0.951f, 0x5EBBB153u}, {-1.0f, 0x363765D5u}, {nan, 0x363765D5u},   {7.0f, 0x5EBBB153u}};
    for (const Case& c : cases)
        EXPECT_EQ(Pages::LaunchRatingText(c.rating), c.text) << c.rating;
}

TEST_F(NISFlasher, StagingIsRequestedThenBuiltByTheScreenAndAtOnceWhenUp) {
    EXPECT_EQ(Pages::Page(), Pages::kNone);
    // False asks for page 0, before staging, and true for page 1. The package is not up yet, so
    // the page is only noted as pending.
    Pages::EnterStagingWait(false);
    EXPECT_EQ(Pages::Page(), 0);
    EXPECT_TRUE(Pages::IsRequestPending());
    OpenScreen();
    EXPECT_FALSE(Pages::IsRequestPending());
    EXPECT_TRUE(Current(O(0xD8B7C751u), H("HIDE")));
    EXPECT_TRUE(Showing(O("PRE_STAGING_GROUP")));
    EXPECT_FALSE(Showing(O("PRE_STAGING_GROUP_P2")));
    // Up already: the post-staging page at once, one human.
    Pages::EnterStagingWait(true);
    EXPECT_EQ(Pages::Page(), 1);
    EXPECT_FALSE(Pages::IsRequestPending());
    // With one human the rating of 0.2 falls in the lowest band, and both objects of the first
    // pair carry its text.
    EXPECT_EQ(LanguageOf(O(0x16CDA551u)), 0x363765D5u);
    EXPECT_EQ(LanguageOf(O(0x00CC4A01u)), 0x363765D5u);
    EXPECT_TRUE(Showing(O(0x16CDA551u)));
    EXPECT_FALSE(screentest::Shown(O("POST_STAGING_2P2")));
    EXPECT_TRUE(Current(O("POST_STAGING_P2"), H("HIDE")));
    // Two humans: both ratings, the first player's on the second pair.
    values.ints[{3035, -1}] = 1;
    Pages::EnterStagingWait(false);
    EXPECT_TRUE(Showing(O("PRE_STAGING_GROUP_P2")));
    Pages::EnterStagingWait(true);
    EXPECT_EQ(LanguageOf(O("POST_STAGING_P2")), 0x363765D5u);
    EXPECT_EQ(LanguageOf(O("POST_STAGING_2P2")), 0x363765D5u);
    EXPECT_TRUE(Showing(O("POST_STAGING_P2")));
    // The second player's 0.99 is now where the only player's 0.2 was, so this text moves from the
    // lowest band to the top one.
    EXPECT_EQ(LanguageOf(O(0x16CDA551u)), 0x5EBBB153u);
}

TEST_F(NISFlasher, WithoutThePackageNothingWaits) {
    // Nothing can be pushed, so the request must not stay pending: it would wait for a screen that
    // does not come.
    records.images.erase(P);
    Pages::FlasherOn(1, false);
    EXPECT_EQ(Pages::Page(), 2);
    EXPECT_FALSE(Pages::IsRequestPending());
}

TEST_F(NISFlasher, FlasherRequestsWhilePushedOnlyChangeThePage) {
    Pages::FlasherOn(1, false);
    EXPECT_EQ(Pages::Page(), 2);
    EXPECT_TRUE(Pages::IsRequestPending());
    Pages::FlasherOn(14, false);
    // Code 14 chose page 4, and the unknown 99 leaves it there.
    Pages::FlasherOn(99, false);
    EXPECT_EQ(Pages::Page(), 4);
    OpenScreen();
    // The screen builds the page that stands when it is made, 4, and not the 2 of the first
    // request.
    EXPECT_EQ(screentest::TextOf(O(0x94B19B4Bu)), "KNOCKED OUT");
    EXPECT_TRUE(Showing(O(0x039C6B24u)));
    // Code 12 online, and anything with two humans, is ignored.
    Pages::FlasherOn(12, true);
    EXPECT_EQ(Pages::Page(), 4);
    values.ints[{3035, -1}] = 1;
    Pages::FlasherOn(12, false);
    EXPECT_EQ(Pages::Page(), 4);
}

TEST_F(NISFlasher, ResultCardByRaceKind) {
    // Gets the package pushed; the cards are then built directly from each row's context.
    Pages::FlasherOn(12, false);
    OpenScreen();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 100 metres are 328.08 feet, shown as "328 FT", and a score of 1234.4 becomes "1,234". The
    // place picks the ending, 2ND or 7TH, and a NaN distance or score counts as 0. For kind 7,
    // finish bits of 0x4A put a status text in place of the distance.
    struct Case {
        int kind, place;
        uint32_t bits;
        float distance, score;
        bool metric;
        uint32_t object;
        const char* text;  // the object's text, or null
        uint32_t language; // else its language hash
        uint32_t shown;
    } cases[] = {
        {1, 1, 0, 0, 0, false, 0x2BD9F6BDu, nullptr, 0xE4EFD789u, 0x0A0159BCu},
        {3, 2, 0, 0, 0, false, H("PLACE"), "2ND", 0, 0x3968B8F5u},
        {5, 7, 0, 0, 0, false, H("PLACE"), "7TH", 0, 0x3968B8F5u},
        {2, 3, 0x2A, 0, 0, false, 0xD51E0499u, "KNOCKED OUT", 0, 0x039C6B24u},
        {6, 0, 0x40A, 0, 0, false, H("PLACE"), nullptr, 0x38809A24u, 0x3968B8F5u},
        {7, 0, 0x4A, 0, 0, false, H("PLACE"), nullptr, 0x0C569456u, 0x3968B8F5u},
        {7, 0, 0, 100.0f, 0, false, H("DRAG_SCORE"), "328 FT", 0, 0x26B7B5A3u},
        {7, 0, 0, 100.0f, 0, true, H("DRAG_SCORE"), "100 M", 0, 0x26B7B5A3u},
        {7, 0, 0, nan, 0, true, H("DRAG_SCORE"), "0 M", 0, 0x26B7B5A3u},
        {8, 0, 0, 0, 1234.4f, false, H("SCORE"), "1,234", 0, H("DRIFT_SCORE")},
        {10, 0, 0, 0, nan, false, H("SCORE"), "0", 0, H("DRIFT_SCORE")},
    };
    for (const Case& c : cases) {
        NISFlasherContext context;
        context.raceKind = c.kind;
        context.place = c.place;
        context.finishBits = c.bits;
        context.distance = c.distance;
        context.score = c.score;
        context.metric = c.metric;
        // Hidden first, since several rows share a group: finding it on SHOW afterwards proves
        // that this Build started it.
        FEngSetScript(O(c.shown), H("HIDE"), true);
        Pages::Build(3, context);
        if (c.text != nullptr)
            EXPECT_EQ(screentest::TextOf(O(c.object)), c.text) << "kind " << c.kind;
        else
            EXPECT_EQ(LanguageOf(O(c.object)), c.language) << "kind " << c.kind;
        EXPECT_TRUE(Showing(O(c.shown))) << "kind " << c.kind;
    }
    // Not built for two humans or with data id 3050.
    for (bool twoHumans : {true, false}) {
        // One bar at a time: two humans without the block, then the block without two humans.
        NISFlasherContext context;
        context.raceKind = 8;
        context.score = 5.0f;
        context.twoHumans = twoHumans;
        context.resultBlocked = !twoHumans;
        Pages::Build(3, context);
        // The "0" is left from the table's last row, the NaN score of kind 10. A card built from
        // this context would read "5".
        EXPECT_EQ(screentest::TextOf(O("SCORE")), "0");
    }
}

TEST_F(NISFlasher, IntroCardByRaceKind) {
    Pages::FlasherOn(1, false);
    OpenScreen();
    // One context is changed step by step, so each build keeps what the earlier steps set.
    NISFlasherContext c;
    c.raceKind = 1;
    c.racerName = "YOU";
    c.carName = "COUPE";
    c.carValue = 301.25f;
    // 65 seconds. The expected text comes from TickTime itself, so the check does not depend on
    // how a time is written.
    c.targetTicks = 65 * TickTime::kTicksPerSecond;
    Pages::Build(2, c);
    EXPECT_EQ(screentest::TextOf(O("HORSEPOWER")), "") << "no performance record, no card";
    c.hasPerformance = true;
    Pages::Build(2, c);
    char time[TickTime::kDefaultTextSize];
    TickTime::Format(c.targetTicks, time);
    EXPECT_EQ(screentest::TextOf(O(0x3EA75443u)), time);
    EXPECT_EQ(LanguageOf(O(0x0F43F2B5u)), H("HUD_TARGET_TIME"));
    // 301.25 is exact in binary and lies halfway, so the format has to round the half up.
    EXPECT_EQ(screentest::TextOf(O("HORSEPOWER")), "COUPE 301.3");
    EXPECT_EQ(screentest::TextOf(O(0xEA05E060u)), "YOU");
    EXPECT_TRUE(Showing(O(0xE5C6EC02u)));
    c.raceKind = 5;
    Pages::Build(2, c);
    EXPECT_EQ(LanguageOf(O(0x0F43F2B5u)), 0xD83162D0u);
    // Drag: the player's car first on an odd lane or a type-2 hub.
    c.raceKind = 6;
    c.partnerName = "RIVAL";
    c.partnerCar = "SEDAN";
    c.partnerValue = 250.0f;
    // Rounds count from 0 here and from 1 on the card, so 1 reads "ROUND 2".
    c.round = 1;
    for (int lane : {1, 0}) {
        c.lane = lane;
        Pages::Build(2, c);
        EXPECT_EQ(screentest::TextOf(O(0xB1B0EBE8u)), lane == 1 ? "COUPE 301.3" : "SEDAN 250.0");
    }
    EXPECT_EQ(screentest::TextOf(O(0x781247BFu)), "ROUND 2");
    EXPECT_EQ(screentest::TextOf(O(0xEA05E05Fu)), "RIVAL");
    EXPECT_EQ(LanguageOf(O(0x94B51F10u)), H("HUD_TARGET_TIME"));
    // Rounds without a score target.
    c.raceKind = 9;
    c.roundCount = 3;
    Pages::Build(2, c);
    EXPECT_EQ(screentest::TextOf(O("HORSEPOWER")), "ROUND 2 OF 3");
    EXPECT_EQ(screentest::TextOf(O(0x75C56F65u)), "NO TARGET");
    EXPECT_TRUE(Current(O(0x75C56F66u), H("HIDE")));
    // The flag, not the number, decides between a target and the text for none; 5000.4 then loses
    // its fraction.
    c.hasScoreTarget = true;
    c.scoreTarget = 5000.4f;
    Pages::Build(2, c);
    EXPECT_EQ(screentest::TextOf(O(0x3EA75443u)), "5,000");
    // Blocked (data id 3050, no event, AI opponents, the race's flag) or two
    // humans: nothing.
    for (bool twoHumans : {true, false}) {
        NISFlasherContext blocked = c;
        blocked.twoHumans = twoHumans;
        blocked.introBlocked = !twoHumans;
        // A built card would read "ROUND 5 OF 3", so the old text proves that nothing was built.
        blocked.round = 4;
        Pages::Build(2, blocked);
        EXPECT_EQ(screentest::TextOf(O("HORSEPOWER")), "ROUND 2 OF 3");
    }
}

} // namespace

namespace {

// The sample's cards: each page's objects are in the sample's package and
// its texts in the sample's language file.
TEST_F(NISFlasher, TheSamplesCardsShowEveryPageWithItsTexts) {
    // The fixture's table is unloaded while its bytes are still there; clearing the buffer first
    // would take away the chunk header this call reads.
    UnloadStringTableChunk(reinterpret_cast<ChunkHeader*>(table.data()));
    table.clear();
    // Kept as a list so that the loop can also look up language hashes in it.
    const std::vector<FEWriters::LanguageString> strings =
        SampleData::WithNISFlasherTexts(SampleData::WithRaceFlowTexts({}));
    LoadStrings(strings);
    // Replaces the fixture's package before anything is pushed, so OpenScreen finds none up and
    // pushes this one.
    records.images[P] = SampleData::NISFlasherPackage();
    OpenScreen();
    // Object 0 marks a row that checks only the shown group. The rest comes from the common
    // context below: its rating 0.9 lies in the third band, and its round 1 with a count of 3
    // reads "ROUND 2 OF 3".
    struct Case {
        int page, kind, place;
        uint32_t bits;
        uint32_t object;
        const char* text;  // the object's text, or null
        uint32_t language; // else its language hash
        uint32_t shown;
    } cases[] = {
        {0, 6, 0, 0, 0, nullptr, 0, H("PRE_STAGING_GROUP")},
        {1, 6, 0, 0, 0x16CDA551u, nullptr, 0x02B6ADFEu, 0x16CDA551u},
        {2, 1, 0, 0, H("HORSEPOWER"), "TESTCAR 321.5", 0, 0xE5C6EC02u},
        {2, 1, 0, 0, 0x0F43F2B5u, nullptr, H("HUD_TARGET_TIME"), 0xE5C6EC02u},
        {2, 6, 0, 0, 0x781247BFu, "ROUND 2", 0, 0xD8B7C751u},
        {2, 6, 0, 0, 0x94B51F10u, nullptr, H("HUD_TARGET_TIME"), 0xD8B7C751u},
        {2, 8, 0, 0, H("HORSEPOWER"), "ROUND 2 OF 3", 0, 0xE5C6EC02u},
        {3, 1, 1, 0, 0x2BD9F6BDu, nullptr, 0xE4EFD789u, 0x0A0159BCu},
        {3, 1, 3, 0, H("PLACE"), "3RD", 0, 0x3968B8F5u},
        {3, 1, 3, 0, 0xD4293449u, nullptr, 0x4AB13665u, 0x3968B8F5u},
        {3, 6, 0, 0x40A, H("PLACE"), nullptr, 0x38809A24u, 0x3968B8F5u},
        {3, 7, 0, 0, H("DRAG_SCORE"), "402.3 M", 0, 0x26B7B5A3u},
        {3, 8, 0, 0, 0x7E5B37B9u, "DRIFT SCORE", 0, H("DRIFT_SCORE")},
        {4, 1, 0, 0, 0xD51E0499u, "KNOCKED OUT", 0, 0x039C6B24u},
    };
    for (const Case& c : cases) {
        NISFlasherContext context;
        context.raceKind = c.kind;
        context.place = c.place;
        context.finishBits = c.bits;
        context.rating[0] = 0.9f;
        context.racerName = "PLAYER";
        context.carName = "TESTCAR";
        context.hasPerformance = true;
        context.carValue = 321.5f;
        context.round = 1;
        context.roundCount = 3;
        context.distance = 402.3f;
        // The sample's own format keeps one decimal, "402.3 M", where the fixture's would drop it.
        context.metric = true;
        // Stops at an object the sample lacks, before a script is set on it.
        ASSERT_NE(O(c.shown), nullptr) << "page " << c.page << " kind " << c.kind;
        FEngSetScript(O(c.shown), H("HIDE"), true);
        Pages::Build(c.page, context);
        EXPECT_TRUE(Showing(O(c.shown))) << "page " << c.page << " kind " << c.kind;
        if (c.object == 0) continue;
        ASSERT_NE(O(c.object), nullptr) << "page " << c.page << " kind " << c.kind;
        if (c.text != nullptr) {
            EXPECT_EQ(screentest::TextOf(O(c.object)), c.text) << "page " << c.page << " kind " << c.kind;
        } else {
            EXPECT_EQ(LanguageOf(O(c.object)), c.language) << "page " << c.page << " kind " << c.kind;
            // A matching hash alone would pass with no text behind it, so the sample's strings
            // must hold it as well.
            EXPECT_TRUE(std::any_of(strings.begin(), strings.end(),
                                    [&](const FEWriters::LanguageString& s) { return s.hash == c.language; }))
                << std::hex << c.language;
        }
    }
}

} // namespace
