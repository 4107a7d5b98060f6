/*
 * Builds a sound-module image in one growing byte vector: header, class records, each class's code
 * and instance template, then the sample bank if given and the tables of host-call sites, absolute
 * sites and imports. Places are kept as offsets from the image start, since growing the vector can
 * move its bytes. Each class is laid out first and its record filled from that layout, while its
 * sites and imports are collected. Those lists are written after the last class, when they are
 * complete, and their positions go into header words left zero until then.
 */
#include "audio/engine/modules/writers/UlmaModuleWriter.h"

#include <cstring>

namespace {

// The bytes must exist already, as nothing here grows the vector. The copy works at odd offsets
// too, and uses the host's byte order.
void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
    std::memcpy(&b[at], &v, 4);
}
void Put16(std::vector<uint8_t>& b, uint32_t at, uint16_t v) {
    std::memcpy(&b[at], &v, 2);
}
// Rounds up to a multiple of a, which must not be zero: 100 with 16 gives 115 / 16 = 7, so 112.
uint32_t Align(uint32_t v, uint32_t a) {
    return (v + a - 1) / a * a;
}

struct Import {
    // Image offset of the 8-byte handle, in a template or a class record.
    uint32_t handle;
    UlmaWriterName name;
    uint8_t kind; // 0 variable, 1 class, 2 symbol
};

} // namespace

UlmaWriterImage WriteUlmaModule(const std::vector<UlmaWriterClass>& classes, uint16_t vriskModule,
                                const std::vector<uint8_t>& sampleBank, uint32_t alignment) {
    UlmaWriterImage out;
    std::vector<uint8_t>& b = out.bytes;
    b.assign(88, 0);
    Put16(b, 10, uint16_t(classes.size()));
    Put32(b, 20, alignment);
    Put32(b, 28, 88);
    std::vector<uint32_t> records;
    // Reserving every record before any code keeps them in one run from offset 88. Their sizes
    // differ: one control and two child slots make 60 + 4 * 3 = 72 bytes.
    for (const UlmaWriterClass& c : classes) {
        records.push_back(uint32_t(b.size()));
        b.resize(b.size() + 60 + 4 * (c.soundControls + c.childSlots), 0);
    }
    std::vector<uint32_t> hostSites, absoluteSites;
    std::vector<Import> imports;
    for (size_t k = 0; k < classes.size(); ++k) {
        const UlmaWriterClass& c = classes[k];
        UlmaWriterLayout l{};
        l.record = records[k];
        l.code = Align(uint32_t(b.size()), 16);
        l.templ = Align(l.code + uint32_t(c.code.size()), 16);
        // The instance: head, inputs, back-reference, controls, child slots, own bytes.
        uint32_t at = 24;
        // With 26 parameters as the only input, that input spans 24 to 147, the back-reference
        // starts at 148 and the first control at 164.
        l.inputs = at;
        std::vector<std::pair<uint32_t, UlmaWriterName>> variableHandles, eventHandles;
        uint32_t parameterAt = 0;
        std::vector<std::pair<uint32_t, uint8_t>> eventCounts;
        if (c.hasRelease) at += 20;
        for (const UlmaWriterName& v : c.variables) {
            variableHandles.push_back({at, v});
            at += 28;
        }
        // Zero parameters still get the 20-byte record; only a negative count leaves the input
        // out.
        if (c.parameterCount >= 0) {
            parameterAt = at;
            at += 20 + 4 * uint32_t(c.parameterCount);
        }
        for (const UlmaWriterEvent& e : c.events) {
            eventHandles.push_back({at, e.symbol});
            eventCounts.push_back({at, e.count});
            at += 28 + 4u * e.count;
        }
        l.backReference = at;
        at += 16;
        for (uint8_t s = 0; s < c.soundControls; ++s) {
            l.soundControls.push_back(at);
            at += c.soundControlBytes;
        }
        for (uint8_t s = 0; s < c.childSlots; ++s) {
            l.childSlots.push_back(at);
            at += 4;
        }
        l.extra = at;
        l.instanceSize = Align(at + c.extraBytes, 4);
        b.resize(l.templ + l.instanceSize, 0);
        // Must come before the call and absolute words are written below, or this copy would
        // overwrite them.
        if (!c.code.empty()) std::memcpy(&b[l.code], c.code.data(), c.code.size());
        const uint32_t t = l.templ;
        if (c.parameterCount >= 0) b[t + parameterAt + 16] = uint8_t(c.parameterCount);
        for (auto [offset, count] : eventCounts)
            b[t + offset + 24] = count;
        for (auto& [offset, name] : variableHandles) {
            // Key -3 marks the handle unresolved; its entry word stays zero.
            Put32(b, t + offset + 4, uint32_t(-3));
            imports.push_back({t + offset, name, 0});
        }
        for (auto& [offset, name] : eventHandles) {
            Put32(b, t + offset + 4, uint32_t(-3));
            imports.push_back({t + offset, name, 2});
        }
        for (const UlmaWriterSymbol& sym : c.symbols) {
            Put32(b, t + l.extra + sym.extraOffset + 4, uint32_t(-3));
            imports.push_back({t + l.extra + sym.extraOffset, sym.symbol, 2});
        }
        const uint32_t r = l.record;
        Put32(b, r + 8, uint32_t(-3));
        imports.push_back({r + 4, c.className, 1});
        Put16(b, r + 30, uint16_t(c.maxInstances));
        Put16(b, r + 32, uint16_t(c.variables.size()));
        Put16(b, r + 34, uint16_t(c.events.size()));
        b[r + 36] = c.soundControls;
        b[r + 37] = c.hasRelease ? 1 : 0;
        b[r + 38] = c.parameterCount >= 0 ? 1 : 0;
        b[r + 39] = c.childSlots;
        Put32(b, r + 40, l.code);
        Put32(b, r + 44, l.templ);
        Put32(b, r + 48, l.instanceSize);
        Put32(b, r + 52, l.backReference);
        for (size_t s = 0; s < l.soundControls.size(); ++s)
            Put32(b, r + 60 + 4 * uint32_t(s), l.soundControls[s]);
        // Child slots follow the controls in the same array, so their index starts at the control
        // count.
        for (size_t s = 0; s < l.childSlots.size(); ++s)
            Put32(b, r + 60 + 4 * uint32_t(c.soundControls + s), l.childSlots[s]);
        for (const UlmaWriterHostCall& h : c.hostCalls) {
            Put32(b, l.code + h.at, h.index);
            hostSites.push_back(l.code + h.at);
        }
        for (const UlmaWriterAbsolute& a : c.absolutes) {
            // The word holds an offset from the image start, not from the template.
            Put32(b, l.code + a.at, t + a.templateOffset);
            absoluteSites.push_back(l.code + a.at);
        }
        out.classes.push_back(l);
    }
    b.resize(Align(uint32_t(b.size()), 16), 0);
    // Taken here, so the size leaves out the sample bank and the tables.
    out.moduleSize = uint32_t(b.size());
    Put32(b, 24, out.moduleSize);
    if (!sampleBank.empty()) {
        Put32(b, 32, uint32_t(b.size()));
        // The size without the padding added below.
        Put32(b, 36, uint32_t(sampleBank.size()));
        b.insert(b.end(), sampleBank.begin(), sampleBank.end());
        b.resize(Align(uint32_t(b.size()), 4), 0);
    }
    // An empty list still gets its table, a single zero count.
    auto table = [&](uint32_t headerField, const std::vector<uint32_t>& sites) {
        Put32(b, headerField, uint32_t(b.size()));
        const uint32_t at = uint32_t(b.size());
        b.resize(at + 4 + 4 * sites.size(), 0);
        Put32(b, at, uint32_t(sites.size()));
        for (size_t i = 0; i < sites.size(); ++i)
            Put32(b, at + 4 + 4 * uint32_t(i), sites[i]);
    };
    table(48, hostSites);
    table(52, absoluteSites);
    const uint32_t importAt = uint32_t(b.size());
    Put32(b, 56, importAt);
    // All 12-byte rows are reserved first so that they stay contiguous; the variable-length
    // lookups are appended behind them.
    b.resize(importAt + 4 + 12 * imports.size(), 0);
    Put32(b, importAt, uint32_t(imports.size()));
    for (size_t i = 0; i < imports.size(); ++i) {
        const uint32_t at = importAt + 4 + 12 * uint32_t(i);
        const uint32_t lookup = uint32_t(b.size());
        Put32(b, at, imports[i].handle);
        Put32(b, at + 4, lookup);
        b[at + 8] = imports[i].kind;
        // A lookup starts right after the previous name's zero byte, so it may lie at an odd
        // offset.
        b.resize(lookup + 4, 0);
        Put16(b, lookup, vriskModule);
        Put16(b, lookup + 2, imports[i].name.entry);
        const std::string& name = imports[i].name.name;
        b.insert(b.end(), name.begin(), name.end());
        b.push_back(0);
    }
    b.resize(Align(uint32_t(b.size()), 4), 0);
    return out;
}
