#pragma once
// What car drawing takes from the libraries above it, one typed interface per
// owner. The program entry installs each owner's object; until then the null
// implementations answer:
//   front-end data    no value (racer names are not drawn, the name choice
//                     reads 0);
//   cinematics        none playing;
//   front-end fonts   no font: names are not drawn;
//   cameras           no camera mover follows a car, every view is an
//                     outside view that shows the car's body, mover kind 0,
//                     and no cinematic or separate camera forces a car
//                     visible;
//   effects           a car has no effect groups, so none is emitted,
//                     updated or disabled.
#include "core/Service.h"

#include <cstdint>

struct Matrix4;
namespace render {
struct eView;
}

// The front end's data-access values.
class CarFrontEndData {
public:
    virtual ~CarFrontEndData() = default;
    // The value of a data-access item; false when there is none.
    virtual bool GetInt(int id, int& out) = 0;
    // The same for one player (0 the first, 1 the second).
    virtual bool GetIntFor(int id, int player, int& out) {
        (void)player;
        return GetInt(id, out);
    }
    // The state of the front end's screens (5 while a screen leaves no room
    // for reflections); 0 without one.
    virtual int GetFrontEndState() { return 0; }
};
class NullCarFrontEndData final : public CarFrontEndData {
public:
    bool GetInt(int, int&) override { return false; }
};
using CarFrontEndDataService = Service<CarFrontEndData, NullCarFrontEndData>;

// The in-game cinematic system.
class CarCinematics {
public:
    virtual ~CarCinematics() = default;
    virtual bool IsPlaying() = 0;
};
class NullCarCinematics final : public CarCinematics {
public:
    bool IsPlaying() override { return false; }
};
using CarCinematicsService = Service<CarCinematics, NullCarCinematics>;

// The front end's 3-D text: draws text with the font of the hash on the
// plane of the matrix; false when no such font is loaded.
class CarTextDrawing {
public:
    virtual ~CarTextDrawing() = default;
    virtual bool DrawText3D(uint32_t fontHash, const render::eView& view, const char* text, uint32_t colour,
                            const Matrix4& matrix) = 0;
};
class NullCarTextDrawing final : public CarTextDrawing {
public:
    bool DrawText3D(uint32_t, const render::eView&, const char*, uint32_t, const Matrix4&) override {
        return false;
    }
};
using CarTextDrawingService = Service<CarTextDrawing, NullCarTextDrawing>;

// What the cameras answer about the cars the views show.
class CarCameraQueries {
public:
    virtual ~CarCameraQueries() = default;
    // Whether the view's camera mover follows the world id.
    virtual bool MoverFollows(int view, uint32_t worldId) = 0;
    // Whether the view's camera mover is an outside view, shows the car's
    // body, and its kind (1: a mover that draws the car at its model
    // offset).
    virtual bool IsOutsideView(int view) = 0;
    virtual bool ShowsCarBody(int view) = 0;
    virtual int MoverKind(int view) = 0;
    // Whether the cinematic camera, or the camera of the separate camera
    // list, follows the world id.
    virtual bool CinematicCameraFollows(uint32_t worldId) = 0;
    virtual bool SeparateCameraFollows(uint32_t worldId) = 0;
};
class NullCarCameraQueries final : public CarCameraQueries {
public:
    bool MoverFollows(int, uint32_t) override { return false; }
    bool IsOutsideView(int) override { return true; }
    bool ShowsCarBody(int) override { return true; }
    int MoverKind(int) override { return 0; }
    bool CinematicCameraFollows(uint32_t) override { return false; }
    bool SeparateCameraFollows(uint32_t) override { return false; }
};
using CarCameraQueriesService = Service<CarCameraQueries, NullCarCameraQueries>;

// The particle effects of a car: the emitter groups of its attached effect
// nodes (exhaust tips, engine smoke) and one-shot bursts.
class CarEffectGroup;
struct CarEffectNode;
class CarEffects {
public:
    virtual ~CarEffects() = default;
    // A group of the emitter-group collection's effect for the node, placed
    // at the matrix; when the group ends by itself the node forgets it (its
    // group and key cleared). Null when none was made.
    virtual CarEffectGroup* CreateGroup(uint32_t groupKey, uint32_t flags, const Matrix4& matrix,
                                        CarEffectNode& node) = 0;
    // Moves and enables the group and runs it for dt: its intensity set, its
    // fade-out emitters stopping, the velocity given (null: none).
    virtual void Run(CarEffectGroup& group, const Matrix4& matrix, float intensity, const float* velocity,
                     float dt) = 0;
    // Disables the group, moved first when a matrix is given.
    virtual void Disable(CarEffectGroup& group, const Matrix4* matrix) = 0;
    // Destroys the group (its node is not told).
    virtual void Shutdown(CarEffectGroup& group) = 0;
    // A single burst of the emitter-group collection's effect at the matrix,
    // with the intensity and the velocity (null: none); it ends by itself.
    // False when none was made.
    virtual bool FireOneShot(uint32_t groupKey, float intensity, const Matrix4& matrix,
                             const float* velocity) = 0;
};
// Without the renderer's particles: no group is made, nothing is fired.
class NullCarEffects final : public CarEffects {
public:
    CarEffectGroup* CreateGroup(uint32_t, uint32_t, const Matrix4&, CarEffectNode&) override {
        return nullptr;
    }
    void Run(CarEffectGroup&, const Matrix4&, float, const float*, float) override {}
    void Disable(CarEffectGroup&, const Matrix4*) override {}
    void Shutdown(CarEffectGroup&) override {}
    bool FireOneShot(uint32_t, float, const Matrix4&, const float*) override { return false; }
};
using CarEffectsService = Service<CarEffects, NullCarEffects>;
