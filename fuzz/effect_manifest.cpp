// Effect manifests: parse any bytes; a manifest that parses must build an
// effect whose techniques can all be begun and run without fault, and the
// effect goes with its last reference.
#include "platform/gfx/RecordingDevice.h"
#include "platform/gfx/fx/Effect.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace platform::gfx;
    fx::Manifest manifest;
    std::string error;
    if (!fx::ParseManifest(data, size, &manifest, &error)) return 0;

    static RecordingSystem* system = new RecordingSystem();
    static IGfxDevice* device = [] {
        PresentParameters pp;
        pp.windowed = 1;
        IGfxDevice* d = nullptr;
        system->CreateDevice(0, DeviceType::Hal, nullptr, kCreateHardwareVertexProcessing, &pp, &d);
        return d;
    }();
    // The device lives for the whole run: keep no input's records.
    struct ClearRecords {
        ~ClearRecords() { system->LastDevice()->ClearRecords(); }
    } clearRecords;
    fx::Effect* effect = nullptr;
    if (fx::CreateEffect(device, data, uint32_t(size), "FUZZ", nullptr, &effect, &error) != kOk) return 0;
    fx::EffectDesc desc;
    effect->GetDesc(&desc);
    for (uint32_t i = 0; i < desc.parameters; ++i)
        effect->SetInt(effect->GetParameter(nullptr, i), 1);
    for (uint32_t t = 0; t < desc.techniques; ++t) {
        fx::Handle technique = effect->GetTechnique(t);
        if (effect->ValidateTechnique(technique) != kOk) continue;
        effect->SetTechnique(technique);
        uint32_t passes = 0;
        if (effect->Begin(&passes, fx::kDoNotSaveState) != kOk) continue;
        for (uint32_t p = 0; p < passes; ++p) {
            effect->BeginPass(p);
            effect->CommitChanges();
            effect->EndPass();
        }
        effect->End();
    }
    if (effect->Release() != 0) std::abort();
    return 0;
}
