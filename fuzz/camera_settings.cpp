// Runs the driving camera of view 1 on a CameraSettings collection made from
// the input, behind an anchor the input moves for 120 frames. Input: the
// 72-byte layout; for each of the terms "Fov", "Position", "Height",
// "Pitch", "Tilt" a count byte (modulo 5) and that many 28-byte terms; for
// "DirectionDuration" and "DirectionLock" a count byte (modulo 5) and that
// many 16-byte ranges; the aim angle (a float); a point-of-view byte (signed);
// then per frame the car's position (three floats), its heading (a float,
// radians) and a flags byte (bit 0: wheels on the ground, bit 1: a jump cut,
// bit 2: looking back). Bytes past the end read as zero. Whatever the data,
// the camera's matrix stays finite, and so does its eye while the car stays
// within 100 km.
#include "attrib/tests/support/VaultWriter.h"
#include "camera/Camera.h"
#include "camera/CameraAnchor.h"
#include "camera/CameraInstall.h"
#include "camera/CameraSettings.h"
#include "camera/DrivingCameraMover.h"
#include "camera/writers/CameraSettingsWriter.h"
#include "render/resources/Views.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

namespace CS = CameraSettingsData;

class Reader {
public:
    Reader(const uint8_t* data, size_t size) : mData(data), mSize(size) {}
    uint8_t Byte() { return mPos < mSize ? mData[mPos++] : 0; }
    void Bytes(void* out, size_t n) {
        auto* p = static_cast<uint8_t*>(out);
        for (size_t i = 0; i < n; ++i)
            p[i] = Byte();
    }
    float Float() {
        float f;
        Bytes(&f, sizeof f);
        return f;
    }

private:
    const uint8_t* mData;
    size_t mSize;
    size_t mPos = 0;
};

bool Finite(const Matrix4& m) {
    for (const auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v)) return false;
    return true;
}

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "camera_settings: %s\n", what);
    std::abort();
}

template <class T> void Array(Reader& in, Attrib::VaultWriter& w, uint32_t collection, uint32_t key) {
    const int count = in.Byte() % 5;
    if (count == 0) return;
    std::vector<T> elements(static_cast<size_t>(count));
    in.Bytes(elements.data(), elements.size() * sizeof(T));
    w.SetArray(CS::kCameraSettingsClass, collection, key, sizeof(T), uint16_t(count), elements.data());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool once = [] {
        InstallCameras();
        render::WireViews();
        return true;
    }();
    (void)once;
    Reader in(data, size);
    const uint32_t key = Attrib::StringToKey("default");
    Attrib::VaultWriter w("camera_fuzz");
    w.AddClass(CS::kCameraSettingsClass, CS::kLayoutSize);
    CameraWriters::DefineCameraSettings(w);
    w.AddCollection(CS::kCameraSettingsClass, key);
    uint8_t layout[CS::kLayoutSize];
    in.Bytes(layout, sizeof layout);
    w.SetLayoutBytes(CS::kCameraSettingsClass, key, 0, layout, sizeof layout);
    for (uint32_t k : {CS::kFov, CS::kPosition, CS::kHeight, CS::kPitch, CS::kTilt})
        Array<CS::CameraTerm>(in, w, key, k);
    for (uint32_t k : {CS::kDirectionDuration, CS::kDirectionLock})
        Array<CS::CameraRange>(in, w, key, k);
    w.Set(CS::kCameraSettingsClass, key, CS::kAimAngle, in.Float());
    const int pov = static_cast<int8_t>(in.Byte());
    Attrib::Test::LoadedVault vault("camera_fuzz", w.Build());
    {
        CameraAnchor anchor;
        // Every point of view names nothing here, so each reads "default".
        DrivingCameraMover mover(1, &anchor, 0, pov, false);
        const Camera& camera = *mover.GetCamera();
        for (int frame = 0; frame < 120; ++frame) {
            const float x = in.Float(), y = in.Float(), z = in.Float(), heading = in.Float();
            const uint8_t flags = in.Byte();
            Matrix4 m = Matrix4Identity();
            const float c = std::cos(heading), s = std::sin(heading);
            m.m[0][0] = c, m.m[0][1] = s, m.m[1][0] = -s, m.m[1][1] = c;
            m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
            // The drive action hands the anchor only finite frames.
            if (Finite(m)) anchor.Update(1.0f / 60.0f, m);
            anchor.wheelsOnGround = (flags & 1) != 0;
            if ((flags & 2) != 0) mover.RequestSnap();
            mover.SetLookBack((flags & 4) != 0);
            mover.Update(1.0f / 60.0f);
            Check(Finite(camera.current.matrix), "the camera matrix is not finite");
            const bool near = std::fabs(anchor.position.x) < 1e5f && std::fabs(anchor.position.y) < 1e5f &&
                              std::fabs(anchor.position.z) < 1e5f;
            if (near)
                Check(std::isfinite(camera.GetPosition().x) && std::isfinite(camera.GetPosition().y) &&
                          std::isfinite(camera.GetPosition().z),
                      "the eye is not finite");
        }
    }
    return 0;
}
