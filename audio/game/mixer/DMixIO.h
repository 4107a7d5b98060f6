#pragma once
// A sound node's connection to the dynamic mixer: 16 input values the node
// writes (levels 0..0x7fff, some raw words) and an output block of 30
// 16-bit results the mixer writes, followed by the block's active flag.
// Output k lies in half k mod 2 of word k / 2, so the block reads as an
// array of 16-bit outputs on this little-endian target.
#include <cstdint>

namespace Zandrel {

constexpr int kMixInputs = 16;
constexpr int kMixOutputs = 30;

struct DMixOutputBlock {
    uint16_t mOutputs[kMixOutputs];
    int32_t mActive;
};
static_assert(sizeof(DMixOutputBlock) == 64);

class DMixIO {
public:
    // Output kinds of GetOutput.
    enum OutputKind : int { kLevel = 0, kRatio = 1, kRaw = 3 };

    DMixIO() = default;
    explicit DMixIO(uint32_t id) : mId(id) {}
    virtual ~DMixIO() = default;

    // Input `index` (0..15): a float is truncated. Nothing without a block.
    virtual void SetInput(int index, float value);
    virtual void SetInput(int index, int32_t value);
    virtual int32_t GetInput(int index) const;
    // Output `index` read by kind: 1 the output as cents turned into a
    // ratio x 4096, 3 the raw 16 bits, any other kind up to 4 the 15-bit
    // value; 0 for a kind above 4, an index outside the block or without
    // an output block.
    virtual int GetOutput(int index, int kind) const;
    virtual void Deactivate();
    virtual void Activate();
    virtual void SetInputBlock(int32_t* block) { mInputs = block; }
    virtual void SetOutputBlock(DMixOutputBlock* block) { mOutputs = block; }

    // The reference of the node (its kind bits and object id, input bits
    // clear); -1 until bound.
    uint32_t mId = 0xFFFFFFFFu;
    int32_t* mInputs = nullptr;
    DMixOutputBlock* mOutputs = nullptr;
};

} // namespace Zandrel
