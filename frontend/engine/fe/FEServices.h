#pragma once
// Services the front-end engine takes from the game libraries above it. The
// program entry installs each owner once it exists; until then the null
// implementations answer:
//   front-end movie   no movie plays (the engine keeps its own clock);
//   object geometry   an object's centre is its position, its bounds the
//                     rectangle of its size around it.
#include "core/Service.h"
#include "frontend/engine/fe/FEObject.h"

#include <cstdint>

// The front-end movie player as the engine sees it.
class FEMoviePlayback {
public:
    virtual ~FEMoviePlayback() = default;
    // True while the front-end movie player exists and is playing.
    virtual bool IsFEMoviePlaying() = 0;
    // The number of the movie's current frame.
    virtual int32_t GetFEMovieFrame() = 0;
};

class NullFEMoviePlayback final : public FEMoviePlayback {
public:
    bool IsFEMoviePlaying() override { return false; }
    int32_t GetFEMovieFrame() override { return 0; }
};

using FEMoviePlaybackService = Service<FEMoviePlayback, NullFEMoviePlayback>;

// The game's object geometry in canvas coordinates.
class FEObjectGeometry {
public:
    virtual ~FEObjectGeometry() = default;
    virtual void GetObjectCenter(const FEObject* object, float* x, float* y) = 0;
    // The object's bounding box (corners in any order).
    virtual void GetObjectBounds(const FEObject* object, float* left, float* top, float* right,
                                 float* bottom) = 0;
};

class NullFEObjectGeometry final : public FEObjectGeometry {
public:
    void GetObjectCenter(const FEObject* object, float* x, float* y) override {
        const FEVector3 position = object->GetPosition();
        *x = position.x;
        *y = position.y;
    }
    void GetObjectBounds(const FEObject* object, float* left, float* top, float* right,
                         float* bottom) override {
        const FEVector3 position = object->GetPosition();
        const FEVector3 size = object->GetSize();
        *left = position.x - size.x * 0.5f;
        *right = position.x + size.x * 0.5f;
        *top = position.y - size.y * 0.5f;
        *bottom = position.y + size.y * 0.5f;
    }
};

using FEObjectGeometryService = Service<FEObjectGeometry, NullFEObjectGeometry>;
