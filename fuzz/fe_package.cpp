// Front-end packages are outside data: any image must load whole or be
// refused, and a loaded one must survive cloning, evaluation and unloading.
// The input is {u32 n, n bytes of a library image, the package image}; the
// library image serves every library the package names (and the library
// names), so nesting and cycles are exercised.
#include "frontend/engine/fe/FEngine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace {
class Game : public FEGameInterface {
public:
    const unsigned char* GetPackageData(const char* name, bool* owned, uint32_t* size) override {
        *owned = false;
        const bool main = std::strcmp(name, "FUZZ.FNG") == 0;
        *size = static_cast<uint32_t>(main ? packageSize : librarySize);
        return main ? package : library;
    }

    uint32_t GetPadState(uint32_t port) override { return pad >> port; }
    void GetMouseState(FEMouseSample* sample) override {
        *sample = FEMouseSample{static_cast<int16_t>(pad), 0, static_cast<int16_t>((pad & 3) - 1),
                                static_cast<uint16_t>(pad >> 4)};
    }
    bool IsPointInObject(int32_t x, int32_t, FEObject*) override { return (x & 1) != 0; }

    uint32_t pad = 0;
    const uint8_t* package = nullptr;
    size_t packageSize = 0;
    const uint8_t* library = nullptr;
    size_t librarySize = 0;
};

class Exercise : public FEObjectCallback {
public:
    bool Visit(FEObject* object) override {
        delete object->Clone(true);
        delete object->Clone(false);
        if (FEScript* s = object->currentScript)
            for (int32_t t : {0, 1, 600, 100000})
                for (uint32_t i = 0; i < s->trackCount; ++i)
                    s->tracks[i].Evaluate(t, object->data, object->dataSize);
        object->SetPosition({1, 2, 3}, true);
        return true;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t n;
    std::memcpy(&n, data, 4);
    if (n > size - 4) n = static_cast<uint32_t>(size - 4);
    Game game;
    game.library = data + 4;
    game.librarySize = n;
    game.package = data + 4 + n;
    game.packageSize = size - 4 - n;
    FEngine engine;
    engine.SetGameInterface(&game);
    FEPackage* package = engine.PushPackage("FUZZ.FNG", 0, 255, false);
    if (package == nullptr) return 0;
    Exercise visitor;
    package->VisitObjects(&visitor);
    // A few frames with pad bits taken from the input: focus moves, scripts
    // step, events queue messages, responses run, package commands apply; the
    // mouse moves over the mouse entries and clicks.
    engine.SetPadCount(2);
    engine.mouseOn = true;
    package->inputEnabled = 1;
    uint32_t frame = 0;
    for (uint32_t elapsed : {0u, 16u, 400u, 1200u, 100000u}) {
        if (!engine.IsLoaded(package)) return 0;
        game.pad = size > frame ? static_cast<uint32_t>(data[size - 1 - frame]) * 0x101u : 0;
        ++frame;
        engine.Update(elapsed);
    }
    if (!engine.IsLoaded(package)) return 0;
    package->ResetObjects();
    engine.UnloadPackage(package);
    return 0;
}
