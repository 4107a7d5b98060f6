/*
 * Exercises the crowd from its markers to its characters and billboards, with a recording scene in
 * place of the real one. Markers become places, places are sorted into buckets by distance and
 * angle, characters are matched to them, and what is left over becomes billboards. Some tests run
 * these steps on a buffer of their own; others start the global crowd and use the buffer it owns.
 * The global crowd's state goes from 0 (off) to 1 (requested), then to 2 (running) or 3 (no scene
 * found). The last tests cover the profiles that time the steps.
 */
#include "render/world/Crowd.h"

#include "game/flow/GameFlowManager.h"
#include "render/handoff/RendererStart.h"
#include "render/resources/Views.h"
#include "render/tests/LoadedBundle.h"
#include "world/WorldServices.h"
#include "world/writers/TrackWriter.h"
#include "world/writers/WorldChunkWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace render {
namespace {

using namespace Crowd;

Marker At(float x, float y, float z = 0) {
    return Marker{{x, y, z}, 0x4000, true};
}

// A scene of n characters that records what the crowd does to them.
struct Scene : CrowdScene {
    explicit Scene(int n) : count(n) {}
    int count;
    int switches = 0, bankRequests = 0, bankReleases = 0;
    bool raceFlag = false, found = true;
    int marker = 0;
    // Sized from count, so count has to stay declared above it: members are initialised in the
    // order of declaration.
    std::vector<bool> shown = std::vector<bool>(size_t(count), false);
    bool RaceFlag() override { return raceFlag; }
    int RequestBank() override { return ++bankRequests; }
    void ReleaseBank(int) override { ++bankReleases; }
    void* StartScene(int) override { return found ? &marker : nullptr; }
    int CharacterCount(void*) override { return count; }
    // The handle is the index plus one, so that character 0 is not a null pointer. Show takes the
    // one off again to find the index.
    void* Character(void*, int i) override { return reinterpret_cast<void*>(uintptr_t(i + 1)); }
    // Puts each character far from the places the tests use, so none starts out already standing
    // on one.
    void PrepareCharacter(void*, float& x, float& y) override { x = y = -1000; }
    void Show(void* e, bool on) override { shown[uintptr_t(e) - 1] = on; }
    void SwitchAnimation(void*, const uint32_t*, uint32_t) override { ++switches; }
};

// The crowd's state is global, so it is reset both before and after each test. TearDown runs after
// the test body's locals are gone, including an installed scene, which is why tests that start the
// crowd release it themselves.
struct CrowdTest : ::testing::Test {
    void SetUp() override {
        ResetCrowd();
        buffer = std::make_unique<Buffer>();
        buffer->Clear();
    }
    void TearDown() override { ResetCrowd(); }
    int Bucketed() const {
        int n = 0;
        for (int k = 0; k < kBuckets; ++k)
            n += buffer->BucketCount(k);
        return n;
    }
    std::unique_ptr<Buffer> buffer;
    const float eye[3] = {0, 0, 0};
    const float ahead[3] = {1, 0, 0};
};

TEST_F(CrowdTest, PlacesKeepApartAndMixTheirTypes) {
    const Marker close[2] = {At(10, 0), At(10.4f, 0)};
    CollectCrowdPlaces(*buffer, close, 2);
    EXPECT_EQ(buffer->placeCount, 1) << "0.4 apart: one place";
    // Eleven markers a metre apart, all within 4.47 of each other: ten
    // types, then no type is left for the eleventh.
    std::vector<Marker> cluster;
    // Lays the markers out in rows of four. The widest gap is from (53, 0) to (50, 2), about 3.6,
    // so all of them are within the 4.47 in which a type may not repeat.
    for (int i = 0; i < 11; ++i)
        cluster.push_back(At(50 + float(i % 4), float(i / 4)));
    // Collecting starts afresh: the place left by the call above is not added to these ten.
    CollectCrowdPlaces(*buffer, cluster.data(), int(cluster.size()));
    ASSERT_EQ(buffer->placeCount, 10);
    bool seen[kTypes] = {};
    for (int i = 0; i < 10; ++i)
        seen[buffer->places[i].type] = true;
    for (bool s : seen)
        EXPECT_TRUE(s);
    Marker hidden = At(0, 300);
    hidden.groupEnabled = false;
    CollectCrowdPlaces(*buffer, &hidden, 1);
    EXPECT_EQ(buffer->placeCount, 0) << "its scenery groups are off";
}

TEST_F(CrowdTest, BucketsTakePlacesInRangeAndInFront) {
    // k = d / c^3 x 0.75; past bucket 63 a place remains (a billboard).
    struct Case {
        Marker m;
        // In the formula, c is the cosine of the angle off the view direction. At (10, 10), d is
        // 14.14 and c cubed is 0.354, giving 40 x 0.75 = 30. At (200, 0) the result is 150, past
        // the last bucket but still in range. (10, 20) is only 22.4 away but too far to the side.
        // (0, 0) has no direction, yet must land in bucket 0.
        int bucket; // -1 none, 64 the remaining list
    } cases[] = {{At(20, 0), 15},  {At(10, 10), 30}, {At(200, 0), 64}, {At(200.01f, 0), -1},
                 {At(-10, 0), -1}, {At(10, 20), -1}, {At(0, 0), 0}};
    for (const Case& c : cases) {
        buffer->Clear();
        AddCrowdPlace(*buffer, c.m);
        FindBuckets(*buffer, eye, ahead);
        // Set from the remaining list first, then replaced if a bucket holds the place; -1
        // survives only if neither took it.
        int found = buffer->remainingCount == 1 ? 64 : -1;
        for (int k = 0; k < kBuckets; ++k)
            if (buffer->BucketCount(k) > 0) found = k;
        EXPECT_EQ(found, c.bucket) << c.m.position[0] << " " << c.m.position[1];
    }
}

// A full bucket passes places on to the next; past the last they remain.
TEST_F(CrowdTest, FullBucketsOverflowUpwardThenIntoTheRemainingList) {
    // Written straight into the buffer, because collecting would merge places 0.01 apart. All
    // twenty come to between 15 and 15.15, so they compete for one bucket.
    for (int i = 0; i < 20; ++i)
        buffer->places[buffer->placeCount++] = Place{20 + 0.01f * float(i), 0, 0, 0, 0, 0}; // bucket 15
    for (int i = 0; i < 20; ++i)
        buffer->places[buffer->placeCount++] = Place{84 + 0.01f * float(i), 0, 0, 0, 0, 0}; // bucket 63
    FindBuckets(*buffer, eye, ahead);
    EXPECT_EQ(buffer->BucketCount(15), 15);
    EXPECT_EQ(buffer->BucketCount(16), 5);
    EXPECT_EQ(buffer->BucketCount(63), 15);
    EXPECT_EQ(buffer->remainingCount, 5);
    // Takes the places still in buckets as well as the remaining list: 15 + 5 + 15 + 5 = 40.
    PlaceRemaining(*buffer);
    EXPECT_EQ(buffer->billboardCount, 40) << "no characters: all billboards";
}

TEST_F(CrowdTest, TheNearest63RecordsOf80CharactersBecomeCharacters) {
    Scene scene(80);
    CrowdSceneService::Scoped installed(scene);
    RequestCrowd();
    ASSERT_EQ(State(), 1);
    StartCrowd();
    ASSERT_EQ(State(), 2);
    Buffer& b = *GetBuffer();
    ASSERT_EQ(b.characterCount, 80);
    // The places stand 5 to 104 ahead. Those up to 84 fall in a bucket (84 x 0.75 = 63), which is
    // at least 80 places, so the limit of 63 characters does not come from a lack of near places.
    for (int i = 0; i < 100; ++i)
        b.places[b.placeCount++] = Place{float(5 + i), 0, 0, 0, 0, uint8_t(i % kTypes)};
    FindBuckets(b, eye, ahead);
    MatchCharacters(b);
    PlaceRemaining(b);
    int characters = 0;
    for (int i = 0; i < b.characterCount; ++i)
        characters += b.characters[i].inUse;
    // 63 characters and 37 billboards account for all 100 places. 17 of the 80 characters stay
    // unused, the last one among them.
    EXPECT_EQ(characters, 63);
    EXPECT_EQ(b.billboardCount, 37);
    EXPECT_EQ(scene.switches, 63);
    EXPECT_TRUE(scene.shown[0]);
    EXPECT_FALSE(scene.shown[79]);
    // Next frame every character finds its place again: nothing is switched.
    FindBuckets(b, eye, ahead);
    MatchCharacters(b);
    PlaceRemaining(b);
    EXPECT_EQ(b.matched, 63);
    EXPECT_EQ(scene.switches, 63);
    EXPECT_EQ(b.billboardCount, 37);
    // Released while the scene is still installed, so that the bank's release is counted. The
    // reference b must not be used after this.
    ReleaseCrowd();
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(GetBuffer(), nullptr);
    EXPECT_EQ(scene.bankReleases, 1);
}

TEST_F(CrowdTest, AMissingSceneSettlesTheCrowdWithoutPlaces) {
    Scene scene(4);
    scene.found = false;
    CrowdSceneService::Scoped installed(scene);
    // Without a request an update does nothing, so this must come before RequestCrowd to show it.
    UpdateCrowd(0.1f);
    EXPECT_EQ(State(), 0) << "not requested";
    RequestCrowd();
    EXPECT_EQ(State(), 1);
    EXPECT_FALSE(IsCrowdSettled()) << "bank requested: not settled yet";
    UpdateCrowd(0.1f);
    EXPECT_EQ(State(), 3);
    EXPECT_TRUE(IsCrowdSettled()) << "no scene will come: a waiting cinematic goes on";
    EXPECT_EQ(GetBuffer(), nullptr);
    scene.raceFlag = true;
    EXPECT_TRUE(IsCrowdSettled());
    scene.raceFlag = false;
    GetSettings().enabled = 0;
    EXPECT_TRUE(IsCrowdSettled());
    // Turning the setting off does not stop the crowd by itself; the next update does, even from
    // state 3.
    UpdateCrowd(0.1f);
    EXPECT_EQ(State(), 0) << "disabled: stopped";
}

// The places come from the world's "CrowdCharacter" markers, each with its
// marker's heading; other markers stand no one.
TEST_F(CrowdTest, PlacesAreTheWorldsCrowdMarkersWithTheirHeadings) {
    // No characters are needed here, since places are collected from the markers whether or not
    // anyone can stand on them.
    Scene scene(0);
    CrowdSceneService::Scoped installed(scene);
    RequestCrowd();
    StartCrowd();
    ASSERT_EQ(State(), 2);
    // This first frame uses up the collection that starting the crowd asked for, which is why the
    // markers loaded below are not seen until another is requested.
    UpdateCrowdFrame();
    const Buffer& b = *GetBuffer();
    EXPECT_EQ(b.placeCount, 0) << "no markers yet";
    TrackWriters::ChunkBuilder chunks;
    TrackWriters::WriteMarkers(chunks, {{"CrowdCharacter", 0, {10, 0, 0}, 0, 0x4000},
                                        {"START", 0, {20, 0, 0}, 0, 0},
                                        {"CrowdCharacter", 0, {30, 0, 0}, 0, 0xC000}});
    LoadedBundle markers(chunks.Finish());
    markers.Load();
    UpdateCrowdFrame();
    EXPECT_EQ(b.placeCount, 0) << "places are collected again only when asked";
    // A scenery group switched: the world asks the renderer to set the crowd
    // up again.
    ServicesForWorld().RequestCrowdReinit();
    UpdateCrowdFrame();
    // The START marker between the two is skipped and leaves no gap, so the third marker becomes
    // place 1.
    ASSERT_EQ(b.placeCount, 2);
    EXPECT_EQ(b.places[0].x, 10.0f);
    EXPECT_EQ(b.places[0].heading, 0x4000);
    EXPECT_EQ(b.places[1].x, 30.0f);
    EXPECT_EQ(b.places[1].heading, 0xC000);
    ReleaseCrowd();
}

// Unloading the track releases the crowd: its bank goes and the next
// track's crowd starts afresh, with that track's places.
TEST_F(CrowdTest, TheCrowdGoesWithTheTrack) {
    Scene scene(4);
    CrowdSceneService::Scoped installed(scene);
    GameFlowManager flow;
    InstallCrowdRelease(flow);
    RequestCrowd();
    StartCrowd();
    ASSERT_EQ(State(), 2);
    flow.SetPendingTrack("TEST", 0);
    flow.BootIntoRace();
    // Loading takes several service calls. The bound of 8 keeps a flow that never reaches racing
    // from hanging the test; the assertion after it then fails.
    for (int i = 0; i < 8 && flow.GetState() != kGameFlowState_Racing; ++i)
        flow.Service();
    ASSERT_EQ(flow.GetState(), kGameFlowState_Racing);
    EXPECT_EQ(State(), 2);
    flow.QuitRace();
    flow.Service();
    ASSERT_EQ(flow.GetState(), kGameFlowState_UnloadingTrack);
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(GetBuffer(), nullptr);
    EXPECT_EQ(scene.bankReleases, 1);
    // Shows that the request was dropped along with the state: had it been kept, this update could
    // start the crowd again.
    UpdateCrowd(0.1f);
    EXPECT_EQ(State(), 0) << "no longer requested";
}

TEST(CrowdProfile, ATickerTimesTenSectionsAndSwitchingKeepsOrReplacesIt) {
    ProfileTicker ticker;
    for (int i = 0; i < 12; ++i) {
        ticker.Begin(i == 0 ? "first" : "later");
        ticker.End();
    }
    EXPECT_EQ(ticker.SectionCount(), Profile::kSections) << "the eleventh and twelfth are not taken";
    // Reporting moves the timed sections to the reported list and empties the ticker, so that the
    // next frame has all ten sections again.
    ticker.Report(-200);
    EXPECT_EQ(ticker.SectionCount(), 0);
    EXPECT_EQ(ticker.ReportedRow(), -200);
    ASSERT_EQ(ticker.Reported().size(), size_t(Profile::kSections));
    EXPECT_STREQ(ticker.Reported()[0].first, "first");
    EXPECT_GE(ticker.Reported()[0].second, 0.0f);

    std::unique_ptr<Profile> p = std::make_unique<ProfileInactive>();
    Profile* inactive = p.get();
    // SetEnabled takes ownership and hands back either the same profile or a replacement. The raw
    // pointer kept above serves only to tell the two apart.
    p = SetEnabled(std::move(p), false);
    EXPECT_EQ(p.get(), inactive) << "already off: the same one";
    p = SetEnabled(std::move(p), true);
    ASSERT_NE(dynamic_cast<ProfileTicker*>(p.get()), nullptr);
    EXPECT_EQ(static_cast<ProfileTicker*>(p.get())->SectionCount(), 0);
    Profile* ticking = p.get();
    p = SetEnabled(std::move(p), true);
    EXPECT_EQ(p.get(), ticking);
    p = SetEnabled(std::move(p), false);
    EXPECT_FALSE(p->Enabled());
}

// The debug display switches the running crowd's two profiles with its
// setting; on, each frame's report names the steps each profile timed.
TEST_F(CrowdTest, TheProfileDisplayTimesTheCrowdsSteps) {
    Scene scene(4);
    CrowdSceneService::Scoped installed(scene);
    ShowCrowdProfile(); // not running: nothing
    EXPECT_EQ(GetProfiler(), nullptr);
    RequestCrowd();
    StartCrowd();
    ASSERT_EQ(State(), 2);
    ASSERT_NE(GetProfiler(), nullptr);
    EXPECT_FALSE(GetProfiler()->Enabled()) << "the crowd starts with inactive profiles";
    EXPECT_FALSE(GetBuffer()->profiler->Enabled());

    GetSettings().profileDisplay = 1;
    // This call only swaps in the tickers. The steps run afterwards are reported by the next call,
    // so it takes two calls to see any names.
    ShowCrowdProfile();
    auto* manager = dynamic_cast<ProfileTicker*>(GetProfiler());
    auto* places = dynamic_cast<ProfileTicker*>(GetBuffer()->profiler);
    ASSERT_NE(manager, nullptr);
    ASSERT_NE(places, nullptr);
    // The frame update is timed by the buffer's profile, the two calls after it by the crowd's
    // own. Their order here is the order of the reported names.
    UpdateCrowdFrame();
    AdvanceCrowdAnimation(0.1f);
    SubmitCrowdBillboards(GetView(1));
    ShowCrowdProfile();
    ASSERT_EQ(GetProfiler(), manager) << "still on: kept";
    auto names = [](const ProfileTicker& t) {
        std::vector<std::string> out;
        for (const auto& [name, ms] : t.Reported())
            out.push_back(name);
        return out;
    };
    EXPECT_EQ(manager->ReportedRow(), -200);
    EXPECT_EQ(names(*manager), (std::vector<std::string>{"Update anims", "Submit billboards"}));
    EXPECT_EQ(places->ReportedRow(), -160);
    EXPECT_EQ(names(*places),
              (std::vector<std::string>{"Find buckets", "Find exisiting", "Place remaining"}));

    GetSettings().profileDisplay = 0;
    // Switching off replaces both tickers, so manager and places must not be used from here on.
    ShowCrowdProfile();
    EXPECT_FALSE(GetProfiler()->Enabled());
    EXPECT_FALSE(GetBuffer()->profiler->Enabled());
    ReleaseCrowd();
    EXPECT_EQ(GetProfiler(), nullptr);
}

} // namespace
} // namespace render
