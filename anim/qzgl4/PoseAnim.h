#pragma once
// The caller's signature table of FnPoseAnim::SampleKeys: an animation with
// signature number n uses entry n + 2. Each entry names the output float
// index of every slot (quaternion slots first, then vector slots).
#include <cstdint>

namespace QZGL4Anim {

struct PoseSignature {
    const void* slotData;
    const uint16_t* outIndex;
    uint32_t quatSlots;
    uint32_t vecSlots;
};
struct PoseSignatureTable {
    const PoseSignature* entries;
    uint32_t count;
};

} // namespace QZGL4Anim
