/*
 * Runs the crowd's life cycle and its per-frame steps around a single Manager. UpdateCrowd starts
 * or stops the crowd by the settings; once a scene runs, UpdateCrowdFrame collects places when
 * asked, sorts them into buckets, matches characters and handles the remaining places, in that
 * order. SubmitCrowdBillboards reads the resulting billboards from the buffer and adds them to the
 * pose batches. Starting from idle takes at least two StartCrowd calls, one to request the bank
 * and a later one to open the scene.
 */
#include "render/world/Crowd.h"

#include "core/Hash.h"
#include "game/flow/GameFlowManager.h"
#include "render/frame/FrameBuild.h"
#include "render/resources/PoseBatches.h"
#include "render/resources/Views.h"
#include "world/streaming/WorldMarkers.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace render {
namespace Crowd {
namespace {

// scene and buffer are set only in state 2. bank is a held handle in states 1, 2 and 3 and means
// nothing in state 0.
struct Manager {
    int state = 0;
    int bank = 0;
    void* scene = nullptr;
    std::unique_ptr<Profile> profiler;
    std::unique_ptr<Buffer> buffer;
    std::unique_ptr<Profile> bufferProfiler; // the buffer's
    // Survives StopCrowd, so a crowd switched off by the settings returns when they are switched
    // on again.
    bool requested = false;
    bool rebuildPlaces = false;
    // Holds back only the animation step; the places are still updated.
    bool frozen = false;
};

Manager& M() {
    static Manager m;
    return m;
}

bool TakeMarker(WorldMarker* marker, void* argument) {
    static const uint32_t kCrowdKey = StringHash("CrowdCharacter");
    auto* list = static_cast<std::vector<Marker>*>(argument);
    if (marker->nameKey != kCrowdKey) return true;
    // The world's markers carry no scenery groups: every crowd marker
    // counts as enabled.
    list->push_back(
        Marker{{marker->position[0], marker->position[1], marker->position[2]}, marker->Heading(), true});
    // Turns false with the marker that fills the list to kMaxPlaces, the capacity of
    // Buffer::places.
    return int(list->size()) < kMaxPlaces;
}

} // namespace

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
    // Left set, this would let the next UpdateCrowd start the crowd again.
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
    // While the service is busy the state is kept, and a later call carries on from it.
    if (m.scene != nullptr || scene.Busy()) return;
    if (scene.BootingIntoRace()) m.requested = true;
    if (!m.requested || GetSettings().enabled == 0 || scene.RaceFlag()) return;
    if (m.state == 0) {
        m.bank = scene.RequestBank();
        m.state = 1;
        return;
    }
    // State 3 lasts until StopCrowd, so a missing scene is not looked for again on each update.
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
    // The default settings give min(80, 20 + 60) = 80.
    const int wanted = std::min(kMaxCharacters, s.nearCount + s.extraCharacters);
    for (int i = 0; i < scene.CharacterCount(m.scene); ++i) {
        void* entity = scene.Character(m.scene, i);
        float x = 0, y = 0;
        // Also runs for characters beyond `wanted`, which do not enter the buffer.
        scene.PrepareCharacter(entity, x, y);
        if (b.characterCount < wanted) b.characters[b.characterCount++] = Character{x, y, entity, 0, 255, 0};
    }
    eClearPoseBatches();
    // The ten billboard poses, each type's brief model posed as the first
    // character stands; a type whose model cannot be baked draws no billboard.
    uint32_t boneCount = 0;
    const float* bones =
        b.characterCount > 0 ? scene.BoneMatrices(b.characters[0].entity, &boneCount) : nullptr;
    // Type 3 bakes from record 7, its "_B" model. Without a character the bones are null and their
    // count 0.
    for (int t = 0; t < kTypes; ++t)
        eBakePoseBatch(t, ModelRecord(2 * t + 1)[0], bones, bones != nullptr ? boneCount : 0);
    m.rebuildPlaces = true;
    m.state = 2;
}

void StopCrowd() {
    Manager& m = M();
    if (m.scene == nullptr) {
        // States 1 and 3 hold a bank although there is no scene; state 0 has none to release.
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
    // StartCrowd and RebuildPlaces only raise this flag, so several requests between two frames
    // cost one rebuild.
    if (m.rebuildPlaces) {
        std::vector<Marker> markers;
        ForEachMarker(&TakeMarker, &markers);
        CollectCrowdPlaces(b, markers.data(), int(markers.size()));
        b.matched = 0;
        m.rebuildPlaces = false;
    }
    // The first player view's camera, as the frame last saw it.
    const ViewRenderState& view = GetViewRenderState(kPlayer1View);
    // Without a camera both the eye and the direction are zero vectors.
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
    const ProfileSection timed(m.profiler.get(), "Update anims");
    if (GetSettings().animationUpdate && m.scene != nullptr && !m.frozen)
        CrowdSceneService::Get().Advance(m.scene, dt);
}

void ShowCrowdProfile() {
    Manager& m = M();
    if (m.state != 2 || m.buffer == nullptr) return;
    const bool on = GetSettings().profileDisplay != 0;
    if (on) {
        // Reported before SetEnabled, which may replace the profile and drop its sections.
        if (m.profiler) m.profiler->Report(-200);
        if (m.bufferProfiler) m.bufferProfiler->Report(-160);
    }
    m.profiler = SetEnabled(std::move(m.profiler), on);
    m.bufferProfiler = SetEnabled(std::move(m.bufferProfiler), on);
    // SetEnabled may have returned a new object, and the buffer holds only a raw pointer, so the
    // pointer is refreshed.
    m.buffer->profiler = m.bufferProfiler.get();
}

Profile* GetProfiler() {
    return M().profiler.get();
}

void InstallCrowdRelease(GameFlowManager& flow) {
    // ReleaseCrowd also drops the request, so the crowd starts again only after a new request or a
    // boot into a race.
    flow.AddHook(GameFlowHook::UnloadTrack, "crowd", [](void*) { ReleaseCrowd(); });
}

// Unlike StopCrowd this makes no service calls, and it also restores the default settings.
void ResetCrowd() {
    Manager& m = M();
    m = Manager{};
    GetSettings() = Settings{};
}

} // namespace Crowd

void SubmitCrowdBillboards(const eView&) {
    const Crowd::Buffer* b = Crowd::GetBuffer();
    if (Crowd::State() != 2 || b == nullptr) return;
    const Crowd::ProfileSection timed(Crowd::GetProfiler(), "Submit billboards");
    for (int i = 0; i < b->billboardCount; ++i) {
        const Crowd::Billboard& p = b->billboards[i];
        // The word holds the heading in bits 0-15, taken in 16-23 and the type in 24-31:
        // 0x03014000 is type 3, taken 1 and heading 0x4000, which becomes about 1.5708 radians.
        const uint16_t heading = uint16_t(p.word & 0xFFFF);
        const int type = int(p.word >> 24);
        const float instance[4] = {p.x, p.y, p.z, float(heading) * (6.2831853f / 65536.0f)};
        eAddPoseInstance(type, instance);
    }
}

} // namespace render
