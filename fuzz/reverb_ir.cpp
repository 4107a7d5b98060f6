// Impulse-response files through the checks a loader makes, then, when they
// pass, applied to a ReverbIR1 of one to six channels and run for 16 frames
// of signal. Byte 0 picks the channel layout and the vector path; the rest
// is the file. Nothing may read or write outside the file or the buffers.
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Kernels.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/ReverbIR1.h"
#include "core/Allocator.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace xj::audio::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 22)) return 0;
    const uint8_t layout = data[0];
    const uint8_t* file = data + 1;
    const uint32_t bytes = uint32_t(size - 1);
    static const uint8_t kLayouts[][2] = {{1, 1}, {2, 2}, {1, 2}, {1, 4}, {1, 6}, {6, 6}};
    const uint8_t inputs = kLayouts[layout % 6][0], outputs = kLayouts[layout % 6][1];
    if (!ReverbIR1::CheckFile(file, bytes, outputs)) return 0;

    System* system = System::CreateInstance(QZ::Allocator::GetDefaultCoreAllocator(), 0x4000);
    if (!system) std::abort();
    system->SetSampleRate(48000.0f);
    FrameContext* context = FrameContext::Create(system);
    MixContext mix{};
    mix.mSampleRate = 48000.0f;
    context->mMixContext = &mix;
    FrameScratch::Attach(system);
    const bool vector = SetVectorUnit((layout & 0x80) != 0);

    // The file as the plug-in requires it: 16-byte aligned, writable.
    auto* copy = static_cast<uint8_t*>(std::aligned_alloc(16, AlignUp(bytes, 16)));
    std::memcpy(copy, file, bytes);
    const PlugInDescriptor* d = ReverbIR1::GetDescriptor();
    const VoiceEntry entry{nullptr, d, outputs};
    const uint32_t instanceSize = AlignUp(d->mInstanceSize(&entry), 16);
    auto* memory = static_cast<uint8_t*>(std::aligned_alloc(16, instanceSize));
    std::memset(memory, 0, instanceSize);
    auto* r = reinterpret_cast<PlugIn*>(memory);
    PlugIn::Construct(r);
    r->mSystem = system;
    r->mDescriptor = d;
    r->mInputChannels = inputs;
    r->mOutputChannels = outputs;
    if (d->mCreate(r, nullptr)) {
        ReverbIR1::ReverbParams p{copy};
        system->Lock();
        r->HandleEvent(ReverbIR1::EVENT_APPLYREVERB, &p);
        system->Unlock();
        for (uint32_t f = 0; f < 16; ++f) {
            system->Process();
            context->ResetBufferSets();
            for (uint32_t c = 0; c < inputs; ++c) {
                float* x = context->GetInput()->GetChannel(c);
                for (uint32_t n = 0; n < kFrameSamples; ++n)
                    x[n] = ((f * kFrameSamples + n) % 97 == 0) ? 1.0f : 0.0f;
            }
            d->mProcess(r, context, f == 0);
            system->AdvanceTime();
        }
    }
    r->mOperations->mShutdown(r);
    r->mOperations->mDestroy(r, 0);
    std::free(memory);
    std::free(copy);
    SetVectorUnit(vector);
    FrameContext::Destroy(context);
    System::DestroyInstance();
    return 0;
}
