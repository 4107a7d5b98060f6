#pragma once
// Scene characters and props: a character plays its controller over its
// clips on its own space node below the scene's anchor, follows the ground
// or sits in a race car, and casts a blob shadow; a prop is placed once.
// Game thread only.
#include "anim/scene/AnimEntity.h"
#include "anim/scene/CharacterClips.h"
#include "core/Matrix.h"

#include <cstdint>

class CBasicCharacterAnimEntity;
class IInput;
struct TextureInfo;

// The race-car seats characters sit in. The car side installs the real one;
// the default seats nobody (every seat is "not found").
class CharacterSeats {
public:
    // The cinematic's racer "car%d" (number) whose car's render connection
    // is drawn (its state above 1): its connection and racer, or false.
    virtual bool FindCar(int number, void** connection, void** racer) = 0;
    // The connection's current driver character, or null.
    virtual CBasicCharacterAnimEntity* Driver(void* connection) = 0;
    virtual void SetOccupants(void* connection, CBasicCharacterAnimEntity* driver,
                              CBasicCharacterAnimEntity* passenger) = 0;
    // The driving input of a racer a character sits with (null: none).
    virtual IInput* RacerInput(void* racer) {
        (void)racer;
        return nullptr;
    }

protected:
    ~CharacterSeats() = default;
};
void InstallCharacterSeats(CharacterSeats* seats); // null: the default

// One corner of a character's shadow quad, in world space.
struct ShadowVertex {
    float x, y, z;
    float u, v;
    uint32_t colour;
};
// Where shadow quads go: the renderer's textured polygons by default.
class CharacterShadowQueue {
public:
    virtual void QueueQuad(const render::eView& view, const ShadowVertex corners[4],
                           TextureInfo* texture) = 0;

protected:
    ~CharacterShadowQueue() = default;
};
void InstallCharacterShadowQueue(CharacterShadowQueue* queue); // null: the default

// The scene's shadow texture ("CHARACTERSHADOW"), null while it is not
// loaded, and the global shadow switch (on).
extern TextureInfo* gCharacterShadowTexture;
extern bool gCharacterShadowsOn;
constexpr uint32_t kCharacterShadowColour = 0x80808080;

// Told when its character goes (switched off with 0).
class CharacterListener {
public:
    virtual void Switch(int on) = 0;

protected:
    ~CharacterListener() = default;
};

// The seat a character may sit in: the car's render connection and its
// racer, both null when not seated.
class CCharacterVehicle {
public:
    virtual ~CCharacterVehicle() = default;
    void* renderConnection = nullptr;
    void* racer = nullptr;
};

class CBasicCharacterAnimEntity final : public IAnimEntity, public CCharacterVehicle {
public:
    ~CBasicCharacterAnimEntity() override;
    bool Init(const AnimEntityDescription& description, render::SpaceNode* parentNode) override;
    void Release() override;
    uint32_t Key() const override { return ownerKey; }
    render::SpaceNode* AnchorNode() const override { return anchor; }
    void SetPosition(float seconds) override;
    void Advance(float dt) override;
    void DrawShadow(const render::eView& view, int flag) override;
    // Any previous world model goes; a new one on the anchor node.
    void CreateModel(const uint32_t* keys, uint32_t option, uint8_t flags) override;
    render::WorldModel* GetWorldModel() const override { return worldModel; }
    void PostUpdate() override;
    int32_t GetKind() const override { return kind; }
    AnimController* GetController() const override { return clips.controller; }
    float JumpToSecondClip() override { return clips.JumpToSecondClip(); }
    void PlayClipLooped(int index) override { clips.PlayClipLooped(index); }
    void PlayClipsFrom(int index) override { clips.PlayClipsFrom(index); }
    bool ClipsFinished() const override { return clips.finished != 0; }
    CCharacterVehicle* Vehicle() { return this; }
    void SetListener(CharacterListener* l) { listener = l; }

    // The clip list from the scene's timed events (count of kSceneClipBytes).
    void CollectClips(const uint8_t* events, int count);
    // The car drawing's seat placement each time the car is drawn.
    void SetSeatOffset(const Matrix4& matrix);
    // The bone's world position; false when the bone is not in the pose.
    bool BoneWorldPosition(int bone, float out[3]) const;
    // The bone matrices the character's model is skinned with (null: none).
    const float* SkinningMatrices() const { return skinning; }
    bool Seated() const { return renderConnection != nullptr; }

    int32_t kind = kCharacter;
    uint32_t ownerKey = 0;
    render::SpaceNode* anchor = nullptr;
    render::WorldModel* worldModel = nullptr;
    render::SpaceNode* seatParent = nullptr;
    Matrix4 seatOffset = Matrix4Identity();
    CharacterListener* listener = nullptr;
    bool passenger = false;
    ClipSequencer clips;
    bool groundFollowing = true;
    int32_t placement = 0;
    bool groundValid = false;
    bool shadow = true;
    float groundHeight = 0;
    int32_t characterType = -1;
    Matrix4 local = Matrix4Identity();
    const float* skinning = nullptr;

private:
    void PlaceSeated();
    void FollowGround();
};

class CPropAnimEntity final : public IAnimEntity {
public:
    ~CPropAnimEntity() override;
    bool Init(const AnimEntityDescription& description, render::SpaceNode* parentNode) override;
    void Release() override;
    uint32_t Key() const override { return ownerKey; }
    render::SpaceNode* AnchorNode() const override { return anchor; }
    void SetPosition(float) override {}
    void Advance(float) override {}
    void CreateModel(const uint32_t* keys, uint32_t option, uint8_t flags) override;
    render::WorldModel* GetWorldModel() const override { return worldModel; }
    int32_t GetKind() const override { return kProp; }

    int32_t kind = kProp;
    uint32_t ownerKey = 0;
    render::SpaceNode* anchor = nullptr;
    render::WorldModel* worldModel = nullptr;
    bool snapToGround = true;
};

// Seats every character of the list whose placement names a race car.
void SeatCharactersInCars(IAnimEntity* const* entities, int count);
// The input of the racer the character sits with, null when unseated.
IInput* SeatedRacerInput(const CBasicCharacterAnimEntity& character);
