/*
 * Places the sky dome at the view camera and submits it for one pass. DrawSkyDome first filters by
 * game state and settings and refreshes the sky style and textures. It then builds one matrix from
 * scale, height, eye position and turns, and picks the dome model by whether the view is a
 * player's.
 */
#include "render/world/SkyDome.h"

#include "core/Angle16.h"
#include "core/FrameAllocator.h"
#include "core/Matrix.h"
#include "game/events/Events.h"
#include "game/sim/SimClock.h"
#include "render/device/RenderServices.h"
#include "render/frame/RenderRecords.h"
#include "render/lighting/TimeOfDay.h"
#include "render/resources/Models.h"
#include "render/resources/Views.h"

#include <cmath>

namespace render {

namespace {

constexpr uint32_t kSkyFlags = 0x20000;

SkyDomeSettings gSettings;

// A turn about the vertical (z) axis, row vectors.
Matrix4 TurnAboutVertical(uint16_t angle) {
    float s, c;
    SinCosAngle16(angle, s, c);
    Matrix4 r = Matrix4Identity();
    // A quarter turn (16384) makes row 0 (0, 1, 0), so x turns onto y.
    r.m[0][0] = c, r.m[0][1] = s;
    r.m[1][0] = -s, r.m[1][1] = c;
    return r;
}

// a x b: a's transform applies first.
Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    Matrix4MultiplyTo(a, b, out);
    return out;
}

void Submit(const eView& view, const eModel& model, const Matrix4& m) {
    if (model.solid == nullptr) return;
    RenderModel(view, model, &m.m[0][0], nullptr, kSkyFlags, nullptr, nullptr, nullptr);
}

} // namespace

SkyDomeSettings& SkyDomeDrawSettings() {
    return gSettings;
}

void DrawSkyDome(const eView& view, int pass) {
    const SkyDomeSettings& set = gSettings;
    const int flow = EventSys::GetGameFlowState();
    if (!set.enabled || flow == 4 || flow == 5) return;
    if (set.passFilter != -1 && set.passFilter != pass) return;
    if (pass < 0 || pass > 4 || !set.passEnabled[pass]) return;
    // Frame memory, because the submitted record refers to the matrix after this function returns.
    auto* m = static_cast<Matrix4*>(FrameMallocMatrices(1));
    if (m == nullptr) return; // the frame's memory is used up
    *m = Matrix4Identity();
    float s = 1.0f, height = 0.0f;
    if (SkyTexturesReady()) {
        SetSkyStyle(GetTimeOfDayLighting()->skyStyle, GetTimeOfDayLighting()->skyStyle, SkyValue());
        SetUpSkyTextureReplacement();
    }
    // Passes 0 and 2 draw nothing, yet come this far so that the sky style and textures are set.
    if (pass == 0 || pass == 2) return;
    const bool turning = pass == 4;
    if (turning) {
        s = 0.06f;
        m->m[2][2] = -1.0f;
        height = 130.0f;
    }
    if (view.id >= 41 && view.id <= 46) {
        s = 0.02f;
        if (!set.inEnvironmentViews) return;
    } else if (view.id == 3 || view.id == 15) {
        s = 0.015f;
    }
    float eye[3] = {0, 0, 0}, forward[3];
    if (view.camera != nullptr) ViewCamerasService::Get().EyeAndForward(view.camera, eye, forward);
    for (int i = 0; i < 3; ++i)
        m->m[3][i] = eye[i];
    const Matrix4 skyTurn = TurnAboutVertical(DegreesToAngle16(SkyValue()));
    const bool player = view.id == 1 || view.id == 2 || view.id == 18;
    if (!player) {
        for (int i = 0; i < 3; ++i)
            m->m[i][i] *= s;
        // Added after the scaling, so the height is not scaled. The sky turn then goes in on the
        // left and applies first, which turns the dome about its own axis, not the world's.
        m->m[3][2] += height;
        *m = Multiply(skyTurn, *m);
        Submit(view, SkyDomeModel(kSkyDomeEnvMap), *m);
        return;
    }
    if (!set.inPlayerViews) return;
    // Multiplying keeps the reflection's mirrored z: with the default view scale, 0.06 * 0.7 gives
    // 0.042 and z becomes -0.042.
    for (int i = 0; i < 3; ++i)
        m->m[i][i] *= s * set.playerViewScale;
    m->m[3][2] += height;
    if (turning) {
        // The 16-bit sum wraps at a full turn. A frame time of 0.025 adds 7, the fraction being
        // dropped.
        gSettings.reflectionTurn =
            uint16_t(gSettings.reflectionTurn + int32_t(Sim::GetFrameSimTime() * 300.0f));
        *m = Multiply(TurnAboutVertical(gSettings.reflectionTurn), *m);
    }
    *m = Multiply(skyTurn, *m);
    Submit(view, SkyDomeModel(kSkyDome), *m);
}

} // namespace render
