#pragma once
// The parts of the scene characters that stand on the animation library
// alone: the clip sequencer that positions a character's controller over its
// clips, the controller flags and rate a character description asks for, the
// character types of the known skeletons, the ground heights the characters
// of a scene share per frame, and the performance-capture frame stepping.
//
// A clip is a timed event of the scene data {u32 owner key, u16 A, u16 B,
// u16 C (length in frames)}; the clip fields are used as the sequencer's
// rules below say. Game thread only.
#include "anim/scene/AnimEntity.h"
#include "core/Vector.h"

#include <cstdint>

class AnimController;

constexpr uint32_t kSceneClipBytes = 10;

class ClipSequencer {
public:
    enum PlayType : int32_t { kSequential = 0, kLoopOne = 1, kThenClipOne = 2, kThenRandom = 3 };
    // The clips of events (count events of kSceneClipBytes each, in order)
    // whose owner key is owner; clip index 0 when there are any, positioned
    // at 0 (a random start for play type 3).
    void Collect(const uint8_t* events, int count, uint32_t owner);
    void Release();
    void PositionClips(float x);
    void SelectClip(int a);
    // Selects clip 1 (clip 0 with fewer than two) and answers its B / 30, or
    // -1 with no clip.
    float JumpToSecondClip();
    void PlayClipLooped(int a);
    void PlayClipsFrom(int a);
    void RandomStart();
    // One character advance: the sequence time moves on and, with clips, the
    // controller is positioned on them (advanced by 0), else advanced by dt;
    // then evaluated.
    void Advance(float dt);

    const uint8_t** clips = nullptr;
    AnimController* controller = nullptr;
    float sequenceTime = 0;
    int32_t current = -1;
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    int32_t playType = kSequential;
    uint8_t finished = 0;
    int32_t count = 0;

private:
    float A(int i) const;
    float B(int i) const;
    float C(int i) const;
};

// Controller flags for a description's play flags: 0x40 gives 0x60, else
// 0x20 gives 0x20; 0x10 gives 0x10, else 0x8; 0x80, 0x100, 0x200, 0x400 are
// kept; 0x1 with a named skeleton, 0x2 on "ROOT"; always 0x80.
uint32_t CharacterControllerFlags(uint32_t playFlags, bool namedSkeleton);
// The description's rate (0 means 1.0), halved when a named skeleton and an
// alternative channel 0 were bound.
float CharacterRate(float described, bool alternativeOnNamedSkeleton);

struct CharacterTypeInfo {
    int32_t type;     // -1 for a skeleton the table does not name
    bool shadow;      // casts the blob shadow
    bool randomClips; // plays its clips in sequencer type 3
};
CharacterTypeInfo CharacterTypeForSkeleton(uint32_t skeletonKey);

// The 50 per-frame dirty words and cached ground heights the scene's
// characters share: the scene sets every word each frame; a character whose
// index is 0 or dirty queries the ground and caches it for the others.
constexpr int kGroundCacheSize = 50;
extern uint32_t gSceneDirtyWords[kGroundCacheSize];
extern float gSceneGroundHeights[kGroundCacheSize];
void MarkSceneGroundDirty();

// The ground height query the characters use (the world's collision by
// default); tests install their own.
class CharacterGround {
public:
    virtual bool FindHeight(const Vector3& point, float* height) = 0;

protected:
    ~CharacterGround() = default;
};
void InstallCharacterGround(CharacterGround* ground); // null: the world's
// The installed ground's height at a world-frame point.
bool CharacterFindGround(const Vector3& point, float* height);
// The ground height under bone 1's animation-frame position (x, y, z),
// queried from (-y, z + 2, x) when the index is 0 or its word is dirty,
// else the cached one; false when the query found none (nothing changes).
bool CharacterGroundHeight(int index, const float* boneAnimationPosition, float* height);

// A render model that shows captured frames: it reads the shown frame, the
// blend-source frame and the blend weight through frameBlock (null while no
// entity is bound), and its capture data holds frameCount frames.
struct UCapModel {
    const uint16_t* frameBlock = nullptr;
    uint16_t frameCount = 0;
};

// The performance-capture entity's frames: at most one lives.
class CUCapAnimEntity final : public IAnimEntity {
public:
    CUCapAnimEntity();
    ~CUCapAnimEntity() override;
    bool Init(const AnimEntityDescription& description, render::SpaceNode* parentNode) override;
    // Detaches the model and clears the frame block.
    void Release() override;
    uint32_t Key() const override { return sequenceId; }
    render::SpaceNode* AnchorNode() const override { return nullptr; }
    int32_t GetKind() const override { return kCapture; }
    // The model points at this entity's frame block; its frame count is taken.
    void BindModel(UCapModel* model);
    // The bound model's capture data holds frameCount frames.
    void BindCapture(uint16_t frameCount);
    void Advance(float dt) override;
    void SetPosition(float t) override;

    int32_t currentFrame = 0;
    int32_t startFrame = 0;
    float time = 0;
    uint32_t ownerKey = 0;
    uint32_t sequenceId = 0;
    int32_t kind = 4;
    bool bound = false;
    // The block the renderer reads.
    uint16_t shownFrame = 0;
    uint16_t blendSourceFrame = 0;
    float blendWeight = 0;
    uint16_t frameCount = 0;
    uint8_t paused = 0;
    UCapModel* model = nullptr;
    // The running blend.
    int32_t blendFrom = 0;
    float blendStart = 0;
    float blendDuration = 0;
};
CUCapAnimEntity* LiveUCapEntity();
void UCapSetFrame(int frame);
void UCapStartBlend(int fromFrame, float duration);
void UCapPause(int frame);
