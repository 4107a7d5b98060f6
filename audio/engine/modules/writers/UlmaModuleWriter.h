#pragma once
// Writes sound-module images the loader links: the 88-byte header, the
// class records, each class's code followed by its instance template, an
// optional sample bank, then the host-call and absolute fixup tables and
// the Vrisk imports (not part of the kept module).
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

struct UlmaWriterHostCall {
    uint32_t at;    // offset in the class code of a CALL's 32-bit operand
    uint32_t index; // host function index (0-39)
};

// An i386 routine being written: its bytes and the host calls it makes
// (each a CALL whose 32-bit operand the loader fills in).
struct UlmaCodeWriter {
    explicit UlmaCodeWriter(std::vector<UlmaWriterHostCall>& hostCalls) : calls(hostCalls) {}
    void Bytes(std::initializer_list<uint8_t> b) { code.insert(code.end(), b); }
    void Word(uint32_t v) {
        const size_t at = code.size();
        code.resize(at + 4);
        std::memcpy(&code[at], &v, 4);
    }
    void Call(uint32_t index) {
        Bytes({0xE8});
        calls.push_back({uint32_t(code.size()), index});
        Word(0);
    }
    std::vector<uint8_t> code;
    std::vector<UlmaWriterHostCall>& calls;
};

struct UlmaWriterAbsolute {
    uint32_t at;             // offset in the class code of a 32-bit word
    uint32_t templateOffset; // the word becomes the address of this template byte
};

// A Vrisk entry the module imports: its name and entry id.
struct UlmaWriterName {
    std::string name;
    uint16_t entry;
};

struct UlmaWriterEvent {
    UlmaWriterName symbol;
    uint8_t count; // payload words kept
};

// An event the class fires: a symbol handle in the class's own bytes.
struct UlmaWriterSymbol {
    uint32_t extraOffset; // from the start of the class's own bytes
    UlmaWriterName symbol;
};

struct UlmaWriterClass {
    UlmaWriterName className;
    int16_t maxInstances = 8;
    bool hasRelease = false;
    int parameterCount = -1; // -1: no parameter input
    std::vector<UlmaWriterName> variables;
    std::vector<UlmaWriterEvent> events;
    uint8_t soundControls = 0;
    uint32_t soundControlBytes = 24;
    uint8_t childSlots = 0;
    uint32_t extraBytes = 0; // instance bytes after the layout (the class's own state)
    std::vector<UlmaWriterSymbol> symbols;
    std::vector<uint8_t> code = {0xC3}; // starts with the update routine
    std::vector<UlmaWriterHostCall> hostCalls;
    std::vector<UlmaWriterAbsolute> absolutes;
};

// Where the writer put a class (offsets in the image; the template's are
// also offsets inside every instance).
struct UlmaWriterLayout {
    uint32_t record;
    uint32_t code;
    uint32_t templ;
    uint32_t instanceSize;
    uint32_t inputs; // the input area (24)
    uint32_t backReference;
    std::vector<uint32_t> soundControls;
    std::vector<uint32_t> childSlots;
    uint32_t extra; // the class's own bytes
};

struct UlmaWriterImage {
    std::vector<uint8_t> bytes;
    uint32_t moduleSize = 0;
    std::vector<UlmaWriterLayout> classes;
};

// vriskModule is the module id the lookup records name first.
UlmaWriterImage WriteUlmaModule(const std::vector<UlmaWriterClass>& classes, uint16_t vriskModule,
                                const std::vector<uint8_t>& sampleBank = {}, uint32_t alignment = 16);

// A module of one class whose update code is made from the class's layout
// (`code(layout, hostCalls)`): the code's size must not depend on the
// offsets, so the class is laid out once with its code's size, then written.
template <typename CodeFor>
UlmaWriterImage WriteOneClassModule(UlmaWriterClass c, uint16_t vriskModule, const std::vector<uint8_t>& bank,
                                    CodeFor code) {
    std::vector<UlmaWriterHostCall> calls;
    c.code = code(WriteUlmaModule({c}, vriskModule, bank).classes[0], calls);
    const UlmaWriterLayout probe = WriteUlmaModule({c}, vriskModule, bank).classes[0];
    calls.clear();
    c.code = code(probe, calls);
    c.hostCalls = calls;
    return WriteUlmaModule({c}, vriskModule, bank);
}
