/*
 * Builds animated trees of placed models from bundle chunks and moves them each frame. The loader
 * keeps its progress in one shared state between chunk calls, because a tree is spread over
 * several chunks. A finished tree is either stored as a library entry for other trees to refer to,
 * or has its references resolved and becomes a pool instance. Each instance has one controller for
 * its keyframe time, while procedural nodes keep their own animator state. Keyframes are read in
 * place from the bundle, so the instances depend on that memory staying put until the unload
 * function removes them.
 */
#include "render/worldanim/WorldAnim.h"

#include "render/world/SpaceNode.h"
#include "render/world/WorldModel.h"

#include <cmath>
#include <cstring>

namespace render {

// Both 0x0F and 0x10 mean exactly 1, and 0x18 gives 1 + 8/15, about 1.53.
float WorldAnimSpeed(uint8_t speedByte) {
    return float(speedByte & 15) / 15.0f + float(speedByte >> 4);
}

// ---- controller -------------------------------------------------------------

void WorldAnimController::Advance(float dt) {
    if (state != 1) return;
    // Time counts keyframes, not seconds: at speed 1 and scale 1 a dt of 1/30 second advances it
    // by half a frame.
    const float step = dt * 15.0f * speed * scale;
    if (!(flags & kPingPong)) {
        time += step;
        // With length 10 and time 10.4, a looping tree goes on at 0.4 and keeps the overshoot,
        // while one that does not loop is reflected to 9.6 and so stays near its end.
        if (time > length) time = (flags & kLoop) ? time - length : 2.0f * length - time;
        return;
    }
    if (phase == 0) {
        time += step;
        if (time > length) {
            phase = 1;
            // The overshoot is reflected, not dropped: length 10 and time 10.4 turn round at 9.6,
            // and on the way down -0.4 becomes 0.4.
            time = 2.0f * length - time;
        }
    } else {
        time -= step;
        if (time < 0.0f) {
            phase = 0;
            time = -time;
        }
    }
}

// The arithmetic wraps modulo 2 to the 32nd, so a given seed yields the same sequence on every
// run.
uint32_t AnimRandom::Next() {
    state = state * 1664525u + 1013904223u;
    return state;
}

// ---- animators --------------------------------------------------------------

namespace {

// Degrees to 16-bit angle units, kept in 32 bits so that a full turn a
// second stays 65536 rather than wrapping to 0.
int32_t DegreesToUnits(float degrees) {
    // The bound keeps the result well inside 32 bits, and a non-finite value becomes no rotation.
    // For example, 90 degrees gives 16384 and 360 gives 65536; fractions of a unit are cut off
    // toward zero.
    if (!std::isfinite(degrees) || std::fabs(degrees) > 3.0e4f) return 0;
    return int32_t(int64_t(degrees * 65536.0f) / 360);
}

} // namespace

void BaseProperty::ApplyAngles(Matrix4& matrix, const int32_t a[3]) {
    Matrix4 r = Matrix4Identity();
    if (Angle16(a[0])) eMatrixRotateX(r, Angle16(a[0]));
    if (Angle16(a[1])) eMatrixRotateY(r, Angle16(a[1]));
    if (Angle16(a[2])) eMatrixRotateZ(r, Angle16(a[2]));
    eMatrixMultiply(matrix, r, matrix);
}

ProcRotate::ProcRotate(const float degreesPerSecond[3]) {
    for (int i = 0; i < 3; ++i)
        rates[i] = DegreesToUnits(degreesPerSecond[i]);
}

void ProcRotate::Update(Matrix4& matrix, float dt) {
    // Each angle is kept within a turn: the rotation is the same, and a fan
    // left turning for hours neither loses its steps to rounding nor runs
    // past the range of the angle.
    for (int i = 0; i < 3; ++i)
        angles[i] = int32_t(float(angles[i]) + float(rates[i]) * dt) % 65536;
    // The angles are totals since the start, not steps. That works because WorldAnim::Update hands
    // in a fresh copy of the rest matrix each frame; passing last frame's result would add the
    // turn twice.
    ApplyAngles(matrix, angles);
}

ProcBounce::ProcBounce(const float v[3], const Matrix4& rest, float limitIn, int16_t startPercent,
                       float pauseIn, AnimRandom& random)
    : limit(limitIn), pause(pauseIn) {
    for (int i = 0; i < 3; ++i) {
        velocity[i] = std::isfinite(v[i]) ? v[i] : 0.0f;
        // The offset is an absolute position that starts at the rest translation, so Update can
        // write it straight into the matrix.
        base[i] = offset[i] = rest.m[3][i];
    }
    velocity[3] = 0.0f;
    if (!std::isfinite(limit)) limit = 0.0f;
    speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
    if (!std::isfinite(speed)) speed = 0.0f;
    // The start lies between 0 and the given percentage of the limit: limit 4, 50 percent and a
    // draw of 0.5 start the node at distance 1.
    const float startDistance = random.Fraction() * (float(startPercent) * 0.01f * limit);
    if (speed > 0.0f) {
        distance = startDistance;
        // Dividing by the speed makes the velocity a unit direction, so the position moves by
        // exactly the start distance and agrees with the scalar that Update tests against the
        // limit.
        for (int i = 0; i < 3; ++i)
            offset[i] += velocity[i] * (startDistance / speed);
    }
    // Since 100 is even, the remainder keeps the draw's lowest bit, and an odd draw starts the
    // node moving backwards.
    direction = (random.Below(100) & 1) ? -1 : 1;
}

// Distance and offset advance together by the same signed step, so the one scalar decides when to
// turn. On reaching either end the direction is set toward the other end and the pause begins;
// while it runs down, neither value changes. With zero speed the node simply stays at its rest
// position.
void ProcBounce::Update(Matrix4& matrix, float dt) {
    if (speed > 0.0f) {
        if (wait > 0.0f) {
            wait -= dt;
        } else {
            distance += float(direction) * speed * dt;
            for (int i = 0; i < 3; ++i)
                offset[i] += float(direction) * velocity[i] * dt;
            if (distance >= limit) {
                direction = -1;
                wait = pause;
            } else if (distance <= 0.0f) {
                direction = 1;
                wait = pause;
            }
        }
    }
    // Only the translation row is replaced, so the rest matrix's rotation and scale are kept.
    for (int i = 0; i < 3; ++i)
        matrix.m[3][i] = offset[i];
}

// Precomputes half a sine wave of angles at 15 steps a second, which Update plays with alternating
// sign. A rate of 90 degrees a second on one axis and an amplitude of 45 give a swing of 16384
// units, a duration of 1 second and 15 steps.
ProcSwing::ProcSwing(const float v[3], float amplitudeDegrees, float pauseIn, AnimRandom& random)
    : pause(pauseIn) {
    int32_t axis[3];
    for (int i = 0; i < 3; ++i)
        axis[i] = DegreesToUnits(v[i]);
    const float swing = 2.0f * float(DegreesToUnits(amplitudeDegrees));
    const float axisLength = std::sqrt(float(axis[0]) * float(axis[0]) + float(axis[1]) * float(axis[1]) +
                                       float(axis[2]) * float(axis[2]));
    if (axisLength > 0.0f) {
        duration = swing / axisLength;
        const float n = duration * 15.0f + 0.5f;
        // The range is tested on the float before the conversion, so a NaN or huge length gives 0
        // steps, as does a length that rounds below one step. Update then leaves the matrix at
        // rest.
        steps = (n >= 1.0f && n <= float(kMaxSteps)) ? int(n) : 0;
    }
    if (steps >= 1) {
        table.resize(size_t(steps) * 3);
        for (int s = 0; s < steps; ++s) {
            // The sine is 0 at step 0 and highest around the middle step, so the sign can flip
            // between two half waves without a jump.
            const float k = std::sin(float(s) * 3.14159265f / float(steps));
            for (int i = 0; i < 3; ++i)
                table[size_t(s) * 3 + i] = int32_t(k * float(axis[i]) * duration);
        }
    }
    // A random start within the first half of the wave keeps identical swings from moving in
    // unison.
    time = random.Fraction() * 0.5f * duration;
    direction = (random.Below(100) & 1) ? -1 : 1;
}

void ProcSwing::Update(Matrix4& matrix, float dt) {
    if (steps < 1) return;
    if (wait > 0.0f) {
        wait -= dt;
    } else {
        time += dt;
        int d = int(time * 15.0f);
        if (d >= steps) {
            direction = -direction;
            time = 0.0f;
            d -= steps;
        }
        if (d >= steps) d = steps - 1; // a frame longer than a whole swing
        // The middle of the table is the furthest point of the swing, which is where the pause is
        // taken.
        if (d == steps / 2) wait = pause;
        const int32_t sign = direction > 0 ? 1 : -1;
        for (int i = 0; i < 3; ++i)
            angles[i] = sign * table[size_t(d) * 3 + i];
    }
    // This also runs during a pause: the matrix comes in at rest, so the held angles have to be
    // applied again each frame.
    ApplyAngles(matrix, angles);
}

// ---- node interface ---------------------------------------------------------

void RenderToSimMatrix(const Matrix4& in, Matrix4& out) {
    // The axis change applies to rows and columns alike, because both the matrix's input and its
    // output switch axes. The result is built in a local first, so the same matrix may be passed
    // as input and output.
    const auto& m = in.m;
    const Matrix4 r = {{{m[1][1], -m[1][2], -m[1][0], m[1][3]},
                        {-m[2][1], m[2][2], m[2][0], m[2][3]},
                        {-m[0][1], m[0][2], m[0][0], m[0][3]},
                        {-m[3][1], m[3][2], m[3][0], m[3][3]}}};
    out = r;
}

WorldAnimNodeInterface::~WorldAnimNodeInterface() {
    if (mHandle != nullptr) Props::AnimatorLinkService::Get().Detach(mHandle, this);
    mHandle = nullptr;
}

void WorldAnimNodeInterface::Register(uint32_t animationKey) {
    if (animationKey != 0) mHandle = Props::AnimatorLinkService::Get().Attach(animationKey, this);
}

void WorldAnimNodeInterface::OnHandleReleased(Props::AnimHandle* handle) {
    // Forgetting the released handle keeps the destructor from detaching it later; a notice about
    // another handle is ignored.
    if (handle == mHandle) mHandle = nullptr;
}

bool WorldAnimNodeInterface::GetAnimatedTransform(Matrix4& out, Vector3& a, Vector3& b) {
    float ca[3], cb[3];
    // On failure the output matrix and both corners are left as the caller had them.
    if (!GetTransform(out, ca, cb)) return false;
    a = Vector3{ca[0], ca[1], ca[2]};
    b = Vector3{cb[0], cb[1], cb[2]};
    return true;
}

bool WorldAnimNodeInterface::GetTransform(Matrix4& out, float a[3], float b[3]) const {
    const WorldAnim::Node& n = mAnim->nodes[mIndex];
    if (!n.spaceNode) return false;
    RenderToSimMatrix(n.spaceNode->WorldMatrix(), out);
    float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
    if (n.model) n.model->GetBoundingBox(lo, hi);
    // Render axes to simulation axes.
    a[0] = -lo[1], a[1] = lo[2], a[2] = lo[0];
    // Negating y swaps the order on that axis, so the first corner is not the minimum throughout:
    // y from -1 to 3 gives a[0] = 1 and b[0] = -3. Without a model both corners are 0.
    b[0] = -hi[1], b[1] = hi[2], b[2] = hi[0];
    return true;
}

// Kind 0 touches this node's model alone, while kind 1 acts through the controller that the whole
// tree shares.
void WorldAnimNodeInterface::SetState(int kind, int value) {
    if (kind == 0) {
        if (WorldModel* m = mAnim->nodes[mIndex].model) m->SetVisible(uint8_t(value != 0));
    } else if (kind == 1) {
        if (value == 0) {
            mAnim->controller.state = 1;
        } else {
            mAnim->ShowModels(false);
            mAnim->controller.state = 2;
        }
    }
}

bool WorldAnimNodeInterface::Query(int kind) const {
    if (kind == 0) {
        const WorldModel* m = mAnim->nodes[mIndex].model;
        return m && m->IsVisible();
    }
    return mAnim->controller.state != 1;
}

// ---- instances --------------------------------------------------------------

WorldAnim::~WorldAnim() {
    // The prop system lets go of the nodes before their models go.
    for (int i = 0; i < nodeCount; ++i)
        nodes[i].iface.reset();
    // Going backwards releases children before their parents, since a parent has a lower index
    // than its children. Within a node, the model goes before the space node it was created on.
    for (int i = nodeCount - 1; i >= 0; --i) {
        Node& n = nodes[i];
        if (n.model) WorldModel::Destroy(n.model);
        if (n.spaceNode) n.spaceNode->Release();
        n.model = nullptr;
        n.spaceNode = nullptr;
    }
}

void WorldAnim::SetNodes(const SWorldAnimTree& tree) {
    for (int i = 0; i < nodeCount && i < tree.nodeCount; ++i) {
        nodes[i].def = tree.nodes[i];
        // The pointer is borrowed from the bundle and the matrices are not copied, so that memory
        // must outlive the instance.
        nodes[i].keyframes = tree.keyframes[i];
        nodes[i].keyframeCount = tree.keyframes[i] ? tree.keyframeCounts[i] : 0;
    }
}

void WorldAnim::ShowModels(bool shown) {
    for (int i = 0; i < nodeCount; ++i)
        if (nodes[i].model) nodes[i].model->SetVisible(uint8_t(shown));
}

// Creates the nodes in index order, which works because the loader accepts only parents that come
// earlier: the parent's space node has been handled by the time a child asks for it. SetNodes must
// have run before, as everything here is read from the definitions.
void WorldAnim::Build() {
    for (int i = 0; i < nodeCount; ++i) {
        Node& n = nodes[i];
        const WorldAnimNodeDef& d = n.def;
        SpaceNode* parent = d.parent == kAnimNoParent ? nullptr : nodes[d.parent].spaceNode;
        n.spaceNode = SpaceNode::Create(parent);
        std::memcpy(&n.current, d.rest, sizeof n.current);
        if (n.spaceNode) {
            n.spaceNode->SetLocalMatrix(n.current);
            const uint32_t hashes[4] = {d.modelKey, 0, 0, 0};
            n.model = WorldModel::Create(n.spaceNode, hashes, true, 0);
        }
        if (n.model) {
            // The requested level is taken only if it is in range and has a model; otherwise the
            // model's own choice stands.
            if (d.lod <= 3 && n.model->models[d.lod]) n.model->currentModel = int32_t(d.lod);
            n.model->SetModelContext(d.modelValue);
        }
        n.iface = std::make_unique<WorldAnimNodeInterface>(this, d.animatorValue, i);
        // Registration comes after the space node and model are made, so that the prop system can
        // ask for a transform from here on.
        n.iface->Register(d.animationKey);
        // Seeded from the node's identity: the same tree starts the same way.
        AnimRandom random{0x9E3779B9u * uint32_t(i + 1) ^ (uint32_t(d.treeId) << 8) ^ d.modelKey};
        const float pause = float(d.pauseMs) * 0.001f;
        switch (d.kind) {
        case kAnimNodeKeyframed:
            // These settings go to the tree's single controller, so when several nodes are
            // keyframed the last one decides length, speed and flags.
            controller.length = float(n.keyframeCount);
            controller.speed = WorldAnimSpeed(d.speed);
            controller.flags = (d.playFlags & kAnimPlayPingPong) ? WorldAnimController::kPingPong
                                                                 : WorldAnimController::kForward;
            if (d.playFlags & kAnimPlayLoop) controller.flags |= WorldAnimController::kLoop;
            break;
        case kAnimNodeRotate:
            n.animator = std::make_unique<ProcRotate>(d.procVector);
            break;
        case kAnimNodeSwing:
            n.animator = std::make_unique<ProcSwing>(d.procVector, d.procAmount, pause, random);
            break;
        case kAnimNodeBounce:
            n.animator = std::make_unique<ProcBounce>(d.procVector, n.current, d.procAmount, d.procValue,
                                                      pause, random);
            break;
        default:
            break;
        }
    }
    ShowModels(true);
    controller.state = 1;
}

// Works out one frame number for the tree, then gives every node a new local matrix. A stopped
// tree returns at once and keeps its last pose.
void WorldAnim::Update(float dt) {
    if (controller.state != 1) return;
    controller.scale = 1.0f;
    int frame = 0;
    float f = 0.0f;
    // The clock runs only when the first node has keyframes; otherwise frame 0 is used throughout.
    if (nodeCount > 0 && nodes[0].keyframes) {
        controller.Advance(dt);
        const float t = std::isfinite(controller.time) && controller.time > 0.0f ? controller.time : 0.0f;
        // Converting a float beyond the range of int is undefined, hence the bound.
        frame = t < 2.0e9f ? int(t) : 0;
        f = t - float(frame);
        // A tree that does not loop holds its last frame at the end (and
        // turns there when it ping-pongs) rather than wrapping back to its
        // first keyframe when the time lands on the end exactly.
        const int last = int(controller.length) - 1;
        if (!(controller.flags & WorldAnimController::kLoop) && last >= 0 && frame > last) {
            frame = last;
            f = 0.0f;
        }
    }
    for (int i = 0; i < nodeCount; ++i) {
        Node& n = nodes[i];
        Matrix4 m;
        // Each frame starts from the rest matrix, so procedural motion is applied to the rest pose
        // and does not pile up in the matrix.
        std::memcpy(&m, n.def.rest, sizeof m);
        if (n.def.kind == kAnimNodeKeyframed && n.keyframes && n.keyframeCount > 0) {
            // A node with fewer keyframes than the controller's length repeats its own: frame 25
            // of a node with 10 keyframes shows keyframe 5.
            const uint32_t k = uint32_t(frame) % n.keyframeCount;
            std::memcpy(&m, n.keyframes + size_t(k) * 16, sizeof m);
            // Only the translation is blended; the other rows step from keyframe to keyframe. A
            // position going from 2 to 4 is at 2.5 when f is 0.25. The last keyframe has no
            // successor and is held.
            if (k + 1 < n.keyframeCount) {
                const float* next = n.keyframes + size_t(k + 1) * 16;
                for (int c = 0; c < 3; ++c)
                    m.m[3][c] += (next[12 + c] - m.m[3][c]) * f;
            }
        } else if (n.animator) {
            n.animator->Update(m, dt);
        }
        n.current = m;
        if (n.spaceNode) n.spaceNode->SetLocalMatrix(m);
    }
}

// ---- pool -------------------------------------------------------------------

namespace {
WorldAnim* gPool[kWorldAnimPoolSize];
int gPoolCount = 0;
} // namespace

// Takes the first free slot; the pool owns the instance until Clear or RemoveTree deletes it.
WorldAnim* WorldAnimTreePool::Create(int nodeCount) {
    if (nodeCount < 1 || nodeCount > kWorldAnimMaxNodes) return nullptr;
    for (WorldAnim*& slot : gPool)
        if (!slot) {
            slot = new WorldAnim(nodeCount);
            ++gPoolCount;
            return slot;
        }
    return nullptr;
}

void WorldAnimTreePool::Clear() {
    for (WorldAnim*& slot : gPool) {
        delete slot;
        slot = nullptr;
    }
    gPoolCount = 0;
}

void WorldAnimTreePool::UpdateAll(float dt) {
    for (WorldAnim* a : gPool)
        if (a) a->Update(dt);
}

void WorldAnimTreePool::RemoveTree(uint16_t treeId) {
    // The search goes on after a match because several instances may carry the same id.
    for (WorldAnim*& slot : gPool)
        if (slot && slot->nodeCount > 0 && slot->nodes[0].def.treeId == treeId) {
            delete slot;
            slot = nullptr;
            --gPoolCount;
        }
}

int WorldAnimTreePool::Count() {
    return gPoolCount;
}

WorldAnim* WorldAnimTreePool::At(int slot) {
    return slot >= 0 && slot < kWorldAnimPoolSize ? gPool[slot] : nullptr;
}

// ---- loading ----------------------------------------------------------------

namespace {

// Library sets hold at most this many trees.
constexpr uint32_t kMaxLibraryTrees = 1024;

struct SetHeader {
    uint32_t first, second, kind, treeCount;
};
static_assert(sizeof(SetHeader) == 16);

// Progress carried from one chunk call to the next. While assembling, next is the index of the
// node being filled, and it stays on that node until its keyframes have arrived too.
struct LoaderState {
    SetHeader header{};
    bool haveHeader = false;
    std::vector<SWorldAnimTree> library;
    size_t libraryNext = 0;
    // The tree being assembled.
    bool assembling = false;
    bool awaitingKeyframes = false;
    int expected = 0;
    int next = 0;
    SWorldAnimTree tree;
    int refused = 0;
};
LoaderState gLoader;

bool IsLibrarySet(const SetHeader& h) {
    // Integer division makes this true for kinds 2400 to 2499.
    return h.kind / 100 == 24;
}

// Drops the current tree and counts it. Its remaining node and keyframe chunks are then skipped,
// because they are ignored while nothing is being assembled.
void Refuse() {
    gLoader.assembling = false;
    gLoader.awaitingKeyframes = false;
    ++gLoader.refused;
}

// Node references: a library reference takes the library tree whose first
// node's animator value is the node's model or alternative key, and appends
// that tree's other nodes (their parents renumbered into this tree); a node
// copying its parent takes the parent's motion and keyframes.
void ResolveReferences(SWorldAnimTree& t) {
    // The count is fixed up front, so nodes appended from the library are not themselves resolved.
    const int original = t.nodeCount;
    for (int i = 0; i < original; ++i) {
        WorldAnimNodeDef& node = t.nodes[i];
        if (node.flags & kAnimNodeLibraryRef) {
            for (const SWorldAnimTree& lib : gLoader.library) {
                // Library slots are made from the header's count, and those not yet filled have no
                // nodes.
                if (lib.nodeCount < 1) continue;
                const uint32_t key = lib.nodes[0].animatorValue;
                if (key != node.modelKey && key != node.alternativeKey) continue;
                std::memcpy(node.procVector, lib.nodes[0].procVector, sizeof node.procVector);
                node.procAmount = lib.nodes[0].procAmount;
                const int base = t.nodeCount;
                for (int j = 1; j < lib.nodeCount && t.nodeCount < kWorldAnimMaxNodes; ++j) {
                    WorldAnimNodeDef added = lib.nodes[j];
                    const uint8_t p = added.parent;
                    // With 3 nodes in the tree, library nodes 1 and 2 land at indices 3 and 4: a
                    // parent of 0 becomes the referring node, and a parent of 1 becomes 3 + 1 - 1
                    // = 3. A parent that would not come before the new node falls back to the
                    // referring node, which keeps parents first.
                    added.parent = p == 0 ? uint8_t(i)
                                   : (p == kAnimNoParent || base + p - 1 >= t.nodeCount)
                                       ? uint8_t(i)
                                       : uint8_t(base + p - 1);
                    added.treeId = node.treeId;
                    t.nodes[t.nodeCount] = added;
                    t.keyframes[t.nodeCount] = lib.keyframes[j];
                    t.keyframeCounts[t.nodeCount] = lib.keyframeCounts[j];
                    ++t.nodeCount;
                }
                break;
            }
        } else if ((node.flags & kAnimNodeCopiesParent) && node.parentCopy != 0 &&
                   node.parent != kAnimNoParent) {
            // The parent has a lower index and is already resolved, so motion passes down a chain
            // of copying nodes.
            const WorldAnimNodeDef& parent = t.nodes[node.parent];
            std::memcpy(node.procVector, parent.procVector, sizeof node.procVector);
            node.procAmount = parent.procAmount;
            t.keyframes[i] = t.keyframes[node.parent];
            t.keyframeCounts[i] = t.keyframeCounts[node.parent];
        }
    }
}

void FinishTree() {
    gLoader.assembling = false;
    gLoader.awaitingKeyframes = false;
    SWorldAnimTree& t = gLoader.tree;
    if (gLoader.haveHeader && IsLibrarySet(gLoader.header)) {
        // Library trees are stored unresolved, and those beyond the header's count are dropped.
        if (gLoader.libraryNext < gLoader.library.size()) gLoader.library[gLoader.libraryNext++] = t;
        return;
    }
    ResolveReferences(t);
    WorldAnim* anim = WorldAnimTreePool::Create(t.nodeCount);
    // A full pool drops the tree without counting it as refused.
    if (!anim) return;
    anim->SetNodes(t);
    anim->Build();
}

// The node's keyframe chunk follows its definition.
bool NeedsKeyframes(const WorldAnimNodeDef& d) {
    // A referring or copying node has no keyframe chunk even when its count is non-zero; waiting
    // for one would make the next node's definition refuse the tree.
    return d.keyframeCount > 0 && !(d.flags & (kAnimNodeLibraryRef | kAnimNodeCopiesParent));
}

void AdvanceNode() {
    if (++gLoader.next == gLoader.expected) FinishTree();
}

} // namespace

// Takes one chunk per call and expects set, tree, then each node with its keyframes. A chunk out
// of turn or too short refuses the tree, and 1 is returned in every case, so loading carries on
// with the next chunk.
int LoadWorldAnimChunk(ChunkHeader* chunk) {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    const uint32_t id = chunk->id & kChunkIdMask;
    const bool aligned = AlignedPayload(chunk, &data, &size);
    switch (id) {
    case kWorldAnimSetChunk: {
        if (gLoader.assembling) Refuse(); // the previous tree never completed
        if (!aligned || size < sizeof(SetHeader)) {
            gLoader.haveHeader = false;
            ++gLoader.refused;
            return 1;
        }
        std::memcpy(&gLoader.header, data, sizeof(SetHeader));
        gLoader.haveHeader = true;
        // The library is sized only while it is empty; a further library set fills whatever slots
        // are left.
        if (IsLibrarySet(gLoader.header) && gLoader.library.empty()) {
            if (gLoader.header.treeCount > kMaxLibraryTrees) {
                gLoader.haveHeader = false;
                ++gLoader.refused;
                return 1;
            }
            gLoader.library.resize(gLoader.header.treeCount);
            gLoader.libraryNext = 0;
        }
        return 1;
    }
    case kWorldAnimTreeChunk: {
        if (gLoader.assembling) Refuse();
        uint32_t n = 0;
        if (!aligned || size < 4) {
            ++gLoader.refused;
            return 1;
        }
        std::memcpy(&n, data, 4);
        // The node arrays have a fixed size of 8, so the count is checked before it is used for
        // indexing.
        if (n < 1 || n > uint32_t(kWorldAnimMaxNodes)) {
            ++gLoader.refused;
            return 1;
        }
        // Starting from a blank tree keeps keyframe pointers of an earlier tree from carrying
        // over.
        gLoader.tree = SWorldAnimTree{};
        gLoader.tree.nodeCount = int(n);
        gLoader.expected = int(n);
        gLoader.next = 0;
        gLoader.assembling = true;
        gLoader.awaitingKeyframes = false;
        return 1;
    }
    case kWorldAnimNodeChunk: {
        if (!gLoader.assembling) return 1;
        if (gLoader.awaitingKeyframes || !aligned || size < sizeof(WorldAnimNodeDef)) {
            Refuse();
            return 1;
        }
        WorldAnimNodeDef d;
        std::memcpy(&d, data, sizeof d);
        const int i = gLoader.next;
        // Requiring the parent to come first rules out cycles, and building, resolving and
        // destroying all rely on this order.
        if (d.parent != kAnimNoParent && d.parent >= i) {
            Refuse();
            return 1;
        }
        gLoader.tree.nodes[i] = d;
        if (NeedsKeyframes(d)) {
            gLoader.awaitingKeyframes = true;
            return 1;
        }
        AdvanceNode();
        return 1;
    }
    case kWorldAnimKeyframeChunk: {
        if (!gLoader.assembling) return 1;
        const int i = gLoader.next;
        const uint32_t count = gLoader.tree.nodes[i].keyframeCount;
        // Dividing the size instead of multiplying the count cannot overflow: a payload of 640
        // bytes allows at most 10 matrices of 64 bytes.
        if (!gLoader.awaitingKeyframes || !aligned || count > size / 64) {
            Refuse();
            return 1;
        }
        gLoader.tree.keyframes[i] = reinterpret_cast<const float*>(data);
        gLoader.tree.keyframeCounts[i] = count;
        gLoader.awaitingKeyframes = false;
        AdvanceNode();
        return 1;
    }
    default:
        return 1;
    }
}

// Only the set header chunk does work here, since it identifies everything the set created. A
// half-assembled tree is dropped as well, because it may already point at keyframes in bundle
// memory.
int UnloadWorldAnimChunk(ChunkHeader* chunk) {
    if ((chunk->id & kChunkIdMask) != kWorldAnimSetChunk) return 1;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!AlignedPayload(chunk, &data, &size) || size < sizeof(SetHeader)) return 1;
    SetHeader h;
    std::memcpy(&h, data, sizeof h);
    if (gLoader.assembling) Refuse();
    if (IsLibrarySet(h)) {
        gLoader.library.clear();
        gLoader.libraryNext = 0;
    } else {
        // For an ordinary set, the low 16 bits of the kind are the tree id that its instances'
        // first nodes carry.
        WorldAnimTreePool::RemoveTree(uint16_t(h.kind));
    }
    gLoader.haveHeader = false;
    return 1;
}

// Instances already in the pool are left alone; WorldAnimTreePool::Clear deletes those.
void ResetWorldAnimLoader() {
    gLoader.library.clear();
    gLoader.libraryNext = 0;
    gLoader.assembling = gLoader.awaitingKeyframes = gLoader.haveHeader = false;
    gLoader.refused = 0;
}

int WorldAnimLibraryTreeCount() {
    // Counts the slots made from the header, including those whose trees have not arrived yet.
    return int(gLoader.library.size());
}

int WorldAnimRefusedTrees() {
    return gLoader.refused;
}

namespace {
// All five ids share the same two functions, which switch on the id themselves; the spare id
// matches no case and does nothing.
const ChunkLoader gSetLoader(kWorldAnimSetChunk, LoadWorldAnimChunk, UnloadWorldAnimChunk);
const ChunkLoader gKeyframeLoader(kWorldAnimKeyframeChunk, LoadWorldAnimChunk, UnloadWorldAnimChunk);
const ChunkLoader gNodeLoader(kWorldAnimNodeChunk, LoadWorldAnimChunk, UnloadWorldAnimChunk);
const ChunkLoader gTreeLoader(kWorldAnimTreeChunk, LoadWorldAnimChunk, UnloadWorldAnimChunk);
const ChunkLoader gSpareLoader(kWorldAnimSpareChunk, LoadWorldAnimChunk, UnloadWorldAnimChunk);
} // namespace

} // namespace render
