#include "audio/engine/modules/writers/SkidSoundModule.h"

#include "audio/engine/modules/writers/ScrapeSoundModule.h"

#include <cstring>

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

void Put32(std::vector<uint8_t>& code, size_t at, uint32_t v) {
    std::memcpy(&code[at], &v, 4);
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
    std::vector<uint8_t> code;
    auto bytes = [&](std::initializer_list<uint8_t> b) { code.insert(code.end(), b); };
    auto word = [&](uint32_t v) {
        code.resize(code.size() + 4);
        Put32(code, code.size() - 4, v);
    };
    auto call = [&](uint32_t index) {
        bytes({0xE8});
        calls.push_back({uint32_t(code.size()), index});
        word(0);
    };
    auto step = [&] {
        bytes({0x8D, 0x86}), word(d(control)); // lea eax, [esi+control]
        bytes({0x50});                         // push eax
        call(27);                              // sound control step
        bytes({0x83, 0xC4, 0x04});             // add esp, 4
    };
    bytes({0x56});                   // push esi
    bytes({0x8B, 0x74, 0x24, 0x08}); // mov esi, [esp+8]
    // The control's sound table lies in the instance: one entry, sample 0;
    // its two parameters' types.
    bytes({0xC7, 0x86}), word(d(table)), word(1);      // mov dword [esi+table], 1
    bytes({0x8D, 0x86}), word(d(table));               // lea eax, [esi+table]
    bytes({0x89, 0x86}), word(d(control) + 4);         // mov [esi+control+4], eax
    bytes({0xC6, 0x86}), word(d(control) + 14), bytes({2}); // mov byte [esi+control+14], 2
    bytes({0xC7, 0x86}), word(d(volume)), word(2);     // mov dword [esi+volume], 2
    bytes({0xC7, 0x86}), word(d(pitch)), word(0);      // mov dword [esi+pitch], 0
    // Volume := the slide, pitch := the pitch word.
    bytes({0x8B, 0x86}), word(ParameterWord(kSkidSlideWord)); // mov eax, [esi+slide]
    bytes({0x89, 0x86}), word(d(volume) + 8);                 // mov [esi+volume+8], eax
    bytes({0x8B, 0x86}), word(ParameterWord(kSkidPitchWord)); // mov eax, [esi+pitch word]
    bytes({0x89, 0x86}), word(d(pitch) + 8);                  // mov [esi+pitch+8], eax
    // Stopped without a slide; while sliding, a sound that has ended is
    // stopped for one step so that the next starts it again.
    bytes({0x8B, 0x86}), word(ParameterWord(kSkidSlideWord)); // mov eax, [esi+slide]
    bytes({0x85, 0xC0});                                      // test eax, eax
    const size_t toStop = code.size() + 1;
    bytes({0x74, 0x00});                                      // jz stop
    bytes({0x83, 0xBE}), word(d(status)), bytes({0x00});      // cmp dword [esi+status], 0
    const size_t toPlay = code.size() + 1;
    bytes({0x75, 0x00});                                      // jnz play
    bytes({0xC7, 0x86}), word(d(control) + 24), word(0);      // mov dword [esi+control+24], 0
    step();
    code[toPlay] = uint8_t(code.size() - (toPlay + 1));
    bytes({0xC7, 0x86}), word(d(control) + 24), word(1);      // play: mov dword [esi+control+24], 1
    const size_t toStep = code.size() + 1;
    bytes({0xEB, 0x00});                                      // jmp step
    code[toStop] = uint8_t(code.size() - (toStop + 1));
    bytes({0xC7, 0x86}), word(d(control) + 24), word(0);      // stop: mov dword [esi+control+24], 0
    code[toStep] = uint8_t(code.size() - (toStep + 1));
    step();
    bytes({0x89, 0x86}), word(d(status));  // mov [esi+status], eax
    bytes({0xFF, 0x86}), word(d(updates)); // inc dword [esi+updates]
    bytes({0x5E});                         // pop esi
    bytes({0xC3});                         // ret
    return code;
}

} // namespace

UlmaWriterImage WriteSkidSoundModule(const std::vector<uint8_t>& sample, SkidModuleLayout* layout) {
    UlmaWriterImage image = WriteOneClassModule(SkidClass(), kSkidVriskModule, OneSampleBank(sample), UpdateCode);
    const UlmaWriterLayout& l = image.classes[0];
    if (layout != nullptr) *layout = {l.extra, l.extra + 4, l.soundControls[0]};
    return image;
}
