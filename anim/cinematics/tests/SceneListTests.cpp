/*
 * Builds scene tables byte by byte and checks how the loader, the lookups, the scene manager and
 * PlaceCinematic read them. SceneList and StartTable write the two payloads, Container wraps them
 * in nested chunks, and Chunk views the result as a header. Loaded tables and the current
 * cinematic are global state, so tests unload what they load and keep a FakeNIS inside a scope;
 * otherwise a later test would start from the wrong state. FakeNIS logs the calls it gets as text,
 * to be compared in order.
 */
#include "anim/cinematics/INIS.h"
#include "anim/cinematics/NISSceneList.h"
#include "anim/cinematics/NISSceneManager.h"
#include "core/Hash.h"
#include "world/streaming/WorldMarkers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace NIS;

namespace {

struct Scene {
    const char* name;
    uint8_t aCount, aFirst, bCount, bFirst;
    uint32_t flags;
};

// Copies in host byte order at any offset, aligned or not. The four bytes must already be inside
// the buffer.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}

// The size written leaves out the 8-byte header and no padding is added, so a 24-byte payload
// grows `out` by 32 and the next chunk follows directly.
void AppendChunk(std::vector<uint8_t>& out, uint32_t id, const std::vector<uint8_t>& payload) {
    const size_t at = out.size();
    out.resize(at + 8 + payload.size());
    Put32(out, at, id);
    Put32(out, at + 4, uint32_t(payload.size()));
    std::memcpy(out.data() + at + 8, payload.data(), payload.size());
}

// The payload is a scene count, then 12-byte records, then fixed-size bank names from a fixed
// offset. Scene 1 starts at 4 + 12 = 16, with its four count and index bytes at 20 to 23 and its
// flags at 24. Counts and indices are written unchecked, which lets a test describe a bad table.
std::vector<uint8_t> SceneList(const std::vector<Scene>& scenes, const std::vector<std::string>& banks) {
    std::vector<uint8_t> p(kBankNameTableOffset + kBankNameSize * banks.size(), 0);
    Put32(p, 0, uint32_t(scenes.size()));
    for (size_t i = 0; i < scenes.size(); ++i) {
        const Scene& s = scenes[i];
        Put32(p, 4 + 12 * i, StringHash(s.name));
        p[4 + 12 * i + 4] = s.aCount;
        p[4 + 12 * i + 5] = s.aFirst;
        p[4 + 12 * i + 6] = s.bCount;
        p[4 + 12 * i + 7] = s.bFirst;
        Put32(p, 4 + 12 * i + 8, s.flags);
    }
    // Names are cut at the slot size and the rest of a slot stays zero. A name as long as its slot
    // therefore has no terminator, which the damaged-table test relies on.
    for (size_t b = 0; b < banks.size(); ++b)
        std::memcpy(p.data() + kBankNameTableOffset + kBankNameSize * b, banks[b].data(),
                    std::min<size_t>(banks[b].size(), kBankNameSize));
    return p;
}

std::vector<uint8_t> StartTable(const std::vector<std::pair<const char*, int32_t>>& entries,
                                int32_t count = -1) {
    std::vector<uint8_t> p(kStartEntriesOffset + 8 * entries.size(), 0);
    // A count of zero or more overrides the real number of entries, so a table can claim two
    // entries while holding one.
    Put32(p, kStartCountOffset, count >= 0 ? uint32_t(count) : uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        Put32(p, kStartEntriesOffset + 8 * i, StringHash(entries[i].first));
        Put32(p, kStartEntriesOffset + 8 * i + 4, uint32_t(entries[i].second));
    }
    return p;
}

std::vector<uint8_t> Container(const std::vector<uint8_t>& list, const std::vector<uint8_t>& starts) {
    std::vector<uint8_t> payload;
    AppendChunk(payload, kSceneListChunk, list);
    AppendChunk(payload, kStartLocationChunk, starts);
    std::vector<uint8_t> out;
    AppendChunk(out, kSceneTablesContainer, payload);
    return out;
}

// A view into the vector's own bytes, so the vector must outlive it and not be resized meanwhile.
ChunkHeader* Chunk(std::vector<uint8_t>& b) {
    return reinterpret_cast<ChunkHeader*>(b.data());
}

// The scene name expected back is the text between the first two underscores: the first entry
// gives Intro01. The last entry has no underscore and so yields no name.
const std::vector<std::string> kBanks = {"NIS_Intro01_A.BUN", "NIS_Intro01_B.BUN", "NIS_HubTalk_B.BUN",
                                         "NOUNDERSCORE.BUN"};

// Intro01 has one bank in each group (0 and 1), while HubTalk and Odd have one in group B only (2
// and 3), so a name must also be found when group A is empty.
TEST(CinematicSceneList, LoadsNamesScenesAndTheirMarkers) {
    std::vector<uint8_t> c = Container(
        SceneList(
            {{"Intro01", 1, 0, 1, 1, kSceneMakesOwnCars}, {"HubTalk", 0, 0, 1, 2, 0}, {"Odd", 0, 0, 1, 3, 0}},
            kBanks),
        StartTable({{"Intro01", 1}, {"HubTalk", 29}}));
    EXPECT_FALSE(HasSceneList());
    ASSERT_EQ(FindChunkLoader(kSceneTablesContainer) != nullptr, true);
    ASSERT_EQ(LoadChunkWithRegisteredLoader(Chunk(c)), 1);
    EXPECT_EQ(GetSceneCount(), 3u);
    EXPECT_TRUE(IsKnownScene("Intro01"));
    EXPECT_FALSE(IsKnownScene("Intro02"));
    EXPECT_EQ(FindSceneEntry(StringHash("Intro01"))->flags, kSceneMakesOwnCars);
    char name[20];
    EXPECT_TRUE(GetSceneNameByHash(StringHash("HubTalk"), name, sizeof name));
    EXPECT_STREQ(name, "HubTalk");
    GetSceneNameByHash(StringHash("Odd"), name, sizeof name);
    EXPECT_STREQ(name, "") << "no second '_' gives no name";
    EXPECT_EQ(GetMarkerKind(StringHash("Intro01")), 1);
    EXPECT_STREQ(GetMarkerKindName(1), "HUBMarker");
    EXPECT_STREQ(GetMarkerKindName(28), "TireShopMoment");
    EXPECT_STREQ(GetMarkerKindName(GetMarkerKind(StringHash("HubTalk"))), "") << "index 29 names nothing";
    EXPECT_EQ(GetMarkerKind(StringHash("Nowhere")), -1);

    // The scene manager reads the list.
    User_ICESceneManager scenes;
    EXPECT_EQ(scenes.GetSceneCount(), 3u);
    EXPECT_EQ(scenes.GetSceneKey(1), StringHash("HubTalk"));
    // Keys come in table order; index 3 is one past the last scene and gives 0.
    EXPECT_EQ(scenes.GetSceneKey(3), 0u);
    scenes.GetSceneName(StringHash("Intro01"), name);
    EXPECT_STREQ(name, "Intro01");
    scenes.GetSceneName(0x1234u, name);
    EXPECT_STREQ(name, "0x00001234");

    EXPECT_EQ(UnloadChunkWithRegisteredLoader(Chunk(c)), 1);
    EXPECT_FALSE(HasSceneList());
    EXPECT_EQ(GetMarkerKind(StringHash("Intro01")), -1);
}

// Each case is aimed at one rule, so a wrong result points to the check concerned. Nothing may
// remain loaded, even when the scene list itself is good and only the start table is bad.
TEST(CinematicSceneList, DamagedTablesAreRefusedWhole) {
    std::string unterminated(64, 'x');
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Four banks have indices 0 to 3, so group B's first index of 4 is already outside.
    cases.push_back(
        {"bank past the table", Container(SceneList({{"Intro01", 1, 0, 1, 4, 0}}, kBanks), StartTable({}))});
    // First 2 with count 3 covers banks 2, 3 and 4: the start is valid and only the end runs over.
    cases.push_back({"group A past the table",
                     Container(SceneList({{"Intro01", 3, 2, 1, 0, 0}}, kBanks), StartTable({}))});
    cases.push_back({"start count past its chunk", Container(SceneList({{"Intro01", 1, 0, 1, 1, 0}}, kBanks),
                                                             StartTable({{"Intro01", 0}}, 2))});
    cases.push_back({"unterminated bank name",
                     Container(SceneList({{"Intro01", 1, 0, 1, 0, 0}}, {unterminated}), StartTable({}))});
    std::vector<uint8_t> tooMany = SceneList({}, kBanks);
    // Only the count is changed; no 257 records are written.
    Put32(tooMany, 0, 257);
    cases.push_back({"too many scenes", Container(tooMany, StartTable({}))});
    // Two bytes are too short to hold the 4-byte count itself.
    cases.push_back({"no count", Container({1, 2}, StartTable({}))});
    for (Case& c : cases) {
        EXPECT_EQ(LoadSceneTables(Chunk(c.bytes)), 0) << c.what;
        EXPECT_FALSE(HasSceneList()) << c.what;
        EXPECT_EQ(GetMarkerKind(StringHash("Intro01")), -1) << c.what;
    }
}

// A prefix must be complete to match: "hub" alone gives 13, but "HU" falls back to 2, as do the
// empty string and null.
TEST(CinematicSceneKinds, ByPrefixIgnoringCase) {
    const std::pair<const char*, int> rows[] = {
        {"HUBAnything", 13}, {"hub", 13},   {"Ending2", 3}, {"WMx", 5}, {"FinishCam1", 12},
        {"intro03", 1},      {"Crash1", 2}, {"", 2},        {"HU", 2}};
    for (const auto& r : rows)
        EXPECT_EQ(SceneKindOfName(r.first), r.second) << r.first;
    EXPECT_EQ(SceneKindOfName(nullptr), 2);
}

struct FakeNIS final : INIS {
    std::vector<std::string> calls;
    bool playing = false;
    ~FakeNIS() override { Unregister(); }
    void AddRaceCars(int type, const char* name) override {
        calls.push_back("AddRaceCars " + std::to_string(type) + " " + name);
    }
    void SetStartLocation(const Vector3&, float heading) override {
        calls.push_back("SetStartLocation " + std::to_string(heading));
    }
    void SetStartLocationAngle(const bVector3& at, Angle16 heading) override {
        // The position is cut to a whole x and the heading is logged as its raw integer, so 0x4000
        // reads as 16384.
        calls.push_back("SetStartLocationAngle " + std::to_string(int(at.x)) + " " + std::to_string(heading));
    }
    void Start(int type, const char* name, int take, int autoplay) override {
        calls.push_back("Start " + std::to_string(type) + " " + name + " " + std::to_string(take) + " " +
                        std::to_string(autoplay));
    }
    void End() override { calls.push_back("End"); }
    bool IsPlaying() const override { return playing; }
    ICE::ICEScene* GetCameraScene() override { return nullptr; }
    int GetNamedCarCount() const override { return 2; }
    const char* GetCarName(int i) const override { return i == 0 ? "car1" : "car2"; }
    bool GetCarMatrix(int index, Matrix4& out, bool) const override {
        // Only car 1 has a matrix. One element off the diagonal and one in the translation row let
        // the tests tell rotation and position apart.
        if (index != 1) return false;
        out = Matrix4Identity();
        out.m[0][1] = 1.0f;
        out.m[3][0] = 7.0f;
        return true;
    }
};

TEST(CinematicSceneManager, AnswersFromTheCinematicAndStopsIt) {
    User_ICESceneManager scenes;
    // Without a cinematic.
    EXPECT_EQ(scenes.GetAvatarCount(), 0);
    EXPECT_EQ(scenes.GetAvatarName(0), nullptr);
    EXPECT_EQ(scenes.GetAvatarPosition(1, false).x, 0.0f);
    EXPECT_EQ(scenes.GetCurrentScene(), nullptr);
    EXPECT_EQ(scenes.GetNameSize(), 20u);
    // Without a local player no scene starts.
    EXPECT_FALSE(scenes.StartScene(StringHash("Intro01"), -1));
    {
        // Constructing the fake makes it the current cinematic, and leaving the block removes it
        // again.
        FakeNIS nis;
        EXPECT_EQ(scenes.GetAvatarCount(), 2);
        EXPECT_STREQ(scenes.GetAvatarName(1), "car2");
        const Matrix4 frame = scenes.GetAvatarFrame(1, false);
        EXPECT_EQ(frame.m[3][0], 0.0f) << "the frame comes without its translation";
        EXPECT_EQ(frame.m[0][1], 1.0f);
        EXPECT_EQ(scenes.GetAvatarPosition(1, false).x, 7.0f);
        EXPECT_EQ(scenes.GetAvatarFrame(0, false).m[0][1], 0.0f) << "no such car: identity";
        scenes.Stop();
        EXPECT_EQ(nis.calls, (std::vector<std::string>{"End"}));
    }
    EXPECT_EQ(INIS::Get(), nullptr);
}

// A scene with a marker kind is placed at the camera index-th marker of that
// kind, facing the marker's own heading; without one (or with index -1) at
// the origin.
TEST(CinematicSceneManager, AMarkedSceneFacesItsMarkersHeading) {
    std::vector<uint8_t> tables =
        Container(SceneList({{"Intro01", 1, 0, 1, 1, 0}, {"HubTalk", 0, 0, 1, 2, 0}}, kBanks),
                  StartTable({{"Intro01", 5}, {"HubTalk", 1}}));
    ASSERT_EQ(LoadChunkWithRegisteredLoader(Chunk(tables)), 1);
    // The records start 16-byte aligned, as the loader reads them in place.
    alignas(16) static uint8_t markers[16 + 2 * sizeof(WorldMarker)];
    std::memset(markers, 0, sizeof markers);
    const Angle16 headings[2] = {0x1000, 0x4000};
    for (int i = 0; i < 2; ++i) {
        WorldMarker m{};
        m.nameKey = StringHash("ScaffoldingMoment"); // kind 5
        m.position[0] = 10.0f * float(i + 1);
        // The heading is stored low byte first: 0x4000 becomes 0x00 in values[12] and 0x40 in
        // values[13].
        m.values[12] = uint8_t(headings[i] & 0xFF);
        m.values[13] = uint8_t(headings[i] >> 8);
        std::memcpy(markers + 16 + i * sizeof(WorldMarker), &m, sizeof m);
    }
    // Offset 8 puts the 8-byte header right before the records at 16; its size counts the records
    // alone.
    auto* chunk = reinterpret_cast<ChunkHeader*>(markers + 8);
    chunk->id = kWorldMarkerChunk;
    chunk->size = 2 * sizeof(WorldMarker);
    ASSERT_EQ(LoadWorldMarkers(chunk), 1);
    {
        FakeNIS nis;
        // Index 1 is asked for before 0, so the log shows that the index picks the marker: the
        // second stands at x = 20, the first at x = 10.
        PlaceCinematic(StringHash("Intro01"), 1);
        PlaceCinematic(StringHash("Intro01"), 0);
        PlaceCinematic(StringHash("Intro01"), 2);  // no third marker
        PlaceCinematic(StringHash("Intro01"), -1); // no camera index
        PlaceCinematic(StringHash("HubTalk"), 0);  // no marker of its kind
        EXPECT_EQ(nis.calls,
                  (std::vector<std::string>{"SetStartLocationAngle 20 16384", "SetStartLocationAngle 10 4096",
                                            "SetStartLocation 0.000000", "SetStartLocation 0.000000",
                                            "SetStartLocation 0.000000"}));
    }
    PlaceCinematic(StringHash("Intro01"), 1); // without a cinematic: nothing
    UnloadWorldMarkers(chunk);
    EXPECT_EQ(UnloadChunkWithRegisteredLoader(Chunk(tables)), 1);
}

// The heading is a fraction of a turn. The neighbouring number 6701 and 0 check that 6700 is
// matched exactly, not as a lower bound.
TEST(CinematicSceneManager, AnUnmarkedSceneFacesAQuarterTurnOnlyInRegion6700) {
    EXPECT_EQ(UnmarkedSceneHeading(6700), 0.25f);
    EXPECT_EQ(UnmarkedSceneHeading(6701), 0.0f);
    EXPECT_EQ(UnmarkedSceneHeading(0), 0.0f);
}

} // namespace
