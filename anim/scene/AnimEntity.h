#pragma once
// The things a cinematic scene animates besides cars: skinned characters,
// props placed once and the one performance-capture entity. The scene
// creates them from its entity descriptions, advances them every frame and
// releases them when it goes. Game thread only.
#include <cstdint>

class AnimController;
namespace render {
struct SpaceNode;
class WorldModel;
struct eView;
} // namespace render

// An entity description of the scene data (16-byte-aligned chunk data).
struct AnimEntityDescription {
    uint32_t kind;              // 1 character, 2 prop, 4 performance capture
    uint32_t ownerKey;          // the entity's name key; clips and seats refer to it
    uint32_t captureSequenceId; // kind 4
    uint32_t playFlags;
    float local[16];         // relative to the scene's anchor node
    uint32_t modelKeys[4];   // one per level of detail, 0 = none
    uint32_t channelKeys[3]; // translation, rotation, third
    uint32_t alternativeChannel0;
    uint32_t skeletonKey; // 0: the skeleton "ROOT"
    float rate;           // 0 means 1.0
    float firstDelay;     // seconds
    uint32_t unused;
    int32_t rangeStartFrame;
    int32_t rangeEndFrame;
    // 99 placed once; -n seated in race car n; else a ground-height cache index.
    int32_t placement;
};
static_assert(sizeof(AnimEntityDescription) == 140);

class IAnimEntity {
public:
    enum Kind : int32_t { kCharacter = 1, kProp = 2, kCapture = 4 };
    virtual ~IAnimEntity() = default;
    // False when the entity cannot be set up; the scene drops it.
    virtual bool Init(const AnimEntityDescription& description, render::SpaceNode* parentNode) = 0;
    virtual void Release() = 0;
    // The owner key (the sequence id for the performance-capture entity).
    virtual uint32_t Key() const = 0;
    virtual render::SpaceNode* AnchorNode() const = 0;
    virtual void SetPosition(float seconds) = 0;
    virtual void Advance(float dt) = 0;
    virtual void DrawShadow(const render::eView&, int) {}
    virtual void CreateModel(const uint32_t*, uint32_t, uint8_t) {}
    virtual render::WorldModel* GetWorldModel() const { return nullptr; }
    virtual void PostUpdate() {}
    virtual int32_t GetKind() const { return 0; }
    virtual AnimController* GetController() const { return nullptr; }
    virtual float JumpToSecondClip() { return -1.0f; }
    virtual void PlayClipLooped(int) {}
    virtual void PlayClipsFrom(int) {}
    virtual bool ClipsFinished() const { return false; }
};

// A character for 1, a prop for 2, the performance-capture entity for 4;
// null for any other kind.
IAnimEntity* CreateAnimEntity(uint32_t kind);
