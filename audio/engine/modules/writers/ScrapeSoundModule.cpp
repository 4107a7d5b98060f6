#include "audio/engine/modules/writers/ScrapeSoundModule.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint32_t kControlBytes = 28; // the head, selected sound, requested state; no parameters or outputs
constexpr uint32_t kTableBytes = 4 + 12;
// The fire-event record: {handle, has-ranges 0, count 1, 2 spare, fire word, the speed}.
constexpr uint32_t kFireBytes = 20;
constexpr uint32_t kFireOffset = 12 + kTableBytes; // in the class's own bytes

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
    UlmaCodeWriter w(calls);
    w.Bytes({0x56});                   // push esi
    w.Bytes({0x8B, 0x74, 0x24, 0x08}); // mov esi, [esp+8]
    // The control's sound table lies in the instance: one entry, sample 0.
    w.Bytes({0xC7, 0x86}), w.Word(d(table)), w.Word(1); // mov dword [esi+table], 1
    w.Bytes({0x8D, 0x86}), w.Word(d(table));            // lea eax, [esi+table]
    w.Bytes({0x89, 0x86}), w.Word(d(control) + 4);      // mov [esi+control+4], eax
    // The speed variable (the first input record).
    w.Bytes({0x56});                           // push esi
    w.Call(2);                                 // read variable
    w.Bytes({0x83, 0xC4, 0x04});               // add esp, 4
    w.Bytes({0x89, 0x86}), w.Word(d(speed));   // mov [esi+speed], eax
    w.Bytes({0xFF, 0x86}), w.Word(d(updates)); // inc dword [esi+updates]
    // Announce the speed: one payload word, fired on every update.
    w.Bytes({0x89, 0x86}), w.Word(d(fire) + 16);              // mov [esi+fire+16], eax
    w.Bytes({0xC6, 0x86}), w.Word(d(fire) + 9), w.Bytes({1}); // mov byte [esi+fire+9], 1
    w.Bytes({0xC7, 0x86}), w.Word(d(fire) + 12), w.Word(1);   // mov dword [esi+fire+12], 1
    w.Bytes({0x8D, 0x86}), w.Word(d(fire));                   // lea eax, [esi+fire]
    w.Bytes({0x50});                                          // push eax
    w.Call(5);                                                // fire event
    w.Bytes({0x83, 0xC4, 0x04});                              // add esp, 4
    // Play the sample: requested state 1, then step the control.
    w.Bytes({0xC7, 0x86}), w.Word(d(control) + 24), w.Word(1); // mov dword [esi+control+24], 1
    w.Bytes({0x8D, 0x86}), w.Word(d(control));                 // lea eax, [esi+control]
    w.Bytes({0x50});                                           // push eax
    w.Call(27);                                                // sound control step
    w.Bytes({0x83, 0xC4, 0x04});                               // add esp, 4
    w.Bytes({0x89, 0x86}), w.Word(d(status));                  // mov [esi+status], eax
    w.Bytes({0x5E});                                           // pop esi
    w.Bytes({0xC3});                                           // ret
    return std::move(w.code);
}

} // namespace

std::vector<uint8_t> OneSampleBank(const std::vector<uint8_t>& sample) {
    // The 16-byte offset table, the sample, and zeros to a multiple of four.
    std::vector<uint8_t> bank((16 + sample.size() + 3) / 4 * 4, 0);
    bank[15] = 16; // big-endian offset of sample 0
    std::copy(sample.begin(), sample.end(), bank.begin() + 16);
    return bank;
}

UlmaWriterImage WriteScrapeSoundModule(const std::vector<uint8_t>& sample, ScrapeModuleLayout* layout) {
    UlmaWriterImage image =
        WriteOneClassModule(ScrapeClass(), kScrapeVriskModule, OneSampleBank(sample), UpdateCode);
    const UlmaWriterLayout& l = image.classes[0];
    if (layout != nullptr)
        *layout = {l.extra, l.extra + 4, l.extra + 8, l.soundControls[0], l.extra + kFireOffset};
    return image;
}
