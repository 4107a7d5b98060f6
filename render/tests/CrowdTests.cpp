#include "render/world/Crowd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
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
    std::vector<bool> shown = std::vector<bool>(size_t(count), false);
    bool RaceFlag() override { return raceFlag; }
    int RequestBank() override { return ++bankRequests; }
    void ReleaseBank(int) override { ++bankReleases; }
    void* StartScene(int) override { return found ? &marker : nullptr; }
    int CharacterCount(void*) override { return count; }
    void* Character(void*, int i) override { return reinterpret_cast<void*>(uintptr_t(i + 1)); }
    void PrepareCharacter(void*, float& x, float& y) override { x = y = -1000; }
    void Show(void* e, bool on) override { shown[uintptr_t(e) - 1] = on; }
    void SwitchAnimation(void*, const uint32_t*, uint32_t) override { ++switches; }
};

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
    for (int i = 0; i < 11; ++i)
        cluster.push_back(At(50 + float(i % 4), float(i / 4)));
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
        int bucket; // -1 none, 64 the remaining list
    } cases[] = {{At(20, 0), 15},  {At(10, 10), 30}, {At(200, 0), 64}, {At(200.01f, 0), -1},
                 {At(-10, 0), -1}, {At(10, 20), -1}, {At(0, 0), 0}};
    for (const Case& c : cases) {
        buffer->Clear();
        AddCrowdPlace(*buffer, c.m);
        FindBuckets(*buffer, eye, ahead);
        int found = buffer->remainingCount == 1 ? 64 : -1;
        for (int k = 0; k < kBuckets; ++k)
            if (buffer->BucketCount(k) > 0) found = k;
        EXPECT_EQ(found, c.bucket) << c.m.position[0] << " " << c.m.position[1];
    }
}

// A full bucket passes places on to the next; past the last they remain.
TEST_F(CrowdTest, FullBucketsOverflowUpwardThenIntoTheRemainingList) {
    for (int i = 0; i < 20; ++i)
        buffer->places[buffer->placeCount++] = Place{20 + 0.01f * float(i), 0, 0, 0, 0, 0}; // bucket 15
    for (int i = 0; i < 20; ++i)
        buffer->places[buffer->placeCount++] = Place{84 + 0.01f * float(i), 0, 0, 0, 0, 0}; // bucket 63
    FindBuckets(*buffer, eye, ahead);
    EXPECT_EQ(buffer->BucketCount(15), 15);
    EXPECT_EQ(buffer->BucketCount(16), 5);
    EXPECT_EQ(buffer->BucketCount(63), 15);
    EXPECT_EQ(buffer->remainingCount, 5);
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
    for (int i = 0; i < 100; ++i)
        b.places[b.placeCount++] = Place{float(5 + i), 0, 0, 0, 0, uint8_t(i % kTypes)};
    FindBuckets(b, eye, ahead);
    MatchCharacters(b);
    PlaceRemaining(b);
    int characters = 0;
    for (int i = 0; i < b.characterCount; ++i)
        characters += b.characters[i].inUse;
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
    ReleaseCrowd();
    EXPECT_EQ(State(), 0);
    EXPECT_EQ(GetBuffer(), nullptr);
    EXPECT_EQ(scene.bankReleases, 1);
}

TEST_F(CrowdTest, AMissingSceneSettlesTheCrowdWithoutPlaces) {
    Scene scene(4);
    scene.found = false;
    CrowdSceneService::Scoped installed(scene);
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
    UpdateCrowd(0.1f);
    EXPECT_EQ(State(), 0) << "disabled: stopped";
}

} // namespace
} // namespace render
