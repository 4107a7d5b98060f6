/*
 * Stands in for the effect services in tests: calls are written into public vectors, and queries
 * are answered from public fields that a test sets beforehand. The emitter and audio handles it
 * gives out are pointers to its own Group and Played records. Those records stay in place until
 * the recorder itself goes, so a test can still inspect a group after its destruction or a sound
 * after its release.
 */
#pragma once
// World effect services that record what the effects ask for: groups,
// one-shot bursts and audio events, with a settable camera distance, audio
// mode, sound switch and damage rig.
#include "world/WorldEffects.h"

#include <memory>
#include <vector>

namespace WorldTest {

using namespace WorldConn;

struct Played {
    EffectAudioParams params;
    bool released = false;
};

// Services that record what the effects ask for.
struct Recorder : WorldConn::WorldEffectServices {
    struct Group {
        uint32_t key, flags;
        bool enabled = false;
        Matrix4 matrix = Matrix4Identity();
        bool lastWithMotion = false;
        float intensity = 0.0f;
        bVector3 velocity{};
        int updates = 0;
    };
    EffectEmitterGroup* CreateEmitterGroup(uint32_t key, uint32_t flags, void*,
                                           EffectGroupDestroyed) override {
        if (refuseGroups) return nullptr;
        // Each group has its own allocation, so the handle stays valid when the vector grows.
        groups.push_back(std::make_unique<Group>(Group{key, flags}));
        return reinterpret_cast<EffectEmitterGroup*>(groups.back().get());
    }
    // Turns a handle back into its record; it must have come from CreateEmitterGroup of a living
    // recorder.
    static Group& G(EffectEmitterGroup* g) { return *reinterpret_cast<Group*>(g); }
    // Only notes the call: the group stays owned by groups, and a second destroy adds a second
    // entry.
    void DestroyEmitterGroup(EffectEmitterGroup* g) override { destroyed.push_back(&G(g)); }
    bool IsEmitterGroupEnabled(EffectEmitterGroup* g) override { return G(g).enabled; }
    void EnableEmitterGroup(EffectEmitterGroup* g, bool on) override { G(g).enabled = on; }
    void PlaceEmitterGroup(EffectEmitterGroup* g, const Matrix4& m, bool motion) override {
        G(g).matrix = m;
        G(g).lastWithMotion = motion;
    }
    void SetEmitterGroupMotion(EffectEmitterGroup* g, const bVector3& v, float i) override {
        G(g).velocity = v;
        G(g).intensity = i;
    }
    void UpdateEmitterGroup(EffectEmitterGroup* g, float) override { ++G(g).updates; }
    bool FireOneShotGroup(uint32_t key, uint32_t flags, const Matrix4& m, float i, const bVector3&) override {
        // Stored as enabled and without motion; the velocity passed in is not kept.
        oneShots.push_back(Group{key, flags, true, m, false, i});
        return true;
    }
    void* CreateAudioEvent(const EffectAudioParams& p) override {
        // Counted before the refusal, so created gives the attempts and played the events that
        // were made.
        ++created;
        if (refuseAudio) return nullptr;
        played.push_back(std::make_unique<Played>(Played{p}));
        return played.back().get();
    }
    void UpdateAudioEvent(void* e, const bVector3&, const bVector3&, const bVector3&, float v) override {
        static_cast<Played*>(e)->params.volume = v;
    }
    void ReleaseAudioEvent(void* e) override { static_cast<Played*>(e)->released = true; }
    bool IsAudioPlaying(uint32_t cls, uint32_t key) override {
        for (const auto& p : played)
            if (!p->released && p->params.classKey == cls && p->params.collectionKey == key) return true;
        // With no unreleased event that matches, playingKey alone decides, whatever the class.
        return playingKey == key;
    }
    int GetAudioMode() override { return audioMode; }
    bool IsMaterialSoundSwitchSet() override { return soundSwitch; }
    float NearestCameraDistance(const bVector3&) override { return distance; }
    bool HasDamageRig(ISimable*) override { return hasRig; }
    bool GetPartDamage(ISimable*, int part, PartDamageNotice& out) override {
        if (part < 0 || part >= int(parts.size())) return false;
        out = parts[size_t(part)];
        return true;
    }

    std::vector<std::unique_ptr<Group>> groups;
    std::vector<Group*> destroyed;
    std::vector<Group> oneShots;
    std::vector<std::unique_ptr<Played>> played;
    int created = 0;
    bool refuseGroups = false, refuseAudio = false, soundSwitch = false, hasRig = true;
    int audioMode = 0;
    float distance = 5.0f;
    uint32_t playingKey = 0;
    std::vector<PartDamageNotice> parts;
};

} // namespace WorldTest
