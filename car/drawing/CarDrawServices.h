#pragma once
// What car drawing takes from the libraries above it, one typed interface per
// owner. The program entry installs each owner's object; until then the null
// implementations answer:
//   front-end data    no value (racer names are not drawn, the name choice
//                     reads 0);
//   cinematics        none playing;
//   front-end fonts   no font: names are not drawn.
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
