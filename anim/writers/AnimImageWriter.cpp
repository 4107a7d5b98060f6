/*
 * Builds a 32-bit ELF object in memory out of animation and skeleton records. Block writers append
 * to the ImageWriter's data buffer, put the arrays a record points at before the record itself,
 * and return the record's offset, which the caller hands to a later writer as a pointer target.
 * Pointer slots, symbols and imports are collected alongside the bytes. Finish then wraps the data
 * in headers and tables without changing the writer. Children and streams therefore have to be
 * written before their parents, and offsets rather than addresses are passed around because the
 * buffer moves as it grows.
 */
#include "anim/writers/AnimImageWriter.h"

#include <algorithm>
#include <cstring>

namespace AnimWriters {

namespace {

// Overwrites bytes that must already exist; nothing here grows the buffer. The value is copied in
// the host's byte order, so the little-endian image relies on a little-endian host.
void Put16(Bytes& b, uint32_t at, uint16_t v) {
    std::memcpy(b.data() + at, &v, 2);
}
void Put32(Bytes& b, uint32_t at, uint32_t v) {
    std::memcpy(b.data() + at, &v, 4);
}
void Append(Bytes& b, const void* p, size_t n) {
    const auto* q = static_cast<const uint8_t*>(p);
    b.insert(b.end(), q, q + n);
}
// Pads with zeros up to the next multiple of to, which must not be zero. A size of 52 with to = 16
// becomes 64; a size already on the boundary gains nothing.
void AlignBytes(Bytes& b, uint32_t to) {
    while (b.size() % to != 0)
        b.push_back(0);
}

} // namespace

// Aligns relative to the start of the data, not of the image. This still holds in the finished
// image for boundaries up to 16, because Finish places the data at a multiple of 16.
void ImageWriter::Align(uint32_t to) {
    AlignBytes(mData, to);
}
// Like the other scalar writers, returns the offset where the value starts and adds no padding, so
// the caller aligns first where the format needs it.
uint32_t ImageWriter::U8(uint8_t v) {
    return Raw(&v, 1);
}
uint32_t ImageWriter::U16(uint16_t v) {
    return Raw(&v, 2);
}
uint32_t ImageWriter::U32(uint32_t v) {
    return Raw(&v, 4);
}
uint32_t ImageWriter::F32(float v) {
    return Raw(&v, 4);
}
uint32_t ImageWriter::Raw(const void* p, uint32_t n) {
    const uint32_t at = Here();
    Append(mData, p, n);
    return at;
}
uint32_t ImageWriter::Zeros(uint32_t n) {
    const uint32_t at = Here();
    mData.resize(mData.size() + n, 0);
    return at;
}
uint32_t ImageWriter::Text(const std::string& s) {
    return Raw(s.c_str(), static_cast<uint32_t>(s.size() + 1));
}
// Reserves the slot first and lets PatchPointer fill it, so linked slots get their relocation in
// one place.
uint32_t ImageWriter::Pointer(uint32_t target) {
    const uint32_t at = U32(0);
    PatchPointer(at, target);
    return at;
}
// Changes the bytes only. A relocation already recorded for this offset stays, so pointer slots go
// through PatchPointer instead.
void ImageWriter::PatchU32(uint32_t at, uint32_t v) {
    Put32(mData, at, v);
}
void ImageWriter::PatchPointer(uint32_t slot, uint32_t target) {
    // Drop the slot's earlier relocation before adding a new one. Two entries for one slot would
    // make a linker add the base twice, and a slot reset to kNull would still be relocated.
    mRelocations.erase(std::remove_if(mRelocations.begin(), mRelocations.end(),
                                      [&](const Rel& r) { return r.offset == slot; }),
                       mRelocations.end());
    if (target == kNull) {
        Put32(mData, slot, 0);
        return;
    }
    // The relocation entries have no addend field, so the target offset is stored in the slot
    // itself and the linker adds the data section's address to it. Symbol 1 is that section's
    // symbol, which Finish puts right after the null symbol.
    Put32(mData, slot, target);
    mRelocations.push_back({slot, 1});
}
void ImageWriter::Symbol(const std::string& name, const std::string& type, uint32_t offset) {
    mSymbols.push_back({type.empty() ? name : "__" + type + ":::" + name, offset, 1});
}
void ImageWriter::Import(const std::string& name, uint32_t slot) {
    mSymbols.push_back({name, 0, 0});
    // Symbols 0 and 1 are the null and section symbols, so an entry's final index is its position
    // in mSymbols plus 2. With the first entry just pushed, size() is 1 and the index is 2. The
    // slot's bytes are left alone and act as the addend.
    mRelocations.push_back({slot, static_cast<uint32_t>(mSymbols.size() + 1)});
}

// Lays out the 52-byte header, the data, the symbol, string, relocation and section name tables,
// and last the section headers. Offsets are noted as each part is appended, and the one header
// field that depends on the total is filled in at the end.
Bytes ImageWriter::Finish() const {
    Bytes image(52, 0);
    // After the magic number: 32-bit class, little-endian data, ELF version 1.
    const uint8_t ident[7] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::memcpy(image.data(), ident, sizeof(ident));
    Put16(image, 16, 1); // relocatable
    Put16(image, 18, 3); // i386
    Put32(image, 20, 1);
    // Header size 52, section header size 40, six sections, and section 5 as the one holding
    // section names. The last two must follow any change to the sections array.
    Put16(image, 40, 52);
    Put16(image, 46, 40);
    Put16(image, 48, 6);
    Put16(image, 50, 5);
    // Moves the data from offset 52 to 64, so that 16-byte alignment within the data is also
    // 16-byte alignment within the image.
    AlignBytes(image, 16);
    const uint32_t dataAt = static_cast<uint32_t>(image.size());
    Append(image, mData.data(), mData.size());

    // The leading zero byte makes name offset 0 the empty name, which the null and section symbols
    // use.
    Bytes strings(1, 0);
    Bytes symbols(32, 0); // null symbol and the data section's symbol
    symbols[16 + 12] = 3; // STT_SECTION
    Put16(symbols, 16 + 14, 1);
    for (const Sym& s : mSymbols) {
        uint8_t rec[16] = {};
        const uint32_t name = static_cast<uint32_t>(strings.size());
        Append(strings, s.name.c_str(), s.name.size() + 1);
        std::memcpy(rec, &name, 4);
        std::memcpy(rec + 4, &s.value, 4);
        // The high four bits are the binding, global in both cases. The low four are the type:
        // data object for a defined symbol, none for an import.
        rec[12] = s.section ? 0x11 : 0x10;
        std::memcpy(rec + 14, &s.section, 2);
        Append(symbols, rec, 16);
    }
    Bytes relocations;
    for (const Rel& r : mRelocations) {
        // Symbol index in the upper 24 bits, relocation type in the low 8. A pointer into the data
        // gives 0x102, the first symbol in mSymbols 0x202.
        const uint32_t info = (r.symbol << 8) | 2u;
        Append(relocations, &r.offset, 4);
        Append(relocations, &info, 4);
    }
    const char names[] = "\0.data\0.symtab\0.strtab\0.rel.data\0.shstrtab";
    // Start of each section's name within names, counted by hand: ".data" fills 1 to 5 with its
    // zero at 6, so ".symtab" starts at 7. Renaming or reordering a section means recounting
    // these.
    const uint32_t nameAt[6] = {0, 1, 7, 15, 23, 33};
    const Bytes shstr(names, names + sizeof(names));

    struct Section {
        uint32_t type, offset, size, link, info, entsize;
    } sections[6] = {};
    sections[1] = {1, dataAt, static_cast<uint32_t>(mData.size()), 0, 0, 0};
    // Pads the image, appends the table and returns where it landed. The calls below must run in
    // section order, since each one moves the end of the image.
    auto place = [&](const Bytes& b, uint32_t align) {
        AlignBytes(image, align);
        const uint32_t at = static_cast<uint32_t>(image.size());
        Append(image, b.data(), b.size());
        return at;
    };
    // Link 3 names the string table. Info 2 is the index of the first global symbol: only the null
    // and section symbols are local, so another local symbol would have to raise it.
    sections[2] = {2, place(symbols, 4), static_cast<uint32_t>(symbols.size()), 3, 2, 16};
    sections[3] = {3, place(strings, 1), static_cast<uint32_t>(strings.size()), 0, 0, 0};
    // Link 2 is the symbol table the entries index, and info 1 is the section they apply to, the
    // data.
    sections[4] = {9, place(relocations, 4), static_cast<uint32_t>(relocations.size()), 2, 1, 8};
    sections[5] = {3, place(shstr, 1), static_cast<uint32_t>(shstr.size()), 0, 0, 0};
    AlignBytes(image, 4);
    // Only now is the position of the section headers known, so the header field is filled in
    // here.
    Put32(image, 32, static_cast<uint32_t>(image.size()));
    for (int i = 0; i < 6; ++i) {
        uint8_t h[40] = {};
        std::memcpy(h, &nameAt[i], 4);
        std::memcpy(h + 4, &sections[i].type, 4);
        std::memcpy(h + 16, &sections[i].offset, 4);
        std::memcpy(h + 20, &sections[i].size, 4);
        std::memcpy(h + 24, &sections[i].link, 4);
        std::memcpy(h + 28, &sections[i].info, 4);
        const uint32_t align = i == 1 ? 16 : 4;
        std::memcpy(h + 32, &align, 4);
        std::memcpy(h + 36, &sections[i].entsize, 4);
        Append(image, h, 40);
    }
    return image;
}

// ---- data blocks -------------------------------------------------------------------

uint32_t WriteAttributes(ImageWriter& w, const std::vector<Attribute>& attributes) {
    if (attributes.empty()) return kNull;
    // Sorts a copy, leaving the caller's list as it was. Entries with equal keys are all kept, in
    // no guaranteed order.
    std::vector<Attribute> sorted = attributes;
    std::sort(sorted.begin(), sorted.end(),
              [](const Attribute& a, const Attribute& b) { return a.key < b.key; });
    w.Align(4);
    const uint32_t at = w.U32(static_cast<uint32_t>(sorted.size()));
    for (const Attribute& a : sorted) {
        w.U16(a.key);
        // Fills the key out to four bytes, so each entry is 8 bytes and its value stays aligned.
        w.U16(0);
        w.U32(a.value);
    }
    return at;
}

uint32_t WriteTimes(ImageWriter& w, const std::vector<uint16_t>& times) {
    return times.empty() ? kNull : WriteU16s(w, times);
}

uint32_t WriteU16s(ImageWriter& w, const std::vector<uint16_t>& values) {
    w.Align(4);
    const uint32_t at = w.Here();
    for (uint16_t v : values)
        w.U16(v);
    // An empty list still writes one zero, so the returned offset has an element of its own
    // instead of naming whatever comes next.
    if (values.empty()) w.U16(0);
    return at;
}

uint32_t WriteU8s(ImageWriter& w, const std::vector<uint8_t>& values) {
    w.Align(4);
    const uint32_t at = w.Here();
    for (uint8_t v : values)
        w.U8(v);
    if (values.empty()) w.U8(0);
    return at;
}

namespace {

// Frame blocks of 2^shift frames, each padded to an even size.
void WriteFrameBlocks(ImageWriter& w, const FrameBytes& frames, uint8_t shift) {
    // With shift 2 a block has 4 frames, so 6 frames form a full block and a short one, with
    // padding considered after the fourth and the sixth. Evenness is measured from the first
    // frame, not from the start of the record.
    const size_t per = size_t(1) << shift;
    const uint32_t start = w.Here();
    for (size_t f = 0; f < frames.size(); ++f) {
        w.Raw(frames[f].data(), static_cast<uint32_t>(frames[f].size()));
        if ((f + 1) % per == 0 || f + 1 == frames.size())
            if ((w.Here() - start) % 2 != 0) w.U8(0);
    }
}

} // namespace

uint32_t WriteDeltaF(ImageWriter& w, const DeltaFBlock& b) {
    // The arrays go out before the record begins. Once its first field is written, the rest must
    // follow without a gap, so nothing else may be appended in between.
    const uint32_t indices = WriteU16s(w, b.indices);
    const uint32_t times = WriteTimes(w, b.times);
    w.Align(4);
    const uint32_t at = w.U16(b.f3 ? 20 : 21);
    w.U16(b.tag);
    w.Pointer(indices);
    w.Pointer(times);
    // The fixed part is 20 bytes, with params right behind it. Counts are narrowed without a
    // check: at most 65535 frames and indices, and 255 constants.
    w.U16(static_cast<uint16_t>(b.frames.size()));
    w.U16(static_cast<uint16_t>(b.indices.size()));
    w.U8(b.shift);
    w.U8(static_cast<uint8_t>(b.constIndices.size()));
    w.U16(0);
    w.Raw(b.params.data(), static_cast<uint32_t>(b.params.size()));
    WriteFrameBlocks(w, b.frames, b.shift);
    while ((w.Here() - at) % 2 != 0)
        w.U8(0);
    for (uint16_t i : b.constIndices)
        w.U16(i);
    // Brings the floats to a 4-byte boundary. Three constant indices starting at offset 40 end at
    // 46, and two zeros move the floats to 48.
    while ((w.Here() - at) % 4 != 0)
        w.U8(0);
    for (float v : b.constValues)
        w.F32(v);
    return at;
}

uint32_t WriteDeltaQ(ImageWriter& w, const DeltaQBlock& b) {
    const uint32_t times = WriteTimes(w, b.times);
    const uint32_t bones = WriteU8s(w, b.bones);
    w.Align(4);
    const uint32_t at = w.U16(b.type);
    w.U16(b.tag);
    w.U16(static_cast<uint16_t>(b.frames.size()));
    w.U8(static_cast<uint8_t>(b.bones.size()));
    // This byte has two meanings. Type 19 stores its shift here and has no constant bones; the
    // other types store the constant bone count and put the shift after the pointers. Params thus
    // start at offset 16 for type 19 and at 18 otherwise.
    w.U8(b.type == 19 ? b.shift : static_cast<uint8_t>(b.constBones.size()));
    w.Pointer(times);
    w.Pointer(bones);
    if (b.type != 19) {
        w.U8(b.shift);
        w.U8(0);
    }
    w.Raw(b.params.data(), static_cast<uint32_t>(b.params.size()));
    WriteFrameBlocks(w, b.frames, b.shift);
    if (b.type != 19) {
        for (uint8_t c : b.constBones)
            w.U8(c);
        // An odd number of constant bones can leave the offset odd, so a zero byte makes the keys
        // start on an even one.
        while ((w.Here() - at) % 2 != 0)
            w.U8(0);
        w.Raw(b.constKeys.data(), static_cast<uint32_t>(b.constKeys.size()));
    }
    return at;
}

uint32_t WriteDeltaStream(ImageWriter& w, uint8_t bits, const std::vector<DeltaStreamValue>& values,
                          const std::vector<std::vector<uint16_t>>& rows) {
    w.Align(4);
    const uint32_t at = w.U16(static_cast<uint16_t>(values.size()));
    w.U8(bits);
    w.U8(0);
    for (const DeltaStreamValue& v : values) {
        w.F32(v.base);
        w.F32(v.scale);
        w.F32(v.start);
    }
    for (const auto& row : rows) {
        if (bits == 4) {
            // Two values share a byte, the first in the low half. The row 1, 2, 3 becomes 0x21,
            // 0x03: an odd row leaves its last high half zero, and the next row starts on a fresh
            // byte.
            for (size_t i = 0; i < row.size(); i += 2) {
                const uint8_t lo = row[i] & 15, hi = i + 1 < row.size() ? row[i + 1] & 15 : 0;
                w.U8(static_cast<uint8_t>(lo | (hi << 4)));
            }
        } else if (bits == 8) {
            for (uint16_t v : row)
                w.U8(static_cast<uint8_t>(v));
        } else {
            // Any width other than 4 or 8 ends up here and is stored as 16 bits.
            for (uint16_t v : row)
                w.U16(v);
        }
    }
    return at;
}

uint32_t WriteDeltaChan(ImageWriter& w, uint16_t type, uint16_t tag, uint32_t stream, uint16_t frames,
                        const std::vector<uint16_t>& indices) {
    w.Align(4);
    const uint32_t at = w.U16(type);
    w.U16(tag);
    w.Pointer(stream);
    w.U16(frames);
    // The number of indices is not stored in this record, which holds just the stream, the frame
    // count and the indices themselves, from offset 10.
    for (uint16_t i : indices)
        w.U16(i);
    return at;
}

uint32_t WriteKeyChan(ImageWriter& w, uint16_t type, uint16_t tag, uint32_t stream,
                      const std::vector<uint16_t>& keyTimes, uint16_t keys,
                      const std::vector<uint16_t>& indices) {
    // Key times are written before the record for the same reason as in the other channels; an
    // empty list leaves a zero pointer.
    const uint32_t times = WriteTimes(w, keyTimes);
    w.Align(4);
    const uint32_t at = w.U16(type);
    w.U16(tag);
    w.Pointer(stream);
    w.Pointer(times);
    w.U16(keys);
    for (uint16_t i : indices)
        w.U16(i);
    return at;
}

namespace {
// Room for an in-place object, then the block on a 16-byte boundary.
void InPlaceRoom(ImageWriter& w, uint32_t bytes) {
    // The second Align can add a gap: 24 bytes reserved at offset 64 end at 88, and the block
    // starts at 96, 32 bytes after the room. A size of 16 leaves no gap.
    w.Align(16);
    w.Zeros(bytes);
    w.Align(16);
}
} // namespace

uint32_t WriteStatelessF3(ImageWriter& w, const StatelessF3Block& b) {
    const uint32_t attributes = WriteAttributes(w, b.attributes);
    const uint32_t times = WriteTimes(w, b.times);
    const uint32_t indices = WriteU16s(w, b.indices);
    // Must come directly before the record. Anything appended after it would shift the block off
    // its 16-byte boundary.
    InPlaceRoom(w, 24);
    // Counts are derived from the arrays, three floats per vector, and stored in one byte each, so
    // neither may exceed 255.
    const uint32_t n = static_cast<uint32_t>(b.scales.size() / 3);
    const uint32_t c = static_cast<uint32_t>(b.constants.size() / 3);
    const uint32_t at = w.U16(23);
    w.U16(b.tag);
    w.Pointer(attributes);
    w.Pointer(times);
    w.Pointer(indices);
    w.U16(b.frames);
    w.U8(static_cast<uint8_t>(n));
    w.U8(static_cast<uint8_t>(c));
    w.U32(0);
    for (uint32_t i = 0; i < n; ++i) {
        // Each animated vector takes 32 bytes: 16 zeros, three scales and 4 zeros. As the fixed
        // part is 24 bytes, the values start at 24 + 32n.
        w.Zeros(16);
        for (int j = 0; j < 3; ++j)
            w.F32(b.scales[i * 3 + j]);
        w.Zeros(4);
    }
    for (int16_t v : b.values)
        w.U16(static_cast<uint16_t>(v));
    // Values take 6 bytes per vector and frame, so an odd product needs padding. One vector in one
    // frame ends at 24 + 32 + 6 = 62 and the constants start at 64.
    while ((w.Here() - at) % 4 != 0)
        w.U8(0);
    for (float v : b.constants)
        w.F32(v);
    return at;
}

uint32_t WriteStatelessQ(ImageWriter& w, const StatelessQBlock& b) {
    const uint32_t attributes = WriteAttributes(w, b.attributes);
    const uint32_t times = WriteTimes(w, b.times);
    const uint32_t bones = WriteU8s(w, b.bones);
    InPlaceRoom(w, 24);
    const uint32_t at = w.U16(22);
    w.U16(b.tag);
    w.Pointer(attributes);
    w.Pointer(times);
    w.Pointer(bones);
    // The translation block must already be written; kNull leaves a zero pointer.
    w.Pointer(b.translation);
    w.U16(b.frames);
    w.U8(b.animated);
    // The rest of the bone list counts as constant: 10 bones with 7 animated give 3. animated must
    // not exceed the list's size, or the difference wraps.
    w.U8(static_cast<uint8_t>(b.bones.size() - b.animated));
    for (uint16_t v : b.values)
        w.U16(v);
    for (uint16_t v : b.constants)
        w.U16(v);
    return at;
}

uint32_t WriteRawPose(ImageWriter& w, uint16_t tag, const std::vector<std::vector<uint32_t>>& bones,
                      uint32_t stride, const std::vector<float>& frames) {
    // Flattens the codes into a count followed by the codes for each bone. Bones with codes {0, 2}
    // and {0} give 2, 0, 2, 1, 0.
    std::vector<uint32_t> table;
    for (const auto& codes : bones) {
        table.push_back(static_cast<uint32_t>(codes.size()));
        table.insert(table.end(), codes.begin(), codes.end());
    }
    w.Align(4);
    const uint32_t at = w.U16(0);
    w.U16(tag);
    w.U32(static_cast<uint32_t>(table.size()));
    w.U32(stride);
    // The frame count is whole strides of floats; a zero stride gives 0 instead of a division by
    // zero.
    w.U32(stride ? static_cast<uint32_t>(frames.size() / stride) : 0);
    // The table is stored twice in a row, while the size field above counts one copy. With a table
    // of 5 entries the frames start at 16 + 2 * 20 = 56.
    for (int copy = 0; copy < 2; ++copy)
        for (uint32_t v : table)
            w.U32(v);
    for (float f : frames)
        w.F32(f);
    return at;
}

uint32_t WriteRawLinear(ImageWriter& w, uint16_t tag, const std::vector<uint16_t>& indices,
                        const std::vector<float>& frames) {
    w.Align(4);
    const uint32_t at = w.U16(2);
    w.U16(tag);
    const uint32_t n = static_cast<uint32_t>(indices.size());
    w.U16(static_cast<uint16_t>(n));
    // One float per index and frame, so 12 floats over 3 indices make 4 frames. No indices means 0
    // frames.
    w.U16(static_cast<uint16_t>(n ? frames.size() / n : 0));
    for (uint16_t i : indices)
        w.U16(i);
    // The fixed part is 8 bytes, so an odd number of 2-byte indices would leave the floats off a
    // 4-byte boundary.
    if (n % 2) w.U16(0);
    for (float f : frames)
        w.F32(f);
    return at;
}

uint32_t WriteRawState(ImageWriter& w, uint16_t tag, uint16_t length,
                       const std::vector<uint16_t>& descriptors, uint8_t keySize,
                       const std::vector<float>& times, const std::vector<Bytes>& fields) {
    w.Align(4);
    const uint32_t at = w.U16(16);
    w.U16(tag);
    w.U16(length);
    w.U16(static_cast<uint16_t>(times.size()));
    w.U8(static_cast<uint8_t>(descriptors.size()));
    w.U8(keySize);
    for (uint16_t d : descriptors)
        w.U16(d);
    while ((w.Here() - at) % 4 != 0)
        w.U8(0);
    // fields needs an entry for each time, as it is indexed without a check.
    for (size_t k = 0; k < times.size(); ++k) {
        w.F32(times[k]);
        Bytes f = fields[k];
        // Makes each key exactly keySize bytes, time included: with keySize 12, shorter fields are
        // zero-filled to 8 bytes and longer ones cut. keySize must be at least 4, since the
        // unsigned subtraction would wrap below that.
        f.resize(keySize - 4u, 0);
        w.Raw(f.data(), static_cast<uint32_t>(f.size()));
    }
    return at;
}

uint32_t WritePhase(ImageWriter& w, uint16_t tag, uint16_t frames, uint8_t flags, uint8_t h,
                    const Bytes& samples) {
    w.Align(4);
    const uint32_t at = w.U16(14);
    w.U16(tag);
    w.U16(frames);
    w.U16(0);
    w.U8(flags);
    w.U8(h);
    // At least two zero bytes are written, so the samples start at offset 12 for h of 0 to 2 and
    // at 15 for h = 5.
    w.Zeros(h < 2 ? 2 : h);
    w.Raw(samples.data(), static_cast<uint32_t>(samples.size()));
    return at;
}

uint32_t WriteRawEvents(ImageWriter& w, uint16_t tag, const std::vector<RawEvent>& events) {
    w.Align(4);
    const uint32_t at = w.U16(1);
    w.U16(tag);
    w.U32(static_cast<uint32_t>(events.size()));
    // Events are 16 bytes each, starting at offset 8, so event i lies at 8 + 16i.
    for (const RawEvent& e : events) {
        w.U32(e.type);
        w.F32(e.time);
        w.Raw(e.payload, 8);
    }
    return at;
}

uint32_t WriteVrisk(ImageWriter& w, uint16_t tag, const std::vector<VriskDescriptor>& descriptors,
                    const std::vector<uint32_t>& baseValues, const Bytes& widths,
                    const std::vector<uint16_t>& offsets, const Bytes& bits,
                    const std::vector<VriskEvent>& events) {
    w.Align(4);
    const uint32_t base = w.Here();
    for (uint32_t v : baseValues)
        w.U32(v);
    const uint32_t widthAt = w.Raw(widths.data(), static_cast<uint32_t>(widths.size()));
    const uint32_t offsetAt = WriteU16s(w, offsets);
    const uint32_t bitsAt = w.Raw(bits.data(), static_cast<uint32_t>(bits.size()));
    // Leaves at least four zero bytes behind the bit data, then realigns because that data can
    // have any length.
    w.Zeros(4);
    w.Align(4);
    // The table has a 12-byte head and 12 bytes per descriptor, which keeps the offset a multiple
    // of 4. That is why the record below starts without another Align.
    const uint32_t table = w.U32(0);
    w.Pointer(base);
    w.Pointer(widthAt);
    for (const VriskDescriptor& d : descriptors) {
        w.U32(d.type);
        w.U16(d.count);
        w.U16(d.flags);
        w.U32(d.first);
    }
    const uint32_t at = w.U16(24);
    w.U16(tag);
    w.U32(static_cast<uint32_t>(events.size()));
    w.Pointer(table);
    w.Pointer(offsetAt);
    w.Pointer(bitsAt);
    for (const VriskEvent& e : events) {
        w.U16(e.descriptor);
        w.U16(e.parameter);
        w.F32(e.time);
    }
    return at;
}

uint32_t WriteCompound(ImageWriter& w, uint16_t tag, const std::vector<Attribute>& attributes,
                       uint16_t length, const std::vector<uint32_t>& children) {
    const uint32_t table = WriteAttributes(w, attributes);
    w.Align(4);
    const uint32_t at = w.U16(15);
    w.U16(tag);
    w.Pointer(table);
    w.U16(static_cast<uint16_t>(children.size()));
    w.U16(length);
    // Children keep the caller's order, and each is the offset of a block already written.
    for (uint32_t c : children)
        w.Pointer(c);
    return at;
}

uint32_t WritePoseAnim(ImageWriter& w, const PoseAnimBlock& b) {
    const uint32_t times = WriteU16s(w, b.keyTimes);
    const uint32_t poses = WriteU8s(w, std::vector<uint8_t>(b.keyPoses.begin(), b.keyPoses.end()));
    w.Align(4);
    const uint32_t slots = w.Here();
    for (float v : b.slotValues)
        w.F32(v);
    InPlaceRoom(w, 16);
    const uint32_t at = w.U16(25);
    w.U16(b.tag);
    w.U16(b.signature);
    // Only the number of key times is stored, so keyPoses has to hold one pose for each of them.
    w.U16(static_cast<uint16_t>(b.keyTimes.size()));
    w.Pointer(times);
    w.Pointer(poses);
    w.Pointer(slots);
    w.U16(b.poses);
    w.U16(b.slots);
    return at;
}

uint32_t WriteBank(ImageWriter& w, const std::string& name, std::vector<BankEntry> entries, uint32_t info) {
    // Sorts before any output, so the block and name tables below share one order and index i
    // means the same entry in both. The list is passed by value, so the caller's order is
    // untouched.
    std::sort(entries.begin(), entries.end(), [](const BankEntry& a, const BankEntry& b) {
        return std::strcmp(a.name.c_str(), b.name.c_str()) < 0;
    });
    std::vector<uint32_t> names;
    for (const BankEntry& e : entries)
        names.push_back(w.Text(e.name));
    // The names have arbitrary lengths, so the pointer tables need realigning after them.
    w.Align(4);
    const uint32_t blocks = w.Here();
    for (const BankEntry& e : entries)
        w.Pointer(e.block);
    const uint32_t nameTable = w.Here();
    for (uint32_t n : names)
        w.Pointer(n);
    w.Align(16);
    const uint32_t at = w.U32(0);
    w.U32(static_cast<uint32_t>(entries.size()));
    w.U32(info);
    w.U32(0);
    // An empty bank gets zero pointers; otherwise these would point at tables with no entries.
    w.Pointer(entries.empty() ? kNull : blocks);
    w.Pointer(entries.empty() ? kNull : nameTable);
    w.Symbol(name, "AnimationBank", at);
    return at;
}

uint32_t WriteSkeleton(ImageWriter& w, const std::string& name, const std::vector<BoneRecord>& bones,
                       const std::vector<float>& columnFactors) {
    w.Align(16);
    const uint32_t boneAt = w.Here();
    // A bone takes 12 + 4 + 16 + 12 + 4 + 64 = 112 bytes, a multiple of 16. Bone i is at boneAt +
    // 112i, and its matrix, 48 bytes in, also stays on a 16-byte boundary.
    for (const BoneRecord& b : bones) {
        w.Raw(b.restScale, 12);
        w.U32(static_cast<uint32_t>(b.parent));
        w.Raw(b.restRotation, 16);
        w.Raw(b.restTranslation, 12);
        w.U32(static_cast<uint32_t>(b.mirror));
        w.Raw(b.matrix, 64);
    }
    uint32_t factors = kNull;
    if (!columnFactors.empty()) {
        // No Align is needed, as the bones end on a 16-byte boundary. Without factors the pointer
        // stays zero.
        factors = w.Here();
        for (float f : columnFactors)
            w.F32(f);
    }
    w.Align(16);
    const uint32_t at = w.U32(static_cast<uint32_t>(bones.size()));
    w.Pointer(bones.empty() ? kNull : boneAt);
    w.Pointer(factors);
    w.Symbol(name, "Skeleton", at);
    return at;
}

} // namespace AnimWriters
