/*
 * Serialises screen packages into the byte layout the engine loads. Small helpers append
 * little-endian numbers, strings and two kinds of container to a byte vector: records with a
 * two-letter tag and 16-bit size, and chunks with a 32-bit id and size. Object headers, parameter
 * blocks and scripts are built from records, and BuildPackage nests them in chunks inside one
 * outer chunk. Inner data is finished before it is wrapped, because a container's size is written
 * ahead of its contents.
 */
#include "frontend/engine/writers/FEPackageWriter.h"

#include "core/Hash.h"

#include <algorithm>
#include <cstring>

namespace FEWriters {

// Lowest byte first, whatever the host's byte order: 0x20000 becomes 00 00 02 00.
void PutU32(Bytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<unsigned char>(v >> (i * 8)));
}
void PutU16(Bytes* out, uint16_t v) {
    out->push_back(static_cast<unsigned char>(v));
    out->push_back(static_cast<unsigned char>(v >> 8));
}
// The float's bits are copied, not converted: 1.0f is written as 0x3F800000.
void PutF32(Bytes* out, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    PutU32(out, u);
}
void PutString(Bytes* out, const std::string& s) {
    out->insert(out->end(), s.begin(), s.end());
    out->push_back(0);
}
// The size field has 16 bits, so data must stay within 65535 bytes. It counts the data without the
// 4 bytes of tag and size.
void PutRecord(Bytes* out, const char tag[3], const Bytes& data) {
    out->push_back(static_cast<unsigned char>(tag[0]));
    out->push_back(static_cast<unsigned char>(tag[1]));
    PutU16(out, static_cast<uint16_t>(data.size()));
    out->insert(out->end(), data.begin(), data.end());
}
void PutChunk(Bytes* out, uint32_t id, const Bytes& data) {
    PutU32(out, id);
    PutU32(out, static_cast<uint32_t>(data.size()));
    out->insert(out->end(), data.begin(), data.end());
}
Bytes U32s(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values)
        PutU32(&b, v);
    return b;
}
Bytes Str(const std::string& s) {
    Bytes b;
    PutString(&b, s);
    return b;
}
Bytes WideText(const std::string& s) {
    Bytes b;
    // Taking each character as unsigned keeps bytes above 127 from being sign-extended: 0xE9
    // becomes 0x00E9, not 0xFFE9.
    for (unsigned char c : s)
        PutU16(&b, c);
    PutU16(&b, 0);
    return b;
}

Bytes ObjectHeader(uint32_t kind, uint32_t guid, const std::string& name, uint32_t flags,
                   uint16_t resourceIndex) {
    Bytes b;
    PutRecord(&b, "Ot", U32s({kind}));
    // This record is 14 bytes long: three words and then the 16-bit resource index, without
    // padding.
    Bytes op = U32s({guid, FEHashUpper(name.c_str()), flags});
    PutU16(&op, resourceIndex);
    PutRecord(&b, "OP", op);
    if (!name.empty()) PutRecord(&b, "On", Str(name));
    return b;
}

Bytes ParamBlock(const ObjectParams& p, uint32_t bytes) {
    Bytes block(bytes, 0);
    auto put = [&](uint32_t at, const Bytes& value) {
        // A value that does not fit completely is left out. A 68-byte block ends after the size
        // (56 + 12), so both source corners are skipped; an 84-byte block holds them (76 + 8).
        if (at + value.size() <= block.size()) std::copy(value.begin(), value.end(), block.begin() + at);
    };
    auto floats = [](std::initializer_list<float> values) {
        Bytes b;
        for (float v : values)
            PutF32(&b, v);
        return b;
    };
    // Blue, green, red, alpha: four 32-bit channels.
    put(0, U32s({p.colour & 0xFF, (p.colour >> 8) & 0xFF, (p.colour >> 16) & 0xFF, p.colour >> 24}));
    put(16, floats({p.pivot[0], p.pivot[1], p.pivot[2]}));
    put(28, floats({p.position[0], p.position[1], p.position[2]}));
    put(40, floats({p.rotation[0], p.rotation[1], p.rotation[2], p.rotation[3]}));
    put(56, floats({p.size[0], p.size[1], p.size[2]}));
    put(68, floats({p.sourceUpperLeft[0], p.sourceUpperLeft[1]}));
    put(76, floats({p.sourceLowerRight[0], p.sourceLowerRight[1]}));
    return block;
}

Bytes Script(const std::string& name, uint32_t length, uint32_t flags, const std::vector<TrackSpec>& tracks,
             const std::vector<uint32_t>& events) {
    Bytes b;
    PutRecord(&b, "Sn", Str(name));
    PutRecord(&b, "Sh",
              U32s({FEHashUpper(name.c_str()), length, flags, static_cast<uint32_t>(tracks.size())}));
    // "FI" makes its track current, so each track's records follow it.
    for (const TrackSpec& t : tracks) {
        Bytes fi = {t.type, t.size, t.interpolation, t.loopMode};
        PutU32(&fi, length);
        PutRecord(&b, "FI", fi);
        // 0xFFFFFFFF stands for no offset and writes no "To" record. Other offsets are stored in
        // one byte, so they must stay below 256 words.
        if (t.offsetWords != 0xFFFFFFFFu)
            PutRecord(&b, "To", Bytes{static_cast<unsigned char>(t.offsetWords)});
        Bytes kd;
        for (const auto& key : t.keys) {
            PutU32(&kd, key.first);
            for (float v : key.second) {
                // Int (1) and Color (6) parameters hold integers.
                if (t.type == 1 || t.type == 6)
                    PutU32(&kd, static_cast<uint32_t>(static_cast<int32_t>(v)));
                else
                    PutF32(&kd, v);
            }
        }
        if (!kd.empty()) PutRecord(&b, "Kd", kd);
    }
    if (!events.empty()) {
        Bytes ev;
        for (uint32_t e : events)
            PutU32(&ev, e);
        PutRecord(&b, "EV", ev);
    }
    return b;
}

// One key at time 0 holds the four channels, blue first as in ParamBlock. They travel as floats,
// which hold 0 to 255 exactly, and Script writes them back as integers because the type is 6.
TrackSpec ColourTrack(uint32_t colour) {
    auto channel = [colour](int shift) { return static_cast<float>((colour >> shift) & 0xFF); };
    return TrackSpec{6, 16, 1, 0, {{0, {channel(0), channel(8), channel(16), channel(24)}}}};
}

Bytes InitScript(float x, float y) {
    Bytes b;
    PutRecord(&b, "Sn", Str("INIT"));
    PutRecord(&b, "Sh", U32s({FEHashUpper("INIT"), 0, 0, 1}));
    Bytes fi = {4, 12, 1, 0};
    PutU32(&fi, 0);
    // The first "FI" fills track 0 at offset 0; "To" moves it to Position.
    PutRecord(&b, "FI", fi);
    // Word 7 is byte 28, where ParamBlock puts the position.
    PutRecord(&b, "To", Bytes{7});
    Bytes kd;
    // Two entries follow, each a word and three floats: first zeros, then (x, y, 0), 32 bytes in
    // total.
    PutU32(&kd, 0);
    PutF32(&kd, 0);
    PutF32(&kd, 0);
    PutF32(&kd, 0);
    PutU32(&kd, 0);
    PutF32(&kd, x);
    PutF32(&kd, y);
    PutF32(&kd, 0);
    PutRecord(&b, "Kd", kd);
    return b;
}

Bytes BuildPackage(const PackageSpec& spec) {
    Bytes area;
    // The name's length includes its terminator, so "LIST.FNG" counts as 9. The name itself starts
    // at byte 40 of the image: 8 for the outer header, 8 for this chunk's header and 24 for these
    // six words.
    Bytes header = U32s({spec.version, 0, 0, 0, static_cast<uint32_t>(spec.name.size() + 1), 0});
    PutString(&header, spec.name);
    PutString(&header, spec.fileName);
    PutChunk(&area, 0x64486B50, header);
    if (spec.writeTypes) {
        Bytes types;
        for (const auto& t : spec.types) {
            PutU32(&types, t.first);
            PutU32(&types, t.second);
        }
        PutChunk(&area, 0x53707954, types);
    }
    if (!spec.libraries.empty()) {
        Bytes list = U32s({static_cast<uint32_t>(spec.libraries.size())});
        Bytes names;
        // Name offsets count from the start of the chunk's data, past the count and the offset
        // table. With two libraries the first name is at 12; if it is "A.FNG", 6 bytes with its
        // terminator, the second is at 18.
        const uint32_t base = 4 + 4 * static_cast<uint32_t>(spec.libraries.size());
        for (const std::string& l : spec.libraries) {
            PutU32(&list, base + static_cast<uint32_t>(names.size()));
            PutString(&names, l);
        }
        list.insert(list.end(), names.begin(), names.end());
        PutChunk(&area, 0x4C62694C, list);
        if (spec.writeLinks) {
            Bytes links;
            for (uint32_t v : spec.libraryLinks)
                PutU32(&links, v);
            PutChunk(&area, 0x5262694C, links);
        }
    }
    Bytes names, requests = U32s({static_cast<uint32_t>(spec.resources.size())});
    for (size_t i = 0; i < spec.resources.size(); ++i) {
        const std::string& r = spec.resources[i];
        PutU32(&requests, 0);
        // The offset is taken before the name is appended, so it points at this resource's name
        // within the names chunk. A resource without a listed type gets type 1.
        PutU32(&requests, static_cast<uint32_t>(names.size()));
        PutU32(&requests, i < spec.resourceTypes.size() ? spec.resourceTypes[i] : 1);
        PutU32(&requests, 0);
        PutU32(&requests, 0);
        PutU32(&requests, 0);
        PutString(&names, r);
    }
    Bytes res;
    PutChunk(&res, 0x6D4E7352, names);
    PutChunk(&res, 0x71527352, requests);
    PutChunk(&area, 0xCC736552, res);
    Bytes objects;
    // A negative button count leaves the chunk out, while 0 still writes one.
    if (spec.buttons >= 0) PutChunk(&objects, 0x6E747542, U32s({static_cast<uint32_t>(spec.buttons)}));
    for (const ObjectSpec& o : spec.objects) {
        Bytes chunk;
        PutChunk(&chunk, 0x446A624F, o.definition);
        if (!o.responses.empty()) PutChunk(&chunk, 0x5267734D, o.responses);
        for (const Bytes& s : o.scripts)
            PutChunk(&chunk, 0x70726353, s);
        PutChunk(&objects, 0xEA624F46, chunk);
    }
    PutChunk(&area, 0xCC6A624F, objects);
    if (!spec.packageResponses.empty()) PutChunk(&area, 0x52676B50, spec.packageResponses);
    if (!spec.targets.empty()) PutChunk(&area, 0x67726154, spec.targets);
    // The outer size covers the area alone, not the 8 bytes of this header.
    Bytes image = U32s({0xE76E4546, static_cast<uint32_t>(area.size())});
    image.insert(image.end(), area.begin(), area.end());
    return image;
}

} // namespace FEWriters
