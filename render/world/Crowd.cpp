#include "render/world/Crowd.h"

#include "core/Angle16.h"
#include "core/Hash.h"
#include "core/Random.h"
#include "core/Timer.h"
#include "render/frame/FrameBuild.h"
#include "render/resources/PoseBatches.h"
#include "render/resources/Views.h"
#include "world/streaming/WorldMarkers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace render {
namespace Crowd {
namespace {

constexpr const char* kModelNames[kTypes] = {"TS01", "TS02", "TS03", "TS04", "TS05",
                                             "TS06", "TS07", "TS15", "TS16", "TS17"};

struct ModelTable {
    uint32_t records[2 * kTypes][4] = {};
    ModelTable() {
        for (int t = 0; t < kTypes; ++t) {
            const std::string full = kModelNames[t], brief = full + "_B";
            for (int i = 0; i < 3; ++i) {
                records[2 * t][i] = StringHash(full.c_str());
                records[2 * t + 1][i] = StringHash(brief.c_str());
            }
        }
    }
};
const ModelTable gModels;

struct Manager {
    int state = 0;
    int bank = 0;
    void* scene = nullptr;
    std::unique_ptr<Profile> profiler;
    std::unique_ptr<Buffer> buffer;
    std::unique_ptr<Profile> bufferProfiler; // the buffer's
    bool requested = false;
    bool rebuildPlaces = false;
    bool frozen = false;
};

Manager& M() {
    static Manager m;
    return m;
}

// Times one step in a profile's section (nothing without a profile).
class Timed {
public:
    Timed(Profile* profile, const char* name) : mProfile(profile) {
        if (mProfile != nullptr) mProfile->Begin(name);
    }
    ~Timed() {
        if (mProfile != nullptr) mProfile->End();
    }
    Timed(const Timed&) = delete;
    Timed& operator=(const Timed&) = delete;

private:
    Profile* mProfile;
};

uint32_t FourthWord(const Place& p) {
    uint32_t w;
    std::memcpy(&w, &p.heading, sizeof w);
    return w;
}

// Switches a character's animation to the record of the place's type and
// level when its variant differs.
void Dress(Character& c, int type, int level, uint32_t start) {
    const int variant = type * 2 + level;
    if (variant == c.variant) return;
    CrowdSceneService::Get().SwitchAnimation(c.entity, ModelRecord(variant), start);
    c.variant = uint8_t(variant);
}

void Show(Character& c) {
    if (c.shown) return;
    CrowdSceneService::Get().Show(c.entity, true);
    c.shown = 1;
}

// Calls f(bucket, record, level) over the bucket records in bucket order;
// f answers false to stop.
template <typename F> void WalkBuckets(Buffer& b, F f) {
    int near = 0;
    for (int k = 0; k < kBuckets; ++k)
        for (int i = 0; i < b.BucketCount(k); ++i) {
            const int level = DetailLevel(k, near);
            if (k <= 10) ++near;
            if (!f(k, b.buckets[k][i], level)) return;
        }
}

bool TakeMarker(WorldMarker* marker, void* argument) {
    static const uint32_t kCrowdKey = StringHash("CrowdCharacter");
    auto* list = static_cast<std::vector<Marker>*>(argument);
    if (marker->nameKey != kCrowdKey) return true;
    // The world's markers carry no scenery groups: every crowd marker
    // counts as enabled.
    list->push_back(
        Marker{{marker->position[0], marker->position[1], marker->position[2]}, marker->Heading(), true});
    return int(list->size()) < kMaxPlaces;
}

} // namespace

uint32_t Profile::Now() const {
    return GetTicks();
}

float Profile::Elapsed(uint32_t start, uint32_t end) const {
    return TicksToMs(start, end);
}

void ProfileTicker::Begin(const char* name) {
    if (mCount >= kSections) return;
    mSections[mCount].name = name;
    mSections[mCount].start = Now();
}

void ProfileTicker::End() {
    if (mCount >= kSections) return;
    mSections[mCount].end = Now();
    ++mCount;
}

void ProfileTicker::Report(int row) {
    mReportedRow = row;
    mReported.clear();
    for (int i = 0; i < mCount; ++i)
        mReported.emplace_back(mSections[i].name, Elapsed(mSections[i].start, mSections[i].end));
    mCount = 0;
}

std::unique_ptr<Profile> SetEnabled(std::unique_ptr<Profile> profile, bool on) {
    if (profile != nullptr && profile->Enabled() == on) return profile;
    if (on) return std::make_unique<ProfileTicker>();
    return std::make_unique<ProfileInactive>();
}

Settings& GetSettings() {
    static Settings s;
    return s;
}

const uint32_t* ModelRecord(int index) {
    return gModels.records[index >= 0 && index < 2 * kTypes ? index : 0];
}

void Buffer::Clear() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
    startValue = kStartValue;
}

void Buffer::SetBucketCount(int k, int n) {
    const int shift = 4 * (k % 16);
    fill[k / 16] = (fill[k / 16] & ~(uint64_t(0xF) << shift)) | uint64_t(n & 0xF) << shift;
}

void AddCrowdPlace(Buffer& b, const Marker& m) {
    if (b.placeCount >= kMaxPlaces) return;
    bool used[kTypes] = {};
    const float spacing = GetSettings().typeSpacingSq;
    for (int i = 0; i < b.placeCount; ++i) {
        const Place& p = b.places[i];
        const float dx = p.x - m.position[0], dy = p.y - m.position[1], dz = p.z - m.position[2];
        const float d2 = dx * dx + dy * dy + dz * dz;
        if (d2 < 0.25f) return;
        if (d2 < spacing && p.type < kTypes) used[p.type] = true;
    }
    const int free = int(std::count(used, used + kTypes, false));
    if (free == 0) return;
    // The k-th type not used nearby.
    int k = int(RandomInt(unsigned(free))), type = 0;
    for (; type < kTypes; ++type)
        if (!used[type] && k-- == 0) break;
    b.places[b.placeCount++] =
        Place{m.position[0], m.position[1], m.position[2], m.heading, 0, uint8_t(type)};
}

void CollectCrowdPlaces(Buffer& b, const Marker* markers, int count) {
    b.placeCount = 0;
    const bool filter = GetSettings().groupFilter != 0;
    for (int i = 0; i < count && b.placeCount <= kMaxPlaces - 1; ++i)
        if (!filter || markers[i].groupEnabled) AddCrowdPlace(b, markers[i]);
}

void FindBuckets(Buffer& b, const float e[3], const float f[3]) {
    const Timed timed(b.profiler, "Find buckets");
    const Settings& s = GetSettings();
    std::memset(b.fill, 0, sizeof b.fill);
    b.remainingCount = 0;
    for (int i = 0; i < b.placeCount; ++i) {
        const Place& p = b.places[i];
        const float v[3] = {p.x - e[0], p.y - e[1], p.z - e[2]};
        const float d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!(d <= s.maxDistance)) continue;
        int start = 0;
        if (d > 0) {
            // Nearer and more ahead sorts earlier: k = d / c^3.
            const float c = (f[0] * v[0] + f[1] * v[1] + f[2] * v[2]) / d;
            if (!(c >= s.coneCosine)) continue;
            const float k = d / (c * c * c) * 0.75f;
            start = k < kBuckets ? int(k) : kBuckets;
        }
        int k = start;
        while (k < kBuckets && b.BucketCount(k) >= kBucketUse)
            ++k;
        if (k < kBuckets) {
            const int n = b.BucketCount(k);
            b.buckets[k][n] = p;
            b.SetBucketCount(k, n + 1);
        } else if (b.remainingCount < kMaxRemaining) {
            b.remaining[b.remainingCount++] = Billboard{p.x, p.y, p.z, FourthWord(p)};
        }
    }
}

int DetailLevel(int bucket, int walkedNear) {
    const Settings& s = GetSettings();
    const int level = bucket <= 10 && walkedNear < s.nearCount ? s.nearLevel : s.farLevel;
    return std::clamp(level, 0, 2);
}

void MatchCharacters(Buffer& b) {
    const Timed timed(b.profiler, "Find exisiting");
    for (int i = 0; i < b.characterCount; ++i)
        b.characters[i].inUse = 0;
    b.matched = 0;
    int walked = 0;
    WalkBuckets(b, [&](int bucket, Place& r, int level) {
        if (walked >= b.characterCount) return false;
        ++walked;
        for (int i = 0; i < b.characterCount; ++i) {
            Character& c = b.characters[i];
            if (c.x != r.x || c.y != r.y) continue;
            ++b.matched;
            c.inUse = 1;
            if (bucket <= 14 && c.variant != 255 && c.variant % 2 == 0) level = 0;
            Dress(c, r.type, level, b.startValue);
            Show(c);
            r.taken = 1;
            break;
        }
        return true;
    });
}

void PlaceRemaining(Buffer& b) {
    const Timed timed(b.profiler, "Place remaining");
    const int limit = std::min(kMaxBillboards, GetSettings().billboardLimit);
    b.billboardCount = 0;
    int cursor = 0, processed = 0;
    auto billboard = [&](const Billboard& p) {
        if (b.billboardCount < limit) b.billboards[b.billboardCount++] = p;
    };
    WalkBuckets(b, [&](int bucket, Place& r, int level) {
        if (r.taken) {
            ++processed;
            return true;
        }
        for (;;) {
            if (cursor >= b.characterCount || b.characterCount < 17 || processed >= b.characterCount - 17) {
                billboard(Billboard{r.x, r.y, r.z, FourthWord(r)});
                ++processed;
                return true;
            }
            Character& c = b.characters[cursor];
            if (c.inUse) {
                ++cursor;
                continue;
            }
            c.inUse = 1;
            c.x = r.x, c.y = r.y;
            if (bucket <= 14 && c.variant != 255 && c.variant % 2 == 0) level = 0;
            Dress(c, r.type, level, b.startValue);
            float sine, cosine;
            SinCosAngle16(r.heading, sine, cosine);
            const float m[16] = {cosine, sine, 0, 0, -sine, cosine, 0, 0, 0, 0, 1, 0, r.x, r.y, r.z, 1};
            CrowdSceneService::Get().PlaceNode(c.entity, m);
            Show(c);
            ++processed;
            ++cursor;
            return true;
        }
    });
    for (int i = cursor; i < b.characterCount; ++i) {
        Character& c = b.characters[i];
        if (!c.inUse && c.shown) {
            CrowdSceneService::Get().Show(c.entity, false);
            c.shown = 0;
        }
    }
    for (int i = 0; i < b.remainingCount; ++i)
        billboard(b.remaining[i]);
}

int State() {
    return M().state;
}

Buffer* GetBuffer() {
    return M().buffer.get();
}

void RequestCrowd() {
    M().requested = true;
    StartCrowd();
}

void ReleaseCrowd() {
    M().requested = false;
    StopCrowd();
}

bool IsCrowdSettled() {
    // A scene that was not found will not come: waiting on it would hold a
    // cinematic for ever.
    return CrowdSceneService::Get().RaceFlag() || GetSettings().enabled == 0 || M().state == 2 ||
           M().state == 3;
}

void StartCrowd() {
    Manager& m = M();
    CrowdScene& scene = CrowdSceneService::Get();
    if (m.scene != nullptr || scene.Busy()) return;
    if (scene.BootingIntoRace()) m.requested = true;
    if (!m.requested || GetSettings().enabled == 0 || scene.RaceFlag()) return;
    if (m.state == 0) {
        m.bank = scene.RequestBank();
        m.state = 1;
        return;
    }
    if (m.state != 1) return;
    m.scene = scene.StartScene(m.bank);
    if (m.scene == nullptr) {
        m.state = 3;
        return;
    }
    m.buffer = std::make_unique<Buffer>();
    m.buffer->Clear();
    m.bufferProfiler = std::make_unique<ProfileInactive>();
    m.buffer->profiler = m.bufferProfiler.get();
    m.profiler = std::make_unique<ProfileInactive>();
    Buffer& b = *m.buffer;
    const Settings& s = GetSettings();
    const int wanted = std::min(kMaxCharacters, s.nearCount + s.extraCharacters);
    for (int i = 0; i < scene.CharacterCount(m.scene); ++i) {
        void* entity = scene.Character(m.scene, i);
        float x = 0, y = 0;
        scene.PrepareCharacter(entity, x, y);
        if (b.characterCount < wanted) b.characters[b.characterCount++] = Character{x, y, entity, 0, 255, 0};
    }
    eClearPoseBatches();
    // The ten billboard poses, each type's brief model posed as the first
    // character stands; a type whose model cannot be baked draws no billboard.
    uint32_t boneCount = 0;
    const float* bones =
        b.characterCount > 0 ? scene.BoneMatrices(b.characters[0].entity, &boneCount) : nullptr;
    for (int t = 0; t < kTypes; ++t)
        eBakePoseBatch(t, ModelRecord(2 * t + 1)[0], bones, bones != nullptr ? boneCount : 0);
    m.rebuildPlaces = true;
    m.state = 2;
}

void StopCrowd() {
    Manager& m = M();
    if (m.scene == nullptr) {
        if (m.state == 1 || m.state == 3) CrowdSceneService::Get().ReleaseBank(m.bank);
        m.state = 0;
        return;
    }
    CrowdSceneService::Get().ReleaseBank(m.bank);
    ReleasePoseBatches();
    m.scene = nullptr;
    m.buffer.reset();
    m.bufferProfiler.reset();
    m.profiler.reset();
    m.state = 0;
}

void UpdateCrowd(float) {
    if (GetSettings().enabled)
        StartCrowd();
    else
        StopCrowd();
    if (M().state == 2 && GetSettings().update) UpdateCrowdFrame();
}

void UpdateCrowdFrame() {
    Manager& m = M();
    if (!m.buffer) return;
    Buffer& b = *m.buffer;
    if (m.rebuildPlaces) {
        std::vector<Marker> markers;
        ForEachMarker(&TakeMarker, &markers);
        CollectCrowdPlaces(b, markers.data(), int(markers.size()));
        b.matched = 0;
        m.rebuildPlaces = false;
    }
    // The first player view's camera, as the frame last saw it.
    const ViewRenderState& view = GetViewRenderState(kPlayer1View);
    const float none[3] = {0, 0, 0};
    FindBuckets(b, view.hasCamera ? view.eyePosition : none, view.hasCamera ? view.direction : none);
    MatchCharacters(b);
    PlaceRemaining(b);
}

void RebuildPlaces() {
    M().rebuildPlaces = true;
}

void SetFreezeFrameFlag() {
    M().frozen = true;
}

void ClearFreezeFrameFlag() {
    M().frozen = false;
}

bool Frozen() {
    return M().frozen;
}

void AdvanceCrowdAnimation(float dt) {
    const Manager& m = M();
    if (m.state != 2) return;
    const Timed timed(m.profiler.get(), "Update anims");
    if (GetSettings().animationUpdate && m.scene != nullptr && !m.frozen)
        CrowdSceneService::Get().Advance(m.scene, dt);
}

void ShowCrowdProfile() {
    Manager& m = M();
    if (m.state != 2 || m.buffer == nullptr) return;
    const bool on = GetSettings().profileDisplay != 0;
    if (on) {
        if (m.profiler) m.profiler->Report(-200);
        if (m.bufferProfiler) m.bufferProfiler->Report(-160);
    }
    m.profiler = SetEnabled(std::move(m.profiler), on);
    m.bufferProfiler = SetEnabled(std::move(m.bufferProfiler), on);
    m.buffer->profiler = m.bufferProfiler.get();
}

Profile* GetProfiler() {
    return M().profiler.get();
}

void ResetCrowd() {
    Manager& m = M();
    m = Manager{};
    GetSettings() = Settings{};
}

} // namespace Crowd

void SubmitCrowdBillboards(const eView&) {
    const Crowd::Buffer* b = Crowd::GetBuffer();
    if (Crowd::State() != 2 || b == nullptr) return;
    const Crowd::Timed timed(Crowd::GetProfiler(), "Submit billboards");
    for (int i = 0; i < b->billboardCount; ++i) {
        const Crowd::Billboard& p = b->billboards[i];
        const uint16_t heading = uint16_t(p.word & 0xFFFF);
        const int type = int(p.word >> 24);
        const float instance[4] = {p.x, p.y, p.z, float(heading) * (6.2831853f / 65536.0f)};
        eAddPoseInstance(type, instance);
    }
}

} // namespace render
