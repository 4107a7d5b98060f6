/*
 * Turns crowd scenery into emitters and drives the voices that sound from them. A crowd message
 * makes the manager collect the positions of crowd characters and group them by k-means, a slice
 * in each Update, while grandstands become emitters directly. Two pools of sound states are then
 * attached, one to the clusters nearest the listeners and one to grandstands within reach. An
 * attached state's crowd object reads the emitter record in Init, and its Process passes levels,
 * pitch and cheers to the voice. States point straight into the emitter lists, so they are
 * detached before a list is rebuilt.
 */
#include "audio/game/world/EnvironmentSounds.h"

#include "audio/game/AudioListeners.h"
#include "audio/game/QZXSound.h"
#include "audio/game/SoundClasses.h"
#include "audio/game/SoundServices.h"
#include "audio/game/controllers/EngineControllers.h"
#include "audio/game/controllers/PositionControllers.h"
#include "audio/game/effects/EffectVoices.h"
#include "core/Hash.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/sim/Simable.h"
#include "gameplay/GRaceStatus.h"
#include "world/streaming/Scenery.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>

namespace {

// The length must agree with the count of 8 written out at the CreateEffectVoice calls.
constexpr int32_t kCrowdInitial[8] = {0, 0, 0, 0, 0, 25000, 0, 0};
constexpr int32_t kAmbienceInitial[1] = {0};
// The cheer interval's place in the sound AI's tuning record.
constexpr uint32_t kCheerIntervalOffset = 84;

// Used whenever no scenery is installed, so gScenery is never null and is called without a test.
CrowdScenery gNoScenery;
CrowdScenery* gScenery = &gNoScenery;

// Lets go of every attached state of a list (before the records they
// serve are emptied or moved).
void DetachAll(WorldObjList& states) {
    for (CSTATE_Base* s : states)
        if (s->mAttached) s->Detach();
}

float Distance2(const float a[3], const Vector3& b) {
    const float dx = a[0] - b.x, dy = a[1] - b.y, dz = a[2] - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// The squared distance to the nearest listener's car.
float NearestListener2(const float p[3]) {
    // Stays infinite without a listener, which puts the point out of every reach. A distance that
    // is not a number fails the comparison and is passed over.
    float best = INFINITY;
    // The limit of 2 bounds the index whatever AudioListenerCount says.
    for (int i = 0; i < AudioListenerCount && i < 2; ++i) {
        const float d = Distance2(p, AudioListeners[i].carPosition);
        if (d < best) best = d;
    }
    return best;
}

// The world's scenery: instances whose model is named by the type key.
struct WorldCrowdScenery final : CrowdScenery {
    void ForEach(uint32_t typeKey, void (*take)(void*, const float[3]), void* user) override {
        const InPlaceList& sections = LoadedScenerySections();
        for (const InPlaceLink* l = sections.First(); l != sections.End(); l = l->next) {
            // This cast needs the link to be at the very start of the section header.
            const auto* s = reinterpret_cast<const ScenerySectionHeader*>(l);
            for (int i = 0; i < s->instanceCount; ++i) {
                const SceneryInstance& in = s->instances[i];
                if ((in.flags & kSceneryDisabled) != 0) continue; // its groups are off
                if (in.modelIndex < 0 || in.modelIndex >= s->modelCount) continue;
                // Only the first of the model's keys is compared.
                if (s->models[in.modelIndex].modelKeys[0] != typeKey) continue;
                // One bad coordinate would spread through the mean of its whole cluster, so such
                // an instance is left out.
                if (!std::isfinite(in.position[0]) || !std::isfinite(in.position[1]) ||
                    !std::isfinite(in.position[2]))
                    continue;
                take(user, in.position);
            }
        }
    }
};

// The centre nearest to p (squared distance; the first of equal distances
// wins, a distance that is not a number never does), four centres at a time.
void NearestCentre(const float* cx, const float* cy, const float* cz, int k, const Vector3& p, int& best,
                   float& bestD) {
    const __m128 px = _mm_set1_ps(p.x), py = _mm_set1_ps(p.y), pz = _mm_set1_ps(p.z);
    __m128 minD = _mm_set1_ps(INFINITY);
    __m128i minI = _mm_set1_epi32(0);
    // Lane l sees centres l, l + 4, l + 8 and so on; this vector holds the numbers of the four in
    // hand and grows by 4 each round.
    __m128i index = _mm_setr_epi32(0, 1, 2, 3);
    const __m128i four = _mm_set1_epi32(4);
    int c = 0;
    // With ten centres this loop takes 0 to 7 and the plain loop at the end takes 8 and 9.
    for (; c + 4 <= k; c += 4) {
        const __m128 dx = _mm_sub_ps(_mm_loadu_ps(cx + c), px);
        const __m128 dy = _mm_sub_ps(_mm_loadu_ps(cy + c), py);
        const __m128 dz = _mm_sub_ps(_mm_loadu_ps(cz + c), pz);
        const __m128 d = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, dx), _mm_mul_ps(dy, dy)), _mm_mul_ps(dz, dz));
        // The comparison gives all one bits in the lanes that improved. The and/andnot pairs use
        // that mask to take the new value there and keep the old one elsewhere. Being strict, it
        // keeps the earlier centre of a lane on equal distances.
        const __m128 nearer = _mm_cmplt_ps(d, minD);
        minD = _mm_or_ps(_mm_and_ps(nearer, d), _mm_andnot_ps(nearer, minD));
        const __m128i mask = _mm_castps_si128(nearer);
        minI = _mm_or_si128(_mm_and_si128(mask, index), _mm_andnot_si128(mask, minI));
        index = _mm_add_epi32(index, four);
    }
    alignas(16) float lanesD[4];
    alignas(16) int32_t lanesI[4];
    _mm_store_ps(lanesD, minD);
    _mm_store_si128(reinterpret_cast<__m128i*>(lanesI), minI);
    best = 0;
    bestD = INFINITY;
    // Lane order is not centre order: lane 0 may hold centre 4 and lane 1 centre 1 at the same
    // distance. The second test lets the lower number, 1, win.
    for (int l = 0; l < 4; ++l)
        if (lanesD[l] < bestD || (lanesD[l] == bestD && lanesI[l] < best)) {
            bestD = lanesD[l];
            best = lanesI[l];
        }
    // The remaining centres have higher numbers than all before, so a strict comparison is enough
    // to keep the first of equals.
    for (; c < k; ++c) {
        const float dx = cx[c] - p.x, dy = cy[c] - p.y, dz = cz[c] - p.z;
        const float d = dx * dx + dy * dy + dz * dz;
        if (d < bestD) {
            bestD = d;
            best = c;
        }
    }
}

} // namespace

// Returns what was installed before, or null for the built-in default. Handing that result back
// restores the earlier state in both cases.
CrowdScenery* InstallCrowdScenery(CrowdScenery* scenery) {
    CrowdScenery* previous = gScenery == &gNoScenery ? nullptr : gScenery;
    gScenery = scenery != nullptr ? scenery : &gNoScenery;
    return previous;
}

void InstallWorldCrowdScenery() {
    static WorldCrowdScenery scenery;
    InstallCrowdScenery(&scenery);
}

// ---- The clustering ---------------------------------------------------------------------

KMeansWorkspace::~KMeansWorkspace() {
    Reset();
}

// The workspace owns its clusters through plain pointers, so they are deleted before the list
// drops them. Zeroing the cursor makes the next build begin a fresh pass.
void KMeansWorkspace::Reset() {
    for (KMeansCluster* c : clusters)
        delete c;
    clusters.Clear();
    centreX.Clear();
    centreY.Clear();
    centreZ.Clear();
    points.Clear();
    pointCount = clusterCount = passes = unchanged = cursor = 0;
}

// ---- The environment manager ----------------------------------------------------------

CSTATEMGR_Enviro::CSTATEMGR_Enviro() = default;

CSTATEMGR_Enviro::~CSTATEMGR_Enviro() {
    Hermes::Unsubscribe(mSubscription);
    ReleaseEffectVoice(mTrackAmbience);
    ReleaseEffectVoice(mStandsAmbience);
    delete mWorkspace;
}

void CSTATEMGR_Enviro::Start(int) {
    mCrowdStates.Clear();
    mGrandstandStates.Clear();
    // Both pools are filled here with up to kCrowdStates states and later only attached and
    // detached. A state that cannot be created is left out, so a pool may be shorter.
    for (WorldObjList* list : {&mCrowdStates, &mGrandstandStates})
        for (int i = 0; i < kCrowdStates; ++i)
            if (CSTATE_Base* s = CreateState(0)) {
                s->Init(kEmitterObjectMask);
                list->PushBack(s);
            }
    mStarted = 1;
    // This guard and the two below let Start run again without a second subscription or a second
    // pair of ambience voices.
    if (mSubscription == 0)
        mSubscription = Hermes::Handler::Subscribe(
            Hermes::Handler::ForMember<CSTATEMGR_Enviro, &CSTATEMGR_Enviro::OnCrowdInit>(
                this, Hermes::Kinds::kMNotifyCrowdInit),
            Hermes::Ports::kGameplay);
    if (mTrackAmbience == nullptr)
        mTrackAmbience =
            CreateEffectVoice(kSH_Rnd_Shuffle_Track, nullptr, 1, kAmbienceInitial, "SND: Track ambience");
    if (mStandsAmbience == nullptr)
        mStandsAmbience =
            CreateEffectVoice(kSH_Rnd_Suffle_Stands, nullptr, 1, kAmbienceInitial, "SND: Stands ambience");
    mGrandstandDistance = 50.0f;
}

void CSTATEMGR_Enviro::OnCrowdInit(const Hermes::Message&) {
    // Done ahead of the early return, so with audio off or in split screen the grandstand list
    // ends up empty instead of keeping the former track's.
    DetachAll(mGrandstandStates);
    mGrandstands.Clear();
    const QZXSound* sound = QZXSound::Get();
    if (!IsAudioEnabled() || (sound != nullptr && sound->mSplitScreen == 1)) return;
    if (mWorkspace == nullptr) mWorkspace = new ("KMeansWorkspace") KMeansWorkspace();
    mWorkspace->Reset();
    // Assigned whole, not or-ed in, so the progress flags of an unfinished earlier build are
    // dropped.
    mBuildFlags = kBuilding;
    gScenery->ForEach(
        StringHash("CrowdCharacter"),
        [](void* user, const float p[3]) {
            static_cast<KMeansWorkspace*>(user)->points.PushBack(Vector3{p[0], p[1], p[2]});
        },
        mWorkspace);
    KMeansWorkspace& w = *mWorkspace;
    w.pointCount = w.points.Size();
    const int size = mClusterSize > 0 ? mClusterSize : 10;
    // Whole clusters only: 47 points at size 10 give four, seeded from points 0, 10, 20 and 30,
    // and points 40 to 46 simply join whichever centre is nearest. Nine points give none, and the
    // build is called off.
    w.clusterCount = w.pointCount / size;
    if (w.clusterCount == 0) {
        mBuildFlags = 0;
    } else {
        for (int i = 0; i < w.clusterCount; ++i) {
            auto* c = new ("KMeansCluster") KMeansCluster();
            const Vector3& seed = w.points[i * size];
            c->centre[0] = seed.x;
            c->centre[1] = seed.y;
            c->centre[2] = seed.z;
            w.clusters.PushBack(c);
        }
        // Enters the seeds as first emitters. SelectCrowd attaches nothing to them while kBuilding
        // is set.
        RefillEmitters();
    }
    // Grandstands are not clustered; each instance is an emitter of its own. The list is filled
    // completely before a state attaches, because growing it could move the records.
    gScenery->ForEach(
        StringHash("GrandStandCrowd"),
        [](void* user, const float p[3]) {
            static_cast<AudioList<EmitterRecord>*>(user)->PushBack(
                EmitterRecord{{p[0], p[1], p[2]}, kGrandstandEmitter});
        },
        &mGrandstands);
}

void CSTATEMGR_Enviro::RefillEmitters() {
    // Must come before the clear: mAttachedObject of an attached state is the address of a record
    // in this list.
    DetachAll(mCrowdStates);
    mEmitters.Clear();
    if (mWorkspace == nullptr) return;
    for (const KMeansCluster* c : mWorkspace->clusters)
        mEmitters.PushBack(EmitterRecord{{c->centre[0], c->centre[1], c->centre[2]}, kCrowdEmitter});
}

// One slice of the clustering per call. A pass assigns points over as many calls as it needs; the
// next call compares the result with the pass before and recomputes the centres; the call after
// that either finishes or opens a new pass. The flags remember the place between calls.
void CSTATEMGR_Enviro::BuildStep() {
    if ((mBuildFlags & kBuilding) == 0 || mWorkspace == nullptr) return;
    KMeansWorkspace& w = *mWorkspace;
    if ((mBuildFlags & kAssigned) != 0 && (mBuildFlags & kCompared) == 0) {
        w.unchanged = 0;
        // Comparing the lists is enough to compare the memberships, since each pass adds points in
        // rising order.
        for (const KMeansCluster* c : w.clusters)
            if (c->members == c->previous) ++w.unchanged;
        mBuildFlags |= kCompared;
        if (w.unchanged == w.clusterCount) mBuildFlags |= kConverged;
    }
    if ((mBuildFlags & kAssigned) != 0 && (mBuildFlags & kRecomputed) == 0) {
        // A cluster that got no member keeps its centre.
        for (KMeansCluster* c : w.clusters) {
            if (c->members.Size() == 0) continue;
            // Summed in double so that adding many large coordinates does not lose the small
            // differences between them.
            double sum[3] = {};
            for (int32_t m : c->members) {
                sum[0] += w.points[m].x;
                sum[1] += w.points[m].y;
                sum[2] += w.points[m].z;
            }
            for (int k = 0; k < 3; ++k)
                c->centre[k] = float(sum[k] / double(c->members.Size()));
        }
        mBuildFlags |= kRecomputed;
        // Ends the step here, so that recomputing and assigning do not fall into the same frame.
        return;
    }
    if ((mBuildFlags & kConverged) != 0) {
        mBuildFlags &= uint8_t(~kBuilding);
        // Needs the workspace, whose clusters it reads, so it runs before the delete. It also
        // detaches the states from the old records.
        RefillEmitters();
        delete mWorkspace;
        mWorkspace = nullptr;
        return;
    }
    if ((mBuildFlags & kAssigned) != 0) {
        ++w.passes;
        mBuildFlags &= uint8_t(~(kAssigned | kCompared | kRecomputed));
    }
    // A cursor of 0 marks the start of a pass. The centres are laid out as three plain arrays, the
    // form NearestCentre loads four at a time, and stay fixed for the whole pass.
    if (w.cursor == 0) {
        w.centreX.Clear();
        w.centreY.Clear();
        w.centreZ.Clear();
        for (const KMeansCluster* c : w.clusters) {
            w.centreX.PushBack(c->centre[0]);
            w.centreY.PushBack(c->centre[1]);
            w.centreZ.PushBack(c->centre[2]);
        }
        // Keeps the last membership for the comparison after this pass, then empties the lists to
        // be filled again.
        for (KMeansCluster* c : w.clusters) {
            c->previous.Clear();
            for (int32_t m : c->members)
                c->previous.PushBack(m);
            c->members.Clear();
        }
    }
    const int end = std::min(w.cursor + kPointsPerStep, w.pointCount);
    for (int i = w.cursor; i < end; ++i) {
        const Vector3& p = w.points[i];
        int best = 0;
        float bestD = INFINITY;
        NearestCentre(w.centreX.begin(), w.centreY.begin(), w.centreZ.begin(), w.clusterCount, p, best,
                      bestD);
        // The index is always valid: a build goes on only with at least one cluster, and
        // NearestCentre falls back to 0.
        w.clusters[best]->members.PushBack(i);
    }
    w.cursor = end;
    if (w.cursor >= w.pointCount) {
        mBuildFlags |= kAssigned;
        w.cursor = 0;
    }
}

void CSTATEMGR_Enviro::SelectCrowd() {
    const int count = mEmitters.Size();
    // The loops below index the first kCrowdStates emitters without a check, so a shorter list
    // attaches nothing.
    if ((mBuildFlags & kBuilding) != 0 || count < kCrowdStates) return;
    // Each record's distance once, then the records in that order.
    mSortScratch.Clear();
    // Measures each distance once instead of at every comparison of the sort.
    for (const EmitterRecord& e : mEmitters)
        mSortScratch.PushBack(SortEntry{NearestListener2(e.position), e});
    std::sort(mSortScratch.begin(), mSortScratch.end(),
              [](const SortEntry& a, const SortEntry& b) { return a.distance < b.distance; });
    // The sorted records go back into the same slots, so addresses stay valid while contents
    // change: a state attached to slot 2 now refers to the third nearest emitter.
    for (int i = 0; i < count; ++i)
        mEmitters[i] = mSortScratch[i].record;
    // Marks which of the nearest slots already have a state, so that the second loop hands out
    // only the others.
    bool served[kCrowdStates] = {};
    for (CSTATE_Base* s : mCrowdStates) {
        bool keeps = false;
        for (int i = 0; i < kCrowdStates; ++i)
            if (s->mAttached && s->mAttachedObject == &mEmitters[i]) {
                served[i] = true;
                keeps = true;
            }
        if (s->mAttached && !keeps) s->Detach();
    }
    // Each free state takes the first slot not yet served. When the pool is short, it is the
    // farthest slots that go without.
    for (CSTATE_Base* s : mCrowdStates) {
        if (s->mAttached) continue;
        for (int i = 0; i < kCrowdStates; ++i) {
            if (served[i]) continue;
            served[i] = true;
            s->Attach(&mEmitters[i]);
            break;
        }
    }
}

void CSTATEMGR_Enviro::SelectGrandstands() {
    // Compared in squares to spare the roots: a reach of 50 becomes 2500.
    const float reach2 = mGrandstandDistance * mGrandstandDistance;
    for (EmitterRecord& g : mGrandstands) {
        const bool near = NearestListener2(g.position) < reach2;
        CSTATE_Base* serving = nullptr;
        for (CSTATE_Base* s : mGrandstandStates)
            if (s->mAttached && s->mAttachedObject == &g) serving = s;
        if (serving != nullptr) {
            // Frees the state at once, so a grandstand later in the list can take it in this same
            // call.
            if (!near) serving->Detach();
        } else if (near) {
            // When more grandstands are near than there are states, the order of the list decides,
            // not the distance. One left out is tried again on the next update.
            for (CSTATE_Base* s : mGrandstandStates)
                if (!s->mAttached) {
                    s->Attach(&g);
                    break;
                }
        }
    }
}

void CSTATEMGR_Enviro::Update(float dt) {
    // Without a listener everything rests, including a build under way and the base update.
    if (AudioListenerCount <= 0) return;
    NotifyEffectVoice(mTrackAmbience);
    NotifyEffectVoice(mStandsAmbience);
    SelectCrowd();
    SelectGrandstands();
    // Runs after the selection, so emitters from a build that finishes here are first attached in
    // the next update.
    if ((mBuildFlags & kBuilding) != 0) BuildStep();
    CSTATEMGR_Base::Update(dt);
}

void CSTATEMGR_Enviro::Shutdown() {
    Hermes::Unsubscribe(mSubscription);
    mSubscription = 0;
    // The nodes go while the emitter records they are attached to still exist; only then are the
    // lists cleared.
    for (WorldObjList* list : {&mCrowdStates, &mGrandstandStates})
        for (CSTATE_Base* s : *list)
            s->DestroyNodes();
    mEmitters.Clear();
    mGrandstands.Clear();
    mCrowdStates.Clear();
    mGrandstandStates.Clear();
    ReleaseEffectVoice(mTrackAmbience);
    ReleaseEffectVoice(mStandsAmbience);
    delete mWorkspace;
    mWorkspace = nullptr;
    // With no flags set and no workspace, a later Update finds no build to continue.
    mBuildFlags = 0;
    CSTATEMGR_Base::Shutdown();
}

// ---- Crowd emitters ---------------------------------------------------------------------

SFXOBJ_CrowdEmitter::SFXOBJ_CrowdEmitter() {
    // This is the message kind the manager takes on kGameplay as the start of a crowd build; here
    // the collision port gives it the meaning of a cheer.
    mSubscriptions[0] = Hermes::Handler::Subscribe(
        Hermes::Handler::ForMember<SFXOBJ_CrowdEmitter, &SFXOBJ_CrowdEmitter::OnCollisionCheer>(
            this, Hermes::Kinds::kMNotifyCrowdInit),
        Hermes::Ports::kHighImpactCollision);
    mSubscriptions[1] = Hermes::Handler::Subscribe(
        Hermes::Handler::ForMember<SFXOBJ_CrowdEmitter, &SFXOBJ_CrowdEmitter::OnLapCheer>(
            this, Hermes::Kinds::kMNotifyLapFinished),
        Hermes::Ports::kGameplay);
}

SFXOBJ_CrowdEmitter::~SFXOBJ_CrowdEmitter() {
    // Unsubscribed first, so that no message reaches an object whose voices are being released.
    Hermes::Unsubscribe(mSubscriptions[0]);
    Hermes::Unsubscribe(mSubscriptions[1]);
    Stop();
}

const SoundClassRecord* SFXOBJ_CrowdEmitter::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXOBJ_CrowdEmitter");
    return record;
}

void SFXOBJ_CrowdEmitter::SetDependency(SndBase* controller) {
    if (controller == nullptr) return;
    // Index 1 is the cluster's position and index 2 the grandstand's. A controller of another type
    // casts to null, which Point accepts.
    const uint32_t index = controller->GetClassRecord()->ClassIndex();
    if (index == 1) mCrowdPosition = dynamic_cast<SFXCTL_3DObjPos*>(controller);
    if (index == 2) mGrandstandPosition = dynamic_cast<SFXCTL_3DObjPos*>(controller);
}

namespace {
// Aims a controller at a position, or takes its source away when the position is null. It drops
// the velocity source either way.
void Point(SFXCTL_3DObjPos* at, const float* position) {
    if (at == nullptr) return;
    at->SetSourcePosition(position);
    at->SetVelocitySource(nullptr);
}
} // namespace

void SFXOBJ_CrowdEmitter::Init() {
    SndBase::Init();
    const auto* record =
        mState != nullptr ? static_cast<const EmitterRecord*>(mState->mAttachedObject) : nullptr;
    // Without an attached record there is nothing to place, so no voice is made.
    if (record == nullptr) return;
    if (record->kind == kCrowdEmitter) {
        // Init can meet a voice from an earlier attachment; releasing it first keeps that voice
        // from being lost when the pointer is overwritten. The grandstand branch does the same.
        ReleaseEffectVoice(mClusterVoice);
        mClusterVoice = CreateEffectVoice(kSH_FX_Stands, this, 8, kCrowdInitial);
        Point(mCrowdPosition, record->position);
        // The object serves one kind of emitter at a time, so the other controller loses its
        // source.
        Point(mGrandstandPosition, nullptr);
        mStartCounter = 0;
    } else if (record->kind == kGrandstandEmitter) {
        ReleaseEffectVoice(mGrandstandVoice);
        mGrandstandVoice = CreateEffectVoice(kSH_FX_Track, this, 8, kCrowdInitial);
        Point(mGrandstandPosition, record->position);
        Point(mCrowdPosition, nullptr);
    }
}

void SFXOBJ_CrowdEmitter::Stop() {
    ReleaseEffectVoice(mClusterVoice);
    ReleaseEffectVoice(mGrandstandVoice);
}

void SFXOBJ_CrowdEmitter::Detach() {
    Point(mCrowdPosition, nullptr);
    Point(mGrandstandPosition, nullptr);
    Stop();
}

void SFXOBJ_CrowdEmitter::PlayVoice(EffectVoice* voice, bool cluster) {
    if (voice == nullptr) return;
    EffectVoice& v = *voice;
    // The counter moves only while word 1 is still 0. After a reset the first call raises it to 1
    // and leaves the word alone; the second raises it to 2 and sets the word to 32767.
    if (v.Word(1) == 0 && ++mStartCounter > 1) v.Word(1) = 32767;
    // Picks the outputs: a cluster reads levels 2 and 4, raw value 0 and pitch 6, a grandstand 3,
    // 5, 1 and 7.
    const int side = cluster ? 0 : 1;
    v.Word(2) = OutLevel(*this, 2 + side);
    v.Word(3) = OutLevel(*this, 4 + side);
    v.Word(4) = OutRaw(*this, side);
    v.Word(5) = ClampWord(OutPitch(*this, 6 + side), 0, 32767);
    if (cluster) v.Word(8) = ClampWord(mCheerRequest, 0, 2);
    NotifyEffectVoice(voice);
    // Cleared after the voice has been notified, so a request is passed on once. A grandstand
    // neither sends nor clears it.
    if (cluster) mCheerRequest = kNoCheer;
}

// PlayVoice ignores a null voice, so an object with only one of the two needs no test here.
void SFXOBJ_CrowdEmitter::Process() {
    PlayVoice(mClusterVoice, true);
    PlayVoice(mGrandstandVoice, false);
}

bool SFXOBJ_CrowdEmitter::CheerDue() const {
    float interval = 0.0f;
    // Without a tuning value, or with one that is not finite, there is no cheer at all.
    if (!AudioService<AudioSoundAIServices>().TuningFloat(kCheerIntervalOffset, interval)) return false;
    if (!std::isfinite(interval)) return false;
    // The factor makes 4000 ticks count as 1, so an interval of 5 needs more than about 20000
    // ticks since the last cheer.
    return float(AudioTicks() - mLastCheer) * 0.00025f > interval;
}

void SFXOBJ_CrowdEmitter::OnCollisionCheer(const Hermes::Message&) {
    if (!CheerDue()) return;
    mCheerRequest = kCollisionCheer;
    // The time is shared with the lap cheer, so either kind holds back both on this emitter. It is
    // set only when a cheer is accepted; a refused message does not lengthen the wait.
    mLastCheer = AudioTicks();
}

void SFXOBJ_CrowdEmitter::OnLapCheer(const Hermes::Message& message) {
    // The size is checked before the payload is read; a shorter message is dropped.
    if (!CheerDue() || message.GetSize() < 20) return;
    HSIMABLE racer;
    std::memcpy(&racer, message.GetPayload(), sizeof racer);
    // The racer may be gone by the time the message arrives, so the handle is looked up and a miss
    // ends the matter. Only a player's lap is cheered.
    const ISimable* s = ISimable::FindInstance(racer);
    if (s == nullptr || !s->IsPlayer()) return;
    const GRaceStatus* race = GRaceStatus::Get();
    if (race == nullptr || race->GetCurrentRaceMode() != 1) return;
    mCheerRequest = kLapCheer;
    mLastCheer = AudioTicks();
}

// ---- World objects -------------------------------------------------------------------------

const SoundClassRecord* SFXObj_WorldObject::GetClassRecord() const {
    static const SoundClassRecord* record = FindSoundClassRecord("SFXObj_WorldObject");
    return record;
}

void SFXObj_WorldObject::SetDependency(SndBase* controller) {
    if (controller != nullptr && controller->GetClassRecord()->ClassIndex() == 0)
        mFountainPosition = dynamic_cast<SFXCTL_3DObjPos*>(controller);
}

void SFXObj_WorldObject::Init() {
    SndBase::Init();
    const float* object = nullptr;
    // The attached object is read as floats beginning with its position. Without a state the
    // pointer stays null and the controller gets no source.
    if (mState != nullptr) object = static_cast<const float*>(mState->mAttachedObject);
    Point(mFountainPosition, object);
}

// This object holds no voice of its own, so dropping the position is all there is to undo.
void SFXObj_WorldObject::Detach() {
    Point(mFountainPosition, nullptr);
}

AudioMemBase* CreateCrowdEmitterObject(int createArgument) {
    return new ("SFXOBJ_CrowdEmitter", createArgument != 0) SFXOBJ_CrowdEmitter();
}

AudioMemBase* CreateWorldObjectObject(int createArgument) {
    return new ("SFXObj_WorldObject", createArgument != 0) SFXObj_WorldObject();
}
