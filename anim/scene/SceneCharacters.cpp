/*
 * Plays scene characters on their own space nodes, puts them on the ground or in race cars, and
 * places props once. A character's Init builds node, model, controller and channels in turn;
 * Advance then moves clips and node, PostUpdate corrects the height and takes the pose for
 * skinning, and DrawShadow reads the result. A negative placement ties a character to a car, which
 * SeatCharactersInCars looks up once Init has run. Seats and shadow quads go through two
 * replaceable globals with built-in defaults. Release frees what Init made, and runs at the start
 * of Init and from the destructor.
 */
#include "anim/scene/SceneCharacters.h"

#include "anim/AnimBank.h"
#include "anim/AnimController.h"
#include "core/Hash.h"
#include "render/view/Poly.h"
#include "render/world/SpaceNode.h"
#include "render/world/WorldModel.h"

#include <cmath>
#include <cstring>

using render::SpaceNode;
using render::WorldModel;

namespace {

// Used while no car side is installed, so gSeats is never null and its callers need no test.
// RacerInput is inherited and answers null.
class NoSeats final : public CharacterSeats {
public:
    bool FindCar(int, void**, void**) override { return false; }
    CBasicCharacterAnimEntity* Driver(void*) override { return nullptr; }
    void SetOccupants(void*, CBasicCharacterAnimEntity*, CBasicCharacterAnimEntity*) override {}
};
NoSeats gNoSeats;
CharacterSeats* gSeats = &gNoSeats;

// The quad in world space through the renderer's polygon queue (nothing
// while that queue does not exist).
class PolygonShadowQueue final : public CharacterShadowQueue {
public:
    void QueueQuad(const render::eView&, const ShadowVertex* corners, TextureInfo* texture) override {
        render::ePoly poly;
        for (int k = 0; k < 4; ++k) {
            const ShadowVertex& c = corners[k];
            poly.corners[k][0] = c.x;
            poly.corners[k][1] = c.y;
            poly.corners[k][2] = c.z;
            // The corners are points already in world space, hence a fourth coordinate of 1; the
            // view argument plays no part here.
            poly.corners[k][3] = 1.0f;
            poly.uv[k][0] = c.u;
            poly.uv[k][1] = c.v;
            // The colour word is a grey of 0x80 on every channel (RGBA bytes).
            for (int b = 0; b < 4; ++b)
                poly.colours[k][b] = static_cast<uint8_t>(c.colour >> (8 * b));
        }
        render::eRenderPoly(poly, texture, nullptr);
    }
};
PolygonShadowQueue gPolygonShadowQueue;
CharacterShadowQueue* gShadowQueue = &gPolygonShadowQueue;

// Reads sizeof(Matrix4) bytes, so m must point at a whole matrix, such as one bone's 16 floats in
// a pose.
Matrix4 ToMatrix(const float* m) {
    Matrix4 out;
    std::memcpy(&out, m, sizeof out);
    return out;
}

// Compares hashes, not text, so n must not exceed the length of the name table.
bool IsSkeleton(uint32_t key, const char* const* names, int n) {
    for (int i = 0; i < n; ++i)
        if (StringHash(names[i]) == key) return true;
    return false;
}

// Any previous model goes; a new one on the node from the detail keys, the
// option word lighting it and the flag byte its category.
void ReplaceWorldModel(WorldModel*& model, SpaceNode* node, const uint32_t* keys, uint32_t option,
                       uint8_t flags) {
    // The old model goes even when no new one can be made: a null node or null keys leave the
    // caller's pointer null.
    if (model != nullptr) WorldModel::Destroy(model);
    model = nullptr;
    if (node != nullptr && keys != nullptr) model = WorldModel::Create(node, keys, option != 0, flags);
}

// The skinned bone used for ground following and unrooted placement.
constexpr int kRootBone = 1;
// The shadow quad runs between these two bones, reaching kShadowAlong past each of them and
// kShadowWidth to either side.
constexpr int kShadowBones[2] = {4, 8};
constexpr float kShadowAlong = 0.25f;
constexpr float kShadowWidth = 0.35f;
constexpr float kShadowLift = 0.01f;

} // namespace

TextureInfo* gCharacterShadowTexture = nullptr;
bool gCharacterShadowsOn = true;

// Only the pointer is kept, and Release calls through it for a seated character, so the installed
// object must outlive those characters or be replaced first.
void InstallCharacterSeats(CharacterSeats* seats) {
    gSeats = seats != nullptr ? seats : &gNoSeats;
}

void InstallCharacterShadowQueue(CharacterShadowQueue* queue) {
    gShadowQueue = queue != nullptr ? queue : &gPolygonShadowQueue;
}

// The caller owns the new entity, which has no node or model until its Init succeeds. An unknown
// kind gives null.
IAnimEntity* CreateAnimEntity(uint32_t kind) {
    switch (kind) {
    case IAnimEntity::kCharacter:
        return new CBasicCharacterAnimEntity();
    case IAnimEntity::kProp:
        return new CPropAnimEntity();
    case IAnimEntity::kCapture:
        return new CUCapAnimEntity();
    default:
        return nullptr;
    }
}

// ---- characters ----------------------------------------------------------------------------

CBasicCharacterAnimEntity::~CBasicCharacterAnimEntity() {
    Release();
}

// A false return can leave a node, model or controller behind in the members; the next Init or the
// destructor frees them through Release.
bool CBasicCharacterAnimEntity::Init(const AnimEntityDescription& d, SpaceNode* parentNode) {
    // 1. A fresh sequencer and the anchor node below the scene's.
    Release();
    clips = ClipSequencer();
    kind = static_cast<int32_t>(d.kind);
    ownerKey = d.ownerKey;
    local = ToMatrix(d.local);
    anchor = SpaceNode::Create(parentNode);
    if (anchor == nullptr) return false;
    anchor->SetLocalMatrix(local);

    // 2. Single-detail skeletons and the passengers.
    uint32_t keys[4] = {d.modelKeys[0], d.modelKeys[1], d.modelKeys[2], d.modelKeys[3]};
    static const char* const kOneDetail[] = {"FGirl3Askl", "GenMaleSkel01", "FGirl3AsklSD", "MPhoneSkel01"};
    static const char* const kPassengers[] = {"RaceOfficial01Skel", "FGirl1Bskl"};
    if (IsSkeleton(d.skeletonKey, kOneDetail, 4)) keys[1] = keys[2] = keys[3] = 0;
    passenger = IsSkeleton(d.skeletonKey, kPassengers, 2);

    // 3. The world model.
    CreateModel(keys, 0, 1);

    // 4. The controller over the named skeleton (or "ROOT") and the channels.
    AnimController* c = NewAnimController();
    if (c == nullptr) return false;
    clips.controller = c;
    c->key = ownerKey;
    const bool named = d.skeletonKey != 0;
    c->flags = CharacterControllerFlags(d.playFlags, named);
    c->rate = CharacterRate(d.rate, false);
    if (!c->BindPose(FindSkeleton(named ? d.skeletonKey : StringHash("ROOT")))) return false;
    // Zero keys and keys that cannot be set are passed over; one channel that takes is enough for
    // Init to go on.
    bool any = false;
    for (int i = 0; i < 3; ++i)
        if (d.channelKeys[i] != 0 && c->SetChannel(d.channelKeys[i], i)) any = true;
    bool alternative = false;
    // Set after the loop, so it replaces what channel 0 got there. If it fails, the ordinary
    // channels and the rate from above stay in force.
    if (named && d.alternativeChannel0 != 0 && c->SetChannel(d.alternativeChannel0, 0)) {
        alternative = true;
        any = true;
        c->rate = CharacterRate(d.rate, true);
    }
    if (!any) return false;

    // 5. Range and first delay.
    if (d.playFlags & 0x40) c->SetRange(d.rangeStartFrame, d.rangeEndFrame);
    c->delay1 = d.firstDelay;

    // 6. Placement.
    placement = d.placement;
    // Placement 99 becomes 0 without ground following. A negative value is a negated car number,
    // so -2 means car 2. Other values keep ground following and go to the ground look-up as they
    // are.
    if (placement == 99) {
        placement = 0;
        groundFollowing = false;
    } else if (placement < 0) {
        seatOffset = Matrix4Identity();
        // The anchor leaves the scene's node for one of its own, so the seat matrix and not the
        // scene's anchor decides where a seated character is.
        seatParent = SpaceNode::Create();
        if (seatParent == nullptr) return false;
        anchor->SetParent(seatParent);
        PlaceSeated();
        groundFollowing = false;
    }

    // 7. Ground following from the first pose.
    if (groundFollowing) {
        // The bone look-up needs a pose. The forced evaluation gives one even if the controller
        // has already been evaluated in this game frame.
        c->Evaluate(true);
        float p[3];
        if (BoneWorldPosition(kRootBone, p)) FollowGround();
        // This skeleton is set on the ground once, by the call above, and then left at that
        // height.
        if (d.skeletonKey == StringHash("TSSkel01")) groundFollowing = false;
    }

    // 8. The character type of the known skeletons.
    if (named && alternative) {
        // Characters that do not get here keep their type, -1 by default, for which DrawShadow
        // draws nothing.
        const CharacterTypeInfo info = CharacterTypeForSkeleton(d.skeletonKey);
        characterType = info.type;
        if (!info.shadow) shadow = false;
        if (info.randomClips) clips.playType = ClipSequencer::kThenRandom;
    }
    return true;
}

// Call this after Init: Init replaces the sequencer with a fresh one and sets the owner key that
// the clips are collected with.
void CBasicCharacterAnimEntity::CollectClips(const uint8_t* events, int count) {
    clips.Collect(events, count, ownerKey);
}

void CBasicCharacterAnimEntity::CreateModel(const uint32_t* keys, uint32_t option, uint8_t flags) {
    ReplaceWorldModel(worldModel, anchor, keys, option, flags);
}

// Matrices act on row vectors, so the left operand applies first: the description's placement,
// then the seat within the car.
void CBasicCharacterAnimEntity::PlaceSeated() {
    Matrix4 m;
    eMatrixMultiply(m, local, seatOffset);
    anchor->SetLocalMatrix(m);
}

// The matrix is stored for any character but moves the node at once only for a negative placement;
// Advance applies it again later.
void CBasicCharacterAnimEntity::SetSeatOffset(const Matrix4& matrix) {
    seatOffset = matrix;
    if (placement < 0 && anchor != nullptr) PlaceSeated();
}

// With kOwnSkeleton the pose skins the model and its motion leaves the node alone. Without it
// there is no skinning, and bone 1's motion drives the whole node instead.
void CBasicCharacterAnimEntity::Advance(float dt) {
    AnimController* c = clips.controller;
    if (c == nullptr || anchor == nullptr) return;
    clips.Advance(dt);
    if (placement < 0) PlaceSeated();
    if (c->flags & AnimController::kOwnSkeleton) {
        skinning = c->pose.matrices;
        return;
    }
    skinning = nullptr;
    // Bone 1 must exist: with a bone count of 0 or 1 the node keeps the matrix it has.
    if (c->pose.boneCount <= static_cast<uint32_t>(kRootBone)) return;
    // Bone 1's transform first, then the placement: from the description's
    // matrix each time (the seat's rebuild did the same for a seated one), so
    // the bone's motion is not compounded frame after frame.
    const Matrix4 bone = ToMatrix(c->pose.matrices + kRootBone * 16);
    Matrix4 base = local;
    if (placement < 0) eMatrixMultiply(base, local, seatOffset);
    Matrix4 m;
    eMatrixMultiply(m, bone, base);
    anchor->SetLocalMatrix(m);
}

// Rewinds controller and clips to 0 and then plays t seconds as a single step, so the result does
// not depend on where playback stood before.
void CBasicCharacterAnimEntity::SetPosition(float t) {
    AnimController* c = clips.controller;
    if (c == nullptr) return;
    c->position = 0;
    clips.PositionClips(0);
    Advance(t);
    PostUpdate();
    if (placement < 0 && anchor != nullptr) PlaceSeated();
}

// Each of the checks guards an array indexed below, the pose's matrices and the skeleton's bones.
// On false, out is left unwritten.
bool CBasicCharacterAnimEntity::BoneWorldPosition(int bone, float out[3]) const {
    const AnimController* c = clips.controller;
    if (c == nullptr || anchor == nullptr || bone < 0 || static_cast<uint32_t>(bone) >= c->pose.boneCount ||
        c->pose.skeleton == nullptr || c->pose.skeleton->skeleton == nullptr ||
        static_cast<uint32_t>(bone) >= c->pose.skeleton->skeleton->boneCount)
        return false;
    // A pose matrix built with kOwnSkeleton is the skeleton's own bone matrix followed by the
    // evaluated one. Multiplying by the inverse first cancels the former, and row 3 is then the
    // bone's origin.
    Matrix4 inverse;
    if (!Matrix4InvertAffine(inverse, ToMatrix(c->pose.skeleton->skeleton->bones[bone].matrix))) return false;
    Matrix4 m;
    eMatrixMultiply(m, inverse, ToMatrix(c->pose.matrices + bone * 16));
    const Matrix4& w = anchor->WorldMatrix();
    // That origin goes through the anchor's world matrix: (1, 0, 2) under an unrotated anchor at
    // (10, 20, 5) gives (11, 20, 7).
    const float x = m.m[3][0], y = m.m[3][1], z = m.m[3][2];
    for (int i = 0; i < 3; ++i)
        out[i] = x * w.m[0][i] + y * w.m[1][i] + z * w.m[2][i] + w.m[3][i];
    return true;
}

// When the look-up finds no ground, the last height found is used again; until a first one is
// found the node is not moved.
void CBasicCharacterAnimEntity::FollowGround() {
    float p[3];
    if (!BoneWorldPosition(kRootBone, p)) return;
    float h = 0;
    if (CharacterGroundHeight(placement, p, &h)) {
        groundHeight = h;
        groundValid = true;
    }
    if (!groundValid) return;
    Matrix4 m = anchor->local;
    const float rootHeight = anchor->parent != nullptr ? anchor->parent->local.m[3][2] : 0.0f;
    // Only the height changes. The node's matrix is relative to its parent, so ground at 12 with a
    // parent at height 2 gives 10.
    m.m[3][2] = groundHeight - rootHeight;
    anchor->SetLocalMatrix(m);
}

// Comes after Advance, because the ground look-up starts from bone 1 of the new pose.
void CBasicCharacterAnimEntity::PostUpdate() {
    AnimController* c = clips.controller;
    if (c == nullptr || anchor == nullptr || (c->flags & AnimController::kOwnSkeleton) == 0) return;
    if (groundFollowing) FollowGround();
    skinning = c->pose.matrices;
}

void CBasicCharacterAnimEntity::DrawShadow(const render::eView& view, int flag) {
    if (!gCharacterShadowsOn || !shadow || flag != 0 || gCharacterShadowTexture == nullptr) return;
    if (characterType != 0 && characterType != 2) return;
    float a[3], b[3];
    if (!BoneWorldPosition(kShadowBones[0], a) || !BoneWorldPosition(kShadowBones[1], b)) return;
    float dx = a[0] - b[0], dy = a[1] - b[1];
    // Length in the ground plane only. Two bones exactly above each other give 0, and the fixed
    // direction below then avoids a division by zero.
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len > 0) {
        dx /= len;
        dy /= len;
    } else {
        dx = 1;
        dy = 0;
    }
    // With bone a at (1, 0) and bone b at (0, 0) the direction is (1, 0), and the quad spans x
    // from -0.25 to 1.25 and y from -0.35 to 0.35.
    const float ax = dx * kShadowAlong, ay = dy * kShadowAlong;
    const float nx = -dy * kShadowWidth, ny = dx * kShadowWidth;
    // The height is the anchor's and not the bones', so the quad stays flat; the small lift keeps
    // it from coinciding with the ground surface.
    const float z = anchor->WorldMatrix().m[3][2] + kShadowLift;
    // The corners follow the outline, two at bone a and then two at bone b in reverse side order,
    // so the edges do not cross.
    const ShadowVertex quad[4] = {
        {a[0] + ax - nx, a[1] + ay - ny, z, 0, 0, kCharacterShadowColour},
        {a[0] + ax + nx, a[1] + ay + ny, z, 1, 0, kCharacterShadowColour},
        {b[0] - ax + nx, b[1] - ay + ny, z, 1, 1, kCharacterShadowColour},
        {b[0] - ax - nx, b[1] - ay - ny, z, 0, 1, kCharacterShadowColour},
    };
    gShadowQueue->QueueQuad(view, quad, gCharacterShadowTexture);
}

// The model goes before the node it was created on, and the anchor before its seat parent.
// Pointers are cleared as they are freed, so a second call finds nothing to do; skinning is
// cleared because it points into the deleted controller's pose.
void CBasicCharacterAnimEntity::Release() {
    if (renderConnection != nullptr) gSeats->SetOccupants(renderConnection, nullptr, nullptr);
    renderConnection = nullptr;
    racer = nullptr;
    if (clips.controller != nullptr) DeleteAnimController(clips.controller);
    clips.controller = nullptr;
    clips.Release();
    skinning = nullptr;
    if (worldModel != nullptr) WorldModel::Destroy(worldModel);
    worldModel = nullptr;
    if (anchor != nullptr) anchor->Release();
    anchor = nullptr;
    if (seatParent != nullptr) seatParent->Release();
    seatParent = nullptr;
    if (listener != nullptr) listener->Switch(0);
    listener = nullptr;
}

// List order matters: a character whose car already has another driver joins as passenger. With
// two ordinary characters both at placement -2, the first drives car 2 and the second sits beside
// it.
void SeatCharactersInCars(IAnimEntity* const* entities, int count) {
    for (int i = 0; i < count; ++i) {
        if (entities[i] == nullptr || entities[i]->GetKind() != IAnimEntity::kCharacter) continue;
        auto* ch = static_cast<CBasicCharacterAnimEntity*>(entities[i]);
        if (ch->placement >= 0) continue;
        void* connection = nullptr;
        void* racer = nullptr;
        if (!gSeats->FindCar(-ch->placement, &connection, &racer) || connection == nullptr) continue;
        // Kept so that Release can empty the seat again. Characters whose car is not found stay
        // unseated, with their model's visibility untouched.
        ch->renderConnection = connection;
        ch->racer = racer;
        CBasicCharacterAnimEntity* driver = gSeats->Driver(connection);
        if (driver != nullptr && driver != ch)
            gSeats->SetOccupants(connection, driver, ch);
        else if (ch->passenger)
            gSeats->SetOccupants(connection, nullptr, ch);
        else
            gSeats->SetOccupants(connection, ch, nullptr);
        if (ch->worldModel != nullptr) ch->worldModel->SetVisible(1);
    }
}

// ---- props -------------------------------------------------------------------------------------

CPropAnimEntity::~CPropAnimEntity() {
    Release();
}

bool CPropAnimEntity::Init(const AnimEntityDescription& d, SpaceNode* parentNode) {
    Release();
    kind = static_cast<int32_t>(d.kind);
    ownerKey = d.ownerKey;
    anchor = SpaceNode::Create(parentNode);
    if (anchor == nullptr) return false;
    anchor->SetLocalMatrix(ToMatrix(d.local));
    if (snapToGround) {
        Matrix4 w = anchor->WorldMatrix();
        float h = 0;
        // The ground look-up takes its axes in another order, with height second: a prop at (3, 4,
        // 5) is asked for as (-4, 5, 3). Without ground the prop stays at the description's
        // height.
        if (CharacterFindGround(Vector3{-w.m[3][1], w.m[3][2], w.m[3][0]}, &h)) {
            w.m[3][2] = h;
            // The height found is a world height, so it is written back through the world matrix
            // and not the local one.
            anchor->SetWorldMatrix(w);
        }
    }
    CreateModel(d.modelKeys, 1, 0);
    return true;
}

void CPropAnimEntity::CreateModel(const uint32_t* keys, uint32_t option, uint8_t flags) {
    ReplaceWorldModel(worldModel, anchor, keys, option, flags);
}

void CPropAnimEntity::Release() {
    if (worldModel != nullptr) WorldModel::Destroy(worldModel);
    worldModel = nullptr;
    if (anchor != nullptr) anchor->Release();
    anchor = nullptr;
}

// The racer is null until SeatCharactersInCars finds the car, and again after Release.
IInput* SeatedRacerInput(const CBasicCharacterAnimEntity& character) {
    return character.racer != nullptr ? gSeats->RacerInput(character.racer) : nullptr;
}
