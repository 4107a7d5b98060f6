/*
 * Turns the crowd's markers into typed places and decides, for a camera, which get an animated
 * character and which a billboard. CollectCrowdPlaces fills the places, FindBuckets copies those
 * in view into buckets by distance and angle, MatchCharacters keeps characters already standing on
 * a bucketed place, and PlaceRemaining moves free characters to other places and makes billboards
 * of the rest. The steps share one Buffer and need that order, since PlaceRemaining reads the
 * taken and inUse marks left by MatchCharacters.
 */
#include "render/world/Crowd.h"

#include "core/Angle16.h"
#include "core/Hash.h"
#include "core/Random.h"
#include "core/Timer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

// The crowd's place steps, its model table and its profiles: they read no
// stored record and ask nothing of the renderer, so the native build times
// them on their own.
namespace render {
namespace Crowd {
namespace {

constexpr const char* kModelNames[kTypes] = {"TS01", "TS02", "TS03", "TS04", "TS05",
                                             "TS06", "TS07", "TS15", "TS16", "TS17"};

// Two rows of name hashes per type: the even row for the plain name, the odd row for the name with
// "_B". Dress's variant, type * 2 + level, is the row index, so type 2 at level 1 is row 5,
// "TS03_B". The fourth word of each row stays 0.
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
    // Counts the records already walked in buckets 0 to 10, taken ones included. Neither walk
    // reorders the buckets, so a record gets the same level here for MatchCharacters and
    // PlaceRemaining.
    int near = 0;
    for (int k = 0; k < kBuckets; ++k)
        for (int i = 0; i < b.BucketCount(k); ++i) {
            const int level = DetailLevel(k, near);
            if (k <= 10) ++near;
            if (!f(k, b.buckets[k][i], level)) return;
        }
}

} // namespace

uint32_t Profile::Now() const {
    return GetTicks();
}

float Profile::Elapsed(uint32_t start, uint32_t end) const {
    return TicksToMs(start, end);
}

// Writes into the slot at mCount, which End moves on, so a second Begin before End overwrites the
// first. Once kSections are held, both do nothing.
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

// Counts take four bits each, sixteen to a 64-bit word: bucket 18 is in word 1 at shift 8. A count
// above 15 would be cut to its low four bits.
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
        // Squared distance: a marker within half a unit of an existing place is dropped.
        if (d2 < 0.25f) return;
        if (d2 < spacing && p.type < kTypes) used[p.type] = true;
    }
    const int free = int(std::count(used, used + kTypes, false));
    if (free == 0) return;
    // The k-th type not used nearby.
    int k = int(RandomInt(unsigned(free))), type = 0;
    // With types 0 and 2 used and k = 1, type 1 lowers k to 0, type 2 is passed over and type 3 is
    // chosen.
    for (; type < kTypes; ++type)
        if (!used[type] && k-- == 0) break;
    b.places[b.placeCount++] =
        Place{m.position[0], m.position[1], m.position[2], m.heading, 0, uint8_t(type)};
}

// Earlier markers win: each accepted place can bar later ones by distance or type, so the marker
// order shapes the result.
void CollectCrowdPlaces(Buffer& b, const Marker* markers, int count) {
    b.placeCount = 0;
    const bool filter = GetSettings().groupFilter != 0;
    for (int i = 0; i < count && b.placeCount <= kMaxPlaces - 1; ++i)
        if (!filter || markers[i].groupEnabled) AddCrowdPlace(b, markers[i]);
}

void FindBuckets(Buffer& b, const float e[3], const float f[3]) {
    const ProfileSection timed(b.profiler, "Find buckets");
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
            // At d = 20 a place straight ahead (c = 1) gives 15, while one at c = 0.8 gives about
            // 29.3 and sorts behind it.
            const float k = d / (c * c * c) * 0.75f;
            start = k < kBuckets ? int(k) : kBuckets;
        }
        int k = start;
        // A full bucket passes its place on to the next one with room. Past the last bucket it
        // goes to the remaining list, and once that is full it is dropped.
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
    const ProfileSection timed(b.profiler, "Find exisiting");
    for (int i = 0; i < b.characterCount; ++i)
        b.characters[i].inUse = 0;
    b.matched = 0;
    int walked = 0;
    WalkBuckets(b, [&](int bucket, Place& r, int level) {
        if (walked >= b.characterCount) return false;
        ++walked;
        for (int i = 0; i < b.characterCount; ++i) {
            Character& c = b.characters[i];
            // Exact comparison works because PlaceRemaining copies x and y unchanged from the
            // record into the character.
            if (c.x != r.x || c.y != r.y) continue;
            ++b.matched;
            c.inUse = 1;
            // An even variant, such as 6 for type 3 at level 0, keeps level 0 out to bucket 14,
            // although DetailLevel gives the near level just to bucket 10. This spares a character
            // near that border repeated animation switches.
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
    const ProfileSection timed(b.profiler, "Place remaining");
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
            // processed counts each record walked, so with 40 characters the 24th record and later
            // ones get a billboard unless already taken. With fewer than 17 characters none is
            // moved.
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
    // The cursor passes only characters in use, so the free ones to hide start here.
    for (int i = cursor; i < b.characterCount; ++i) {
        Character& c = b.characters[i];
        if (!c.inUse && c.shown) {
            CrowdSceneService::Get().Show(c.entity, false);
            c.shown = 0;
        }
    }
    // Added last, so bucketed places have first claim on the billboard limit.
    for (int i = 0; i < b.remainingCount; ++i)
        billboard(b.remaining[i]);
}

} // namespace Crowd
} // namespace render
