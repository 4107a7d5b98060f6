/*
 * Gives plug-in instances a default operation table, queues parameter changes for the audio side,
 * keeps the linked list of descriptors, and supplies byte swapping, rounding and frame scratch
 * memory. SetParameter only queues a record; RunSetParameter writes the value later, so a getter
 * called in between still returns the old one. Scratch memory is one static region with a single
 * shared top: Attach must run before the first Alloc, and Release puts back the top that Alloc
 * saved in the mark.
 */
#include "audio/engine/core/PlugIn.h"

#include "audio/engine/core/Voice.h"
#include "core/Console.h"

#include <cmath>
#include <cstring>

namespace xj::audio::core {

namespace {

void BaseNothing(PlugIn*) {}
void BaseHandleEvent(PlugIn*, int32_t, void*) {}
uint32_t BaseTimerCycles(PlugIn*) {
    return 0;
}
// The memory belongs to the voice block, so there is nothing to free.
void BaseDestroy(PlugIn*, uint32_t) {}

struct SetParameterCommand {
    CommandHandler mHandler;
    PlugIn* mInstance;
    uint32_t mIndex;
    float mValue;
};

// The index is not tested again here because SetParameter did so before queuing. The instance and
// its slots must still exist when the command runs.
uint32_t RunSetParameter(void* record) {
    auto* c = static_cast<SetParameterCommand*>(record);
    c->mInstance->mParameters[c->mIndex].mFloat = c->mValue;
    return sizeof(SetParameterCommand);
}

alignas(128) uint8_t gScratchRegion[FrameScratch::kRegionBytes];
FrameState gFrameState;

} // namespace

const PlugInOperations PlugIn::kBaseOperations = {BaseNothing, BaseHandleEvent, BaseTimerCycles, BaseDestroy};

void PlugIn::Construct(PlugIn* instance) {
    instance->mOperations = &kBaseOperations;
}

void PlugIn::HandleEvent(int32_t eventIndex, void* parameters) {
    mOperations->mHandleEvent(this, eventIndex, parameters);
}

bool PlugIn::SetParameter(uint32_t index, float value) {
    if (!mDescriptor || index >= mDescriptor->GetAttributeCount() || !mParameters) {
        ConsolePrintf("xj::audio::core::PlugIn::SetParameter: %s has no attribute %u\n",
                      mDescriptor ? mDescriptor->mName : "(no descriptor)", index);
        return false;
    }
    auto* c = static_cast<SetParameterCommand*>(CommandBuffer::Reserve(mSystem, sizeof(SetParameterCommand)));
    if (!c) return false;
    c->mHandler = RunSetParameter;
    c->mInstance = this;
    c->mIndex = index;
    c->mValue = value;
    return true;
}

bool PlugIn::GetParameterFloat(uint32_t index, float* out) const {
    if (!mDescriptor || index >= mDescriptor->GetAttributeCount() || !mParameters) return false;
    *out = mParameters[index].mFloat;
    return true;
}

bool PlugIn::GetParameterDouble(uint32_t index, double* out) const {
    if (!mDescriptor || index >= mDescriptor->GetAttributeCount() || !mParameters) return false;
    *out = mParameters[index].mDouble;
    return true;
}

void PlugIn::SetTailLength(float samples) {
    // Only the difference goes to the voice: with a voice total of 300 and an own tail of 100,
    // setting 250 adds 150 and gives 450. This needs the old mTailLength, so that is overwritten
    // last.
    if (mVoice) mVoice->mTailLength += samples - mTailLength;
    mTailLength = samples;
}

// ---- Registry --------------------------------------------------------------

PlugInDescriptor* PlugInRegistry::Register(PlugInDescriptor* descriptor) {
    if (PlugInDescriptor* existing = FindById(descriptor->mId)) return existing;
    descriptor->mRegistryLink = mHead;
    mHead = descriptor;
    if (!mTail) mTail = descriptor;
    ++mCount;
    descriptor->mRegistryIndex = mNextIndex++;
    return descriptor;
}

PlugInDescriptor* PlugInRegistry::FindById(uint32_t id) const {
    for (PlugInDescriptor* d = mHead; d; d = d->mRegistryLink)
        if (d->mId == id) return d;
    return nullptr;
}

// ---- Shared routines -------------------------------------------------------

void SwapBytes32(void* destination, const void* source) {
    // The bytes are gathered in a local array first, so source and destination may be the same
    // memory.
    const auto* s = static_cast<const uint8_t*>(source);
    uint8_t t[4] = {s[3], s[2], s[1], s[0]};
    std::memcpy(destination, t, 4);
}

void SwapBytes64(void* destination, const void* source) {
    const auto* s = static_cast<const uint8_t*>(source);
    uint8_t t[8] = {s[7], s[6], s[5], s[4], s[3], s[2], s[1], s[0]};
    std::memcpy(destination, t, 8);
}

int32_t RoundToInt(float x) {
    // In the default rounding mode ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
    return int32_t(std::lrintf(x));
}

FrameState* FrameScratch::State() {
    return &gFrameState;
}

void FrameScratch::Attach(System* system) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(gScratchRegion);
    const uintptr_t end = begin + sizeof(gScratchRegion);
    gFrameState.mSystem = system;
    gFrameState.mRegionBase = reinterpret_cast<uint8_t*>((begin + 127u) & ~uintptr_t(127));
    gFrameState.mRegionTop = reinterpret_cast<uint8_t*>(end & ~uintptr_t(127));
    gFrameState.mCurrentTop = gFrameState.mRegionTop;
}

void FrameScratch::Mark(FrameScratchMark* mark) {
    mark->mBlock = nullptr;
    mark->mPreviousTop = nullptr;
}

uint32_t FrameScratch::Alloc(FrameScratchMark* mark, uint32_t size) {
    const uint32_t rounded = AlignUp(size, 128);
    FrameState& s = gFrameState;
    // The second test catches a size that wraps when rounded up, as 0xFFFFFFF0 does to 0. A size
    // of 300 takes 384 bytes.
    if (!s.mCurrentTop || rounded < size || uint32_t(s.mCurrentTop - s.mRegionBase) < rounded)
        FatalStop("xj::audio::core::FrameScratch: %u bytes asked with %u left of the frame scratch\n", size,
                  s.mCurrentTop ? unsigned(s.mCurrentTop - s.mRegionBase) : 0u);
    // A mark holds one allocation; a second Alloc on it would lose the first saved top.
    mark->mPreviousTop = s.mCurrentTop;
    s.mCurrentTop -= rounded;
    mark->mBlock = s.mCurrentTop;
    return rounded;
}

void FrameScratch::Release(FrameScratchMark* mark) {
    // Release in the reverse order of Alloc, and only with a mark that Alloc has filled: one
    // merely cleared by Mark would set the top to null.
    gFrameState.mCurrentTop = mark->mPreviousTop;
}

} // namespace xj::audio::core
