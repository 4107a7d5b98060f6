#pragma once
// World animation: the moving pieces of a track (fans, signs, flags,
// doors). A bundle carries tree sets: a header chunk, then per tree a chunk
// with its node count followed by each node's definition chunk and, for a
// keyframed node, its keyframe chunk. The chunks arrive one after the other,
// so the loader assembles a tree across them and instantiates it once its
// last node is complete. A tree is at most 8 nodes; each node is a placed
// model under its parent's space node, played from keyframes or moved by a
// procedural animator (rotate, swing, bounce). Up to 256 instances live in
// the pool, updated once per frame from the world-animation event.
// Game thread only.
#include "core/Chunk.h"
#include "core/Matrix.h"
#include "world/props/PropModels.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace render {

struct SpaceNode;
class WorldModel;

constexpr uint32_t kWorldAnimSetChunk = 0x37220;
constexpr uint32_t kWorldAnimKeyframeChunk = 0x37240;
constexpr uint32_t kWorldAnimNodeChunk = 0x37250;
constexpr uint32_t kWorldAnimTreeChunk = 0x37260;
constexpr uint32_t kWorldAnimSpareChunk = 0x37270;

constexpr int kWorldAnimMaxNodes = 8;
constexpr int kWorldAnimPoolSize = 256;

enum WorldAnimNodeKind : uint16_t {
    kAnimNodeKeyframed = 1,
    kAnimNodeRotate = 2,
    kAnimNodeSwing = 3,
    kAnimNodeBounce = 4,
};
constexpr uint8_t kAnimNodeLibraryRef = 0x02;
constexpr uint8_t kAnimNodeCopiesParent = 0x04;
constexpr uint32_t kAnimPlayLoop = 0x80000000u;
constexpr uint32_t kAnimPlayPingPong = 0x40000000u;
constexpr uint8_t kAnimNoParent = 255;

// A node's definition as the file holds it (little-endian).
struct __attribute__((packed)) WorldAnimNodeDef {
    float rest[16];         // rest matrix, render space
    uint32_t animatorValue; // handed to the node's interface
    uint8_t parent;         // 255: none
    uint8_t speed;          // low nibble / 15 + high nibble
    uint8_t flags;          // kAnimNodeLibraryRef, kAnimNodeCopiesParent
    uint8_t pad0;
    uint32_t modelKey;
    uint32_t alternativeKey; // library lookup
    uint32_t pad1[2];
    uint32_t animationKey; // prop animation handle key, 0 none
    uint32_t modelValue;
    float procVector[3]; // degrees per second (rotate, swing), velocity (bounce)
    uint32_t keyframeCount;
    uint32_t playFlags;
    float procAmount;  // bounce distance, swing amplitude in degrees
    int16_t procValue; // bounce start phase in percent
    uint16_t pauseMs;
    uint16_t kind;
    uint16_t treeId;
    uint32_t parentCopy; // kAnimNodeCopiesParent acts only when non-zero
    uint32_t lod;        // 0..3
};
static_assert(sizeof(WorldAnimNodeDef) == 136);

float WorldAnimSpeed(uint8_t speedByte);

// A tree as loaded: its nodes and, per node, its keyframe matrices (64
// bytes each, in the bundle) and their count.
struct SWorldAnimTree {
    virtual ~SWorldAnimTree() = default;
    int nodeCount = 0;
    WorldAnimNodeDef nodes[kWorldAnimMaxNodes] = {};
    const float* keyframes[kWorldAnimMaxNodes] = {};
    uint32_t keyframeCounts[kWorldAnimMaxNodes] = {};
};

// The animation controller: advances a tree's time in frames (15 a second).
struct WorldAnimController {
    static constexpr uint32_t kForward = 1, kPingPong = 2, kLoop = 4;
    int phase = 0; // 0 going up, 1 going down
    int state = 2; // 1 playing, 2 stopped
    uint32_t flags = kForward;
    float scale = 1.0f;
    float speed = 0.0f;
    float length = 0.0f;
    float time = 0.0f;
    float delays[2] = {0.0f, 0.0f};

    void Advance(float dt);
};

// A small per-object random source for the animators' start phases.
struct AnimRandom {
    uint32_t state;
    uint32_t Next();
    float Fraction() { return float(Next() >> 8) * (1.0f / 16777216.0f); }
    uint32_t Below(uint32_t n) { return n ? Next() % n : 0; }
};

// The animators' base: a rate or velocity, three angles (or an offset) and
// the rotation they make.
class BaseProperty {
public:
    virtual ~BaseProperty() = default;
    virtual void Update(Matrix4& matrix, float dt) = 0;

    // Identity rotated about X, then Y, then Z by the angles (16-bit units,
    // zero angles skipped), applied before the matrix.
    static void ApplyAngles(Matrix4& matrix, const int32_t angles[3]);

    int32_t angles[3] = {0, 0, 0};
};

class ProcRotate final : public BaseProperty {
public:
    explicit ProcRotate(const float degreesPerSecond[3]);
    void Update(Matrix4& matrix, float dt) override;
    int32_t rates[3];
};

class ProcBounce final : public BaseProperty {
public:
    ProcBounce(const float velocity[3], const Matrix4& rest, float limit, int16_t startPercent, float pause,
               AnimRandom& random);
    void Update(Matrix4& matrix, float dt) override;
    float velocity[4];
    float base[3];
    float offset[3];
    float limit, speed, distance = 0.0f, pause, wait = 0.0f;
    int direction = 1;
};

class ProcSwing final : public BaseProperty {
public:
    // Tables longer than this are refused: the swing does not move.
    static constexpr int kMaxSteps = 4096;
    ProcSwing(const float degreesPerSecond[3], float amplitudeDegrees, float pause, AnimRandom& random);
    void Update(Matrix4& matrix, float dt) override;
    int steps = 0;
    std::vector<int32_t> table; // steps × 3
    float duration = 0.0f, time = 0.0f, pause, wait = 0.0f;
    int direction = 1;
};

class WorldAnim;

// How the prop system starts, stops and queries a node. A node with an
// animation key registers itself with the prop system, which moves the
// animated prop of that key with it.
class WorldAnimNodeInterface final : public Props::IAnimator {
public:
    WorldAnimNodeInterface(WorldAnim* anim, uint32_t value, int index)
        : mAnim(anim), mValue(value), mIndex(index) {}
    // Lets go of the node's handle, if any.
    ~WorldAnimNodeInterface() override;
    // The node's space-node matrix and its model's box corners, both in
    // simulation axes; false without a space node.
    bool GetTransform(Matrix4& out, float cornerA[3], float cornerB[3]) const;
    // Kind 0: the model's visibility; kind 1: value 0 plays the tree, any
    // other value stops it and hides its models.
    void SetState(int kind, int value);
    // Kind 0: the model is visible; kind 1: the tree is not playing.
    bool Query(int kind) const;
    uint32_t Value() const { return mValue; }

    // The prop system's face of the same operations: the transform with its
    // two corner points, kind 0 of set state and of query.
    bool GetAnimatedTransform(Matrix4& out, Vector3& cornerA, Vector3& cornerB) override;
    void ShowNode(bool shown) override { SetState(0, shown ? 1 : 0); }
    bool IsNodeShown() const override { return Query(0); }
    void OnHandleReleased(Props::AnimHandle* handle) override;

    // Asks the prop system for the handle of the key (nothing for key 0).
    void Register(uint32_t animationKey);
    Props::AnimHandle* Handle() const { return mHandle; }

private:
    WorldAnim* mAnim;
    uint32_t mValue;
    int mIndex;
    Props::AnimHandle* mHandle = nullptr;
};

// Render axes to simulation axes: a point (x, y, z) becomes (-y, z, x).
void RenderToSimMatrix(const Matrix4& in, Matrix4& out);

class WorldAnim {
public:
    struct Node {
        WorldAnimNodeDef def{};
        const float* keyframes = nullptr;
        uint32_t keyframeCount = 0;
        SpaceNode* spaceNode = nullptr;
        WorldModel* model = nullptr;
        std::unique_ptr<WorldAnimNodeInterface> iface;
        std::unique_ptr<BaseProperty> animator;
        Matrix4 current = Matrix4Identity();
    };

    explicit WorldAnim(int nodeCount) : nodeCount(nodeCount) {}
    ~WorldAnim();
    void SetNodes(const SWorldAnimTree& tree);
    void Build();
    void Update(float dt);
    void ShowModels(bool shown);

    int nodeCount;
    WorldAnimController controller;
    Node nodes[kWorldAnimMaxNodes];
};

class WorldAnimTreePool {
public:
    // Null when 256 are live or the count is outside 1..8.
    static WorldAnim* Create(int nodeCount);
    static void Clear();
    static void UpdateAll(float dt);
    // Deletes every instance whose first node carries the tree id.
    static void RemoveTree(uint16_t treeId);
    static int Count();
    static WorldAnim* At(int slot);
};

// The chunk loader's functions (registered for the five tree-set ids).
int LoadWorldAnimChunk(ChunkHeader* chunk);
int UnloadWorldAnimChunk(ChunkHeader* chunk);
// Forgets any tree half assembled and the library (start-up and tests).
void ResetWorldAnimLoader();
int WorldAnimLibraryTreeCount();
// Trees refused for damaged data since the last reset.
int WorldAnimRefusedTrees();

} // namespace render
