#pragma once
// The nine behaviours of the driving camera. Each reacts to one thing the
// car does (nitrous, braking, a gear change, a drift, other cars close by,
// the road ahead, impacts) and bends that frame's camera targets before they
// are smoothed. Each reads its own attribute class, bound every frame (to
// the collection a CameraSettings reference names, or to "default"), and
// changes only the values handed to it; an enable byte that is clear (or
// absent) makes it do nothing. DCFocusPull and DCVertigo do nothing.
//
// Speeds in the behaviours' classes are miles per hour converted with
// 0.44703, angles degrees.
#include "ai/roadnav/WRoadNav.h"
#include "attrib/Instance.h"
#include "core/Vector.h"

#include <cstdint>
#include <memory>

struct CameraAnchor;

// What a behaviour may change of the frame's targets (up, eye and target in
// the car frame: x forward, y to the side, z up).
struct DCFrame {
    int32_t fov; // the field-of-view target, 16-bit angle units
    bVector3 up;
    bVector3 eye;
    bVector3 target;
    float extraTime; // added to every smoothing time of the frame
};

class DCBehavior {
public:
    virtual ~DCBehavior() = default;
    virtual void Reset() {}
    virtual void Update(float dt, bool outside, bool lookingBack, const Attrib::Instance& cameraAttributes,
                        const CameraAnchor& anchor, const bVector3& acceleration, DCFrame& frame) = 0;
};

inline constexpr float kBehaviourMph = 0.44703f;

class DCNos final : public DCBehavior {
public:
    static constexpr uint32_t kClass = 0xD7495B76u;
    void Reset() override { mTimer = 0.0f, mActive = false; }
    void Update(float dt, bool outside, bool lookingBack, const Attrib::Instance& cameraAttributes,
                const CameraAnchor& anchor, const bVector3& acceleration, DCFrame& frame) override;

private:
    Attrib::Instance mSettings;
    float mTimer = 0.0f;
    bool mActive = false;
};

class DCBraking final : public DCBehavior {
public:
    static constexpr uint32_t kClass = 0xB6DA3304u;
    void Reset() override { mActive = false; }
    void Update(float dt, bool outside, bool lookingBack, const Attrib::Instance& cameraAttributes,
                const CameraAnchor& anchor, const bVector3& acceleration, DCFrame& frame) override;

private:
    Attrib::Instance mSettings;
    bool mActive = false;
};

class DCGearChange final : public DCBehavior {
public:
    static constexpr uint32_t kClass = 0x8D6C7A61u;
    void Reset() override { mTimer = 0.0f; }
    void Update(float dt, bool outside, bool lookingBack, const Attrib::Instance& cameraAttributes,
                const CameraAnchor& anchor, const bVector3& acceleration, DCFrame& frame) override;

private:
    Attrib::Instance mSettings;
    float mTimer = 0.0f;
};

class DCFocusPull final : public DCBehavior {
public:
    void Update(float, bool, bool, const Attrib::Instance&, const CameraAnchor&, const bVector3&,
                DCFrame&) override {}
};

class DCDrift final : public DCBehavior {
public:
    static constexpr uint32_t kClass = 0x4B550213u;
    DCDrift();
    void Update(float dt, bool outside, bool lookingBack, const Attrib::Instance& cameraAttributes,
                const CameraAnchor& anchor, const bVector3& acceleration, DCFrame& frame) override;

private:
    Attrib::Instance mSettings;
};

class DCVertigo final : public DCBehavior {
public:
    void Reset() override { mWords[0] = mWords[1] = 0; }
    void Update(float, bool, bool, const Attrib::Instance&, const CameraAnchor&, const bVector3&,
                DCFrame&) override {}

private:
    uint32_t mWords[2] = {0, 0};
};

class DCDodgeCars final : public DCBehavior {
public:
    static constexpr uint32_t kClass = 0x24247EE2u;
    DCDodgeCars();
    void Update(float dt, bool outside, bool lookingBack, const Attrib::Instance& cameraAttributes,
                const CameraAnchor& anchor, const bVector3& acceleration, DCFrame& frame) override;

private:
    Attrib::Instance mSettings;
};

class DCLookAhead final : public DCBehavior {
public:
    static constexpr uint32_t kClass = 0x7E8E42F3u;
    DCLookAhead();
    void Reset() override;
    void Update(float dt, bool outside, bool lookingBack, const Attrib::Instance& cameraAttributes,
                const CameraAnchor& anchor, const bVector3& acceleration, DCFrame& frame) override;
    float GetYaw() const { return mYaw; }
    const WRoadNav& GetNavigator() const { return *mNav; }

private:
    void Place(const CameraAnchor& anchor);

    Attrib::Instance mSettings;
    std::unique_ptr<WRoadNav> mNav;
    float mYaw = 0.0f;
    bVector3 mLastPosition{};
};

class DCImpact final : public DCBehavior {
public:
    static constexpr uint32_t kClass = 0x1FED8158u;
    void Reset() override;
    void Update(float dt, bool outside, bool lookingBack, const Attrib::Instance& cameraAttributes,
                const CameraAnchor& anchor, const bVector3& acceleration, DCFrame& frame) override;

private:
    Attrib::Instance mSettings;
    float mIntensity[2] = {0.0f, 0.0f}; // horizontal, vertical
    float mTimer[2] = {0.0f, 0.0f};
    bool mActive = false;
    float mSettle = 0.0f;
};

// A curve stored in a behaviour's layout at `offset`, read in place (not
// owned); its value at x, and its length (its largest x).
float LayoutCurveValue(const Attrib::Instance& instance, uint32_t offset, float x);
float LayoutCurveLength(const Attrib::Instance& instance, uint32_t offset);
