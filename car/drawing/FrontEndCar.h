#pragma once
// The cars the front-end screens show (the garage's, the car lot's): each
// holds its own copy of a configuration and the drawable car built from it,
// its place and nine matrices the screens set, and whether it is shown. All
// of them are on one global list and are drawn by DrawFrontEndCars. Game
// thread only.
#include "car/RideInfo.h"
#include "core/Matrix.h"
#include "core/Vector.h"

#include <cstdint>

class CarRenderInfo;
namespace render {
struct eModel;
struct eView;
} // namespace render

class FrontEndCar {
public:
    // With a configuration, the drawable car is built at once.
    FrontEndCar(const RideInfo* ride, int32_t displayValue);
    // Waits for the render thread, then frees the drawable car.
    ~FrontEndCar();
    FrontEndCar(const FrontEndCar&) = delete;
    FrontEndCar& operator=(const FrontEndCar&) = delete;

    // Destroys the drawable car; with a configuration, copies it and builds
    // a new one from the copy.
    void SetRideInfo(const RideInfo* ride);

    CarRenderInfo* GetRenderInfo() const { return mRenderInfo; }
    const RideInfo& GetRide() const { return mRide; }
    RideInfo& GetRide() { return mRide; }

    static FrontEndCar* First() { return sFirst; }
    FrontEndCar* Next() const { return mNext; }

    int32_t mDisplayValue;
    Vector3 mPosition{0.0f, 0.0f, 0.0f};
    // The first is the car's orientation; the garage screens set the others.
    Matrix4 mMatrices[9];
    render::eModel* mRenderObject = nullptr;
    uint8_t mVisible = 1;
    uint32_t mWord = 1;
    uint32_t mWords[3] = {};

private:
    FrontEndCar* mNext = nullptr;
    FrontEndCar* mPrev = nullptr;
    RideInfo mRide;
    CarRenderInfo* mRenderInfo = nullptr;
    static FrontEndCar* sFirst;
};

// Deletes every front-end car (the end of the process).
void DestroyAllFrontEndCars();
// Draws every visible front-end car that has a drawable car into the view.
void DrawFrontEndCars(const render::eView& view, bool reflection, uint32_t flags);

// The point the car shadow map follows: the registered focus, else the first
// local player's vehicle (in render axes, plus the shadow offset), else the
// first front-end car; nothing aimed without any of them.
struct CarShadowAim {
    bool aimed = false;
    Vector3 camera{};
    Vector3 focus{};
};
// The focus object (null: none), the offsets of the focus and of the shadow
// camera.
void SetCarShadowFocus(const Vector3* position);
void SetCarShadowOffsets(const Vector3& focusOffset, const Vector3& cameraOffset);
CarShadowAim AimCarShadowMap(const Vector3& cameraPosition);
const CarShadowAim& GetCarShadowAim();
