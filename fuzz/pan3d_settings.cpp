// Runs the spatialiser through a sequence of settings records taken from
// the input: each step is a control byte (apply the record, apply a null
// record, stop, or a voice's first frame), a frame count and a whole
// 556-byte record (missing bytes read as 0), rendered over frames of a
// sine. Nothing may read or write outside its blocks, and no conversion
// may overflow.
#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/PlugIn.h"
#include "audio/engine/core/System.h"
#include "audio/engine/core/Voice.h"
#include "audio/engine/plugins/Pan3D.h"
#include "core/Allocator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace xj::audio::core;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t at = 0;
    auto byte = [&] { return at < size ? data[at++] : uint8_t(0); };
    static const float kMaxDelays[4] = {0.02f, 0.0f, 1.0f, 1.5f};
    Pan3D::CreationParams creation{kMaxDelays[byte() % 4]};

    System* system = System::CreateInstance(QZ::Allocator::GetDefaultCoreAllocator(), 0x20000);
    if (!system) std::abort();
    system->SetSampleRate(48000.0f);
    FrameScratch::Attach(system);
    FrameContext* context = FrameContext::Create(system);
    MixContext mix{};
    mix.mSampleRate = 48000.0f;
    context->mMixContext = &mix;

    const PlugInDescriptor* d = Pan3D::GetDescriptor();
    const VoiceEntry entry{&creation, d, 6};
    std::vector<uint8_t> memory(d->mInstanceSize(&entry) + 16);
    auto* p = reinterpret_cast<Pan3D*>((reinterpret_cast<uintptr_t>(memory.data()) + 15) & ~uintptr_t(15));
    PlugIn::Construct(p);
    p->mSystem = system;
    p->mDescriptor = d;
    p->mInputChannels = 1;
    p->mOutputChannels = 6;
    if (!d->mCreate(p, &creation)) std::abort();

    alignas(16) DSPSettings settings{};
    uint32_t sample = 0;
    for (int step = 0; step < 64 && at < size; ++step) {
        const uint8_t control = byte();
        const uint32_t frames = 1 + byte() % 8;
        uint8_t record[sizeof(DSPSettings)] = {};
        for (uint8_t& b : record)
            b = byte();
        std::memcpy(&settings, record, sizeof settings);
        const uint32_t op = control % 4;
        system->Lock();
        if (op == 0 || op == 3) {
            Pan3D::ApplyDSPSettingsParams a{&settings};
            p->HandleEvent(Pan3D::EVENT_APPLYDSPSETTINGS, &a);
        } else if (op == 1) {
            Pan3D::ApplyDSPSettingsParams a{nullptr};
            p->HandleEvent(Pan3D::EVENT_APPLYDSPSETTINGS, &a);
        } else {
            p->HandleEvent(Pan3D::EVENT_STOP, nullptr);
        }
        system->Unlock();
        for (uint32_t f = 0; f < frames; ++f) {
            system->Process();
            context->ResetBufferSets();
            float* in = context->GetInput()->GetChannel(0);
            for (uint32_t n = 0; n < kFrameSamples; ++n, ++sample)
                in[n] = std::sin(0.05f * float(sample % 10000));
            d->mProcess(p, context, op == 3 && f == 0);
            system->AdvanceTime();
        }
    }
    p->mOperations->mShutdown(p);
    p->mOperations->mDestroy(p, 0);
    FrameContext::Destroy(context);
    System::DestroyInstance();
    return 0;
}
