#pragma once
// The crowd: spectators at the world's "CrowdCharacter" markers. Each frame
// the places around the player's camera are sorted into distance buckets;
// the nearest become animated characters of the crowd's animation scene and
// all others billboards, instances of ten pre-posed meshes drawn from the
// pose-batch slots. The animation scene belongs to the animation library,
// reached through CrowdSceneService; until a scene is found the crowd runs
// no characters and submits no billboard. Game thread only.
#include "core/Service.h"

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

class GameFlowManager;

namespace render {

struct eView;

namespace Crowd {

constexpr int kMaxPlaces = 4096;
constexpr int kMaxRemaining = 1024;
constexpr int kMaxBillboards = 1024;
constexpr int kBuckets = 64;
constexpr int kBucketRecords = 16;
constexpr int kBucketUse = 15;
constexpr int kMaxCharacters = 80;
constexpr int kTypes = 10;
constexpr uint32_t kStartValue = 8390660;

// The timing of the crowd's steps: a ticker times up to ten named sections
// a frame; an inactive profile times nothing. Switching a profile on or off
// gives the profile to use from then on (the old one goes).
class Profile {
public:
    static constexpr int kSections = 10;
    virtual ~Profile() = default;
    virtual bool Enabled() const = 0;
    // A new section starts now (nothing once ten are taken, or inactive).
    virtual void Begin(const char* name) = 0;
    // The section begun last ends now and is counted.
    virtual void End() = 0;
    // Each counted section's time in milliseconds, for the screen row;
    // the sections are cleared. Nothing for an inactive profile.
    virtual void Report(int row) = 0;
    virtual uint32_t Now() const;
    virtual float Elapsed(uint32_t start, uint32_t end) const;
};
// An active profile: every one that times.
class ProfileActive : public Profile {
public:
    bool Enabled() const override { return true; }
};
class ProfileTicker final : public ProfileActive {
public:
    struct Section {
        const char* name;
        uint32_t start, end;
    };
    void Begin(const char* name) override;
    void End() override;
    void Report(int row) override;
    int SectionCount() const { return mCount; }
    // What the last report showed: its row and each section's name and time.
    int ReportedRow() const { return mReportedRow; }
    const std::vector<std::pair<const char*, float>>& Reported() const { return mReported; }

private:
    Section mSections[kSections] = {};
    int mCount = 0;
    int mReportedRow = 0;
    std::vector<std::pair<const char*, float>> mReported;
};
class ProfileInactive final : public Profile {
public:
    bool Enabled() const override { return false; }
    void Begin(const char*) override {}
    void End() override {}
    void Report(int) override {}
};
// Times one step as a section of a profile (nothing without one).
class ProfileSection {
public:
    ProfileSection(Profile* profile, const char* name) : mProfile(profile) {
        if (mProfile != nullptr) mProfile->Begin(name);
    }
    ~ProfileSection() {
        if (mProfile != nullptr) mProfile->End();
    }
    ProfileSection(const ProfileSection&) = delete;
    ProfileSection& operator=(const ProfileSection&) = delete;

private:
    Profile* mProfile;
};

// The profile to use once switched on or off: the same one when it already
// is, else a new one of the other kind (a new ticker has no sections).
std::unique_ptr<Profile> SetEnabled(std::unique_ptr<Profile> profile, bool on);

struct Settings {
    uint8_t enabled = 1;
    uint8_t update = 1;
    uint8_t groupFilter = 1;
    uint8_t animationUpdate = 1;
    float maxDistance = 200.0f;
    float coneCosine = 0.6f;
    int nearCount = 20;
    int extraCharacters = 60;
    int farLevel = 1;
    int nearLevel = 0;
    int billboardLimit = 2000;
    float typeSpacingSq = 20.0f;
    // The debug display shows the crowd's profile.
    uint8_t profileDisplay = 0;
};
Settings& GetSettings();

// The model records: record 2t the full model of type t, 2t + 1 its "_B"
// model; three copies of the solid name's hash, then 0.
const uint32_t* ModelRecord(int index);

struct Place {
    float x, y, z;
    uint16_t heading; // 16-bit angle
    uint8_t taken;
    uint8_t type;
};
static_assert(sizeof(Place) == 16);

// A remaining place or a billboard: the place's position and its fourth
// word (heading, taken, type).
struct Billboard {
    float x, y, z;
    uint32_t word;
};
static_assert(sizeof(Billboard) == 16);

struct Character {
    float x, y;
    void* entity;
    uint16_t inUse;
    uint8_t variant; // type x 2 + level; 255 before the first
    uint8_t shown;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(Character) == 16);
#endif

struct Buffer {
    Place places[kMaxPlaces];
    Billboard remaining[kMaxRemaining];
    Billboard billboards[kMaxBillboards];
    Place buckets[kBuckets][kBucketRecords];
    uint64_t fill[4]; // 4 bits per bucket
    Character characters[kMaxCharacters];
    int32_t placeCount;
    int32_t remainingCount;
    int32_t billboardCount;
    int32_t characterCount;
    int32_t matched;
    uint32_t startValue;
    Profile* profiler; // times the place steps; owned by the manager, null for none

    void Clear();
    int BucketCount(int b) const { return int(fill[b / 16] >> (4 * (b % 16)) & 0xF); }
    void SetBucketCount(int b, int n);
};

// What the crowd asks of the libraries above it: its animation scene and
// characters, and two game switches. The null answers: never busy, no bank,
// no scene, the race flag clear, not booting into a race.
class CrowdScene {
public:
    virtual ~CrowdScene() = default;
    // The front end's race flag (data-access value 3035).
    virtual bool RaceFlag() { return false; }
    virtual bool BootingIntoRace() { return false; }
    virtual bool Busy() { return false; }
    // Requests the crowd's animation bank; its handle.
    virtual int RequestBank() { return 0; }
    virtual void ReleaseBank(int handle) { (void)handle; }
    // The bank's scene, set up and started; null when there is none.
    virtual void* StartScene(int handle) {
        (void)handle;
        return nullptr;
    }
    virtual int CharacterCount(void* scene) {
        (void)scene;
        return 0;
    }
    virtual void* Character(void* scene, int index) {
        (void)scene, (void)index;
        return nullptr;
    }
    // Hides the entity and, for kind 1, prepares it; its x and y.
    virtual void PrepareCharacter(void* entity, float& x, float& y) {
        (void)entity;
        x = y = 0;
    }
    // The bone matrices the ten poses are baked with (row-major 4 x 4) and
    // their count.
    virtual const float* BoneMatrices(void* entity, uint32_t* count) {
        (void)entity;
        *count = 0;
        return nullptr;
    }
    virtual void Show(void* entity, bool shown) { (void)entity, (void)shown; }
    // Plays model record `record` from the start value.
    virtual void SwitchAnimation(void* entity, const uint32_t* record, uint32_t start) {
        (void)entity, (void)record, (void)start;
    }
    // The entity's space-node local matrix (row-major), marked dirty.
    virtual void PlaceNode(void* entity, const float matrix[16]) { (void)entity, (void)matrix; }
    virtual void Advance(void* scene, float dt) { (void)scene, (void)dt; }
};
using CrowdSceneService = Service<CrowdScene, CrowdScene>;

// A candidate place: position, heading and whether one of its scenery
// groups is enabled.
struct Marker {
    float position[3];
    uint16_t heading;
    bool groupEnabled;
};

// The place steps on one buffer (the manager runs them on its own).
void AddCrowdPlace(Buffer& b, const Marker& marker);
void CollectCrowdPlaces(Buffer& b, const Marker* markers, int count);
void FindBuckets(Buffer& b, const float eye[3], const float forward[3]);
// The detail level of the n-th walked record of bucket `bucket` (n counts
// the records of buckets 0 .. 10 walked so far).
int DetailLevel(int bucket, int walkedNear);
void MatchCharacters(Buffer& b);
void PlaceRemaining(Buffer& b);

// The manager: 0 idle, 1 bank requested, 2 running, 3 no scene.
int State();
Buffer* GetBuffer();
void RequestCrowd();
void ReleaseCrowd();
bool IsCrowdSettled();
void StartCrowd();
void StopCrowd();
// The crowd's frame: start or stop by the enabled byte, then the place steps
// with the first player view's camera.
void UpdateCrowd(float dt);
void UpdateCrowdFrame();
// A new set of places (loading, scenery groups changed).
void RebuildPlaces();
void SetFreezeFrameFlag();
void ClearFreezeFrameFlag();
bool Frozen();
// The animation step of the crowd's activity.
void AdvanceCrowdAnimation(float dt);
// The debug display's step: while the crowd runs, reports both profiles when
// the profile display is on (rows -200 and -160), then switches both to the
// display's setting.
void ShowCrowdProfile();
// The manager's profile (submitting billboards, the animation step); null
// until the crowd runs.
Profile* GetProfiler();
// Tests: the manager back to idle without a scene.
void ResetCrowd();
// The crowd goes with the track: released when the game flow unloads it.
void InstallCrowdRelease(GameFlowManager& flow);

} // namespace Crowd

// Adds every billboard of the running crowd to the pose batch of its type.
void SubmitCrowdBillboards(const eView& view);

} // namespace render
