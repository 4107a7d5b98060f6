#include "audio/engine/modules/writers/SkidSoundModule.h"

#include "audio/engine/modules/writers/ScrapeSoundModule.h"

#include <utility>

namespace {

// The control: its 28-byte head, then two parameters {type, applied,
// current}: the volume (type 2) and the pitch (type 0); no outputs.
constexpr uint32_t kControlHead = 28;
constexpr uint32_t kParameterBytes = 12;
constexpr uint32_t kControlBytes = kControlHead + 2 * kParameterBytes;
constexpr uint32_t kTableBytes = 4 + 12;
// The class's own words: status, updates, then its sound table.
constexpr uint32_t kExtraBytes = 8 + kTableBytes;
// The parameters' values in the input area (the parameter input is its
// first record: 20 bytes, then the words).
constexpr uint32_t ParameterWord(int word) {
    return 20 + 4 * uint32_t(word - 1);
}

UlmaWriterClass SkidClass() {
    UlmaWriterClass c;
    c.className = {kSkidClassName, kSkidClassEntry};
    c.maxInstances = 16; // four wheels of the player's car, one voice for every other car
    c.parameterCount = kSkidParameters;
    c.soundControls = 1;
    c.soundControlBytes = kControlBytes;
    c.extraBytes = kExtraBytes;
    return c;
}

// The update routine (i386). Its argument is the input area, 24 bytes into
// the instance; d(x) is the instance offset x from there.
std::vector<uint8_t> UpdateCode(const UlmaWriterLayout& l, std::vector<UlmaWriterHostCall>& calls) {
    auto d = [](uint32_t instanceOffset) { return instanceOffset - 24; };
    const uint32_t status = l.extra, updates = l.extra + 4, table = l.extra + 8;
    const uint32_t control = l.soundControls[0];
    const uint32_t volume = control + kControlHead, pitch = volume + kParameterBytes;
    UlmaCodeWriter w(calls);
    auto step = [&] {
        w.Bytes({0x8D, 0x86}), w.Word(d(control)); // lea eax, [esi+control]
        w.Bytes({0x50});                           // push eax
        w.Call(27);                                // sound control step
        w.Bytes({0x83, 0xC4, 0x04});               // add esp, 4
    };
    w.Bytes({0x56});                   // push esi
    w.Bytes({0x8B, 0x74, 0x24, 0x08}); // mov esi, [esp+8]
    // The control's sound table lies in the instance: one entry, sample 0;
    // its two parameters' types.
    w.Bytes({0xC7, 0x86}), w.Word(d(table)), w.Word(1);           // mov dword [esi+table], 1
    w.Bytes({0x8D, 0x86}), w.Word(d(table));                      // lea eax, [esi+table]
    w.Bytes({0x89, 0x86}), w.Word(d(control) + 4);                // mov [esi+control+4], eax
    w.Bytes({0xC6, 0x86}), w.Word(d(control) + 14), w.Bytes({2}); // mov byte [esi+control+14], 2
    w.Bytes({0xC7, 0x86}), w.Word(d(volume)), w.Word(2);          // mov dword [esi+volume], 2
    w.Bytes({0xC7, 0x86}), w.Word(d(pitch)), w.Word(0);           // mov dword [esi+pitch], 0
    // Volume := the slide, pitch := the pitch word.
    w.Bytes({0x8B, 0x86}), w.Word(ParameterWord(kSkidSlideWord)); // mov eax, [esi+slide]
    w.Bytes({0x89, 0x86}), w.Word(d(volume) + 8);                 // mov [esi+volume+8], eax
    w.Bytes({0x8B, 0x86}), w.Word(ParameterWord(kSkidPitchWord)); // mov eax, [esi+pitch word]
    w.Bytes({0x89, 0x86}), w.Word(d(pitch) + 8);                  // mov [esi+pitch+8], eax
    // Stopped without a slide; while sliding, a sound that has ended is
    // stopped for one step so that the next starts it again.
    w.Bytes({0x8B, 0x86}), w.Word(ParameterWord(kSkidSlideWord)); // mov eax, [esi+slide]
    w.Bytes({0x85, 0xC0});                                        // test eax, eax
    const size_t toStop = w.code.size() + 1;
    w.Bytes({0x74, 0x00});                                     // jz stop
    w.Bytes({0x83, 0xBE}), w.Word(d(status)), w.Bytes({0x00}); // cmp dword [esi+status], 0
    const size_t toPlay = w.code.size() + 1;
    w.Bytes({0x75, 0x00});                                     // jnz play
    w.Bytes({0xC7, 0x86}), w.Word(d(control) + 24), w.Word(0); // mov dword [esi+control+24], 0
    step();
    w.code[toPlay] = uint8_t(w.code.size() - (toPlay + 1));
    w.Bytes({0xC7, 0x86}), w.Word(d(control) + 24), w.Word(1); // play: mov dword [esi+control+24], 1
    const size_t toStep = w.code.size() + 1;
    w.Bytes({0xEB, 0x00}); // jmp step
    w.code[toStop] = uint8_t(w.code.size() - (toStop + 1));
    w.Bytes({0xC7, 0x86}), w.Word(d(control) + 24), w.Word(0); // stop: mov dword [esi+control+24], 0
    w.code[toStep] = uint8_t(w.code.size() - (toStep + 1));
    step();
    w.Bytes({0x89, 0x86}), w.Word(d(status));  // mov [esi+status], eax
    w.Bytes({0xFF, 0x86}), w.Word(d(updates)); // inc dword [esi+updates]
    w.Bytes({0x5E});                           // pop esi
    w.Bytes({0xC3});                           // ret
    return std::move(w.code);
}

} // namespace

UlmaWriterImage WriteSkidSoundModule(const std::vector<uint8_t>& sample, SkidModuleLayout* layout) {
    UlmaWriterImage image =
        WriteOneClassModule(SkidClass(), kSkidVriskModule, OneSampleBank(sample), UpdateCode);
    const UlmaWriterLayout& l = image.classes[0];
    if (layout != nullptr) *layout = {l.extra, l.extra + 4, l.soundControls[0]};
    return image;
}
