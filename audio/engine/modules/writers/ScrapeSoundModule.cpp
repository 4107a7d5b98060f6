#include "audio/engine/modules/writers/ScrapeSoundModule.h"

#include <cstring>

namespace {

constexpr uint32_t kControlBytes = 28; // the head, selected sound, requested state; no parameters or outputs
constexpr uint32_t kTableBytes = 4 + 12;
// The fire-event record: {handle, has-ranges 0, count 1, 2 spare, fire word, the speed}.
constexpr uint32_t kFireBytes = 20;
constexpr uint32_t kFireOffset = 12 + kTableBytes; // in the class's own bytes

void Put32(std::vector<uint8_t>& code, size_t at, uint32_t v) {
    std::memcpy(&code[at], &v, 4);
}

UlmaWriterClass ScrapeClass() {
    UlmaWriterClass c;
    c.className = {kScrapeClassName, kScrapeClassEntry};
    c.maxInstances = 4;
    c.variables = {{kScrapeSpeedVariable, kScrapeSpeedEntry}};
    c.soundControls = 1;
    c.soundControlBytes = kControlBytes;
    c.extraBytes = 12 + kTableBytes + kFireBytes; // speed, updates, status, the sound table, the event
    c.symbols = {{kFireOffset, {kScrapeEventSymbol, kScrapeEventEntry}}};
    return c;
}

// The update routine (i386). Its argument is the input area, 24 bytes into
// the instance; d(x) is the instance offset x from there.
std::vector<uint8_t> UpdateCode(const UlmaWriterLayout& l, std::vector<UlmaWriterHostCall>& calls) {
    auto d = [](uint32_t instanceOffset) { return instanceOffset - 24; };
    const uint32_t speed = l.extra, updates = l.extra + 4, status = l.extra + 8, table = l.extra + 12;
    const uint32_t control = l.soundControls[0], fire = l.extra + kFireOffset;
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
    bytes({0x56});                   // push esi
    bytes({0x8B, 0x74, 0x24, 0x08}); // mov esi, [esp+8]
    // The control's sound table lies in the instance: one entry, sample 0.
    bytes({0xC7, 0x86}), word(d(table)), word(1); // mov dword [esi+table], 1
    bytes({0x8D, 0x86}), word(d(table));          // lea eax, [esi+table]
    bytes({0x89, 0x86}), word(d(control) + 4);    // mov [esi+control+4], eax
    // The speed variable (the first input record).
    bytes({0x56});                         // push esi
    call(2);                               // read variable
    bytes({0x83, 0xC4, 0x04});             // add esp, 4
    bytes({0x89, 0x86}), word(d(speed));   // mov [esi+speed], eax
    bytes({0xFF, 0x86}), word(d(updates)); // inc dword [esi+updates]
    // Announce the speed: one payload word, fired on every update.
    bytes({0x89, 0x86}), word(d(fire) + 16);            // mov [esi+fire+16], eax
    bytes({0xC6, 0x86}), word(d(fire) + 9), bytes({1}); // mov byte [esi+fire+9], 1
    bytes({0xC7, 0x86}), word(d(fire) + 12), word(1);   // mov dword [esi+fire+12], 1
    bytes({0x8D, 0x86}), word(d(fire));                 // lea eax, [esi+fire]
    bytes({0x50});                                      // push eax
    call(5);                                            // fire event
    bytes({0x83, 0xC4, 0x04});                          // add esp, 4
    // Play the sample: requested state 1, then step the control.
    bytes({0xC7, 0x86}), word(d(control) + 24), word(1); // mov dword [esi+control+24], 1
    bytes({0x8D, 0x86}), word(d(control));               // lea eax, [esi+control]
    bytes({0x50});                                       // push eax
    call(27);                                            // sound control step
    bytes({0x83, 0xC4, 0x04});                           // add esp, 4
    bytes({0x89, 0x86}), word(d(status));                // mov [esi+status], eax
    bytes({0x5E});                                       // pop esi
    bytes({0xC3});                                       // ret
    return code;
}

} // namespace

std::vector<uint8_t> OneSampleBank(const std::vector<uint8_t>& sample) {
    std::vector<uint8_t> bank(16, 0);
    bank[15] = 16; // big-endian offset of sample 0
    bank.insert(bank.end(), sample.begin(), sample.end());
    while (bank.size() % 4 != 0)
        bank.push_back(0);
    return bank;
}

UlmaWriterImage WriteScrapeSoundModule(const std::vector<uint8_t>& sample, ScrapeModuleLayout* layout) {
    UlmaWriterImage image = WriteOneClassModule(ScrapeClass(), kScrapeVriskModule, OneSampleBank(sample), UpdateCode);
    const UlmaWriterLayout& l = image.classes[0];
    if (layout != nullptr)
        *layout = {l.extra, l.extra + 4, l.extra + 8, l.soundControls[0], l.extra + kFireOffset};
    return image;
}
